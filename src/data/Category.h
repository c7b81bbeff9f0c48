#pragma once

#include "Json.h"
#include "Timestamp.h"

#include <optional>

// A coloured group of entries. Two pseudo categories ("-1" all entries, "0" uncategorised) exist in memory only.
struct Category
{
    static constexpr const char* kTypeName = "category";
    static constexpr qint64 kDefaultColor = 0xFFCCCCCC; // opaque #CCCCCC
    static constexpr const char* kAllId = "-1";
    static constexpr const char* kUncategorizedId = "0";

    bool loaded = true;
    std::optional<QString> pid;
    QString id;
    QString name;
    qint64 color = kDefaultColor; // 32-bit ARGB
    qint64 order = 0;
    Timestamp createdAt;
    Timestamp updatedAt;
    QString lazyFields;

    // A new top-level category with a fresh id, created and updated now.
    static Category create(const QString& name = {}, qint64 color = kDefaultColor, qint64 order = 0);
    static Category fromJson(const Json& json);
    Json toJson() const;
    void setUpdatedAt(const Timestamp& t) { updatedAt = t; }

    static const Category& all(); // "全部密码"
    static const Category& uncategorized(); // "未分类"
    bool isPseudo() const { return id == QLatin1String(kAllId) || id == QLatin1String(kUncategorizedId); }
};
