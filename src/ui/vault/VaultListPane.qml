import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Zava
import Zava.App

// The list pane: the category sidebar when wide enough, the header, the search box, the entry cards, the
// batch bar in selection mode and the add button.
Item {
    id: pane

    required property AppState appState
    readonly property bool selecting: appState && appState.selecting
    // Whether the category sidebar stands at the left, and how wide: the screen's layout decides.
    property bool showSidebar: false
    property real sidebarWidth: 0
    readonly property var currentCategory: categories.current

    function focusSearch() {
        searchBox.forceActiveFocus();
        searchBox.selectAll();
    }

    // A new entry: its page focuses the title, and the list shows it.
    function addEntry() {
        const id = vaults.add();
        OpenEntry.markNew(id);
        list.showEntry(id);
    }

    function moveEntry(id) {
        Sheets.open(pane, moveSheet, {
                "marked": vaults.moveTargetOf(id),
                "chosenAction": categoryId => vaults.moveTo(id, categoryId)
            });
    }

    function deleteEntry(id) {
        Sheets.confirm(pane, qsTr("确认删除此密码？"), () => vaults.remove(id), true);
    }

    function showContextMenu(card, x, y) {
        contextMenu.targetId = card.vaultId;
        contextMenu.targetOnTop = card.onTop;
        contextMenu.popupAt(card, x, y);
    }

    CategoryListModel {
        id: categories

        appState: pane.appState
    }

    VaultListModel {
        id: vaults

        appState: pane.appState
    }

    Shortcut {
        sequences: [StandardKey.Find]
        enabled: !pane.selecting
        onActivated: pane.focusSearch()
    }

    Shortcut {
        sequences: [StandardKey.New]
        enabled: !pane.selecting
        onActivated: pane.addEntry()
    }

    Shortcut {
        sequence: "Esc"
        enabled: pane.selecting || (pane.appState && pane.appState.keyword !== "")
        onActivated: {
            if (pane.selecting)
                pane.appState.stopSelecting();
            else
                pane.appState.setKeyword("");
        }
    }

    CategoryPanel {
        id: sidebar

        objectName: "categorySidebar"
        visible: pane.showSidebar
        width: pane.sidebarWidth
        height: pane.height
        appState: pane.appState
    }

    ColumnLayout {
        id: column

        x: pane.showSidebar ? sidebar.width : 0
        width: pane.width - x
        height: pane.height
        spacing: 0

        // Header: the current category (a drop-down in a narrow window), or the selection count.
        Item {
            Layout.fillWidth: true
            Layout.preferredHeight: Theme.px(56)

            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: Theme.px(pane.selecting ? 8 : 16)
                anchors.rightMargin: Theme.px(8)
                visible: !pane.selecting
                spacing: Theme.px(4)

                AbstractButton {
                    id: categoryTitle

                    objectName: "headerCategory"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    enabled: pane.appState && pane.appState.narrow
                    onClicked: categoryPopup.open()

                    contentItem: Row {
                        spacing: Theme.px(4)

                        StyledText {
                            anchors.verticalCenter: parent.verticalCenter
                            width: Math.min(implicitWidth, categoryTitle.width - arrow.width)
                            textStyle: Theme.titleLarge
                            text: pane.currentCategory.displayName || ""
                            elide: Text.ElideRight
                        }

                        Icon {
                            id: arrow

                            anchors.verticalCenter: parent.verticalCenter
                            visible: pane.appState && pane.appState.narrow
                            name: "arrow_drop_down"
                            rotation: categoryPopup.opened ? 180 : 0
                        }
                    }

                    background: Item {
                        FocusRing {
                            control: categoryTitle
                            anchors.rightMargin: Math.max(0, categoryTitle.width - categoryTitle.contentItem.implicitWidth
                                                                 - Theme.px(6))
                            anchors.leftMargin: -Theme.px(6)
                            anchors.topMargin: Theme.px(8)
                            anchors.bottomMargin: Theme.px(8)
                        }
                    }
                }

                // In remote mode the server does not exist; the disconnect button takes this place.
                InterconnectStatusButton {
                    visible: InterconnectHost.available
                    host: InterconnectHost
                }

                // On another device's vault: the way back to the local one.
                DisconnectButton {
                    visible: RemoteSession.remote
                }

                PopupMenu {
                    objectName: "moreMenu"
                    icon.name: "more_vert"
                    items: (RemoteSession.remote ? [] : [
                            {
                                "label": qsTr("青梧互联"),
                                "action": () => Sheets.open(pane, connectDialog, {
                                        "session": RemoteSession
                                    })
                            }
                        ]).concat([
                        {
                            "label": qsTr("批量操作"),
                            "action": () => pane.appState.startSelecting()
                        },
                        {
                            "label": qsTr("密码体检"),
                            "action": () => Navigation.navigateTo("/health", {
                                    "animate": false
                                })
                        },
                        {
                            "label": qsTr("更多设置"),
                            "action": () => Navigation.navigateTo("/setting", {
                                    "animate": false
                                })
                        }
                    ])
                }
            }

            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: Theme.px(8)
                anchors.rightMargin: Theme.px(16)
                visible: pane.selecting
                spacing: Theme.px(8)

                IconButton {
                    objectName: "stopSelecting"
                    icon.name: "close"
                    onClicked: pane.appState.stopSelecting()
                }

                StyledText {
                    objectName: "selectionCount"
                    Layout.fillWidth: true
                    textStyle: Theme.titleLarge
                    text: qsTr("%1 密码已选中").arg(pane.appState ? pane.appState.selectedIds.length : 0)
                    elide: Text.ElideRight
                }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: Theme.px(16)
            Layout.rightMargin: Theme.px(8)
            Layout.bottomMargin: Theme.px(8)
            spacing: Theme.px(4)

            SearchBox {
                id: searchBox

                objectName: "searchBox"
                Layout.fillWidth: true
                enabled: !pane.selecting
                keyword: pane.appState ? pane.appState.keyword : ""
                placeholderText: pane.appState && pane.appState.searchNotes ? qsTr("搜索密码和备注") : qsTr("搜索密码")
                onEdited: text => pane.appState.setKeyword(text)
                // Down goes on into the list, as in the search fields of other password managers.
                Keys.onDownPressed: list.takeKeyboard()
            }

            // Whether the search also looks into the notes and remarks.
            IconButton {
                id: notesToggle

                readonly property bool on: pane.appState !== null && pane.appState.searchNotes

                objectName: "searchNotesToggle"
                enabled: !pane.selecting
                opacity: enabled ? 1 : 0.5
                icon.name: "sticky_note_2"
                icon.color: on ? Theme.surface : Theme.mutedText
                checkable: true
                checked: on
                onToggled: pane.appState.searchNotes = checked
                ToolTip.visible: hovered
                ToolTip.delay: 500
                ToolTip.text: on ? qsTr("搜索备注：开") : qsTr("搜索备注：关")
                Accessible.name: qsTr("同时搜索备注")

                background: Rectangle {
                    radius: width / 2
                    color: notesToggle.on ? Theme.accent : notesToggle.hovered ? Theme.pressed : "transparent"

                    FocusRing {
                        control: notesToggle
                        inset: 0
                    }
                }
            }
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            ListView {
                id: list

                objectName: "vaultList"
                anchors.fill: parent
                anchors.leftMargin: Theme.px(16)
                anchors.rightMargin: Theme.px(16)
                clip: true
                spacing: Theme.px(8)
                model: vaults
                boundsBehavior: Flickable.StopAtBounds
                bottomMargin: Theme.px(96)
                reuseItems: true
                activeFocusOnTab: true
                keyNavigationEnabled: true
                highlightFollowsCurrentItem: false
                currentIndex: -1
                ScrollIndicator.vertical: ScrollIndicator {}

                // Whether the current row was reached by keyboard: only then is it framed.
                property bool keyboardUsed: false
                // Whether the open entry was in view before the rows changed.
                property bool openWasVisible: false

                function rowVisible(row) {
                    const item = row >= 0 ? itemAtIndex(row) : null;
                    return item !== null && item.y + item.height > contentY && item.y < contentY + height;
                }

                function showEntry(id) {
                    const row = vaults.rowOf(id);
                    if (row < 0)
                        return;
                    currentIndex = row;
                    positionViewAtIndex(row, ListView.Contain);
                }

                function takeKeyboard() {
                    keyboardUsed = true;
                    if (currentIndex < 0 && count > 0)
                        currentIndex = 0;
                    forceActiveFocus(Qt.TabFocusReason);
                }

                // The arrow keys move the one current row: beside a detail pane the entry it names opens there
                // too, so that the framed row, the open entry and the row Delete and Return act on never part.
                function step(down) {
                    keyboardUsed = true;
                    if (down)
                        incrementCurrentIndex();
                    else
                        decrementCurrentIndex();
                    const id = vaults.idAt(currentIndex);
                    if (id !== "" && id !== OpenEntry.id && !pane.selecting && Navigation.contentPresent)
                        vaults.open(id);
                }

                function activateCurrent() {
                    const id = vaults.idAt(currentIndex);
                    if (id === "")
                        return;
                    if (pane.selecting)
                        pane.appState.toggleSelected(id);
                    else
                        vaults.open(id);
                }

                onActiveFocusChanged: if (activeFocus && currentIndex < 0 && count > 0) currentIndex = 0
                Keys.onUpPressed: step(false)
                Keys.onDownPressed: step(true)
                Keys.onReturnPressed: activateCurrent()
                Keys.onEnterPressed: activateCurrent()
                Keys.onDeletePressed: {
                    const id = vaults.idAt(currentIndex);
                    if (id !== "" && !pane.selecting)
                        pane.deleteEntry(id);
                }
                Keys.onMenuPressed: {
                    if (currentItem && !pane.selecting)
                        pane.showContextMenu(currentItem, currentItem.width / 2, currentItem.height / 2);
                }

                Connections {
                    target: vaults

                    // The list keeps its place through changes; the open entry stays in view if it was.
                    function onRefreshing() {
                        list.openWasVisible = list.rowVisible(vaults.rowOf(OpenEntry.id));
                    }

                    function onRefreshed() {
                        const row = vaults.rowOf(OpenEntry.id);
                        if (row >= 0)
                            list.currentIndex = row;
                        if (row >= 0 && list.openWasVisible && !list.rowVisible(row))
                            list.positionViewAtIndex(row, ListView.Contain);
                    }
                }

                Connections {
                    target: OpenEntry

                    function onIdChanged() {
                        const row = vaults.rowOf(OpenEntry.id);
                        if (row >= 0)
                            list.currentIndex = row;
                    }
                }

                delegate: VaultCard {
                    id: card

                    width: ListView.view.width
                    appState: pane.appState
                    listModel: vaults
                    keyboardCurrent: ListView.isCurrentItem && list.activeFocus && list.keyboardUsed
                    onTapped: {
                        list.keyboardUsed = false;
                        list.currentIndex = index;
                        list.forceActiveFocus(Qt.MouseFocusReason);
                    }
                    onContextRequested: (x, y) => pane.showContextMenu(card, x, y)
                }
            }

            Image {
                objectName: "emptyState"
                anchors.centerIn: parent
                visible: vaults.count === 0
                // Not read at all for a vault that has entries.
                source: visible ? "qrc:/assets/images/empty_state.png" : ""
                width: Theme.px(128)
                height: Theme.px(128)
                sourceSize: Qt.size(256, 256)
                fillMode: Image.PreserveAspectFit
                smooth: true
            }
        }

        BatchBar {
            objectName: "batchBar"
            Layout.fillWidth: true
            visible: pane.selecting
            appState: pane.appState
            listModel: vaults
            visibleCount: vaults.count
        }
    }

    AddButton {
        objectName: "addButton"
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: Theme.px(24)
        visible: !pane.selecting
        onClicked: pane.addEntry()
    }

    // The right-click menu of an entry card: what a sideways drag offers.
    ContextMenu {
        id: contextMenu

        property string targetId
        property bool targetOnTop

        items: [
            {
                "label": targetOnTop ? qsTr("取消置顶") : qsTr("置顶"),
                "action": () => vaults.togglePinned(contextMenu.targetId)
            },
            {
                "label": qsTr("移动"),
                "action": () => pane.moveEntry(contextMenu.targetId)
            },
            {
                "label": qsTr("删除"),
                "danger": true,
                "action": () => pane.deleteEntry(contextMenu.targetId)
            }
        ]
    }

    Component {
        id: connectDialog

        ConnectDialog {}
    }

    Component {
        id: moveSheet

        MoveSheet {
            appState: pane.appState
        }
    }

    // The category panel as a pop-up below the header, in a narrow window.
    PopupPanel {
        id: categoryPopup

        objectName: "categoryPopup"
        x: 0
        y: Theme.px(56)
        width: pane.width
        height: pane.height - y

        background: Rectangle {
            color: Theme.canvas
        }

        // Moves in from 16 pixels above while fading in.
        enter: Transition {
            NumberAnimation {
                property: "opacity"
                from: 0
                to: 1
                duration: 100
            }

            NumberAnimation {
                property: "y"
                from: Theme.px(56) - Theme.px(16)
                to: Theme.px(56)
                duration: 100
            }
        }

        CategoryPanel {
            anchors.fill: parent
            appState: pane.appState
            popUp: true
            onChosen: categoryPopup.close()
        }
    }
}
