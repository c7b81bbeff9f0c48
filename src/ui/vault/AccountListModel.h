#pragma once

#include "data/Vault.h"

#include <QAbstractListModel>
#include <QtQml/qqmlregistration.h>

// The accounts of the open entry as rows for the entry page's list, which builds cards only as they scroll
// into view. A new state of the entry changes only the rows that differ, so typing in the title or saving one
// account neither rebuilds the cards nor moves the list.
class AccountListModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("owned by EntryModel")
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role {
        UsernameRole = Qt::UserRole + 1,
        PasswordRole, // the current password
        RemarkRole,
    };

    using QAbstractListModel::QAbstractListModel;

    void setItems(const QList<VaultItem>& items);
    int count() const { return int(m_rows.size()); }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void countChanged();

private:
    struct Row
    {
        QString username;
        QString password;
        QString remark;
        bool operator==(const Row&) const = default;
    };

    QList<Row> m_rows;
};
