import QtQuick
import QtQuick.Controls.Basic
import Zava
import Zava.App

// The category choice of the entry page: every category but "全部密码", "未分类" first.
PopupPanel {
    id: dropDown

    required property AppState appState
    signal chosen(string id)

    // Opens; from the keyboard, with the first row focused so that the arrow keys walk the rows.
    function openFrom(keyboard) {
        focusFirst = keyboard;
        open();
    }

    property bool focusFirst: false

    objectName: "categoryDropDown"
    onOpened: {
        const first = list.itemAtIndex(0);
        if (focusFirst && first)
            first.forceActiveFocus(Qt.TabFocusReason);
    }
    width: Theme.px(150)
    height: Math.min(list.contentHeight, Theme.px(200))

    ListView {
        id: list

        anchors.fill: parent
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        model: CategoryListModel {
            appState: dropDown.appState
            part: CategoryListModel.Choices
        }

        delegate: AbstractButton {
            id: row

            required property string categoryId
            required property string name
            required property color categoryColor
            required property string iconKind
            required property int index

            objectName: "dropDownRow_" + categoryId
            width: ListView.view.width
            height: Theme.px(36)
            Keys.onDownPressed: nextItemInFocusChain(true).forceActiveFocus(Qt.TabFocusReason)
            Keys.onUpPressed: nextItemInFocusChain(false).forceActiveFocus(Qt.BacktabFocusReason)
            Keys.onReturnPressed: clicked()
            Keys.onEnterPressed: clicked()
            onClicked: {
                dropDown.close();
                dropDown.chosen(categoryId);
            }

            background: Rectangle {
                color: row.down ? Theme.pressed : "transparent"

                Rectangle {
                    visible: row.index > 0
                    width: parent.width
                    height: 1
                    color: Theme.divider
                }

                FocusRing {
                    control: row
                    inset: Theme.px(1)
                }
            }

            contentItem: Row {
                leftPadding: Theme.px(10)
                spacing: Theme.px(8)

                CategoryIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    kind: row.iconKind
                    color: row.categoryColor
                }

                StyledText {
                    anchors.verticalCenter: parent.verticalCenter
                    width: row.width - Theme.px(48)
                    textStyle: Theme.bodySmall
                    text: row.name
                    elide: Text.ElideRight
                }
            }
        }
    }
}
