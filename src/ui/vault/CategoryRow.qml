import QtQuick
import QtQuick.Layouts
import Zava

// One category in the panel: icon, name and, outside edit mode, the number of matching entries; in edit mode
// a drag handle. The current category is underlaid with the primary colour.
Rectangle {
    id: row

    property string categoryId
    property string name
    property color categoryColor
    property string iconKind
    property int entryCount
    property bool current
    property bool editing
    property string dropSide: "" // "before" or "after" while a dragged row is over this one

    implicitHeight: Theme.px(42)
    radius: Theme.px(8)
    color: current ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.15) : "transparent"

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: Theme.px(12)
        anchors.rightMargin: Theme.px(12)
        spacing: Theme.px(10)

        CategoryIcon {
            kind: row.iconKind
            color: row.categoryColor
        }

        StyledText {
            Layout.fillWidth: true
            textStyle: Theme.bodyMedium
            text: row.name
            elide: Text.ElideRight
            maximumLineCount: 1
        }

        StyledText {
            objectName: "categoryCount"
            visible: !row.editing
            textStyle: Theme.labelSmall
            color: Theme.mutedText
            text: row.entryCount
        }

        Icon {
            visible: row.editing
            name: "drag_indicator"
            size: 20
            color: Theme.mutedText
        }
    }

    Rectangle {
        objectName: "dropMark"
        visible: row.dropSide !== ""
        width: parent.width
        height: 2
        y: row.dropSide === "before" ? 0 : parent.height - height
        color: Theme.accent
    }
}
