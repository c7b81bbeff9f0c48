#pragma once

#include "data/Category.h"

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
    static constexpr const auto& kPalette = Category::kPalette;

    using QObject::QObject;

    // The eleven colours of the dialog, opaque.
    Q_INVOKABLE static QVariantList palette();
    Q_INVOKABLE static QColor defaultColor();
    // Tapping a colour chooses it; tapping the chosen one again goes back to the default colour.
    Q_INVOKABLE static QColor choose(const QColor& chosen, const QColor& tapped);
    // "all" and "uncategorized" for the fixed entries, "outline" for the default colour, else "filled".
    Q_INVOKABLE static QString iconKind(const QString& id, const QColor& color);
};
