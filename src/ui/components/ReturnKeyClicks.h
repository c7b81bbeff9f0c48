#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

// Return and Enter press the button that has the keyboard focus, as Space does: the Quick Controls buttons
// take only Space, and a keyboard user expects both. Placed once in the window, it watches the key events
// the buttons of the whole program receive.
class ReturnKeyClicks : public QObject
{
    Q_OBJECT
    QML_ELEMENT

public:
    explicit ReturnKeyClicks(QObject* parent = nullptr);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};
