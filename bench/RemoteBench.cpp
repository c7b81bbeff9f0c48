// The remote client against another device's server (zava --serve in its own process, see bench/remote):
//  open:      from RemoteSession.connect(address) until the first frame that holds the rows of the vault
//             list, in the real main window offscreen, with the device's auth code already stored;
//  propagate: from the moment a second client's delayed write goes out (its 300 ms are over) until the
//             changed title is in the first client's vault list model and drawn.
// Usage: bench_remote ADDRESS PASSWORD [ROUNDS]
#include "AppFixture.h"
#include "net/transport/AuthCode.h"

#include <QAbstractItemModel>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <algorithm>
#include <cstdio>

namespace {

QAbstractItemModel* vaultList(QQuickWindow& window)
{
    for (QAbstractItemModel* model : window.findChildren<QAbstractItemModel*>()) {
        if (model->inherits("VaultListModel"))
            return model;
    }
    return nullptr;
}

bool listShows(QQuickWindow& window, const std::function<bool(QAbstractItemModel&)>& test)
{
    QAbstractItemModel* model = vaultList(window);
    return model && test(*model);
}

// Spins the event loop until `done` or the timeout; false on the timeout.
bool spinUntil(const std::function<bool()>& done, int timeoutMs = 30000)
{
    QElapsedTimer waited;
    waited.start();
    while (!done()) {
        if (waited.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    return true;
}

// The window's vault list of `state` holds at least one row.
bool listOf(QQuickWindow& window, QObject* state)
{
    for (QAbstractItemModel* model : window.findChildren<QAbstractItemModel*>()) {
        if (model->inherits("VaultListModel") && model->property("appState").value<QObject*>() == state
            && model->rowCount() > 0)
            return true;
    }
    return false;
}

bool holdsTitle(QAbstractItemModel& model, const QString& title)
{
    const int role = model.roleNames().key("title", -1);
    for (int row = 0; row < model.rowCount(); ++row) {
        if (model.index(row, 0).data(role).toString() == title)
            return true;
    }
    return false;
}

struct Figures
{
    std::vector<double> ms;
    void add(double v) { ms.push_back(v); }
    void print(const char* what) const
    {
        std::vector<double> sorted = ms;
        std::sort(sorted.begin(), sorted.end());
        std::printf("%s: median %.1f ms (min %.1f, max %.1f) over %zu rounds\n", what, sorted[sorted.size() / 2],
                    sorted.front(), sorted.back(), sorted.size());
    }
};

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_remote ADDRESS PASSWORD [ROUNDS]\n");
        return 2;
    }
    const QString address = QString::fromLocal8Bit(argv[1]);
    const QString code = AuthCode::of(QString::fromLocal8Bit(argv[2]));
    const int rounds = argc > 3 ? std::atoi(argv[3]) : 7;

    AppFixture::Options options;
    options.storedCode = code;
    AppFixture fixture(options);
    QQuickWindow* window = fixture.start(QSize(1080, 800));
    if (!window)
        return 1;

    // Open: connect, restart on the device, wait for the live channel, load, draw.
    Figures open;
    int rows = 0;
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer timer;
        timer.start();
        bool connected = false;
        fixture.session().connect(address).then([&connected](bool ok) { connected = ok; });
        if (!spinUntil([&] {
                return connected && listShows(*window, [](QAbstractItemModel& m) { return m.rowCount() > 1000; });
            })) {
            std::fprintf(stderr, "the remote list did not show\n");
            return 1;
        }
        window->grabWindow(); // lays out and draws the frame
        open.add(double(timer.nsecsElapsed()) / 1e6);
        rows = vaultList(*window)->rowCount();
        if (round + 1 < rounds) {
            // Back to the local vault, whose screen is built and drawn before the next round starts: otherwise
            // its building would be counted in the next round.
            fixture.session().disconnect();
            if (!spinUntil([&] { return fixture.appState()->initialized() && listOf(*window, fixture.appState()); })) {
                std::fprintf(stderr, "the local list did not show after disconnecting\n");
                return 1;
            }
            window->grabWindow();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); // the remote screen's remains
            QTest::qWait(50);
        }
    }
    std::printf("remote list of %d rows over loopback\n", rows);
    open.print("connect to list shown");

    // Propagate: a second client of the same device edits one entry; the window's list shows it.
    auto editorCall = fixture.api().cipher();
    ApiClient editorApi([address] { return address; }, [code] { return code; }, editorCall);
    const QString editorNode = QStringLiteral("benchEditor");
    Replica editor(
        StoreCall(fixture.database(), editorNode, true, RemoteLink::storeBranch(editorApi, editorNode),
                  RemoteLink::liveChannel([address] { return address; }, [code] { return code; }, editorCall, [] {})));
    bool started = false;
    editor.start().then([&started] { started = true; });
    if (!spinUntil([&] { return started; })) {
        std::fprintf(stderr, "the second client did not start\n");
        return 1;
    }
    Figures propagate;
    // The window's records changed since the lists were last read: only then is it worth reading them. The
    // lists are looked up at each read, since a pane may rebuild its own.
    int touched = 0;
    QObject::connect(&fixture.appState()->replica(), &Replica::changed, [&touched] { ++touched; });
    const auto shown = [window](const QString& title) {
        for (QAbstractItemModel* model : window->findChildren<QAbstractItemModel*>()) {
            if (model->inherits("VaultListModel") && holdsTitle(*model, title))
                return true;
        }
        return false;
    };
    const auto& vaults = editor.list<Vault>();
    for (int round = 0; round < rounds * 3; ++round) {
        auto changed = std::make_shared<Vault>(*vaults[size_t(round * 37) % vaults.size()]);
        changed->title = QStringLiteral("改过的标题 %1").arg(round);
        editor.put(changed);
        touched = 0;
        QElapsedTimer timer;
        timer.start();
        editor.flushPendingWrites(); // the 300 ms delay ends here
        const bool arrived = spinUntil([&] {
            if (touched == 0)
                return false;
            touched = 0;
            return shown(changed->title);
        });
        if (!arrived) {
            const auto mine = fixture.appState()->replica().find<Vault>(changed->id);
            std::fprintf(stderr, "the change did not arrive (the window's records hold \"%s\")\n",
                         mine ? qPrintable(mine->title) : "nothing");
            return 1;
        }
        window->grabWindow();
        propagate.add(double(timer.nsecsElapsed()) / 1e6);
        QTest::qWait(50);
    }
    propagate.print("edit on another client to this list (after the delayed write)");
    return 0;
}
