/*
 * Checks, through the real main window offscreen, that markup typed into a record or a toast is
 * shown as its literal characters and that an image address inside it is never fetched. Each data
 * row stores one record carrying the markup in a single field and opens the view that shows that
 * field. It then finds every visible element whose text holds the markup and checks its format and
 * width. After that it loads a probe image from the same loopback server and waits for that
 * request, so an absent request for the markup's image means none was made. A second case scans
 * the bundled QML sources for text elements that do not set the plain format.
 */
#include "AppFixture.h"
#include "LoopbackHttpServer.h"
#include "components/Toasts.h"

#include <QBuffer>
#include <QDirIterator>
#include <QFontMetricsF>
#include <QImage>
#include <QQmlComponent>
#include <QRegularExpression>
#include <QTest>

// What users type, or another device sends, is shown as typed: markup in a title, a user name, a category
// name, a note, a remark or an attachment name is neither interpreted nor fetched. Through the real main
// window offscreen, with an image address on a loopback server that records any request.
class TestUserTextPlain : public QObject
{
    Q_OBJECT

    std::unique_ptr<AppFixture> m_app;
    // Answers every request with the same 1x1 PNG and records each request's target; both the
    // markup's image and the per-case probe point here.
    std::unique_ptr<LoopbackHttpServer> m_images;
    // Kept so that cleanup can remove the entry and its category even when a check fails midway;
    // toast rows leave it null.
    std::shared_ptr<Vault> m_entry; // made by the running case

    // Every text element in the window (popups included) whose text contains `text`.
    static void showing(QQuickItem* item, const QString& text, QList<QQuickItem*>& found)
    {
        // The walk starts at the window's content item; a null item just ends that branch.
        if (!item)
            return;
        // Items without a text property give an invalid QVariant and are skipped. The text
        // property holds the source string whether or not it is rendered as rich text, so a match
        // only finds the element and checkPlain decides how it is shown.
        const QVariant shown = item->property("text");
        if (item->isVisible() && shown.isValid() && shown.toString().contains(text))
            found.push_back(item);
        // Depth first over every child, whether or not the parent itself matched.
        for (QQuickItem* child : item->childItems())
            showing(child, text, found);
    }

    QList<QQuickItem*> showing(const QString& text)
    {
        QList<QQuickItem*> found;
        // The root of the search, so only items in the window's scene are considered.
        showing(m_app->qml().window()->contentItem(), text, found);
        return found;
    }

    // The element lays the markup out as its characters: plain format, and as wide as the literal text.
    static void checkPlain(QQuickItem* item, const QString& markup)
    {
        // Only used to name the element in failure messages.
        const QByteArray type = item->metaObject()->className();
        const QVariant format = item->property("textFormat");
        // Text inputs (single-line fields) have no rich text at all.
        if (!format.isValid())
            return;
        // Any other format fails, including AutoText, which Qt renders as rich text when the
        // string looks like markup.
        QVERIFY2(format.toInt() == Qt::PlainText, type.constData());
        // Only QQuickText-derived items are measured; TextEdit and TextArea stop after the format
        // check.
        if (!item->inherits("QQuickText"))
            return;
        const QFontMetricsF metrics(item->property("font").value<QFont>());
        // The width of every character of the markup, tags included, in the element's own font.
        const qreal literal = metrics.horizontalAdvance(markup);
        const qreal laidOut = item->property("contentWidth").toReal();
        const qreal natural = item->implicitWidth();
        // Rendered as rich text, "<b>bold</b> tail title" drops seven tag characters of 22, so its
        // width falls clearly below 90% of the literal one. The 10% margin absorbs rounding, and
        // taking the larger of contentWidth and implicitWidth lets an elided element pass on its
        // implicit width.
        QVERIFY2(qMax(laidOut, natural) >= 0.9 * literal,
                 qPrintable(QStringLiteral("%1 lays out %2 of %3 pixels").arg(type).arg(natural).arg(literal)));
    }

    // Puts the markup into exactly one field and fixed values into the others. The title defaults
    // to the field name, so each row's card is distinct.
    std::shared_ptr<Vault> addEntry(const QString& field, const QString& markup)
    {
        Replica& replica = m_app->appState()->replica();
        auto v = std::make_shared<Vault>(Vault::create(field == QLatin1String("title") ? markup : field));
        v->items.push_back(VaultItem::create(field == QLatin1String("username") ? markup : QStringLiteral("someone"),
                                             { QStringLiteral("pw") },
                                             field == QLatin1String("remark") ? markup : QString()));
        if (field == QLatin1String("content"))
            v->content = markup;
        if (field == QLatin1String("attachment"))
            v->attachments = { markup };
        if (field == QLatin1String("category")) {
            // A category row needs its own category record, stored first so that the vault can
            // carry its id.
            auto category = std::make_shared<Category>(Category::create(markup, 0xFF4CAF50, 99));
            replica.put(category);
            v->category = category->id;
        }
        // Storing the vault is what makes the list and pages pick it up.
        replica.put(v);
        return v;
    }

