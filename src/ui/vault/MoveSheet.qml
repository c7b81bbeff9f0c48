import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Zava
import Zava.App

// Where should the entries go: every category but "全部密码"; the opener marks the entry's own category
// first ("未分类" for a batch), and the list starts with it in view.
ModalSheet {
    id: sheet

    required property AppState appState
    property var chosenAction: null
    property string marked: "0"

    objectName: "moveSheet"
    title: qsTr("移动密码")
    confirmAction: function () {
        if (typeof chosenAction === "function")
            chosenAction(marked);
        sheet.done(true);
    }

    CategoryListModel {
        id: choices

        appState: sheet.appState
        part: CategoryListModel.Choices
    }

    ListView {
        id: moveList

        objectName: "moveList"
        width: parent ? parent.width : 0
        height: Theme.px(220)
        clip: true
        model: choices
        boundsBehavior: Flickable.StopAtBounds
        ScrollIndicator.vertical: ScrollIndicator {}
        Component.onCompleted: {
            const row = choices.rowOf(sheet.marked);
            if (row >= 0)
                positionViewAtIndex(row, ListView.Contain);
        }

        delegate: AbstractButton {
            id: row

            required property string categoryId
            required property string name
            required property color categoryColor
            required property string iconKind

            objectName: "moveRow_" + categoryId
            width: ListView.view.width
            height: Theme.px(44)
            onClicked: sheet.marked = categoryId

            background: Rectangle {
                color: row.down ? Theme.pressed : "transparent"

                FocusRing {
                    control: row
                    inset: Theme.px(2)
                }
            }

            contentItem: RowLayout {
                spacing: Theme.px(10)

                Item {
                    Layout.preferredWidth: Theme.px(6)
                }

                CategoryIcon {
                    kind: row.iconKind
                    color: row.categoryColor
                }

                StyledText {
                    Layout.fillWidth: true
                    textStyle: Theme.bodyMedium
                    text: row.name
                    elide: Text.ElideRight
                }

                Icon {
                    Layout.rightMargin: Theme.px(12)
                    name: sheet.marked === row.categoryId ? "radio_button_checked" : "radio_button_unchecked"
                    color: sheet.marked === row.categoryId ? Theme.accent : Theme.mutedText
                }
            }
        }
    }
}
