#include "QrCodeView.h"

#include <QPainter>
#include <memory>
#include <qrencode.h>

namespace {

constexpr int kQuietZone = 4;

} // namespace

QrCodeView::QrCodeView(QQuickItem* parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(false);
}

void QrCodeView::setText(const QString& text)
{
    if (text == m_text)
        return;
    m_text = text;
    m_code = encode(text);
    emit textChanged();
    update();
}

QImage QrCodeView::encode(const QString& text)
{
    if (text.isEmpty())
        return {};
    const QByteArray bytes = text.toUtf8();
    std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeData(int(bytes.size()), reinterpret_cast<const unsigned char*>(bytes.constData()), 0,
                          QR_ECLEVEL_M),
        &QRcode_free);
    if (!code)
        return {};
    const int side = code->width + 2 * kQuietZone;
    QImage image(side, side, QImage::Format_Grayscale8);
    image.fill(Qt::white);
    for (int y = 0; y < code->width; ++y) {
        for (int x = 0; x < code->width; ++x) {
            // The lowest bit of each byte is the module's colour; the others say what the module is part of.
            if (code->data[y * code->width + x] & 1)
                image.setPixel(x + kQuietZone, y + kQuietZone, qRgb(0, 0, 0));
        }
    }
    return image;
}

void QrCodeView::paint(QPainter* painter)
{
    if (m_code.isNull())
        return;
    // Whole pixels per module, so that no module is blurred into its neighbour.
    const int extent = int(std::min(width(), height()));
    const int scale = std::max(1, extent / m_code.width());
    const int side = scale * m_code.width();
    const QRect target((int(width()) - side) / 2, (int(height()) - side) / 2, side, side);
    painter->setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter->drawImage(target, m_code);
}
