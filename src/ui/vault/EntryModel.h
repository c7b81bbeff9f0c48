#pragma once

#include "AccountListModel.h"
#include "AppStateLink.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

// The entry page's view of one Vault, looked up by id whenever the records change, and its edits: each is
// written into the record and stored through the Replica at once.
class EntryModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(AppState* appState READ appState WRITE setAppState NOTIFY appStateChanged)
    Q_PROPERTY(QString vaultId READ vaultId WRITE setVaultId NOTIFY vaultIdChanged)
    Q_PROPERTY(bool found READ found NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString content READ content NOTIFY changed)
    Q_PROPERTY(QString categoryId READ categoryId NOTIFY changed)
    Q_PROPERTY(QString categoryName READ categoryName NOTIFY changed)
    Q_PROPERTY(QColor categoryColor READ categoryColor NOTIFY changed)
    Q_PROPERTY(QString createdText READ createdText NOTIFY changed)
    Q_PROPERTY(QStringList attachments READ attachments NOTIFY changed)
    // [{id, username, password (the current one), remark, hasHistory}] in the entry's order
    Q_PROPERTY(QVariantList accounts READ accounts NOTIFY changed)
    // False while the entry's full texts are being fetched: a copy whose long texts were cut by the load is
    // never shown for editing.
    Q_PROPERTY(bool editable READ editable NOTIFY changed)
    // The same accounts as rows that change one by one, for the page's list.
    Q_PROPERTY(AccountListModel* accountModel READ accountModel CONSTANT)

public:
    explicit EntryModel(QObject* parent = nullptr);

    AppState* appState() const { return m_state; }
    void setAppState(AppState* state);
    const QString& vaultId() const { return m_vaultId; }
    void setVaultId(const QString& id);

    bool found() const { return m_vault != nullptr; }
    bool editable() const { return m_vault && m_vault->loaded; }
    QString title() const;
    QString content() const;
    QString categoryId() const;
    QString categoryName() const;
    QColor categoryColor() const;
    QString createdText() const;
    QStringList attachments() const;
    QVariantList accounts() const;
    AccountListModel* accountModel() { return &m_accounts; }
    // {username, password (the current one), remark} of one account; empty for a wrong index.
    Q_INVOKABLE QVariantMap account(int index) const;

    Q_INVOKABLE void setTitle(const QString& title);
    Q_INVOKABLE void setContent(const QString& content);
    Q_INVOKABLE void setCategory(const QString& categoryId);

    // The account editor's save: an empty id adds a new account. An account deleted meanwhile by another
    // device is not brought back: the user is told and nothing changes. An account with nothing in it is
    // refused with a toast; false then, and the editor stays open.
    Q_INVOKABLE bool saveAccount(const QString& accountId, const QString& username, const QString& password,
                                 const QString& remark);
    Q_INVOKABLE void removeAccount(const QString& accountId);
    // The passwords of the account's history sheet.
    Q_INVOKABLE QStringList history(const QString& accountId) const;
    // By this device's generator options: the classic 4 letters, 4 digits, 4 symbols until the user picks others.
    Q_INVOKABLE static QString generatePassword();

    Q_INVOKABLE void copyUsername(int index) const;
    Q_INVOKABLE void copyPassword(int index) const;

signals:
    void appStateChanged();
    void vaultIdChanged();
    void changed();

private:
    void lookUp();
    void fetchFullIfCut();
    void store();
    void accountGone() const;
    const VaultItem* item(int index) const;

    AppStateLink m_state;
    QString m_vaultId;
    std::shared_ptr<Vault> m_vault;
    QString m_fetching; // id of the entry whose full texts are on their way
    AccountListModel m_accounts;
};
