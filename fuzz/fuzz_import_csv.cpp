// The CSV exports of browsers and password managers: the CSV reader itself, then every CSV format's reader and
// the detection on the same bytes.
//
// The reader promises rows that begin on lines of the file, in order, and fields that come back unchanged
// when written the way the export writes them (CsvReader::quote) and read again; only a CR LF inside a quoted
// field is read as the LF it stands for, so CRs before an LF may shrink on every reading.
#include "ImportChecks.h"

namespace {

QByteArray written(const std::vector<CsvReader::Row>& rows)
{
    // A header line first, so that a byte order mark at the start of a first field is not taken for the file's.
    QString text = QStringLiteral("h\n");
    for (const CsvReader::Row& row : rows) {
        // One empty field alone is a blank line unless it is quoted.
        if (row.fields.size() == 1 && row.fields.front().isEmpty()) {
            text += QStringLiteral("\"\"\n");
            continue;
        }
        QStringList quoted;
        for (const QString& field : row.fields)
            quoted << CsvReader::quote(field);
        text += quoted.join(QLatin1Char(',')) + QLatin1Char('\n');
    }
    return text.toUtf8();
}

void checkRows(const QByteArray& bytes)
{
    std::vector<CsvReader::Row> rows;
    try {
        rows = CsvReader::read(bytes);
    } catch (const ImportFileError& e) {
        FUZZ_CHECK(e.line() >= 0 && e.line() <= ImportChecks::lineCount(bytes));
        return;
    }
    int last = 0;
    for (const CsvReader::Row& row : rows) {
        FUZZ_CHECK(row.line > last && row.line <= ImportChecks::lineCount(bytes));
        FUZZ_CHECK(!row.fields.isEmpty());
        last = row.line;
    }
    const std::vector<CsvReader::Row> again = CsvReader::read(written(rows));
    FUZZ_CHECK(again.size() == rows.size() + 1);
    const auto lineEnds = [](QStringList fields) {
        for (QString& field : fields) {
            while (field.contains(QStringLiteral("\r\n")))
                field.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        }
        return fields;
    };
    for (size_t i = 0; i < rows.size(); ++i)
        FUZZ_CHECK(lineEnds(again[i + 1].fields) == lineEnds(rows[i].fields));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    checkRows(bytes);
    ImportChecks::check(bytes, std::nullopt);
    for (ImportReader::Format format : { ImportReader::Format::Chromium, ImportReader::Format::Firefox,
                                         ImportReader::Format::Safari, ImportReader::Format::KeePassXcCsv,
                                         ImportReader::Format::OnePasswordCsv, ImportReader::Format::BitwardenCsv })
        ImportChecks::check(bytes, format);
    return 0;
}
