#pragma once

#include <QObject>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

// The widths of the vault screen: the split threshold, the list pane width kept in "viewRatio" (a pixel width,
// or a fraction of the window when at most 1), the category sidebar and the narrow flag.
class PaneLayout : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    static constexpr qreal kSplitThreshold = 500;
    static constexpr qreal kMinPane = 300;
    static constexpr qreal kMaxPane = 520;
    static constexpr qreal kNarrowPane = 450;

    using QObject::QObject;

    Q_INVOKABLE static bool isSplit(qreal windowWidth) { return windowWidth >= kSplitThreshold; }
    // The value to start from: the stored one, else 500 on a window of at least 960, else 300.
    Q_INVOKABLE static qreal initialValue(const QVariant& stored, qreal windowWidth);
    // Pixel values kept within 300..520; fractions kept so that their width is within 300..520, and in 0..1.
    Q_INVOKABLE static qreal clamp(qreal value, qreal windowWidth);
    Q_INVOKABLE static qreal paneWidth(qreal value, qreal windowWidth);
    // A drag of dx pixels, clamped.
    Q_INVOKABLE static qreal dragged(qreal value, qreal dx, qreal windowWidth);
    Q_INVOKABLE static qreal sidebarWidth(qreal paneWidth);
    Q_INVOKABLE static bool showsSidebar(qreal paneWidth) { return paneWidth > kNarrowPane; }
    Q_INVOKABLE static bool isNarrow(qreal paneWidth) { return paneWidth <= kNarrowPane; }
    // Writes the value to the preference "viewRatio".
    Q_INVOKABLE static void store(qreal value);
};
