import QtQuick
import QtQuick.Controls.Basic

// A quarter ring turning on a faint full one: plain enough for any renderer.
BusyIndicator {
    id: indicator

    property real size: 40

    padding: 0

    contentItem: Item {
        implicitWidth: Theme.px(indicator.size)
        implicitHeight: Theme.px(indicator.size)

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
                running: indicator.running && indicator.visible
            }
        }
    }
}
