#include "LegacyStore.h"

#include "BoxStore.h"

#include <QUrl>

LegacyStore::LegacyStore(QString boxName, QString folder)
    : m_boxName(std::move(boxName))
    , m_folder(std::move(folder))
{
}

QString LegacyStore::encodeKey(const QString& key)
{
    QStringList parts = key.split(QLatin1Char('|'));
    for (QString& part : parts)
        part = QString::fromLatin1(QUrl::toPercentEncoding(part, "!~*'()"));
    return parts.join(QLatin1Char('|'));
}

void LegacyStore::load(const std::function<void(Json&&)>& sink)
{
    Json values = BoxStore::open(m_folder, m_boxName).values();
    for (Json& value : values)
        sink(std::move(value));
}

Json LegacyStore::get(const QString& key)
{
    return BoxStore::open(m_folder, m_boxName).get(encodeKey(key));
}

void LegacyStore::put(const QString& key, const Json& value)
{
    BoxStore::open(m_folder, m_boxName).put(encodeKey(key), value);
    BoxStore::close(m_folder, m_boxName);
}

void LegacyStore::remove(const QString& key)
{
    BoxStore::open(m_folder, m_boxName).remove(encodeKey(key));
    BoxStore::close(m_folder, m_boxName);
}

void LegacyStore::clear()
{
    BoxStore::open(m_folder, m_boxName).clear();
    BoxStore::close(m_folder, m_boxName);
}
