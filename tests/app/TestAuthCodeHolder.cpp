#include "app/AuthCodeHolder.h"

#include <QSignalSpy>
#include <QTest>
#include <QUuid>

// Runs against the real credential store: the test command starts a D-Bus session with an unlocked keyring.
class TestAuthCodeHolder : public QObject
{
    Q_OBJECT

private slots:
    void storesAndLoadsTheCode()
    {
        // A service name of its own, so that runs never see each other's codes.
        const QString service
            = QStringLiteral("com.qingwu.zava.test.") + QUuid::createUuid().toString(QUuid::WithoutBraces);

        AuthCodeHolder fresh(service);
        QCOMPARE(fresh.code(), QString());
        QSignalSpy nothing(&fresh, &AuthCodeHolder::loaded);
        fresh.loadStored();
        QVERIFY(nothing.wait(10000));
        QCOMPARE(nothing[0][0].toBool(), false);
        QCOMPARE(fresh.code(), QString());

        AuthCodeHolder writer(service);
        QSignalSpy stored(&writer, &AuthCodeHolder::stored);
        writer.store(QStringLiteral("e10adc3949ba59abbe56e057f20f883e"));
        QVERIFY(stored.wait(10000));
        QVERIFY2(stored[0][0].toBool(), qPrintable(stored[0][1].toString()));

        AuthCodeHolder reader(service);
        QSignalSpy loaded(&reader, &AuthCodeHolder::loaded);
        reader.loadStored();
        QVERIFY(loaded.wait(10000));
        QVERIFY(loaded[0][0].toBool());
        QCOMPARE(reader.code(), QStringLiteral("e10adc3949ba59abbe56e057f20f883e"));
    }
};

QTEST_GUILESS_MAIN(TestAuthCodeHolder)
#include "TestAuthCodeHolder.moc"
