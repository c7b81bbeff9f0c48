import QtQuick
import Zava
import Zava.App

// The home screen: the list pane and, in a window of at least 500 pixels, a draggable divider and the detail
// pane with its own navigator.
Item {
    id: screen

    readonly property AppState appState: RestartHost.appState
    readonly property bool split: PaneLayout.isSplit(width)
    // The list pane's width as stored: pixels, or a fraction of the window when at most 1. Taken from the
    // preference once, when the screen first has a width.
    property real paneValue: 0
    property bool paneValueSet: false
    readonly property real paneWidth: split ? PaneLayout.paneWidth(paneValue, width) : width

    function layOut() {
        if (width <= 0)
            return;
        if (!paneValueSet) {
            paneValue = PaneLayout.initialValue(appState ? appState.viewRatio : undefined, width);
            paneValueSet = true;
        }
        if (split)
            keepPaneValue(PaneLayout.clamp(paneValue, width));
    }

    function keepPaneValue(value) {
        if (value === paneValue)
            return;
        paneValue = value;
        PaneLayout.store(value);
    }

    objectName: "vaultScreen"
    onWidthChanged: layOut()
    onPaneWidthChanged: if (appState) appState.narrow = PaneLayout.isNarrow(paneWidth)
    Component.onCompleted: {
        layOut();
        if (appState)
            appState.narrow = PaneLayout.isNarrow(paneWidth);
    }

    VaultListPane {
        id: listPane

        objectName: "listPane"
        appState: screen.appState
        width: screen.paneWidth
        height: screen.height
    }

    Rectangle {
        id: divider

        objectName: "paneDivider"
        visible: screen.split
        x: screen.paneWidth
        width: 2
        height: screen.height
        color: Theme.divider

        MouseArea {
            property real lastX: 0

            anchors.fill: parent
            anchors.leftMargin: -4
            anchors.rightMargin: -4
            cursorShape: Qt.SplitHCursor
            onPressed: mouse => lastX = mapToItem(screen, mouse.x, 0).x
            onPositionChanged: mouse => {
                const x = mapToItem(screen, mouse.x, 0).x;
                screen.keepPaneValue(PaneLayout.dragged(screen.paneValue, x - lastX, screen.width));
                lastX = x;
            }
        }
    }

    Loader {
        objectName: "detailPane"
        active: screen.split
        x: screen.paneWidth + 2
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
                        "settings": settingsPage
                    })
            }
        }
    }

    Component {
        id: entryPage

        EntryPage {}
    }

    Component {
        id: settingsPage

        SettingsPage {}
    }
}
