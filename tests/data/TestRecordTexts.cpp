/*
 * Checks that reading stored records straight from text agrees with the JSON tree path:
 * Vault::fromText against Vault::fromJson over parseJson, and ApiResponse::fromJsonText with and
 * without kept record texts. The helpers in the anonymous namespace turn each conversion into one
 * string, either the record's dump or the failure's kind and message, so a single QCOMPARE checks
 * success and failure alike. Other slots check that TextFields reads the stored forms itself, that
 * Timestamp::parse reads local times as Qt does across summer-time changes, that recordsFromTexts
 * keeps order and counts what it skips, and that every reader stops at kJsonMaxDepth.
 */
#include "DeepJson.h"
#include "data/ApiResponse.h"
#include "data/JsonParse.h"
#include "data/RecordFormatError.h"
#include "data/RecordsFromTexts.h"
#include "data/TextFields.h"
#include "data/Vault.h"

#include <QTest>
#include <ctime>

using namespace Qt::Literals::StringLiterals;

// Reading records straight from their stored texts must give exactly what the JSON tree gives: the same
// record for every text the tree accepts, the same failure for every text it refuses.
class TestRecordTexts : public QObject
{
    Q_OBJECT

private slots:
    void sameRecordAsTheTree_data();
    void sameRecordAsTheTree();
    void sameFailureAsTheTree_data();
    void sameFailureAsTheTree();
    void leftToTheTree_data();
    void leftToTheTree();
    void readsStoredFormsDirectly();
    void localDatesAsQtReadsThem_data();
    void localDatesAsQtReadsThem();
    void convertsBigListsInOrder();
    void failuresAreSkippedAndCounted();
    void envelopeAsTheTree_data();
    void envelopeAsTheTree();
    void envelopeKeepsRecordTexts();
    void nestingLimit_data();
    void numberTooLargeIsMalformed();
    void nestingLimit();
};

// Below the class, where moc does not read: it cannot read raw string literals.

