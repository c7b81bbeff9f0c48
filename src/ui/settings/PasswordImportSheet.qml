import QtQuick
import Zava

// The preview of another program's export: what "导入" will add, what it skips, which categories it
// creates and which lines it cannot read. Nothing changes before "导入".
ModalSheet {
    id: sheet

    property PasswordTransfer transfer

    objectName: "passwordImportSheet"
    title: qsTr("导入密码")
    confirmLabel: qsTr("导入")
    confirmDisabled: !transfer || !transfer.ready || transfer.addCount === 0
    confirmAction: function () {
        transfer.importPreviewed()
        sheet.done(true)
    }
    onClosed: if (transfer) transfer.clear()

    Flickable {
        id: flick

        objectName: "importPreviewBody"
        width: parent ? parent.width : 0
        implicitHeight: Math.min(body.implicitHeight, Theme.px(360))
        contentHeight: body.implicitHeight
        clip: true
        boundsBehavior: Flickable.StopAtBounds

        Column {
            id: body

            width: flick.width
            padding: Theme.px(16)
            spacing: Theme.px(8)

            readonly property real lineWidth: width - leftPadding - rightPadding

            StyledText {
                objectName: "importFile"
                width: body.lineWidth
                text: sheet.transfer ? sheet.transfer.fileName : ""
                textStyle: Theme.titleSmall
                elide: Text.ElideMiddle
            }

            // A big file takes a moment: the window stays live while it is read.
            Row {
                objectName: "importBusy"
                visible: sheet.transfer && sheet.transfer.busy
                spacing: Theme.px(12)

                BusyRing {
                    size: 24
                    running: parent.visible
                    anchors.verticalCenter: parent.verticalCenter
                }

                StyledText {
                    anchors.verticalCenter: parent.verticalCenter
                    text: qsTr("正在读取文件…")
                    textStyle: Theme.bodyMedium
                    color: Theme.mutedText
                }
            }

            StyledText {
                objectName: "importError"
                visible: sheet.transfer && !sheet.transfer.busy && !sheet.transfer.ready
                width: body.lineWidth
                text: sheet.transfer ? qsTr("无法读取此文件，未导入任何内容：") + "\n" + sheet.transfer.error : ""
                textStyle: Theme.bodySmall
                color: Theme.destructive
                wrapMode: Text.Wrap
            }

            StyledText {
                objectName: "importFormat"
                visible: sheet.transfer && sheet.transfer.ready
                width: body.lineWidth
                text: sheet.transfer ? qsTr("格式：") + sheet.transfer.formatTitle : ""
                textStyle: Theme.bodySmall
                color: Theme.mutedText
            }

            StyledText {
                objectName: "importAddCount"
                visible: sheet.transfer && sheet.transfer.ready
                width: body.lineWidth
                text: sheet.transfer ? qsTr("将添加 %1 条密码").arg(sheet.transfer.addCount) : ""
                textStyle: Theme.bodyMedium
                wrapMode: Text.Wrap
            }

            StyledText {
                objectName: "importDuplicates"
                visible: sheet.transfer && sheet.transfer.ready
                width: body.lineWidth
                text: sheet.transfer ? qsTr("跳过 %1 条已有的密码（标题、用户名和密码都相同）").arg(sheet.transfer.duplicateCount) : ""
                textStyle: Theme.bodySmall
                wrapMode: Text.Wrap
            }

            StyledText {
                objectName: "importCategories"
                visible: sheet.transfer && sheet.transfer.ready
                width: body.lineWidth
                text: !sheet.transfer ? "" : sheet.transfer.newCategories.length === 0 ? qsTr("不新建分类")
                                      : qsTr("将新建分类：") + sheet.transfer.newCategories.join("、")
                textStyle: Theme.bodySmall
                wrapMode: Text.Wrap
            }

            StyledText {
                objectName: "importUnreadable"
                visible: sheet.transfer && sheet.transfer.ready && sheet.transfer.unreadableLines.length > 0
                width: body.lineWidth
                text: !sheet.transfer ? "" : qsTr("%1 行无法读取，将被略过：").arg(sheet.transfer.unreadableLines.length)
                                             + "\n" + sheet.transfer.unreadableLines.join("\n")
                textStyle: Theme.bodySmall
                color: Theme.destructive
                wrapMode: Text.Wrap
            }
        }
    }
}
