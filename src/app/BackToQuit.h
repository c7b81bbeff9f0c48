#pragma once

#include <QObject>
#include <functional>
#include <optional>

// Leaving the vault screen with the back action takes a second press within 2 seconds.
class BackToQuit : public QObject
{
    Q_OBJECT

public:
    static constexpr qint64 kWindowMs = 2000;
    enum class Outcome { ShowToast, Forget, Quit };

    // `clock` gives milliseconds; tests pass their own.
    explicit BackToQuit(std::function<qint64()> clock = {}, QObject* parent = nullptr);

    Outcome handle(qint64 nowMs);
    // Handles a back action now: emits toastRequested or quitRequested.
    Q_INVOKABLE void press();

signals:
    void toastRequested(const QString& message);
    void quitRequested();

private:
    std::function<qint64()> m_clock;
    std::optional<qint64> m_lastPress;
};
