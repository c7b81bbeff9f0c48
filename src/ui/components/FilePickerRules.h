#pragma once

#include <QDateTime>
#include <QObject>
#include <QStringList>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

// The file picker's texts and filters. A filter is written as a label with its patterns in brackets,
// "ZIP 压缩包 (*.zip)", the form Qt's own dialogs take.
class FilePickerRules : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    // The label before the brackets, or the whole text when there are none.
    Q_INVOKABLE static QString label(const QString& filter);
    // The patterns in the brackets, separated by blanks; "*" when there are none.
    Q_INVOKABLE static QStringList globs(const QString& filter);
    // The second line of a file's row: its size and when it was last changed, in the system's format.
    Q_INVOKABLE static QString details(qint64 size, const QDateTime& modified);
    // Where a picker without a folder of its own starts.
    Q_INVOKABLE static QUrl homeFolder();
    // A local folder as the user reads it: its path, without the "file://".
    Q_INVOKABLE static QString folderText(const QUrl& folder);
};
