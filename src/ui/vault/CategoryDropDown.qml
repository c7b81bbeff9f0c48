import QtQuick
import QtQuick.Controls.Basic
import Zava
import Zava.App

// The category choice of the entry page: every category but "全部密码", "未分类" first.
PopupPanel {
    id: dropDown

    required property AppState appState
    signal chosen(string id)

    objectName: "categoryDropDown"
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
