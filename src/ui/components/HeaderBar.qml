import QtQuick
import QtQuick.Layouts

// A 56-pixel row: the title at the left, the action buttons (the children) at the right.
Item {
    id: bar

    property string title
    property var titleStyle: Theme.titleLarge
    default property alias actions: actionRow.data

    implicitHeight: Theme.px(56)

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: Theme.px(16)
        anchors.rightMargin: Theme.px(8)
        spacing: Theme.px(4)

        StyledText {
            objectName: "headerTitle"
            Layout.fillWidth: true
            text: bar.title
            textStyle: bar.titleStyle
            elide: Text.ElideRight
            lineHeight: 1
        }
        Row {
            id: actionRow
            spacing: Theme.px(4)
        }
    }
}
