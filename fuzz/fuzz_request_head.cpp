// A request head as the server reads it: Beast's parser with the server's head limit, then the target, the
// Host header's key text, the query and its logged form, and the file a download would name.
#include "FuzzCheck.h"
#include "net/server/RequestTarget.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <boost/beast/http.hpp>

namespace http = boost::beast::http;

namespace {

// A data folder with a file, a link out of it, a link to itself, a dangling link and a loop.
QString scratchRoot()
{
    const QString base = QDir::tempPath() + QStringLiteral("/zava-fuzz-request-head");
    const QString root = base + QStringLiteral("/data");
    QDir().mkpath(root + QStringLiteral("/uploads/v1"));
    QDir().mkpath(base + QStringLiteral("/outside"));
    QFile file(root + QStringLiteral("/uploads/v1/a.txt"));
    if (file.open(QIODevice::WriteOnly))
        file.write("a");
    QFile::link(base + QStringLiteral("/outside"), root + QStringLiteral("/uploads/out"));
    QFile::link(root, root + QStringLiteral("/uploads/self"));
    QFile::link(base + QStringLiteral("/outside/missing"), root + QStringLiteral("/dangling"));
    QFile::link(root + QStringLiteral("/loop"), root + QStringLiteral("/loop"));
    return root;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const QString root = scratchRoot();
    static const QString inside = QFileInfo(root).canonicalFilePath() + QLatin1Char('/');

    http::request_parser<http::empty_body> parser;
    parser.header_limit(16 * 1024);
    boost::beast::error_code error;
    parser.put(boost::asio::buffer(data, size), error);
    if (!parser.is_header_done())
        return 0;
    const auto& request = parser.get();

    const auto host = request[http::field::host];
    const QString keyText = RequestTarget::keyText(std::string_view(host.data(), host.size()));
    FUZZ_CHECK(keyText.startsWith(QLatin1String("http://")));

    const auto target = request.target();
    const auto parsed = RequestTarget::parse(std::string_view(target.data(), target.size()));
    if (!parsed)
        return 0;
    FUZZ_CHECK(parsed->path().startsWith(QLatin1Char('/')));
    FUZZ_CHECK(!parsed->path().contains(QChar(0)));
    parsed->query(QStringLiteral("download"));

    // The logged form is a target again, of the same path, and holds no auth code in any spelling.
    const QByteArray logged = parsed->logged().toUtf8();
    const auto again = RequestTarget::parse(std::string_view(logged.constData(), size_t(logged.size())));
    FUZZ_CHECK(again);
    FUZZ_CHECK(again->path() == parsed->path());
    FUZZ_CHECK(!again->query(QStringLiteral("auth_code")));

    const auto resolved = RequestTarget::resolveInside(root, parsed->path().mid(1));
    if (resolved) {
        FUZZ_CHECK(resolved->startsWith(inside));
        const QString real = QFileInfo(*resolved).canonicalFilePath();
        FUZZ_CHECK(real.isEmpty() || real.startsWith(inside));
    }
    return 0;
}
