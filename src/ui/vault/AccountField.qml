import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Zava

// One field of an account: user name, password or remark, read-only with copy buttons on the entry page,
// editable in the account editor. User name and password are single lines: Tab leaves them, and line breaks
// or tabs that come in with a paste are dropped. A hidden password shows a mask of fixed length on the entry
// page (not selectable) and "*" per character while it is typed in the editor.
Rectangle {
    id: field

    property string kind: "username" // "username", "password" or "remark"
    property bool editing: false
    property string text
    property bool revealed: editing // passwords show in clear at first only while editing
    readonly property bool hidden: kind === "password" && !revealed
    readonly property bool singleLine: kind !== "remark"
    readonly property string shownText: hidden && !editing ? FieldText.masked(text) : text
    readonly property Item input: singleLine ? lineInput : remarkInput
    signal copyRequested
    signal edited(string text)

    // The inputs keep their own editing state; they take the value when it changes from elsewhere.
    function sync() {
        if (singleLine && lineInput.text !== shownText)
            lineInput.text = shownText;
        else if (!singleLine && remarkInput.text !== text)
            remarkInput.text = text;
    }

    onShownTextChanged: sync()
    Component.onCompleted: sync()

    implicitHeight: Math.max(Theme.px(44), row.implicitHeight + Theme.px(8))
    radius: Theme.px(8)
    color: Theme.canvas
    border.width: input.activeFocus ? (input.focusReason === Qt.TabFocusReason
                                       || input.focusReason === Qt.BacktabFocusReason ? 2 : 1) : 0
    border.color: Theme.accent

    RowLayout {
        id: row

        anchors.fill: parent
        anchors.leftMargin: Theme.px(12)
        anchors.rightMargin: Theme.px(4)
        spacing: 0

        TextField {
            id: lineInput

            objectName: field.singleLine ? field.kind + "Input" : ""
            visible: field.singleLine
            Layout.fillWidth: true
            Layout.preferredHeight: Theme.px(36)
            readOnly: !field.editing
            echoMode: field.editing && field.hidden ? TextInput.Password : TextInput.Normal
            passwordCharacter: "*"
            selectByMouse: !field.hidden
            placeholderText: field.kind === "username" ? qsTr("用户名") : qsTr("密码")
            placeholderTextColor: Theme.mutedText
            color: Theme.strongText
            font: Theme.font(15, Font.Normal)
            verticalAlignment: TextInput.AlignVCenter
            leftPadding: 0
            rightPadding: 0
            background: null
            onTextEdited: {
                const clean = FieldText.singleLine(text);
                if (clean !== text) {
                    const cursor = FieldText.singleLineCursor(text, cursorPosition);
                    text = clean;
                    cursorPosition = cursor;
                }
                if (field.editing && clean !== field.text)
                    field.edited(clean);
            }
        }

        Flickable {
            id: remarkFlick

            visible: !field.singleLine
            Layout.fillWidth: true
            Layout.preferredHeight: Math.min(Math.max(remarkInput.implicitHeight, Theme.px(36)), 128)
            contentHeight: remarkInput.implicitHeight
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            ScrollIndicator.vertical: ScrollIndicator {}

            TextArea.flickable: TextArea {
                id: remarkInput

                objectName: field.singleLine ? "" : "remarkInput"
                readOnly: !field.editing
                selectByMouse: true
                textFormat: TextEdit.PlainText
                wrapMode: TextEdit.Wrap
                placeholderText: qsTr("备注")
                placeholderTextColor: Theme.mutedText
                color: Theme.strongText
                font: Theme.font(15, Font.Normal)
                leftPadding: 0
                rightPadding: 0
                background: null
                // Tab moves on, as everywhere else; a tab character has no place in a remark.
                Keys.onTabPressed: event => remarkInput.nextItemInFocusChain(true).forceActiveFocus(Qt.TabFocusReason)
                Keys.onBacktabPressed: event => remarkInput.nextItemInFocusChain(false).forceActiveFocus(
                                           Qt.BacktabFocusReason)
                onTextChanged: {
                    if (field.editing && text !== field.text)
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
