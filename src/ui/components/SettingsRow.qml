import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T

// One row of a settings section: the label, the description below it when there is one, and at the right
// either the value text (with a chevron when the row has an action; the whole right part takes the tap)
// or a value view given as the child (a switch, for example).
Item {
    id: row

    property string label
    property string description
    property string value
    property var action: null
    // Set by the section: a thin line above every row but the first.
    property bool separated: false
    default property alias valueView: viewHolder.data
    readonly property bool tappable: typeof action === "function"

    implicitHeight: Math.max(Theme.px(56), texts.implicitHeight + Theme.px(24))

    Rectangle {
        visible: row.separated
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: Theme.px(16)
        height: 1
        color: Theme.divider
    }

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: Theme.px(16)
        anchors.rightMargin: Theme.px(12)
        spacing: Theme.px(12)

        Column {
            id: texts
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter
            spacing: Theme.px(2)
            StyledText {
                objectName: "rowLabel"
                width: parent.width
                text: row.label
                textStyle: Theme.bodyMedium
                color: Theme.strongText
                elide: Text.ElideRight
                lineHeight: 1.2
            }
            StyledText {
                objectName: "rowDescription"
                width: parent.width
                visible: row.description.length > 0
                text: row.description
                textStyle: Theme.labelSmall
                color: Theme.mutedText
                wrapMode: Text.Wrap
                lineHeight: 1.2
            }
        }

        T.AbstractButton {
            id: valueButton
            objectName: "rowValue"
            Layout.fillHeight: true
            visible: viewHolder.children.length === 0 && (row.value.length > 0 || row.tappable)
            enabled: row.tappable
            implicitWidth: valueText.width + (chevron.visible ? chevron.width : 0)
            onClicked: row.action()
            Keys.onReturnPressed: clicked()
            Keys.onEnterPressed: clicked()

            StyledText {
                id: valueText
                objectName: "rowValueText"
                anchors.verticalCenter: parent.verticalCenter
                width: Math.min(implicitWidth, Theme.px(200))
                text: row.value
                textStyle: Theme.bodySmall
                color: Theme.mutedText
                elide: Text.ElideRight
                maximumLineCount: 1
                lineHeight: 1
            }
            Icon {
                id: chevron
                objectName: "rowChevron"
                anchors.left: valueText.right
                anchors.verticalCenter: parent.verticalCenter
                visible: row.tappable
                name: "chevron_right"
                size: 24
                color: Theme.mutedText
            }
        }

        Item {
            id: viewHolder
            Layout.alignment: Qt.AlignVCenter
            visible: children.length > 0
            implicitWidth: childrenRect.width
            implicitHeight: childrenRect.height
        }
    }

    // Inside the row: the section's card clips at its edges.
    FocusRing {
        control: valueButton
        inset: Theme.px(2)
    }
}
