import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Qt.labs.folderlistmodel
import Zava

// The dialog behind FilePicker: one folder at a time, its folders first, then the files the chosen filter
// lets through. A tap on a folder enters it, a tap on a file marks it, "打开" or a double tap picks it. Every
// row holds its name and, below it, the file's size and date, each cut to the width: nothing overlaps in a
// narrow window. Its texts are the program's own, in the program's language.
ModalSheet {
    id: dialog

    property url currentFolder
    property var nameFilters: []
    property int filterIndex: 0
    property url selectedFile
    readonly property string filter: nameFilters.length > 0 ? nameFilters[Math.min(filterIndex, nameFilters.length - 1)] : ""

    signal accepted(url selectedFile)

    function reject() {
        done(false);
    }

    function pick(file) {
        selectedFile = file;
        accepted(file);
        done(true);
    }

    objectName: "filePickerDialog"
    title: qsTr("选择文件")
    position: ModalSheet.Position.Center
    width: Math.min(Theme.px(560), parent ? parent.width - 2 * edgeGap : Theme.px(560))
    confirmLabel: qsTr("打开")
    confirmDisabled: selectedFile.toString() === ""
    confirmAction: () => pick(selectedFile)
    onCurrentFolderChanged: selectedFile = ""
    onAboutToShow: selectedFile = ""

    FolderListModel {
        id: folderModel

        folder: dialog.currentFolder
        nameFilters: FilePickerRules.globs(dialog.filter)
        showDirsFirst: true
        showDotAndDotDot: false
        showHidden: false
        sortCaseSensitive: false
    }

    ColumnLayout {
        height: Math.min(Theme.px(440), (dialog.parent ? dialog.parent.height : Theme.px(600)) - Theme.px(180))
        spacing: 0

        // Where it is, and the way up.
        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: Theme.px(8)
            Layout.rightMargin: Theme.px(16)
            spacing: Theme.px(4)

            IconButton {
                objectName: "pickerUp"
                icon.name: "arrow_upward"
                enabled: folderModel.parentFolder.toString() !== ""
                onClicked: dialog.currentFolder = folderModel.parentFolder
            }

            StyledText {
                objectName: "pickerFolder"
                Layout.fillWidth: true
                text: FilePickerRules.folderText(dialog.currentFolder)
                textStyle: Theme.labelSmall
                color: Theme.mutedText
                elide: Text.ElideMiddle
                maximumLineCount: 1
                lineHeight: 1
            }
        }

        // The kind of files shown, when there is a choice.
        SettingsRow {
            objectName: "pickerFilter"
            Layout.fillWidth: true
            visible: dialog.nameFilters.length > 1
            label: qsTr("文件类型")
            value: FilePickerRules.label(dialog.filter)
            action: () => Sheets.pickOption(dialog.contentItem, qsTr("文件类型"), dialog.nameFilters.map((f, i) => ({
                            "name": FilePickerRules.label(f),
                            "value": i
                        })), dialog.filterIndex, index => dialog.filterIndex = index)
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 1
            color: Theme.divider
        }

        ListView {
            id: files

            objectName: "pickerList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            model: folderModel
            boundsBehavior: Flickable.StopAtBounds
            keyNavigationEnabled: true
            ScrollIndicator.vertical: ScrollIndicator {}

            delegate: AbstractButton {
                id: row

                required property string fileName
                required property url fileUrl
                required property bool fileIsDir
                required property var fileSize
                required property var fileModified
                readonly property bool marked: !fileIsDir && dialog.selectedFile === fileUrl

                objectName: "pickerRow"
                width: ListView.view.width
                height: Theme.px(56)
                focusPolicy: Qt.StrongFocus
                onClicked: {
                    if (fileIsDir)
                        dialog.currentFolder = fileUrl;
                    else
                        dialog.selectedFile = fileUrl;
                }
                onDoubleClicked: {
                    if (!fileIsDir)
                        dialog.pick(fileUrl);
                }

                background: Rectangle {
                    color: row.marked ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.12) : row.down ? Theme.pressed : "transparent"

                    FocusRing {
                        control: row
                        inset: Theme.px(2)
                    }
                }

                contentItem: RowLayout {
                    spacing: Theme.px(12)

                    Icon {
                        Layout.leftMargin: Theme.px(16)
                        name: row.fileIsDir ? "folder" : "insert_drive_file"
                        color: row.fileIsDir ? Theme.accent : Theme.mutedText
                    }

                    ColumnLayout {
                        Layout.fillWidth: true
                        Layout.rightMargin: Theme.px(16)
                        spacing: 0

                        StyledText {
                            objectName: "pickerName"
                            Layout.fillWidth: true
                            text: row.fileName
                            textStyle: Theme.bodyMedium
                            color: Theme.strongText
                            elide: Text.ElideMiddle
                            maximumLineCount: 1
                            lineHeight: 1
                        }

                        StyledText {
                            objectName: "pickerDetails"
                            Layout.fillWidth: true
                            visible: !row.fileIsDir
                            text: row.fileIsDir ? "" : FilePickerRules.details(row.fileSize, row.fileModified)
                            textStyle: Theme.labelSmall
                            color: Theme.mutedText
                            elide: Text.ElideRight
                            maximumLineCount: 1
                            lineHeight: 1
                        }
                    }
                }
            }
        }
    }
}
