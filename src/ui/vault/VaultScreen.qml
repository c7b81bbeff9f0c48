import QtQuick
import Zava
import Zava.App

// The home screen: the list pane and, in a window of at least 500 pixels, a draggable divider and the detail
// pane with its own navigator.
Item {
    id: screen

    readonly property AppState appState: RestartHost.appState
    readonly property bool split: layout.split

    objectName: "vaultScreen"

    PaneLayout {
        id: layout

        windowWidth: screen.width
        storedValue: screen.appState ? screen.appState.viewRatio : undefined
    }

    Binding {
        target: screen.appState
        property: "narrow"
        value: layout.narrow
        when: screen.appState !== null
    }

    VaultListPane {
        id: listPane

        objectName: "listPane"
        appState: screen.appState
        showSidebar: layout.showsSidebar
        sidebarWidth: layout.sidebarWidth
        width: layout.paneWidth
        height: screen.height
    }

    Rectangle {
        id: divider

        objectName: "paneDivider"
        visible: screen.split
        x: layout.paneWidth
        width: 2
        height: screen.height
        color: Theme.divider

        MouseArea {
            anchors.fill: parent
            anchors.leftMargin: -4
            anchors.rightMargin: -4
            cursorShape: Qt.SplitHCursor
            onPressed: mouse => layout.startDrag(mapToItem(screen, mouse.x, 0).x)
            onPositionChanged: mouse => layout.dragTo(mapToItem(screen, mouse.x, 0).x)
        }
    }

    Loader {
        objectName: "detailPane"
        active: screen.split
        x: layout.paneWidth + 2
        width: Math.max(0, screen.width - x)
        height: screen.height

        sourceComponent: Rectangle {
            color: Theme.canvas

            Navigator {
                objectName: "contentNavigator"
                anchors.fill: parent
                root: false
                pages: ({
                        "entry": entryPage,
                        "settings": Qt.resolvedUrl("../settings/SettingsPage.qml"),
                        "health": Qt.resolvedUrl("HealthPage.qml")
                    })
            }
        }
    }

    Component {
        id: entryPage

        EntryPage {}
    }
}
