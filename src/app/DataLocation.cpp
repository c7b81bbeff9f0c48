/*
 * Holds one process-wide location, which instance returns as the single object. The first init
 * draws the node id, fixes the local folder and address and resolves the data address; later init
 * calls only resolve the address again. resolve prefers an explicit uri, then a non-empty host
 * answer, then the local file address.
 */
#include "DataLocation.h"

#include "data/Identifier.h"

#include <QCommandLineParser>
#include <QDir>
#include <QStandardPaths>

DataLocation& DataLocation::instance()
{
    static DataLocation location;
    return location;
}

std::optional<QString> DataLocation::commandLineAddress(const QStringList& arguments)
{
    QCommandLineParser parser;
    const QCommandLineOption uri(QStringLiteral("uri"), QStringLiteral("Address of the data to open."),
                                 QStringLiteral("ADDRESS"));
    parser.addOption(uri);
    parser.parse(arguments);
    if (!parser.isSet(uri) || parser.value(uri).isEmpty())
        return std::nullopt;
    return parser.value(uri);
}

QString DataLocation::resolve(const std::optional<QString>& uri, const HostAddress& host) const
{
    if (uri)
        return *uri;
    if (host) {
        try {
            if (auto answer = host(); answer && !answer->isEmpty())
                return *answer;
        } catch (...) {
            // The host address is optional; any failure means local mode.
        }
    }
    return m_localUri;
}

void DataLocation::init(const std::optional<QString>& uri, const HostAddress& host)
{
    // A repeated init keeps the node id, the local folder and localUri, so setLocalFolder after
    // the first init changes neither localUri nor the local fallback.
    if (m_initialized) {
        m_dataUri = resolve(uri, host);
        return;
    }
    m_nodeId = newBase24Id();
    if (m_localFolder.isEmpty())
        m_localFolder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QDir().mkpath(m_localFolder);
    m_localUri = QStringLiteral("file:///") + m_localFolder;
    m_dataUri = resolve(uri, host);
    m_initialized = true;
}
