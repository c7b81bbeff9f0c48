#pragma once

#include "AppStateLink.h"
#include "app/InterconnectConfig.h"

#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

// The "青梧互联" section of the settings page: port, login password and idle close of the built-in server, each
// change saved into the Setting at once. A running server keeps what it was started with. In remote mode the
// section shows the other device's address instead.
class InterconnectSettings : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(AppState* appState READ appState WRITE setAppState NOTIFY appStateChanged)
    Q_PROPERTY(bool remote READ remote NOTIFY appStateChanged)
    Q_PROPERTY(QString remoteAddress READ remoteAddress NOTIFY appStateChanged)
    Q_PROPERTY(QString port READ port NOTIFY configChanged)
    Q_PROPERTY(QString password READ password NOTIFY configChanged)
    Q_PROPERTY(QString passwordShown READ passwordShown NOTIFY configChanged)
    Q_PROPERTY(int autoCloseMinutes READ autoCloseMinutes NOTIFY configChanged)
    Q_PROPERTY(QString autoCloseName READ autoCloseName NOTIFY configChanged)
    Q_PROPERTY(QVariantList autoCloseOptions READ autoCloseOptions CONSTANT)

public:
    explicit InterconnectSettings(QObject* parent = nullptr);

    AppState* appState() const { return m_state; }
    void setAppState(AppState* state);

    bool remote() const;
    QString remoteAddress() const;

    QString port() const { return QString::number(m_config.port); }
    QString password() const { return m_config.password; }
    // Never the password itself: "****" when one is set.
    QString passwordShown() const;
    int autoCloseMinutes() const { return m_config.autoCloseMinutes; }
    // The option's name; for a stored value that no option has, the minutes themselves.
    QString autoCloseName() const;
    // [{name, value}] for the option picker, in the order it lists them.
    static QVariantList autoCloseOptions();

    // The text as a decimal number becomes the port; a text that is none leaves the port as it is. False then.
    Q_INVOKABLE bool setPortText(const QString& text);
    Q_INVOKABLE void setPassword(const QString& password);
    Q_INVOKABLE void setAutoCloseMinutes(int minutes);

    const InterconnectConfig& config() const { return m_config; }

signals:
    void appStateChanged();
    void configChanged();

private:
    void follow();
    void save(const InterconnectConfig& config);

    AppStateLink m_state;
    InterconnectConfig m_config;
};
