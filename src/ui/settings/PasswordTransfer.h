#pragma once

#include "files/ImportPlan.h"

#include <QObject>
#include <QStringList>
#include <QThreadPool>
#include <QUrl>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <memory>
#include <optional>

class LocalDatabase;
class RestartHost;

// Moving passwords in and out from the "数据管理" section: the preview of another program's export (what it
// adds, what it skips, which categories it creates, which lines it cannot read), its import in one batch,
// and the export of the vault as an unencrypted CSV file into the Downloads folder. Local vault only.
class PasswordTransfer : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(RestartHost* restartHost READ restartHost WRITE setRestartHost NOTIFY restartHostChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY previewChanged)
    Q_PROPERTY(bool ready READ ready NOTIFY previewChanged)
    Q_PROPERTY(QString fileName READ fileName NOTIFY previewChanged)
    Q_PROPERTY(QString error READ error NOTIFY previewChanged)
    Q_PROPERTY(QString formatTitle READ formatTitle NOTIFY previewChanged)
    Q_PROPERTY(int addCount READ addCount NOTIFY previewChanged)
    Q_PROPERTY(int duplicateCount READ duplicateCount NOTIFY previewChanged)
    Q_PROPERTY(QStringList newCategories READ newCategories NOTIFY previewChanged)
    Q_PROPERTY(QStringList unreadableLines READ unreadableLines NOTIFY previewChanged)

public:
    explicit PasswordTransfer(QObject* parent = nullptr);
    // `downloads` gives the folder exports go to.
    PasswordTransfer(LocalDatabase& database, std::function<QString()> downloads, QObject* parent = nullptr);
    ~PasswordTransfer() override;

    RestartHost* restartHost() const { return m_host; }
    void setRestartHost(RestartHost* host);

    // While the file picked last is being read and planned.
    bool busy() const { return m_work != nullptr; }
    bool ready() const { return m_plan.has_value(); }
    QString fileName() const { return m_fileName; }
    QString error() const { return m_error; }
    QString formatTitle() const;
    int addCount() const { return m_plan ? int(m_plan->entries.size()) : 0; }
    int duplicateCount() const { return m_plan ? m_plan->duplicates : 0; }
    QStringList newCategories() const { return m_plan ? m_plan->categoryNames() : QStringList(); }
    // "第 3 行：…" for each line that cannot be read.
    QStringList unreadableLines() const;

    // The thread that reads and plans exports: one of its own, so that a big file never takes a thread the
    // database's loads and the renderer share out their work on.
    static QThreadPool* workers();

    // Reads `file` and works out what importing it would change, on a worker thread: `busy` until then, and
    // `ready`, or `error` set, once it is done. A file picked while another is read replaces it.
    Q_INVOKABLE void preview(const QUrl& file);
    // Adds what the preview showed, in one batch, and says so in a toast; false when nothing was added.
    Q_INVOKABLE bool importPreviewed();
    // Forgets the preview; a reading still at work is left to end on its own and its result dropped.
    Q_INVOKABLE void clear();

    // Writes every account into a new CSV file in the Downloads folder; the toast names it. False on failure.
    Q_INVOKABLE bool exportCsv();

signals:
    void restartHostChanged();
    void previewChanged();

private:
    struct Work;

    void finish(const std::shared_ptr<Work>& work);

    LocalDatabase& m_database;
    std::function<QString()> m_downloads;
    RestartHost* m_host = nullptr;
    std::shared_ptr<Work> m_work; // the reading at work, if any
    std::optional<ImportPlan> m_plan;
    QString m_fileName;
    QString m_error;
};
