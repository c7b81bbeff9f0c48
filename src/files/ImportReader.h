#pragma once

#include "ImportedItem.h"

#include <QByteArray>
#include <optional>

// Reads the exports of browsers and other password managers: the CSV files of Chromium-based browsers,
// Firefox, Safari, KeePassXC, 1Password and Bitwarden, Bitwarden's unencrypted JSON and KeePass 2's
// unencrypted XML. The format is recognised from the content (header row, root element, JSON members)
// unless the caller names it.
class ImportReader
{
public:
    enum class Format {
        Chromium,
        Firefox,
        Safari,
        KeePassXcCsv,
        OnePasswordCsv,
        BitwardenCsv,
        BitwardenJson,
        KeePassXml
    };

    // A file larger than this is refused before it is read: no export of a person's passwords comes near it.
    static constexpr qint64 kMaxFileSize = 64 * 1024 * 1024;

    // The names --format takes, in a stable order.
    static QStringList formatNames();
    static std::optional<Format> formatNamed(const QString& name);
    static QString nameOf(Format format);
    // A name for people: "Chrome / Edge / Brave (CSV)" and so on.
    static QString titleOf(Format format);

    // Throws ImportFileError when the content is none of the formats.
    static Format detect(const QByteArray& bytes);
    // Throws ImportFileError for a file that cannot be read as a whole (not the named format, a quote never
    // closed, malformed XML or JSON, an encrypted export); lines that cannot be read on their own are listed in
    // the answer instead.
    static ImportReading read(const QByteArray& bytes, std::optional<Format> format = std::nullopt);

    // Read by their own files.
    static ImportReading readKeePassXml(const QByteArray& bytes);
    static ImportReading readBitwardenJson(const QByteArray& bytes);
};
