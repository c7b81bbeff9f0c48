import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Zava
import Zava.App

// Selection mode's bar: move, delete, select all / none.
Rectangle {
    id: bar

    required property AppState appState
    required property VaultListModel listModel
    property int visibleCount: 0
    readonly property int selectedCount: appState ? appState.selectedIds.length : 0
    readonly property bool allSelected: selectedCount === visibleCount

    implicitHeight: Theme.px(64)
    color: Theme.surface

    Rectangle {
        width: parent.width
        height: 1
        color: Theme.divider
    }

    component BarButton: T.AbstractButton {
        id: barButton

        property string iconName
        property color tint: Theme.bodyText

        Layout.fillWidth: true
        Layout.fillHeight: true
        opacity: enabled ? 1 : 0.3

        contentItem: Column {
            spacing: Theme.px(2)

            Icon {
                anchors.horizontalCenter: parent.horizontalCenter
                name: barButton.iconName
                color: barButton.tint
            }

            StyledText {
                anchors.horizontalCenter: parent.horizontalCenter
                textStyle: Theme.labelSmall
                color: barButton.tint
                text: barButton.text
            }
        }

        background: Rectangle {
            color: barButton.down ? Theme.pressed : "transparent"

            FocusRing {
                control: barButton
                inset: Theme.px(2)
            }
        }
    }

    RowLayout {
        anchors.fill: parent
        spacing: 0

        BarButton {
            objectName: "batchMove"
            text: qsTr("移动")
            iconName: "drive_file_move"
            enabled: bar.selectedCount > 0
            onClicked: Sheets.open(bar, moveSheet, {
                    "chosenAction": id => bar.listModel.moveSelected(id)
                })
        }

        BarButton {
            objectName: "batchDelete"
            text: qsTr("删除")
            iconName: "delete"
            enabled: bar.selectedCount > 0
            onClicked: Sheets.confirm(bar, qsTr("确认删除选中密码？"), () => bar.listModel.deleteSelected(), true)
        }

        BarButton {
            objectName: "batchSelectAll"
            text: bar.allSelected ? qsTr("取消全选") : qsTr("全选")
            iconName: bar.allSelected ? "remove_done" : "done_all"
            tint: bar.allSelected ? Theme.accent : Theme.mutedText
            onClicked: bar.appState.selectAllOrNone()
        }
    }

    Component {
        id: moveSheet

        MoveSheet {
            appState: bar.appState
        }
    }
}
