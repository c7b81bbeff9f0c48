import QtQuick
import QtQuick.Controls.Basic
import Zava
import QtQuick.Layouts

// A whole number picked on a slider, its label and current value above it.
ColumnLayout {
    id: count

    property string label
    property int value
    property int from
    property int to
    signal moved(int value)

    spacing: 0

    RowLayout {
        Layout.fillWidth: true

        StyledText {
            Layout.fillWidth: true
            text: count.label
            textStyle: Theme.bodySmall
        }

        StyledText {
            objectName: "countValue"
            text: count.value
            textStyle: Theme.titleSmall
            color: Theme.accent
        }
    }

    Slider {
        id: slider

        Layout.fillWidth: true
        implicitHeight: Theme.px(28)
        padding: 0
        from: count.from
        to: count.to
        stepSize: 1
        snapMode: Slider.SnapAlways
        value: count.value
        onMoved: {
            count.moved(Math.round(value));
            value = Qt.binding(() => count.value);
        }

        background: Rectangle {
            x: slider.leftPadding
            y: slider.topPadding + (slider.availableHeight - height) / 2
            width: slider.availableWidth
            height: Theme.px(4)
            radius: height / 2
            color: Theme.divider

            Rectangle {
                width: slider.visualPosition * parent.width
                height: parent.height
                radius: parent.radius
                color: Theme.accent
            }
        }

        handle: Rectangle {
            x: slider.leftPadding + slider.visualPosition * (slider.availableWidth - width)
            y: slider.topPadding + (slider.availableHeight - height) / 2
            width: Theme.px(16)
            height: width
            radius: width / 2
            color: slider.pressed ? Qt.darker(Theme.accent, 1.15) : Theme.accent

            FocusRing {
                control: slider
                inset: -Theme.px(3)
            }
        }
    }
}
