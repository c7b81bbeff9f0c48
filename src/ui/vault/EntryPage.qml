import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Zava
import Zava.App

// One entry, viewed and edited at once: every change is written through at once. Empty when the entry does
// not exist; then it closes itself where its navigator allows.
Rectangle {
    id: page

    property var routeArguments: ({})
    property bool canClose: false
    signal closeRequested

    objectName: "entryPage"
    color: Theme.canvas

    function focusTitle() {
        titleField.forceActiveFocus();
        titleField.selectAll();
    }

    EntryModel {
        id: entryModel

        appState: RestartHost.appState
        vaultId: page.routeArguments && page.routeArguments.id ? page.routeArguments.id : ""
        // The title takes the record's value when it changes elsewhere. Typing not yet stored is never met
        // here (the Replica keeps a record with a write on its way); the cursor stays where the user left it.
        onChanged: {
            if (titleField.text !== title)
                page.replaceText(titleField, title);
            if (found)
                OpenEntry.shown(vaultId, page);
            else
                closeTimer.restart();
        }
    }

    // The entry's attached files: the menu's upload, the manager sheet and the chips.
    AttachmentManager {
        id: attachments

        objectName: "entryAttachments"
        appState: RestartHost.appState
        vaultId: entryModel.vaultId
        onReplaceRequested: (name, question) => {
            const sheet = Sheets.confirm(page, question, null);
            if (sheet)
                sheet.finished.connect(replace => attachments.answerReplace(replace === true));
            else
                attachments.answerReplace(false);
        }
    }

    FilePicker {
        id: uploadPicker

        objectName: "uploadPicker"
        onAccepted: selectedFile => attachments.upload(selectedFile)
    }

    // A field takes a changed record's text; the one being typed in keeps its cursor where the user left it.
    function replaceText(field, text) {
        if (!field.activeFocus) {
            field.text = text;
            return;
        }
        const cursor = field.cursorPosition;
        field.text = text;
        field.cursorPosition = Math.min(cursor, field.length);
    }

    function openAttachmentSheet() {
        return Sheets.open(page, attachmentSheet, {
                "manager": attachments
            });
    }

    Timer {
        id: closeTimer

        interval: 30
        onTriggered: {
            if (!entryModel.found && page.canClose)
                page.closeRequested();
        }
    }

    Connections {
        target: OpenEntry

        function onNewMarked(id) {
            if (OpenEntry.takeNew(entryModel.vaultId))
                page.focusTitle();
        }
    }

    Component.onCompleted: {
        titleField.text = entryModel.title;
        if (!entryModel.found)
            closeTimer.start();
        else
            OpenEntry.shown(entryModel.vaultId, page);
        if (OpenEntry.takeNew(entryModel.vaultId))
            page.focusTitle();
    }
    Component.onDestruction: OpenEntry.hidden(entryModel.vaultId, page)

    // Escape leaves the page where it covers the list.
    Shortcut {
        sequence: "Esc"
        enabled: page.canClose && page.visible
        onActivated: page.closeRequested()
    }

    // An entry whose long texts were cut by the load waits for its full record before it can be edited.
    BusyIndicator {
        objectName: "entryLoading"
        anchors.centerIn: parent
        visible: entryModel.found && !entryModel.editable
        running: visible
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0
        visible: entryModel.found && entryModel.editable

        // Header: back (when the page can close), the title field.
        RowLayout {
            Layout.fillWidth: true
            Layout.preferredHeight: Theme.px(56)
            Layout.leftMargin: Theme.px(page.canClose ? 4 : 16)
            Layout.rightMargin: Theme.px(16)
            spacing: Theme.px(4)

            IconButton {
                objectName: "entryBack"
                visible: page.canClose
                icon.name: "arrow_back"
                onClicked: page.closeRequested()
            }

            TextField {
                id: titleField

                objectName: "titleField"
                Layout.fillWidth: true
                placeholderText: qsTr("标题")
                placeholderTextColor: Theme.mutedText
                font: Theme.font(22, Font.Medium)
                color: Theme.strongText
                leftPadding: 0
                background: Item {
                    FocusRing {
                        control: titleField
                        anchors.leftMargin: -Theme.px(8)
                    }
                }
                selectByMouse: true
                onTextEdited: {
                    const clean = FieldText.singleLine(text);
                    if (clean !== text) {
                        const cursor = FieldText.singleLineCursor(text, cursorPosition);
                        text = clean;
                        cursorPosition = cursor;
                    }
                    entryModel.setTitle(clean);
                }
            }

            // "上传附件" and "附件管理".
            PopupMenu {
                id: attachmentMenu

                objectName: "attachmentMenu"
                icon.name: "attach_file"
                items: [{
                        "label": qsTr("上传附件"),
                        "action": () => uploadPicker.open()
                    }, {
                        "label": qsTr("附件管理"),
                        "action": () => page.openAttachmentSheet()
                    }]
            }
        }

        // The accounts scroll with the header and the notes; cards are built as they come into view, so an
        // entry with hundreds of accounts opens as fast as a small one.
        ListView {
            id: accountList

            objectName: "accountList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            spacing: Theme.px(12)
            bottomMargin: Theme.px(24)
            boundsBehavior: Flickable.StopAtBounds
            model: entryModel.accountModel
            // No current card: the list would give it the focus as Tab passes its header, and a card is no
            // control, so the keys would go nowhere.
            currentIndex: -1
            ScrollIndicator.vertical: ScrollIndicator {}

            header: Item {
                width: ListView.view ? ListView.view.width : 0
                implicitHeight: headerColumn.implicitHeight + Theme.px(12)

                ColumnLayout {
                    id: headerColumn

                    x: Theme.px(16)
                    width: parent.width - Theme.px(32)
                    spacing: Theme.px(12)

                    // When it was made, and its category.
                    RowLayout {
                        Layout.fillWidth: true
                        spacing: Theme.px(12)

                        StyledText {
                            objectName: "createdText"
                            textStyle: Theme.labelSmall
                            color: Theme.mutedText
                            text: entryModel.createdText
                        }

                        AbstractButton {
                            id: chip

                            objectName: "categoryChip"
                            implicitHeight: Theme.px(28)
                            implicitWidth: chipRow.implicitWidth + Theme.px(20)
                            // From the keyboard the drop-down opens with its first row focused.
                            onClicked: dropDown.openFrom(chip.visualFocus)

                            background: Rectangle {
                                radius: height / 2
                                color: Qt.rgba(entryModel.categoryColor.r, entryModel.categoryColor.g, entryModel.categoryColor.b, 0.3)

                                FocusRing {
                                    control: chip
                                }
                            }

                            contentItem: Item {
                                Row {
                                    id: chipRow

                                    anchors.centerIn: parent
                                    spacing: Theme.px(2)

                                    StyledText {
                                        anchors.verticalCenter: parent.verticalCenter
                                        textStyle: Theme.labelSmall
                                        text: entryModel.categoryName
                                    }

                                    Icon {
                                        anchors.verticalCenter: parent.verticalCenter
                                        name: "arrow_drop_down"
                                        size: 18
                                    }
                                }
                            }

                            CategoryDropDown {
                                id: dropDown

                                x: (chip.width - width) / 2
                                y: chip.height + Theme.px(4)
                                appState: RestartHost.appState
                                onChosen: id => entryModel.setCategory(id)
                            }
                        }

                        Item {
                            Layout.fillWidth: true
                        }
                    }

                    // The notes, with the attached files below them.
                    Card {
                        id: notesCard

                        Layout.fillWidth: true
                        Layout.preferredHeight: notes.implicitHeight + Theme.px(16)

                        FocusRing {
                            control: contentField
                            inset: 0
                        }

                        ColumnLayout {
                            id: notes

                            anchors.fill: parent
                            anchors.margins: Theme.px(8)
                            spacing: Theme.px(8)

                            ScrollView {
                                readonly property real lineHeight: contentField.font.pixelSize * 1.45

                                Layout.fillWidth: true
                                Layout.preferredHeight: Math.min(Math.max(contentField.implicitHeight, 4 * lineHeight), 12 * lineHeight)

                                TextArea {
                                    id: contentField

                                    objectName: "contentField"
                                    placeholderText: qsTr("备注...")
                                    placeholderTextColor: Theme.mutedText
                                    textFormat: TextEdit.PlainText
                                    wrapMode: TextEdit.Wrap
                                    font: Theme.font(15, Font.Normal)
                                    color: Theme.strongText
                                    background: null
                                    selectByMouse: true
                                    onTextChanged: if (activeFocus)
                                        entryModel.setContent(text)
                                    // Tab moves on to the accounts; the notes take no tab characters.
                                    Keys.onTabPressed: event => nextItemInFocusChain(true).forceActiveFocus(Qt.TabFocusReason)
                                    Keys.onBacktabPressed: event => nextItemInFocusChain(false).forceActiveFocus(Qt.BacktabFocusReason)
                                    // The notes take the record's value when it changes elsewhere.
                                    Component.onCompleted: text = entryModel.content

                                    Connections {
                                        target: entryModel

                                        function onChanged() {
                                            if (contentField.text !== entryModel.content)
                                                page.replaceText(contentField, entryModel.content);
                                        }
                                    }
                                }
                            }

                            Flow {
                                objectName: "attachmentChips"
                                Layout.fillWidth: true
                                visible: attachments.names.length > 0
                                spacing: Theme.px(8)

                                Repeater {
                                    model: attachments.names

                                    AbstractButton {
                                        id: attachmentChip

                                        required property string modelData

                                        objectName: "attachmentChip"
                                        implicitHeight: Theme.px(28)
                                        implicitWidth: Math.min(chipLabel.implicitWidth + Theme.px(20), notes.width)
                                        focusPolicy: Qt.StrongFocus
                                        onClicked: attachments.open(modelData)

                                        background: Rectangle {
                                            radius: height / 2
                                            color: attachmentChip.down ? Theme.divider : Theme.canvas

                                            FocusRing {
                                                control: attachmentChip
                                            }
                                        }

                                        contentItem: StyledText {
                                            id: chipLabel

                                            leftPadding: Theme.px(10)
                                            rightPadding: Theme.px(10)
                                            textStyle: Theme.labelSmall
                                            text: modelData
                                            elide: Text.ElideMiddle
                                        }
                                    }
                                }
                            }
                        }
                    }
                }
            }

            delegate: AccountCard {
                x: Theme.px(16)
                width: ListView.view.width - Theme.px(32)
                entry: entryModel
                onEditRequested: index => Sheets.open(page, accountEditor, {
                            "index": index
                        })
            }

            footer: Item {
                width: ListView.view ? ListView.view.width : 0
                implicitHeight: Theme.px(52)

                AbstractButton {
                    id: addAccount

                    objectName: "addAccount"
                    x: Theme.px(16)
                    y: Theme.px(12)
                    width: parent.width - Theme.px(32)
                    implicitHeight: Theme.px(40)
                    onClicked: Sheets.open(page, accountEditor, {
                            "index": -1
                        })

                    background: Card {
                        FocusRing {
                            control: addAccount
                        }
                    }

                    contentItem: StyledText {
                        textStyle: Theme.labelMedium
                        color: Theme.accent
                        text: qsTr("添加账号")
                        horizontalAlignment: Text.AlignHCenter
                    }
                }
            }
        }
    }

    Component {
        id: attachmentSheet

        AttachmentSheet {}
    }

    Component {
        id: accountEditor

        AccountEditor {
            entry: entryModel
        }
    }
}
