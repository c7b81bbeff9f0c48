import QtQuick
import QtQuick.Templates as T

// The ring around a control that has the keyboard focus from Tab or an arrow key (not from a click). Place it
// in the control's background, or beside it over the same area.
Rectangle {
    id: ring

    required property T.Control control
    property real inset: -Theme.px(2)

    anchors.fill: parent
    anchors.margins: inset
    radius: (parent && parent.radius !== undefined ? parent.radius : Theme.px(8)) - inset
    color: "transparent"
    border.width: 2
    border.color: Theme.accent
    visible: control && control.visualFocus
}
