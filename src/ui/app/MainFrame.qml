import QtQuick
import Zava
import QtQuick.Controls.Basic
import Zava.App

// The frame of the root pages: a progress indicator until the records are loaded, then the page. Its first
// build for an AppState starts loading.
Item {
    id: frame

    property string pageName
    property Component page
    property var routeArguments: ({})
    readonly property AppState appState: RestartHost.appState
    readonly property bool ready: appState !== null && appState.initialized
    readonly property Item pageItem: loader.item

    onAppStateChanged: {
        if (appState)
            appState.ensureInitStarted();
    }
    Component.onCompleted: {
        if (appState)
            appState.ensureInitStarted();
    }

    readonly property string initError: appState !== null ? appState.initError : ""

    BusyIndicator {
        objectName: "mainFrameProgress"
        anchors.centerIn: parent
        visible: !frame.ready && frame.initError === ""
        running: visible
    }

    // A start that failed says why, instead of turning for ever.
    StyledText {
        objectName: "mainFrameError"
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 560)
        visible: !frame.ready && frame.initError !== ""
        text: frame.initError
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        color: Theme.destructive
    }

    Loader {
        id: loader

        objectName: "mainFrameContent"
        anchors.fill: parent
        active: frame.ready
        sourceComponent: frame.page
        onLoaded: {
            if (item.hasOwnProperty("routeArguments"))
                item.routeArguments = Qt.binding(() => frame.routeArguments);
            // A page may close itself when it is not the first of its navigator.
            if (item.hasOwnProperty("canClose"))
                item.canClose = Qt.binding(() => frame.StackView.index > 0);
            if (item.closeRequested)
                item.closeRequested.connect(() => {
                    if (frame.StackView.view && frame.StackView.index > 0)
                        frame.StackView.view.pop();
                });
        }
    }
}
