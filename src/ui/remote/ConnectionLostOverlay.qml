import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Zava

// Over every page and sheet while the live connection to the other device is lost: a dim layer that fades in
// and a card that says so, with the way back to the local vault. It goes by itself when a reconnect succeeds.
T.Popup {
    id: overlay

    property bool lost: false
    signal closeConnection

    objectName: "connectionLost"
    parent: T.Overlay.overlay
    x: 0
    y: 0
    width: parent ? parent.width : 0
    height: parent ? parent.height : 0
    padding: 0
    // Above the sheets, below the toasts.
    z: 900
    modal: true
    dim: false
    focus: true
    closePolicy: T.Popup.NoAutoClose
    visible: lost

    background: Rectangle {
        objectName: "connectionLostDim"
        color: Theme.barrier
    }

    contentItem: Item {
        Card {
            objectName: "connectionLostCard"
            anchors.centerIn: parent
            width: Math.min(Theme.px(320), overlay.width - Theme.px(32))
            height: column.implicitHeight + Theme.px(48)
            radius: Theme.px(12)

            ColumnLayout {
                id: column

                anchors.centerIn: parent
                width: parent.width - Theme.px(48)
                spacing: Theme.px(20)

                StyledText {
                    objectName: "connectionLostText"
                    Layout.fillWidth: true
                    text: qsTr("连接断开，尝试重连中...")
                    textStyle: Theme.bodyMedium
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                }

                SheetButton {
                    id: closeButton

                    objectName: "closeConnection"
                    Layout.fillWidth: true
                    primary: true
                    focus: true
                    text: qsTr("关闭连接")
                    Keys.onReturnPressed: clicked()
                    Keys.onEnterPressed: clicked()
                    onClicked: overlay.closeConnection()
                }
            }
        }
    }

    enter: Transition {
        NumberAnimation {
            property: "opacity"
            from: 0
            to: 1
            duration: 200
        }
    }
}
