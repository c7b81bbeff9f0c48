import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Zava

// One field of an account: user name, password or remark, read-only with copy buttons on the entry page,
// editable in the account editor. A password starts hidden in view mode and cannot be selected while hidden.
Rectangle {
    id: field

    property string kind: "username" // "username", "password" or "remark"
    property bool editing: false
    property string text
    property bool revealed: editing // passwords show in clear at first only while editing
    readonly property bool hidden: kind === "password" && !revealed
    readonly property alias input: input
    signal copyRequested
    signal edited(string text)

    implicitHeight: Math.max(Theme.px(44), row.implicitHeight + Theme.px(8))
    radius: Theme.px(8)
    color: Theme.canvas
    border.width: input.activeFocus ? 1 : 0
    border.color: Theme.accent

    RowLayout {
        id: row

        anchors.fill: parent
        anchors.leftMargin: Theme.px(12)
        anchors.rightMargin: Theme.px(4)
        spacing: 0

        ScrollView {
            Layout.fillWidth: true
            Layout.preferredHeight: field.kind === "remark" ? Math.min(Math.max(input.implicitHeight, Theme.px(36)), 128)
                                                             : Theme.px(36)
            ScrollBar.horizontal.policy: ScrollBar.AlwaysOff

            TextArea {
                id: input

                objectName: field.kind + "Input"
                text: field.hidden ? "*".repeat(Math.max(field.text.length, 6)) : field.text
                readOnly: !field.editing || field.hidden
                selectByMouse: !field.hidden
                wrapMode: field.kind === "remark" ? TextEdit.Wrap : TextEdit.NoWrap
                placeholderText: field.kind === "username" ? qsTr("用户名") : field.kind === "password" ? qsTr("密码")
                                                                                                         : qsTr("备注")
                placeholderTextColor: Theme.mutedText
                color: Theme.strongText
                font: Theme.font(15, Font.Normal)
                verticalAlignment: field.kind === "remark" ? TextEdit.AlignTop : TextEdit.AlignVCenter
                leftPadding: 0
                rightPadding: 0
                background: null
                // Single-line fields take no line breaks.
                Keys.onReturnPressed: event => event.accepted = field.kind !== "remark"
                onTextChanged: {
                    if (field.editing && !field.hidden && text !== field.text)
                        field.edited(text);
                }
            }
        }

        IconButton {
            objectName: "revealPassword"
            visible: field.kind === "password"
            icon.name: field.revealed ? "visibility_off" : "visibility"
            icon.color: Theme.mutedText
            scale: 0.8
            onClicked: field.revealed = !field.revealed
        }

        IconButton {
            objectName: "copy_" + field.kind
            visible: !field.editing && field.kind !== "remark"
            icon.name: "content_copy"
            icon.color: Theme.mutedText
            scale: 0.8
            onClicked: field.copyRequested()
        }
    }
}
