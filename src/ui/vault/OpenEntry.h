#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

// Which entry the entry page shows, so the list can mark it and keep it in view, and whether it was just
// created, so the page can take the keyboard focus for its title. The list and the page live in different
// navigators; this is where they meet.
class OpenEntry : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString id READ id NOTIFY idChanged)

public:
    using QObject::QObject;

    const QString& id() const { return m_id; }

    // The entry page reports the entry it shows, and that it no longer shows it. Each page says who it is:
    // an entry opened again builds its new page before the old one goes, and the old one's leaving must not
    // take the mark away.
    Q_INVOKABLE void shown(const QString& id, QObject* page);
    Q_INVOKABLE void hidden(const QString& id, QObject* page);

    // The list just created this entry: its page is to focus the title.
    Q_INVOKABLE void markNew(const QString& id);
    // True once for the entry markNew() named.
    Q_INVOKABLE bool takeNew(const QString& id);

signals:
    void idChanged();
    void newMarked(const QString& id);

private:
    QString m_id;
    QHash<const QObject*, QString> m_pages; // what each page shows
    QString m_newId;
};
