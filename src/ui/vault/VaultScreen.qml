import QtQuick

// The home screen: the list of entries with its detail pane.
Item {
    id: screen

    objectName: "vaultScreen"
}
