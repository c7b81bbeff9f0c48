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
    readonly property bool showSidebar: PaneLayout.showsSidebar(width)
    readonly property var currentCategory: categories.current

    function focusSearch() {
        searchBox.forceActiveFocus();
        searchBox.selectAll();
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
        onActivated: pane.appState.addVault()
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
        width: PaneLayout.sidebarWidth(pane.width)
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

                    background: Item {}
                }

                // The interconnect status button stands here once the built-in server is part of the program.
                Item {
                    objectName: "interconnectStatusSlot"
                    Layout.preferredWidth: 0
                    Layout.fillHeight: true
                }

                PopupMenu {
                    objectName: "moreMenu"
                    icon.name: "more_vert"
                    items: [
                        {
                            "label": qsTr("批量操作"),
                            "action": () => pane.appState.startSelecting()
                        },
                        {
                            "label": qsTr("更多设置"),
                            "action": () => Navigation.navigateTo("/setting", {
                                    "animate": false
                                })
                        }
                    ]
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

        SearchBox {
            id: searchBox

            objectName: "searchBox"
            Layout.fillWidth: true
            Layout.leftMargin: Theme.px(16)
            Layout.rightMargin: Theme.px(16)
            Layout.bottomMargin: Theme.px(8)
            enabled: !pane.selecting
            keyword: pane.appState ? pane.appState.keyword : ""
            onEdited: text => pane.appState.setKeyword(text)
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
                ScrollIndicator.vertical: ScrollIndicator {}

                delegate: VaultCard {
                    width: ListView.view.width
                    appState: pane.appState
                    listModel: vaults
                }
            }

            Image {
                objectName: "emptyState"
                anchors.centerIn: parent
                visible: vaults.count === 0
                source: "qrc:/assets/images/empty_state.png"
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
        onClicked: pane.appState.addVault()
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
