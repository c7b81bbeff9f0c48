import QtQuick

// The page of one entry, found by the route argument "id"; empty without one.
Item {
    id: page

    property var routeArguments: ({})

    objectName: "entryPage"
}
