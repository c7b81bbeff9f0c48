#pragma once

#include "Json.h"
#include "Timestamp.h"
#include "VaultItem.h"

#include <QList>
#include <QStringList>

// One password entry.
struct Vault
{
    static constexpr const char* kTypeName = "vault";

    bool loaded = true;
    QString id;
    QString title;
    QString content;
    QStringList attachments;
    QList<VaultItem> items;
    QString category = QStringLiteral("0");
    bool onTop = false;
    Timestamp createdAt;
    Timestamp updatedAt;
    QString lazyFields;

    static Vault create(const QString& title);
    static Vault fromJson(const Json& json);
    Json toJson() const;
    void setUpdatedAt(const Timestamp& t) { updatedAt = t; }
};
