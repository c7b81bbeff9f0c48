/*
 * Puts text on the system clipboard through one shared instance. copySecret adds a
 * clipboard-manager hint and starts a single-shot timer. When it fires, clearIfStillOurs clears
 * the clipboard only if its text still equals the copied secret.
 */
#include "SecretClipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

SecretClipboard& SecretClipboard::instance()
{
    static SecretClipboard clipboard;
    return clipboard;
}

SecretClipboard::SecretClipboard()
{
    m_clearTimer.setSingleShot(true);
    connect(&m_clearTimer, &QTimer::timeout, this, &SecretClipboard::clearIfStillOurs);
}

void SecretClipboard::copyText(const QString& text)
{
    // Stopping the timer keeps a pending clear from wiping plain text just copied.
    m_clearTimer.stop();
    m_secret.clear();
    QGuiApplication::clipboard()->setText(text);
}

void SecretClipboard::copySecret(const QString& secret)
{
    auto* mime = new QMimeData;
    mime->setText(secret);
    // KDE's and other clipboard managers keep no history of data carrying this hint.
    mime->setData(QStringLiteral("x-kde-passwordManagerHint"), QByteArrayLiteral("secret"));
    QGuiApplication::clipboard()->setMimeData(mime);
    m_secret = secret;
    // A second secret restarts the countdown.
    m_clearTimer.start(m_clearAfterMs);
}

void SecretClipboard::clearIfStillOurs()
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!m_secret.isEmpty() && clipboard->text() == m_secret)
        clipboard->clear();
    m_secret.clear();
}