namespace {

// The outcome of a conversion as text: the record's JSON, or the failure's type and message.
template<typename Convert> QString outcome(Convert convert)
{
    // Only RecordFormatError and Json::exception become text; any other exception escapes and
    // fails the slot, so a reader throwing a different kind shows as an error, not as a mismatch.
    try {
        return toQString(convert().toJson().dump());
    } catch (const RecordFormatError& e) {
        // The kind prefix makes the same message under two different exception types compare
        // unequal.
        return QStringLiteral("RecordFormatError: ") + QString::fromUtf8(e.what());
    } catch (const Json::exception& e) {
        return QStringLiteral("Json::exception: ") + QString::fromUtf8(e.what());
    }
}

QString viaTree(const QByteArray& text)
{
    // The tree path parses the whole text first, then converts the resulting Json.
    return outcome([&] { return Vault::fromJson(parseJson(text.toStdString())); });
}

QString viaText(const QByteArray& text)
{
    // The text path gets a view over the QByteArray's bytes; the array outlives the call, since
    // the lambda runs inside outcome.
    return outcome([&] { return Vault::fromText(std::string_view(text.constData(), size_t(text.size()))); });
}

// Whether the text reader reads every member a Vault has, without leaving the text to the tree.
bool readsDirectly(const QByteArray& text)
{
    // Every member a Vault reads is asked for, with defaults where one applies; a
    // TextFields::Unreadable from any call marks text the reader does not handle by itself, which
    // the leftToTheTree rows require.
    try {
        const TextFields::Record record(std::string_view(text.constData(), size_t(text.size())));
        const TextFields f = record.fields();
        f.boolean("loaded", true);
        f.optionalText("id");
        f.text("title");
        f.text("content");
        f.textList("attachments");
        // Each element of items is read as its own TextFields, with the same members the tree form
        // of an account holds.
        for (const TextFields& i : f.objects("items")) {
            i.optionalText("id");
            i.text("username");
            // An absent password list defaults to one empty string, the same [""] the item
            // defaults row in TestRecords expects.
            i.textList("password", { QString() });
            i.text("remark");
            i.timestamp("createdAt");
            i.timestamp("updatedAt");
        }
        f.text("category", QStringLiteral("0"));
        f.boolean("onTop", false);
        f.timestamp("createdAt");
        f.timestamp("updatedAt");
        f.text("lazyFields");
        return true;
    } catch (const TextFields::Unreadable&) {
        return false;
    }
}

// A record with the members that would otherwise be new identifiers and the current time.
QByteArray fixed(const QByteArray& members)
{
    // Without these three members each conversion would make its own identifier and time, and the
    // two outcomes would never compare equal.
    return R"({"id":"v","createdAt":"2024-05-06T10:11:12","updatedAt":"2024-05-06T10:11:12",)" + members + "}";
}

// An envelope read from its text, as text: what it says, or the failure's type and message.
QString envelopeOutcome(const QByteArray& text, bool keepRecordTexts)
{
    try {
        const ApiResponse r
            = ApiResponse::fromJsonText(std::string_view(text.constData(), size_t(text.size())), keepRecordTexts);
        // success prints as 1 or 0, then the message and the data dump, so an accepted list reads
        // like "1 success [{...}]".
        return QStringLiteral("%1 %2 %3").arg(r.success).arg(r.message, toQString(r.dataJson().dump()));
    } catch (const Json::exception& e) {
        return QStringLiteral("Json::exception: ") + QString::fromUtf8(e.what());
    } catch (const std::runtime_error& e) {
        return QStringLiteral("runtime_error: ") + QString::fromUtf8(e.what());
    }
}

QByteArray fullVault(const QByteArray& title = "邮箱", const QByteArray& extra = {})
{
    // The title goes in unescaped so rows can pass escapes or raw bytes, and extra lands after the
    // closing brace for trailing-text rows; timestamps use three and six fraction digits.
    return R"({"loaded":true,"id":"v1","title":")" + title
        + R"(","content":"备注","attachments":["a.png"],"items":[{"id":"i1","username":"me","password":["","old"],"remark":"r","createdAt":"2023-01-02T03:04:05.006","updatedAt":"2023-01-02T03:04:05.006007"}],"category":"c1","onTop":true,"createdAt":"2024-12-31T23:59:59.999999","updatedAt":"2025-01-01T00:00:00.000","lazyFields":""})"
        + extra;
}

} // namespace

