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

    EntryModel {
        id: entryModel

        appState: RestartHost.appState
        vaultId: page.routeArguments && page.routeArguments.id ? page.routeArguments.id : ""
        // The fields take the record's value when it changes elsewhere.
        onChanged: {
            if (titleField.text !== title)
                titleField.text = title;
            if (contentField.text !== content)
                contentField.text = content;
            if (!found)
                closeTimer.restart();
        }
    }

    Timer {
        id: closeTimer

        interval: 30
        onTriggered: {
            if (!entryModel.found && page.canClose)
                page.closeRequested();
        }
    }

    Component.onCompleted: {
        titleField.text = entryModel.title;
        contentField.text = entryModel.content;
        if (!entryModel.found)
            closeTimer.start();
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
                background: null
                leftPadding: 0
                selectByMouse: true
                onTextEdited: entryModel.setTitle(text)
            }
        }

        Flickable {
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentHeight: body.implicitHeight + Theme.px(24)
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            ScrollIndicator.vertical: ScrollIndicator {}

            ColumnLayout {
                id: body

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
                        onClicked: dropDown.open()

                        background: Rectangle {
                            radius: height / 2
                            color: Qt.rgba(entryModel.categoryColor.r, entryModel.categoryColor.g, entryModel.categoryColor.b, 0.3)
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
                    Layout.fillWidth: true
                    Layout.preferredHeight: notes.implicitHeight + Theme.px(16)

                    ColumnLayout {
                        id: notes

                        anchors.fill: parent
                        anchors.margins: Theme.px(8)
                        spacing: Theme.px(8)

                        ScrollView {
                            readonly property real lineHeight: contentField.font.pixelSize * 1.45

                            Layout.fillWidth: true
                            Layout.preferredHeight: Math.min(Math.max(contentField.implicitHeight, 4 * lineHeight),
                                                             12 * lineHeight)

                            TextArea {
                                id: contentField

                                objectName: "contentField"
                                placeholderText: qsTr("备注...")
                                placeholderTextColor: Theme.mutedText
                                wrapMode: TextEdit.Wrap
                                font: Theme.font(15, Font.Normal)
                                color: Theme.strongText
                                background: null
                                selectByMouse: true
                                onTextChanged: if (activeFocus) entryModel.setContent(text)
                            }
                        }

                        Flow {
                            objectName: "attachmentChips"
                            Layout.fillWidth: true
                            visible: entryModel.attachments.length > 0
                            spacing: Theme.px(8)

                            Repeater {
                                model: entryModel.attachments

                                AbstractButton {
                                    required property string modelData

                                    implicitHeight: Theme.px(28)
                                    implicitWidth: Math.min(chipLabel.implicitWidth + Theme.px(20), notes.width)
                                    onClicked: entryModel.openAttachment(modelData)

                                    background: Rectangle {
                                        radius: height / 2
                                        color: Theme.canvas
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

                // A positioner, not the layout, holds the repeated cards: Qt Quick Layouts of this Qt version can
                // touch a destroyed delegate while re-arranging.
                Column {
                    Layout.fillWidth: true
                    spacing: Theme.px(12)

                    Repeater {
                        model: entryModel.accounts

                        AccountCard {
                            width: parent ? parent.width : 0
                            entry: entryModel
                            onEditRequested: index => Sheets.open(page, accountEditor, {
                                    "index": index
                                })
                        }
                    }
                }

                AbstractButton {
                    objectName: "addAccount"
                    Layout.fillWidth: true
                    implicitHeight: Theme.px(40)
                    onClicked: Sheets.open(page, accountEditor, {
                            "index": -1
                        })

                    background: Card {}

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
        id: accountEditor

        AccountEditor {
            entry: entryModel
        }
    }
}
