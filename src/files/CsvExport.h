#pragma once

#include "data/Category.h"
#include "data/Vault.h"

#include <QByteArray>
#include <vector>

class LocalDatabase;

// The vault as a CSV file that browsers and other password managers import: one line per account under the
// columns name, url, username, password, note, category (an entry without an account gets one line without
// them). The address is the one the notes name in a "URL: " line. The file is not encrypted, so it is made
// for its owner alone (0600), and never over an existing file.
class CsvExport
{
public:
    static const QByteArray kHeader;

    // UTF-8 with CRLF line ends; `byteOrderMark` for spreadsheet programs that want one to read UTF-8.
    static QByteArray text(const std::vector<const Vault*>& vaults, const std::vector<const Category*>& categories,
                           bool byteOrderMark);
    // The address an entry's notes name, or "".
    static QString urlOf(const Vault& vault);
    // Writes the stored vault into `path`, which must not exist; answers the number of lines written (without
    // the header). Throws AppException; a file begun is removed again.
    static int write(LocalDatabase& database, const QString& path, bool byteOrderMark);
    // Writes bytes into a new file of mode 0600. Throws AppException.
    static void writeNewFile(const QString& path, const QByteArray& bytes);
};
