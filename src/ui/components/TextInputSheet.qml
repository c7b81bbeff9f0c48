import QtQuick
import QtQuick.Controls.Basic

// askText(title, initial, hint, allowEmpty, onConfirm): one field, focused on open.
ModalSheet {
    id: sheet

    property string initial
    property string hint
    property bool allowEmpty: false
    property var acceptAction: null
    readonly property alias text: field.text

    objectName: "textInput"
    confirmDisabled: !allowEmpty && field.text.length === 0
    confirmAction: function () {
        if (typeof acceptAction === "function")
            acceptAction(field.text)
        sheet.done(true)
    }
    onAboutToShow: field.text = initial
    onOpened: field.forceActiveFocus()

    Item {
        implicitHeight: field.height + Theme.px(8)
        TextField {
            id: field
            objectName: "textField"
            focus: true
            x: Theme.px(16)
            y: Theme.px(8)
            width: parent.width - 2 * x
            height: Theme.px(44)
            placeholderText: sheet.hint
            placeholderTextColor: Theme.mutedText
            font: Theme.bodyMedium.font
            color: Theme.strongText
            selectByMouse: true
            leftPadding: Theme.px(12)
            rightPadding: Theme.px(12)
            verticalAlignment: TextInput.AlignVCenter
            onAccepted: sheet.confirm()
            background: Rectangle {
                radius: Theme.px(8)
                color: Theme.surface
                border.width: field.activeFocus ? 2 : 1
                border.color: field.activeFocus ? Theme.accent : Theme.fieldBorder
            }
        }
    }
}
