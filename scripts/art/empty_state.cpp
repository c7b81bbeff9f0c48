// Draws assets/images/empty_state.png: an empty tray with a key hovering above it, in the program's accent
// colour. Build and run: see scripts/art/draw-empty-state.
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    const QColor accent = QColor::fromHslF(232 / 360.0, 0.73, 0.65);
    const QColor light = QColor::fromHslF(232 / 360.0, 0.73, 0.92);
    const QColor mid = QColor::fromHslF(232 / 360.0, 0.60, 0.82);

    QImage image(256, 256, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);

    // Soft ground shadow.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 18));
    p.drawEllipse(QRectF(48, 214, 160, 18));

    // The tray: a back wall, the inside and a front lip.
    QPainterPath back;
    back.moveTo(56, 140);
    back.lineTo(84, 104);
    back.lineTo(172, 104);
    back.lineTo(200, 140);
    back.closeSubpath();
    p.setBrush(mid);
    p.drawPath(back);

    QPainterPath front;
    front.moveTo(48, 140);
    front.lineTo(100, 140);
    front.quadTo(110, 162, 128, 162);
    front.quadTo(146, 162, 156, 140);
    front.lineTo(208, 140);
    front.lineTo(208, 206);
    front.quadTo(208, 216, 198, 216);
    front.lineTo(58, 216);
    front.quadTo(48, 216, 48, 206);
    front.closeSubpath();
    p.setBrush(light);
    p.drawPath(front);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(mid, 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(front);

    // The key above the tray, tilted.
    p.save();
    p.translate(128, 70);
    p.rotate(-30);
    p.setPen(Qt::NoPen);
    p.setBrush(accent);
    p.drawEllipse(QPointF(-30, 0), 22, 22);
    p.drawRoundedRect(QRectF(-12, -6, 66, 12), 4, 4);
    p.drawRect(QRectF(34, 4, 8, 14));
    p.drawRect(QRectF(46, 4, 6, 10));
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(-34, 0), 8, 8);
    p.restore();

    // Two small sparkles.
    p.setPen(QPen(accent, 4, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(56, 70), QPointF(56, 84));
    p.drawLine(QPointF(49, 77), QPointF(63, 77));
    p.drawLine(QPointF(200, 50), QPointF(200, 60));
    p.drawLine(QPointF(195, 55), QPointF(205, 55));
    p.end();

    return image.save(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("empty_state.png")) ? 0 : 1;
}
