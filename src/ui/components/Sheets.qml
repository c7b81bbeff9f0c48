pragma Singleton
import QtQuick

// Opens the standard sheets on the window of any item: Sheets.confirm(item, qsTr("确认删除此密码？"), fn).
// Each call returns the sheet, which goes away once it has closed.
QtObject {
    readonly property Component confirmSheet: Component { ConfirmSheet {} }
    readonly property Component optionPickerSheet: Component { OptionPickerSheet {} }
    readonly property Component textInputSheet: Component { TextInputSheet {} }

    // A sheet of the caller's own: `component` is a Component whose root is a ModalSheet.
    function open(item, component, properties) {
        const sheet = component.createObject(item, Object.assign({ destroyOnClose: true }, properties || {}))
        if (!sheet) {
            console.warn("Sheets.open:", component.errorString())
            return null
        }
        sheet.open()
        return sheet
    }

    // `danger` draws "确定" in the danger colour, for questions before something is deleted.
    function confirm(item, message, action, danger) {
        return open(item, confirmSheet, { message: message, action: action, danger: !!danger })
    }

    function pickOption(item, title, options, current, onSelect) {
        return open(item, optionPickerSheet, { title: title, options: options, current: current,
                                               selectAction: onSelect })
    }

    function askText(item, title, initial, hint, allowEmpty, onConfirm) {
        return open(item, textInputSheet, { title: title, initial: initial || "", hint: hint || "",
                                            allowEmpty: !!allowEmpty, acceptAction: onConfirm })
    }
}
