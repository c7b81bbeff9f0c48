#pragma once

#include "AppStateLink.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

// The entries of the vault list for the current category and keyword, as the list shows them. Follows the
// AppState and changes by rows: removing and inserting only what changed, so a keystroke never rebuilds the
// whole list.
class VaultListModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(AppState* appState READ appState WRITE setAppState NOTIFY appStateChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        TitleRole,
        OnTopRole,
        CategoryColorRole,
        AccountsRole, // [{username, index}] of the accounts with a user name
        SelectedRole,
    };

    explicit VaultListModel(QObject* parent = nullptr);

    AppState* appState() const { return m_state; }
    void setAppState(AppState* state);
    int count() const { return int(m_rows.size()); }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    Q_INVOKABLE void open(const QString& id) const;
    Q_INVOKABLE void copyUsername(const QString& id, int accountIndex) const;
    Q_INVOKABLE void copyPassword(const QString& id, int accountIndex) const;
    Q_INVOKABLE void togglePinned(const QString& id) const;
    Q_INVOKABLE void moveTo(const QString& id, const QString& categoryId) const;
    Q_INVOKABLE void remove(const QString& id) const;
    Q_INVOKABLE void moveSelected(const QString& categoryId) const;
    Q_INVOKABLE void deleteSelected() const;

signals:
    void appStateChanged();
    void countChanged();

private:
    void refresh();
    void applyChange(const ReplicaChange& change);
    std::shared_ptr<Vault> vault(const QString& id) const;

    AppStateLink m_state;
    RecordList<Vault> m_rows;
};
