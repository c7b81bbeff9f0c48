#include "RecentAddresses.h"

#include "Preferences.h"
#include "data/JsonParse.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcRecent, "zava.recent")

QStringList RecentAddresses::added(QStringList list, const QString& address)
{
    list.prepend(address);
    // Duplicates stay; adding to five entries gives six, and the cut drops the oldest.
    return list.mid(0, kLimit);
}

QStringList RecentAddresses::removed(QStringList list, const QString& address)
{
    list.removeOne(address);
    // The cut also trims a stored list longer than five.
    return list.mid(0, kLimit);
}

QStringList RecentAddresses::fromJsonText(const QString& text)
{
    const Json array = parseJson(text.toStdString(), false);
    QStringList list;
    if (!array.is_array())
        return list;
    for (const Json& item : array) {
        if (item.is_string())
            list.append(QString::fromStdString(item.get<std::string>()));
    }
    return list;
}

QString RecentAddresses::toJsonText(const QStringList& list)
{
    Json array = Json::array();
    for (const QString& address : list)
        array.push_back(address.toStdString());
    return QString::fromStdString(array.dump());
}

QStringList RecentAddresses::load()
{
    // A damaged preference must not keep the connect dialog from opening.
    try {
        // The fallback is the string "[]", so with nothing stored the same string path yields an
        // empty list.
        const Json stored = Preferences::get(QString::fromLatin1(kKey), Json("[]"));
        return stored.is_string() ? fromJsonText(QString::fromStdString(stored.get<std::string>())) : QStringList();
    } catch (const std::exception& e) {
        qCWarning(lcRecent, "ignoring the stored recent addresses: %s", e.what());
        return {};
    }
}

void RecentAddresses::store(const QStringList& list)
{
    Preferences::set(QString::fromLatin1(kKey), Json(toJsonText(list).toStdString()));
}
