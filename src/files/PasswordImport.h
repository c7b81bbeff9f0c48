#pragma once

#include "ImportPlan.h"
#include "ImportReader.h"

class LocalDatabase;

// An import of another program's export into the local vault: the plan against what is stored, then all of
// it in one write.
class PasswordImport
{
public:
    // Reads the file (at most ImportReader::kMaxFileSize). Throws ImportFileError.
    static QByteArray readFile(const QString& path);
    // The plan of `reading` against the records `database` holds. Throws AppException when they cannot be read.
    static ImportPlan preview(LocalDatabase& database, const ImportReading& reading);
    // Adds the plan's categories and entries in one transaction, as the node `nodeId`; throws AppException
    // when the database refuses, and then nothing was added.
    static void apply(LocalDatabase& database, const ImportPlan& plan, const QString& nodeId);
};
