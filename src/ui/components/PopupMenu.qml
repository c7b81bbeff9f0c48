import QtQuick
import QtQuick.Templates as T

// popupMenu(icon, items): an icon button that opens a menu of {label, action} items below itself.
IconButton {
    id: button

    property var items: []
    readonly property alias menu: menu

    icon.name: "more_vert"
    onClicked: menu.open()

    T.Popup {
        id: menu

        implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                                contentWidth + leftPadding + rightPadding)
        implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                                 contentHeight + topPadding + bottomPadding)

        readonly property real rowHeight: Theme.px(40)
        readonly property real labelInset: Theme.px(16)
        readonly property real restingY: button.height

        objectName: "popupMenu"
        // Right edge 8 pixels left of the button's right edge, top at the button's bottom.
        x: button.width - Theme.px(8) - width
        y: restingY
        width: labels.widest + 2 * labelInset
        padding: 0
        topPadding: Theme.px(4)
        bottomPadding: Theme.px(4)
        // A transparent barrier: a tap outside only closes the menu.
        modal: true
        dim: false
        // Takes the keyboard, so that Escape closes it and the arrow keys walk its items.
        focus: true
        closePolicy: T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutside

        background: Card {
            radius: Theme.px(8)
            elevation: Theme.px(6)
        }

        contentItem: Column {
            id: labels

            property real widest: 0

            function measure() {
                let w = 0
                for (let i = 0; i < repeater.count; ++i) {
                    const row = repeater.itemAt(i)
                    if (row)
                        w = Math.max(w, row.labelWidth)
                }
                widest = w
            }

            Repeater {
                id: repeater
                model: button.items
                onItemAdded: labels.measure()
                onItemRemoved: labels.measure()

                delegate: T.AbstractButton {
                    id: row
                    required property var modelData
                    required property int index
                    readonly property real labelWidth: label.implicitWidth

                    objectName: "menuItem" + index
                    width: labels.width
                    leftPadding: menu.labelInset
                    rightPadding: menu.labelInset
                    height: menu.rowHeight
                    onLabelWidthChanged: labels.measure()
                    onClicked: {
                        const action = modelData.action
                        menu.close()
                        if (typeof action === "function")
                            action()
                    }

                    background: Rectangle {
                        color: row.down || row.visualFocus ? Theme.pressed : "transparent"
                    }
                    contentItem: StyledText {
                        id: label
                        text: row.modelData.label
                        textStyle: Theme.bodyMedium
                        color: Theme.strongText
                        lineHeight: 1
                    }
                }
            }
        }

        enter: Transition {
            ParallelAnimation {
                NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 100 }
                NumberAnimation { property: "y"; from: menu.restingY - Theme.px(8); to: menu.restingY; duration: 100 }
            }
        }
        exit: Transition {
            NumberAnimation { property: "opacity"; from: 1; to: 0; duration: 100 }
        }
    }
}