    void open(const QString& route, const QVariantMap& arguments)
    {
        m_app->navigation().navigateTo(route, arguments);
        // Waits until the navigator is no longer busy, so later lookups see the new page rather
        // than one in transition.
        QTRY_VERIFY(!m_app->qml().findInScene(QStringLiteral("rootNavigator"))->property("busy").toBool());
    }

    QObject* popup(const char* name) { return m_app->qml().find<QObject>(QString::fromLatin1(name)); }

private slots:
    // Runs before any data function, so the server's address is known when shownAsTyped_data
    // builds the image markup.
    void initTestCase()
    {
        // A real picture, so that the probe fetched after each case decodes without a warning.
        QImage dot(1, 1, QImage::Format_ARGB32);
        dot.fill(Qt::transparent);
        QByteArray png;
        QBuffer pngBuffer(&png);
        pngBuffer.open(QIODevice::WriteOnly);
        QVERIFY(dot.save(&pngBuffer, "PNG"));
        // png is captured by value, so the handler keeps its own copy after this function returns.
        m_images = std::make_unique<LoopbackHttpServer>([png](const LoopbackHttpServer::Request&) {
            return LoopbackHttpServer::Response { 200, png, { { "Content-Type", "image/png" } } };
        });
        m_app = std::make_unique<AppFixture>();
        // The same size is reapplied at the start of each case.
        QVERIFY(m_app->start(QSize(1080, 800)));
        QVERIFY(m_app->appState()->initialized());
    }

    void cleanupTestCase() { m_app.reset(); }

