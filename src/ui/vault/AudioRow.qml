import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Zava

// The inline player of a sound attachment: play or pause, the name without its extension over a seek
// slider, and the time left.
RowLayout {
    id: audioRow

    property alias source: player.source
    property alias attachments: player.attachments
    property alias attachmentName: player.name
    property string label

    objectName: "audioRow"
    spacing: Theme.px(8)

    AudioPlayer {
        id: player
    }

    IconButton {
        objectName: "playButton"
        icon.name: player.playing ? "pause" : "play_arrow"
        icon.color: Theme.accent
        onClicked: player.toggle()
    }

    ColumnLayout {
        Layout.fillWidth: true
        spacing: 0

        StyledText {
            objectName: "audioLabel"
            Layout.fillWidth: true
            text: audioRow.label
            textStyle: Theme.bodyMedium
            elide: Text.ElideRight
            maximumLineCount: 1
            lineHeight: 1
        }

        Slider {
            id: seekSlider

            objectName: "seekSlider"
            Layout.fillWidth: true
            implicitHeight: Theme.px(24)
            padding: 0
            from: 0
            to: 1
            value: player.fraction
            onMoved: player.seek(value)

            background: Rectangle {
                x: seekSlider.leftPadding
                y: seekSlider.topPadding + (seekSlider.availableHeight - height) / 2
                width: seekSlider.availableWidth
                height: Theme.px(4)
                radius: height / 2
                color: Theme.divider

                Rectangle {
                    width: seekSlider.visualPosition * parent.width
                    height: parent.height
                    radius: parent.radius
                    color: Theme.accent
                }
            }

            handle: Rectangle {
                x: seekSlider.leftPadding + seekSlider.visualPosition * (seekSlider.availableWidth - width)
                y: seekSlider.topPadding + (seekSlider.availableHeight - height) / 2
                width: Theme.px(14)
                height: width
                radius: width / 2
                color: seekSlider.pressed ? Qt.darker(Theme.accent, 1.15) : Theme.accent

                FocusRing {
                    control: seekSlider
                    inset: -Theme.px(3)
                }
            }
        }
    }

    StyledText {
        objectName: "audioTime"
        text: player.timeText
        textStyle: Theme.labelSmall
        color: Theme.mutedText
    }
}