void TestRecordTexts::sameRecordAsTheTree_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("every member") << fullVault();
    // Spaces, tabs, carriage returns and newlines sit around every token and around the whole
    // object.
    QTest::newRow("white space everywhere")
        << QByteArray(" \r\n\t{ \"id\" : \"v\" ,\n\"title\":\t\"t\" , \"items\" : [ { \"id\" : \"i\" , \"password\" : "
                      "[ \"a\" , \"b\" ] , \"createdAt\":\"2024-05-06T10:11:12\",\"updatedAt\":\"2024-05-06T10:11:12\" "
                      "} ] , \"attachments\" : [ ] , \"createdAt\" : \"2024-05-06T10:11:12\" , "
                      "\"updatedAt\" : \"2024-05-06T10:11:12\" }\n ");
    QTest::newRow("escapes") << fullVault(R"(a\"b\\c\/d\b\f\n\r\t\u00e9\u4E2D\ud83d\ude00\u0000e)");
    QTest::newRow("raw multi-byte text") << fullVault("中文 ünïcødé 😀 \x7f end");
    // A run of 300 plain bytes before a multi-byte character, followed by more plain text.
    QTest::newRow("long plain text") << fullVault(QByteArray(300, 'x') + "é" + QByteArray(17, 'y'));
    QTest::newRow("empty texts")
        << R"({"id":"v","title":"","content":"","category":"","lazyFields":"","items":[{"id":"i","username":"","password":[""],"createdAt":"2024-05-06T10:11:12","updatedAt":"2024-05-06T10:11:12"}],"createdAt":"2024-05-06T10:11:12","updatedAt":"2024-05-06T10:11:12"})"_ba;
    // Every defaulted member is null here; both paths must treat null as absent.
    QTest::newRow("null members take defaults")
        << R"({"id":"v","title":null,"content":null,"attachments":null,"items":null,"category":null,"onTop":null,"loaded":null,"lazyFields":null,"createdAt":"2024-05-06T10:11:12","updatedAt":"2024-05-06T10:11:12"})"_ba;
    QTest::newRow("account without password")
        << R"({"id":"v","items":[{"id":"i","createdAt":"2024-05-06T10:11:12","updatedAt":"2024-05-06T10:11:12"}],"createdAt":"2024-05-06T10:11:12","updatedAt":"2024-05-06T10:11:12"})"_ba;
    // The replace inserts unknown members of every JSON kind right after lazyFields, including -0
    // and nested lists and objects, which both paths must skip.
    QTest::newRow("unknown members of every kind") << fullVault("t", {}).replace(
        "\"lazyFields\":\"\"",
        R"("lazyFields":"","n":-0,"m":12345,"z":[],"o":{},"deep":{"a":[1,{"b":[true,false,null,"s\n"]}]},"s":"x")");
    // A space separator with a comma fraction, nine fraction digits, and Z and +08:00 offsets.
    QTest::newRow("date forms")
        << R"({"id":"v","createdAt":"2024-05-06 10:11:12,5","updatedAt":"2024-05-06T10:11:12.123456789","items":[{"id":"i","createdAt":"2024-05-06T10:11:12Z","updatedAt":"2024-05-06T10:11:12+08:00"}]})"_ba;
    QTest::newRow("dates far away")
        << R"({"id":"v","createdAt":"1969-12-31T23:59:59.999","updatedAt":"2100-02-28T12:00:00","items":[{"id":"i","createdAt":"0001-01-01T00:00:00","updatedAt":"9999-12-31T23:59:59.999999"}]})"_ba;
    QTest::newRow("hour 24") << fixed(R"("updatedAt":"2024-05-06T24:00:00")");
    // The date holds an escaped hyphen, so it must be unescaped before the date is parsed.
    QTest::newRow("escaped date")
        << R"({"id":"v","createdAt":"2024\u002d05-06T10:11:12","updatedAt":"2024-05-06T10:11:12"})"_ba;
}

void TestRecordTexts::sameRecordAsTheTree()
{
    QFETCH(QByteArray, text);
    QCOMPARE(viaText(text), viaTree(text));
}

void TestRecordTexts::sameFailureAsTheTree_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("title as number") << R"({"title":5})"_ba;
    QTest::newRow("onTop as text") << R"({"onTop":"true"})"_ba;
    QTest::newRow("attachment not text") << R"({"attachments":[1]})"_ba;
    QTest::newRow("items not list") << R"({"items":{}})"_ba;
    QTest::newRow("item not object") << R"({"items":[1]})"_ba;
    QTest::newRow("account password as text") << R"({"items":[{"password":"x"}]})"_ba;
    QTest::newRow("bad date") << R"({"createdAt":"yesterday"})"_ba;
    QTest::newRow("not an object") << "[1,2]"_ba;
    // chopped(1) removes the final closing brace.
    QTest::newRow("truncated") << fullVault().chopped(1);
    QTest::newRow("trailing text") << fullVault() + " x";
    // Two complete objects back to back, with no separator.
    QTest::newRow("two values") << fullVault() + fullVault();
    QTest::newRow("trailing comma") << R"({"title":"t",})"_ba;
    QTest::newRow("leading zero") << R"({"x":01})"_ba;
    QTest::newRow("float overflow") << R"({"x":1e999})"_ba;
    QTest::newRow("bad literal") << R"({"x":tru})"_ba;
    // A raw tab inside a string is a control character that JSON requires to be escaped.
    QTest::newRow("raw control character") << "{\"title\":\"a\tb\"}"_ba;
    QTest::newRow("bad escape") << R"({"title":"a\qb"})"_ba;
    QTest::newRow("lone high surrogate") << R"({"title":"\ud83d"})"_ba;
    QTest::newRow("lone low surrogate") << R"({"title":"\ude00"})"_ba;
    // Malformed UTF-8 in several forms: an overlong encoding, an encoded surrogate, a code point
    // past the Unicode range and a cut sequence.
    QTest::newRow("overlong UTF-8") << "{\"title\":\"\xc0\xaf\"}"_ba;
    QTest::newRow("UTF-8 surrogate") << "{\"title\":\"\xed\xa0\x80\"}"_ba;
    QTest::newRow("UTF-8 beyond U+10FFFF") << "{\"title\":\"\xf4\x90\x80\x80\"}"_ba;
    QTest::newRow("cut UTF-8") << "{\"title\":\"\xe4\xb8\"}"_ba;
    QTest::newRow("empty text") << ""_ba;
}

