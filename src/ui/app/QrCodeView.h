#pragma once

#include <QImage>
#include <QQuickPaintedItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

// A QR code of a text (an address of the panel), for a phone's camera: dark modules on white with the quiet
// zone the standard asks for, drawn crisp at any size.
class QrCodeView : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    // Modules per side, the quiet zone included; 0 when there is no code (empty or too long a text).
    Q_PROPERTY(int modules READ modules NOTIFY textChanged)

public:
    explicit QrCodeView(QQuickItem* parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString& text);
    int modules() const { return m_code.width(); }

    // One pixel per module, the quiet zone of four included; a null image when the text cannot be encoded.
    static QImage encode(const QString& text);

    void paint(QPainter* painter) override;

signals:
    void textChanged();

private:
    QString m_text;
    QImage m_code;
};
