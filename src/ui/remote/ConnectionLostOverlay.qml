import QtQuick
import QtQuick.Layouts
import Zava

// Over every page while the live connection to the other device is lost: a dim layer that fades in and a card
// that says so, with the way back to the local vault. It goes by itself when a reconnect succeeds. Sheets stay
// above it: a device that refuses the held code keeps the channel failing, and the login sheet must stay
// within reach.
FocusScope {
    id: overlay

    property bool lost: false
    signal closeConnection

    objectName: "connectionLost"
    anchors.fill: parent
    opacity: 0
    visible: opacity > 0
    onVisibleChanged: {
        if (visible)
            closeButton.forceActiveFocus();
    }

    states: State {
        name: "lost"
        when: overlay.lost

        PropertyChanges {
            target: overlay
            opacity: 1
        }
    }

    transitions: Transition {
        to: "lost"

        NumberAnimation {
            property: "opacity"
            duration: 200
        }
    }

    // The pages beneath take no input while the card is up.
    Keys.onPressed: event => event.accepted = true

    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.AllButtons
        hoverEnabled: true
        onWheel: wheel => wheel.accepted = true
    }

    Rectangle {
        objectName: "connectionLostDim"
        anchors.fill: parent
        color: Theme.barrier
    }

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
