import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Zava

// Adds or edits a category: its colour from the palette and its name.
ModalSheet {
    id: dialog

    required property CategoryListModel model
    property string categoryId // empty for a new category
    readonly property bool isNew: categoryId === ""
    readonly property var existing: isNew ? ({}) : model.get(categoryId)
    property color chosenColor: isNew ? CategoryColors.defaultColor() : existing.categoryColor
    property string pendingName: isNew ? "" : existing.name

    objectName: "categoryDialog"
    title: isNew ? qsTr("新增分类") : qsTr("编辑分类")
    confirmDisabled: pendingName.length === 0
    confirmOnEnter: true
    confirmAction: function () {
        if (isNew)
            model.add(pendingName, chosenColor);
        else
            model.save(categoryId, pendingName, chosenColor);
        dialog.done(true);
    }
    headerActions: [
        IconButton {
            objectName: "deleteCategory"
            visible: !dialog.isNew
            icon.name: "delete"
            icon.color: Theme.destructive
            onClicked: {
                const model = dialog.model;
                const id = dialog.categoryId;
                const anchor = dialog.parent;
                dialog.close();
                Sheets.confirm(anchor, model.deleteQuestion(id), () => model.remove(id), true);
            }
        }
    ]
    onOpened: nameField.forceActiveFocus()

    ColumnLayout {
        width: parent ? parent.width : 0
        spacing: Theme.px(16)

        // The palette: tapping the chosen colour again goes back to the default colour.
        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: Theme.px(16)
            Layout.rightMargin: Theme.px(16)
            Layout.topMargin: Theme.px(8)

            Repeater {
                model: CategoryColors.palette()

                Item {
                    required property color modelData
                    required property int index

                    Layout.fillWidth: true
                    implicitHeight: Theme.px(28)

                    Rectangle {
                        objectName: "paletteColor" + index
                        anchors.centerIn: parent
                        width: Theme.px(26)
                        height: width
                        radius: width / 2
                        color: modelData

                        Rectangle {
                            anchors.centerIn: parent
                            visible: Qt.colorEqual(dialog.chosenColor, modelData)
                            width: Theme.px(8)
                            height: width
                            radius: width / 2
                            color: "white"
                        }

                        MouseArea {
                            anchors.fill: parent
                            anchors.margins: -Theme.px(4)
                            onClicked: dialog.chosenColor = CategoryColors.choose(dialog.chosenColor, modelData)
                        }
                    }
                }
            }
        }

        TextField {
            id: nameField

            objectName: "categoryName"
            Layout.fillWidth: true
            Layout.leftMargin: Theme.px(16)
            Layout.rightMargin: Theme.px(16)
            Layout.bottomMargin: Theme.px(8)
            text: dialog.pendingName
            onTextEdited: dialog.pendingName = text
            placeholderText: qsTr("名称")
            placeholderTextColor: Theme.mutedText
            font: Theme.font(17, Font.Normal)
            color: Theme.strongText
            leftPadding: Theme.px(40)
            selectByMouse: true

            background: Rectangle {
                radius: Theme.px(8)
                color: Theme.canvas

                FocusRing {
                    control: nameField
                    inset: 0
                }
            }

            CategoryIcon {
                objectName: "iconPreview"
                anchors.left: parent.left
                anchors.leftMargin: Theme.px(12)
                anchors.verticalCenter: parent.verticalCenter
                kind: CategoryColors.iconKind("preview", dialog.chosenColor)
                color: dialog.chosenColor
                fillOpacity: 0.85
            }
        }
    }
}
