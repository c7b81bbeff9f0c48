import QtQuick.Dialogs

// The dialog behind FilePicker.
FileDialog {
    fileMode: FileDialog.OpenFile
}
