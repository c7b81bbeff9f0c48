#pragma once

#include "InterconnectConfigModel.h"

#include <QVariantList>
#include <QtQml/qqmlregistration.h>

// The "青梧互联" section of the settings page: port, login password and idle close of the built-in server, each
// change saved into the Setting at once. A running server keeps what it was started with. In remote mode the
// section shows the other device's address instead.
class InterconnectSettings : public InterconnectConfigModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString remoteAddress READ remoteAddress NOTIFY appStateChanged)
    Q_PROPERTY(QString port READ port NOTIFY configChanged)
    Q_PROPERTY(QString password READ password NOTIFY configChanged)
    Q_PROPERTY(QString passwordShown READ passwordShown NOTIFY configChanged)
    Q_PROPERTY(int autoCloseMinutes READ autoCloseMinutes NOTIFY configChanged)
    Q_PROPERTY(QString autoCloseName READ autoCloseName NOTIFY configChanged)
    Q_PROPERTY(QVariantList autoCloseOptions READ autoCloseOptions CONSTANT)
    // "安全连接 (HTTPS)": a preference of this device alone, never part of the shared Setting.
    Q_PROPERTY(bool secure READ secure WRITE setSecure NOTIFY secureChanged)

public:
    explicit InterconnectSettings(QObject* parent = nullptr);

    QString remoteAddress() const;

    QString port() const { return QString::number(config().port); }
    QString password() const { return config().password; }
    // Never the password itself: "****" when one is set.
    QString passwordShown() const;
    int autoCloseMinutes() const { return config().autoCloseMinutes; }
    // The option's name; for a stored value that no option has, the minutes themselves.
    QString autoCloseName() const;
    // [{name, value}] for the option picker, in the order it lists them.
    static QVariantList autoCloseOptions();

    // The text as a decimal number becomes the port; a text that is none leaves the port as it is. False then.
    Q_INVOKABLE bool setPortText(const QString& text);
    Q_INVOKABLE void setPassword(const QString& password);
    Q_INVOKABLE void setAutoCloseMinutes(int minutes);

    bool secure() const;
    void setSecure(bool on);

signals:
    void secureChanged();
};
