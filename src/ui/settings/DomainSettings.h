#pragma once

#include "InterconnectConfigModel.h"

#include <QVariantList>
#include <QtQml/qqmlregistration.h>

// The "域名绑定" section of the settings page: the DNS service, the access key pair and the domain under which
// each start of the server publishes this device's addresses. Texts are stored as entered; an emptied field
// switches the binding off. Local mode only.
class DomainSettings : public InterconnectConfigModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString provider READ provider NOTIFY configChanged)
    Q_PROPERTY(QString providerName READ providerName NOTIFY configChanged)
    Q_PROPERTY(QVariantList providerOptions READ providerOptions CONSTANT)
    Q_PROPERTY(QString accessKey READ accessKey NOTIFY configChanged)
    Q_PROPERTY(QString accessKeyShown READ accessKeyShown NOTIFY configChanged)
    Q_PROPERTY(QString accessSecret READ accessSecret NOTIFY configChanged)
    Q_PROPERTY(QString accessSecretShown READ accessSecretShown NOTIFY configChanged)
    Q_PROPERTY(QString domain READ domain NOTIFY configChanged)

public:
    explicit DomainSettings(QObject* parent = nullptr);

    QString provider() const { return config().ddnsProvider; }
    // The option's name; a stored value that no option has is shown as it is.
    QString providerName() const;
    // [{name, value}] for the option picker.
    static QVariantList providerOptions();
    QString accessKey() const { return config().ddnsAccessKey; }
    QString accessKeyShown() const { return masked(config().ddnsAccessKey); }
    QString accessSecret() const { return config().ddnsAccessSecret; }
    QString accessSecretShown() const { return masked(config().ddnsAccessSecret); }
    QString domain() const { return config().ddnsDomain; }

    Q_INVOKABLE void setProvider(const QString& value);
    Q_INVOKABLE void setAccessKey(const QString& text);
    Q_INVOKABLE void setAccessSecret(const QString& text);
    Q_INVOKABLE void setDomain(const QString& text);

private:
    void change(QString InterconnectConfig::*field, const QString& text);
};
