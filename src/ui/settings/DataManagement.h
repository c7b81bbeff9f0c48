#pragma once

#include "ProgressRun.h"
#include "app/RestartHost.h"

#include <QDate>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QtQml/qqmlregistration.h>
#include <functional>

class AttachmentService;
class RemoteSession;

// The "数据管理" section of the settings page: the backup of the local data into the Downloads folder and
// the import of such an archive over it, or on another device's vault its migration onto this device, each
// behind the progress sheet and ending with a toast. A successful import reloads the whole program from the
// unpacked data; a successful migration returns to the local vault, now holding the migrated data.
class DataManagement : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(RestartHost* restartHost READ restartHost WRITE setRestartHost NOTIFY restartHostChanged)
    Q_PROPERTY(bool local READ local NOTIFY localChanged)
    Q_PROPERTY(ProgressRun* progress READ progress CONSTANT)
    Q_PROPERTY(QUrl backupFolder READ backupFolder CONSTANT)

public:
    // Between the toast of a successful import and the restart, so the toast can be read.
    static constexpr int kRestartDelayMs = 2000;

    // The program's own attachment service, remote session (when it has one) and today's local date.
    explicit DataManagement(QObject* parent = nullptr);
    DataManagement(AttachmentService& attachments, std::function<QDate()> today, std::function<qint64()> clock = {},
                   RemoteSession* session = nullptr, QObject* parent = nullptr);

    RestartHost* restartHost() const { return m_host; }
    void setRestartHost(RestartHost* host);

    // The local data set is offered only while the program works on it, not on another device's vault.
    bool local() const;

    ProgressRun* progress() { return &m_progress; }
    // Where backups go, and so where the import picker starts.
    static QUrl backupFolder();

    // Writes "<name>-<year>-<month>-<day>.zip" (or the next free name) into the Downloads folder. False when
    // nothing was started: another operation runs, or the program works on another device's vault.
    Q_INVOKABLE bool backup();
    // The question asked before `file` replaces the local data, naming the archive.
    Q_INVOKABLE static QString importWarning(const QUrl& file);
    // Unpacks the archive `file` over the local data, then restarts the program on it. An empty URL (the
    // picker was cancelled) does nothing.
    Q_INVOKABLE bool importArchive(const QUrl& file);
    // Copies the other device's whole data set over the local one, then restarts on the local vault. False
    // when nothing was started: another operation runs, or the program works on its own vault.
    Q_INVOKABLE bool migrate();

signals:
    void restartHostChanged();
    void localChanged();

private:
    AttachmentService& m_attachments;
    std::function<QDate()> m_today;
    ProgressRun m_progress;
    QPointer<RestartHost> m_host;
    RemoteSession* m_session;
};
