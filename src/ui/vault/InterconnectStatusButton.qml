import QtQuick
import Zava
import Zava.App

// The "青梧互联" status in the vault screen's header: default colour while stopped, the accent colour while
// serving, the danger colour after a failure. A tap opens the service, or shows its panel again.
IconButton {
    id: button

    required property QtObject host

    objectName: "interconnectStatus"
    icon.name: "wifi_tethering"
    icon.color: !host.running ? Theme.bodyText : host.failed ? Theme.destructive : Theme.accent
    Accessible.name: qsTr("青梧互联")
    onClicked: host.open()
}
