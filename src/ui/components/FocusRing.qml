import QtQuick

// The ring around a control that has the keyboard focus: a button from Tab or an arrow key (not from a click),
// a text field whenever it takes the typing, since its caret then matters wherever the focus came from. Place
// it in the control's background, or beside it over the same area.
Rectangle {
    id: ring

    // A Control (its visualFocus decides) or a text field (its activeFocus decides).
    required property Item control
    property real inset: -Theme.px(2)

    anchors.fill: parent
    anchors.margins: inset
    radius: (parent && parent.radius !== undefined ? parent.radius : Theme.px(8)) - inset
    color: "transparent"
    border.width: 2
    border.color: Theme.accent
    visible: control !== null && (control.visualFocus !== undefined ? control.visualFocus : control.activeFocus)
}
