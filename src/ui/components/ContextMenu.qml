import QtQuick
import QtQuick.Templates as T

// The menu of a right click: rows of {label, action, danger} at the pointer, kept inside the window. Like the
// popup menu, a tap on a row closes the menu first and then runs the action; Escape or a tap outside closes it.
T.Popup {
    id: menu

    property var items: []
    readonly property real rowHeight: Theme.px(40)
    readonly property real labelInset: Theme.px(16)

    // Opens with its top left corner at (px, py) of `item`, moved in where it would leave the window.
    function popupAt(item, px, py) {
        const p = item.mapToItem(parent, px, py);
        const area = parent;
        x = Math.max(0, Math.min(p.x, area.width - width));
        y = Math.max(0, Math.min(p.y, area.height - height));
        open();
        column.forceActiveFocus();
    }

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            contentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             contentHeight + topPadding + bottomPadding)

    objectName: "contextMenu"
    parent: T.Overlay.overlay
    width: Math.max(Theme.px(120), column.widest + 2 * labelInset)
    padding: 0
    topPadding: Theme.px(4)
    bottomPadding: Theme.px(4)
    modal: true
    dim: false
    focus: true
    closePolicy: T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutside

    background: Card {
        radius: Theme.px(8)
        elevation: Theme.px(6)
    }

    contentItem: Column {
        id: column

        property real widest: 0

        function measure() {
            let w = 0;
            for (let i = 0; i < repeater.count; ++i) {
                const row = repeater.itemAt(i);
                if (row)
                    w = Math.max(w, row.labelWidth);
            }
            widest = w;
        }

        // The arrow keys walk the rows, Return runs the one with the focus.
        Keys.onDownPressed: nextItemInFocusChain(true).forceActiveFocus(Qt.TabFocusReason)
        Keys.onUpPressed: nextItemInFocusChain(false).forceActiveFocus(Qt.BacktabFocusReason)

        Repeater {
            id: repeater

            model: menu.items
            onItemAdded: column.measure()
            onItemRemoved: column.measure()

            delegate: T.AbstractButton {
                id: row

                required property var modelData
                required property int index
                readonly property real labelWidth: label.implicitWidth

                objectName: "contextItem" + index
                width: column.width
                height: menu.rowHeight
                leftPadding: menu.labelInset
                rightPadding: menu.labelInset
                hoverEnabled: true
                onLabelWidthChanged: column.measure()
                Keys.onDownPressed: nextItemInFocusChain(true).forceActiveFocus(Qt.TabFocusReason)
                Keys.onUpPressed: nextItemInFocusChain(false).forceActiveFocus(Qt.BacktabFocusReason)
                Keys.onReturnPressed: clicked()
                Keys.onEnterPressed: clicked()
                onClicked: {
                    const action = modelData.action;
                    menu.close();
                    if (typeof action === "function")
                        action();
                }

                background: Rectangle {
                    color: row.down || row.visualFocus || row.hovered ? Theme.pressed : "transparent"
                }

                contentItem: StyledText {
                    id: label

                    text: row.modelData.label
                    textStyle: Theme.bodyMedium
                    color: row.modelData.danger ? Theme.destructive : Theme.strongText
                    verticalAlignment: Text.AlignVCenter
                    lineHeight: 1
                }
            }
        }
    }

    enter: Transition {
        NumberAnimation {
            property: "opacity"
            from: 0
            to: 1
            duration: 100
        }
    }
    exit: Transition {
        NumberAnimation {
            property: "opacity"
            from: 1
            to: 0
            duration: 100
        }
    }
}
