/*
 * Tests the Texts translation layer. It covers choosing a locale file from an asset list, filling
 * numbered placeholders, loading a JSON map through an AssetManifest.json under a root folder,
 * sending QCoreApplication::translate through that same map, and installing Qt's own catalogues.
 * Texts keeps its map in static state, so cleanup empties it after every test function. The last
 * two tests read the project's real assets and sources under ZAVA_SOURCE_DIR: one loads the
 * bundled English file, the other checks that every Chinese key passed to a lookup has an entry.
 */
#include "app/Texts.h"
#include "data/Json.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTranslator>

namespace {

// Creates missing parent folders first, so that nested asset paths can be written into an empty
// temporary folder.
void writeFile(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

} // namespace

class TestTexts : public QObject
{
    Q_OBJECT

private slots:
    // Runs after every test function and data row, so no test sees translations loaded by an
    // earlier one.
    void cleanup() { Texts::setTranslations({}); }

    // The encoding suffix is ignored, and a region file such as locale_en_US wins over the
    // language file. en_GB has no region file and falls back to locale_en. A locale with no
    // matching file, or an empty asset list, gives no choice, compared here as an empty string.
    void localeChoice_data()
    {
        QTest::addColumn<QStringList>("assets");
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("chosen");
        const QStringList both = { "assets/locale_en_US.json", "assets/locale_en.json", "assets/locale_zh.json" };
        QTest::newRow("language file for zh_CN.UTF-8") << both << "zh_CN.UTF-8"
                                                       << "assets/locale_zh.json";
        QTest::newRow("region file first") << both << "en_US"
                                           << "assets/locale_en_US.json";
        QTest::newRow("region file with encoding") << both << "en_US.UTF-8"
                                                   << "assets/locale_en_US.json";
        QTest::newRow("language file for en_GB") << both << "en_GB"
                                                 << "assets/locale_en.json";
        QTest::newRow("nothing for fr_FR") << both << "fr_FR.UTF-8"
                                           << "";
        QTest::newRow("no assets") << QStringList() << "en_US"
                                   << "";
    }

    void localeChoice()
    {
        QFETCH(QStringList, assets);
        QFETCH(QString, locale);
        QFETCH(QString, chosen);
        QCOMPARE(Texts::chooseLocaleFile(assets, locale).value_or(QString()), chosen);
    }

    // %n takes argument n, every occurrence is filled, and numbers decide order, so "%2-%1" with
    // a, b gives "b-a". Substitution is sequential: "%1" with {"%2", "x"} becomes "%2" and then
    // "x". With no arguments the placeholder is left as it is.
    void format_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("result");
        QTest::newRow("no placeholder") << "再按一次退出" << QStringList { "3" } << "再按一次退出";
        QTest::newRow("one") << "%1 密码已选中" << QStringList { "3" } << "3 密码已选中";
        QTest::newRow("twice") << "%1/%1" << QStringList { "a" } << "a/a";
        QTest::newRow("two in order") << "%2-%1" << QStringList { "a", "b" } << "b-a";
        QTest::newRow("argument holding the next placeholder") << "%1" << QStringList { "%2", "x" } << "x";
        QTest::newRow("no arguments") << "%1" << QStringList {} << "%1";
    }

