#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

// Copies texts to the system clipboard. Passwords are marked as secret for clipboard managers and taken off
// the clipboard again after a while, unless something else has been copied meanwhile.
class SecretClipboard : public QObject
{
    Q_OBJECT

public:
    static constexpr int kDefaultClearSeconds = 30;

    static SecretClipboard& instance();

    void copyText(const QString& text);
    void copySecret(const QString& secret);

    void setClearAfter(int seconds) { m_clearAfterMs = seconds * 1000; }

private:
    SecretClipboard();
    void clearIfStillOurs();

    QTimer m_clearTimer;
    QString m_secret;
    int m_clearAfterMs = kDefaultClearSeconds * 1000;
};
