#pragma once

#include <QObject>
#include <QPointer>

class QQuickWindow;
class RestartHost;

// For the start-up benchmark: with ZAVA_STARTUP_PROBE set in the environment, prints one line to stderr,
//   zava-startup-probe: list shown after 812 ms (100000 rows)
// when the first frame that holds the rows of the vault list has been rendered. The time counts from the
// kernel's start of this process, so it covers loading the libraries and the restart of MemoryTuning (an exec
// keeps the process and its start time). With ZAVA_STARTUP_PROBE=exit the program then quits.
class StartupProbe : public QObject
{
    Q_OBJECT

public:
    static bool requested();
    // Does nothing unless requested(); otherwise watches the window's frames until the list is shown.
    static void watchIfRequested(QQuickWindow& window, RestartHost& host);

    // Milliseconds since the kernel started this process; negative when it cannot tell.
    static double msSinceProcessStart();

private:
    StartupProbe(QQuickWindow& window, RestartHost& host);
    int listedRows() const; // rows of the vault list, -1 while it is not there or not loaded
    void report(int rows);

    QQuickWindow& m_window;
    QPointer<RestartHost> m_host;
    int m_rowsInFrame = -1; // rows the list had when the frame being rendered was synchronised
};
