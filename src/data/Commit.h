#pragma once

#include "Json.h"

#include <QMetaType>
#include <memory>
#include <string>
#include <vector>

// One change notice of the local database. Each names its predecessor, forming a chain per process.
struct Commit
{
    QString commitId;
    QString lastCommitId;
    QString nodeId;
    QString name; // collection
    QString action; // "put", "putMany", "delete", "deleteMany" or "clear"
    Json params;
    // A batch of many records carries them as their JSON texts instead of in `params`: a tree of values for
    // thousands of records takes several times the memory of their text. Its text (toText) is the same either way.
    std::shared_ptr<const std::vector<std::string>> recordTexts;

    // The parameters as one value, parsed from the record texts when the Commit carries those.
    Json paramsJson() const;
    Json toJson() const;
    // toJson().dump(), without a tree of a batch's records.
    std::string toText() const;
    static Commit fromJson(const Json& json); // throws RecordFormatError
};

Q_DECLARE_METATYPE(Commit)
