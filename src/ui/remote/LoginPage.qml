import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import QtQuick.Templates as T
import Zava
import Zava.App

// Route "/login": the device refused the held auth code. The sheet names the device, asks for its login
// password and has no way to cancel: a successful login or "返回本机" (leaving remote mode) are the ways out.
// It is made once per refusal streak: the live channel's retries do not rebuild it under the user's typing.
Item {
    id: page

    Rectangle {
        anchors.fill: parent
        color: Theme.canvas
    }

    Component.onCompleted: sheet.open()

    ModalSheet {
        id: sheet

        objectName: "loginSheet"
        position: ModalSheet.Position.Center
        title: qsTr("青梧密码")
        closePolicy: T.Popup.NoAutoClose
        confirmOnEnter: true
        confirmDisabled: password.text.length === 0
        confirmAction: () => RemoteSession.submitPassword(password.text)
        onOpened: password.forceActiveFocus()

        footerReplacement: Component {
            ColumnLayout {
                spacing: Theme.px(8)

                SheetButton {
                    objectName: "loginButton"
                    Layout.fillWidth: true
                    Layout.leftMargin: Theme.px(16)
                    Layout.rightMargin: Theme.px(16)
                    Layout.topMargin: Theme.px(8)
                    primary: true
                    text: qsTr("登录")
                    enabled: !sheet.confirmDisabled
                    focusPolicy: Qt.StrongFocus
                    onClicked: sheet.confirm()
                }

                SheetButton {
                    objectName: "backToLocal"
                    Layout.fillWidth: true
                    Layout.leftMargin: Theme.px(16)
                    Layout.rightMargin: Theme.px(16)
                    Layout.bottomMargin: Theme.px(16)
                    text: qsTr("返回本机")
                    focusPolicy: Qt.StrongFocus
                    onClicked: RemoteSession.disconnect()
                }
            }
        }

        Item {
            implicitHeight: serverAddress.height + password.height + Theme.px(16)

            StyledText {
                id: serverAddress

                objectName: "loginAddress"
                x: Theme.px(16)
                y: Theme.px(4)
                width: parent.width - 2 * x
                text: RemoteSession.address
                textFormat: Text.PlainText
                textStyle: Theme.bodySmall
                color: Theme.mutedText
                horizontalAlignment: Text.AlignHCenter
                elide: Text.ElideMiddle
                maximumLineCount: 1
            }

            TextField {
                id: password

                objectName: "passwordField"
                x: Theme.px(16)
                y: serverAddress.y + serverAddress.height + Theme.px(8)
                width: parent.width - 2 * x
                height: Theme.px(44)
                focus: true
                echoMode: TextInput.Password
                passwordCharacter: "*"
                placeholderText: qsTr("密码")
                placeholderTextColor: Theme.mutedText
                font: Theme.bodyMedium.font
                color: Theme.strongText
                selectByMouse: true
                leftPadding: Theme.px(44)
                rightPadding: Theme.px(12)
                verticalAlignment: TextInput.AlignVCenter
                background: Rectangle {
                    radius: Theme.px(8)
                    color: Theme.surface
                    border.width: password.activeFocus ? 2 : 1
                    border.color: password.activeFocus ? Theme.accent : Theme.fieldBorder

                    Icon {
                        objectName: "lockIcon"
                        x: Theme.px(12)
                        anchors.verticalCenter: parent.verticalCenter
                        name: "lock"
                        size: 22
                        color: Theme.mutedText
                    }
                }
            }
        }
    }
}
