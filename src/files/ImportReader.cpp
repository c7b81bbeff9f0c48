/*
 * Reads an import file into ImportedItem records plus a list of unreadable lines. read refuses
 * oversized files, then looks at the first non-blank character: '<' and '{' go to the XML and JSON
 * readers, and anything else goes to readCsv. readCsv parses the rows and matches the header
 * against a list of CSV formats, each one a header test plus a row rule. It then runs the chosen
 * rule on every row through RowFields, which hands out each column and turns the columns left over
 * into labelled fields. The name table maps formats to command-line names and titles.
 */
#include "ImportReader.h"

#include "CsvReader.h"

#include <QHash>
#include <QUrl>
#include <functional>

namespace {

struct FormatName
{
    ImportReader::Format format;
    const char* name;
    const char* title;
};

// The order here is the order formatNames lists. Each Format value has exactly one row, so nameOf
// and titleOf always find a match.
constexpr FormatName kFormats[] = {
    { ImportReader::Format::Chromium, "chrome", "Chrome / Edge / Brave (CSV)" },
    { ImportReader::Format::Firefox, "firefox", "Firefox (CSV)" },
    { ImportReader::Format::Safari, "safari", "Safari (CSV)" },
    { ImportReader::Format::KeePassXcCsv, "keepassxc", "KeePassXC (CSV)" },
    { ImportReader::Format::OnePasswordCsv, "1password", "1Password (CSV)" },
    { ImportReader::Format::BitwardenCsv, "bitwarden-csv", "Bitwarden (CSV)" },
    { ImportReader::Format::BitwardenJson, "bitwarden-json", "Bitwarden (JSON)" },
    { ImportReader::Format::KeePassXml, "keepass-xml", "KeePass 2 (XML)" },
};

QString headerKey(const QString& name)
{
    return name.trimmed().toLower();
}

// The columns of a CSV export by their header names, case and spaces aside.
class Columns
{
public:
    // QHash::insert replaces, so when two columns share a name after trimming and lowercasing,
    // indexOf finds the later one. The earlier one then ends up as a labelled line through rest.
    explicit Columns(const QStringList& header)
        : m_header(header)
    {
        for (qsizetype i = 0; i < header.size(); ++i)
            m_index.insert(headerKey(header[i]), int(i));
    }
    bool has(const char* name) const { return m_index.contains(QString::fromLatin1(name)); }
    int indexOf(const char* name) const { return m_index.value(QString::fromLatin1(name), -1); }
    const QStringList& header() const { return m_header; }

private:
    QStringList m_header;
    QHash<QString, int> m_index;
};

// One row being read: each column taken once; what no rule took ends up as a labelled line.
class RowFields
{
public:
    RowFields(const Columns& columns, const QStringList& fields)
        : m_columns(columns)
        , m_fields(fields)
        , m_taken(fields.size(), false)
    {
    }
    // A column the header lacks, or a row too short for it, gives an empty string. Taking a column
    // marks it, so rest leaves it out.
    QString take(const char* name)
    {
        const int i = m_columns.indexOf(name);
        if (i < 0 || i >= m_fields.size())
            return {};
        m_taken[i] = true;
        return m_fields[i];
    }
    // A column no rule took keeps its header name, trimmed, as its label.
    void rest(ImportedItem& item) const
    {
        for (qsizetype i = 0; i < m_fields.size(); ++i) {
            if (!m_taken[i])
                item.addField(m_columns.header().value(i).trimmed(), m_fields[i]);
        }
    }

private:
    const Columns& m_columns;
    const QStringList& m_fields;
    std::vector<bool> m_taken;
};

std::optional<Timestamp> isoTime(const QString& text)
{
    if (text.trimmed().isEmpty())
        return std::nullopt;
    return Timestamp::parse(text.trimmed());
}

// Example: '1500' becomes 1500000 microseconds. Text that is not a whole number, zero, a negative
// value or a value at the bound gives nothing.
std::optional<Timestamp> epochMilliseconds(const QString& text)
{
    bool ok = false;
    const qint64 ms = text.trimmed().toLongLong(&ok);
    // Past the year 9999 a time is no time a browser wrote, and its microseconds would not fit.
    constexpr qint64 kYear10000Ms = 253402300800000LL;
    if (!ok || ms <= 0 || ms >= kYear10000Ms)
        return std::nullopt;
    return Timestamp::fromMicroseconds(ms * 1000);
}

// ' Yes ' and 'TRUE' count as true; '2', 'on' and a blank do not.
bool truthy(const QString& text)
{
    const QString t = text.trimmed().toLower();
    return t == QLatin1String("1") || t == QLatin1String("true") || t == QLatin1String("yes");
}

// An empty password leaves the list as it was, so a fresh item has no password rather than one
// empty password.
void setPassword(ImportedItem& item, const QString& password)
{
    if (!password.isEmpty())
        item.passwords = { password };
}

void addUrl(ImportedItem& item, const QString& url)
{
    if (!url.trimmed().isEmpty())
        item.urls.append(url.trimmed());
}

using RowRule = std::function<void(RowFields&, ImportedItem&)>;

struct CsvFormat
{
    ImportReader::Format format;
    std::function<bool(const Columns&)> matches;
    RowRule rule;
};

// The first format whose test passes wins. A header 'Group,Title,Username,Password,URL' passes
// both the group test and the later title/url/username/password test, so the group rule has to
// come first. For the same reason, the test that needs favorite or archived comes before the plain
// title/url one.
const std::vector<CsvFormat>& csvFormats()
{
    // In the order of detection: the most particular headers first.
    static const std::vector<CsvFormat> formats = {
        { ImportReader::Format::BitwardenCsv,
          [](const Columns& c) {
              return c.has("type") && c.has("name") && c.has("login_username") && c.has("login_password");
          },
          [](RowFields& f, ImportedItem& item) {
              // The path comes from the folder column, or from collections when folder is empty,
              // split on '/' with empty parts dropped: 'Work//Mail' gives [Work, Mail].
              QString folder = f.take("folder");
              if (folder.isEmpty())
                  folder = f.take("collections");
              if (!folder.isEmpty())
                  item.groupPath = folder.split(QLatin1Char('/'), Qt::SkipEmptyParts);
              item.favourite = truthy(f.take("favorite"));
              // A row of type note, in any case, becomes an item to which entryOf gives no
              // account.
              item.noteOnly = f.take("type").trimmed().toLower() == QLatin1String("note");
              item.title = f.take("name");
              item.notes = f.take("notes");
              // Several addresses in one cell are comma separated; each non-blank one is kept,
              // trimmed.
              for (const QString& url : f.take("login_uri").split(QLatin1Char(','), Qt::SkipEmptyParts))
                  addUrl(item, url);
              item.username = f.take("login_username");
              setPassword(item, f.take("login_password"));
              item.addField(QStringLiteral("TOTP"), f.take("login_totp"));
              // Custom fields come as "name: value" lines.
              for (const QString& line : f.take("fields").split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
                  // 'PIN: 1234' splits at its first ': ' into label PIN and value 1234. A line
                  // without ': ', or one that starts with it, keeps its whole text under the label
                  // Field.
                  const qsizetype colon = line.indexOf(QLatin1String(": "));
                  if (colon > 0)
                      item.addField(line.left(colon), line.mid(colon + 2));
                  else
                      item.addField(QStringLiteral("Field"), line);
              }
              if (truthy(f.take("reprompt")))
                  item.addField(QStringLiteral("Reprompt"), QStringLiteral("yes"));
          } },
        { ImportReader::Format::Firefox,
          [](const Columns& c) {
              return c.has("url") && c.has("username") && c.has("password") && c.has("httprealm")
                  && c.has("formactionorigin");
          },
          [](RowFields& f, ImportedItem& item) {
              addUrl(item, f.take("url"));
              item.username = f.take("username");
              setPassword(item, f.take("password"));
              item.addField(QStringLiteral("HTTP realm"), f.take("httprealm"));
              item.addField(QStringLiteral("Form action"), f.take("formactionorigin"));
              item.addField(QStringLiteral("GUID"), f.take("guid"));
              // These columns hold milliseconds. The last-used time has no slot of its own, so it
              // is kept as a text field.
              item.created = epochMilliseconds(f.take("timecreated"));
              if (const auto used = epochMilliseconds(f.take("timelastused")))
                  item.addField(QStringLiteral("Last used"), used->toString());
              item.modified = epochMilliseconds(f.take("timepasswordchanged"));
          } },
        { ImportReader::Format::KeePassXcCsv,
          [](const Columns& c) {
              return c.has("group") && c.has("title") && c.has("username") && c.has("password") && c.has("url");
          },
          [](RowFields& f, ImportedItem& item) {
              // The path starts with the database's root group, which is no folder of the user's.
              QStringList path = f.take("group").split(QLatin1Char('/'), Qt::SkipEmptyParts);
              // Example: 'Root/Work/Mail' gives [Work, Mail], and a bare 'Root' gives no path.
              if (!path.isEmpty())
                  path.removeFirst();
              item.groupPath = path;
              item.title = f.take("title");
              item.username = f.take("username");
              setPassword(item, f.take("password"));
              addUrl(item, f.take("url"));
              item.notes = f.take("notes");
              item.addField(QStringLiteral("TOTP"), f.take("totp"));
              const QString icon = f.take("icon");
              // An icon of 0 is dropped; any other value is kept as a field.
              if (icon.trimmed() != QLatin1String("0"))
                  item.addField(QStringLiteral("Icon"), icon);
              item.modified = isoTime(f.take("last modified"));
              item.created = isoTime(f.take("created"));
          } },
        { ImportReader::Format::OnePasswordCsv,
          [](const Columns& c) {
              return c.has("title") && c.has("username") && c.has("password")
                  && (c.has("favorite") || c.has("archived"));
          },
          [](RowFields& f, ImportedItem& item) {
              item.title = f.take("title");
              // All three address columns are taken, so none of them turns up again as a labelled
              // line.
              for (const char* url : { "url", "website", "urls" })
                  addUrl(item, f.take(url));
              item.username = f.take("username");
              setPassword(item, f.take("password"));
              item.addField(QStringLiteral("TOTP"), f.take("otpauth"));
              item.favourite = truthy(f.take("favorite"));
              if (truthy(f.take("archived")))
                  item.addField(QStringLiteral("Archived"), QStringLiteral("yes"));
              item.notes = f.take("notes");
          } },
        { ImportReader::Format::Safari,
          [](const Columns& c) { return c.has("title") && c.has("url") && c.has("username") && c.has("password"); },
          [](RowFields& f, ImportedItem& item) {
              item.title = f.take("title");
              addUrl(item, f.take("url"));
              item.username = f.take("username");
              setPassword(item, f.take("password"));
              item.notes = f.take("notes");
              item.addField(QStringLiteral("TOTP"), f.take("otpauth"));
          } },
        { ImportReader::Format::Chromium,
          [](const Columns& c) { return c.has("name") && c.has("url") && c.has("username") && c.has("password"); },
          [](RowFields& f, ImportedItem& item) {
              item.title = f.take("name");
              addUrl(item, f.take("url"));
              item.username = f.take("username");
              setPassword(item, f.take("password"));
              item.notes = f.take("note");
              // Our own export adds the entry's category to the browsers' columns.
              const QString category = f.take("category");
              // The category becomes a one-level path, which make then maps to a category by name.
              if (!category.isEmpty())
                  item.groupPath = { category };
          } },
    };
    return formats;
}

// The line itself is never repeated: without a header it may well hold a password.
QString unknownHeader()
{
    return QStringLiteral("line 1 is not the header of an export zava knows (the CSV of Chrome, Edge, Brave, "
                          "Firefox, Safari, KeePassXC, 1Password or Bitwarden)");
}

const CsvFormat* csvFormatOf(const Columns& columns)
{
    for (const CsvFormat& format : csvFormats()) {
        if (format.matches(columns))
            return &format;
    }
    return nullptr;
}

ImportReading readCsv(const QByteArray& bytes, std::optional<ImportReader::Format> forced)
{
    const std::vector<CsvReader::Row> rows = CsvReader::read(bytes);
    if (rows.empty())
        throw ImportFileError(QStringLiteral("the file is empty"));
    const Columns columns(rows.front().fields);
    const CsvFormat* format = nullptr;
    // A forced format with no CSV row in the list, such as one of the non-CSV formats, leaves
    // format null and ends in the unknown-header error.
    if (forced) {
        for (const CsvFormat& candidate : csvFormats()) {
            if (candidate.format == *forced)
                format = &candidate;
        }
        // A forced format is still tested against the header, so a header without its columns is
        // refused as a whole.
        if (format && !format->matches(columns))
            throw ImportFileError(
                QStringLiteral("line 1 is not the header of a %1 export").arg(ImportReader::titleOf(*forced)), 1);
    } else {
        format = csvFormatOf(columns);
    }
    if (!format)
        throw ImportFileError(unknownHeader(), 1);

    ImportReading reading;
    reading.format = ImportReader::nameOf(format->format);
    const qsizetype width = columns.header().size();
    // Only a header that passes the name/url/username/password test and also has a category column
    // is treated as the program's own export.
    const bool ownExport = format->format == ImportReader::Format::Chromium && columns.has("category");
    for (size_t r = 1; r < rows.size(); ++r) {
        const CsvReader::Row& row = rows[r];
        // A row whose field count differs from the header's is listed with its line, both counts
        // and a reason, and reading goes on with the next row.
        if (row.fields.size() != width) {
            reading.unreadable.push_back(
                { row.line, QStringLiteral("%1 fields where the header has %2").arg(row.fields.size()).arg(width),
                  int(row.fields.size()), int(width) });
            continue;
        }
        ImportedItem item;
        item.line = row.line;
        RowFields fields(columns, row.fields);
        // The rule runs before rest so that rest sees which columns the rule took.
        format->rule(fields, item);
        fields.rest(item);
        // Our own export writes an entry with several accounts as consecutive lines that differ only in them.
        if (ownExport && !reading.items.empty()) {
            // Example: two rows titled mail with the same address, notes, path and fields but
            // users a and b become one item with user a and b in moreAccounts. The item keeps the
            // first row's line number.
            ImportedItem& previous = reading.items.back();
            if (previous.title == item.title && previous.urls == item.urls && previous.notes == item.notes
                && previous.groupPath == item.groupPath && previous.fields == item.fields) {
                previous.moreAccounts.append({ item.username, item.passwords });
                continue;
            }
        }
        reading.items.push_back(std::move(item));
    }
    return reading;
}

// The first character that is not white space, after a byte order mark.
char firstSignificant(const QByteArray& bytes)
{
    // A UTF-8 byte order mark is skipped. A file of nothing but white space gives '\0', which
    // callers treat as empty.
    qsizetype i = bytes.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    while (i < bytes.size() && QChar::isSpace(uchar(bytes[i])))
        ++i;
    return i < bytes.size() ? bytes[i] : '\0';
}

} // namespace

