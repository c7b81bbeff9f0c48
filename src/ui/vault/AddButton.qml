import QtQuick
import QtQuick.Templates as T
import Zava

// The round add button that floats over the list.
T.AbstractButton {
    id: button

    implicitWidth: Theme.px(60)
    implicitHeight: Theme.px(60)

    background: Item {
        // A soft shadow in a few widening rings, so that the software renderer shows it too.
        Repeater {
            model: 4

            Rectangle {
                required property int index

                anchors.centerIn: parent
                anchors.verticalCenterOffset: Theme.px(2)
                width: button.width + (index + 1) * 3
                height: width
                radius: width / 2
                color: Qt.rgba(0, 0, 0, 0.05 - index * 0.01)
            }
        }

        Rectangle {
            anchors.fill: parent
            radius: width / 2
            color: button.down ? Qt.darker(Theme.accent, 1.15) : Theme.accent

            FocusRing {
                control: button
                border.color: Theme.strongText
            }
        }
    }

    contentItem: Icon {
        name: "add"
        size: 32
        color: "white"
    }
}