void TestRecordTexts::sameFailureAsTheTree()
{
    QFETCH(QByteArray, text);
    const QString tree = viaTree(text);
    // The row must actually fail in the tree path: a record dump starts with '{' and failure texts
    // start with a kind name, so a row that both paths accept cannot pass here unnoticed.
    QVERIFY2(!tree.startsWith(QLatin1Char('{')), qPrintable(tree));
    QCOMPARE(viaText(text), tree);
}

// What the text reader leaves to the tree, which then decides; the cases above show the decision is the
// tree's own.
void TestRecordTexts::leftToTheTree_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("member named twice") << fixed(R"("title":"a","title":"b")");
    QTest::newRow("escaped member name") << fixed(R"("ti\u0074le":"a")");
    QTest::newRow("fraction") << fixed(R"("x":1.5)");
    QTest::newRow("long integer") << fixed(R"("x":12345678901234567890)");
    // The UTF-8 byte order mark in front of the object.
    QTest::newRow("byte order mark") << "\xef\xbb\xbf" + fixed(R"("title":"a")");
    // 100 nested lists inside an unknown member.
    QTest::newRow("deep nesting") << fixed("\"x\":" + QByteArray(100, '[') + QByteArray(100, ']'));
}

void TestRecordTexts::leftToTheTree()
{
    QFETCH(QByteArray, text);
    // The text reader must give up on these rows, and the final outcome must still equal the
    // tree's.
    QVERIFY(!readsDirectly(text));
    QCOMPARE(viaText(text), viaTree(text));
}

void TestRecordTexts::readsStoredFormsDirectly()
{
    QVERIFY(readsDirectly(fullVault()));
    QVERIFY(readsDirectly(fullVault(R"(line\nbreak \"quoted\" \u00e9)")));
    // Members not asked for, even nested ones, are skipped; the Vault members that are absent take
    // their defaults without making the text unreadable.
    QVERIFY(readsDirectly(R"({"x":-12,"y":[true,false,null,{"z":"w"}]})"));
}

// Local dates in zones with summer time: every hour of two years, the days of the changes included, read
// as Qt reads them.
void TestRecordTexts::localDatesAsQtReadsThem_data()
{
    QTest::addColumn<QByteArray>("zone");
    QTest::newRow("Berlin") << "Europe/Berlin"_ba;
    QTest::newRow("Santiago, changes at midnight") << "America/Santiago"_ba;
    QTest::newRow("Lord Howe, half-hour change") << "Australia/Lord_Howe"_ba;
}

