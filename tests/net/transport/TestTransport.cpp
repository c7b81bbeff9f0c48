/*
 * Tests the transport layer: PayloadCipher against known vectors from a JSON file and against its
 * own piecewise Writer and Reader, AuthCode matching, AppException texts, ApiResponse outcomes,
 * and ApiClient posting to a LoopbackHttpServer. Each network test builds a server from a handler
 * lambda, makes a client with clientFor, posts, waits on the future, then checks the result and
 * the requests the server recorded. The client reads m_dataUri and m_authCode through lambdas on
 * every call, so a test sets them before posting. The handlers that encrypt use m_dataUri as the
 * cipher's key text, as the client does. Each `_data` table feeds the slot of the same name, which
 * fetches its columns.
 */
#include "DeepJson.h"
#include "FutureWait.h"
#include "LoopbackHttpServer.h"
#include "data/AppException.h"
#include "net/transport/ApiClient.h"
#include "net/transport/AuthCode.h"
#include "net/transport/PayloadCipher.h"

#include <QFile>
#include <QHttpMultiPart>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QTest>
#include <algorithm>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using Kind = ApiClient::ResponseKind;

namespace {

// Reads the shared test vectors. ZAVA_SOURCE_DIR is joined to the path at compile time, and a file
// that cannot be opened stops the whole run with qFatal instead of giving zero rows.
QJsonObject vectors()
{
    QFile file(QStringLiteral(ZAVA_SOURCE_DIR "/tests/support/cipher-vectors.json"));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read the cipher vectors");
    // Text that is not a JSON object gives an empty object here, so the data functions would then
    // add no rows.
    return QJsonDocument::fromJson(file.readAll()).object();
}

Json parseText(const QString& text)
{
    return Json::parse(text.toStdString());
}

// A message encrypted from pieces of `step` bytes.
QString writtenInPieces(const PayloadCipher& cipher, const QString& keyText, const QByteArray& plain, qsizetype step)
{
    // The Writer is told the full plaintext size up front; bigMessageInPieces shows that adding
    // past it throws std::logic_error.
    PayloadCipher::Writer writer(cipher, keyText, size_t(plain.size()));
    for (qsizetype at = 0; at < plain.size(); at += step)
        writer.add(std::string_view(plain.constData() + at, size_t(std::min(step, plain.size() - at))));
    return QString::fromStdString(writer.finish());
}

// A message decrypted from pieces of `step` characters of its Base64 text.
QByteArray readInPieces(const PayloadCipher& cipher, const QString& keyText, const QByteArray& base64, qsizetype step)
{
    PayloadCipher::Reader reader(cipher, keyText);
    for (qsizetype at = 0; at < base64.size(); at += step)
        reader.add(QByteArrayView(base64).sliced(at, std::min(step, base64.size() - at)));
    return reader.finish();
}

// What decrypting gives as UTF-8, or "fails".
template<typename Decrypt> QByteArray decryptedOrFails(Decrypt decrypt)
{
    // Only std::runtime_error becomes "fails". Any other exception escapes and fails the test, so
    // a logic error is never counted as an expected decryption failure.
    try {
        return decrypt();
    } catch (const std::runtime_error&) {
        return "fails";
    }
}

} // namespace

class TestTransport : public QObject
{
    Q_OBJECT

    PayloadCipher m_cipher;
    // Read through the client's lambda on every request, so assigning it later changes the code
    // the next request sends.
    QString m_authCode;
    // Also the key text of every encryption in these tests, since the client encrypts with its
    // data address.
    QString m_dataUri;

    // A client whose data address is the server's and whose auth code is m_authCode.
    std::unique_ptr<ApiClient> clientFor(const QString& address)
    {
        m_dataUri = address;
        // Both lambdas capture this rather than copies, so the client always sees the current
        // values of both fields.
        return std::make_unique<ApiClient>([this] { return m_dataUri; }, [this] { return m_authCode; });
    }

