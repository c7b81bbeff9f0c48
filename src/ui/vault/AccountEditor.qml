import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Zava

// Adds or edits one account. It works on copies of the three texts and writes them only on "确定"; a changed
// password joins the account's history.
ModalSheet {
    id: editor

    required property EntryModel entry
    // The account's place when the editor opened; from then on the account is known by its id only, since
    // another device may change the entry meanwhile.
    property int index: -1
    readonly property bool isNew: index < 0
    property string accountId: ""
    property string username: ""
    property string password: ""
    property string remark: ""
    property bool hasHistory: true

    // Read once when the sheet opens: later changes of the entry do not overwrite what is being typed.
    Component.onCompleted: {
        const account = isNew ? null : entry.account(index);
        accountId = account && account.id ? account.id : "";
        username = account && account.username ? account.username : "";
        password = account && account.password ? account.password : "";
        remark = account && account.remark ? account.remark : "";
        hasHistory = account ? account.hasHistory === true : true;
    }

    objectName: "accountEditor"
    title: isNew ? qsTr("添加账号") : qsTr("编辑账号")
    confirmOnEnter: true
    confirmAction: function () {
        if (entry.saveAccount(accountId, username, password, remark))
            editor.done(true);
    }
    headerActions: [
        IconButton {
            objectName: "deleteAccount"
            visible: !editor.isNew
            icon.name: "delete"
            icon.color: Theme.destructive
            onClicked: {
                // The editor closes first; the question comes after.
                const entry = editor.entry;
                const accountId = editor.accountId;
                const anchor = editor.parent;
                editor.close();
                Sheets.confirm(anchor, qsTr("确认删除此账号信息？"), () => entry.removeAccount(accountId), true);
            }
        }
    ]
    onOpened: usernameField.input.forceActiveFocus()

    ColumnLayout {
        width: parent ? parent.width : 0
        spacing: Theme.px(12)

        AccountField {
            id: usernameField

            Layout.fillWidth: true
            Layout.leftMargin: Theme.px(16)
            Layout.rightMargin: Theme.px(16)
            kind: "username"
            editing: true
            text: editor.username
            onEdited: text => editor.username = text
        }

        AccountField {
            id: passwordField

            Layout.fillWidth: true
            Layout.leftMargin: Theme.px(16)
            Layout.rightMargin: Theme.px(16)
            kind: "password"
            editing: true
            text: editor.password
            onEdited: text => editor.password = text
        }

        StrengthBar {
            Layout.fillWidth: true
            Layout.leftMargin: Theme.px(16)
            Layout.rightMargin: Theme.px(16)
            password: editor.password
            username: editor.username
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: Theme.px(16)
            Layout.rightMargin: Theme.px(8)

            AbstractButton {
                id: generateButton

                objectName: "generatePassword"
                implicitHeight: Theme.px(32)
                implicitWidth: generateText.implicitWidth
                onClicked: {
                    editor.password = editor.entry.generatePassword();
                    passwordField.revealed = true;
                }

                contentItem: StyledText {
                    id: generateText

                    textStyle: Theme.labelMedium
                    color: Theme.accent
                    text: qsTr("生成安全密码")
                }

                background: Item {
                    FocusRing {
                        control: generateButton
                        anchors.leftMargin: -Theme.px(6)
                        anchors.rightMargin: -Theme.px(6)
                    }
                }
            }

            IconButton {
                objectName: "generatorOptions"
                icon.name: "tune"
                icon.color: Theme.mutedText
                onClicked: Sheets.open(editor.parent, generatorSheet, {
                        "applyAction": password => {
                            editor.password = password;
                            passwordField.revealed = true;
                        }
                    })
            }

            Item {
                Layout.fillWidth: true
            }

            IconButton {
                objectName: "historyButton"
                visible: editor.hasHistory
                icon.name: "history"
                icon.color: Theme.mutedText
                onClicked: Sheets.open(editor.parent, historySheet, {
                        "passwords": editor.entry.history(editor.accountId)
                    })
            }
        }

        AccountField {
            Layout.fillWidth: true
            Layout.leftMargin: Theme.px(16)
            Layout.rightMargin: Theme.px(16)
            Layout.bottomMargin: Theme.px(8)
            kind: "remark"
            editing: true
            text: editor.remark
            onEdited: text => editor.remark = text
        }
    }

    Component {
        id: generatorSheet

        GeneratorSheet {}
    }

    Component {
        id: historySheet

        PasswordHistorySheet {}
    }
}
