/*
 * Checks the streaming multipart parser on whole bodies and on the same bodies fed in arbitrary
 * pieces, and checks its header and boundary helpers. A Recorder handler turns each callback into
 * a text event. run() feeds a body through a parser bound to the boundary XyZ and sorts out how
 * parsing ended. The data-driven rows list the expected events and endings. splits reuses those
 * rows and requires every two-piece cut and a byte-by-byte feed to give the whole-body result, so
 * any state the parser carries between feed calls is exercised.
 */
#include "net/server/MultipartParser.h"

#include <QTest>

namespace {

// Everything the parser reports, body bytes of one part joined into one entry, and how the body ended.
struct Outcome
{
    // Each entry is "begin " plus name=value pairs joined by '|', "data " plus the body bytes, or
    // "end".
    QStringList events;
    QString end; // "finished", "unfinished", "Malformed" or "TooLarge"
};

// Records callbacks as text and merges consecutive partData calls, so how many chunks the parser
// emits, and how big they are, does not affect the comparison; refuse makes partBegin throw, to
// test a handler stopping the parse.
class Recorder : public MultipartParser::Handler
{
public:
    QStringList events;
    bool refuse = false;

    void partBegin(const MultipartParser::Header& header) override
    {
        QStringList fields;
        // The expected rows list fields in the order they were sent, so the parser must keep that
        // order.
        for (const auto& [name, value] : header.fields)
            fields << QString::fromStdString(name + '=' + value);
        events << QStringLiteral("begin ") + fields.join(QLatin1Char('|'));
        // The event is recorded before the throw, so the refused part's begin still appears in the
        // outcome.
        if (refuse)
            throw std::runtime_error("refused");
    }
    void partData(std::string_view bytes) override
    {
        // The parser must never call partData with zero bytes; an empty part shows as begin
        // followed directly by end.
        QVERIFY(!bytes.empty());
        // fromLatin1 maps each byte to one character, so NUL, 0xff and lone CR bytes in binary
        // bodies survive and compare exactly.
        const QString text = QStringLiteral("data ") + QString::fromLatin1(bytes.data(), qsizetype(bytes.size()));
        // Chunks of the same part are joined into one entry; an end or begin in between starts a
        // new entry.
        if (!events.isEmpty() && events.last().startsWith(QLatin1String("data ")))
            events.last() += text.mid(5);
        else
            events << text;
    }
    void partEnd() override { events << QStringLiteral("end"); }
};

// Feeds `body` in pieces that end at `cuts`.
Outcome run(const QByteArray& body, const std::vector<qsizetype>& cuts, MultipartParser::Limits limits)
{
    Recorder recorder;
    // The boundary is given without the leading dashes, so delimiters in the bodies read "--XyZ".
    MultipartParser parser("XyZ", limits);
    Outcome outcome;
    try {
        // Each cut is an absolute offset and pieces run from the previous cut to the next, so cuts
        // must ascend and stay within size; for a 10-byte body with cuts {3}, bytes 0..3 and then
        // 3..10 are fed. A cut of 0 or size feeds an empty piece, which feed must accept.
        qsizetype from = 0;
        for (const qsizetype cut : cuts) {
            parser.feed(std::string_view(body.constData() + from, cut - from), recorder);
            from = cut;
        }
        parser.feed(std::string_view(body.constData() + from, body.size() - from), recorder);
        // finished() is read before finish(), so the outcome reports whether feed alone saw the
        // closing delimiter.
        outcome.end = parser.finished() ? QStringLiteral("finished") : QStringLiteral("unfinished");
        try {
            // finish() must do nothing on a finished parse and throw Malformed on an unfinished
            // one; either mismatch replaces end with a text no row expects, so the comparison
            // fails.
            parser.finish();
            if (!parser.finished())
                outcome.end = QStringLiteral("finish() did not throw");
        } catch (const MultipartParser::Error& error) {
            // A throw is correct only when the parser had not finished and the error kind is
            // Malformed.
            if (parser.finished() || error.kind != MultipartParser::Error::Malformed)
                outcome.end = QStringLiteral("finish() threw wrongly");
        }
    } catch (const MultipartParser::Error& error) {
        // Errors thrown by feed: TooLarge keeps its name, and every other kind is reported as
        // Malformed.
        outcome.end
            = error.kind == MultipartParser::Error::TooLarge ? QStringLiteral("TooLarge") : QStringLiteral("Malformed");
        // Bytes of the refused part may have gone out before the refusal, as many as the pieces allowed.
        if (!recorder.events.isEmpty() && recorder.events.last().startsWith(QLatin1String("data ")))
            recorder.events.removeLast();
    }
    outcome.events = recorder.events;
    return outcome;
}

// Builds one part: the delimiter line, the header lines (each already ending in CRLF), the empty
// line that closes the header block, the body, and the CRLF that belongs to the next delimiter;
// part("a: 1\r\n", "x") gives "--XyZ\r\na: 1\r\n\r\nx\r\n".
QByteArray part(const QByteArray& headers, const QByteArray& body)
{
    return "--XyZ\r\n" + headers + "\r\n" + body + "\r\n";
}

} // namespace

