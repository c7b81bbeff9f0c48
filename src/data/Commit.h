#pragma once

#include "Json.h"

#include <QMetaType>

// One change notice of the local database. Each names its predecessor, forming a chain per process.
struct Commit
{
    QString commitId;
    QString lastCommitId;
    QString nodeId;
    QString name; // collection
    QString action; // "put", "putMany", "delete", "deleteMany" or "clear"
    Json params;

    Json toJson() const;
    static Commit fromJson(const Json& json); // throws RecordFormatError
};

Q_DECLARE_METATYPE(Commit)
