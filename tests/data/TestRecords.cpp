/*
 * Checks the record types' JSON conversion: defaults built from an empty object, exact round
 * trips, dropped unknown members, failures that name the bad member, and timestamp forms, plus the
 * identifier generators, the seed data and the pseudo-categories. roundTrip chooses the conversion
 * by a type string, so the table-driven rows of several types share one slot.
 */
#include "JsonCompare.h"
#include "data/Category.h"
#include "data/Identifier.h"
#include "data/RecordFormatError.h"
#include "data/Setting.h"
#include "data/Vault.h"
#include "data/VaultSeed.h"

#include <QRegularExpression>
#include <QTest>

class TestRecords : public QObject
{
    Q_OBJECT

private:
    // Converts any record type generically for the table-driven cases.
    static Json roundTrip(const QString& type, const Json& json)
    {
        if (type == QLatin1String("category"))
            return Category::fromJson(json).toJson();
        if (type == QLatin1String("vault"))
            return Vault::fromJson(json).toJson();
        if (type == QLatin1String("item"))
            return VaultItem::fromJson(json).toJson();
        return Setting::fromJson(json).toJson();
    }

private slots:
    void defaults_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("expected"); // toJson of fromJson({}) without id and timestamps
        QTest::newRow("category")
            << "category"
            << R"({"loaded":true,"pid":null,"name":"","color":4291611852,"order":0,"lazyFields":""})";
        QTest::newRow("vault")
            << "vault"
            << R"({"loaded":true,"title":"","content":"","attachments":[],"items":[],"category":"0","onTop":false,"lazyFields":""})";
        QTest::newRow("item") << "item"
                              << R"({"username":"","password":[""],"remark":""})";
        QTest::newRow("setting")
            << "setting"
            << R"({"loaded":true,"initialized":false,"orderType":"createdAt","groupView":true,"serverPort":7780,"serverPassword":"","serverAutoClose":15,"ddnsProvider":"aliyun","ddnsDomain":"","ddnsAccessKey":"","ddnsAccessSecret":"","lazyFields":""})";
    }

    void defaults()
    {
        QFETCH(QString, type);
        QFETCH(QString, expected);
        // Taking the time before and after brackets the generated timestamps.
        const auto before = Timestamp::now();
        Json json = roundTrip(type, Json::object());
        const auto after = Timestamp::now();

        QVERIFY(json["id"].is_string());
        QVERIFY(!json["id"].get<std::string>().empty());
        const auto created = Timestamp::parse(toQString(json["createdAt"].get<std::string>()));
        QVERIFY(created);
        // The generated creation time must fall between the two readings.
        QVERIFY(before <= *created && *created <= after);
        // A fresh record gets the same creation and update time.
        QCOMPARE(json["createdAt"], json["updatedAt"]);

        // Member order is part of the form: compare the dump without the generated members.
        json.erase("id");
        json.erase("createdAt");
        json.erase("updatedAt");
        // The rest is compared as a dump, so member order and number forms are fixed, not only the
        // values.
        QCOMPARE(toQString(json.dump()), expected);
    }

    void nullMembersTakeDefaults()
    {
        const Category c = Category::fromJson(Json::parse(R"({"color":null,"pid":null,"name":null})"));
        // A null color takes the default color, and a null pid stays empty.
        QCOMPARE(c.color, qint64(4291611852));
        QVERIFY(!c.pid.has_value());
        QCOMPARE(c.name, QString());
        // An item with no password list still answers currentPassword with an empty string.
        QCOMPARE(VaultItem::fromJson(Json::object()).currentPassword(), QString());
    }

    void roundTripIsExact_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("json");
        QTest::newRow("category")
            << "category"
            << R"({"loaded":false,"pid":"p1","id":"6012345678","name":"社交","color":4282339765,"order":3,"createdAt":"2024-05-06T10:11:12.345678","updatedAt":"2024-05-06T10:11:12.345","lazyFields":"name"})";
        QTest::newRow("vault")
            << "vault"
            << R"({"loaded":true,"id":"v1","title":"邮箱","content":"备注\n第二行","attachments":["a.png","b 1.mp3"],"items":[{"id":"i1","username":"me","password":["","old","new"],"remark":"r","createdAt":"2023-01-02T03:04:05.006","updatedAt":"2023-01-02T03:04:05.006007"}],"category":"c1","onTop":true,"createdAt":"2024-12-31T23:59:59.999999","updatedAt":"2025-01-01T00:00:00.000","lazyFields":"content|title"})";
        QTest::newRow("setting")
            << "setting"
            << R"({"loaded":true,"id":"s1","initialized":true,"orderType":"title","groupView":false,"serverPort":8080,"serverPassword":"123456","serverAutoClose":0,"ddnsProvider":"aliyun","ddnsDomain":"home.example.com","ddnsAccessKey":"k","ddnsAccessSecret":"s","createdAt":"2024-05-06T10:11:12.000001","updatedAt":"2024-05-06T10:11:12.100","lazyFields":""})";
    }

    void roundTripIsExact()
    {
        QFETCH(QString, type);
        QFETCH(QString, json);
        const Json in = Json::parse(json.toStdString());
        // Comparing dumps holds every member's order and form, for example three or six fraction
        // digits in timestamps kept as given.
        QCOMPARE(toQString(roundTrip(type, in).dump()), toQString(in.dump()));
    }

    void unknownMembersAreIgnored()
    {
        const Vault v = Vault::fromJson(Json::parse(R"({"title":"t","key":"k","extra":{"a":1}})"));
        QCOMPARE(v.title, QStringLiteral("t"));
        // An unknown member is read past and left out of the output.
        QVERIFY(!v.toJson().contains("extra"));
    }

    void wrongTypeFails_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("member");
        QTest::newRow("order as text") << "category"
                                       << R"({"order":"1"})"
                                       << "order";
        QTest::newRow("color as float") << "category"
                                        << R"({"color":1.5})"
                                        << "color";
        QTest::newRow("title as number") << "vault"
                                         << R"({"title":5})"
                                         << "title";
        QTest::newRow("onTop as text") << "vault"
                                       << R"({"onTop":"true"})"
                                       << "onTop";
        QTest::newRow("attachment not text") << "vault"
                                             << R"({"attachments":[1]})"
                                             << "attachments";
        QTest::newRow("items not list") << "vault"
                                        << R"({"items":{}})"
                                        << "items";
        QTest::newRow("account password as text") << "vault"
                                                  << R"({"items":[{"password":"x"}]})"
                                                  << "password";
        QTest::newRow("bad date") << "vault"
                                  << R"({"createdAt":"yesterday"})"
                                  << "createdAt";
        QTest::newRow("port as text") << "setting"
                                      << R"({"serverPort":"7780"})"
                                      << "serverPort";
        QTest::newRow("not an object") << "setting"
                                       << R"([1,2])"
                                       << "object";
    }

    void wrongTypeFails()
    {
        QFETCH(QString, type);
        QFETCH(QString, json);
        QFETCH(QString, member);
        // The failure must be a RecordFormatError naming the member; any other exception escapes
        // and fails the slot.
        try {
            roundTrip(type, Json::parse(json.toStdString()));
            QFAIL("conversion should have failed");
        } catch (const RecordFormatError& e) {
            QVERIFY2(QString::fromUtf8(e.what()).contains(member), e.what());
        }
    }

    void timestampForms_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("written");
        QTest::newRow("milliseconds") << "2024-05-06T10:11:12.345"
                                      << "2024-05-06T10:11:12.345";
        QTest::newRow("microseconds") << "2024-05-06T10:11:12.345678"
                                      << "2024-05-06T10:11:12.345678";
        // Trailing zero microseconds drop back to three digits.
        QTest::newRow("zero micros dropped") << "2024-05-06T10:11:12.345000"
                                             << "2024-05-06T10:11:12.345";
        // A time without a fraction is written with .000.
        QTest::newRow("no fraction") << "2024-05-06T10:11:12"
                                     << "2024-05-06T10:11:12.000";
        QTest::newRow("space separator") << "2024-05-06 10:11:12.5"
                                         << "2024-05-06T10:11:12.500";
        // Nine fraction digits are cut to six, not rounded: the last 789 is dropped.
        QTest::newRow("nanoseconds cut") << "2024-05-06T10:11:12.123456789"
                                         << "2024-05-06T10:11:12.123456";
        // The compact ISO form without separators.
        QTest::newRow("basic form") << "20240506T101112"
                                    << "2024-05-06T10:11:12.000";
        QTest::newRow("basic form with fraction") << "20240506T101112.25"
                                                  << "2024-05-06T10:11:12.250";
    }

    void timestampForms()
    {
        QFETCH(QString, input);
        QFETCH(QString, written);
        const auto t = Timestamp::parse(input);
        QVERIFY(t);
        QCOMPARE(t->toString(), written);
    }

    void utcTimestampIsWrittenInLocalTime()
    {
        const auto t = Timestamp::parse(QStringLiteral("2024-05-06T10:11:12.250Z"));
        QVERIFY(t);
        const QDateTime utc(QDate(2024, 5, 6), QTime(10, 11, 12, 250), Qt::UTC);
        // A Z time is written in local time, so the expected text comes from Qt's own conversion.
        QCOMPARE(t->toString(), utc.toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")));
    }

    void newIdForm()
    {
        static const QRegularExpression alphabet(QStringLiteral("^[0-9a-zA-Z_-]+$"));
        // Whole seconds past a fixed millisecond offset, floored.
        const auto secondsNow
            = [] { return qint64(std::floor(double(QDateTime::currentMSecsSinceEpoch() - 1459707606518) * 0.001)); };
        // Start right after a second begins, so that the counter starts at 0 and 40 ids share one second.
        const qint64 start = secondsNow();
        // Waits at most two seconds for the next second to begin.
        QVERIFY(QTest::qWaitFor([&] { return secondsNow() != start; }, 2000));
        const qint64 seconds = secondsNow();
        QList<QString> ids;
        for (int i = 0; i < 40; ++i)
            ids.push_back(newId());
        // If the second changed during the 40 calls, the counter lengths below would not hold.
        QCOMPARE(secondsNow(), seconds);

        // The base length is 2 plus the hex digits of the seconds, and the counter adds its hex
        // digits: with 7 hex digits the base is 9, ids[1] has 10 and ids[16] has 11.
        const int base = 2 + int(QString::number(seconds, 16).size());
        QCOMPARE(ids[0].size(), base); // counter 0 adds nothing
        QCOMPARE(ids[1].size(), base + 1); // counter 1
        QCOMPARE(ids[15].size(), base + 1); // counter 0xf
        QCOMPARE(ids[16].size(), base + 2); // counter 0x10
        for (const QString& id : ids)
            QVERIFY2(alphabet.match(id).hasMatch(), qPrintable(id));
        // All 40 ids made in one second are distinct.
        QCOMPARE(QSet<QString>(ids.begin(), ids.end()).size(), ids.size());
    }

    void base24Ids()
    {
        // Base-24 digits 0-9 and a-n: either "0" alone, or one to six digits with no leading zero.
        static const QRegularExpression form(QStringLiteral("^(0|[1-9a-n][0-9a-n]{0,5})$"));
        for (int i = 0; i < 1000; ++i) {
            const QString id = newBase24Id();
            QVERIFY2(form.match(id).hasMatch(), qPrintable(id));
            // Read back in base 24, the value stays below 100000000.
            QVERIFY(id.toLongLong(nullptr, 24) < 100000000);
        }
    }

    void seed()
    {
        const VaultSeed seed = VaultSeed::make();
        QCOMPARE(seed.categories.size(), 8);
        const QStringList names = { "社交", "出行", "财务", "购物", "娱乐", "生活", "游戏", "工具" };
        for (int i = 0; i < 8; ++i) {
            QCOMPARE(seed.categories[i].name, names[i]);
            QCOMPARE(seed.categories[i].order, qint64(i));
            // The top byte of every seed color is 0xFF.
            QCOMPARE(quint32(seed.categories[i].color) >> 24, 0xFFu);
        }
        QCOMPARE(seed.categories[0].color, qint64(0xFF3F51B5));
        QCOMPARE(seed.categories[7].color, qint64(0xFF4CAF50));
        QVERIFY(seed.setting.initialized);
        // A six-digit server password, which is also the welcome item's only password.
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9]{6}$")).match(seed.setting.serverPassword).hasMatch());
        QCOMPARE(seed.welcome.title, QStringLiteral("欢迎您使用青梧密码"));
        QVERIFY(seed.welcome.onTop);
        QCOMPARE(seed.welcome.category, QStringLiteral("0"));
        QCOMPARE(seed.welcome.items.size(), 1);
        QCOMPARE(seed.welcome.items[0].username, QStringLiteral("青梧互联"));
        QCOMPARE(seed.welcome.items[0].password, QStringList { seed.setting.serverPassword });
    }

    void pseudoCategories()
    {
        // The pseudo-category ids are "-1" and "0"; "0" is also the category a vault takes by
        // default.
        QCOMPARE(Category::all().id, QStringLiteral("-1"));
        QCOMPARE(Category::all().name, QStringLiteral("全部密码"));
        QCOMPARE(Category::uncategorized().id, QStringLiteral("0"));
        QCOMPARE(Category::uncategorized().name, QStringLiteral("未分类"));
        QCOMPARE(Category::all().color, Category::kDefaultColor);
    }
};

QTEST_GUILESS_MAIN(TestRecords)
#include "TestRecords.moc"