    // A server that answers every POST like the interconnect server does: the decrypted request body must be
    // the JSON "null", and the answer is the encrypted envelope.
    LoopbackHttpServer::Response envelopeAnswer(const LoopbackHttpServer::Request& request, const Json& data)
    {
        // Copied once, so the request is decrypted and the answer encrypted with the same key
        // text.
        const QString key = m_dataUri;
        Json envelope = Json::object();
        const QString sent = m_cipher.decrypt(key, QString::fromLatin1(request.body));
        envelope["success"] = true;
        envelope["message"] = "success";
        // The decrypted request text is echoed as the first data item. For a post with no body,
        // postCustom then sees the data dump as ["null","ok"].
        envelope["data"] = Json::array({ toStdString(sent), data });
        // The body is the encrypted envelope, sent as Latin-1 bytes, and no extra headers are
        // added; the Base64 text is ASCII, so no character is lost.
        return { 200, m_cipher.encrypt(key, toQString(envelope.dump())).toLatin1(), {} };
    }

private slots:
    void knownAnswers_data()
    {
        QTest::addColumn<QString>("keyText");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("plaintext");
        QTest::addColumn<QString>("ciphertext");
        const QJsonObject all = vectors();
        // The vectors hold for m_cipher only if the file's IV is the one a default-constructed
        // PayloadCipher uses.
        QCOMPARE(all.value(QStringLiteral("iv")).toString(), QString::fromLatin1(PayloadCipher::kDefaultIv));
        for (const QJsonValue& v : all.value(QStringLiteral("encrypt")).toArray()) {
            const QJsonObject c = v.toObject();
            // The row is named by the vector's "name" field; newRow takes a char string, hence the
            // UTF-8 bytes.
            QTest::newRow(c.value(QStringLiteral("name")).toString().toUtf8())
                << c.value(QStringLiteral("keyText")).toString() << c.value(QStringLiteral("key")).toString()
                << c.value(QStringLiteral("plaintext")).toString() << c.value(QStringLiteral("ciphertext")).toString();
        }
    }

    void knownAnswers()
    {
        QFETCH(QString, keyText);
        QFETCH(QString, key);
        QFETCH(QString, plaintext);
        QFETCH(QString, ciphertext);
        // keyFor turns the key text into the key bytes, which the vector gives as text.
        QCOMPARE(PayloadCipher::keyFor(keyText), key.toUtf8());
        QCOMPARE(m_cipher.encrypt(keyText, plaintext), ciphertext);
        QCOMPARE(m_cipher.encrypt(keyText, plaintext), ciphertext); // no state carried over
        QCOMPARE(m_cipher.decrypt(keyText, ciphertext), plaintext);
        // The padded length is the UTF-8 size rounded down to a 16-byte block, plus one whole
        // block. A size that is already a multiple of 16 still gains 16: "null" is 4 bytes and
        // gives 16, and 16 bytes give 32.
        const qsizetype bytes = plaintext.toUtf8().size() / 16 * 16 + 16;
        // Four Base64 characters per started group of three bytes: 16 bytes give (16 + 2) / 3 * 4
        // = 24 characters.
        QCOMPARE(ciphertext.size(), (bytes + 2) / 3 * 4);
        // The same texts from the pieces of a message, and from the bytes of an answer.
        QCOMPARE(writtenInPieces(m_cipher, keyText, plaintext.toUtf8(), 5), ciphertext);
        // decryptBase64 takes the raw answer bytes and gives UTF-8 bytes, not a QString.
        QCOMPARE(m_cipher.decryptBase64(keyText, ciphertext.toLatin1()), plaintext.toUtf8());
        // A step of 3 splits the four-character Base64 groups.
        QCOMPARE(readInPieces(m_cipher, keyText, ciphertext.toLatin1(), 3), plaintext.toUtf8());
    }

    void lenientText_data()
    {
        QTest::addColumn<QString>("keyText");
        QTest::addColumn<QString>("ciphertext");
        QTest::addColumn<QString>("plaintext");
        // These rows come from the "decryptLenient" list: ciphertexts that decrypt accepts though
        // they differ from what encrypt writes.
        for (const QJsonValue& v : vectors().value(QStringLiteral("decryptLenient")).toArray()) {
            const QJsonObject c = v.toObject();
            QTest::newRow(c.value(QStringLiteral("name")).toString().toUtf8())
                << c.value(QStringLiteral("keyText")).toString() << c.value(QStringLiteral("ciphertext")).toString()
                << c.value(QStringLiteral("plaintext")).toString();
        }
    }

    void lenientText()
    {
        QFETCH(QString, keyText);
        QFETCH(QString, ciphertext);
        QFETCH(QString, plaintext);
        // The text and byte entry points must be equally lenient.
        QCOMPARE(m_cipher.decrypt(keyText, ciphertext), plaintext);
        QCOMPARE(m_cipher.decryptBase64(keyText, ciphertext.toLatin1()), plaintext.toUtf8());
    }

