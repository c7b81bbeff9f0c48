/*
 * Holds one process-wide map from source text to translation, and every lookup goes through it.
 * loadTranslations() reads the asset manifest, picks a locale file and replaces the map through
 * setTranslations(). tr() falls back to the source text. MapTranslator puts the same map into Qt's
 * translator chain, so qsTr() reads whatever map is current at each call.
 * installToolkitTranslations() adds Qt's own catalogues beside it.
 */
#include "Texts.h"

#include "data/Json.h"

#include <QCoreApplication>
#include <QFile>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <stdexcept>

namespace {

class MapTranslator : public QTranslator
{
public:
    using QTranslator::QTranslator;
    // Always reports content, because the map it reads can be filled or replaced after
    // installation.
    bool isEmpty() const override { return false; }
    QString translate(const char*, const char* sourceText, const char*, int) const override
    {
        const QString text = QString::fromUtf8(sourceText);
        // When the map has no entry, tr() returns the text unchanged, the equality holds and an
        // empty QString goes back.
        const QString translated = Texts::tr(text);
        // An empty answer tells Qt to keep the source text.
        return translated == text ? QString() : translated;
    }
};

Json readJsonAsset(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read " + path.toStdString() + ": " + file.errorString().toStdString());
    const QByteArray bytes = file.readAll();
    // Parsing with exceptions turned off gives a discarded value for malformed input, and the
    // object check below rejects it along with valid JSON that is not an object.
    Json parsed = Json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (!parsed.is_object())
        throw std::runtime_error(path.toStdString() + " is not a JSON object");
    return parsed;
}

} // namespace

QHash<QString, QString>& Texts::map()
{
    static QHash<QString, QString> translations;
    return translations;
}

void Texts::setTranslations(QHash<QString, QString> translations)
{
    // Replaces the whole map; no earlier entry survives.
    map() = std::move(translations);
}

QString Texts::tr(const QString& text)
{
    // A missing key maps to itself, so an empty map shows the source texts.
    return map().value(text, text);
}

QString Texts::format(const QString& text, const QStringList& arguments)
{
    QString result = text;
    for (qsizetype i = 0; i < arguments.size(); ++i)
        result.replace(QLatin1Char('%') + QString::number(i + 1), arguments[i]);
    return result;
}

std::optional<QString> Texts::chooseLocaleFile(const QStringList& assetNames, const QString& localeName)
{
    // Example: "zh_CN.UTF-8" gives "zh_CN" and tries assets/locale_zh_CN.json, then the language
    // "zh" as assets/locale_zh.json.
    const QString fullCode = localeName.section(QLatin1Char('.'), 0, 0);
    const QString full = QStringLiteral("assets/locale_") + fullCode + QStringLiteral(".json");
    if (assetNames.contains(full))
        return full;
    const QString language = fullCode.section(QLatin1Char('_'), 0, 0);
    const QString byLanguage = QStringLiteral("assets/locale_") + language + QStringLiteral(".json");
    if (assetNames.contains(byLanguage))
        return byLanguage;
    return std::nullopt;
}

void Texts::loadTranslations(const QString& localeName, const QString& assetRoot)
{
    const Json manifest = readJsonAsset(assetRoot + QStringLiteral("AssetManifest.json"));
    QStringList localeAssets;
    for (const auto& [name, value] : manifest.items()) {
        // rfind at position 0 is a prefix test, so only manifest keys that start with
        // assets/locale are candidates.
        if (name.rfind("assets/locale", 0) == 0)
            localeAssets.push_back(toQString(name));
    }
    const auto chosen = chooseLocaleFile(localeAssets, localeName);
    // Returning here skips setTranslations, so the map already in place stays as it was.
    if (!chosen)
        return;
    const Json translations = readJsonAsset(assetRoot + *chosen);
    QHash<QString, QString> loaded;
    for (const auto& [key, value] : translations.items()) {
        // A value that is not a string aborts the whole load before the map is touched.
        if (!value.is_string())
            throw std::runtime_error(chosen->toStdString() + ": the translation of \"" + key + "\" is not a text");
        loaded.insert(toQString(key), toQString(value.get_ref<const std::string&>()));
    }
    setTranslations(std::move(loaded));
}

QString Texts::systemLocaleName()
{
    for (const char* variable : { "LC_ALL", "LC_MESSAGES", "LANG" }) {
        const QString value = qEnvironmentVariable(variable);
        // C and POSIX name no language, so the loop moves on to the next variable and finally to
        // Qt's system locale.
        if (!value.isEmpty() && value != QLatin1String("C") && value != QLatin1String("POSIX"))
            return value;
    }
    return QLocale::system().name();
}

void Texts::installTranslator()
{
    // The static pointer makes repeated calls install only one translator, with the application
    // object as its parent.
    static MapTranslator* translator = nullptr;
    if (!translator) {
        translator = new MapTranslator(QCoreApplication::instance());
        QCoreApplication::installTranslator(translator);
    }
}

QList<QTranslator*> Texts::installToolkitTranslations(const QString& localeName, const QString& folder)
{
    const QString where = folder.isEmpty() ? QLibraryInfo::path(QLibraryInfo::TranslationsPath) : folder;
    // The encoding after the point is dropped before QLocale reads the name.
    const QLocale locale(localeName.section(QLatin1Char('.'), 0, 0));
    QList<QTranslator*> installed;
    // The widgets' and dialogs' texts, the Quick dialogs', the media player's.
    for (const char* catalogue : { "qtbase", "qtdeclarative", "qtmultimedia" }) {
        auto* translator = new QTranslator(QCoreApplication::instance());
        // A catalogue that cannot be loaded or installed is deleted at once, so only working
        // translators stay parented to the application.
        if (translator->load(locale, QString::fromLatin1(catalogue), QStringLiteral("_"), where)
            && QCoreApplication::installTranslator(translator)) {
            installed.push_back(translator);
        } else {
            delete translator;
        }
    }
    return installed;
}
