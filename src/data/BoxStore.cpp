/*
 * Keeps each opened box in a process-wide map by base path and reads its JSON object file once, on
 * opening. Every change edits the in-memory object, then rewrites the whole file, restoring memory
 * if the write fails, so memory and file agree after each call.
 */
#include "BoxStore.h"

#include "JsonParse.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <map>
#include <stdexcept>

namespace {

// Boxes open in this process, by base path. Used from the user-interface thread only.
std::map<QString, std::unique_ptr<Box>>& openBoxes()
{
    // Owning the boxes here keeps a reference returned by open valid until close erases that box.
    static std::map<QString, std::unique_ptr<Box>> boxes;
    return boxes;
}

} // namespace

QString BoxStore::basePath(const QString& folder, const QString& name)
{
    QString dir = QDir::cleanPath(folder); // drops a trailing separator
    // Only the name is lower-cased, so "Vault" and "vault" in the same folder share one file and
    // one map entry.
    return dir + QLatin1Char('/') + name.toLower();
}

bool BoxStore::exists(const QString& folder, const QString& name)
{
    const QString base = basePath(folder, name);
    // A lone lock or compaction file is enough for true, though open then reads an empty box.
    return QFile::exists(base + QStringLiteral(".box")) || QFile::exists(base + QStringLiteral(".boxc"))
        || QFile::exists(base + QStringLiteral(".lock"));
}

Box& BoxStore::open(const QString& folder, const QString& name)
{
    const QString base = basePath(folder, name);
    auto& boxes = openBoxes();
    if (auto it = boxes.find(base); it != boxes.end())
        return *it->second;
    // The constructor is private and only BoxStore is a friend, so std::make_unique could not
    // reach it.
    std::unique_ptr<Box> box(new Box(name, base + QStringLiteral(".box")));
    // Read before registering: if it throws, nothing is stored and a later open tries again.
    box->read();
    return *boxes.emplace(base, std::move(box)).first->second;
}

void BoxStore::close(const QString& folder, const QString& name)
{
    openBoxes().erase(basePath(folder, name));
}

Box::Box(QString name, QString dataFile)
    : m_name(std::move(name))
    , m_dataFile(std::move(dataFile))
{
}

void Box::read()
{
    QFile file(m_dataFile);
    if (!file.exists())
        return; // only a compaction or lock file: an empty box
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("Error opening box " + m_dataFile.toStdString() + ": "
                                 + file.errorString().toStdString());
    const QByteArray bytes = file.readAll();
    // A file holding only whitespace is an empty box, not a damaged one.
    if (bytes.trimmed().isEmpty())
        return;
    Json parsed = parseJson(std::string_view(bytes.constData(), size_t(bytes.size())), false);
    if (!parsed.is_object())
        throw std::runtime_error("Box " + m_dataFile.toStdString() + " is damaged");
    m_entries = std::move(parsed);
}

void Box::write()
{
    // QSaveFile writes to a temporary file and replaces the box only on commit, so a failed write
    // leaves the old file whole.
    QSaveFile file(m_dataFile);
    const std::string text = m_entries.dump();
    if (!file.open(QIODevice::WriteOnly) || file.write(text.data(), qint64(text.size())) != qint64(text.size())
        || !file.commit())
        throw std::runtime_error("Error writing box " + m_dataFile.toStdString() + ": "
                                 + file.errorString().toStdString());
}

QStringList Box::keys() const
{
    QStringList out;
    for (const auto& [key, value] : m_entries.items())
        out.push_back(toQString(key));
    return out;
}

Json Box::values() const
{
    Json list = Json::array();
    for (const auto& [key, value] : m_entries.items())
        list.push_back(value);
    return list;
}

Json Box::get(const QString& key) const
{
    auto it = m_entries.find(key.toStdString());
    return it == m_entries.end() ? Json() : *it;
}

void Box::change(const std::function<void(Json&)>& edit)
{
    // The file is rewritten whole; on failure memory goes back to what the file still holds.
    Json before = m_entries;
    edit(m_entries);
    try {
        write();
    } catch (...) {
        m_entries = std::move(before);
        throw;
    }
}

void Box::put(const QString& key, const Json& value)
{
    // An existing key is overwritten.
    change([&](Json& entries) { entries[key.toStdString()] = value; });
}

void Box::remove(const QString& key)
{
    change([&](Json& entries) { entries.erase(key.toStdString()); });
}

void Box::clear()
{
    // Leaves the file holding an empty object.
    change([](Json& entries) { entries = Json::object(); });
}
