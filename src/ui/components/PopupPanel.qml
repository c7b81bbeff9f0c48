import QtQuick
import QtQuick.Templates as T

// A view over the current screen on a transparent barrier; a tap outside closes it. The caller places it
// with x and y (relative to the item it is declared in) and gives the content as children.
T.Popup {
    id: panel

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            contentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             contentHeight + topPadding + bottomPadding)

    objectName: "popupPanel"
    modal: true
    dim: false
    // Takes the keyboard, so that Escape closes it.
    focus: true
    padding: 0
    closePolicy: T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutside

    background: Card {
        radius: Theme.px(8)
    }

    enter: Transition {
        NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 120 }
    }
    exit: Transition {
        NumberAnimation { property: "opacity"; from: 1; to: 0; duration: 120 }
    }
}
