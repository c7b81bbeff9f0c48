/*
 * Parses CSV bytes into rows of text fields, each row remembering the line it starts on, and
 * quotes fields for writing. read() decodes strict UTF-8, drops a leading byte order mark, then
 * walks the characters once, tracking quoted fields, commas and line ends. Blank lines yield no
 * row. Errors surface as ImportFileError with a line number.
 */
#include "CsvReader.h"

#include <QStringDecoder>

ImportFileError::ImportFileError(const QString& message, int line)
    : std::runtime_error(message.toStdString())
    , m_message(message)
    , m_line(line)
{
}

std::vector<CsvReader::Row> CsvReader::read(const QByteArray& bytes)
{
    // With the error check, invalid UTF-8 rejects the whole file instead of importing replacement
    // characters.
    QStringDecoder decode(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decode(bytes);
    if (decode.hasError())
        throw ImportFileError(QStringLiteral("the file is not UTF-8 text"));
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);

    std::vector<Row> rows;
    Row row;
    QString field;
    int line = 1;
    row.line = 1;
    bool rowHasContent = false; // a blank line is no row
    const qsizetype n = text.size();
    const QChar* s = text.constData();
    qsizetype i = 0;
    const auto endRow = [&] {
        row.fields.push_back(field);
        field.clear();
        // A row is kept when it had a comma or a quote, or when its only field is non-empty. So a
        // blank line is dropped, but a line holding just "" is kept.
        if (rowHasContent || row.fields.size() > 1 || !row.fields.front().isEmpty())
            rows.push_back(std::move(row));
        row = Row();
        rowHasContent = false;
    };
    while (i < n) {
        const QChar c = s[i];
        // A quote opens a quoted field only at the field's start; anywhere else it is kept as an
        // ordinary character.
        if (c == QLatin1Char('"') && field.isEmpty()) {
            // A quoted field: everything up to the lone closing quote, "" standing for one quote.
            const int opened = line;
            rowHasContent = true;
            ++i;
            bool closed = false;
            while (i < n) {
                const QChar q = s[i];
                if (q == QLatin1Char('"')) {
                    if (i + 1 < n && s[i + 1] == QLatin1Char('"')) {
                        field += QLatin1Char('"');
                        i += 2;
                        continue;
                    }
                    closed = true;
                    ++i;
                    break;
                }
                // Line breaks stay as written (a note from Windows keeps its CR LF); one of them is one line.
                if (q == QLatin1Char('\r') && i + 1 < n && s[i + 1] == QLatin1Char('\n')) {
                    field += q;
                    field += s[i + 1];
                    i += 2;
                    ++line;
                    continue;
                }
                if (q == QLatin1Char('\n') || q == QLatin1Char('\r'))
                    ++line;
                field += q;
                ++i;
            }
            if (!closed)
                throw ImportFileError(QStringLiteral("a quote opened on line %1 is never closed").arg(opened), opened);
            // Text after the closing quote belongs to the field (as exports that quote loosely mean it).
            continue;
        }
        if (c == QLatin1Char(',')) {
            row.fields.push_back(field);
            field.clear();
            rowHasContent = true;
            ++i;
            continue;
        }
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            endRow();
            // CR LF counts as one break, and a lone CR or LF also ends a row.
            i += (c == QLatin1Char('\r') && i + 1 < n && s[i + 1] == QLatin1Char('\n')) ? 2 : 1;
            ++line;
            // The next row is stamped with the line it begins on. Because line also counts breaks
            // inside quoted fields, rows after a multi-line note keep correct numbers.
            row.line = line;
            continue;
        }
        field += c;
        ++i;
    }
    // The last row is kept even without a trailing line break. A file that ends in a break has
    // nothing left here.
    if (rowHasContent || !field.isEmpty())
        endRow();
    return rows;
}

QString CsvReader::quote(const QString& field)
{
    static const QString special = QStringLiteral(",\"\r\n");
    bool needs = false;
    for (QChar c : field) {
        if (special.contains(c)) {
            needs = true;
            break;
        }
    }
    // Only fields holding a comma, quote, CR or LF are wrapped in quotes, with inner quotes
    // doubled: a"b gives "a""b". All other fields stay bare.
    if (!needs)
        return field;
    QString quoted = field;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}
