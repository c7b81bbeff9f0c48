import QtQuick
import Zava

// The picture of an entry without attachments: an empty sheet of paper held by a paperclip, with a second
// sheet behind it. Drawn here, so it follows the theme's colours at any scale.
Item {
    id: art

    objectName: "attachmentsEmpty"
    implicitWidth: Theme.px(150)
    implicitHeight: Theme.px(140)

    // The sheet behind, turned a little.
    Rectangle {
        x: art.width * 0.30
        y: art.height * 0.10
        width: art.width * 0.46
        height: art.height * 0.70
        radius: Theme.px(8)
        rotation: 9
        color: Theme.canvas
        border.width: Theme.px(2)
        border.color: Theme.divider
    }

    Canvas {
        id: drawing

        anchors.fill: parent
        onWidthChanged: requestPaint()
        onHeightChanged: requestPaint()
        onPaint: {
            const ctx = getContext("2d");
            const w = width, h = height, line = Theme.px(2.5);
            ctx.reset();

            // The front sheet with a folded corner.
            const left = w * 0.22, top = h * 0.16, right = w * 0.70, bottom = h * 0.90, fold = w * 0.12;
            ctx.lineJoin = "round";
            ctx.lineCap = "round";
            ctx.lineWidth = line;
            ctx.fillStyle = Theme.surface;
            ctx.strokeStyle = Theme.fieldBorder;
            ctx.beginPath();
            ctx.moveTo(left, top);
            ctx.lineTo(right - fold, top);
            ctx.lineTo(right, top + fold);
            ctx.lineTo(right, bottom);
            ctx.lineTo(left, bottom);
            ctx.closePath();
            ctx.fill();
            ctx.stroke();
            ctx.beginPath();
            ctx.moveTo(right - fold, top);
            ctx.lineTo(right - fold, top + fold);
            ctx.lineTo(right, top + fold);
            ctx.stroke();

            // Faint lines where text would be.
            ctx.strokeStyle = Theme.divider;
            ctx.lineWidth = Theme.px(4);
            for (let i = 0; i < 4; ++i) {
                const y = top + h * (0.30 + i * 0.11);
                ctx.beginPath();
                ctx.moveTo(left + w * 0.08, y);
                ctx.lineTo(right - w * (i === 3 ? 0.20 : 0.08), y);
                ctx.stroke();
            }

            // The paperclip over the top edge, in the accent colour.
            const cx = left + w * 0.10, clipTop = h * 0.06, width2 = w * 0.07, length = h * 0.36;
            ctx.strokeStyle = Theme.accent;
            ctx.lineWidth = Theme.px(3.5);
            ctx.beginPath();
            ctx.moveTo(cx + width2 * 0.35, clipTop + length * 0.70);
            ctx.lineTo(cx + width2 * 0.35, clipTop + width2 * 0.6);
            ctx.arc(cx, clipTop + width2 * 0.6, width2 * 0.35, 0, Math.PI, true);
            ctx.lineTo(cx - width2 * 0.35, clipTop + length);
            ctx.arc(cx + width2 * 0.15, clipTop + length, width2 * 0.5, Math.PI, 0, true);
            ctx.lineTo(cx + width2 * 0.65, clipTop + width2 * 0.9);
            ctx.stroke();
        }
    }
}
