/*
 * Plain fields of one vault's settings with their defaults, converted to and from JSON in
 * `Setting.cpp` and kept by `Replica` as one of its three collections.
 */
#pragma once

#include "Json.h"
#include "Timestamp.h"

// The single settings record of a vault.
struct Setting
{
    // `Replica` uses this as the collection name in its store calls.
    static constexpr const char* kTypeName = "setting";

    bool loaded = true;
    QString id;
    bool initialized = false;
    QString orderType = QStringLiteral("createdAt"); // "title", "createdAt" or "updatedAt"
    bool groupView = true;
    qint64 serverPort = 7780;
    QString serverPassword;
    qint64 serverAutoClose = 15; // minutes, 0 = never
    QString ddnsProvider = QStringLiteral("aliyun");
    QString ddnsDomain;
    QString ddnsAccessKey;
    QString ddnsAccessSecret;
    Timestamp createdAt;
    Timestamp updatedAt;
    // Names of cut members, separated by '|'.
    QString lazyFields;

    static Setting create();
    static Setting fromJson(const Json& json);
    Json toJson() const;
    void setUpdatedAt(const Timestamp& t) { updatedAt = t; }
};
