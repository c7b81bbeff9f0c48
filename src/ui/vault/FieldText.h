#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

// How the texts of the entry fields are cleaned and shown.
class FieldText : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    // Shown for a hidden password, whatever its length, so the mask tells nothing about it.
    static constexpr int kMaskLength = 8;

    using QObject::QObject;

    // A single-line field's text: line breaks and tabs (pasted, or from an older record) are dropped, as the
    // single-line inputs of browsers do.
    Q_INVOKABLE static QString singleLine(const QString& text);
    // The position of `cursor` in `text` once singleLine() has dropped what stood before it.
    Q_INVOKABLE static int singleLineCursor(const QString& text, int cursor);
    // What a list row or a card shows of a long text: its first line, at most kPreviewLength characters, with
    // "…" where it was cut. Laying out a megabyte-long title or user name only to elide it holds the window.
    static constexpr int kPreviewLength = 200;
    Q_INVOKABLE static QString preview(const QString& text);
    // A hidden password: nothing for an empty one, otherwise a mask of fixed length.
    Q_INVOKABLE static QString masked(const QString& password);
};
