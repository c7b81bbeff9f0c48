import QtQuick
import QtQuick.Controls.Basic
import Zava
import Zava.App

ApplicationWindow {
    id: window

    visible: false
    color: Theme.canvas
    font.family: Theme.fontFamily

    // A tap that no control takes moves the keyboard focus away from any text field.
    MouseArea {
        anchors.fill: parent
        onPressed: mouse => {
            focusSink.forceActiveFocus();
            mouse.accepted = false;
        }
    }

    Item {
        id: focusSink
    }

    ReturnKeyClicks {}

    // Nothing is shown until the window has a size.
    Navigator {
        id: rootNavigator

        objectName: "rootNavigator"
        anchors.fill: parent
        root: true
        visible: window.width > 0 && window.height > 0
        pages: ({
                "login": loginPage,
                "vaultScreen": vaultScreenPage,
                "entry": entryPage,
                "settings": Qt.resolvedUrl("settings/SettingsPage.qml"),
                "health": Qt.resolvedUrl("vault/HealthPage.qml")
            })
    }

    Component {
        id: vaultScreenPage

        VaultScreen {}
    }

    Component {
        id: entryPage

        EntryPage {}
    }

    Component {
        id: loginPage

        LoginPage {}
    }

    // Over every page while the live connection to another device is lost.
    ConnectionLostOverlay {
        lost: RestartHost.appState !== null && !RestartHost.appState.online
        onCloseConnection: RemoteSession.disconnect()
    }

    // Over every page: the pages under it may change while it is shown. Made when first shown: most runs never
    // open it.
    Loader {
        id: interconnectPanel

        anchors.fill: parent
        active: false
        sourceComponent: InterconnectPanel {
            host: InterconnectHost
        }

        function showIfWanted() {
            if (!InterconnectHost.hidden)
                active = true;
        }

        Component.onCompleted: showIfWanted()

        Connections {
            target: InterconnectHost

            function onHiddenChanged() {
                interconnectPanel.showIfWanted();
            }
        }
    }

    ToastHost {}

    Connections {
        target: RemoteSession

        function onToastRequested(message, place) {
            Toasts.show(message, place === RemoteSession.Top ? Toasts.Top : Toasts.Bottom);
        }
    }

    // On another device's https vault (started with its address, or its link lost) the device's certificate is
    // put to the user here; in local mode the connect dialog asks. One question at a time: the live link
    // retries while it is open.
    property var certificateQuestion: null

    Connections {
        target: RemoteSession
        enabled: RemoteSession.remote

        function onCertificateToTrust(address, fingerprint) {
            if (window.certificateQuestion)
                return;
            window.certificateQuestion = Sheets.open(rootNavigator, certificatePrompt, {
                address: address,
                fingerprint: fingerprint,
                trustAction: () => RemoteSession.trustCertificate(address, fingerprint)
            });
        }

        function onCertificateChanged(address, pinned, presented) {
            if (window.certificateQuestion)
                return;
            window.certificateQuestion = Sheets.open(rootNavigator, certificateChanged, {
                address: address,
                pinned: pinned,
                presented: presented
            });
        }
    }

    Component {
        id: certificatePrompt

        CertificatePrompt {}
    }

    Component {
        id: certificateChanged

        CertificateChanged {}
    }

    Connections {
        target: RestartHost.appState
        enabled: RemoteSession.remote

        function onOnlineChanged() {
            if (!RestartHost.appState.online)
                RemoteSession.checkCertificate();
        }
    }

    Component.onCompleted: {
        if (RemoteSession.remote)
            RemoteSession.checkCertificate();
    }

    Connections {
        target: BackToQuit

        function onToastRequested(message) {
            Toasts.show(message);
        }

        function onQuitRequested() {
            Qt.quit();
        }
    }

    Connections {
        target: InterconnectHost

        function onToastRequested(message) {
            Toasts.show(message);
        }
    }

    Connections {
        target: RestartHost.appState

        function onNotice(message) {
            Toasts.show(message);
        }
    }

    Shortcut {
        sequences: [StandardKey.Back, "Back"]
        onActivated: rootNavigator.back()
    }
}
