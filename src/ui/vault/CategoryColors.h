#pragma once

#include <QColor>
#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

// The colours of categories: the palette of the category dialog, the default grey, the rule of choosing a
// colour and which icon a category shows.
class CategoryColors : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    static constexpr quint32 kPalette[] = {0xF44336, 0xE91E63, 0x9C27B0, 0x3F51B5, 0x2196F3, 0x00BCD4,
                                           0x009688, 0x4CAF50, 0xFF9800, 0x795548, 0x607D8B};

    using QObject::QObject;

    // The eleven colours of the dialog, opaque.
    Q_INVOKABLE static QVariantList palette();
    Q_INVOKABLE static QColor defaultColor();
    // Tapping a colour chooses it; tapping the chosen one again goes back to the default colour.
    Q_INVOKABLE static QColor choose(const QColor& chosen, const QColor& tapped);
    // "all" and "uncategorized" for the fixed entries, "outline" for the default colour, else "filled".
    Q_INVOKABLE static QString iconKind(const QString& id, const QColor& color);
};
