import QtQuick

// A white card with rounded corners and a soft shadow. The shadow is drawn with a few widening translucent
// outlines rather than a shader effect, so it also shows with the software renderer.
Item {
    id: card

    property real radius: Theme.px(8)
    property color color: Theme.surface
    property real elevation: Theme.px(10)
    default property alias content: surface.data

    Repeater {
        model: 5
        Rectangle {
            readonly property real spread: card.elevation * (index + 1) / 5
            x: -spread
            y: -spread + card.elevation / 4
            width: card.width + 2 * spread
            height: card.height + 2 * spread
            radius: card.radius + spread
            color: Qt.rgba(0, 0, 0, 0.045 - index * 0.008)
        }
    }

    Rectangle {
        id: surface
        anchors.fill: parent
        radius: card.radius
        color: card.color
    }
}
