// Loading the vault collection from zava.db: LocalDatabase.execute(load) against the sqlite3 command-line tool
// printing the same rows' value column, measured in the same run.
// Usage: bench_store_load fill COUNT FOLDER, then bench_store_load load FOLDER [RUNS] in a fresh process, so
// that the peak memory is the load's own. A filled folder is a whole vault the program opens as it is: the
// eight default categories, an initialised Setting and COUNT entries spread over the categories.
#include "BenchSupport.h"
#include "app/MemoryTuning.h"
#include "data/LocalDatabase.h"
#include "data/Vault.h"
#include "data/VaultSeed.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <algorithm>
#include <cstdio>
#include <sys/resource.h>

using bench::median;

namespace {

Vault realisticVault(int i, const QString& category)
{
    // Titles and notes mix CJK and ASCII text, so the stored JSON holds multi-byte characters.
    Vault v = Vault::create(QStringLiteral("网站账号 %1 example.com").arg(i));
    // About 200 characters of notes.
    v.content = QStringLiteral("登录地址 https://accounts.example.com/signin?ref=%1 security question: first school, "
                               "answer in the paper notebook p.%1; backup mail backup%1@example.org, 2FA 验证器")
                    .arg(i);
    v.category = category;
    v.items.push_back(VaultItem::create(QStringLiteral("user%1@example.com").arg(i), { QStringLiteral("Xk9#mP2$vL7q") },
                                        QStringLiteral("主账号")));
    // A second account with two passwords, the first of them empty, so each record holds two items
    // and three passwords.
    v.items.push_back(
        VaultItem::create(QStringLiteral("admin%1").arg(i), { QString(), QStringLiteral("h7&Qw3!zR8t") }, QString()));
    return v;
}

long peakKiB()
{
    rusage usage {};
    // ru_maxrss is in KiB on Linux and only grows, so it includes all the process used before the
    // call.
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

} // namespace

int fill(int count, const QString& folder)
{
    LocalDatabase db(QStringLiteral("zava"), [folder] { return folder; });
    // The seed supplies the categories stored below and the ids the vaults refer to.
    const VaultSeed seed = VaultSeed::make();
    Json categories = Json::array();
    for (const Category& category : seed.categories)
        categories.push_back(category.toJson());
    Setting setting = Setting::create();
    setting.initialized = true;
    Json vaults = Json::array();
    for (int i = 0; i < count; ++i)
        vaults.push_back(realisticVault(i, seed.categories[i % seed.categories.size()].id).toJson());
    // One PutMany per collection, in this order; the setting goes in as a one-element array
    // because PutMany takes a batch.
    const std::pair<const char*, Json> batches[] = {
        { Category::kTypeName, std::move(categories) },
        { Setting::kTypeName, Json::array({ setting.toJson() }) },
        { Vault::kTypeName, std::move(vaults) },
    };
    for (const auto& [collection, batch] : batches) {
        const ApiResponse answer
            = db.execute(DbAction::PutMany, QString::fromLatin1(collection), QStringLiteral("bench"), batch);
        // Stops at the first failed batch, so a failed Setting write leaves the categories already
        // stored.
        if (!answer.success) {
            std::fprintf(stderr, "fill failed: %s\n", qPrintable(answer.message));
            return 1;
        }
    }
    return 0;
}

int load(const QString& folder, int runs)
{
    LocalDatabase db(QStringLiteral("zava"), [folder] { return folder; });
    // The base peak is read after the database is opened, so opening counts in the start figure,
    // not in the load.
    const long baseKiB = peakKiB();
    size_t count = 0;
    size_t bytes = 0;
    std::vector<double> ours;
    for (int r = 0; r < runs; ++r) {
        QElapsedTimer t;
        t.start();
        // Only the execute call is timed; counting the records and bytes below falls outside it.
        ApiResponse answer = db.execute(DbAction::Load, QStringLiteral("vault"), QStringLiteral("bench"), nullptr);
        ours.push_back(double(t.nsecsElapsed()) / 1e6);
        if (!answer.success || !answer.records)
            return 1;
        // count and bytes are overwritten each run, so they describe the last load.
        count = answer.records->size();
        bytes = 0;
        for (const std::string& text : *answer.records)
            bytes += text.size();
    }

    std::vector<double> cli;
    for (int r = 0; r < runs; ++r) {
        QProcess sqlite;
        // Output goes to the null device so that printing is not timed, though starting the
        // process is.
        sqlite.setStandardOutputFile(QProcess::nullDevice());
        QElapsedTimer t;
        t.start();
        sqlite.start(QStringLiteral("sqlite3"),
                     { db.databasePath(), QStringLiteral("SELECT value FROM store WHERE type='vault'") });
        // -1 waits without a time limit.
        sqlite.waitForFinished(-1);
        cli.push_back(double(t.nsecsElapsed()) / 1e6);
    }

    const double a = median(ours);
    const double b = median(cli);
    // The count check avoids dividing by zero for an empty vault; a ratio above 1 means slower
    // than the CLI.
    std::printf("load %7zu vault records (%3zu B JSON each): median %6.1f ms, sqlite3 CLI %6.1f ms, ratio %.2f, "
                "peak memory %ld MiB (%ld MiB at start)\n",
                count, count ? bytes / count : 0, a, b, a / b, peakKiB() / 1024, baseKiB / 1024);
    return 0;
}

int main(int argc, char** argv)
{
    MemoryTuning::preferHugePages(argv); // as the program does
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() >= 4 && args[1] == QLatin1String("fill"))
        return fill(args[2].toInt(), args[3]);
    if (args.size() >= 3 && args[1] == QLatin1String("load"))
        return load(args[2], args.size() > 3 ? args[3].toInt() : 7);
    std::fprintf(stderr, "usage: bench_store_load fill COUNT FOLDER | load FOLDER [RUNS]\n");
    return 2;
}
