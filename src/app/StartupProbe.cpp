#include "StartupProbe.h"

#include "AppState.h"
#include "RestartHost.h"

#include <QAbstractItemModel>
#include <QCoreApplication>
#include <QFile>
#include <QQuickWindow>
#include <cstdio>
#include <ctime>
#include <unistd.h>

bool StartupProbe::requested()
{
    return qEnvironmentVariableIsSet("ZAVA_STARTUP_PROBE");
}

void StartupProbe::watchIfRequested(QQuickWindow& window, RestartHost& host)
{
    if (requested())
        new StartupProbe(window, host); // owned by the window; deletes itself once it has reported
}

double StartupProbe::msSinceProcessStart()
{
    // Field 22 of /proc/self/stat is the start time in clock ticks since boot, on the clock of CLOCK_BOOTTIME.
    QFile stat(QStringLiteral("/proc/self/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = stat.readAll();
    const qsizetype close = text.lastIndexOf(')'); // the command name may hold spaces and parentheses
    if (close < 0)
        return -1;
    const QList<QByteArray> fields = text.mid(close + 2).split(' '); // fields from the 3rd on
    constexpr int kStartTimeField = 22 - 3;
    if (fields.size() <= kStartTimeField)
        return -1;
    bool ok = false;
    const qulonglong startTicks = fields[kStartTimeField].toULongLong(&ok);
    const long ticksPerSecond = sysconf(_SC_CLK_TCK);
    timespec now {};
    if (!ok || ticksPerSecond <= 0 || clock_gettime(CLOCK_BOOTTIME, &now) != 0)
        return -1;
    const double nowMs = double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
    return nowMs - double(startTicks) * 1e3 / double(ticksPerSecond);
}

StartupProbe::StartupProbe(QQuickWindow& window, RestartHost& host)
    : QObject(&window)
    , m_window(window)
    , m_host(&host)
{
    // Synchronising copies the items into the frame: rows present then are in the frame swapped next.
    connect(
        &window, &QQuickWindow::beforeSynchronizing, this, [this] { m_rowsInFrame = listedRows(); },
        Qt::DirectConnection);
    connect(&window, &QQuickWindow::frameSwapped, this, [this] {
        if (m_rowsInFrame >= 0)
            report(m_rowsInFrame);
    });
}

int StartupProbe::listedRows() const
{
    if (!m_host)
        return -1;
    AppState* state = m_host->appState();
    if (!state || !state->initialized())
        return -1;
    // The list's model lives in the QML tree; looked up by name so that this needs nothing of the screens.
    const auto models = m_window.findChildren<QAbstractItemModel*>();
    for (const QAbstractItemModel* model : models) {
        if (!model->inherits("VaultListModel"))
            continue;
        // An empty vault is shown once its (empty) list is there; a full one once its rows are.
        if (model->rowCount() > 0 || state->replica().list<Vault>().isEmpty())
            return model->rowCount();
    }
    return -1;
}

void StartupProbe::report(int rows)
{
    std::fprintf(stderr, "zava-startup-probe: list shown after %.0f ms (%d rows)\n", msSinceProcessStart(), rows);
    std::fflush(stderr);
    disconnect(&m_window, nullptr, this, nullptr);
    deleteLater();
    // For timing whole runs from outside: the program ends once its list is shown.
    if (qEnvironmentVariable("ZAVA_STARTUP_PROBE") == QLatin1String("exit"))
        QCoreApplication::quit();
}