void TestRecordTexts::localDatesAsQtReadsThem()
{
    QFETCH(QByteArray, zone);
    // The earlier TZ is saved so it can be put back after the loop.
    const QByteArray previous = qgetenv("TZ");
    qputenv("TZ", zone);
    // tzset makes the C library read TZ again; without it the old zone stays in force.
    tzset();
    QTest::qSleep(1100); // the offsets of the zone before are forgotten after a second
    const QDateTime start(QDate(2023, 1, 1), QTime(0, 0), Qt::UTC);
    // Every hour for two years from the start of a year in UTC; minutes 0, 30 and 59 reach the
    // half-hour change and the last minute before each hour.
    for (qint64 hour = 0; hour < 2 * 366 * 24; ++hour) {
        for (int minute : { 0, 30, 59 }) {
            const QDateTime at = start.addSecs(hour * 3600 + minute * 60);
            // The fraction .250007 is added for Timestamp::parse, while Qt gets only the first 19
            // characters; the check then expects Qt's milliseconds times 1000 plus 250007.
            const QString text = at.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + QStringLiteral(".250007");
            const QDateTime qt = QDateTime::fromString(text.left(19), Qt::ISODate);
            const auto ours = Timestamp::parse(text.toStdString());
            QCOMPARE(bool(ours), qt.isValid()); // a time skipped by a change is no time at all
            if (ours)
                QCOMPARE(ours->microseconds(), qt.toMSecsSinceEpoch() * 1000 + 250007);
            // The QString and std::string overloads of parse must agree, including when both
            // refuse.
            QCOMPARE(Timestamp::parse(text), ours);
        }
    }
    qputenv("TZ", previous);
    tzset();
}

void TestRecordTexts::convertsBigListsInOrder()
{
    RecordTexts texts;
    for (int i = 0; i < 5000; ++i)
        texts.push_back(
            QStringLiteral(R"({"id":"v%1","title":"标题 %1","createdAt":"2024-05-06T10:11:12"})").arg(i).toStdString());
    // 5000 texts give enough work for the conversion to be split, and the results are reached
    // through pointers.
    const auto converted = recordsFromTexts<Vault>(texts);
    const auto& vaults = converted.records;
    QCOMPARE(converted.skipped, size_t(0));
    QCOMPARE(vaults.size(), 5000);
    for (int i = 0; i < 5000; ++i) {
        QCOMPARE(vaults[i]->id, QStringLiteral("v%1").arg(i));
        QCOMPARE(vaults[i]->title, QStringLiteral("标题 %1").arg(i));
    }
}

void TestRecordTexts::failuresAreSkippedAndCounted()
{
    RecordTexts texts;
    for (int i = 0; i < 6000; ++i)
        texts.push_back(QStringLiteral(R"({"id":"v%1"})").arg(i).toStdString());
    texts[4500] = R"({"title":1})";
    texts[1700] = R"({"onTop":"no"})";
    texts[5999] = "{";
    for (int run = 0; run < 5; ++run) { // the two threads share the work differently every time
        const auto converted = recordsFromTexts<Vault>(texts);
        // Three bad texts: a numeric title, onTop as text, and a lone '{'.
        QCOMPARE(converted.skipped, size_t(3));
        QCOMPARE(converted.records.size(), 5997);
        // firstError must come from index 1700, the lowest failing index, however the threads
        // happen to reach the failures.
        QVERIFY2(QString::fromStdString(converted.firstError).contains(QLatin1String("onTop")),
                 converted.firstError.c_str());
        // With index 1700 dropped, position 1700 holds v1701; with 5999 dropped, the last record
        // is v5998.
        QCOMPARE(converted.records[1700]->id, QStringLiteral("v1701")); // the rest keep their order
        QCOMPARE(converted.records.last()->id, QStringLiteral("v5998"));
    }
}

// Every reader of records and envelopes takes nesting up to the limit and refuses anything deeper as it
// refuses malformed text, without recursing into it.
void TestRecordTexts::nestingLimit_data()
{
    QTest::addColumn<int>("depth");
    // Depth rows come from the shared DeepJson helper, which the envelope and parser tests also
    // draw on.
    DeepJson::addDepthRows();
}

