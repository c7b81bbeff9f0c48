import QtQuick

// confirm(message, action): "确定" runs the action, then closes with true.
ModalSheet {
    id: sheet

    property string message
    property var action: null

    objectName: "confirmSheet"
    confirmAction: function () {
        if (typeof action === "function")
            action()
        sheet.done(true)
    }

    StyledText {
        objectName: "confirmMessage"
        padding: Theme.px(16)
        text: sheet.message
        textStyle: Theme.bodyMedium
        wrapMode: Text.Wrap
    }
}
