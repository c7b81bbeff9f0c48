import QtQuick
import QtQuick.Templates as T

// 40 by 40 with rounded corners and a 28-pixel icon; the icon is named by icon.name.
T.AbstractButton {
    id: control

    implicitWidth: Theme.px(40)
    implicitHeight: Theme.px(40)
    icon.color: Theme.bodyText
    hoverEnabled: true
    opacity: enabled ? 1 : 0.4

    contentItem: Icon {
        name: control.icon.name
        size: 28
        color: control.icon.color
    }

    background: Rectangle {
        radius: Theme.px(8)
        color: control.down ? Theme.divider : control.hovered ? Theme.pressed : "transparent"

        FocusRing {
            control: control
            inset: 0
        }
    }
}
