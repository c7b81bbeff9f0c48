import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import QtQuick.Templates as T
import Zava
import Zava.App

// Route "/login": the device refused the held auth code. The sheet asks for the device's login password and
// has no way to cancel: a successful login or leaving remote mode are the ways out.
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
            SheetButton {
                objectName: "loginButton"
                primary: true
                text: qsTr("登录")
                enabled: !sheet.confirmDisabled
                focusPolicy: Qt.StrongFocus
                leftInset: Theme.px(16)
                rightInset: Theme.px(16)
                topInset: Theme.px(8)
                bottomInset: Theme.px(16)
                // The text centred on the drawn button, not on the space around it.
                topPadding: topInset
                bottomPadding: bottomInset
                implicitHeight: Theme.px(40) + topInset + bottomInset
                onClicked: sheet.confirm()
            }
        }

        Item {
            implicitHeight: password.height + Theme.px(8)

            TextField {
                id: password

                objectName: "passwordField"
                x: Theme.px(16)
                y: Theme.px(8)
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
