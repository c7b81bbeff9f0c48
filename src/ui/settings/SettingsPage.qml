import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Zava
import Zava.App

// The settings page: a header with a back button when something lies below it in its navigator, then the
// settings sections in a scrolling column.
Item {
    id: page

    property var routeArguments: ({})
    // Set by the page's holder: true when the page is not the first of its navigator.
    property bool canClose: false

    signal closeRequested

    objectName: "settingsPage"

    SettingsModel {
        id: settings

        appState: RestartHost.appState
    }

    Rectangle {
        anchors.fill: parent
        color: Theme.canvas
    }

    // Escape leaves the page where it covers the list, as on the entry page.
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
            objectName: "settingsBack"
            visible: page.canClose
            icon.name: "arrow_back"
            onClicked: page.closeRequested()
        }

        HeaderBar {
            objectName: "settingsHeader"
            Layout.fillWidth: true
            title: qsTr("更多设置")
        }
    }

    Flickable {
        id: flick

        objectName: "settingsScroll"
        anchors.top: header.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        clip: true
        contentWidth: width
        contentHeight: sections.height + Theme.px(16) + Theme.px(32)
        boundsBehavior: Flickable.StopAtBounds
        ScrollIndicator.vertical: ScrollIndicator {}

        Column {
            id: sections

            x: Theme.px(16)
            y: Theme.px(16)
            width: flick.width - 2 * Theme.px(16)
            spacing: Theme.px(24)

            SettingsSection {
                objectName: "displaySection"
                width: parent.width
                title: qsTr("显示设置")

                SettingsRow {
                    objectName: "groupViewRow"
                    label: qsTr("分类显示")

                    Switch {
                        id: groupSwitch

                        objectName: "groupViewSwitch"
                        checked: settings.groupView
                        padding: 0
                        onToggled: {
                            settings.groupView = checked;
                            // Toggling cuts the binding; the Setting stays the source of the state.
                            checked = Qt.binding(() => settings.groupView);
                        }

                        indicator: Rectangle {
                            implicitWidth: Theme.px(44)
                            implicitHeight: Theme.px(26)
                            radius: height / 2
                            color: groupSwitch.checked ? Theme.accent : Theme.fieldBorder

                            FocusRing {
                                control: groupSwitch
                                // Apart from the accent fill of a switch that is on.
                                border.color: Theme.strongText
                            }

                            Rectangle {
                                x: groupSwitch.checked ? parent.width - width - Theme.px(3) : Theme.px(3)
                                anchors.verticalCenter: parent.verticalCenter
                                width: parent.height - Theme.px(6)
                                height: width
                                radius: width / 2
                                color: Theme.surface

                                Behavior on x {
                                    NumberAnimation {
                                        duration: 120
                                    }
                                }
                            }
                        }
                    }
                }

                SettingsRow {
                    objectName: "orderTypeRow"
                    label: qsTr("排序方式")
                    value: settings.orderName
                    action: () => Sheets.pickOption(page, qsTr("排序方式"), settings.orderOptions, settings.orderType,
                                                    value => settings.orderType = value)
                }
            }

            InterconnectSection {
                objectName: "interconnectSection"
                width: parent.width
            }

            DataSection {
                objectName: "dataSection"
                width: parent.width
            }

            DomainSection {
                objectName: "domainSection"
                width: parent.width
            }

            SettingsSection {
                objectName: "aboutSection"
                width: parent.width
                title: settings.aboutTitle

                SettingsRow {
                    objectName: "versionRow"
                    label: qsTr("版本号")
                    value: settings.version
                }

                SettingsRow {
                    objectName: "filingRow"
                    label: qsTr("备案号")
                    value: settings.filingNumber
                }

                SettingsRow {
                    objectName: "webSiteRow"
                    label: qsTr("官网")
                    action: () => settings.openWebSite()
                }

                SettingsRow {
                    objectName: "feedbackRow"
                    label: qsTr("问题反馈")
                    action: () => settings.openFeedback()
                }
            }
        }
    }
}
