#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

// The strength bar of the account editor: the password and user name being typed in, a level (-1 for no
// password, else 0 weakest to 4) and the short reason out.
class StrengthMeter : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY passwordChanged)
    Q_PROPERTY(QString username READ username WRITE setUsername NOTIFY usernameChanged)
    Q_PROPERTY(int level READ level NOTIFY levelChanged)
    Q_PROPERTY(QString text READ text NOTIFY textChanged)

public:
    using QObject::QObject;

    const QString& password() const { return m_password; }
    void setPassword(const QString& password);
    const QString& username() const { return m_username; }
    void setUsername(const QString& username);
    int level() const { return m_level; }
    const QString& text() const { return m_text; }

signals:
    void passwordChanged();
    void usernameChanged();
    void levelChanged();
    void textChanged();

private:
    void update();

    QString m_password;
    QString m_username;
    int m_level = -1;
    QString m_text;
};