void TestRecordTexts::nestingLimit()
{
    QFETCH(int, depth);
    // A depth counts as accepted exactly when it is at most kJsonMaxDepth.
    const bool accepted = depth <= kJsonMaxDepth;

    const QByteArray lists = DeepJson::lists(depth);
    const std::string_view listsText(lists.constData(), size_t(lists.size()));
    try {
        // Beyond the limit parseJson throws Json::parse_error; with false as its second argument
        // it returns a discarded value instead.
        QCOMPARE(parseJson(listsText).is_array(), true);
        QVERIFY(accepted);
    } catch (const Json::parse_error& e) {
        QVERIFY2(!accepted, e.what());
    }
    QCOMPARE(parseJson(listsText, false).is_discarded(), !accepted);

    const QByteArray record = DeepJson::record(depth);
    // Within the limit the text path gives a record dump; beyond it the failure must be a parse
    // error, like malformed text.
    const QString read = viaText(record);
    QVERIFY2(read.startsWith(QLatin1Char('{')) == accepted, qPrintable(read.left(200)));
    if (!accepted)
        QVERIFY2(read.startsWith(QLatin1String("Json::exception: [json.exception.parse_error")), qPrintable(read));
    // isJsonObject must draw the same line at the same depth.
    QCOMPARE(TextFields::isJsonObject(std::string_view(record.constData(), size_t(record.size()))), accepted);

    // An envelope adds two levels around its records: its tree is held to the limit as a whole, its record
    // texts each on their own.
    const QByteArray envelope = R"({"success":true,"message":"success","data":[)" + DeepJson::record(depth - 2) + "]}";
    for (const bool keep : { false, true }) {
        // Without kept texts the whole tree is depth deep; with them each record is read alone at
        // depth - 2. At kJsonMaxDepth + 1, the first is refused and the second read.
        const bool read = keep ? depth - 2 <= kJsonMaxDepth : accepted;
        const QString answer = envelopeOutcome(envelope, keep);
        QVERIFY2(answer.startsWith(QLatin1String("1 success [{")) == read, qPrintable(answer.left(200)));
        if (!read)
            QVERIFY2(answer.startsWith(QLatin1String("Json::exception: [json.exception.parse_error")),
                     qPrintable(answer));
    }

    // A deep stored record is left out of a load like any other that does not convert.
    RecordTexts texts;
    for (int i = 0; i < 3000; ++i)
        texts.push_back(QStringLiteral(R"({"id":"v%1"})").arg(i).toStdString());
    // The deep record sits in the middle of ordinary ones, so it is counted among the skipped only
    // when it is over the limit.
    texts[1234] = record.toStdString();
    const auto converted = recordsFromTexts<Vault>(texts);
    QCOMPARE(converted.skipped, size_t(accepted ? 0 : 1));
    QCOMPARE(converted.records.size(), accepted ? 3000 : 2999);
}

// A number past what a double holds is refused as malformed text, not with another kind of error that a
// caller waiting for malformed text would let through.
void TestRecordTexts::numberTooLargeIsMalformed()
{
    // The second exponent overflows even a 64-bit integer, not just a double.
    for (const std::string_view text : { "[1e999]", R"({"id":"v1","createdAt":-2.5e3012345678901})" }) {
        QVERIFY_THROWS_EXCEPTION(Json::parse_error, parseJson(text));
        QVERIFY(parseJson(text, false).is_discarded());
    }
}

// The slots defined below still link, since the class declares all of them above.
QTEST_GUILESS_MAIN(TestRecordTexts)
#include "TestRecordTexts.moc"

