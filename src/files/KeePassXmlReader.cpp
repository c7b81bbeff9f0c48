// KeePass 2's unencrypted XML export: <KeePassFile> with <Meta> and <Root>, groups nested in groups, entries
// with their <String> fields, <Times> and a <History> of earlier versions.
#include "CsvReader.h"
#include "ImportReader.h"

#include <QBuffer>
#include <QXmlStreamReader>

namespace {

// Groups nested deeper than this are refused: no one files passwords that deep, and the reader recurses.
constexpr int kMaxDepth = 64;

// Reads one export in a single forward pass of the stream reader. Each read method is entered on a
// start element and consumes everything up to its matching end element, so the caller's loop goes
// on at the next sibling. Any XML error or refusal becomes an ImportFileError that carries the
// reader's current line.
class KeePassXml
{
public:
    explicit KeePassXml(const QByteArray& bytes)
    {
        // Through a device the reader decodes a few kilobytes at a time; handed the bytes it would decode the
        // whole file into one string first, twice the file's size beside it.
        m_buffer.setData(bytes);
        m_buffer.open(QIODevice::ReadOnly);
        m_xml.setDevice(&m_buffer);
    }

    ImportReading read()
    {
        ImportReading reading;
        reading.format = ImportReader::nameOf(ImportReader::Format::KeePassXml);
        // An empty input or a malformed prologue makes readNextStartElement return false, and fail
        // throws, so nothing below runs on it.
        if (!m_xml.readNextStartElement())
            fail(QStringLiteral("the file holds no XML element"));
        if (m_xml.name() != QLatin1String("KeePassFile"))
            fail(QStringLiteral("the XML is not a KeePass export: its root element is <%1>, not <KeePassFile>")
                     .arg(m_xml.name().toString()));
        // Among the root's children only <Root> is read; <Meta> and anything unknown are skipped
        // whole.
        while (m_xml.readNextStartElement()) {
            if (m_xml.name() == QLatin1String("Root"))
                readRoot(reading);
            else
                m_xml.skipCurrentElement();
        }
        // readNextStartElement only returns false on a parse error, so an error that ended the
        // loop early would otherwise pass unnoticed.
        check();
        return reading;
    }

private:
    // Declared noreturn so callers can fall through after it without returning a value. The line
    // is passed separately as well, for callers that point at it.
    [[noreturn]] void fail(const QString& message)
    {
        const int line = int(m_xml.lineNumber());
        throw ImportFileError(QStringLiteral("line %1: %2").arg(line).arg(message), line);
    }

    void check()
    {
        if (m_xml.hasError())
            fail(m_xml.errorString());
    }

    QString text()
    {
        // With IncludeChildElements a stray child inside a value becomes part of its text instead
        // of an error. The check right after turns any XML error met while reading into an
        // exception at once.
        const QString t = m_xml.readElementText(QXmlStreamReader::IncludeChildElements);
        check();
        return t;
    }

    // Only the first <Group> under <Root> is taken as the database. A later one is read as an
    // ordinary group whose <Name> becomes a folder.
    void readRoot(ImportReading& reading)
    {
        // The top group is the database itself: its entries have no folder, its subgroups are the folders.
        bool top = true;
        while (m_xml.readNextStartElement()) {
            if (m_xml.name() == QLatin1String("Group")) {
                readGroup(reading, {}, top, 1);
                top = false;
            } else {
                m_xml.skipCurrentElement();
            }
        }
        check();
    }

