import QtQuick
import QtQuick.Layouts
import Zava

// "附件管理": the entry's attached files, each to open, play, save to Downloads or swipe away, and "上传"
// along the bottom. While an upload runs, a layer over the body shows its progress.
ModalSheet {
    id: sheet

    required property AttachmentManager manager

    objectName: "attachmentSheet"
    title: qsTr("附件管理")
    position: ModalSheet.Position.Bottom
    footerReplacement: Component {
        Item {}
    }
    headerActions: [
        IconButton {
            objectName: "attachmentSheetClose"
            icon.name: "close"
            onClicked: sheet.close()
        }
    ]

    Item {
        id: body

        objectName: "attachmentBody"
        implicitHeight: Theme.px(400)
        height: implicitHeight

        function askToDelete(name) {
            Sheets.confirm(body, qsTr("确认删除此附件？"), () => sheet.manager.remove(name), true);
        }

        // The right-click menu of a row: what its buttons and its swipe offer.
        ContextMenu {
            id: contextMenu

            property string targetName

            items: [
                {
                    "label": qsTr("下载"),
                    "action": () => sheet.manager.saveToDownloads(contextMenu.targetName)
                },
                {
                    "label": qsTr("删除"),
                    "danger": true,
                    "action": () => body.askToDelete(contextMenu.targetName)
                }
            ]
        }

        AttachmentsEmpty {
            anchors.centerIn: list
            // Not under the progress layer, where it would only blur into the turning ring.
            visible: sheet.manager.names.length === 0 && sheet.manager.progress < 0
        }

        ListView {
            id: list

            objectName: "attachmentList"
            anchors.top: parent.top
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: uploadButton.top
            anchors.bottomMargin: Theme.px(8)
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            model: sheet.manager.names

            delegate: AttachmentRow {
                id: attachmentRow

                required property string modelData

                width: ListView.view.width
                manager: sheet.manager
                name: modelData
                onDeleteRequested: name => body.askToDelete(name)
                onContextRequested: (x, y) => {
                    contextMenu.targetName = attachmentRow.name;
                    contextMenu.popupAt(attachmentRow, x, y);
                }
            }
        }

        SheetButton {
            id: uploadButton

            objectName: "uploadButton"
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.margins: Theme.px(16)
            primary: true
            text: qsTr("上传")
            onClicked: picker.open()
        }

        // Over the whole body while an upload runs; it takes every tap.
        Rectangle {
            objectName: "uploadProgress"
            anchors.fill: parent
            visible: sheet.manager.progress >= 0
            color: Qt.rgba(1, 1, 1, 0.88)

            MouseArea {
                anchors.fill: parent
                acceptedButtons: Qt.AllButtons
                onWheel: wheel => wheel.accepted = true
            }

            Column {
                anchors.centerIn: parent
                spacing: Theme.px(16)

                BusyRing {
                    anchors.horizontalCenter: parent.horizontalCenter
                    running: parent.visible
                }

                StyledText {
                    objectName: "uploadProgressText"
                    anchors.horizontalCenter: parent.horizontalCenter
                    visible: text.length > 0
                    text: sheet.manager.progressText
                    textStyle: Theme.bodyMedium
                }
            }
        }
    }

    FilePicker {
        id: picker

        objectName: "attachmentPicker"
        onAccepted: selectedFile => sheet.manager.upload(selectedFile)
    }
}