    void format()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, arguments);
        QFETCH(QString, result);
        QCOMPARE(Texts::format(text, arguments), result);
    }

    // The manifest lists only locale_en, so en_US.UTF-8 falls back to it. Keys missing from the
    // map, and the empty string, come back unchanged.
    void loadsTheChosenFile()
    {
        QTemporaryDir dir;
        const QString root = dir.path() + QLatin1Char('/');
        writeFile(root + QStringLiteral("AssetManifest.json"),
                  R"({"assets/locale_en.json":["assets/locale_en.json"],"assets/images/x.png":[]})");
        writeFile(root + QStringLiteral("assets/locale_en.json"), R"({"再按一次退出":"Press back again to quit"})");

        QCOMPARE(Texts::tr(QStringLiteral("再按一次退出")), QStringLiteral("再按一次退出")); // before loading
        Texts::loadTranslations(QStringLiteral("en_US.UTF-8"), root);
        QCOMPARE(Texts::tr(QStringLiteral("再按一次退出")), QStringLiteral("Press back again to quit"));
        QCOMPARE(Texts::tr(QStringLiteral("没有翻译")), QStringLiteral("没有翻译"));
        QCOMPARE(Texts::tr(QString()), QString());

        // qsTr and QObject::tr go through the same map.
        Texts::installTranslator();
        // Once installed, the translator serves the map for the "Main" context too, so both lookup
        // paths agree.
        QCOMPARE(QCoreApplication::translate("Main", "再按一次退出"), QStringLiteral("Press back again to quit"));
        QCOMPARE(QCoreApplication::translate("Main", "没有翻译"), QStringLiteral("没有翻译"));

        // No file for the locale: the map is left as it is and texts stay Chinese after a fresh start.
        Texts::setTranslations({});
        // The map was emptied just before, so the text stays untranslated only if a locale with no
        // file leaves the map as it is.
        Texts::loadTranslations(QStringLiteral("de_DE"), root);
        QCOMPARE(Texts::tr(QStringLiteral("再按一次退出")), QStringLiteral("再按一次退出"));
    }

    // Three separate failures each throw std::runtime_error: no manifest at all, a value that is a
    // number rather than text, and JSON cut off mid-object. Each step rewrites only the file that
    // causes the next failure.
    void brokenFilesAreErrors()
    {
        QTemporaryDir dir;
        const QString root = dir.path() + QLatin1Char('/');
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, Texts::loadTranslations(QStringLiteral("en"), root));
        writeFile(root + QStringLiteral("AssetManifest.json"), R"({"assets/locale_en.json":[]})");
        writeFile(root + QStringLiteral("assets/locale_en.json"), R"({"a":1})");
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, Texts::loadTranslations(QStringLiteral("en"), root));
        writeFile(root + QStringLiteral("assets/locale_en.json"), R"({"a":)");
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, Texts::loadTranslations(QStringLiteral("en"), root));
    }

    // Qt's own texts (the file picker's buttons) follow the system's language, from the system's catalogues.
    void toolkitTranslations_data()
    {
        // An empty folder argument means the system's catalogues. Otherwise the empty temporary
        // folder is used, which holds no catalogues, so the text stays English.
        QTest::addColumn<QString>("locale");
        QTest::addColumn<bool>("systemFolder");
        QTest::addColumn<QString>("open");
        QTest::addColumn<QString>("cancel");
        // clang-format off
        QTest::newRow("Chinese") << "zh_CN.UTF-8" << true << "打开" << "取消";
        QTest::newRow("Chinese, no encoding") << "zh_CN" << true << "打开" << "取消";
        QTest::newRow("English") << "en_US.UTF-8" << true << "Open" << "Cancel";
        QTest::newRow("no catalogues installed") << "zh_CN.UTF-8" << false << "Open" << "Cancel";
        // clang-format on
    }

    void toolkitTranslations()
    {
        QFETCH(QString, locale);
        QFETCH(bool, systemFolder);
        QFETCH(QString, open);
        QFETCH(QString, cancel);
        QTemporaryDir empty;
        const QList<QTranslator*> installed
            = Texts::installToolkitTranslations(locale, systemFolder ? QString() : empty.path());
        // The shown texts are read first, and the translators are then removed and deleted before
        // any check. A failing QCOMPARE returns from the slot, and this order keeps it from
        // leaving translators installed for the next row.
        const QString shownOpen = QCoreApplication::translate("QPlatformTheme", "Open");
        const QString shownCancel = QCoreApplication::translate("QPlatformTheme", "Cancel");
        for (QTranslator* translator : installed) {
            QCoreApplication::removeTranslator(translator);
            delete translator;
        }
        if (!systemFolder)
            QVERIFY(installed.isEmpty());
        QCOMPARE(shownOpen, open);
        QCOMPARE(shownCancel, cancel);
    }

    // No root folder is given, so the program's own asset location is used.
    void bundledAssetsLoad()
    {
        // The program's own manifest lists the English file and it loads.
        Texts::loadTranslations(QStringLiteral("en_US.UTF-8"));
        QCOMPARE(Texts::tr(QStringLiteral("全部密码")), QStringLiteral("All passwords"));
    }

    // Every Chinese text that the sources pass to the lookup has an English entry.
    void englishIsComplete()
    {
        // Reads the English file straight from the source tree, not from the installed assets.
        QFile file(QStringLiteral(ZAVA_SOURCE_DIR "/assets/locale_en.json"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        const Json english = Json::parse(bytes.begin(), bytes.end());

        // qsTr("…"), Texts::tr("…") and Texts::tr(QStringLiteral("…"))
        static const QRegularExpression call(
            QString::fromLatin1("(?:qsTr|Texts::tr|Texts\\.tr)\\(\\s*(?:QStringLiteral\\(|QString::fromUtf8\\()?\"((?:["
                                "^\"\\\\]|\\\\.)*)\""));
        // Only keys containing a character from the CJK Unified Ideographs block must have an
        // English entry; other literals are skipped.
        static const QRegularExpression chinese(QStringLiteral("[\\x{4e00}-\\x{9fff}]"));
        // The pattern itself still finds the three forms of call.
        const QString sample
            = QString::fromUtf8("qsTr(\"再按一次退出\") Texts::tr(QStringLiteral(\"全部密码\")) Texts::tr(\"未分类\")");
        // Checks that the pattern still matches all three call forms. Otherwise a pattern that
        // matched nothing would let the scan below pass with nothing checked.
        int samples = 0;
        for (auto m = call.globalMatch(sample); m.hasNext(); m.next())
            ++samples;
        QCOMPARE(samples, 3);

        QStringList missing;
        // Walks src recursively over C++, QML and JavaScript files.
        QDirIterator it(QStringLiteral(ZAVA_SOURCE_DIR "/src"), { "*.cpp", "*.h", "*.qml", "*.js" }, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile source(it.next());
            QVERIFY(source.open(QIODevice::ReadOnly));
            const QString text = QString::fromUtf8(source.readAll());
            for (auto m = call.globalMatch(text); m.hasNext();) {
                // The capture is the literal as written, backslash escapes included, and that raw
                // text is what gets looked up in the JSON.
                const QString key = m.next().captured(1);
                if (!chinese.match(key).hasMatch())
                    continue;
                if (!english.contains(key.toStdString()))
                    missing.push_back(QFileInfo(source.fileName()).fileName() + QStringLiteral(": ") + key);
            }
        }
        // Lists each missing key with its file name, one per line, in the failure message.
        QVERIFY2(missing.isEmpty(), qPrintable(missing.join(QLatin1Char('\n'))));
    }
};

// A core application is enough here, since no QML or widgets are loaded.
QTEST_GUILESS_MAIN(TestTexts)
#include "TestTexts.moc"
