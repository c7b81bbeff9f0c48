// Time to open the entry page for an entry with many accounts: from the navigation until the first frame of
// the page is drawn, on the offscreen platform. Usage: bench_entry_open [accounts] [rounds]
#include "AppFixture.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <algorithm>
#include <cstdio>

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const int accounts = argc > 1 ? std::atoi(argv[1]) : 200;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;

    AppFixture fixture;
    if (!fixture.start(QSize(1080, 800)))
        return 1;
    auto vault = std::make_shared<Vault>(Vault::create(QStringLiteral("Many")));
    for (int i = 0; i < accounts; ++i)
        vault->items.push_back(VaultItem::create(QStringLiteral("user%1@example.com").arg(i),
                                                 { QStringLiteral("pw%1").arg(i) },
                                                 QStringLiteral("remark %1").arg(i)));
    fixture.appState()->replica().put(vault);
    auto other = std::make_shared<Vault>(Vault::create(QStringLiteral("Other")));
    fixture.appState()->replica().put(other);
    QTest::qWait(100);

    QList<qint64> times;
    for (int round = 0; round < rounds; ++round) {
        fixture.navigation().navigateTo(QStringLiteral("/vault"), { { "id", other->id }, { "animate", false } });
        QTest::qWait(100);
        QElapsedTimer timer;
        timer.start();
        fixture.navigation().navigateTo(QStringLiteral("/vault"), { { "id", vault->id }, { "animate", false } });
        QCoreApplication::processEvents();
        fixture.qml().window()->grabWindow(); // lays out and draws the frame
        times.push_back(timer.elapsed());
    }
    std::sort(times.begin(), times.end());
    std::printf("entry with %d accounts: median %lld ms (min %lld, max %lld) over %d rounds\n", accounts,
                times[times.size() / 2], times.first(), times.last(), rounds);
    return 0;
}
