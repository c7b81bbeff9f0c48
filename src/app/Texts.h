#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <optional>

class QTranslator;

// The program is written in Chinese; every shown text passes through tr(), which may replace it by a
// translation from a locale file. QML's qsTr() reaches the same map through an installed translator.
class Texts
{
public:
    static QString tr(const QString& text);
    // Replaces %1, %2, ... in turn by the arguments, each step working on the previous result.
    static QString format(const QString& text, const QStringList& arguments);

    // Picks "assets/locale_<full code>.json", else "assets/locale_<language>.json", from the asset names.
    static std::optional<QString> chooseLocaleFile(const QStringList& assetNames, const QString& localeName);

    // Reads AssetManifest.json below `assetRoot`, chooses the locale file for `localeName` and makes it the
    // translation map. No matching file leaves the map empty. Throws std::runtime_error for a broken file.
    static void loadTranslations(const QString& localeName = systemLocaleName(),
                                 const QString& assetRoot = QStringLiteral(":/"));

    // Language, underscore, region, optionally a point and an encoding: zh_CN.UTF-8.
    static QString systemLocaleName();

    // Installs a translator so that qsTr() in QML looks texts up here too.
    static void installTranslator();

    // Installs Qt's own translations for the locale (the system's package, qt6-translations-l10n), so that
    // what the toolkit draws itself, the file picker's buttons for one, speaks the same language as the
    // program. Returns the translators it installed, one per catalogue found (owned by the application);
    // none found is no error.
    static QList<QTranslator*> installToolkitTranslations(const QString& localeName = systemLocaleName(),
                                                          const QString& folder = {});

    static void setTranslations(QHash<QString, QString> map);

private:
    static QHash<QString, QString>& map();
};
