#include "PaneLayout.h"

#include "app/Preferences.h"

#include <algorithm>

qreal PaneLayout::initialValue(const QVariant& stored, qreal windowWidth)
{
    if (stored.isValid() && !stored.isNull())
        return stored.toDouble();
    return windowWidth >= 960 ? 500 : 300;
}

qreal PaneLayout::clamp(qreal value, qreal windowWidth)
{
    if (value > 1) {
        if (value <= kMinPane)
            return kMinPane;
        if (value >= kMaxPane)
            return kMaxPane;
        return value;
    }
    if (windowWidth <= 0)
        return value;
    qreal fraction = value;
    if (fraction * windowWidth <= kMinPane)
        fraction = kMinPane / windowWidth;
    else if (fraction * windowWidth >= kMaxPane)
        fraction = kMaxPane / windowWidth;
    return std::clamp<qreal>(fraction, 0, 1);
}

qreal PaneLayout::paneWidth(qreal value, qreal windowWidth)
{
    return value > 1 ? value : value * windowWidth;
}

qreal PaneLayout::dragged(qreal value, qreal dx, qreal windowWidth)
{
    const qreal moved = value > 1 ? value + dx : value + (windowWidth > 0 ? dx / windowWidth : 0);
    return clamp(moved, windowWidth);
}

qreal PaneLayout::sidebarWidth(qreal paneWidth)
{
    return paneWidth <= 500 ? 200 : std::min<qreal>(250, paneWidth - 300);
}

void PaneLayout::store(qreal value)
{
    Preferences::set(QStringLiteral("viewRatio"), value);
}
