import QtQuick
import QtQuick.Controls.Basic

// pickOption(title, options, current, onSelect): options are {name, value}; "确定" reports the marked value.
ModalSheet {
    id: sheet

    property var options: []
    property var current
    property var selectAction: null
    property var marked: current
    readonly property real rowHeight: Theme.px(44)
    readonly property int visibleRows: 5

    objectName: "optionPicker"
    onAboutToShow: marked = current
    confirmAction: function () {
        if (typeof selectAction === "function")
            selectAction(marked)
        sheet.done(true)
    }

    ListView {
        id: list
        objectName: "optionList"
        height: Math.min(count, sheet.visibleRows) * sheet.rowHeight
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        model: sheet.options
        // Kept in sight while there are rows out of view, so that the list shows it scrolls.
        ScrollBar.vertical: ScrollBar {
            policy: list.contentHeight > list.height ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
        }

        delegate: AbstractButton {
            id: row
            required property var modelData
            required property int index
            readonly property bool isMarked: modelData.value === sheet.marked

            objectName: "option" + index
            width: ListView.view.width
            height: sheet.rowHeight
            onClicked: sheet.marked = modelData.value

            background: Rectangle {
                color: row.down ? Theme.pressed : "transparent"

                FocusRing {
                    control: row
                    inset: Theme.px(2)
                }
            }
            contentItem: Item {
                StyledText {
                    anchors.left: parent.left
                    anchors.right: mark.left
                    anchors.leftMargin: Theme.px(16)
                    anchors.rightMargin: Theme.px(8)
                    anchors.verticalCenter: parent.verticalCenter
                    text: row.modelData.name
                    textStyle: Theme.bodyMedium
                    color: row.isMarked ? Theme.strongText : Theme.bodyText
                    elide: Text.ElideRight
                    lineHeight: 1
                }
                Icon {
                    id: mark
                    objectName: "radioMark"
                    anchors.right: parent.right
                    anchors.rightMargin: Theme.px(16)
                    anchors.verticalCenter: parent.verticalCenter
                    name: row.isMarked ? "radio_button_checked" : "radio_button_unchecked"
                    color: row.isMarked ? Theme.accent : Theme.mutedText
                    size: 22
                }
            }
        }
    }
}
