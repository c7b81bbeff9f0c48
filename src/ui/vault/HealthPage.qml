import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Zava
import Zava.App

// The password health report: a tile per kind of problem with its count, which also chooses the list below;
// each row names an account and opens its entry.
Item {
    id: page

    property var routeArguments: ({})
    // Set by the page's holder: true when the page is not the first of its navigator.
    property bool canClose: false
    readonly property var filterNames: [qsTr("弱密码"), qsTr("重复使用"), qsTr("长期未改"), qsTr("空密码")]
    readonly property var filterHints: [qsTr("容易被猜中的密码"), qsTr("多个账号使用同一密码，一处泄露，处处受害"),
        qsTr("超过一年没有修改的密码"), qsTr("没有设置密码的账号")]

    signal closeRequested

    objectName: "healthPage"

    PasswordHealthModel {
        id: health

        appState: RestartHost.appState
    }

    Rectangle {
        anchors.fill: parent
        color: Theme.canvas
    }

    Shortcut {
        sequence: "Esc"
        enabled: page.canClose && page.visible
        onActivated: page.closeRequested()
    }

    RowLayout {
        id: header

        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: page.canClose ? Theme.px(8) : 0
        spacing: 0

        IconButton {
            objectName: "healthBack"
            visible: page.canClose
            icon.name: "arrow_back"
            onClicked: page.closeRequested()
        }

        HeaderBar {
            objectName: "healthHeader"
            Layout.fillWidth: true
            title: qsTr("密码体检")
        }
    }

    GridLayout {
        id: tiles

        anchors.top: header.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.margins: Theme.px(16)
        anchors.topMargin: 0
        columns: page.width >= Theme.px(560) ? 4 : 2
        columnSpacing: Theme.px(12)
        rowSpacing: Theme.px(12)

        Repeater {
            model: page.filterNames

            AbstractButton {
                id: tile

                required property int index
                required property string modelData
                readonly property bool chosen: health.filter === index
                readonly property int number: health.counts[index] || 0
                readonly property bool pending: index === 0 && health.weakPending

                objectName: "healthFilter" + index
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                onClicked: health.filter = index

                contentItem: Column {
                    spacing: Theme.px(2)

                    Item {
                        width: parent.width
                        implicitHeight: countText.implicitHeight

                        StyledText {
                            id: countText

                            objectName: "healthCount"
                            visible: !tile.pending
                            text: health.ready ? String(tile.number) : "–"
                            textStyle: Theme.displayMedium
                            color: tile.chosen ? Theme.surface
                                               : tile.number > 0 ? (tile.index === 1 || tile.index === 0 ? Theme.destructive
                                                                                                         : Theme.strongText)
                                                                 : Theme.mutedText
                        }

                        // The weak count follows the other ones: its estimates take longest.
                        BusyRing {
                            objectName: "healthCountBusy"
                            anchors.verticalCenter: parent.verticalCenter
                            size: 24
                            visible: tile.pending
                            running: visible
                        }
                    }

                    StyledText {
                        width: parent.width
                        text: tile.modelData
                        textStyle: Theme.labelSmall
                        color: tile.chosen ? Theme.surface : Theme.bodyText
                        elide: Text.ElideRight
                    }
                }

                leftPadding: Theme.px(14)
                rightPadding: Theme.px(14)
                topPadding: Theme.px(10)
                bottomPadding: Theme.px(10)

                background: Rectangle {
                    radius: Theme.px(10)
                    color: tile.chosen ? Theme.accent : Theme.surface
                    border.width: tile.chosen ? 0 : 1
                    border.color: Theme.divider

                    FocusRing {
                        control: tile
                    }
                }
            }
        }
    }

    StyledText {
        id: hint

        objectName: "healthHint"
        anchors.top: tiles.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.margins: Theme.px(16)
        text: page.filterHints[health.filter]
        textStyle: Theme.bodySmall
        color: Theme.mutedText
        wrapMode: Text.Wrap
    }

    ListView {
        id: list

        objectName: "healthList"
        anchors.top: hint.bottom
        anchors.topMargin: Theme.px(8)
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.leftMargin: Theme.px(16)
        anchors.rightMargin: Theme.px(16)
        clip: true
        spacing: Theme.px(6)
        bottomMargin: Theme.px(16)
        model: health
        boundsBehavior: Flickable.StopAtBounds
        reuseItems: true
        ScrollIndicator.vertical: ScrollIndicator {}
        // Each group of accounts sharing a password under its own heading.
        section.property: health.filter === 1 ? "groupLabel" : ""
        section.criteria: ViewSection.FullString
        section.delegate: StyledText {
            required property string section

            width: ListView.view.width
            topPadding: Theme.px(10)
            bottomPadding: Theme.px(2)
            text: section
            textStyle: Theme.titleSmall
            color: Theme.destructive
        }

        delegate: AbstractButton {
            id: row

            required property int index
            required property string title
            required property string username
            required property string detail

            objectName: "healthRow"
            width: ListView.view.width
            leftPadding: Theme.px(14)
            rightPadding: Theme.px(14)
            topPadding: Theme.px(8)
            bottomPadding: Theme.px(8)
            onClicked: health.open(index)

            contentItem: RowLayout {
                spacing: Theme.px(12)

                Column {
                    Layout.fillWidth: true
                    spacing: 0

                    StyledText {
                        width: parent.width
                        text: row.title
                        textStyle: Theme.titleSmall
                        elide: Text.ElideRight
                    }

                    StyledText {
                        width: parent.width
                        text: row.username
                        textStyle: Theme.bodySmall
                        color: Theme.mutedText
                        elide: Text.ElideRight
                    }
                }

                StyledText {
                    Layout.maximumWidth: row.width * 0.45
                    visible: text !== ""
                    text: row.detail
                    textStyle: Theme.labelSmall
                    color: health.filter === 0 ? Theme.destructive : Theme.bodyText
                    elide: Text.ElideRight
                }

                Icon {
                    name: "chevron_right"
                    color: Theme.mutedText
                }
            }

            background: Rectangle {
                radius: Theme.px(8)
                color: row.down ? Theme.pressed : Theme.surface

                FocusRing {
                    control: row
                }
            }
        }
    }

    StyledText {
        objectName: "healthEmpty"
        anchors.centerIn: list
        visible: health.ready && list.count === 0 && !checking.visible
        text: qsTr("没有发现问题")
        textStyle: Theme.bodyMedium
        color: Theme.mutedText
    }

    BusyRing {
        anchors.centerIn: list
        visible: !health.ready
    }

    // The other lists are in already; the weak one waits for its estimates.
    Row {
        id: checking

        objectName: "healthChecking"
        anchors.centerIn: list
        spacing: Theme.px(10)
        visible: health.ready && health.weakPending && health.filter === 0

        BusyRing {
            anchors.verticalCenter: parent.verticalCenter
            size: 24
            running: checking.visible
        }

        StyledText {
            anchors.verticalCenter: parent.verticalCenter
            text: qsTr("正在检查…")
            textStyle: Theme.bodyMedium
            color: Theme.mutedText
        }
    }
}
