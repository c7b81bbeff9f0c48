import QtQuick
import QtQuick.Templates as T

// swipeActions(enabled, actions, child, fraction): dragging the child sideways reveals round action buttons
// on its trailing side. Each action is {color, icon, action}. The revealed part is one 44-pixel slot per
// action, or `fraction` of the child's width when that is above zero. While swipeEnabled is false the child
// stays put (and still takes its own taps).
Item {
    id: root

    property bool swipeEnabled: true
    property var actions: []
    property real fraction: 0
    default property alias child: content.data
    readonly property real revealWidth: fraction > 0 ? width * fraction : actions.length * Theme.px(44)
    readonly property bool revealed: flick.contentX > 0

    function reveal() {
        snap.to = revealWidth
        snap.restart()
    }

    function close() {
        snap.to = 0
        snap.restart()
    }

    // Shows the actions while one of them has the keyboard focus, and hides them when it goes elsewhere.
    function focusMoved(focused) {
        if (focused)
            reveal()
        else if (revealed)
            close()
    }

    implicitHeight: content.childrenRect.height
    onSwipeEnabledChanged: if (!swipeEnabled) flick.contentX = 0

    Flickable {
        id: flick
        objectName: "swipeFlick"
        anchors.fill: parent
        contentWidth: width + root.revealWidth
        contentHeight: height
        flickableDirection: Flickable.HorizontalFlick
        boundsBehavior: Flickable.StopAtBounds
        interactive: root.swipeEnabled && root.actions.length > 0
        clip: true
        onDraggingChanged: {
            if (dragging)
                return
            cancelFlick()
            if (contentX > root.revealWidth / 2)
                root.reveal()
            else
                root.close()
        }

        Item {
            id: content
            objectName: "swipeContent"
            width: flick.width
            height: flick.height
            // Body views span the row.
            onChildrenChanged: {
                for (let i = 0; i < children.length; ++i)
                    children[i].width = Qt.binding(() => content.width)
            }
        }

        Row {
            x: flick.width
            height: flick.height
            Repeater {
                model: root.actions
                delegate: Item {
                    id: slot
                    required property var modelData
                    required property int index
                    width: root.revealWidth / Math.max(1, root.actions.length)
                    height: parent.height

                    T.AbstractButton {
                        id: button
                        objectName: "swipeAction" + slot.index
                        anchors.centerIn: parent
                        width: Theme.px(40)
                        height: Theme.px(40)
                        // Out of reach while the child cannot move; from the keyboard they come into view.
                        enabled: root.swipeEnabled
                        onActiveFocusChanged: root.focusMoved(activeFocus)
                        onClicked: {
                            const action = slot.modelData.action
                            root.close()
                            if (typeof action === "function")
                                action()
                        }
                        background: Rectangle {
                            radius: width / 2
                            color: button.down ? Qt.darker(slot.modelData.color, 1.15) : slot.modelData.color

                            FocusRing {
                                control: button
                            }
                        }
                        contentItem: Icon {
                            name: slot.modelData.icon
                            size: 22
                            color: "white"
                        }
                    }
                }
            }
        }
    }

    NumberAnimation {
        id: snap
        target: flick
        property: "contentX"
        duration: 180
        easing.type: Easing.OutCubic
    }
}
