/*
 * Exercises AttachmentService, which keeps each vault's attachments under
 * <data>/uploads/<vaultId>/, and the static helpers of AudioAttachment that label audio files and
 * format player times. QTest calls init before every test function, so each test gets a new
 * temporary folder and a service whose first callback returns that folder's "data" path. Tests
 * seed stored files through writeFile and stored(), call the service, block on the returned future
 * with waitFor, and read any error text with failureOf, which is empty on success. Each
 * data-driven slot has a _data slot whose rows QFETCH reads.
 */
#include "FutureWait.h"
#include "files/AttachmentService.h"
#include "files/AudioAttachment.h"

#include <QPromise>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Creates the parent folders first, because tests place files under uploads/<vault> before the
// service has made that folder. A failing QVERIFY here returns only from this helper, and QTest
// still records the failure.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// A missing file yields a marker rather than empty bytes, so comparing two missing files, or a
// missing file with empty content, fails instead of passing.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Owner, group and others, as a chmod mode written in hex ("0x600" for 0600).
int modeOf(const QString& path)
{
    const auto p = QFileInfo(path).permissions();
    // Qt keeps owner bits at 0x4000/0x2000/0x1000 and user bits at 0x0400..0x0100, so the owner
    // bits are mapped by hand. Only the group and other bits, which already sit at 0x0070 and
    // 0x0007, are masked in. Example: a 0640 file gives 0x400 | 0x200 | 0x40 = 0x640.
    return (p & QFileDevice::ReadOwner ? 0x400 : 0) | (p & QFileDevice::WriteOwner ? 0x200 : 0)
        | (p & QFileDevice::ExeOwner ? 0x100 : 0) | (p & QFileDevice::Permissions(0x0077)).toInt();
}

} // namespace

class TestAttachments : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<AttachmentService> m_service;
    QString m_data;

    // Mirrors the service's storage layout; the location test checks that the service computes the
    // same path.
    QString stored(const QString& vaultId, const QString& name) const
    {
        return m_data + QStringLiteral("/uploads/") + vaultId + QLatin1Char('/') + name;
    }

