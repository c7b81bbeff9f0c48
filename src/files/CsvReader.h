#pragma once

#include <QString>
#include <QStringList>
#include <stdexcept>
#include <vector>

// A file that cannot be read at all, with the line where reading stopped (1-based; 0 when no line is to
// blame, for example an empty file).
class ImportFileError : public std::runtime_error
{
public:
    ImportFileError(const QString& message, int line = 0);
    const QString& message() const { return m_message; }
    int line() const { return m_line; }

private:
    QString m_message;
    int m_line;
};

// Comma-separated values as RFC 4180 describes them, read leniently where exports differ: CRLF or LF line
// ends, a UTF-8 byte order mark, quoted fields holding commas, quotes ("") and line breaks (kept as written),
// empty fields and a missing line end at the end. A quote never closed is an error naming the line where its
// field began.
class CsvReader
{
public:
    struct Row
    {
        int line = 0; // where the row begins, 1-based
        QStringList fields;
    };

    // Throws ImportFileError for text that is not UTF-8 or a quote never closed.
    static std::vector<Row> read(const QByteArray& bytes);
    // The text of one field as a writer quotes it: only when it holds a comma, a quote or a line break.
    static QString quote(const QString& field);
};
