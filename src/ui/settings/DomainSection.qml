import QtQuick
import Zava
import Zava.App

// "域名绑定": the DNS service, the access key pair and the domain under which each start of the server
// publishes this device's addresses. Local mode only; in remote mode nothing takes its place.
Item {
    id: root

    implicitHeight: settings.remote ? 0 : section.height
    height: implicitHeight
    visible: !settings.remote

    DomainSettings {
        id: settings

        objectName: "domainSettings"
        appState: RestartHost.appState
    }

    Component {
        id: secretSheet

        PasswordSheet {
            objectName: "accessSecretSheet"
            title: qsTr("AccessSecret")
            hint: qsTr("请输入AccessSecret")
        }
    }

    SettingsSection {
        id: section

        objectName: "domainLocal"
        width: root.width
        title: qsTr("域名绑定")

        SettingsRow {
            objectName: "providerRow"
            label: qsTr("域名服务商")
            value: settings.providerName
            action: () => Sheets.pickOption(root, qsTr("域名服务商"), settings.providerOptions, settings.provider,
                                            value => settings.setProvider(value))
        }

        SettingsRow {
            objectName: "accessKeyRow"
            label: qsTr("AccessKey")
            value: settings.accessKeyShown
            action: () => Sheets.askText(root, qsTr("AccessKey"), settings.accessKey, qsTr("请输入AccessKey"), true,
                                         text => settings.setAccessKey(text))
        }

        SettingsRow {
            objectName: "accessSecretRow"
            label: qsTr("AccessSecret")
            value: settings.accessSecretShown
            action: () => Sheets.open(root, secretSheet, {
                    "initial": settings.accessSecret,
                    "acceptAction": text => settings.setAccessSecret(text)
                })
        }

        SettingsRow {
            objectName: "domainRow"
            label: qsTr("域名")
            value: settings.domain
            action: () => Sheets.askText(root, qsTr("域名"), settings.domain, qsTr("请输入域名"), true,
                                         text => settings.setDomain(text))
        }
    }
}
