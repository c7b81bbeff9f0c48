import QtQuick
import QtQuick.Templates as T

// One of the two buttons of a sheet's button row: filled with the accent colour when primary, muted otherwise.
// Disabled, it is drawn at 40 % opacity and takes no taps.
T.AbstractButton {
    id: control

    property bool primary: false
    // A confirmation that destroys something: the primary button takes the danger colour.
    property bool danger: false
    readonly property color fill: danger ? Theme.destructive : Theme.accent

    implicitHeight: Theme.px(40)
    opacity: enabled ? 1 : 0.4

    contentItem: StyledText {
        text: control.text
        textStyle: Theme.titleMedium
        color: control.primary ? Theme.surface : Theme.bodyText
        horizontalAlignment: Text.AlignHCenter
        elide: Text.ElideRight
        lineHeight: 1
    }

    background: Rectangle {
        radius: Theme.px(8)
        color: control.primary ? (control.down ? Qt.darker(control.fill, 1.12) : control.fill)
                               : (control.down ? Theme.divider : Theme.pressed)

        FocusRing {
            control: control
        }
    }
}
