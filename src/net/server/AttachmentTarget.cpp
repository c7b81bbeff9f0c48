/*
 * Turns a client's upload or removal request into path segments below the data directory, and acts
 * on them without following symbolic links. segments vets the names and gives the list that the
 * other two take. resolve checks an existing path one step at a time with lstat. openForWriting
 * walks the same segments by descriptor and makes missing folders on the way, so each folder is
 * opened through the descriptor of its parent rather than by a full path.
 */
#include "AttachmentTarget.h"

#include "files/DataFolder.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A plain segment names one entry inside its folder. "a.png" passes, while "", ".", "..", "a/b",
// "a\b", "c:x" and any text holding a NUL fail, so joining it onto a folder can neither climb out
// nor reach into another folder.
bool isPlain(const QString& segment)
{
    if (segment.isEmpty() || segment == QLatin1String(".") || segment == QLatin1String(".."))
        return false;
    for (const QChar c : segment) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QChar(0) || c == QLatin1Char(':'))
            return false;
    }
    return true;
}

// The system's text for the current errno, in the local encoding.
QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace

// An upload gives ("uploads", "42", "a.png"). A removal of a whole entry passes an empty name and
// allowFolder, which gives ("uploads", "42"). The base path must match exactly, so "uploads/" or
// "./uploads" is refused.
std::optional<QStringList> AttachmentTarget::segments(const QString& basePath, const QString& id, const QString& name,
                                                      bool allowFolder)
{
    if (basePath != QLatin1String(DataFolder::kUploads) || !isPlain(id))
        return std::nullopt;
    if (name.isEmpty())
        return allowFolder ? std::optional<QStringList>({ basePath, id }) : std::nullopt;
    if (!isPlain(name))
        return std::nullopt;
    return QStringList { basePath, id, name };
}

// Checks each prefix in turn: for ("uploads", "42", "a.png") it checks dataDirectory/uploads, then
// .../42, then .../a.png. lstat reports a link itself instead of following it. The data directory
// itself is not checked.
std::optional<QString> AttachmentTarget::resolve(const QString& dataDirectory, const QStringList& segments)
{
    QString path = dataDirectory;
    for (qsizetype i = 0; i < segments.size(); ++i) {
        path += QLatin1Char('/') + segments.at(i);
        struct stat info
        {
        };
        // Any failure other than a missing entry, such as no permission, refuses the path.
        if (::lstat(QFile::encodeName(path).constData(), &info) != 0) {
            if (errno == ENOENT)
                continue; // what does not exist yet has no links in it
            return std::nullopt;
        }
        if (S_ISLNK(info.st_mode))
            return std::nullopt;
        // A file standing where a folder must be is refused here; the last step may be a file or a
        // folder, but not a link.
        if (i + 1 < segments.size() && !S_ISDIR(info.st_mode))
            return std::nullopt;
    }
    return path;
}

int AttachmentTarget::openForWriting(const QString& dataDirectory, const QStringList& segments, bool truncate,
                                     QString& error)
{
    // The chain starts at the data directory, opened by name. Every later step is opened relative
    // to the descriptor of the step before it.
    int folder = ::open(QFile::encodeName(dataDirectory).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) {
        error = QStringLiteral("cannot open the data directory: ") + systemError();
        return -1;
    }
    // Every segment but the last is a folder. It is made with mode 0700, and EEXIST is accepted so
    // that an existing folder is reused.
    for (qsizetype i = 0; i + 1 < segments.size(); ++i) {
        const QByteArray name = QFile::encodeName(segments.at(i));
        if (::mkdirat(folder, name.constData(), 0700) != 0 && errno != EEXIST) {
            error = QStringLiteral("cannot create the folder %1: %2").arg(segments.at(i), systemError());
            ::close(folder);
            return -1;
        }
        // O_NOFOLLOW fails the open if the entry is a symbolic link, even one swapped in after
        // mkdirat; O_DIRECTORY fails it if a file stands there.
        const int next = ::openat(folder, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        ::close(folder);
        if (next < 0) {
            error = QStringLiteral("cannot open the folder %1: %2").arg(segments.at(i), systemError());
            return -1;
        }
        // The parent is closed as soon as the child is open or has failed, so at most two folder
        // descriptors are open at once.
        folder = next;
    }
    // Not blocking: a planted pipe must not hold the network thread.
    const int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | (truncate ? 0 : O_APPEND);
    // New files get mode 0600. Without truncate, O_APPEND makes every write go to the end of an
    // existing file.
    int file = ::openat(folder, QFile::encodeName(segments.last()).constData(), flags, 0600);
    ::close(folder);
    struct stat info
    {
    };
    // fstat looks at what was actually opened, so a FIFO, device or socket under the name is
    // closed and reported as EINVAL.
    if (file >= 0 && (::fstat(file, &info) != 0 || !S_ISREG(info.st_mode))) {
        ::close(file);
        file = -1;
        errno = EINVAL;
    }
    // Cut only once it is known to be a plain file.
    if (file >= 0 && truncate && ::ftruncate(file, 0) != 0) {
        ::close(file);
        file = -1;
    }
    // The error names the relative path, for example "uploads/42/a.png", and never the data
    // directory.
    if (file < 0)
        error = QStringLiteral("cannot write %1: %2").arg(segments.join(QLatin1Char('/')), systemError());
    return file;
}
