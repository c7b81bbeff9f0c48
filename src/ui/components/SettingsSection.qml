import QtQuick

// settingsSection(title, rows): a small muted title above a rounded card listing SettingsRow children,
// separated by thin lines.
Column {
    id: section

    property string title
    default property alias rows: rowColumn.data

    spacing: Theme.px(8)

    StyledText {
        objectName: "sectionTitle"
        visible: section.title.length > 0
        leftPadding: Theme.px(16)
        text: section.title
        textStyle: Theme.labelSmall
        color: Theme.mutedText
        lineHeight: 1
    }

    Rectangle {
        width: section.width
        height: rowColumn.height
        radius: Theme.px(8)
        color: Theme.surface
        clip: true

        Column {
            id: rowColumn
            width: parent.width
            // A line above every row that follows a shown one: rows hidden in one mode leave no line behind.
            function followsShownRow(index) {
                for (let j = 0; j < index; ++j) {
                    if (children[j].visible)
                        return true
                }
                return false
            }
            onChildrenChanged: {
                for (let i = 0; i < children.length; ++i) {
                    children[i].width = Qt.binding(() => rowColumn.width)
                    if (children[i].separated !== undefined) {
                        const index = i
                        children[i].separated = Qt.binding(() => rowColumn.followsShownRow(index))
                    }
                }
            }
        }
    }
}
