#pragma once

#include <QByteArray>
#include <QList>

// The Content-Security-Policy under which the web client's page runs. The page is one file whose scripts and
// style sheet are in it, so the policy lets exactly those run, by the SHA-256 of each one's text, and nothing
// else: no script from elsewhere, no eval and no WebAssembly, workers from blob: URLs the
// page makes, requests to the server's own origin only, and no framing of the page by another site.
class PagePolicy
{
public:
    // The policy for an HTML page.
    static QByteArray of(const QByteArray& html);
    // The policy for anything else the web client's route serves: nothing may run or load.
    static QByteArray forOtherFiles();

    // "'sha256-…'" of the text of every element `tag` ("script" or "style") of the page, in order, as the
    // browser hashes it: the element's text with line breaks made LF.
    static QList<QByteArray> hashesOf(const QByteArray& html, const QByteArray& tag);
};
