import QtQuick
import Zava

// Holds one page of a navigator and hands it its route arguments.
Item {
    id: holder

    property string pageName
    property Component page
    property var routeArguments: ({})
    readonly property Item pageItem: loader.item

    Loader {
        id: loader

        anchors.fill: parent
        sourceComponent: holder.page
        onLoaded: {
            if (item.hasOwnProperty("routeArguments"))
                item.routeArguments = Qt.binding(() => holder.routeArguments);
        }
    }
}
