/*
 * Converts stored category colours to QColor for QML and decides the colour choice and icon kind
 * used by the category dialog and lists.
 */
#include "CategoryColors.h"

#include "data/Category.h"

QVariantList CategoryColors::palette()
{
    QVariantList colors;
    for (quint32 rgb : kPalette)
        colors.push_back(QColor::fromRgba(0xFF000000u | rgb));
    return colors;
}

QColor CategoryColors::defaultColor()
{
    return QColor::fromRgba(quint32(Category::kDefaultColor));
}

QColor CategoryColors::choose(const QColor& chosen, const QColor& tapped)
{
    return chosen.rgba() == tapped.rgba() ? defaultColor() : tapped;
}

QString CategoryColors::iconKind(const QString& id, const QColor& color)
{
    if (id == QLatin1String(Category::kAllId))
        return QStringLiteral("all");
    if (id == QLatin1String(Category::kUncategorizedId))
        return QStringLiteral("uncategorized");
    // Compares full ARGB values, so a colour with the default's RGB but another alpha still counts
    // as filled.
    return color.rgba() == defaultColor().rgba() ? QStringLiteral("outline") : QStringLiteral("filled");
}
