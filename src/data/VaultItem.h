#pragma once

#include "Json.h"
#include "Timestamp.h"

#include <QStringList>

class TextFields;

// One account of an entry. Lives only inside a Vault's "items".
struct VaultItem
{
    QString id;
    QString username;
    QStringList password { QString() }; // history, oldest first; the last element is the current password
    QString remark;
    Timestamp createdAt;
    Timestamp updatedAt;

    static VaultItem create(const QString& username = {}, const QStringList& password = { QString() },
                            const QString& remark = {});
    static VaultItem fromJson(const Json& json);
    static VaultItem fromFields(const TextFields& fields); // one element of a Vault's "items" read from text
    Json toJson() const;

    QString currentPassword() const { return password.isEmpty() ? QString() : password.last(); }
};
