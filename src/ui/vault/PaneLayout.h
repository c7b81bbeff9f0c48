#pragma once

#include <QObject>
#include <QQmlParserStatus>
#include <QVariant>
#include <QtQml/qqmlregistration.h>
#include <functional>

// The widths of the vault screen: whether the window splits, the list pane width kept in "viewRatio" (a pixel
// width, or a fraction of the window when at most 1) with its clamping, the drag of the divider, the category
// sidebar and the narrow flag. The screen gives the window width and the stored value; it binds to the rest.
class PaneLayout : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(qreal windowWidth READ windowWidth WRITE setWindowWidth NOTIFY windowWidthChanged)
    // The preference as read at start (invalid when nothing is stored); taken once, when there first is a width.
    Q_PROPERTY(QVariant storedValue READ storedValue WRITE setStoredValue NOTIFY storedValueChanged)
    Q_PROPERTY(bool split READ split NOTIFY splitChanged)
    Q_PROPERTY(qreal value READ value NOTIFY valueChanged)
    Q_PROPERTY(qreal paneWidth READ paneWidth NOTIFY paneWidthChanged)
    Q_PROPERTY(bool narrow READ narrow NOTIFY narrowChanged)
    // Both follow the pane width.
    Q_PROPERTY(bool showsSidebar READ showsSidebar NOTIFY paneWidthChanged)
    Q_PROPERTY(qreal sidebarWidth READ sidebarWidth NOTIFY paneWidthChanged)

public:
    static constexpr qreal kSplitThreshold = 500;
    static constexpr qreal kMinPane = 300;
    static constexpr qreal kMaxPane = 520;
    static constexpr qreal kNarrowPane = 450;

    // Where a changed value goes; the preference "viewRatio" unless a test says otherwise.
    using Store = std::function<void(qreal)>;

    explicit PaneLayout(QObject* parent = nullptr);

    void setStore(Store store) { m_store = std::move(store); }

    qreal windowWidth() const { return m_windowWidth; }
    void setWindowWidth(qreal width);
    const QVariant& storedValue() const { return m_storedValue; }
    void setStoredValue(const QVariant& value);

    bool split() const { return m_windowWidth >= kSplitThreshold; }
    qreal value() const { return m_value; }
    qreal paneWidth() const;
    bool narrow() const { return paneWidth() <= kNarrowPane; }
    bool showsSidebar() const { return paneWidth() > kNarrowPane; }
    qreal sidebarWidth() const { return sidebarWidth(paneWidth()); }

    // The divider is pressed at x, then moved to x (both in the same coordinates, any origin).
    Q_INVOKABLE void startDrag(qreal x);
    Q_INVOKABLE void dragTo(qreal x);

    // The rules themselves.
    // The value to start from: the stored one, else 500 on a window of at least 960, else 300.
    static qreal initialValue(const QVariant& stored, qreal windowWidth);
    // Pixel values kept within 300..520; fractions kept so that their width is within 300..520, and in 0..1.
    static qreal clamp(qreal value, qreal windowWidth);
    static qreal clampFraction(qreal fraction, qreal windowWidth);
    static qreal paneWidth(qreal value, qreal windowWidth) { return value > 1 ? value : value * windowWidth; }
    // A drag of dx pixels, clamped.
    static qreal dragged(qreal value, qreal dx, qreal windowWidth);
    static qreal sidebarWidth(qreal paneWidth);

    void classBegin() override { m_complete = false; }
    void componentComplete() override;

signals:
    void windowWidthChanged();
    void storedValueChanged();
    void splitChanged();
    void valueChanged();
    void paneWidthChanged();
    void narrowChanged();

private:
    struct Shape
    {
        bool split;
        qreal value;
        qreal paneWidth;
        bool narrow;
    };
    Shape shape() const { return { split(), m_value, paneWidth(), narrow() }; }
    void notify(const Shape& before);
    void layOut();
    // Takes a new value and writes it, when it differs.
    void keep(qreal value);

    Store m_store;
    qreal m_windowWidth = 0;
    QVariant m_storedValue;
    qreal m_value = 0;
    bool m_valueTaken = false;
    bool m_complete = true; // false while QML sets the first values
    qreal m_dragX = 0;
};
