import QtQuick

// The picker of one file to open. The dialog is made on its first opening and kept: most runs never open it.
// Each opening starts in currentFolder (when set).
Item {
    id: picker

    property url currentFolder
    property var nameFilters: []
    property var dialog: null
    readonly property bool showing: dialog !== null && dialog.visible

    signal accepted(url selectedFile)

    function open() {
        if (!dialog) {
            dialog = dialogComponent.createObject(picker);
            dialog.accepted.connect(file => picker.accepted(file));
        }
        if (currentFolder.toString() !== "")
            dialog.currentFolder = currentFolder;
        else if (dialog.currentFolder.toString() === "")
            dialog.currentFolder = FilePickerRules.homeFolder();
        dialog.open();
    }

    function reject() {
        if (dialog)
            dialog.reject();
    }

    Component {
        id: dialogComponent

        FilePickerDialog {
            nameFilters: picker.nameFilters
        }
    }
}
