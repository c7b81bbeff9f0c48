import QtQuick
import QtQuick.Templates as T
import Zava

// Shows the messages of Toasts for a short time at the bottom (or top) centre of its window, above any sheet.
// One per window: place it anywhere inside the window.
T.Popup {
    id: host

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            contentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             contentHeight + topPadding + bottomPadding)

    property int duration: 2000
    property string message
    property int position: Toasts.Bottom

    objectName: "toast"
    parent: T.Overlay.overlay
    z: 1000
    modal: false
    dim: false
    focus: false
    closePolicy: T.Popup.NoAutoClose
    width: Math.min(implicitWidth, parent ? parent.width * 0.8 : implicitWidth)
    x: parent ? Math.round((parent.width - width) / 2) : 0
    // At the bottom high enough to keep clear of the add button in the lower right corner.
    y: !parent ? 0 : position === Toasts.Top ? Theme.px(48) : parent.height - height - Theme.px(104)
    topPadding: Theme.px(10)
    bottomPadding: Theme.px(10)
    leftPadding: Theme.px(20)
    rightPadding: Theme.px(20)

    function showMessage(text, where) {
        message = text
        position = where === undefined ? Toasts.Bottom : where
        timer.restart()
        open()
    }

    Connections {
        target: Toasts
        function onShown(text, where) {
            host.showMessage(text, where)
        }
    }

    Timer {
        id: timer
        interval: host.duration
        onTriggered: host.close()
    }

    background: Rectangle {
        radius: Theme.px(22)
        color: Theme.toastBackground
    }

    contentItem: StyledText {
        objectName: "toastText"
        text: host.message
        textStyle: Theme.bodyMedium
        color: Theme.toastText
        lineHeight: 1
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignHCenter
    }

    enter: Transition {
        NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 150 }
    }
    exit: Transition {
        NumberAnimation { property: "opacity"; from: 1; to: 0; duration: 200 }
    }
}
