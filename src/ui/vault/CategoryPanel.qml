import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Zava
import Zava.App

// The categories with their entry counts: picks the current category, and in edit mode reorders (by
// dragging), edits, adds and deletes them.
Item {
    id: panel

    required property AppState appState
    property bool popUp: false
    property bool editing: false
    signal chosen

    function choose(id) {
        fixedModel.select(id);
        panel.chosen();
    }

    // The drop ends the drag before the move: the move rebuilds the rows, the dragged one among them.
    function drop() {
        const dragged = dragProxy.draggedId;
        const target = dragProxy.targetId;
        const after = dragProxy.side === "after";
        const dropping = dragProxy.visible && target !== "";
        endDrag();
        if (dropping)
            storedModel.move(dragged, target, after);
    }

    function endDrag() {
        dragProxy.draggedId = "";
        dragProxy.targetId = "";
        dragProxy.side = "";
    }

    onEditingChanged: endDrag()

    function openDialog(id) {
        Sheets.open(panel, dialog, {
                "categoryId": id || ""
            });
    }

    CategoryListModel {
        id: fixedModel

        appState: panel.appState
        part: CategoryListModel.Fixed
    }

    CategoryListModel {
        id: storedModel

        appState: panel.appState
        part: CategoryListModel.Stored
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: Theme.px(12)
        spacing: Theme.px(8)

        Card {
            Layout.fillWidth: true
            Layout.preferredHeight: fixedColumn.implicitHeight + Theme.px(8)

            Column {
                id: fixedColumn

                anchors.fill: parent
                anchors.margins: Theme.px(4)

                Repeater {
                    model: fixedModel

                    CategoryRow {
                        required property var model

                        objectName: "categoryRow_" + categoryId
                        width: fixedColumn.width
                        categoryId: model.categoryId
                        name: model.name
                        categoryColor: model.categoryColor
                        iconKind: model.iconKind
                        entryCount: model.entryCount
                        current: model.current
                        onClicked: panel.choose(categoryId)
                    }
                }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: Theme.px(4)
            Layout.rightMargin: Theme.px(4)

            StyledText {
                Layout.fillWidth: true
                textStyle: Theme.titleSmall
                font.bold: true
                text: qsTr("分类管理")
            }

            AbstractButton {
                id: editButton

                objectName: "editCategories"
                implicitHeight: Theme.px(32)
                implicitWidth: editLabel.implicitWidth + Theme.px(8)
                onClicked: panel.editing = !panel.editing

                contentItem: StyledText {
                    id: editLabel

                    textStyle: Theme.labelMedium
                    color: Theme.accent
                    text: panel.editing ? qsTr("完成") : qsTr("编辑")
                    horizontalAlignment: Text.AlignRight
                    verticalAlignment: Text.AlignVCenter
                }

                background: Item {
                    FocusRing {
                        control: editButton
                    }
                }
            }
        }

        Card {
            Layout.fillWidth: true
            Layout.fillHeight: true

            Flickable {
                id: storedFlick

                anchors.fill: parent
                anchors.margins: Theme.px(4)
                contentHeight: storedColumn.implicitHeight
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                interactive: !dragProxy.visible

                Column {
                    id: storedColumn

                    width: storedFlick.width

                    Repeater {
                        id: storedRows

                        model: storedModel

                        CategoryRow {
                            id: storedRow

                            required property var model

                            objectName: "categoryRow_" + categoryId
                            width: storedColumn.width
                            categoryId: model.categoryId
                            name: model.name
                            categoryColor: model.categoryColor
                            iconKind: model.iconKind
                            entryCount: model.entryCount
                            current: model.current
                            editing: panel.editing
                            dropSide: dragProxy.visible && dragProxy.targetId === categoryId ? dragProxy.side : ""
                            // The pointer comes through the drag area below; Space and Return come here.
                            onClicked: {
                                if (panel.editing)
                                    panel.openDialog(storedRow.categoryId);
                                else
                                    panel.choose(storedRow.categoryId);
                            }

                            MouseArea {
                                anchors.fill: parent
                                drag.target: panel.editing ? dragProxy : null
                                drag.axis: Drag.YAxis
                                drag.threshold: 6
                                // The list under the rows would take a vertical drag for scrolling.
                                preventStealing: panel.editing
                                onPressed: mouse => {
                                    if (!panel.editing)
                                        return;
                                    const p = storedRow.mapToItem(panel, 0, 0);
                                    dragProxy.x = p.x;
                                    dragProxy.y = p.y;
                                    dragProxy.width = storedRow.width;
                                    dragProxy.draggedId = storedRow.categoryId;
                                    dragProxy.name = storedRow.name;
                                    dragProxy.categoryColor = storedRow.categoryColor;
                                    dragProxy.iconKind = storedRow.iconKind;
                                }
                                onClicked: storedRow.clicked()
                                onReleased: panel.drop()
                                onCanceled: panel.endDrag()
                            }
                        }
                    }

                    AbstractButton {
                        id: addButton

                        objectName: "addCategory"
                        width: storedColumn.width
                        implicitHeight: Theme.px(42)
                        onClicked: panel.openDialog("")

                        contentItem: StyledText {
                            leftPadding: Theme.px(12)
                            textStyle: Theme.bodyMedium
                            color: Theme.accent
                            text: qsTr("新增")
                            verticalAlignment: Text.AlignVCenter
                        }

                        background: Rectangle {
                            radius: Theme.px(8)
                            color: addButton.down ? Theme.pressed : "transparent"

                            FocusRing {
                                control: addButton
                                inset: Theme.px(1)
                            }
                        }
                    }
                }
            }
        }
    }

    // The copy of a dragged row that follows the pointer; it marks the row it is over.
    CategoryRow {
        id: dragProxy

        property string draggedId
        property string targetId
        property string side

        function findTarget() {
            targetId = "";
            for (let i = 0; i < storedRows.count; ++i) {
                const row = storedRows.itemAt(i);
                if (!row || row.categoryId === draggedId)
                    continue;
                const landing = storedModel.dropSide(y, height, row.mapToItem(panel, 0, 0).y, row.height);
                if (landing !== "") {
                    targetId = row.categoryId;
                    side = landing;
                    return;
                }
            }
        }

        objectName: "dragProxy"
        visible: draggedId !== "" && Drag.active
        opacity: 0.7
        editing: true
        fill: Theme.surface
        focusPolicy: Qt.NoFocus
        z: 10
        Drag.active: draggedId !== ""
        onYChanged: if (draggedId !== "") findTarget()
    }

    Component {
        id: dialog

        CategoryDialog {
            model: storedModel
        }
    }
}