// A load's answer keeps its records as texts for the record reader; whatever it reads, the envelope says what
// the tree of the whole text says, and fails where the tree fails.
void TestRecordTexts::envelopeAsTheTree_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("records")
        << R"({"success":true,"message":"success","data":[{"id":"a"},{"id":"b","x":[1,{"y":"z"}]}]})"_ba;
    QTest::newRow("white space everywhere")
        << " \r\n{ \"success\" : true ,\n\"message\"\t: \"success\" , \"data\" : [ { \"id\" : \"a\" } ,\n{ } ] }\n "_ba;
    // Members in reverse order; data must be found wherever it sits.
    QTest::newRow("data first") << R"({"data":[{"id":"a"}],"message":"success","success":true})"_ba;
    QTest::newRow("empty list") << R"({"success":true,"message":"success","data":[]})"_ba;
    // data as an object or as null has no record texts to keep, yet the outcome must match the
    // tree's.
    QTest::newRow("data an object") << R"({"success":true,"message":"success","data":{"lastCommitId":"x1"}})"_ba;
    QTest::newRow("data null") << R"({"success":true,"message":"success","data":null})"_ba;
    QTest::newRow("no data") << R"({"success":true,"message":"success"})"_ba;
    QTest::newRow("refused") << R"({"success":false,"message":"AuthError","data":false})"_ba;
    QTest::newRow("other members") << R"({"success":true,"extra":{"a":[1,2]},"message":"m","data":[1]})"_ba;
    QTest::newRow("elements of every kind")
        << R"({"success":true,"message":"success","data":[1,"x",null,true,[],{},{"t":"\u4e2d\n\"q\""}]})"_ba;
    QTest::newRow("raw multi-byte text") << "{\"success\":true,\"message\":\"好\",\"data\":[{\"t\":\"中文 😀\"}]}"_ba;
    QTest::newRow("whole vault") << R"({"success":true,"message":"success","data":[)" + fullVault() + ","
            + fullVault("二") + "]}";
    // An escaped member name that spells data must count as data.
    QTest::newRow("escaped member name") << R"({"success":true,"message":"success","d\u0061ta":[1]})"_ba;
    // When data is named twice, the kept-text path must pick the same one the tree keeps.
    QTest::newRow("data twice") << R"({"success":true,"message":"success","data":[1],"data":[2]})"_ba;
    QTest::newRow("fraction in a record") << R"({"success":true,"message":"success","data":[{"x":1.5}]})"_ba;
    QTest::newRow("deep record") << R"({"success":true,"message":"success","data":[)" + QByteArray(100, '[')
            + QByteArray(100, ']') + "]}";
    // success as the number 1, not a boolean.
    QTest::newRow("success not boolean") << R"({"success":1,"message":"success","data":[]})"_ba;
    QTest::newRow("not an object") << R"([{"success":true}])"_ba;
    QTest::newRow("empty object") << "{}"_ba;
    QTest::newRow("truncated") << R"({"success":true,"message":"success","data":[{"id":"a"})"_ba;
    QTest::newRow("trailing comma") << R"({"success":true,"message":"success","data":[1,]})"_ba;
    QTest::newRow("bad literal in a record") << R"({"success":true,"message":"success","data":[{"x":tru}]})"_ba;
    QTest::newRow("bad UTF-8 in a record") << "{\"success\":true,\"message\":\"m\",\"data\":[\"\xc0\xaf\"]}"_ba;
    QTest::newRow("trailing text") << R"({"success":true,"message":"success","data":[]} x)"_ba;
    QTest::newRow("empty text") << ""_ba;
}

void TestRecordTexts::envelopeAsTheTree()
{
    QFETCH(QByteArray, text);
    // Keeping record texts must never change what the envelope says or how it fails.
    QCOMPARE(envelopeOutcome(text, true), envelopeOutcome(text, false));
}

void TestRecordTexts::envelopeKeepsRecordTexts()
{
    // Spaces around and inside the records: the kept texts are the records' exact slices, with
    // inner spaces kept and outer ones dropped.
    const std::string text = R"({"success":true,"message":"success","data":[ {"id":"a", "t":[1]} ,{"id":"b"}]})";
    const ApiResponse kept = ApiResponse::fromJsonText(text, true);
    QVERIFY(kept.records);
    QCOMPARE(*kept.records, RecordTexts({ R"({"id":"a", "t":[1]})", R"({"id":"b"})" }));
    // Records kept as texts leave data null.
    QVERIFY(kept.data.is_null());
    const ApiResponse tree = ApiResponse::fromJsonText(text);
    // By default no texts are kept and data holds the parsed list.
    QVERIFY(!tree.records);
    QCOMPARE(tree.data.size(), size_t(2));
}
