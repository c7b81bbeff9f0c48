import QtQuick
import Zava

// The icon of a category: symbols for the two fixed entries, an outlined circle for the default colour,
// otherwise a filled circle in the category's colour.
Item {
    id: icon

    property string kind: "outline" // "all", "uncategorized", "outline" or "filled"
    property color color: CategoryColors.defaultColor()
    property real size: 20
    property real fillOpacity: 0.8

    implicitWidth: Theme.px(size)
    implicitHeight: Theme.px(size)

    Icon {
        anchors.centerIn: parent
        visible: icon.kind === "all" || icon.kind === "uncategorized"
        name: icon.kind === "all" ? "apps" : "inbox"
        size: icon.size
        color: Theme.mutedText
    }

    Rectangle {
        anchors.centerIn: parent
        visible: icon.kind === "outline" || icon.kind === "filled"
        width: Theme.px(icon.size) * 0.75
        height: width
        radius: width / 2
        color: icon.kind === "filled" ? Qt.rgba(icon.color.r, icon.color.g, icon.color.b, icon.fillOpacity) : "transparent"
        border.width: icon.kind === "outline" ? Math.max(1, Theme.px(2)) : 0
        border.color: Theme.mutedText
    }
}
