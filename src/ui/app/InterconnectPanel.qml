import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Zava
import Zava.App

// The "青梧互联" panel over the whole window while the service is shown: the starting line, the addresses with
// copy buttons and the two buttons, or the failure text. It belongs to the host, not to a page, so it stays
// while the pages under it change; only its buttons take it away.
ModalSheet {
    id: panel

    required property QtObject host
    readonly property int shownBody: host.body

    objectName: "interconnectPanel"
    title: qsTr("青梧互联")
    position: ModalSheet.Position.Center
    closePolicy: T.Popup.NoAutoClose
    footerReplacement: Component {
        Item {}
    }

    // Follows the host: shown while it is not hidden.
    Connections {
        target: panel.host

        function onHiddenChanged() {
            panel.follow();
        }
    }

    function follow() {
        if (!host.hidden && !opened)
            open();
        else if (host.hidden && (opened || visible))
            close();
    }

    Component.onCompleted: follow()

    ColumnLayout {
        id: content

        spacing: Theme.px(12)

        StyledText {
            objectName: "interconnectStarting"
            visible: panel.shownBody === InterconnectHost.StartingLine
            Layout.fillWidth: true
            Layout.margins: Theme.px(16)
            text: qsTr("青梧互联开启中...")
            textStyle: Theme.bodyMedium
        }

        ColumnLayout {
            objectName: "interconnectAddresses"
            visible: panel.shownBody === InterconnectHost.AddressList
            Layout.fillWidth: true
            Layout.leftMargin: Theme.px(16)
            Layout.rightMargin: Theme.px(16)
            Layout.bottomMargin: Theme.px(16)
            spacing: Theme.px(8)

            StyledText {
                objectName: "interconnectHeadline"
                Layout.fillWidth: true
                text: panel.host.lanFound ? qsTr("在目标设备中打开以下地址开启跨设备访问")
                                          : qsTr("服务已开启，但未找到局域网地址；本机可打开以下地址")
                textStyle: Theme.bodyMedium
                wrapMode: Text.Wrap
            }

            Repeater {
                model: panel.host.urls

                delegate: Rectangle {
                    id: urlRow

                    required property string modelData
                    required property int index

                    objectName: "interconnectUrl" + index
                    Layout.fillWidth: true
                    implicitHeight: Theme.px(44)
                    radius: Theme.px(8)
                    color: Theme.canvas

                    RowLayout {
                        anchors.fill: parent
                        anchors.leftMargin: Theme.px(12)
                        anchors.rightMargin: Theme.px(2)
                        spacing: Theme.px(4)

                        StyledText {
                            objectName: "urlText"
                            Layout.fillWidth: true
                            text: urlRow.modelData
                            textStyle: Theme.bodySmall
                            color: Theme.strongText
                            elide: Text.ElideRight
                            maximumLineCount: 1
                            lineHeight: 1
                        }

                        IconButton {
                            objectName: "copyUrl"
                            icon.name: "content_copy"
                            onClicked: panel.host.copyUrl(urlRow.modelData)
                        }
                    }
                }
            }

            // With HTTPS: the certificate's fingerprint to compare, and the first address for a phone's camera.
            RowLayout {
                objectName: "interconnectCertificate"
                visible: panel.host.fingerprint.length > 0
                Layout.fillWidth: true
                Layout.topMargin: Theme.px(4)
                spacing: Theme.px(12)

                QrCodeView {
                    objectName: "interconnectQr"
                    Layout.preferredWidth: Theme.px(136)
                    Layout.preferredHeight: Theme.px(136)
                    Layout.alignment: Qt.AlignTop
                    text: panel.host.urls.length > 0 ? panel.host.urls[0] : ""
                }

                ColumnLayout {
                    Layout.fillWidth: true
                    Layout.alignment: Qt.AlignTop
                    spacing: Theme.px(4)

                    StyledText {
                        Layout.fillWidth: true
                        text: qsTr("证书指纹 (SHA-256)")
                        textStyle: Theme.labelSmall
                        color: Theme.mutedText
                    }

                    StyledText {
                        objectName: "interconnectFingerprint"
                        Layout.fillWidth: true
                        // Four groups a line, as the fingerprint is read aloud and compared.
                        text: panel.host.fingerprint.replace(/((?:\S{4} ){3}\S{4}) /g, "$1\n")
                        textStyle: Theme.bodySmall
                        color: Theme.strongText
                        font.family: "monospace"
                        wrapMode: Text.Wrap
                    }

                    StyledText {
                        objectName: "interconnectCertificateHint"
                        Layout.fillWidth: true
                        text: qsTr("浏览器首次打开会提示证书不受信任，因为证书由本机自己签发，没有机构担保。请在提示中查看证书的 SHA-256 指纹：与上面一致，说明对面正是本机、中间无人冒充，可以放心继续访问，之后的内容都经过加密；不一致请不要继续。另一台青梧密码首次连接时同样请核对此指纹。")
                        textStyle: Theme.labelSmall
                        color: Theme.mutedText
                        wrapMode: Text.Wrap
                    }
                }
            }

            StyledText {
                objectName: "interconnectPlainHint"
                visible: panel.host.fingerprint.length === 0
                Layout.fillWidth: true
                text: qsTr("未开启安全连接 (HTTPS)：同一网络中的他人可看到传输的密码")
                textStyle: Theme.labelSmall
                color: Theme.destructive
                wrapMode: Text.Wrap
            }

            StyledText {
                objectName: "interconnectNote"
                Layout.fillWidth: true
                text: qsTr("注：青梧互联用于局域网内或者基于IP V6公网内应用的跨设备访问。")
                textStyle: Theme.labelSmall
                color: Theme.mutedText
                wrapMode: Text.Wrap
            }

            // A count that grows is someone trying passwords; the server slows them down, the user may want
            // a longer password.
            StyledText {
                objectName: "interconnectRefused"
                visible: panel.host.refusedCodes > 0
                Layout.fillWidth: true
                text: qsTr("服务开启以来已拒绝 %1 个错误的登录密码").arg(panel.host.refusedCodes)
                textStyle: Theme.labelSmall
                color: Theme.destructive
                wrapMode: Text.Wrap
            }

            RowLayout {
                Layout.fillWidth: true
                Layout.topMargin: Theme.px(8)
                spacing: Theme.px(12)

                SheetButton {
                    objectName: "interconnectBackground"
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    text: qsTr("后台运行")
                    onClicked: panel.host.hideToBackground()
                }

                SheetButton {
                    objectName: "interconnectClose"
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    primary: true
                    text: qsTr("关闭服务")
                    onClicked: panel.host.close()
                }
            }
        }

        ColumnLayout {
            objectName: "interconnectUnavailable"
            visible: panel.shownBody === InterconnectHost.FailureText
            Layout.fillWidth: true
            Layout.leftMargin: Theme.px(16)
            Layout.rightMargin: Theme.px(16)
            Layout.bottomMargin: Theme.px(16)
            spacing: Theme.px(16)

            StyledText {
                objectName: "interconnectFailure"
                Layout.fillWidth: true
                text: panel.host.failureText
                textStyle: Theme.bodyMedium
                wrapMode: Text.Wrap
            }

            SheetButton {
                objectName: "interconnectFailedClose"
                Layout.fillWidth: true
                primary: true
                text: qsTr("关闭服务")
                onClicked: panel.host.close()
            }
        }
    }
}
