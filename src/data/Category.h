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
    // The colours a category may be given, in the order the category dialog offers them (RGB, opaque).
    static constexpr quint32 kPalette[] = { 0xF44336, 0xE91E63, 0x9C27B0, 0x3F51B5, 0x2196F3, 0x00BCD4,
                                            0x009688, 0x4CAF50, 0xFF9800, 0x795548, 0x607D8B };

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
