import QtQuick
import QtQuick.Layouts
import Zava

// Four segments filled up to the password's level, in a colour from red to green, and the reason beside them.
RowLayout {
    id: bar

    property alias password: meter.password
    property alias username: meter.username
    readonly property int level: meter.level
    readonly property var colors: ["#e53935", "#fb8c00", "#fdd835", "#7cb342", "#2e7d32"]

    objectName: "strengthBar"
    visible: meter.level >= 0
    spacing: Theme.px(4)

    StrengthMeter {
        id: meter
    }

    Repeater {
        model: 4

        Rectangle {
            required property int index

            Layout.preferredWidth: Theme.px(28)
            Layout.preferredHeight: Theme.px(5)
            radius: height / 2
            color: index < Math.max(1, meter.level) ? bar.colors[Math.max(0, meter.level)] : Theme.divider
        }
    }

    StyledText {
        objectName: "strengthText"
        Layout.fillWidth: true
        Layout.leftMargin: Theme.px(6)
        text: meter.text
        textStyle: Theme.labelSmall
        color: meter.level <= 1 ? Theme.destructive : Theme.mutedText
        elide: Text.ElideRight
    }
}
