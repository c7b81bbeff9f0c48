/*
 * Works out whether the vault screen splits and how wide the list pane is, from the window width
 * and a stored preference, and writes each new value through a store callback. Every setter and
 * drag takes a Shape snapshot before changing state. notify then compares that snapshot with the
 * new one and emits only the signals whose property moved. layOut picks the starting value once,
 * when the component is complete and the width is positive, and clamps it on every later layout
 * while split. Drags do nothing until that value has been taken.
 */
#include "PaneLayout.h"

#include "app/Preferences.h"

#include <algorithm>

PaneLayout::PaneLayout(QObject* parent)
    : QObject(parent)
    , m_store([](qreal value) { Preferences::set(QStringLiteral("viewRatio"), value); })
{
}

void PaneLayout::setWindowWidth(qreal width)
{
    if (width == m_windowWidth)
        return;
    // The snapshot comes before the width changes, since split, paneWidth and narrow all depend on
    // it.
    const Shape before = shape();
    m_windowWidth = width;
    emit windowWidthChanged();
    layOut();
    notify(before);
}

void PaneLayout::setStoredValue(const QVariant& value)
{
    if (value == m_storedValue)
        return;
    m_storedValue = value;
    emit storedValueChanged();
    // Once a value has been taken, layOut no longer reads the stored value, so a later one changes
    // nothing shown.
    const Shape before = shape();
    layOut();
    notify(before);
}

void PaneLayout::componentComplete()
{
    m_complete = true;
    const Shape before = shape();
    layOut();
    notify(before);
}

qreal PaneLayout::paneWidth() const
{
    // Outside split mode the pane fills the window; in split, value 0.4 on a 1000 window gives
    // 400, and value 480 gives 480.
    return split() ? paneWidth(m_value, m_windowWidth) : m_windowWidth;
}

void PaneLayout::startDrag(qreal x)
{
    m_dragX = x;
}

void PaneLayout::dragTo(qreal x)
{
    const qreal dx = x - m_dragX;
    // The anchor moves even when the drag is ignored, so later moves measure from the latest
    // position instead of piling up.
    m_dragX = x;
    if (!split() || !m_valueTaken)
        return;
    const Shape before = shape();
    keep(dragged(m_value, dx, m_windowWidth));
    notify(before);
}

void PaneLayout::layOut()
{
    // QML sets the window width and the stored value in no fixed order: wait until both are in.
    if (!m_complete || m_windowWidth <= 0)
        return;
    if (!m_valueTaken) {
        // Taken once only; later width changes merely clamp the value already held.
        m_value = initialValue(m_storedValue, m_windowWidth);
        m_valueTaken = true;
    }
    if (split())
        keep(clamp(m_value, m_windowWidth));
}

void PaneLayout::keep(qreal value)
{
    if (value == m_value)
        return;
    m_value = value;
    // With an empty store the value is kept in memory only.
    if (m_store)
        m_store(value);
}

void PaneLayout::notify(const Shape& before)
{
    const Shape now = shape();
    if (now.split != before.split)
        emit splitChanged();
    if (now.value != before.value)
        emit valueChanged();
    if (now.paneWidth != before.paneWidth)
        emit paneWidthChanged();
    if (now.narrow != before.narrow)
        emit narrowChanged();
}

qreal PaneLayout::initialValue(const QVariant& stored, qreal windowWidth)
{
    bool isNumber = false;
    const qreal value = stored.isValid() && !stored.isNull() ? stored.toDouble(&isNumber) : 0;
    if (isNumber)
        return value;
    // Invalid, null or non-numeric stored values fall back to a width chosen by window size.
    return windowWidth >= 960 ? 500 : 300;
}

qreal PaneLayout::clamp(qreal value, qreal windowWidth)
{
    if (value > 1)
        return std::clamp(value, kMinPane, kMaxPane);
    return clampFraction(value, windowWidth);
}

qreal PaneLayout::clampFraction(qreal fraction, qreal windowWidth)
{
    if (windowWidth <= 0)
        return fraction;
    // Example on a 1000 window: 0.25 gives 250, so it becomes 0.3; 0.6 gives 600, so it becomes
    // 0.52. On a 250 window the minimum would be 1.2, and the final clamp makes it 1.
    if (fraction * windowWidth <= kMinPane)
        fraction = kMinPane / windowWidth;
    else if (fraction * windowWidth >= kMaxPane)
        fraction = kMaxPane / windowWidth;
    return std::clamp<qreal>(fraction, 0, 1);
}

qreal PaneLayout::dragged(qreal value, qreal dx, qreal windowWidth)
{
    // Each kind stays what it is while dragged: a width dragged far left would otherwise pass below 1 and be
    // read as a fraction, and a fraction on a window of 500 to 520 pixels may pass 1 and be read as a width.
    if (value > 1)
        return std::clamp(value + dx, kMinPane, kMaxPane);
    // Example: dx 50 on a 1000 window shifts a fraction by 0.05.
    return clampFraction(value + (windowWidth > 0 ? dx / windowWidth : 0), windowWidth);
}

qreal PaneLayout::sidebarWidth(qreal paneWidth)
{
    // Example: a pane of 500 or less gets 200; a pane of 520 gets min(250, 220) = 220.
    return paneWidth <= 500 ? 200 : std::min<qreal>(250, paneWidth - 300);
}
