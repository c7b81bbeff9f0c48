#pragma once

#include "Json.h"
#include "Timestamp.h"
#include "VaultItem.h"

#include <QList>
#include <QStringList>
#include <string_view>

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
    // The same as fromJson(Json::parse(text)), several times faster for the texts the store holds.
    static Vault fromText(std::string_view text);
    Json toJson() const;
    void setUpdatedAt(const Timestamp& t) { updatedAt = t; }
};