    void badCiphertextFails_data()
    {
        QTest::addColumn<QString>("keyText");
        QTest::addColumn<QString>("ciphertext");
        for (const QJsonValue& v : vectors().value(QStringLiteral("decryptFails")).toArray()) {
            const QJsonObject c = v.toObject();
            QTest::newRow(c.value(QStringLiteral("name")).toString().toUtf8())
                << c.value(QStringLiteral("keyText")).toString() << c.value(QStringLiteral("ciphertext")).toString();
        }
        // Characters outside Latin-1 must make both decrypt paths throw rather than be dropped or
        // mapped.
        QTest::newRow("non-Latin text") << QStringLiteral("http://h:1") << QStringLiteral("密码密码");
        // The ciphertext is a real encryption under another key text, so the failure can only come
        // from the non-ASCII host in the key text. ivIsASetting shows that encrypt throws on such
        // a key text too.
        QTest::newRow("key text with non-ASCII host")
            << QStringLiteral("http://例子.cn:80") << m_cipher.encrypt(QStringLiteral("http://h:1"), QString());
    }

    void badCiphertextFails()
    {
        QFETCH(QString, keyText);
        QFETCH(QString, ciphertext);
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, m_cipher.decrypt(keyText, ciphertext));
        // This call uses toUtf8, where other tests use toLatin1, so the non-Latin row reaches
        // decryptBase64 as multi-byte sequences, which must fail too.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, m_cipher.decryptBase64(keyText, ciphertext.toUtf8()));
    }

    // An answer's bytes, decrypted in pieces as they arrive, give what decrypt() gives for the whole text, and
    // fail where it fails.
    void readerAsDecrypt_data()
    {
        QTest::addColumn<QByteArray>("base64");
        const QString key = QStringLiteral("http://192.168.1.5:8080");
        // "null" is 4 bytes padded to 16, which gives 24 Base64 characters ending in "==".
        const QByteArray null = m_cipher.encrypt(key, QStringLiteral("null")).toLatin1();
        QTest::newRow("two padding characters") << null;
        // 17 bytes pad to 32, and 32 is two more than a multiple of three, so the text ends in one
        // "=".
        QTest::newRow("one padding character") << m_cipher.encrypt(key, QStringLiteral("0123456789abcdefg")).toLatin1();
        QTest::newRow("no padding") << m_cipher.encrypt(key, QString(31, QLatin1Char('x'))).toLatin1();
        const QByteArray alphabet("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/");
        QByteArray loose = null;
        // In the 24-character text of 16 bytes, characters 20 and 21 carry the last byte: all 6
        // bits of character 20, then 2 bits of character 21, whose other 4 bits are unused. XOR 1
        // flips the lowest of character 21's six bits, which is one of the unused ones.
        loose[21] = alphabet[alphabet.indexOf(loose[21]) ^ 1]; // a bit the decoding drops
        QTest::newRow("unused bits set") << loose;
        // A byte order mark at the start and another further on check that every path treats it
        // the same wherever it stands.
        QTest::newRow("byte order mark first")
            << m_cipher.encrypt(key, QChar(0xFEFF) + QStringLiteral("{}")).toLatin1();
        QTest::newRow("byte order mark later")
            << m_cipher.encrypt(key, QStringLiteral("{}") + QChar(0xFEFF)).toLatin1();
        // From here on the rows break the Base64 layout. The test does not say whether each one is
        // refused, only that the reader and decryptBase64 agree with decrypt.
        QTest::newRow("padding in the middle") << null + null;
        QTest::newRow("a group of padding") << null + "====";
        // 24 characters with three of them padding, more than any group can carry.
        QTest::newRow("padding alone") << QByteArray(21, 'A') + "===";
        QTest::newRow("line break") << null + "\n";
        // '-' belongs to the URL-safe alphabet, not to the standard one spelled out above.
        QTest::newRow("URL alphabet") << QByteArray(23, 'A') + "-";
        // 23 characters, one short of a whole group.
        QTest::newRow("cut short") << null.chopped(1);
        QTest::newRow("empty") << QByteArray();
    }

    void readerAsDecrypt()
    {
        QFETCH(QByteArray, base64);
        const QString key = QStringLiteral("http://192.168.1.5:8080");
        const QByteArray expected
            = decryptedOrFails([&] { return m_cipher.decrypt(key, QString::fromLatin1(base64)).toUtf8(); });
        QCOMPARE(decryptedOrFails([&] { return m_cipher.decryptBase64(key, base64); }), expected);
        // 1, 3 and 7 are each coprime to 4, so piece ends fall at every position inside a Base64
        // group.
        for (qsizetype step : { 1, 3, 7 })
            QCOMPARE(decryptedOrFails([&] { return readInPieces(m_cipher, key, base64, step); }), expected);
    }

    // A big answer crosses every internal boundary of the writer and the reader.
    void bigMessageInPieces()
    {
        const QString key = QStringLiteral("http://192.168.1.5:8080");
        QString text;
        // The loop runs until the text holds at least 200000 UTF-16 units. Each Chinese character
        // takes three bytes in UTF-8, so plain is longer than text.
        for (int i = 0; text.size() < 200000; ++i)
            text += QStringLiteral("{\"id\":\"v%1\",\"title\":\"标题 %1\"},").arg(i);
        const QByteArray plain = text.toUtf8();
        const QString whole = m_cipher.encrypt(key, text);
        // 997 is a multiple of neither 16 nor 3, so piece ends land at varied offsets inside
        // blocks.
        QCOMPARE(writtenInPieces(m_cipher, key, plain, 997), whole);
        // A single piece of the whole size must match as well.
        QCOMPARE(writtenInPieces(m_cipher, key, plain, plain.size()), whole);
        // 4093 is one more than a multiple of 4, so the reader's pieces end inside groups.
        QCOMPARE(readInPieces(m_cipher, key, whole.toLatin1(), 4093), plain);
        PayloadCipher::Writer wrong(m_cipher, key, 10);
        // This 19-byte piece exceeds the 10 bytes the writer was promised.
        QVERIFY_THROWS_EXCEPTION(std::logic_error, wrong.add("more than ten bytes"));
    }

    void ivIsASetting()
    {
        const QString key = QStringLiteral("http://192.168.1.5:8080");
        const PayloadCipher other(QStringLiteral("0123456789abcdef"));
        // Same key text, different IV, different ciphertext, which shows the IV reaches the
        // encryption.
        QVERIFY(other.encrypt(key, QStringLiteral("null")) != m_cipher.encrypt(key, QStringLiteral("null")));
        QCOMPARE(other.decrypt(key, other.encrypt(key, QStringLiteral("null"))), QStringLiteral("null"));
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, PayloadCipher(QStringLiteral("short")));
        // This has sixteen characters yet is refused, so a count of characters alone does not make
        // an IV acceptable.
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument,
                                 PayloadCipher(QStringLiteral("密码密码密码密码密码密码密码密码")));
        // encrypt refuses a key text with a non-ASCII host, even for an empty plaintext.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, m_cipher.encrypt(QStringLiteral("http://例子.cn"), QString()));
    }

    void authCode_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("presented");
        QTest::addColumn<bool>("accepted");
        // With no password set, any code is accepted, empty or not.
        QTest::newRow("no password, empty code") << QString() << QString() << true;
        QTest::newRow("no password, any code") << QString() << QStringLiteral("x") << true;
        QTest::newRow("right code") << QStringLiteral("admin") << QStringLiteral("21232f297a57a5a743894a0e4a801fc3")
                                    << true;
        QTest::newRow("Chinese password")
            << QStringLiteral("密码") << QStringLiteral("a8105204604a0b11e916f3879aae3b0b") << true;
        // Matching is case-sensitive: the same code in upper case is refused.
        QTest::newRow("upper-case code") << QStringLiteral("admin")
                                         << QStringLiteral("21232F297A57A5A743894A0E4A801FC3") << false;
        QTest::newRow("empty code") << QStringLiteral("admin") << QString() << false;
        // Only the full code matches; a prefix or a longer string is refused.
        QTest::newRow("prefix of the code") << QStringLiteral("admin") << QStringLiteral("21232f297a57a5a7") << false;
        QTest::newRow("code and more") << QStringLiteral("admin") << QStringLiteral("21232f297a57a5a743894a0e4a801fc3x")
                                       << false;
    }

    void authCode()
    {
        QFETCH(QString, password);
        QFETCH(QString, presented);
        QFETCH(bool, accepted);
        QCOMPARE(AuthCode::accepts(presented, password), accepted);
        // For an accepted code with a password, AuthCode::of must give exactly that code, so of
        // gives the lower-case form. With no password there is no code to compare.
        if (accepted && !password.isEmpty())
            QCOMPARE(AuthCode::of(password), presented);
    }

    void exceptionText()
    {
        // toString gives "AppException: Type:<type>, Message:<message>"; general uses the type
        // name AppException.
        QCOMPARE(AppException::general(QStringLiteral("x")).toString(),
                 QStringLiteral("AppException: Type:AppException, Message:x"));
        // what() gives the same text; an auth error carries an empty message.
        QCOMPARE(QString::fromUtf8(AppException::authError().what()),
                 QStringLiteral("AppException: Type:AuthError, Message:"));
    }

    void outcome_data()
    {
        QTest::addColumn<QString>("envelope");
        QTest::addColumn<QString>("result"); // JSON of the data, or the exception's text
        QTest::newRow("success") << R"({"success":true,"message":"success","data":[1,"a"]})"
                                 << R"([1,"a"])";
        QTest::newRow("auth refused") << R"({"success":false,"message":"AuthError","data":false})"
                                      << "AppException: Type:AuthError, Message:";
        QTest::newRow("other failure") << R"({"success":false,"message":"disk full","data":null})"
                                       << "AppException: Type:AppException, Message:disk full";
    }

    void outcome()
    {
        QFETCH(QString, envelope);
        QFETCH(QString, result);
        // parseText builds Json from the row's text, and fromJson reads success, message and data
        // from it.
        const ApiResponse response = ApiResponse::fromJson(parseText(envelope));
        try {
            // outcome gives the data on success. On a failure row it must throw, or its dump would
            // be compared with the exception text and fail.
            QCOMPARE(toQString(response.outcome().dump()), result);
        } catch (const AppException& e) {
            QCOMPARE(e.toString(), result);
        }
    }

    void postCustom_data()
    {
        QTest::addColumn<QString>("authCode");
        // The auth_code header must be present even when the code is empty.
        QTest::newRow("empty code is still sent") << QString();
        QTest::newRow("a code") << QStringLiteral("21232f297a57a5a743894a0e4a801fc3");
    }

    void postCustom()
    {
        QFETCH(QString, authCode);
        m_authCode = authCode;
        LoopbackHttpServer server([this](const auto& request) { return envelopeAnswer(request, "ok"); });
        auto client = clientFor(server.address());
        // With no kind given, the result holds an ApiResponse.
        auto future = client->post(QStringLiteral("/api/n1/vault/load"));
        QVERIFY(waitFor(future));
        const auto response = std::get<ApiResponse>(future.result());
        QVERIFY(response.success);
        QCOMPARE(response.message, QStringLiteral("success"));
        // "null" is the decrypted body the client sent for a post with no body; "ok" is the
        // handler's own data.
        QCOMPARE(toQString(response.data.dump()), QStringLiteral(R"(["null","ok"])"));
        // Exactly one request reached the server, so the client neither retried nor probed first.
        QCOMPARE(server.requests().size(), 1);
        const auto& request = server.requests().constFirst();
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.target, QByteArray("/api/n1/vault/load"));
        QVERIFY(request.headers.contains("auth_code"));
        QCOMPARE(request.headers.value("auth_code"), authCode.toLatin1());
    }

    void responseKinds_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("expected");
        // The text includes Chinese, so Plain must decode the body as UTF-8.
        const QByteArray text = QStringLiteral("zava 1.0 青梧").toUtf8();
        QTest::newRow("plain") << int(Kind::Plain) << text << QStringLiteral("zava 1.0 青梧");
        // The keys come as "b" then "a", so Json must keep the server's key order when dumped.
        QTest::newRow("json") << int(Kind::Json) << QByteArray(R"({"b":[1,2],"a":"x"})")
                              << QStringLiteral(R"({"b":[1,2],"a":"x"})");
        // Three bytes, including 0 and 0xff, compared as hex so that no text decoding can alter
        // them.
        QTest::newRow("bytes") << int(Kind::Bytes) << QByteArray("\x00\x01\xff", 3) << QStringLiteral("0001ff");
        QTest::newRow("stream") << int(Kind::Stream) << QByteArray(100000, 'z') << QStringLiteral("100000");
    }

    void responseKinds()
    {
        QFETCH(int, kind);
        QFETCH(QByteArray, body);
        QFETCH(QString, expected);
        LoopbackHttpServer server([body](const auto&) { return LoopbackHttpServer::Response { 200, body, {} }; });
        auto client = clientFor(server.address());
        // The kind is the last argument, and the result variant then holds the matching type.
        auto future = client->post(QStringLiteral("/info"), nullptr, true, QString(), Kind(kind));
        QVERIFY(waitFor(future));
        const ApiClient::Result result = future.result();
        QString got;
        switch (Kind(kind)) {
        case Kind::Plain:
            got = std::get<QString>(result);
            break;
        case Kind::Json:
            got = toQString(std::get<Json>(result).dump());
            break;
        case Kind::Bytes:
            got = QString::fromLatin1(std::get<QByteArray>(result).toHex());
            break;
        case Kind::Stream: {
            ApiClient::Stream stream = std::get<ApiClient::Stream>(result);
            qint64 total = 0;
            // QTRY_VERIFY_WITH_TIMEOUT re-evaluates the comma expression on each try for up to
            // 10000 ms, draining what has arrived before testing isFinished.
            QTRY_VERIFY_WITH_TIMEOUT((total += stream->readAll().size(), stream->isFinished()), 10000);
            // Bytes that came with the final try are read after the loop.
            total += stream->readAll().size();
            QCOMPARE(stream->error(), QNetworkReply::NoError);
            got = QString::number(total);
            break;
        }
        case Kind::Custom:
            // No row uses Custom; the case keeps the switch complete.
            QFAIL("not a case here");
        }
        QCOMPARE(got, expected);
    }

    void failuresRaise_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("encrypted");
        QTest::addColumn<QString>("message");
        // "encrypted" says whether the handler encrypts the body with the current key text before
        // answering.
        QTest::newRow("server error") << 500 << QByteArray("oops") << false << QStringLiteral("HTTP 500");
        QTest::newRow("not found") << 404 << QByteArray() << false << QStringLiteral("HTTP 404");
        // Every answer carries a Location header. A 302 must fail with its status, and the single
        // request checked below shows the client did not follow it.
        QTest::newRow("redirect is not followed") << 302 << QByteArray() << false << QStringLiteral("HTTP 302");
        // Plain "{}" is not a ciphertext, so reading it fails before any parsing.
        QTest::newRow("answer not encrypted")
            << 200 << QByteArray("{}") << false << QStringLiteral("unreadable answer");
        // These rows decrypt fine, so the failure comes from the envelope itself: not an object,
        // success not a boolean, or not JSON.
        QTest::newRow("envelope not an object")
            << 200 << QByteArray("[]") << true << QStringLiteral("unreadable answer");
        QTest::newRow("success not a boolean")
            << 200 << QByteArray(R"({"success":1})") << true << QStringLiteral("unreadable answer");
        QTest::newRow("not JSON") << 200 << QByteArray("{success") << true << QStringLiteral("unreadable answer");
    }

    void failuresRaise()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, encrypted);
        QFETCH(QString, message);
        // The handler captures by reference. The server is declared after the fetched locals, so
        // it is destroyed before them.
        LoopbackHttpServer server([&](const auto&) {
            const QByteArray answer
                = encrypted ? m_cipher.encrypt(m_dataUri, QString::fromUtf8(body)).toLatin1() : body;
            return LoopbackHttpServer::Response { status, answer, { { "Location", "http://127.0.0.1:9/elsewhere" } } };
        });
        auto client = clientFor(server.address());
        auto future = client->post(QStringLiteral("/auth"), "code");
        QVERIFY(waitFor(future));
        // failureOf gives the error text, which is empty when the call succeeded.
        const QString failure = failureOf(future);
        // Only a substring is required, and the full text is printed when it is missing.
        QVERIFY2(failure.contains(message), qPrintable(failure));
        QCOMPARE(server.requests().size(), 1);
    }

    // Another device's answer nested deeper than the limit is refused like one that is not JSON.
    void deepAnswersAreUnreadable_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("depth");
        // Custom and Records answers are encrypted envelopes; Json answers are sent as plain text.
        const std::pair<const char*, Kind> kinds[]
            = { { "envelope", Kind::Custom }, { "records", Kind::Records }, { "json", Kind::Json } };
        for (const auto& [name, kind] : kinds) {
            // 63, 64 and 65 sit around the limit of 64 levels; 200000 is far beyond it.
            for (const int depth : { 63, 64, 65, 200000 })
                QTest::addRow("%s, %d deep", name, depth) << int(kind) << depth;
        }
    }

    void deepAnswersAreUnreadable()
    {
        QFETCH(int, kind);
        QFETCH(int, depth);
        // The envelope's object and its "data" list are two of the levels.
        const QByteArray plain = Kind(kind) == Kind::Json
            ? DeepJson::lists(depth)
            : R"({"success":true,"message":"success","data":)" + DeepJson::lists(depth - 1) + "}";
        LoopbackHttpServer server([&](const auto&) {
            const QByteArray body
                = Kind(kind) == Kind::Json ? plain : m_cipher.encrypt(m_dataUri, QString::fromUtf8(plain)).toLatin1();
            return LoopbackHttpServer::Response { 200, body, {} };
        });
        auto client = clientFor(server.address());
        auto future = client->post(QStringLiteral("/api/n1/vault/load"), nullptr, true, QString(), Kind(kind));
        QVERIFY(waitFor(future));
        // A load's records are read one by one, each held to the limit on its own.
        const int deepest = Kind(kind) == Kind::Records ? depth - 2 : depth;
        const QString failure = failureOf(future);
        // 64 is the deepest answer accepted.
        if (deepest <= 64) {
            QVERIFY2(failure.isEmpty(), qPrintable(failure));
            return;
        }
        QVERIFY2(failure.contains(QLatin1String("unreadable answer")), qPrintable(failure));
    }

    void refusedConnectionRaises()
    {
        QString address;
        {
            // The server is destroyed at the end of this block, so its address then points at a
            // port that refuses connections.
            LoopbackHttpServer gone([](const auto&) { return LoopbackHttpServer::Response {}; });
            address = gone.address();
        }
        auto client = clientFor(address);
        auto future = client->post(QStringLiteral("/info"), nullptr, true, QString(), Kind::Plain);
        QVERIFY(waitFor(future));
        // The failure text of a refused connection contains "failed".
        QVERIFY(failureOf(future).contains(QStringLiteral("failed")));
    }

    void connectionTimeout()
    {
        // A listener whose queue is full takes no more connections: the next one neither completes nor fails.
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        // Port 0 in a zeroed address lets the system pick a free port, which getsockname reads
        // back.
        sockaddr_in addr {};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        QVERIFY(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0);
        // A backlog of 0 asks for the smallest queue the system allows.
        QVERIFY(::listen(fd, 0) == 0);
        socklen_t length = sizeof addr;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length);
        const QString address = QStringLiteral("http://127.0.0.1:%1").arg(ntohs(addr.sin_port));
        std::vector<std::unique_ptr<QTcpSocket>> fillers;
        // Four fillers, so that whatever minimum the system keeps, some connection takes the
        // queue's place.
        for (int i = 0; i < 4; ++i) {
            fillers.push_back(std::make_unique<QTcpSocket>());
            fillers.back()->connectToHost(QHostAddress::LocalHost, ntohs(addr.sin_port));
        }
        // The queue is full once one of them got in.
        QTRY_VERIFY(std::any_of(fillers.begin(), fillers.end(),
                                [](const auto& s) { return s->state() == QAbstractSocket::ConnectedState; }));

        auto client = clientFor(address);
        // The 300 limit covers connecting; the wait below allows 10000 ms for the failure to
        // arrive.
        client->setConnectTimeout(300);
        auto future = client->post(QStringLiteral("/info"), nullptr, true, QString(), Kind::Plain);
        const bool finished = waitFor(future, 10000);
        ::close(fd);
        QVERIFY(finished);
        const QString failure = failureOf(future);
        QVERIFY2(failure.contains(QStringLiteral("within two seconds")), qPrintable(failure));
    }

    void longTransferIsNotCutOff()
    {
        LoopbackHttpServer server([](const auto&) {
            return LoopbackHttpServer::Response { 200, QByteArray("slow"), {}, 900 };
        });
        auto client = clientFor(server.address());
        // The connect timeout set here is shorter than the answer's delay, yet the call must still
        // succeed with "slow", so the timeout does not cut off a transfer once connected.
        client->setConnectTimeout(200);
        auto future = client->post(QStringLiteral("/info"), nullptr, true, QString(), Kind::Plain);
        QVERIFY(waitFor(future));
        QCOMPARE(failureOf(future), QString());
        QCOMPARE(std::get<QString>(future.result()), QStringLiteral("slow"));
    }

    void noCookies()
    {
        LoopbackHttpServer server([](const auto&) {
            // Every answer sets a cookie.
            return LoopbackHttpServer::Response { 200, QByteArray("x"), { { "Set-Cookie", "session=abc; Path=/" } } };
        });
        auto client = clientFor(server.address());
        for (int i = 0; i < 2; ++i) {
            auto future = client->post(QStringLiteral("/info"), nullptr, true, QString(), Kind::Plain);
            QVERIFY(waitFor(future));
        }
        QCOMPARE(server.requests().size(), 2);
        // The second request must not send it back.
        QVERIFY(!server.requests().at(1).headers.contains("cookie"));
    }

    void multipartAndWholeUrl()
    {
        // This code must appear both in the URL query and as a header.
        m_authCode = QStringLiteral("c0de");
        LoopbackHttpServer server([this](const auto&) {
            Json ok = { { "success", true }, { "message", "success" }, { "data", nullptr } };
            return LoopbackHttpServer::Response { 200,
                                                  m_cipher.encrypt(m_dataUri, toQString(ok.dump())).toLatin1(),
                                                  {} };
        });
        auto client = clientFor(server.address());
        // A form with one part, whose extra "index" header must reach the server inside the body.
        auto* form = new QHttpMultiPart(QHttpMultiPart::FormDataType);
        QHttpPart part;
        part.setHeader(QNetworkRequest::ContentDispositionHeader, QStringLiteral(R"(form-data; name="file")"));
        part.setRawHeader("index", "0");
        part.setBody("block");
        form->append(part);
        // post is given the whole URL from url(), not a path, and the auth_code query in it is
        // kept.
        auto future = client->post(client->url({ QStringLiteral("file/upload") }).toString(), form);
        QVERIFY(waitFor(future));
        QVERIFY(std::get<ApiResponse>(future.result()).success);
        const auto& request = server.requests().constFirst();
        // The single segment "file/upload" keeps its slash.
        QCOMPARE(request.target, QByteArray("/file/upload?auth_code=c0de"));
        QCOMPARE(request.headers.value("auth_code"), QByteArray("c0de"));
        QVERIFY(request.headers.value("content-type").startsWith("multipart/form-data"));
        QVERIFY(request.body.contains("index: 0"));
        QVERIFY(request.body.contains("block"));
    }

    void localModeHasNoServer()
    {
        auto client = clientFor(QStringLiteral("file:////home/u/.local/share/qingwu/zava"));
        auto future = client->post(QStringLiteral("/info"));
        QVERIFY(waitFor(future));
        QVERIFY(!failureOf(future).isEmpty());
    }

    void url_data()
    {
        QTest::addColumn<QStringList>("segments");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("expected");
        // Each segment is percent-encoded on its own, and the code is appended as the auth_code
        // query.
        QTest::newRow("attachment") << QStringList { "uploads", "v1", "a.txt" } << "c0de"
                                    << "http://192.168.1.5:7780/uploads/v1/a.txt?auth_code=c0de";
        // An empty code still gives "auth_code=".
        QTest::newRow("empty code") << QStringList { "uploads", "v1", "a.txt" } << ""
                                    << "http://192.168.1.5:7780/uploads/v1/a.txt?auth_code=";
        QTest::newRow("route of two parts") << QStringList { "file/upload" } << "c"
                                            << "http://192.168.1.5:7780/file/upload?auth_code=c";
        QTest::newRow("blank and Chinese")
            << QStringList { "uploads", "v1", "我的 文件.txt" } << "c"
            << "http://192.168.1.5:7780/uploads/v1/%E6%88%91%E7%9A%84%20%E6%96%87%E4%BB%B6.txt?auth_code=c";
        // '#' and '?' are encoded, so they cannot start a fragment or a query.
        QTest::newRow("characters that end a path stay in the name")
            << QStringList { "uploads", "v1", "a#1?.txt" } << "c"
            << "http://192.168.1.5:7780/uploads/v1/a%231%3F.txt?auth_code=c";
        // '%' becomes %25, so an already encoded "%20" arrives as the literal text "%20".
        QTest::newRow("percent stays a percent") << QStringList { "uploads", "v1", "a%20b" } << "c"
                                                 << "http://192.168.1.5:7780/uploads/v1/a%2520b?auth_code=c";
    }

    void url()
    {
        QFETCH(QStringList, segments);
        QFETCH(QString, code);
        QFETCH(QString, expected);
        m_authCode = code;
        auto client = clientFor(QStringLiteral("http://192.168.1.5:7780"));
        // FullyEncoded shows every escape that the expected texts spell out.
        QCOMPARE(client->url(segments).toString(QUrl::FullyEncoded), expected);
    }
};

QTEST_GUILESS_MAIN(TestTransport)
#include "TestTransport.moc"
