import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Zava
import Zava.App

// One entry in the list: tinted with its category's colour, its title and the accounts that have a user
// name, with copy buttons; swipe to pin, move or delete.
SwipeActions {
    id: card

    required property AppState appState
    required property VaultListModel listModel
    required property string vaultId
    required property string title
    required property bool onTop
    required property color categoryColor
    required property var accounts
    required property bool selected
    required property int index
    readonly property bool selecting: appState && appState.selecting
    // The entry the entry page shows, and the row the arrow keys are on while the list has the focus.
    readonly property bool isOpen: vaultId === OpenEntry.id
    property bool keyboardCurrent: false
    // A tap (the list takes it as its current row) and a right click at (x, y) of the card.
    signal tapped
    signal contextRequested(real x, real y)

    objectName: "vaultCard"
    swipeEnabled: !selecting
    actions: [{
            "color": "#7E57C2",
            "icon": card.onTop ? "push_pin" : "vertical_align_top",
            "action": () => card.listModel.togglePinned(card.vaultId)
        }, {
            "color": "#2196F3",
            "icon": "drive_file_move",
            "action": () => Sheets.open(card, moveSheet, {
                        "marked": card.listModel.moveTargetOf(card.vaultId),
                        "chosenAction": id => card.listModel.moveTo(card.vaultId, id)
                    })
        }, {
            "color": Theme.destructive,
            "icon": "delete",
            "action": () => Sheets.confirm(card, qsTr("确认删除此密码？"), () => card.listModel.remove(card.vaultId), true)
        }]

    Item {
        implicitHeight: body.implicitHeight

        // A faint shadow under the tinted card.
        Rectangle {
            anchors.fill: parent
            anchors.topMargin: 1
            anchors.bottomMargin: -1
            radius: Theme.px(8)
            color: Qt.rgba(0, 0, 0, 0.04)
        }

        Rectangle {
            anchors.fill: parent
            radius: Theme.px(8)
            color: Theme.surface
        }

        Rectangle {
            anchors.fill: parent
            radius: Theme.px(8)
            color: Qt.rgba(card.categoryColor.r, card.categoryColor.g, card.categoryColor.b, card.categoryColor.a * 0.3)
        }

        // The open entry stands out with a frame in the primary colour.
        Rectangle {
            objectName: "openMark"
            anchors.fill: parent
            visible: card.isOpen && !card.selecting
            radius: Theme.px(8)
            color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.08)
            border.width: 1.5
            border.color: Theme.accent
        }

        // Inside the card's edge: the swipe area clips whatever stands outside it.
        Rectangle {
            objectName: "keyboardMark"
            anchors.fill: parent
            visible: card.keyboardCurrent
            radius: Theme.px(8)
            color: "transparent"
            border.width: 3
            border.color: Theme.accent
        }

        MouseArea {
            objectName: "cardTap"
            anchors.fill: parent
            acceptedButtons: Qt.LeftButton | Qt.RightButton
            onClicked: mouse => {
                if (mouse.button === Qt.RightButton) {
                    if (!card.selecting)
                        card.contextRequested(mouse.x, mouse.y);
                    return;
                }
                card.tapped();
                if (card.selecting)
                    card.appState.toggleSelected(card.vaultId);
                else
                    card.listModel.open(card.vaultId);
            }
        }

        RowLayout {
            id: body

            width: parent.width
            spacing: 0

            ColumnLayout {
                Layout.fillWidth: true
                Layout.margins: Theme.px(12)
                spacing: Theme.px(4)

                Item {
                    Layout.fillWidth: true
                    implicitHeight: titleText.implicitHeight

                    StyledText {
                        id: titleText

                        objectName: "cardTitle"
                        width: Math.min(implicitWidth, parent.width - (pin.visible ? pin.width + Theme.px(4) : 0))
                        textStyle: ({
                                "font": Theme.font(17, Font.Bold),
                                "color": Theme.strongText
                            })
                        text: card.title
                        elide: Text.ElideRight
                        maximumLineCount: 1
                    }

                    Icon {
                        id: pin

                        objectName: "pinIcon"
                        x: titleText.width + Theme.px(4)
                        anchors.verticalCenter: titleText.verticalCenter
                        visible: card.onTop && !card.selecting
                        name: "push_pin"
                        size: 18
                        color: "#7E57C2"
                    }
                }

                // A positioner holds the repeated rows (see the entry page).
                Column {
                    Layout.fillWidth: true

                    Repeater {
                        model: card.accounts

                        ColumnLayout {
                            required property var modelData
                            required property int index

                            width: parent ? parent.width : 0
                            spacing: 0

                            Rectangle {
                                Layout.fillWidth: true
                                Layout.preferredHeight: 1
                                visible: index > 0
                                color: Qt.rgba(0, 0, 0, 0.06)
                            }

                            RowLayout {
                                Layout.fillWidth: true
                                Layout.preferredHeight: Theme.px(36)
                                spacing: 0

                                StyledText {
                                    Layout.fillWidth: true
                                    textStyle: Theme.bodySmall
                                    text: modelData.username
                                    elide: Text.ElideRight
                                    maximumLineCount: 1
                                }

                                IconButton {
                                    objectName: "copyUsername"
                                    visible: !card.selecting
                                    icon.name: "person"
                                    scale: 0.8
                                    onClicked: card.listModel.copyUsername(card.vaultId, modelData.index)
                                }

                                IconButton {
                                    objectName: "copyPassword"
                                    visible: !card.selecting
                                    icon.name: "key"
                                    scale: 0.8
                                    onClicked: card.listModel.copyPassword(card.vaultId, modelData.index)
                                }
                            }
                        }
                    }
                }
            }

            // The card's tap toggles the selection; the box only shows it.
            Icon {
                objectName: "selectedMark"
                Layout.rightMargin: Theme.px(12)
                visible: card.selecting
                name: card.selected ? "check_box" : "check_box_outline_blank"
                color: card.selected ? Theme.accent : Theme.mutedText
            }
        }
    }

    Component {
        id: moveSheet

        MoveSheet {
            appState: card.appState
        }
    }
}
