#pragma once

#include "AppStateLink.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

// The entries of the vault list for the current category and keyword, as the list shows them. Follows the
// AppState and changes by rows: removing, moving and inserting only what changed, so a keystroke never
// rebuilds the whole list and a re-sorted list keeps its place.
class VaultListModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(AppState* appState READ appState WRITE setAppState NOTIFY appStateChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        TitleRole, // its first line (FieldText::preview), or "未命名" for an entry without a title
        OnTopRole,
        CategoryColorRole,
        AccountsRole, // [{username, index}] of the accounts with a user name, each its first line
        SelectedRole,
    };

    explicit VaultListModel(QObject* parent = nullptr);

    AppState* appState() const { return m_state; }
    void setAppState(AppState* state);
    int count() const { return int(m_rows.size()); }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The row of the entry, or -1.
    Q_INVOKABLE int rowOf(const QString& id) const;
    Q_INVOKABLE QString idAt(int row) const;

    // A new entry, stored and opened (AppState::addVault); returns its id.
    Q_INVOKABLE QString add();
    Q_INVOKABLE void open(const QString& id) const;
    Q_INVOKABLE void copyUsername(const QString& id, int accountIndex) const;
    Q_INVOKABLE void copyPassword(const QString& id, int accountIndex) const;
    Q_INVOKABLE void togglePinned(const QString& id) const;
    Q_INVOKABLE void moveTo(const QString& id, const QString& categoryId) const;
    // The category the move sheet marks first for the entry: its own, or "0" when it has none that exists.
    Q_INVOKABLE QString moveTargetOf(const QString& id) const;
    Q_INVOKABLE void remove(const QString& id) const;
    Q_INVOKABLE void moveSelected(const QString& categoryId) const;
    Q_INVOKABLE void deleteSelected() const;

signals:
    void appStateChanged();
    void countChanged();
    // Around every change of the rows, so that the list can keep its place.
    void refreshing();
    void refreshed();

private:
    void refresh();
    void applyChange(const ReplicaChange& change);
    void applyRows(const RecordList<Vault>& next);
    void moveRow(qsizetype from, qsizetype to);
    void reorder(const RecordList<Vault>& next);
    std::shared_ptr<Vault> vault(const QString& id) const;
    static QString movedMessage(int entries);
    static QString deletedMessage(int entries);
    int existingSelected() const;
    void watchThenToast(QFuture<void> done, const QString& message) const;

    AppStateLink m_state;
    RecordList<Vault> m_rows;
};
