import QtQuick
import QtQuick.Controls.Basic
import Zava
import QtQuick.Layouts

// One on/off option of a sheet: its label at the left, a switch at the right. `checked` follows the model;
// a switch the model refuses to change snaps back.
AbstractButton {
    id: option

    property string label
    property bool on: false
    signal toggledTo(bool value)

    implicitHeight: Theme.px(40)
    onClicked: toggledTo(!on)

    contentItem: RowLayout {
        spacing: Theme.px(12)

        StyledText {
            Layout.fillWidth: true
            text: option.label
            textStyle: Theme.bodySmall
            elide: Text.ElideRight
        }

        Rectangle {
            objectName: "switchTrack"
            implicitWidth: Theme.px(40)
            implicitHeight: Theme.px(24)
            radius: height / 2
            color: option.on ? Theme.accent : Theme.fieldBorder

            Rectangle {
                x: option.on ? parent.width - width - Theme.px(3) : Theme.px(3)
                anchors.verticalCenter: parent.verticalCenter
                width: parent.height - Theme.px(6)
                height: width
                radius: width / 2
                color: Theme.surface
            }
        }
    }

    background: Item {
        FocusRing {
            control: option
        }
    }
}
