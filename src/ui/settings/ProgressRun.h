#pragma once

#include <QFuture>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QtQml/qqmlregistration.h>
#include <exception>
#include <functional>
#include <optional>

// One long operation (backup, import, migration) behind the progress sheet. The sheet is up while `running`.
// A quick operation keeps it up until about three seconds have passed, so the sheet never just flickers.
class ProgressRun : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("A ProgressRun belongs to a view model")
    Q_PROPERTY(bool running READ running NOTIFY runningChanged)
    Q_PROPERTY(QString text READ text NOTIFY textChanged)

public:
    static constexpr qint64 kShortestMs = 3000;

    using Operation = std::function<QFuture<void>()>;
    using Done = std::function<void(bool ok)>;

    // `clock` gives milliseconds; tests pass their own.
    explicit ProgressRun(std::function<qint64()> clock = {}, QObject* parent = nullptr);

    // How long the sheet stays up once an operation that took `elapsedMs` has ended: its whole seconds
    // count, and above 2 it closes at once, else after 3 minus that many seconds.
    static qint64 closeDelayMs(qint64 elapsedMs);

    // Puts the sheet up with `text` and starts `operation`. Once it has ended and the sheet has closed by the
    // rule above, `done` learns whether it raised no error. False, and nothing done, while another one runs.
    bool run(const QString& text, const Operation& operation, Done done);

    bool running() const { return m_running; }
    // What the operation that ended last raised; null when it raised nothing.
    std::exception_ptr failure() const { return m_failure; }
    QString text() const { return m_text; }
    // The delay chosen for the close that is pending; none while the operation works or nothing runs.
    std::optional<qint64> pendingCloseMs() const { return m_pendingClose; }

signals:
    void runningChanged();
    void textChanged();

private:
    void ended(std::exception_ptr failure);
    void close();

    std::function<qint64()> m_clock;
    QTimer m_closeTimer;
    bool m_running = false;
    std::exception_ptr m_failure;
    QString m_text;
    qint64 m_startMs = 0;
    std::optional<qint64> m_pendingClose;
    Done m_done;
};
