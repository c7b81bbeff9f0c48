import QtQuick
import QtQuick.Controls.Basic
import Zava

// A row of mutually exclusive choices drawn as chips; the chosen one is filled.
Flow {
    id: chips

    property var names: []
    property int current: 0
    property string namePrefix: "choice"
    signal chosen(int index)

    spacing: Theme.px(8)

    Repeater {
        model: chips.names

        AbstractButton {
            id: chip

            required property int index
            required property string modelData
            readonly property bool selected: index === chips.current

            objectName: chips.namePrefix + index
            implicitHeight: Theme.px(30)
            implicitWidth: Math.max(Theme.px(44), chipText.implicitWidth + Theme.px(24))
            onClicked: chips.chosen(index)

            contentItem: StyledText {
                id: chipText

                text: chip.modelData
                textStyle: Theme.labelSmall
                color: chip.selected ? Theme.surface : Theme.bodyText
                horizontalAlignment: Text.AlignHCenter
            }

            background: Rectangle {
                radius: height / 2
                color: chip.selected ? Theme.accent : Theme.canvas
                border.width: chip.selected ? 0 : 1
                border.color: Theme.divider

                FocusRing {
                    control: chip
                }
            }
        }
    }
}
