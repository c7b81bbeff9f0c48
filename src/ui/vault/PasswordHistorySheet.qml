import QtQuick
import QtQuick.Controls.Basic
import Zava

// Every earlier and the current password of an account, oldest first, as selectable chips.
ModalSheet {
    id: sheet

    property var passwords: []

    objectName: "passwordHistory"
    title: qsTr("密码历史")
    position: ModalSheet.Center
    headerActions: [
        IconButton {
            objectName: "closeHistory"
            icon.name: "close"
            onClicked: sheet.done(false)
        }
    ]
    footerReplacement: Component {
        Item {
            implicitHeight: Theme.px(16)
        }
    }

    Column {
        width: parent ? parent.width : 0
        spacing: Theme.px(8)

        StyledText {
            objectName: "noEarlierPassword"
            x: Theme.px(16)
            width: parent.width - Theme.px(32)
            visible: sheet.passwords.length < 2
            textStyle: Theme.bodySmall
            color: Theme.mutedText
            wrapMode: Text.Wrap
            text: qsTr("没有更早的密码")
        }

        Flow {
            width: parent.width
            leftPadding: Theme.px(16)
            rightPadding: Theme.px(16)
            spacing: Theme.px(8)

            Repeater {
                model: sheet.passwords

                Rectangle {
                    required property string modelData

                    objectName: "historyChip"
                    width: Math.min(chipText.implicitWidth + Theme.px(20), sheet.width - Theme.px(32))
                    height: Theme.px(32)
                    radius: height / 2
                    color: Theme.canvas

                    TextEdit {
                        id: chipText

                        anchors.centerIn: parent
                        width: Math.min(implicitWidth, parent.width - Theme.px(20))
                        text: modelData
                        textFormat: TextEdit.PlainText
                        readOnly: true
                        selectByMouse: true
                        font: Theme.font(15, Font.Normal)
                        color: Theme.strongText
                    }
                }
            }
        }
    }
}
