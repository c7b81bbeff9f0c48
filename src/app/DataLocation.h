#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

// Where the records of this process live: the local application-support folder or another device's server.
class DataLocation
{
public:
    // The host program's start address; yields nothing (or throws) when it has none.
    using HostAddress = std::function<std::optional<QString>()>;

    static DataLocation& instance();

    // The host start address of this program: the command-line option --uri ADDRESS.
    static std::optional<QString> commandLineAddress(const QStringList& arguments);

    // First call: draws the node id, fixes the local folder and sets dataUri to `uri`, else the host address,
    // else localUri. Later calls only replace dataUri the same way.
    void init(const std::optional<QString>& uri, const HostAddress& host = {});

    bool initialized() const { return m_initialized; }
    const QString& nodeId() const { return m_nodeId; }
    const QString& dataUri() const { return m_dataUri; }
    const QString& localUri() const { return m_localUri; }
    const QString& localFolder() const { return m_localFolder; }
    bool isRemote() const { return isRemoteUri(m_dataUri); }
    static bool isRemoteUri(const QString& uri) { return uri.startsWith(QLatin1String("http")); }

    // For tests and for start-up with an explicit folder; must come before the first init().
    void setLocalFolder(const QString& folder) { m_localFolder = folder; }

private:
    QString resolve(const std::optional<QString>& uri, const HostAddress& host) const;

    bool m_initialized = false;
    QString m_nodeId;
    QString m_dataUri;
    QString m_localUri;
    QString m_localFolder;
};
