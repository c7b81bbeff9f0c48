import QtQuick
import QtQuick.Controls.Basic
import Zava
import Zava.App

// "青梧互联": port, login password, HTTPS and idle close of the built-in server; in remote mode the other device's
// address instead. Changes are stored at once and take effect at the next start of the server.
Item {
    id: root

    readonly property Item section: settings.remote ? remoteSection : localSection

    implicitHeight: section.height
    height: implicitHeight

    InterconnectSettings {
        id: settings

        objectName: "interconnectSettings"
        appState: RestartHost.appState
    }

    Component {
        id: passwordSheet

        PasswordSheet {}
    }

    SettingsSection {
        id: remoteSection

        objectName: "interconnectRemote"
        width: root.width
        visible: settings.remote
        title: qsTr("青梧互联")

        SettingsRow {
            objectName: "remoteAddressRow"
            label: qsTr("远程地址")
            value: settings.remoteAddress
        }
    }

    SettingsSection {
        id: localSection

        objectName: "interconnectLocal"
        width: root.width
        visible: !settings.remote
        title: qsTr("青梧互联")

        SettingsRow {
            objectName: "portRow"
            label: qsTr("网络端口")
            value: settings.port
            action: () => Sheets.askText(root, qsTr("端口设置"), settings.port, qsTr("0~65535"), false,
                                         text => settings.setPortText(text))
        }

        SettingsRow {
            objectName: "passwordRow"
            label: qsTr("登录密码")
            value: settings.passwordShown
            action: () => Sheets.open(root, passwordSheet, {
                    "initial": settings.password,
                    "acceptAction": text => settings.setPassword(text)
                })
        }

        SettingsRow {
            objectName: "secureRow"
            label: qsTr("安全连接 (HTTPS)")
            description: secureSwitch.checked ? qsTr("用本机证书加密连接；对方首次连接时核对证书指纹")
                                              : qsTr("未开启：同一网络中的他人可看到传输的密码")

            Switch {
                id: secureSwitch

                objectName: "secureSwitch"
                checked: settings.secure
                padding: 0
                onToggled: {
                    settings.secure = checked;
                    // Toggling cuts the binding; the preference stays the source of the state.
                    checked = Qt.binding(() => settings.secure);
                }

                indicator: Rectangle {
                    implicitWidth: Theme.px(44)
                    implicitHeight: Theme.px(26)
                    radius: height / 2
                    color: secureSwitch.checked ? Theme.accent : Theme.fieldBorder

                    FocusRing {
                        control: secureSwitch
                        border.color: Theme.strongText
                    }

                    Rectangle {
                        x: secureSwitch.checked ? parent.width - width - Theme.px(3) : Theme.px(3)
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
            objectName: "autoCloseRow"
            label: qsTr("闲时关闭")
            value: settings.autoCloseName
            action: () => Sheets.pickOption(root, qsTr("自动关闭"), settings.autoCloseOptions,
                                            settings.autoCloseMinutes, value => settings.setAutoCloseMinutes(value))
        }
    }
}
