import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Zava

// One attachment of the manager sheet: the inline player for a sound file, otherwise a file icon and the
// name, which opens the file; download and delete buttons at the end; swiped aside, a red delete button; a
// right click offers download and delete in a menu.
SwipeActions {
    id: row

    required property AttachmentManager manager
    required property string name
    readonly property bool audio: manager.isAudio(name)
    signal deleteRequested(string name)
    // A right click at (x, y) of the row.
    signal contextRequested(real x, real y)

    objectName: "attachmentRow"
    actions: [{
            "color": Theme.destructive,
            "icon": "delete",
            "action": () => row.deleteRequested(row.name)
        }]

    Item {
        implicitHeight: Theme.px(row.audio ? 64 : 52)
        height: implicitHeight

        // Under the buttons, which take the left button only.
        MouseArea {
            objectName: "attachmentContextArea"
            anchors.fill: parent
            acceptedButtons: Qt.RightButton
            onClicked: mouse => row.contextRequested(mouse.x, mouse.y)
        }

        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: Theme.px(12)
            anchors.rightMargin: Theme.px(8)
            spacing: Theme.px(4)

            Loader {
                Layout.fillWidth: true
                Layout.fillHeight: true
                sourceComponent: row.audio ? audioPart : filePart
            }

            IconButton {
                objectName: "saveAttachment"
                icon.name: "file_download"
                onClicked: row.manager.saveToDownloads(row.name)
            }

            IconButton {
                objectName: "deleteAttachment"
                icon.name: "delete"
                icon.color: Theme.destructive
                onClicked: row.deleteRequested(row.name)
            }
        }

        Rectangle {
            anchors.bottom: parent.bottom
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.leftMargin: Theme.px(16)
            height: 1
            color: Theme.divider
        }
    }

    Component {
        id: filePart

        T.AbstractButton {
            id: openButton

            objectName: "openAttachment"
            focusPolicy: Qt.StrongFocus
            onClicked: row.manager.open(row.name)

            background: Rectangle {
                anchors.fill: parent
                anchors.topMargin: Theme.px(6)
                anchors.bottomMargin: Theme.px(6)
                radius: Theme.px(8)
                color: openButton.down ? Theme.pressed : "transparent"

                FocusRing {
                    control: openButton
                    inset: 0
                }
            }

            contentItem: RowLayout {
                spacing: Theme.px(10)

                Icon {
                    Layout.leftMargin: Theme.px(4)
                    name: "insert_drive_file"
                    size: 24
                    color: Theme.mutedText
                }

                StyledText {
                    objectName: "attachmentName"
                    Layout.fillWidth: true
                    text: row.name
                    textStyle: Theme.bodyMedium
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    lineHeight: 1
                }
            }
        }
    }

    Component {
        id: audioPart

        AudioRow {
            source: row.manager.location(row.name)
            attachments: row.manager
            attachmentName: row.name
            label: row.manager.audioLabel(row.name)
        }
    }
}
