// Importing another program's export, the way the window and zava --import-from do it: the file read, parsed,
// planned against the stored vault (the preview) and added in one batch.
// Usage: bench_import make chrome|keepass COUNT FILE writes an export of COUNT entries; then, in a fresh process,
// bench_import run FILE FOLDER imports it into the vault in FOLDER and prints each step's time and the peak
// memory of each step and of the whole import, against the aim of 3 times the file plus the vault.
#include "app/MemoryTuning.h"
#include "data/LocalDatabase.h"
#include "files/CsvReader.h"
#include "files/PasswordImport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <cstdio>

namespace {

// Peak and current resident memory from /proc (KiB). Writing 5 to clear_refs starts a new peak, so that each
// step's own peak can be told apart.
long statusKiB(const char* field)
{
    // A line reads like "VmHWM:    12345 kB": the field name is cut off, the rest trimmed and its
    // first word read, giving 12345; -1 if the file cannot be opened or the field is absent.
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qsizetype(qstrlen(field))).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

long rssKiB()
{
    return statusKiB("VmRSS:");
}

long peakKiB()
{
    return statusKiB("VmHWM:");
}

void restartPeak()
{
    // If clear_refs cannot be opened the peak is not restarted, and later steps then include
    // earlier peaks.
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
}

QByteArray password()
{
    static const char kChars[] = "abcdefghijkmnopqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789!#$%&*+-=?@";
    // Sixteen characters from the global generator, so each run of make writes different
    // passwords.
    QByteArray p(16, Qt::Uninitialized);
    for (char& c : p)
        c = kChars[QRandomGenerator::global()->bounded(int(sizeof kChars - 1))];
    return p;
}

// A line as Chrome writes it: name,url,username,password,note; some notes quoted over two lines.
QByteArray chrome(int count)
{
    // CRLF line ends throughout; with a count of 0 the file holds the header alone.
    QByteArray out = "name,url,username,password,note\r\n";
    for (int i = 0; i < count; ++i) {
        const QByteArray n = QByteArray::number(i);
        out += "site" + n + ".example.com,https://accounts.site" + n + ".example.com/signin?continue=%2Fhome,user" + n
            + "@example.com," + password() + ",";
        // Every fourth note (i = 0, 4, 8, …) is a quoted field with doubled quotes and an embedded
        // CRLF, so the reader must join two physical lines; the others leave the note empty after
        // the trailing comma.
        if (i % 4 == 0)
            out += "\"PIN 4711, \"\"old\"\" account\r\nrecovery mail backup" + n + "@example.org\"";
        out += "\r\n";
    }
    return out;
}

QByteArray escaped(QByteArray text)
{
    // & is replaced first; otherwise the & of each &lt; and &gt; just inserted would be escaped
    // again. "Site 5 & Co" becomes "Site 5 &amp; Co".
    return text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;");
}

QByteArray xmlString(const QByteArray& key, const QByteArray& value, bool protect = false)
{
    // protect adds the ProtectInMemory attribute, which only the Password strings use.
    return "<String><Key>" + key + "</Key><Value" + (protect ? " ProtectInMemory=\"True\"" : "") + ">" + escaped(value)
        + "</Value></String>\n";
}

QByteArray keePassEntry(int i, bool withHistory)
{
    const QByteArray n = QByteArray::number(i);
    const QByteArray times = "<Times><CreationTime>2021-01-01T12:00:00Z</CreationTime>"
                             "<LastModificationTime>2022-03-01T12:00:00Z</LastModificationTime>"
                             "<LastAccessTime>2022-03-01T12:00:00Z</LastAccessTime>"
                             "<ExpiryTime>2031-01-01T12:00:00Z</ExpiryTime><Expires>False</Expires>"
                             "<UsageCount>3</UsageCount>"
                             "<LocationChanged>2021-01-01T12:00:00Z</LocationChanged></Times>\n";
    QByteArray e = "<Entry><UUID>" + QByteArray::number(i).toBase64() + "AAAAAAAAAAAAAA==</UUID><IconID>0</IconID>"
        + "<ForegroundColor /><BackgroundColor /><OverrideURL /><Tags>web</Tags>\n" + times;
    e += xmlString("Title", "Site " + n + " & Co");
    e += xmlString("UserName", "user" + n + "@example.com");
    e += xmlString("Password", password(), true);
    e += xmlString("URL", "https://accounts.site" + n + ".example.com/signin");
    // Notes are filled for every third entry and an extra custom string is added for every fifth;
    // all other entries carry an empty Notes value.
    e += xmlString("Notes", i % 3 == 0 ? "Security question: first school\nAnswer in the paper notebook p." + n : "");
    if (i % 5 == 0)
        e += xmlString("Customer number", "C-" + n);
    e += "<AutoType><Enabled>True</Enabled><DataTransferObfuscation>0</DataTransferObfuscation></AutoType>\n";
    // Two older versions with the same UUID and their own random passwords.
    if (withHistory) {
        e += "<History>\n";
        for (int h = 0; h < 2; ++h) {
            e += "<Entry><UUID>" + QByteArray::number(i).toBase64() + "AAAAAAAAAAAAAA==</UUID>" + times;
            e += xmlString("Title", "Site " + n + " & Co");
            e += xmlString("UserName", "user" + n + "@example.com");
            e += xmlString("Password", password(), true);
            e += "</Entry>\n";
        }
        e += "</History>\n";
    }
    return e + "</Entry>\n";
}

// A KeePass 2 XML export: the database group holding 20 groups of two levels, entries spread over them, every
// third with two earlier versions in its History.
QByteArray keePass(int count)
{
    QByteArray out = "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>\n<KeePassFile>\n"
                     "<Meta><Generator>KeePass</Generator><DatabaseName>Bench</DatabaseName></Meta>\n<Root>\n"
                     "<Group><UUID>AAAAAAAAAAAAAAAAAAAAAA==</UUID><Name>Database</Name>\n";
    constexpr int kGroups = 20;
    int written = 0;
    for (int g = 0; g < kGroups; ++g) {
        out += "<Group><Name>Group " + QByteArray::number(g) + "</Name>\n";
        // The remaining entries are divided by the remaining groups, so the rounding remainder
        // falls to later groups and the total is exactly count: with 50, groups 0 to 9 get 2
        // entries and groups 10 to 19 get 3.
        const int share = (count - written) / (kGroups - g);
        for (int k = 0; k < share; ++k, ++written) {
            // Halfway through a group's entries a Sub group opens, so the second half sits one
            // level deeper; with share 0 none opens, which is why its closing tag depends on share
            // > 0.
            if (k == share / 2)
                out += "<Group><Name>Sub " + QByteArray::number(g) + "</Name>\n";
            out += keePassEntry(written, written % 3 == 0);
        }
        if (share > 0)
            out += "</Group>\n";
        out += "</Group>\n";
    }
    return out + "</Group>\n<DeletedObjects />\n</Root>\n</KeePassFile>\n";
}

// Exit codes: 2 for an unknown kind, 1 if the file cannot be opened or is written short, 0
// otherwise.
int make(const QString& kind, int count, const QString& path)
{
    QByteArray bytes;
    if (kind == QLatin1String("chrome"))
        bytes = chrome(count);
    else if (kind == QLatin1String("keepass"))
        bytes = keePass(count);
    else
        return 2;
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size())
        return 1;
    return 0;
}

