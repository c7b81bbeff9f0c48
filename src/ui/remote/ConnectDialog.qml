import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Zava
import Zava.App

// "青梧互联" in local mode: the address of another device, typed or picked from the recent ones. The program
// restarts on the device's vault once its "/info" answer fits; otherwise a toast says why and the dialog stays.
// A device speaking https is trusted only after the user compared its certificate's fingerprint.
ModalSheet {
    id: sheet

    required property QtObject session

    objectName: "connectDialog"
    title: qsTr("青梧互联")
    confirmDisabled: field.text.length === 0
    confirmOnEnter: true
    confirmAction: () => sheet.session.submitAddress(field.text)
    onAboutToShow: session.loadRecent()
    onOpened: field.forceActiveFocus()

    Connections {
        target: sheet.session

        function onConnectFinished(ok) {
            if (ok)
                sheet.done(true);
        }

        function onCertificateToTrust(address, fingerprint) {
            Sheets.open(field, certificatePrompt, {
                address: address,
                fingerprint: fingerprint,
                trustAction: () => sheet.session.trustCertificate(address, fingerprint)
            });
        }

        function onCertificateChanged(address, pinned, presented) {
            Sheets.open(field, certificateChanged, { address: address, pinned: pinned, presented: presented });
        }
    }

    Component {
        id: certificatePrompt

        CertificatePrompt {}
    }

    Component {
        id: certificateChanged

        CertificateChanged {}
    }

    ColumnLayout {
        spacing: 0

        TextField {
            id: field

            objectName: "addressField"
            Layout.fillWidth: true
            Layout.leftMargin: Theme.px(16)
            Layout.rightMargin: Theme.px(16)
            Layout.topMargin: Theme.px(8)
            Layout.preferredHeight: Theme.px(44)
            focus: true
            placeholderText: qsTr("请输入远程地址")
            placeholderTextColor: Theme.mutedText
            font: Theme.bodyMedium.font
            color: Theme.strongText
            selectByMouse: true
            inputMethodHints: Qt.ImhUrlCharactersOnly | Qt.ImhNoAutoUppercase
            leftPadding: Theme.px(12)
            rightPadding: Theme.px(12)
            verticalAlignment: TextInput.AlignVCenter
            background: Rectangle {
                radius: Theme.px(8)
                color: Theme.surface
                border.width: field.activeFocus ? 2 : 1
                border.color: field.activeFocus ? Theme.accent : Theme.fieldBorder
            }
        }

        StyledText {
            objectName: "recentLabel"
            Layout.fillWidth: true
            Layout.leftMargin: Theme.px(16)
            Layout.topMargin: Theme.px(16)
            Layout.bottomMargin: Theme.px(4)
            visible: sheet.session.recent.length > 0
            text: qsTr("最近打开")
            textStyle: Theme.labelSmall
            color: Theme.mutedText
        }

        Repeater {
            model: sheet.session.recent

            delegate: AbstractButton {
                id: row

                required property string modelData
                required property int index

                objectName: "recentRow_" + index
                Layout.fillWidth: true
                Layout.preferredHeight: Theme.px(44)
                Accessible.name: modelData
                onClicked: sheet.session.openRecent(modelData)
                Keys.onDeletePressed: sheet.session.removeRecent(modelData)

                background: Rectangle {
                    color: row.down ? Theme.pressed : "transparent"

                    FocusRing {
                        control: row
                        inset: Theme.px(2)
                    }
                }

                contentItem: RowLayout {
                    spacing: Theme.px(8)

                    Icon {
                        Layout.leftMargin: Theme.px(16)
                        name: "history"
                        size: 20
                        color: Theme.mutedText
                    }

                    StyledText {
                        objectName: "recentAddress"
                        Layout.fillWidth: true
                        text: row.modelData
                        textStyle: Theme.bodyMedium
                        elide: Text.ElideRight
                        lineHeight: 1
                    }

                    IconButton {
                        objectName: "recentRemove_" + row.index
                        Layout.rightMargin: Theme.px(8)
                        icon.name: "close"
                        Accessible.name: qsTr("删除")
                        onClicked: sheet.session.removeRecent(row.modelData)
                    }
                }
            }
        }
    }
}
