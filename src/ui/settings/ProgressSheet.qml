import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Zava

// The sheet over a long operation: its text above a spinning indicator, in the centre, without header and
// buttons. It is up exactly while the operation's `running` holds; the user cannot close it.
ModalSheet {
    id: sheet

    property ProgressRun run

    objectName: "progressSheet"
    position: ModalSheet.Position.Center
    closePolicy: T.Popup.NoAutoClose
    visible: run !== null && run.running
    footerReplacement: Component {
        Item {}
    }

    Column {
        id: body

        objectName: "progressBody"
        padding: Theme.px(24)
        spacing: Theme.px(20)

        StyledText {
            objectName: "progressText"
            width: body.width - body.leftPadding - body.rightPadding
            text: sheet.run ? sheet.run.text : ""
            textStyle: Theme.bodyMedium
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
        }

        // A quarter ring turning on a faint full one: plain enough for any renderer.
        BusyIndicator {
            id: indicator

            objectName: "progressIndicator"
            anchors.horizontalCenter: parent.horizontalCenter
            padding: 0
            running: sheet.visible

            contentItem: Item {
                implicitWidth: Theme.px(40)
                implicitHeight: Theme.px(40)

                Rectangle {
                    anchors.fill: parent
                    radius: width / 2
                    color: "transparent"
                    border.width: Theme.px(4)
                    border.color: Theme.divider
                }

                Canvas {
                    anchors.fill: parent
                    onPaint: {
                        const ctx = getContext("2d");
                        const line = Theme.px(4);
                        ctx.reset();
                        ctx.lineWidth = line;
                        ctx.lineCap = "round";
                        ctx.strokeStyle = Theme.accent;
                        ctx.beginPath();
                        ctx.arc(width / 2, height / 2, (width - line) / 2, -Math.PI / 2, 0);
                        ctx.stroke();
                    }

                    RotationAnimator on rotation {
                        from: 0
                        to: 360
                        duration: 900
                        loops: Animation.Infinite
                        running: indicator.running
                    }
                }
            }
        }
    }
}