// Returns the time since the last start or restart and restarts, so consecutive calls time
// consecutive steps.
double ms(QElapsedTimer& t)
{
    const double elapsed = double(t.nsecsElapsed()) / 1e6;
    t.restart();
    return elapsed;
}

double mib(double kib)
{
    return kib / 1024.0;
}

int run(const QString& path, const QString& folder)
{
    LocalDatabase db(QStringLiteral("zava"), [folder] { return folder; });
    const double fileKiB = double(QFileInfo(path).size()) / 1024.0;
    // The vault's file size before the import, 0 if the file does not exist yet.
    const qint64 vaultBefore = QFileInfo(db.databasePath()).size();
    restartPeak();
    // The start RSS is read after the peak restart; every step's figure is its peak above this
    // baseline.
    const long startKiB = rssKiB();
    long overallPeak = 0;
    // Each call reads the peak since the last restart, folds it into overallPeak and restarts it,
    // returning that step's peak above the start.
    const auto step = [&overallPeak, startKiB] {
        const long peak = peakKiB();
        overallPeak = std::max(overallPeak, peak);
        restartPeak();
        return peak - startKiB;
    };
    QElapsedTimer total;
    total.start();
    QElapsedTimer t;
    t.start();

    ImportReading reading;
    double readMs = 0;
    double parseMs = 0;
    long readPeak = 0;
    {
        // bytes lives only in this block, so the raw file is released before the preview; the
        // read+parse peak holds both the file and the parsed reading.
        const QByteArray bytes = PasswordImport::readFile(path);
        readMs = ms(t);
        reading = ImportReader::read(bytes);
        parseMs = ms(t);
        readPeak = step();
    }
    const ImportPlan plan = PasswordImport::preview(db, reading);
    // format is copied out because reading is cleared before the results are printed.
    const QString format = reading.format;
    reading = ImportReading(); // as the window and the command line let the items go once planned
    const double planMs = ms(t);
    const long planPeak = step();
    PasswordImport::apply(db, plan, QStringLiteral("bench"));
    const double batchMs = ms(t);
    const long batchPeak = step();
    const double totalMs = double(total.nsecsElapsed()) / 1e6;

    db.closeConnection();
    const double vaultKiB = double(QFileInfo(db.databasePath()).size()) / 1024.0;
    // With a 10 MiB file and a 40 MiB vault after the import, the aim is 70 MiB; a peak of 60 MiB
    // above the start prints "met".
    const double aimKiB = 3 * fileKiB + vaultKiB;
    // overallPeak is the highest of the three step peaks, so usedKiB is the whole import's peak
    // above the start RSS.
    const long usedKiB = overallPeak - startKiB;
    std::printf("import %-11s %6zu entries from %5.1f MiB: read %5.0f ms, parse %5.0f ms, preview %5.0f ms, "
                "batch %5.0f ms, total %5.0f ms\n",
                qPrintable(format), size_t(plan.entries.size()), mib(fileKiB), readMs, parseMs, planMs, batchMs,
                totalMs);
    std::printf("  memory above the start (%.0f MiB): read+parse %.1f, preview %.1f, batch %.1f, peak %.1f MiB; "
                "aim 3 x %.1f MiB file + %.1f MiB vault (%.1f MiB before) = %.1f MiB: %s\n",
                mib(startKiB), mib(readPeak), mib(planPeak), mib(batchPeak), mib(usedKiB), mib(fileKiB), mib(vaultKiB),
                mib(double(vaultBefore) / 1024.0), mib(aimKiB), usedKiB < aimKiB ? "met" : "MISSED");
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    MemoryTuning::preferHugePages(argv); // as the program does
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // ImportFileError is caught first so that its own message() text is printed; either way the
    // exit code is 1.
    try {
        // A COUNT that is not a number reads as 0 and writes an export with no entries.
        if (args.size() >= 5 && args[1] == QLatin1String("make"))
            return make(args[2], args[3].toInt(), args[4]);
        if (args.size() >= 4 && args[1] == QLatin1String("run"))
            return run(args[2], args[3]);
    } catch (const ImportFileError& e) {
        std::fprintf(stderr, "bench_import: %s\n", qPrintable(e.message()));
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_import: %s\n", e.what());
        return 1;
    }
    // Any other argument list prints the usage and exits with 2, the same code make returns for an
    // unknown kind.
    std::fprintf(stderr, "usage: bench_import make chrome|keepass COUNT FILE | run FILE FOLDER\n");
    return 2;
}
