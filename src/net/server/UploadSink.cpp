/*
 * Writes the parts of a multipart upload into files under the data directory, one part at a time.
 * For each part, partBegin() checks its header fields and opens its target, partData() appends
 * bytes, and partEnd() flushes and closes. abandonPart() cuts a failed part back to the size the
 * file had before that part. m_file and m_sizeBefore carry the state from one call to the next, so
 * the calls must come in that order for each part.
 */
#include "UploadSink.h"

#include "AttachmentTarget.h"

#include <QStringList>
#include <stdexcept>
#include <unistd.h>

UploadSink::UploadSink(QString dataDirectory)
    : m_dataDirectory(std::move(dataDirectory))
{
}

QString UploadSink::joinedPath(std::initializer_list<QString> parts)
{
    // Empty parts are dropped, so { "", "uploads", "x" } joins to "uploads/x".
    QStringList kept;
    for (const QString& part : parts) {
        if (!part.isEmpty())
            kept.append(part);
    }
    return kept.join(QLatin1Char('/'));
}

void UploadSink::partBegin(const MultipartParser::Header& header)
{
    auto field = [&header](const char* name) {
        const auto value = header.value(name);
        if (!value)
            throw std::runtime_error(std::string("the part has no \"") + name + "\" header field");
        return QString::fromUtf8(value->data(), qsizetype(value->size()));
    };
    // All four fields are required; a missing one throws before any file is touched.
    const QString index = field("index");
    const QString path = field("path");
    QString file = field("file");
    const QString basePath = field("basePath");
    // Only the text after the last backslash is kept, so "C:\dir\a.txt" becomes "a.txt". Without a
    // backslash, lastIndexOf gives -1 and mid(0) keeps the whole name.
    file = file.mid(file.lastIndexOf(QLatin1Char('\\')) + 1);
    const auto segments = AttachmentTarget::segments(basePath, path, file, false);
    if (!segments)
        throw std::runtime_error("an upload goes to uploads/<entry id>/<file name> only, not to "
                                 + joinedPath({ basePath, path, file }).toStdString());
    // Index "0" asks openForWriting to restart the file; any other index appends to what is there.
    const bool restart = index == QLatin1String("0");
    QString error;
    const int descriptor = AttachmentTarget::openForWriting(m_dataDirectory, *segments, restart, error);
    if (descriptor < 0)
        throw std::runtime_error(error.toStdString());
    m_file.setFileName(segments->join(QLatin1Char('/')));
    if (!m_file.open(descriptor, QIODevice::WriteOnly | QIODevice::Append, QFileDevice::AutoCloseHandle)) {
        ::close(descriptor);
        throw std::runtime_error("cannot write " + m_file.fileName().toStdString());
    }
    // The size before this part lets abandonPart() cut off exactly what this part wrote.
    m_sizeBefore = m_file.size();
}

void UploadSink::partData(std::string_view bytes)
{
    if (m_file.write(bytes.data(), qint64(bytes.size())) != qint64(bytes.size()))
        throw std::runtime_error("cannot write " + m_file.fileName().toStdString() + ": "
                                 + m_file.errorString().toStdString());
}

void UploadSink::partEnd()
{
    // The flush comes before close so that a failed write is reported; the file is closed whether
    // or not it worked.
    const bool flushed = m_file.flush();
    m_file.close();
    if (!flushed)
        throw std::runtime_error("cannot write " + m_file.fileName().toStdString());
}

void UploadSink::abandonPart()
{
    // Nothing is open after partEnd() or before any partBegin(), so there is nothing to cut back.
    if (!m_file.isOpen())
        return;
    m_file.resize(m_sizeBefore);
    m_file.close();
}