    // 11 places times 2 markups gives 22 rows.
    void shownAsTyped_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("markup");
        QTest::addColumn<QString>("view"); // "list", "entry", "moveSheet", "attachmentSheet" or "toast"
        // Any fetch of this image shows up as a request for /x.png in the server's records.
        const QString image = QStringLiteral("<img src=\"%1/x.png\">").arg(m_images->address());
        const struct
        {
            const char* field;
            const char* view;
        } places[] = {
            { "title", "list" },         { "username", "list" },
            { "category", "list" },      { "username", "entry" },
            { "content", "entry" },      { "remark", "entry" },
            { "category", "entry" },     { "attachment", "entry" },
            { "category", "moveSheet" }, { "attachment", "attachmentSheet" },
            { "message", "toast" },
        };
        for (const auto& place : places) {
            for (const QString& markup : { QStringLiteral("<b>bold</b> tail"), image }) {
                // Appending the field name keeps each row's string distinct, e.g. "<b>bold</b>
                // tail username".
                const QString tagged = QStringLiteral("%1 %2").arg(markup, QString::fromLatin1(place.field));
                // Row names read like "title in the list, image".
                QTest::addRow("%s in the %s, %s", place.field, place.view, markup.startsWith(u"<b>") ? "bold" : "image")
                    << QString::fromLatin1(place.field) << tagged << QString::fromLatin1(place.view);
            }
        }
    }

    void shownAsTyped()
    {
        QFETCH(QString, field);
        QFETCH(QString, markup);
        QFETCH(QString, view);
        m_app->resize(QSize(1080, 800));
        // A QPointer goes null once the sheet object is deleted, which the final wait relies on;
        // rows without a sheet leave it null, so that wait passes at once.
        QPointer<QObject> sheet;
        if (view == QLatin1String("toast")) {
            // Toast rows add no record; the markup goes straight into the message.
            Toasts::show(markup);
            QTRY_VERIFY(popup("toast")->property("opened").toBool());
        } else {
            const auto entry = addEntry(field, markup);
            const QVariantMap arguments { { QStringLiteral("id"), entry->id }, { QStringLiteral("animate"), false } };
            // Stored before the view opens, so cleanup removes the entry even if a later check
            // fails.
            m_entry = entry;
            if (view == QLatin1String("list")) {
                QQuickItem* list = m_app->qml().findInScene(QStringLiteral("vaultList"));
                // Retried until the call succeeds, since the new row may not be in the list yet.
                QTRY_VERIFY(QMetaObject::invokeMethod(list, "showEntry", Q_ARG(QVariant, entry->id)));
            } else {
                // Every other view goes through the vault route with the entry id and animation
                // off.
                open(QStringLiteral("/vault"), arguments);
            }
            if (view == QLatin1String("entry"))
                QTRY_VERIFY(m_app->qml().findInScene(QStringLiteral("entryPage")));
            if (view == QLatin1String("moveSheet")) {
                QQuickItem* pane = m_app->qml().findInScene(QStringLiteral("listPane"));
                // The move sheet is opened from the list pane for this entry.
                QVERIFY(QMetaObject::invokeMethod(pane, "moveEntry", Q_ARG(QVariant, entry->id)));
                QTRY_VERIFY((sheet = popup("moveSheet")) && sheet->property("opened").toBool());
            }
            if (view == QLatin1String("attachmentSheet")) {
                QQuickItem* page = nullptr;
                QTRY_VERIFY((page = m_app->qml().findInScene(QStringLiteral("entryPage"))));
                QVariant opened;
                // Only the call itself matters here; the returned value is not checked.
                QVERIFY(QMetaObject::invokeMethod(page, "openAttachmentSheet", Q_RETURN_ARG(QVariant, opened)));
                QTRY_VERIFY((sheet = popup("attachmentSheet")) && sheet->property("opened").toBool());
            }
        }
        QList<QQuickItem*> found;
        // Waits until at least one visible element shows the markup, then checks each one.
        QTRY_VERIFY((found = showing(markup)).size() > 0);
        for (QQuickItem* item : found) {
            checkPlain(item, markup);
            // Stops at the first failing element, so one row reports one failure.
            if (QTest::currentTestFailed())
                return;
        }
        m_app->shoot(QStringLiteral("plain-%1-%2").arg(field, view));
        // A fetch the window starts after all of this: once it has reached the server, a fetch of the markup's
        // image, started earlier on the same engine, would have too.
        QQmlComponent canary(&m_app->qml().engine());
        // A fresh path for each case means the request found below belongs to this case's probe
        // and not to one the server recorded earlier.
        static int canaries = 0;
        const QByteArray canaryPath = "/canary-" + QByteArray::number(++canaries) + ".png";
        canary.setData(QStringLiteral("import QtQuick\nImage { source: \"%1%2\" }")
                           .arg(m_images->address(), QString::fromUtf8(canaryPath))
                           .toUtf8(),
                       QUrl());
        std::unique_ptr<QObject> probe(canary.create());
        QVERIFY2(probe, qPrintable(canary.errorString()));
        // Attached to the window's content item, like the elements under test.
        qobject_cast<QQuickItem*>(probe.get())->setParentItem(m_app->qml().window()->contentItem());
        const auto fetched = [this](const QByteArray& target) {
            return std::any_of(m_images->requests().begin(), m_images->requests().end(),
                               [&target](const LoopbackHttpServer::Request& r) { return r.target == target; });
        };
        // Waits for the probe's own request to reach the server.
        QTRY_VERIFY(fetched(canaryPath));
        // Only checked once the probe has arrived, so a pending fetch of the markup's image would
        // already show.
        QVERIFY(!fetched("/x.png"));
        probe.reset();
        if (sheet)
            QMetaObject::invokeMethod(sheet, "close");
        QTRY_VERIFY(!sheet);
    }

    // Each case leaves the list as it found it, so that the next one's rows are in view.
    void cleanup()
    {
        if (!m_entry)
            return;
        Replica& replica = m_app->appState()->replica();
        if (const auto category = replica.find<Category>(m_entry->category))
            replica.remove(category);
        replica.remove(m_entry);
        m_entry.reset();
    }

    // The same in the sources: every text element sets the plain format, and none of them asks for another.
    // StyledText carries it for the many texts built on it.
    void sourcesAskForPlainText()
    {
        // A text type name at the start of a line or after whitespace or a colon (as in
        // "contentItem: Label {"), followed by its opening brace.
        static const QRegularExpression element(QStringLiteral(R"((?:^|[\s:])(Text|TextEdit|TextArea|Label)\s*\{)"));
        // Flags any textFormat binding whose value is not some X.PlainText; the possessive \s*+
        // keeps the lookahead from backtracking into the spaces. "textFormat: Text.RichText"
        // matches, "textFormat: Text.PlainText" does not.
        static const QRegularExpression otherFormat(QStringLiteral(R"(textFormat\s*:\s*+(?!\w+\.PlainText\b))"));
        int files = 0;
        // Walks every QML file compiled into the resources under this module path, subdirectories
        // included.
        QDirIterator it(QStringLiteral(":/qt/qml/Zava"), { QStringLiteral("*.qml") }, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QString source = QString::fromUtf8(file.readAll());
            // Empty files do not count towards the minimum below.
            if (source.isEmpty())
                continue;
            ++files;
            QVERIFY2(!otherFormat.match(source).hasMatch(), qPrintable(path));
            for (auto m = element.globalMatch(source); m.hasNext();) {
                const auto match = m.next();
                // The element's own lines: its braces, without those of the elements inside it.
                qsizetype at = match.capturedEnd() - 1;
                int depth = 0;
                QString own;
                // Only characters at depth 1 are kept, so in "Label { Text { textFormat:
                // Text.PlainText } }" the inner setting does not count for the Label.
                for (; at < source.size(); ++at) {
                    const QChar c = source[at];
                    if (c == u'{')
                        ++depth;
                    else if (c == u'}' && --depth == 0)
                        break;
                    else if (depth == 1)
                        own.push_back(c);
                }
                // Line of the match for the message: newlines before it, plus one.
                const int line = int(source.left(match.capturedStart()).count(u'\n')) + 1;
                QVERIFY2(own.contains(QRegularExpression(QStringLiteral(R"(textFormat\s*:\s*\w+\.PlainText)"))),
                         qPrintable(QStringLiteral("%1:%2: %3 without textFormat PlainText")
                                        .arg(path)
                                        .arg(line)
                                        .arg(match.captured(1))));
            }
        }
        // More than 20 files shows the resource path was found; with none, the loop would pass
        // without checking anything.
        QVERIFY(files > 20);
    }
};

QTEST_MAIN(TestUserTextPlain)
#include "TestUserTextPlain.moc"
