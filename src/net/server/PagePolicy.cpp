#include "PagePolicy.h"

#include <QCryptographicHash>

namespace {

// Where the start tag that opens at `at` ends (past its ">"); quoted attribute values may hold ">".
qsizetype tagEnd(const QByteArray& html, qsizetype at)
{
    char quote = 0;
    for (qsizetype i = at; i < html.size(); ++i) {
        const char c = html[i];
        if (quote) {
            if (c == quote)
                quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            return i + 1;
        }
    }
    return -1;
}

// The HTML parser reads CR LF and a lone CR as LF before a script or style sheet sees its text.
QByteArray normalisedLineBreaks(QByteArray text)
{
    text.replace("\r\n", "\n");
    text.replace('\r', '\n');
    return text;
}

} // namespace

QList<QByteArray> PagePolicy::hashesOf(const QByteArray& html, const QByteArray& tag)
{
    QList<QByteArray> hashes;
    const QByteArray lower = html.toLower();
    const QByteArray open = '<' + tag;
    const QByteArray close = "</" + tag;
    qsizetype at = 0;
    for (;;) {
        const qsizetype lt = lower.indexOf('<', at);
        if (lt < 0)
            break;
        if (lower.mid(lt, 4) == "<!--") {
            const qsizetype end = lower.indexOf("-->", lt + 4);
            if (end < 0)
                break;
            at = end + 3;
            continue;
        }
        const qsizetype after = lt + open.size();
        const bool opens = lower.mid(lt, open.size()) == open
            && (after == lower.size() || QByteArray(" \t\n\r\f/>").contains(lower[after]));
        if (!opens) {
            at = lt + 1;
            continue;
        }
        const qsizetype start = tagEnd(html, after);
        if (start < 0)
            break;
        // The text runs to the first end tag: the build escapes any "</script" inside a script.
        qsizetype end = lower.indexOf(close, start);
        if (end < 0)
            end = html.size();
        const QByteArray text = normalisedLineBreaks(html.mid(start, end - start));
        hashes.append("'sha256-" + QCryptographicHash::hash(text, QCryptographicHash::Sha256).toBase64() + "'");
        at = end;
    }
    return hashes;
}

QByteArray PagePolicy::of(const QByteArray& html)
{
    // Only the page's own inline scripts, by hash: no eval and no WebAssembly.
    QByteArray scripts = hashesOf(html, "script").join(' ');
    if (scripts.isEmpty())
        scripts = "'none'";
    QByteArray styles = hashesOf(html, "style").join(' ');
    if (styles.isEmpty())
        styles = "'none'";
    return "default-src 'none'; script-src " + scripts + "; worker-src blob:; connect-src 'self'; style-src "
        + styles
        + "; img-src 'self' data: blob:; media-src 'self' blob:; frame-ancestors 'none'; base-uri 'none'; "
          "form-action 'self'";
}

QByteArray PagePolicy::forOtherFiles()
{
    return "default-src 'none'; frame-ancestors 'none'; sandbox";
}