    // path is taken by value, so a group adds its name to its own copy only, and its siblings and
    // parent keep theirs. Example: database, then "Email", then "Work" gives groupPath {"Email",
    // "Work"} to the entries in Work.
    void readGroup(ImportReading& reading, QStringList path, bool isDatabase, int depth)
    {
        // Depth is 1 at the database group and grows by one per nesting, so the recursion stops
        // after kMaxDepth levels.
        if (depth > kMaxDepth)
            fail(QStringLiteral("groups are nested deeper than %1 levels").arg(kMaxDepth));
        bool named = isDatabase;
        while (m_xml.readNextStartElement()) {
            const auto name = m_xml.name();
            // Only the first <Name> counts. For the database group named starts true, so its name
            // never enters the path and its own entries get an empty groupPath.
            if (name == QLatin1String("Name") && !named) {
                path.push_back(text());
                named = true;
            } else if (name == QLatin1String("Entry")) {
                reading.items.push_back(readEntry(path, depth + 1));
            } else if (name == QLatin1String("Group")) {
                readGroup(reading, path, false, depth + 1);
            } else {
                m_xml.skipCurrentElement();
            }
        }
        check();
    }

    // One earlier version of an entry, as far as its password goes. hasPassword is false for a
    // version without one.
    struct Version
    {
        QString password;
        bool hasPassword = false;
    };

    // History versions are read by this same method, one level deeper, and only their first
    // password is kept from them.
    ImportedItem readEntry(const QStringList& path, int depth)
    {
        if (depth > kMaxDepth)
            fail(QStringLiteral("entries are nested deeper than %1 levels").arg(kMaxDepth));
        ImportedItem item;
        item.line = int(m_xml.lineNumber());
        item.groupPath = path;
        std::vector<Version> history;
        // Expires and ExpiryTime may come in either order inside <Times>, so both are collected
        // and only joined once the whole entry is read.
        bool expires = false;
        QString expiry;
        while (m_xml.readNextStartElement()) {
            const auto name = m_xml.name();
            if (name == QLatin1String("String")) {
                readString(item);
            } else if (name == QLatin1String("Times")) {
                readTimes(item, expires, expiry);
            } else if (name == QLatin1String("Tags")) {
                item.addField(QStringLiteral("Tags"), text());
            } else if (name == QLatin1String("Binary")) {
                readBinary(item);
            } else if (name == QLatin1String("History")) {
                while (m_xml.readNextStartElement()) {
                    if (m_xml.name() == QLatin1String("Entry")) {
                        ImportedItem old = readEntry(path, depth + 1);
                        // value(0) gives an empty string for a version without a password, and
                        // hasPassword records that case.
                        history.push_back({ old.passwords.value(0), !old.passwords.isEmpty() });
                    } else {
                        m_xml.skipCurrentElement();
                    }
                }
                check();
            } else {
                m_xml.skipCurrentElement();
            }
        }
        check();
        if (expires)
            item.addField(QStringLiteral("Expires"), expiry);
        // Earlier versions keep the passwords they had, oldest first; a version that kept its password adds
        // nothing new.
        QStringList passwords;
        // Example: history passwords A, A, B give {A, B}. A current password B then adds nothing,
        // while a current password C makes it {A, B, C}.
        for (const Version& v : history) {
            if (v.hasPassword && (passwords.isEmpty() || passwords.last() != v.password))
                passwords.push_back(v.password);
        }
        const QString current = item.passwords.value(0);
        // An entry with no password now and none in its history keeps an empty list.
        if (!item.passwords.isEmpty() || !passwords.isEmpty()) {
            if (passwords.isEmpty() || passwords.last() != current)
                passwords.push_back(current);
            item.passwords = passwords;
        }
        return item;
    }

    // The key and value of a <String> are only sorted into the item after both children are read,
    // so their order inside the element does not matter.
    void readString(ImportedItem& item)
    {
        QString key;
        QString value;
        while (m_xml.readNextStartElement()) {
            if (m_xml.name() == QLatin1String("Key")) {
                key = text();
            } else if (m_xml.name() == QLatin1String("Value")) {
                // In an encrypted database's XML a protected value is ciphertext; an export has it in clear.
                if (m_xml.attributes()
                        .value(QLatin1String("Protected"))
                        .compare(QLatin1String("True"), Qt::CaseInsensitive)
                    == 0)
                    fail(QStringLiteral("the value of \"%1\" is encrypted; export the database from KeePass as "
                                        "unencrypted \"KeePass XML (2.x)\"")
                             .arg(key));
                value = text();
            } else {
                m_xml.skipCurrentElement();
            }
        }
        check();
        if (key == QLatin1String("Title"))
            item.title = value;
        else if (key == QLatin1String("UserName"))
            item.username = value;
        else if (key == QLatin1String("Password")) {
            // An empty Password leaves the list empty, which marks an item without a password.
            if (!value.isEmpty())
                item.passwords = { value };
        } else if (key == QLatin1String("URL")) {
            if (!value.trimmed().isEmpty())
                item.urls.append(value.trimmed());
        } else if (key == QLatin1String("Notes"))
            item.notes = value;
        else
            item.addField(key, value);
    }

