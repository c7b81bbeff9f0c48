#pragma once

#include "ImportPlan.h"
#include "ImportReader.h"
#include "data/RecordTexts.h"

#include <memory>

class LocalDatabase;

// An import of another program's export into the local vault: the plan against what is stored, then all of
// it in one write.
class PasswordImport
{
public:
    // Reads the file (at most ImportReader::kMaxFileSize). Throws ImportFileError, also for what is no regular
    // file (a named pipe, a device, a folder): never waits for a writer.
    static QByteArray readFile(const QString& path);
    // The plan of `reading` against the records `database` holds. Throws AppException when they cannot be read.
    static ImportPlan preview(LocalDatabase& database, const ImportReading& reading);

    // The stored categories and entries as their texts: taken on the database's thread, so that the plan can be
    // worked out on another one.
    struct Stored
    {
        std::shared_ptr<const RecordTexts> categories;
        std::shared_ptr<const RecordTexts> vaults;
    };
    // Throws AppException when the records cannot be read.
    static Stored stored(LocalDatabase& database);
    // The plan of `reading` against `stored`; touches no database, so any thread may call it. Records that
    // cannot be read are left out, as the screens leave them out.
    static ImportPlan plan(const ImportReading& reading, const Stored& stored);
    // Adds the plan's categories and entries in one transaction, as the node `nodeId`; throws AppException
    // when the database refuses, and then nothing was added.
    static void apply(LocalDatabase& database, const ImportPlan& plan, const QString& nodeId);
};