private slots:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        m_data = m_dir->filePath(QStringLiteral("data"));
        // The path is copied into a local so the lambda holds its own string instead of capturing
        // this.
        const QString data = m_data;
        m_service = std::make_unique<AttachmentService>([data] { return data; }, [] { return false; });
    }

    // names are the files already stored in vault v1, which upload also receives as the current
    // list; the picked file is always a.txt. With nothing stored, a.txt is added without a
    // question. With b.txt stored, a.txt is appended after it. With a.txt stored and the answer
    // false, nothing changes. With a.txt stored and the answer true, a.txt is replaced and moves
    // to the end of the list.
    void upload_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<bool>("answer"); // what the user says when asked to replace
        QTest::addColumn<QStringList>("expected"); // empty: nothing changes
        QTest::addColumn<bool>("asked");
        QTest::newRow("first file") << QStringList {} << false << QStringList { "a.txt" } << false;
        QTest::newRow("new name") << QStringList { "b.txt" } << false << QStringList { "b.txt", "a.txt" } << false;
        QTest::newRow("replace: 取消") << QStringList { "a.txt", "b.txt" } << false << QStringList {} << true;
        QTest::newRow("replace: 确定") << QStringList { "a.txt", "b.txt" } << true << QStringList { "b.txt", "a.txt" }
                                       << true;
    }

    void upload()
    {
        QFETCH(QStringList, names);
        QFETCH(bool, answer);
        QFETCH(QStringList, expected);
        QFETCH(bool, asked);
        for (const QString& n : names)
            writeFile(stored(QStringLiteral("v1"), n), "old " + n.toUtf8());
        const QString picked = m_dir->filePath(QStringLiteral("picked/a.txt"));
        // 12 bytes repeated 100,000 times make 1,200,000 bytes. The progress callback must still
        // see total 100 and exactly the two reports 0 and 100, so progress is counted on a scale
        // of 100 rather than in bytes.
        writeFile(picked, QByteArray("new content ").repeated(100000));

        QStringList askedFor;
        QList<qint64> progress;
        auto future = m_service->upload(
            QStringLiteral("v1"), names, picked,
            [&](const QString& name) {
                // Records the name the service asks about and answers at once with an already
                // finished future.
                askedFor.append(name);
                return QtFuture::makeReadyFuture(answer);
            },
            [&](qint64 done, qint64 total) {
                // A QCOMPARE inside the lambda returns only from the lambda; the failure is still
                // recorded for the test.
                QCOMPARE(total, 100);
                progress.append(done);
            });
        QVERIFY(waitFor(future));
        QCOMPARE(failureOf(future), QString());
        // The question is asked only for a name already in the list, and only for that one name.
        QCOMPARE(askedFor, asked ? QStringList { "a.txt" } : QStringList {});
        const std::optional<QStringList> result = future.result();
        // A declined replacement yields an empty optional, keeps the old bytes and reports no
        // progress at all.
        if (expected.isEmpty()) {
            QVERIFY(!result);
            QCOMPARE(readFile(stored(QStringLiteral("v1"), QStringLiteral("a.txt"))), QByteArray("old a.txt"));
            QVERIFY(progress.isEmpty());
            return;
        }
        QCOMPARE(*result, expected);
        QCOMPARE(progress, (QList<qint64> { 0, 100 }));
        QCOMPARE(readFile(stored(QStringLiteral("v1"), QStringLiteral("a.txt"))), readFile(picked));
        // The stored copy is 0600, whatever mode the picked file had.
        QCOMPARE(modeOf(stored(QStringLiteral("v1"), QStringLiteral("a.txt"))), 0x600);
        // Only when the list was empty did the service itself create the vault folder, which must
        // then be 0700. Otherwise writeFile made it with default permissions.
        if (names.isEmpty())
            QCOMPARE(modeOf(m_data + QStringLiteral("/uploads/v1")), 0x700);
    }

    void uploadOfAnUnreadableFileFails()
    {
        // Passes no asker and no progress callback; the source file was never written.
        auto future = m_service->upload(QStringLiteral("v1"), {}, m_dir->filePath(QStringLiteral("gone.txt")), {});
        QVERIFY(waitFor(future));
        QVERIFY(failureOf(future).contains(QStringLiteral("cannot read")));
        // A failed read must leave no partial copy in the vault folder.
        QVERIFY(!QFileInfo::exists(stored(QStringLiteral("v1"), QStringLiteral("gone.txt"))));
    }

    // Numbers go before the extension: _1, then _2. An underscore inside the name stays text
    // (a_b.txt gives a_b_1.txt), while a trailing _9 counts on to a_10.txt. For README, which has
    // no dot, and for a.tar.gz, which has two, the second save fails instead of producing a
    // numbered name.
    void saveToDownloads_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("savedAs"); // one save after the other; empty: that save fails
        QTest::newRow("copies get numbers") << "a.txt" << QStringList { "a.txt", "a_1.txt", "a_2.txt" };
        QTest::newRow("underscore") << "a_b.txt" << QStringList { "a_b.txt", "a_b_1.txt" };
        QTest::newRow("nine to ten") << "a_9.txt" << QStringList { "a_9.txt", "a_10.txt" };
        QTest::newRow("no dot") << "README" << QStringList { "README", "" };
        QTest::newRow("two dots") << "a.tar.gz" << QStringList { "a.tar.gz", "" };
    }

    void saveToDownloads()
    {
        QFETCH(QString, name);
        QFETCH(QStringList, savedAs);
        // Six UTF-8 bytes repeated 70,000 times make 420,000 bytes, and these are compared byte
        // for byte after every save.
        const QByteArray content = QByteArray("内容").repeated(70000);
        writeFile(stored(QStringLiteral("v1"), name), content);
        // The Downloads folder does not exist before the first save, which must still succeed.
        const QString downloads = m_dir->filePath(QStringLiteral("Downloads"));
        for (const QString& expected : savedAs) {
            auto future = m_service->saveToDownloads(QStringLiteral("v1"), name, downloads);
            QVERIFY(waitFor(future));
            const QString failure = failureOf(future);
            if (expected.isEmpty()) {
                QVERIFY(!failure.isEmpty());
                continue;
            }
            QCOMPARE(failure, QString());
            QCOMPARE(future.result(), downloads + QLatin1Char('/') + expected);
            QCOMPARE(readFile(future.result()), content);
        }
        // Failed saves must leave no file behind. For README's row {README, ""}, 2 - 1 = 1 file is
        // expected.
        QCOMPARE(QDir(downloads).entryList(QDir::Files).size(), savedAs.size() - savedAs.count(QString()));
    }

    void remove()
    {
        writeFile(stored(QStringLiteral("v1"), QStringLiteral("a.txt")), "a");
        writeFile(stored(QStringLiteral("v1"), QStringLiteral("b.txt")), "b");
        writeFile(stored(QStringLiteral("v2"), QStringLiteral("c.txt")), "c");
        auto one = m_service->remove(QStringLiteral("v1"), QStringLiteral("a.txt"));
        QVERIFY(waitFor(one));
        QVERIFY(!QFileInfo::exists(stored(QStringLiteral("v1"), QStringLiteral("a.txt"))));
        QVERIFY(QFileInfo::exists(stored(QStringLiteral("v1"), QStringLiteral("b.txt"))));
        // Removing a name that is not stored counts as success.
        auto missing = m_service->remove(QStringLiteral("v1"), QStringLiteral("nothing.txt"));
        QVERIFY(waitFor(missing));
        QCOMPARE(failureOf(missing), QString());
        // An empty name removes the whole vault folder and leaves other vaults alone.
        auto folder = m_service->remove(QStringLiteral("v1"), QString());
        QVERIFY(waitFor(folder));
        QVERIFY(!QFileInfo::exists(m_data + QStringLiteral("/uploads/v1")));
        QVERIFY(QFileInfo::exists(stored(QStringLiteral("v2"), QStringLiteral("c.txt"))));
        // A vault id of ".." would point outside uploads; it must fail and delete nothing.
        auto escape = m_service->remove(QStringLiteral(".."), QString());
        QVERIFY(waitFor(escape));
        QVERIFY(!failureOf(escape).isEmpty());
        QVERIFY(QFileInfo::exists(stored(QStringLiteral("v2"), QStringLiteral("c.txt"))));
    }

    void location()
    {
        QCOMPARE(m_service->location(QStringLiteral("v1"), QStringLiteral("a.txt")),
                 stored(QStringLiteral("v1"), QStringLiteral("a.txt")));
        // A name or vault id that would leave the vault's folder yields an empty string instead of
        // a path.
        QCOMPARE(m_service->location(QStringLiteral("v1"), QStringLiteral("../zava.db")), QString());
        QCOMPARE(m_service->location(QStringLiteral(".."), QStringLiteral("a.txt")), QString());
    }

    // Labels drop the last extension and then every remaining dot: live.2024.mp3 gives live2024,
    // and a.mp3.txt gives amp3. Only lowercase mp3 and wav endings count as audio. A bare "mp3"
    // has no extension, so it is neither audio nor shortened.
    void audio_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("isAudio");
        QTest::addColumn<QString>("label");
        QTest::newRow("mp3") << "song.mp3" << true << "song";
        QTest::newRow("wav") << "voice memo.wav" << true << "voice memo";
        QTest::newRow("capitals are an ordinary file") << "SONG.MP3" << false << "SONG";
        QTest::newRow("dots run together") << "live.2024.mp3" << true << "live2024";
        QTest::newRow("extension in the middle") << "a.mp3.txt" << false << "amp3";
        QTest::newRow("no dot") << "mp3" << false << "mp3";
    }

    void audio()
    {
        QFETCH(QString, name);
        QFETCH(bool, isAudio);
        QFETCH(QString, label);
        QCOMPARE(AudioAttachment::isAudio(name), isAudio);
        QCOMPARE(AudioAttachment::label(name), label);
    }

    // The text is the time left, duration minus position, floored to whole seconds and never below
    // zero. For example, 205000 - 5000 = 200000 ms = 200 s gives 0:03:20, 205999 ms floors to 205
    // s and gives 0:03:25, and 3659999 ms gives 1:00:59. Hours use as many digits as needed.
    // Without a known duration the text is 00:00:00, with a two-digit hour, whatever the position.
    void playerTime_data()
    {
        QTest::addColumn<qint64>("duration"); // -1: not known yet
        QTest::addColumn<qint64>("position"); // -1: not known yet
        QTest::addColumn<QString>("text");
        QTest::newRow("nothing known") << qint64(-1) << qint64(-1) << "00:00:00";
        QTest::newRow("position without duration") << qint64(-1) << qint64(5000) << "00:00:00";
        QTest::newRow("duration only") << qint64(205000) << qint64(-1) << "0:03:25";
        QTest::newRow("time left") << qint64(205000) << qint64(5000) << "0:03:20";
        QTest::newRow("part seconds count down whole") << qint64(205999) << qint64(0) << "0:03:25";
        QTest::newRow("at the end") << qint64(205000) << qint64(205000) << "0:00:00";
        QTest::newRow("an hour and more") << qint64(3600000 + 59999) << qint64(0) << "1:00:59";
        QTest::newRow("ten hours") << qint64(36000000) << qint64(0) << "10:00:00";
        QTest::newRow("position past the duration") << qint64(1000) << qint64(2000) << "0:00:00";
    }

    void playerTime()
    {
        QFETCH(qint64, duration);
        QFETCH(qint64, position);
        QFETCH(QString, text);
        // Turns the -1 rows into absent values.
        const auto known = [](qint64 v) { return v < 0 ? std::nullopt : std::optional<qint64>(v); };
        QCOMPARE(AudioAttachment::timeText(known(duration), known(position)), text);
    }

    // The position is fraction × duration, rounded to a whole millisecond and limited to the
    // duration: 0.5 × 1001 = 500.5 gives 501, and 1.5 × 1000 = 1500 gives 1000.
    void seekPosition_data()
    {
        QTest::addColumn<double>("fraction");
        QTest::addColumn<qint64>("duration");
        QTest::addColumn<qint64>("position");
        QTest::newRow("half, rounded to whole milliseconds") << 0.5 << qint64(1001) << qint64(501);
        QTest::newRow("end") << 1.0 << qint64(205000) << qint64(205000);
        QTest::newRow("start") << 0.0 << qint64(205000) << qint64(0);
        QTest::newRow("beyond the end") << 1.5 << qint64(1000) << qint64(1000);
    }

    void seekPosition()
    {
        QFETCH(double, fraction);
        QFETCH(qint64, duration);
        QFETCH(qint64, position);
        QCOMPARE(AudioAttachment::seekPosition(fraction, duration), position);
    }
};

// Runs the tests with a QCoreApplication and no GUI; the moc include is needed because the
// Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestAttachments)
#include "TestAttachments.moc"
