import QtQuick

// The picker of one file to open. The dialog is made on its first opening: its module costs start-up time
// that most runs never need.
Item {
    id: picker

    property url currentFolder
    property var nameFilters: []
    readonly property bool showing: dialog.item !== null && dialog.item.visible

    signal accepted(url selectedFile)

    function open() {
        dialog.active = true;
        dialog.item.open();
    }

    function reject() {
        if (dialog.item)
            dialog.item.reject();
    }

    Loader {
        id: dialog

        active: false
        source: "FilePickerDialog.qml"
        onLoaded: {
            if (picker.currentFolder.toString() !== "")
                item.currentFolder = Qt.binding(() => picker.currentFolder);
            item.nameFilters = Qt.binding(() => picker.nameFilters);
            item.accepted.connect(() => picker.accepted(item.selectedFile));
        }
    }
}
