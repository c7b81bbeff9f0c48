import QtQuick
import Zava
import Zava.App

// In remote mode, in the vault screen's header: leaves the other device after a confirmation.
IconButton {
    id: button

    objectName: "disconnectButton"
    icon.name: "link_off"
    Accessible.name: qsTr("关闭连接")
    onClicked: Sheets.confirm(button, qsTr("断开当前链接?"), () => RemoteSession.disconnect())
}
