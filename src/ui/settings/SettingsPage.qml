import QtQuick

// The settings page.
Item {
    id: page

    property var routeArguments: ({})

    objectName: "settingsPage"
}
