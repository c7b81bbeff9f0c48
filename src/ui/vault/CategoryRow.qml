import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Zava

// One category in the panel: icon, name and, outside edit mode, the number of matching entries; in edit mode
// a drag handle. The current category is underlaid with the primary colour. Tab reaches it; Space or Return
// presses it.
T.AbstractButton {
    id: row

    property string categoryId
    property string name
    property color categoryColor
    property string iconKind
    property int entryCount
    property bool current
    property bool editing
    property string dropSide: "" // "before" or "after" while a dragged row is over this one
    property color fill: current ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.15) : "transparent"

    implicitHeight: Theme.px(42)
    leftPadding: Theme.px(12)
    rightPadding: Theme.px(12)
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()

    background: Rectangle {
        radius: Theme.px(8)
        color: row.down ? Theme.pressed : row.fill

        // Inside the row: the panel's list clips at its edges.
        FocusRing {
            control: row
            inset: Theme.px(1)
        }
    }

    contentItem: RowLayout {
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