    // Only the attachment's name is kept, as a field; the reference to its content is skipped.
    void readBinary(ImportedItem& item)
    {
        while (m_xml.readNextStartElement()) {
            if (m_xml.name() == QLatin1String("Key"))
                item.addField(QStringLiteral("Attachment (not imported)"), text());
            else
                m_xml.skipCurrentElement();
        }
        check();
    }

    // A time that cannot be read leaves created or modified unset. An unreadable ExpiryTime leaves
    // expiry empty, and addField then adds no Expires field.
    void readTimes(ImportedItem& item, bool& expires, QString& expiry)
    {
        while (m_xml.readNextStartElement()) {
            const auto name = m_xml.name();
            if (name == QLatin1String("CreationTime"))
                item.created = time(text());
            else if (name == QLatin1String("LastModificationTime"))
                item.modified = time(text());
            else if (name == QLatin1String("Expires"))
                expires = text().trimmed().compare(QLatin1String("True"), Qt::CaseInsensitive) == 0;
            else if (name == QLatin1String("ExpiryTime")) {
                const auto t = time(text());
                expiry = t ? t->toString() : QString();
            } else
                m_xml.skipCurrentElement();
        }
        check();
    }

    // ISO 8601 as KeePass 2 writes it, or the newer form: Base64 of the seconds since 0001-01-01 UTC as a
    // little-endian 64-bit number.
    static std::optional<Timestamp> time(const QString& value)
    {
        const QString t = value.trimmed();
        if (t.isEmpty())
            return std::nullopt;
        // Standard Base64 has no '-', so a dash is enough to tell the ISO form from the other one.
        if (t.contains(QLatin1Char('-')))
            return Timestamp::parse(t);
        const QByteArray raw = QByteArray::fromBase64(t.toLatin1());
        // Eight bytes take twelve Base64 characters; input of any other length is not this form.
        if (raw.size() != 8)
            return std::nullopt;
        quint64 seconds = 0;
        // The loop starts at the last byte, so raw[0] ends up in the lowest eight bits. Example:
        // the bytes 01 00 00 00 00 00 00 00 give 1 second.
        for (int i = 7; i >= 0; --i)
            seconds = (seconds << 8) | uchar(raw[i]);
        constexpr qint64 kUnixEpochFromYearOne = 62135596800LL;
        // Up to the end of the year 9999, as the ISO form allows; beyond it the microseconds would not fit.
        constexpr quint64 kYear10000FromYearOne = 315537897600ULL;
        if (seconds >= kYear10000FromYearOne)
            return std::nullopt;
        // Example: seconds equal to kUnixEpochFromYearOne give 0, the Unix epoch. Smaller values
        // give negative times, before 1970.
        const qint64 sinceEpoch = qint64(seconds) - kUnixEpochFromYearOne;
        return Timestamp::fromMicroseconds(sinceEpoch * 1000000);
    }

    // m_buffer is declared before m_xml, so the reader is destroyed before the device it reads
    // from.
    QBuffer m_buffer;
    QXmlStreamReader m_xml;
};

} // namespace

// The reader lives only for this call, and its ImportFileError reaches the caller unchanged.
ImportReading ImportReader::readKeePassXml(const QByteArray& bytes)
{
    return KeePassXml(bytes).read();
}
