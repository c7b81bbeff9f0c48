/*
 * Unit tests for the shell's process-wide pieces: the service registry keyed by type, the data
 * location that chooses local or remote storage, preferences stored as JSON text in QSettings, the
 * error zone that hands auth errors to a handler, and the API response envelope. initTestCase
 * redirects user-scope native settings into a temporary folder, so the QSettings() reads and
 * writes below land there. The registry test resets the registry at both ends, so the tests that
 * follow find it empty.
 */
#include "JsonCompare.h"
#include "app/DataLocation.h"
#include "app/ErrorZone.h"
#include "app/Preferences.h"
#include "app/ServiceRegistry.h"
#include "data/ApiResponse.h"
#include "data/AppException.h"

#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

namespace {

struct Alpha
{
    int value = 0;
};
// Never registered, so looking it up must throw.
struct Beta
{
};

} // namespace

class TestAppShell : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

private slots:
    // Runs once before the slots; the organization and application names pick the settings file
    // inside the redirected folder.
    void initTestCase()
    {
        QCoreApplication::setOrganizationName(QStringLiteral("qingwu"));
        QCoreApplication::setApplicationName(QStringLiteral("zava"));
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_dir.filePath(QStringLiteral("config")));
    }

    void registryByType()
    {
        ServiceRegistry::reset();
        // The registry takes a shared_ptr; get returns a reference to the object stored in it.
        ServiceRegistry::add(std::make_shared<Alpha>(Alpha { 7 }));
        QCOMPARE(ServiceRegistry::get<Alpha>().value, 7);
        // Both calls return the same address, so get hands out the stored instance rather than a
        // copy.
        QVERIFY(&ServiceRegistry::get<Alpha>() == &ServiceRegistry::get<Alpha>());
        // Registering a second Alpha throws, and the stored one is left in place.
        QVERIFY_THROWS_EXCEPTION(ServiceRegistry::Error, ServiceRegistry::emplace<Alpha>());
        QCOMPARE(ServiceRegistry::get<Alpha>().value, 7); // the first stays
        QVERIFY_THROWS_EXCEPTION(ServiceRegistry::Error, ServiceRegistry::get<Beta>());
        ServiceRegistry::reset();
    }

    // DataLocation is a singleton. The first init fixes the node id, and each later init only
    // changes where the data lives.
    void dataLocation()
    {
        DataLocation& location = DataLocation::instance();
        location.setLocalFolder(m_dir.filePath(QStringLiteral("data")));
        bool asked = false;
        // With no address given, init calls the asker. An asker that throws (no host to ask) still
        // leaves the location initialized on local storage.
        location.init(std::nullopt, [&]() -> std::optional<QString> {
            asked = true;
            throw std::runtime_error("no host channel");
        });
        QVERIFY(asked);
        QVERIFY(location.initialized());
        // The node id is either "0" or one to six characters from 0-9 and a-n, with no leading
        // zero.
        QVERIFY(QRegularExpression(QStringLiteral("^(0|[1-9a-n][0-9a-n]{0,5})$")).match(location.nodeId()).hasMatch());
        QCOMPARE(location.localUri(), QStringLiteral("file:///") + m_dir.filePath(QStringLiteral("data")));
        QCOMPARE(location.dataUri(), location.localUri());
        QVERIFY(!location.isRemote());
        QVERIFY(QDir(location.localFolder()).exists());

        // Later calls only move the data address; the node id is the process's for good.
        const QString node = location.nodeId();
        // An explicit address takes precedence and makes the location remote.
        location.init(QStringLiteral("http://192.168.1.5:7780"));
        QVERIFY(location.isRemote());
        QCOMPARE(location.nodeId(), node);
        // With no address, the asker's answer becomes the data address. An empty answer, as in the
        // next call, falls back to the local uri.
        location.init(std::nullopt, [] { return std::optional<QString>(QStringLiteral("http://host:1")); });
        QCOMPARE(location.dataUri(), QStringLiteral("http://host:1"));
        location.init(std::nullopt, [] { return std::optional<QString>(); });
        QCOMPARE(location.dataUri(), location.localUri());
        QCOMPARE(location.nodeId(), node);
    }

    void hostAddressFromCommandLine()
    {
        // Both the separate-value form and the "=" form of --uri are read. Without the option the
        // result is nullopt.
        QCOMPARE(DataLocation::commandLineAddress({ "zava", "--uri", "http://h:1" }),
                 std::optional<QString>("http://h:1"));
        QCOMPARE(DataLocation::commandLineAddress({ "zava", "--uri=http://h:2" }),
                 std::optional<QString>("http://h:2"));
        QCOMPARE(DataLocation::commandLineAddress({ "zava" }), std::nullopt);
    }

    void preferencesFormat()
    {
        Preferences::set(QStringLiteral("viewRatio"), 420.5);
        // Each key is stored as a one-member JSON object named after the key, so 420.5 under
        // viewRatio becomes {"viewRatio":420.5}.
        QCOMPARE(QSettings().value(QStringLiteral("viewRatio")).toString(), QStringLiteral(R"({"viewRatio":420.5})"));
        QCOMPARE(Preferences::get(QStringLiteral("viewRatio")), Json(420.5));

        // A JSON string whose content looks like JSON. It round-trips as a string and is not
        // parsed into an array.
        const Json history = "[\"http://a:1\"]";
        Preferences::set(QStringLiteral("history"), history);
        QCOMPARE(Preferences::get(QStringLiteral("history")), history);

        // The default is returned only when the key is absent. A stored object that lacks the key
        // yields null instead.
        QCOMPARE(Preferences::get(QStringLiteral("absent"), 3), Json(3));
        QSettings().setValue(QStringLiteral("other"), QStringLiteral(R"({"different":1})"));
        QCOMPARE(Preferences::get(QStringLiteral("other"), 3), Json());
        QSettings().setValue(QStringLiteral("plain"), QStringLiteral("not json"));
        // Text that is not JSON throws rather than yielding null or the default.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, Preferences::get(QStringLiteral("plain")));
    }

    void errorZoneActsOnAuthErrorsOnly()
    {
        int logins = 0;
        ErrorZone::setAuthErrorHandler([&] { ++logins; });
        // run catches everything, including a thrown int. Only the auth error below reaches the
        // handler.
        ErrorZone::run([] { throw AppException::general(QStringLiteral("x")); });
        ErrorZone::run([] { throw std::runtime_error("other"); });
        ErrorZone::run([] { throw 42; });
        QCOMPARE(logins, 0);
        ErrorZone::run([] { throw AppException::authError(); });
        QCOMPARE(logins, 1);
        // Clears the handler, because it captures the local counter by reference and must not
        // outlive this test.
        ErrorZone::setAuthErrorHandler({});
    }

    void appExceptionText()
    {
        QCOMPARE(AppException::general(QStringLiteral("x")).toString(),
                 QStringLiteral("AppException: Type:AppException, Message:x"));
        QCOMPARE(AppException::authError().toString(), QStringLiteral("AppException: Type:AuthError, Message:"));
    }

    void envelope()
    {
        // The envelope always has the fields success, message ("success" when ok) and data, in
        // that order.
        QCOMPARE(toQString(ApiResponse::ok(Json::array({ 1 })).toJson().dump()),
                 QStringLiteral(R"({"success":true,"message":"success","data":[1]})"));
        const ApiResponse refused
            = ApiResponse::fromJson(Json::parse(R"({"success":false,"message":"AuthError","data":false})"));
        QVERIFY(!refused.success);
        QCOMPARE(refused.message, QStringLiteral("AuthError"));
        // success must be a JSON boolean; the string "yes" is refused.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, ApiResponse::fromJson(Json::parse(R"({"success":"yes"})")));

        // A load's record texts are spliced into the envelope unparsed, giving the same text as the tree would.
        ApiResponse load = ApiResponse::okRecords(RecordTexts { R"({"id":"a"})", R"({"id":"b","n":[1]})" });
        // The text spliced without parsing must equal the dump of the parsed tree byte for byte.
        QCOMPARE(toQString(load.toJsonText()), toQString(load.toJson().dump()));
        QCOMPARE(load.dataJson(), Json::parse(R"([{"id":"a"},{"id":"b","n":[1]}])"));
        {
            // Texts another copy still reads are not handed out to be let go.
            const ApiResponse copy = load;
            QVERIFY(!load.recordsToConsume());
        }
        // Once the copy is gone, the texts are handed out, as the same object held in records.
        QCOMPARE(load.recordsToConsume(), load.records.get());
        QCOMPARE(toQString(ApiResponse::okRecords({}).toJsonText()),
                 QStringLiteral(R"({"success":true,"message":"success","data":[]})"));
        // A top-level array is not an envelope and is refused.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, ApiResponse::fromJson(Json::array()));
    }
};

QTEST_GUILESS_MAIN(TestAppShell)
#include "TestAppShell.moc"
