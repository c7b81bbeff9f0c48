// Filtering the vault list on a keystroke: AppState.visibleVaults over 10,000 and 100,000 entries, sorted by
// title with group view on. Also the rebuild of the list's order after a record changes.
// Usage: bench_visible_vaults COUNT
#include "BenchSupport.h"
#include "app/AppState.h"
#include "app/MemoryTuning.h"
#include "app/NavigationService.h"
#include "app/ServiceRegistry.h"
#include "data/LocalDatabase.h"
#include "files/AttachmentService.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QSettings>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>

using bench::median;
using bench::word;

namespace {

} // namespace

// Fills a scratch database with generated entries, then times visibleVaults in two phases: seven
// first calls right after a put, and fifteen keyword changes for each of two keywords; only the
// medians are printed.
int main(int argc, char** argv)
{
    MemoryTuning::preferHugePages(argv);
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? std::atoi(argv[1]) : 10000;
    QTemporaryDir dir;
    const QString folder = dir.path();
    // Settings are written under the temporary folder, so a run leaves the user's own settings
    // alone and its files go with the folder.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder);
    ServiceRegistry::emplace<NavigationService>();
    ServiceRegistry::add(std::make_shared<AttachmentService>([folder] { return folder; }, [] { return false; }));
    LocalDatabase db(QStringLiteral("zava"), [folder] { return folder; });

    AppState state(StoreCall(db, QStringLiteral("bench"), false));
    // Initialization finishes asynchronously, so events are pumped until it is done, because
    // categoryList is read just below.
    state.ensureInitStarted();
    while (!state.initialized())
        QCoreApplication::processEvents();

    // Realistic entries: a site-like title, two accounts, spread over the eight default categories.
    QRandomGenerator rng(42);
    RecordList<Vault> vaults;
    const RecordList<Category> categories = state.categoryList();
    for (int i = 0; i < count; ++i) {
        auto v = std::make_shared<Vault>(Vault::create(word(rng, 4 + rng.bounded(8)) + QStringLiteral(".com")));
        // rng.bounded(size - 1) gives 0 to size - 2, and adding 1 makes it 1 to size - 1; with
        // eight categories that is index 1 to 7, so the first category is never picked.
        v->category = categories[1 + rng.bounded(int(categories.size()) - 1)]->id;
        v->items.push_back(VaultItem::create(word(rng, 8) + QStringLiteral("@mail.com"), { word(rng, 12) }));
        v->items.push_back(VaultItem::create(word(rng, 6), { word(rng, 12) }));
        // About one entry in a hundred is pinned.
        v->onTop = rng.bounded(100) == 0;
        vaults.push_back(v);
    }
    // The store is awaited by pumping events, so its cost stays out of the timings.
    auto stored = state.replica().putMany(vaults);
    while (!stored.isFinished())
        QCoreApplication::processEvents();
    // Title order and group view are set before timing, so every measured call sorts and groups.
    auto setting = state.setting();
    setting->orderType = QStringLiteral("title");
    setting->groupView = true;
    state.replica().put(setting);

    std::vector<double> rebuild;
    for (int r = 0; r < 7; ++r) {
        state.replica().put(vaults[size_t(rng.bounded(count))]); // any change invalidates the order
        QElapsedTimer t;
        t.start();
        state.visibleVaults(QStringLiteral("-1"), true);
        rebuild.push_back(double(t.nsecsElapsed()) / 1e6);
    }

    for (const char* keyword : { "a", "abc" }) {
        std::vector<double> times;
        size_t shown = 0;
        for (int r = 0; r < 15; ++r) {
            QElapsedTimer t;
            t.start();
            // Even r uses the upper-case form and odd r the one given ("A", "a", "A", …), so each
            // of the fifteen calls sees a changed keyword.
            state.setKeyword(r % 2 ? QString::fromLatin1(keyword) : QString::fromLatin1(keyword).toUpper());
            // shown keeps only the last call's count, from r = 14, which is the upper-case
            // keyword.
            shown = size_t(state.visibleVaults(QStringLiteral("-1"), true).size());
            times.push_back(double(t.nsecsElapsed()) / 1e6);
        }
        std::printf("visibleVaults %6d entries, keyword \"%s\" (%zu shown): median %6.2f ms per keystroke\n", count,
                    keyword, shown, median(times));
    }
    std::printf("visibleVaults %6d entries, first call after a change (re-sort): median %6.2f ms\n", count,
                median(rebuild));
    return 0;
}
