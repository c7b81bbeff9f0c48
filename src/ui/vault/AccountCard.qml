import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Zava

// One account on the entry page: user name and password (side by side when the card is wide), the remark,
// and "编辑" to open the account editor.
Card {
    id: card

    required property string username
    required property string password
    required property string remark
    required property int index
    required property EntryModel entry
    readonly property bool wide: width >= 500
    signal editRequested(int index)

    implicitHeight: column.implicitHeight + Theme.px(24)

    ColumnLayout {
        id: column

        anchors.fill: parent
        anchors.margins: Theme.px(12)
        spacing: Theme.px(12)

        RowLayout {
            Layout.fillWidth: true

            StyledText {
                Layout.fillWidth: true
                textStyle: ({
                        "font": Theme.font(15, Font.Bold),
                        "color": Theme.strongText
                    })
                text: qsTr("账号信息")
            }

            AbstractButton {
                id: editButton

                objectName: "editAccount"
                implicitHeight: Theme.px(28)
                implicitWidth: editText.implicitWidth + Theme.px(8)
                onClicked: card.editRequested(card.index)

                contentItem: StyledText {
                    id: editText

                    textStyle: Theme.labelMedium
                    color: Theme.accent
                    text: qsTr("编辑")
                    horizontalAlignment: Text.AlignRight
                }

                background: Item {
                    FocusRing {
                        control: editButton
                    }
                }
            }
        }

        GridLayout {
            Layout.fillWidth: true
            columns: card.wide ? 2 : 1
            columnSpacing: Theme.px(12)
            rowSpacing: Theme.px(12)

            AccountField {
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                kind: "username"
                text: card.username
                onCopyRequested: card.entry.copyUsername(card.index)
            }

            AccountField {
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                kind: "password"
                text: card.password
                onCopyRequested: card.entry.copyPassword(card.index)
            }

            AccountField {
                Layout.fillWidth: true
                Layout.columnSpan: card.wide ? 2 : 1
                kind: "remark"
                text: card.remark
            }
        }
    }
}
