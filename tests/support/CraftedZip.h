#pragma once

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <zip.h>

// A ZIP made entry by entry, for archives the program would never write. Entries are stored, so that their
// bytes can be found and damaged, unless `deflate` asks for them compressed.
inline QString makeZip(const QString& path, const QList<std::pair<QString, QByteArray>>& entries, bool deflate = false)
{
    int error = 0;
    zip_t* zip = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    for (const auto& [name, bytes] : entries) {
        const QByteArray utf8 = name.toUtf8();
        if (name.endsWith(QLatin1Char('/'))) {
            zip_dir_add(zip, utf8.constData(), ZIP_FL_ENC_UTF_8);
            continue;
        }
        auto* copy = static_cast<char*>(malloc(size_t(bytes.size()) + 1));
        memcpy(copy, bytes.constData(), size_t(bytes.size()));
        zip_source_t* source = zip_source_buffer(zip, copy, zip_uint64_t(bytes.size()), 1);
        const zip_int64_t index = zip_file_add(zip, utf8.constData(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
        zip_set_file_compression(zip, zip_uint64_t(index), deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE, deflate ? 9 : 0);
    }
    zip_close(zip);
    return path;
}

// Makes every local and central header of an archive claim `claimed` bytes uncompressed where the entry
// holds `real`; gives how many headers were changed.
inline int lieAboutSizes(QByteArray& archive, quint32 real, quint32 claimed)
{
    const auto patch = [&](const char* signature, int offset) {
        int changed = 0;
        for (qsizetype at = archive.indexOf(QByteArray(signature, 4)); at >= 0;
             at = archive.indexOf(QByteArray(signature, 4), at + 4)) {
            if (at + offset + 4 > archive.size())
                break;
            quint32 size = 0;
            memcpy(&size, archive.constData() + at + offset, 4); // little-endian, as on this machine
            if (size != real)
                continue;
            memcpy(archive.data() + at + offset, &claimed, 4);
            ++changed;
        }
        return changed;
    };
    return patch("PK\x03\x04", 22) + patch("PK\x01\x02", 24);
}
