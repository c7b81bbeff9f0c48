import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Zava

// "密码设置": the login password of the "青梧互联" server, shown as "*" until the eye reveals it. "确定" takes
// any text, the empty one too (which turns the login off).
ModalSheet {
    id: sheet

    property string initial
    property var acceptAction: null
    property bool revealed: false
    readonly property alias text: field.text

    objectName: "passwordSheet"
    title: qsTr("密码设置")
    confirmOnEnter: true
    confirmAction: function () {
        if (typeof acceptAction === "function")
            acceptAction(field.text);
        sheet.done(true);
    }
    onAboutToShow: {
        field.text = initial;
        revealed = false;
    }
    onOpened: field.forceActiveFocus()

    Item {
        implicitHeight: frame.height + Theme.px(8)

        Rectangle {
            id: frame

            x: Theme.px(16)
            y: Theme.px(8)
            width: parent.width - 2 * x
            height: Theme.px(44)
            radius: Theme.px(8)
            color: Theme.surface
            border.width: field.activeFocus ? 2 : 1
            border.color: field.activeFocus ? Theme.accent : Theme.fieldBorder

            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: Theme.px(12)
                anchors.rightMargin: Theme.px(2)
                spacing: 0

                TextField {
                    id: field

                    objectName: "passwordField"
                    focus: true
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    echoMode: sheet.revealed ? TextInput.Normal : TextInput.Password
                    passwordCharacter: "*"
                    font: Theme.bodyMedium.font
                    color: Theme.strongText
                    selectByMouse: true
                    leftPadding: 0
                    rightPadding: 0
                    verticalAlignment: TextInput.AlignVCenter
                    background: null
                }

                IconButton {
                    objectName: "passwordEye"
                    Layout.preferredWidth: Theme.px(36)
                    Layout.preferredHeight: Theme.px(36)
                    icon.name: sheet.revealed ? "visibility" : "visibility_off"
                    icon.color: Theme.mutedText
                    onClicked: sheet.revealed = !sheet.revealed
                }
            }
        }
    }
}
