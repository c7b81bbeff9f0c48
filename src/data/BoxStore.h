#pragma once

#include "Json.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

// The key-value boxes in which older installations kept a collection. A box named N in a folder is the data
// file n.box (name in lower case) holding one JSON object of key -> value, with n.boxc (compaction) and
// n.lock beside it while it is being rewritten or used.
class Box
{
public:
    const QString& name() const { return m_name; }
    QStringList keys() const;
    Json values() const; // list, in key order of the file
    Json get(const QString& key) const; // null when absent
    void put(const QString& key, const Json& value);
    void remove(const QString& key);
    void clear();

private:
    friend class BoxStore;
    Box(QString name, QString dataFile);
    void read();
    void write();
    void change(const std::function<void(Json&)>& edit);

    QString m_name;
    QString m_dataFile;
    Json m_entries = Json::object();
};

class BoxStore
{
public:
    // True when the data, compaction or lock file of the box is in the folder.
    static bool exists(const QString& folder, const QString& name);
    // Opens the box, or returns the one already open. Throws std::runtime_error when its file cannot be read.
    static Box& open(const QString& folder, const QString& name);
    static void close(const QString& folder, const QString& name);

private:
    static QString basePath(const QString& folder, const QString& name);
};