class TestMultipartParser : public QObject
{
    Q_OBJECT

private slots:
    void bodies_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("maxPart");
        QTest::addColumn<int>("maxHeader");
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<QString>("end");
        // Four fields in sending order, so the expected begin event also checks that field order
        // is kept.
        const QByteArray upload = "index: 0\r\npath: v1\r\nfile: a.txt\r\nbasePath: uploads\r\n";
        const QString uploadFields = QStringLiteral("begin index=0|path=v1|file=a.txt|basePath=uploads");
        // 1 << 20 is 1048576 bytes, far above any body here, so rows that are not about limits
        // never reach them.
        const int big = 1 << 20;

        // The preamble before the first delimiter and the epilogue after the closing one give no
        // events; the CRLF before each delimiter is not body, so "two\r\n" keeps only its own line
        // break.
        QTest::newRow("three parts") << QByteArray("preamble\r\n" + part(upload, "one") + part("a: 1\r\n", "two\r\n")
                                                   + part("Content-Disposition: form-data; name=\"x\"\r\n", "three")
                                                   + "--XyZ--\r\nepilogue")
                                     << big << big
                                     << QStringList { uploadFields,
                                                      QStringLiteral("data one"),
                                                      QStringLiteral("end"),
                                                      QStringLiteral("begin a=1"),
                                                      QStringLiteral("data two\r\n"),
                                                      QStringLiteral("end"),
                                                      QStringLiteral("begin Content-Disposition=form-data; name=\"x\""),
                                                      QStringLiteral("data three"),
                                                      QStringLiteral("end") }
                                     << QStringLiteral("finished");
        // An empty body still gives begin and end, with no data between.
        QTest::newRow("empty part") << QByteArray(part("a: 1\r\n", "") + "--XyZ--") << big << big
                                    << QStringList { QStringLiteral("begin a=1"), QStringLiteral("end") }
                                    << QStringLiteral("finished");
        // The next delimiter comes straight after the empty line that ends the headers, and the
        // part ends with no data event.
        QTest::newRow("part without body")
            << QByteArray("--XyZ\r\na: 1\r\n\r\n--XyZ--") << big << big
            << QStringList { QStringLiteral("begin a=1"), QStringLiteral("end") } << QStringLiteral("finished");
        // An empty header block yields "begin " with nothing after the space.
        QTest::newRow("part without headers")
            << QByteArray("--XyZ\r\n\r\nbody\r\n--XyZ--") << big << big
            << QStringList { QStringLiteral("begin "), QStringLiteral("data body"), QStringLiteral("end") }
            << QStringLiteral("finished");
        // Only CRLF followed by --XyZ ends a body; CRs and CRLFs anywhere else, the trailing
        // "\r\r\n" included, are body bytes.
        QTest::newRow("line breaks in the body")
            << QByteArray(part("a: 1\r\n", "\r\nx\r\n\r\ny\r\r\n") + "--XyZ--") << big << big
            << QStringList { QStringLiteral("begin a=1"), QStringLiteral("data \r\nx\r\n\r\ny\r\r\n"),
                             QStringLiteral("end") }
            << QStringLiteral("finished");
        // Each lookalike falls short of a delimiter in one way: text before the dashes, only one
        // dash, text or a lone dash after the boundary, padding followed by text, a shortened
        // boundary, or a CR with no LF. All of it must arrive as body.
        const QByteArray lookalikes = "x--XyZ\r\n-XyZ\r\n--XyZx\r\n--XyZ-x\r\n--XyZ \tx\r\n--Xy\r\n--XyZ\rx--XyZ";
        QTest::newRow("boundary-like text in the body")
            << QByteArray(part("a: 1\r\n", lookalikes) + "--XyZ--") << big << big
            << QStringList { QStringLiteral("begin a=1"), QStringLiteral("data ") + QString::fromLatin1(lookalikes),
                             QStringLiteral("end") }
            << QStringLiteral("finished");
        // The QByteArray is built with an explicit length of 4, so the NUL bytes are kept.
        QTest::newRow("binary body") << QByteArray(part("a: 1\r\n", QByteArray("\0\xff\r\0", 4)) + "--XyZ--") << big
                                     << big
                                     << QStringList { QStringLiteral("begin a=1"),
                                                      QStringLiteral("data ") + QString::fromLatin1("\0\xff\r\0", 4),
                                                      QStringLiteral("end") }
                                     << QStringLiteral("finished");
        // Blanks and tabs between a delimiter and its CRLF are padding; after the closing --XyZ--
        // anything may follow.
        QTest::newRow("transport padding")
            << QByteArray("--XyZ \t\r\na: 1\r\n\r\nx\r\n--XyZ  \r\nb: 2\r\n\r\ny\r\n--XyZ--  junk") << big << big
            << QStringList { QStringLiteral("begin a=1"), QStringLiteral("data x"), QStringLiteral("end"),
                             QStringLiteral("begin b=2"), QStringLiteral("data y"), QStringLiteral("end") }
            << QStringLiteral("finished");
        // Lines before the first real delimiter that only begin like one are preamble and are
        // ignored.
        QTest::newRow("preamble with lookalikes")
            << QByteArray("--XyZx\r\n--XyZ-\r\nnot yet\r\n" + part("a: 1\r\n", "x") + "--XyZ--") << big << big
            << QStringList { QStringLiteral("begin a=1"), QStringLiteral("data x"), QStringLiteral("end") }
            << QStringLiteral("finished");
        // Nothing after the closing delimiter is parsed, so a complete part in the epilogue gives
        // no events.
        QTest::newRow("epilogue with delimiters")
            << QByteArray(part("a: 1\r\n", "x") + "--XyZ--\r\n--XyZ\r\nb: 2\r\n\r\ny\r\n--XyZ--") << big << big
            << QStringList { QStringLiteral("begin a=1"), QStringLiteral("data x"), QStringLiteral("end") }
            << QStringLiteral("finished");
        // Values lose leading and trailing blanks and tabs but keep inner ones. A line starting
        // with a blank or tab continues the previous value and folds to a single space, so "a" and
        // " \t b" give "a b". Names keep their case, and an empty value is kept.
        QTest::newRow("header values trimmed, names as sent")
            << QByteArray(part("BasePath:  up loads \t\r\nX-Long: a\r\n \t b\r\nempty:\r\n", "x") + "--XyZ--") << big
            << big
            << QStringList { QStringLiteral("begin BasePath=up loads|X-Long=a b|empty="), QStringLiteral("data x"),
                             QStringLiteral("end") }
            << QStringLiteral("finished");
        // A body that holds only the closing delimiter is complete, with no parts.
        QTest::newRow("no parts") << QByteArray("--XyZ--") << big << big << QStringList() << QStringLiteral("finished");
        // Of "unfinished" only "unfi" is passed on. "\r\n--XyZ" is 7 bytes, so up to 6 trailing
        // bytes could still begin a delimiter and are held back: 10 − 6 = 4.
        QTest::newRow("missing closing delimiter")
            << QByteArray(part("a: 1\r\n", "x") + "--XyZ\r\nb: 2\r\n\r\nunfinished") << big << big
            << QStringList { QStringLiteral("begin a=1"), QStringLiteral("data x"), QStringLiteral("end"),
                             QStringLiteral("begin b=2"), QStringLiteral("data unfi") }
            << QStringLiteral("unfinished");
        // "--XyZ-" could still become the closing delimiter, so the part is not ended while the
        // rest is unknown.
        QTest::newRow("cut inside the closing delimiter")
            << QByteArray(part("a: 1\r\n", "x") + "--XyZ-") << big << big
            << QStringList { QStringLiteral("begin a=1"), QStringLiteral("data x") } << QStringLiteral("unfinished");
        // "--XyZz" is not a delimiter; without a delimiter no part starts and the stream stays
        // unfinished.
        QTest::newRow("no delimiter at all")
            << QByteArray("just text\r\n--XyZz") << big << big << QStringList() << QStringLiteral("unfinished");
        QTest::newRow("empty") << QByteArray() << big << big << QStringList() << QStringLiteral("unfinished");
        // The first part is fully reported before the error; the second part's bad header is
        // rejected before any begin.
        QTest::newRow("header without colon")
            << QByteArray(part("a: 1\r\n", "x") + part("no colon\r\n", "y") + "--XyZ--") << big << big
            << QStringList { QStringLiteral("begin a=1"), QStringLiteral("data x"), QStringLiteral("end") }
            << QStringLiteral("Malformed");
        // A header name with a blank, an empty name, and a folded line before any field each fail
        // before partBegin.
        QTest::newRow("header name with a blank") << QByteArray(part("a b: 1\r\n", "x") + "--XyZ--") << big << big
                                                  << QStringList() << QStringLiteral("Malformed");
        QTest::newRow("empty header name") << QByteArray(part(": 1\r\n", "x") + "--XyZ--") << big << big
                                           << QStringList() << QStringLiteral("Malformed");
        QTest::newRow("continuation first") << QByteArray(part(" a: 1\r\n", "x") + "--XyZ--") << big << big
                                            << QStringList() << QStringLiteral("Malformed");
        // Header lines must end in CRLF; a bare LF inside the header block is malformed.
        QTest::newRow("bare line feed in a header") << QByteArray(part("a: 1\nb: 2\r\n", "x") + "--XyZ--") << big << big
                                                    << QStringList() << QStringLiteral("Malformed");
        // maxPart is inclusive: a body of exactly 4 bytes passes.
        QTest::newRow("part at its limit")
            << QByteArray(part("a: 1\r\n", "1234") + "--XyZ--") << 4 << big
            << QStringList { QStringLiteral("begin a=1"), QStringLiteral("data 1234"), QStringLiteral("end") }
            << QStringLiteral("finished");
        // With a fifth byte the part is TooLarge; run() drops any data already sent for it, so
        // only its begin remains.
        QTest::newRow("part over its limit")
            << QByteArray(part("a: 1\r\n", "12345") + "--XyZ--") << 4 << big
            << QStringList { QStringLiteral("begin a=1") } << QStringLiteral("TooLarge");
        // The limit applies per part: the first part's 4 bytes do not count against the second.
        QTest::newRow("second part over its limit")
            << QByteArray(part("a: 1\r\n", "1234") + part("b: 2\r\n", "123456789012345678901234567890") + "--XyZ--")
            << 4 << big
            << QStringList { QStringLiteral("begin a=1"), QStringLiteral("data 1234"), QStringLiteral("end"),
                             QStringLiteral("begin b=2") }
            << QStringLiteral("TooLarge");
        // The header block counts its lines with their line breaks, the empty line included: 9 + 9 + 2.
        QTest::newRow("header block at its limit")
            << QByteArray(part("ab: 123\r\ncd: 456\r\n", "x") + "--XyZ--") << big << 20
            << QStringList { QStringLiteral("begin ab=123|cd=456"), QStringLiteral("data x"), QStringLiteral("end") }
            << QStringLiteral("finished");
        // One byte more than the row above, 21 against a limit of 20, fails before partBegin.
        QTest::newRow("header block over its limit") << QByteArray(part("ab: 123\r\ncd: 4567\r\n", "x") + "--XyZ--")
                                                     << big << 20 << QStringList() << QStringLiteral("TooLarge");
        // A header line with no CRLF must fail inside feed with TooLarge once it passes 18 bytes,
        // even though the line never ends.
        QTest::newRow("endless header line") << QByteArray("--XyZ\r\n" + QByteArray(100, 'a')) << big << 18
                                             << QStringList() << QStringLiteral("TooLarge");
    }

    void bodies()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, maxPart);
        QFETCH(int, maxHeader);
        QFETCH(QStringList, events);
        QFETCH(QString, end);
        // Limits take the part size first and the header size second.
        const Outcome outcome = run(body, {}, { std::uint64_t(maxPart), std::size_t(maxHeader) });
        QCOMPARE(outcome.events, events);
        QCOMPARE(outcome.end, end);
    }

    // However the body is cut into pieces, the same events come out.
    void splits_data() { bodies_data(); }

    void splits()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, maxPart);
        QFETCH(int, maxHeader);
        const MultipartParser::Limits limits { std::uint64_t(maxPart), std::size_t(maxHeader) };
        const Outcome whole = run(body, {}, limits);
        // Cuts run from 0 to size inclusive, so an empty first or last piece is fed as well; the
        // failing cut is printed.
        for (qsizetype cut = 0; cut <= body.size(); ++cut) {
            const Outcome two = run(body, { cut }, limits);
            QVERIFY2(two.events == whole.events && two.end == whole.end, qPrintable(QString::number(cut)));
        }
        // Offsets 1 to size-1 give one byte per feed call, which splits every delimiter and CRLF
        // across calls.
        std::vector<qsizetype> everyByte;
        for (qsizetype cut = 1; cut < body.size(); ++cut)
            everyByte.push_back(cut);
        const Outcome bytes = run(body, everyByte, limits);
        QCOMPARE(bytes.events, whole.events);
        QCOMPARE(bytes.end, whole.end);
    }

    // A handler's exception leaves feed unchanged. After it, the parser refuses all further input
    // with its own Error and does not report finished, even when given the closing delimiter.
    void handlerStopsTheParse()
    {
        Recorder recorder;
        recorder.refuse = true;
        MultipartParser parser("XyZ");
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, parser.feed(part("a: 1\r\n", "x").toStdString(), recorder));
        QCOMPARE(recorder.events, QStringList { QStringLiteral("begin a=1") });
        QVERIFY_THROWS_EXCEPTION(MultipartParser::Error, parser.feed("--XyZ--", recorder));
        QVERIFY(!parser.finished());
    }

    // value() compares names without case, returns the first of duplicate names, and matches whole
    // names only, so "inde" finds nothing.
    void headerValue()
    {
        MultipartParser::Header header;
        header.fields = { { "Index", "0" }, { "PATH", "v1" }, { "path", "v2" } };
        QCOMPARE(header.value("index"), std::optional<std::string>("0"));
        QCOMPARE(header.value("Path"), std::optional<std::string>("v1"));
        QVERIFY(!header.value("file"));
        QVERIFY(!header.value("inde"));
    }

    void boundaryOf_data()
    {
        QTest::addColumn<QByteArray>("contentType");
        // Empty rows expect no value; an empty boundary parameter is itself refused, so no row
        // expects an empty string.
        QTest::addColumn<QByteArray>("boundary"); // empty: none
        QTest::newRow("plain") << QByteArray("multipart/form-data; boundary=abc") << QByteArray("abc");
        // Quoted values may hold blanks and semicolons, and a backslash pair yields the character
        // that follows it.
        QTest::newRow("quoted") << QByteArray("multipart/form-data; boundary=\"a b;c\"") << QByteArray("a b;c");
        QTest::newRow("quoted pair") << QByteArray("multipart/form-data; boundary=\"a\\\"b\"") << QByteArray("a\"b");
        QTest::newRow("names without case") << QByteArray("Multipart/Form-Data; BOUNDARY=abc") << QByteArray("abc");
        QTest::newRow("other parameters")
            << QByteArray("multipart/mixed;charset=utf-8;boundary=x ; q=1") << QByteArray("x");
        // Parameters are split with quotes respected, so a boundary= inside a quoted value is not
        // a parameter.
        QTest::newRow("boundary inside a quoted value")
            << QByteArray("multipart/form-data; name=\"x; boundary=no\"; boundary=yes") << QByteArray("yes");
        QTest::newRow("first wins") << QByteArray("multipart/form-data; boundary=a; boundary=b") << QByteArray("a");
        QTest::newRow("qt form") << QByteArray("multipart/form-data; boundary=\"boundary_.oOo._MjA0OTk=\"")
                                 << QByteArray("boundary_.oOo._MjA0OTk=");
        // The media type must be multipart, matched as the whole type name, with a non-empty
        // subtype.
        QTest::newRow("not multipart") << QByteArray("text/plain; boundary=abc") << QByteArray();
        QTest::newRow("multipart inside a name")
            << QByteArray("application/x-multipart/x; boundary=abc") << QByteArray();
        QTest::newRow("no subtype") << QByteArray("multipart/; boundary=abc") << QByteArray();
        QTest::newRow("no boundary") << QByteArray("multipart/form-data") << QByteArray();
        QTest::newRow("empty boundary") << QByteArray("multipart/form-data; boundary=") << QByteArray();
        // An unclosed quote or a control character in the value gives no boundary.
        QTest::newRow("open quote") << QByteArray("multipart/form-data; boundary=\"abc") << QByteArray();
        QTest::newRow("control character") << QByteArray("multipart/form-data; boundary=\"a\rb\"") << QByteArray();
        QTest::newRow("empty") << QByteArray() << QByteArray();
    }

    void boundaryOf()
    {
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, boundary);
        const auto found = MultipartParser::boundaryOf(contentType.toStdString());
        // has_value must agree with whether a boundary is expected.
        QCOMPARE(found.has_value(), !boundary.isEmpty());
        if (found)
            QCOMPARE(QByteArray::fromStdString(*found), boundary);
    }
};

QTEST_GUILESS_MAIN(TestMultipartParser)
#include "TestMultipartParser.moc"
