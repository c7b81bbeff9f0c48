/*
 * Table-driven tests of IdleClose, which takes an auto-close setting in minutes and returns Skip,
 * KeepOpen or Close from whether the server listens, the last activity time and the current time.
 * check takes the current time as an argument, while checkNow reads it from a clock passed to the
 * constructor, and every row expects both to agree. The rows pin down the boundary: idle time is
 * counted in whole minutes, and it must exceed the setting before Close is returned.
 */
#include "app/IdleClose.h"

#include <QTest>

using Outcome = IdleClose::Outcome;

Q_DECLARE_METATYPE(IdleClose::Outcome)

class TestIdleClose : public QObject
{
    Q_OBJECT

    const QDateTime m_last = QDateTime(QDate(2024, 5, 6), QTime(10, 0, 0));

private slots:
    void check_data()
    {
        QTest::addColumn<int>("autoClose");
        QTest::addColumn<bool>("listening");
        QTest::addColumn<qint64>("elapsedSeconds");
        QTest::addColumn<Outcome>("expected");

        // With 15 minutes, 900 s and 959 s both count as 15 whole minutes and keep the server
        // open. 960 s is the first value that counts as 16 minutes, so it is the first to close.
        QTest::newRow("15 min, 15 whole minutes") << 15 << true << qint64(15 * 60) << Outcome::KeepOpen;
        QTest::newRow("15 min, just under 16") << 15 << true << qint64(16 * 60 - 1) << Outcome::KeepOpen;
        QTest::newRow("15 min, 16 whole minutes") << 15 << true << qint64(16 * 60) << Outcome::Close;
        QTest::newRow("15 min, an hour") << 15 << true << qint64(3600) << Outcome::Close;
        QTest::newRow("60 min, 61 minutes") << 60 << true << qint64(61 * 60) << Outcome::Close;
        // An auto-close setting of 0 and a failed bind both give Skip, even after a full day
        // without activity.
        QTest::newRow("never") << 0 << true << qint64(24 * 3600) << Outcome::Skip;
        QTest::newRow("bind failed") << 15 << false << qint64(24 * 3600) << Outcome::Skip;
        // A negative elapsed time means activity was stamped after the current time, and the
        // server stays open.
        QTest::newRow("activity after the check began") << 15 << true << qint64(-30) << Outcome::KeepOpen;
    }

    void check()
    {
        QFETCH(int, autoClose);
        QFETCH(bool, listening);
        QFETCH(qint64, elapsedSeconds);
        QFETCH(Outcome, expected);
        const QDateTime now = m_last.addSecs(elapsedSeconds);
        QCOMPARE(IdleClose(autoClose).check(listening, m_last, now), expected);
        // The same through the clock.
        QCOMPARE(IdleClose(autoClose, [now] { return now; }).checkNow(listening, m_last), expected);
    }

    // Checks once a minute from the last request: 15 minutes close at the first check that finds 16.
    void firstClosingCheck()
    {
        // Starting 20 s past the last request and adding 60 s per loop, 15 steps reach 920 s (15
        // whole minutes), which stays open. The 16th step reaches 980 s (16 minutes), which
        // closes. The cap of 100 ends the loop if Close never comes.
        QDateTime now = m_last.addSecs(20); // the timer does not run in step with the requests
        const IdleClose rule(15, [&now] { return now; });
        int checks = 0;
        while (rule.checkNow(true, m_last) != Outcome::Close && checks < 100) {
            now = now.addSecs(60);
            ++checks;
        }
        QCOMPARE(checks, 16);
        QCOMPARE(IdleClose::idleMinutes(m_last, now), 16);
    }
};

// Only a core application is needed, because nothing here touches the GUI.
QTEST_GUILESS_MAIN(TestIdleClose)
#include "TestIdleClose.moc"