QStringList ImportReader::formatNames()
{
    QStringList names;
    for (const FormatName& f : kFormats)
        names.push_back(QString::fromLatin1(f.name));
    return names;
}

// Names are matched trimmed and lowercased. Three extra aliases map to the first format in the
// table, though formatNames does not list them.
std::optional<ImportReader::Format> ImportReader::formatNamed(const QString& name)
{
    const QString wanted = name.trimmed().toLower();
    for (const FormatName& f : kFormats) {
        if (wanted == QLatin1String(f.name))
            return f.format;
    }
    // The browsers that share Chromium's export.
    if (wanted == QLatin1String("chromium") || wanted == QLatin1String("edge") || wanted == QLatin1String("brave"))
        return Format::Chromium;
    return std::nullopt;
}

QString ImportReader::nameOf(Format format)
{
    for (const FormatName& f : kFormats) {
        if (f.format == format)
            return QString::fromLatin1(f.name);
    }
    return {};
}

QString ImportReader::titleOf(Format format)
{
    for (const FormatName& f : kFormats) {
        if (f.format == format)
            return QString::fromLatin1(f.title);
    }
    return {};
}

// '<' and '{' pick the XML and JSON formats with no further check; any other start is parsed as
// CSV and must match a known header.
ImportReader::Format ImportReader::detect(const QByteArray& bytes)
{
    const char first = firstSignificant(bytes);
    if (first == '<')
        return Format::KeePassXml;
    if (first == '{')
        return Format::BitwardenJson;
    if (first == '\0')
        throw ImportFileError(QStringLiteral("the file is empty"));
    const std::vector<CsvReader::Row> rows = CsvReader::read(bytes);
    if (rows.empty())
        throw ImportFileError(QStringLiteral("the file is empty"));
    if (const CsvFormat* format = csvFormatOf(Columns(rows.front().fields)))
        return format->format;
    throw ImportFileError(unknownHeader(), 1);
}

ImportReading ImportReader::read(const QByteArray& bytes, std::optional<Format> format)
{
    // The size check comes before any parsing; the message gives the limit in MiB, 64 for 64 *
    // 1024 * 1024 bytes.
    if (bytes.size() > kMaxFileSize)
        throw ImportFileError(QStringLiteral("the file is larger than %1 MiB").arg(kMaxFileSize / (1024 * 1024)));
    if (!format) {
        // Only the first character is looked at here, so a CSV file is split into rows once.
        const char first = firstSignificant(bytes);
        // Without a named format, a CSV file goes straight to readCsv, whose own header match
        // takes the place of detect's.
        if (first == '\0')
            throw ImportFileError(QStringLiteral("the file is empty"));
        if (first != '<' && first != '{')
            return readCsv(bytes, std::nullopt);
    }
    // With a named format nothing is checked here: a CSV format goes to readCsv, which refuses a
    // header without its columns.
    const Format chosen = format ? *format : detect(bytes);
    switch (chosen) {
    case Format::KeePassXml:
        return readKeePassXml(bytes);
    case Format::BitwardenJson:
        return readBitwardenJson(bytes);
    default:
        return readCsv(bytes, chosen);
    }
}
