/*
 * Gives a box of an older installation the Store interface. Each call opens the box by folder and
 * name through BoxStore, and keys pass through encodeKey. Every write closes the box again
 * afterwards, while reads leave it open.
 */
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
    // Splitting on "|" first keeps the separators literal: "a b|c/d" becomes "a%20b|c%2Fd".
    QStringList parts = key.split(QLatin1Char('|'));
    for (QString& part : parts)
        part = QString::fromLatin1(QUrl::toPercentEncoding(part, "!~*'()"));
    return parts.join(QLatin1Char('|'));
}

RecordTexts LegacyStore::load()
{
    const Json values = BoxStore::open(m_folder, m_boxName).values();
    RecordTexts texts;
    texts.reserve(values.size());
    for (const Json& value : values)
        texts.push_back(value.dump());
    return texts;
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
