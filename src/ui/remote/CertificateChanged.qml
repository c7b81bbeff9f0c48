import QtQuick
import QtQuick.Layouts
import Zava

// A device showed another certificate than the one the user trusted for it: the connection was refused. Both
// fingerprints are named, so that the user can tell a renewed certificate (the panel shows the new one) from
// someone in between.
ModalSheet {
    id: sheet

    property string address
    property string pinned
    property string presented

    objectName: "certificateChanged"
    title: qsTr("证书已改变，连接已拒绝")
    position: ModalSheet.Position.Center
    danger: true
    confirmAction: () => sheet.done(true)

    ColumnLayout {
        spacing: Theme.px(6)

        StyledText {
            objectName: "certificateChangedText"
            Layout.fillWidth: true
            Layout.leftMargin: Theme.px(16)
            Layout.rightMargin: Theme.px(16)
            Layout.topMargin: Theme.px(8)
            text: qsTr("%1 出示的证书与之前信任的不同，密钥也不同。可能有人在冒充对方设备；如果对方设备换了密钥（例如数据恢复到了另一台设备上），请在“最近打开”中删除该地址，再连接并核对指纹。").arg(sheet.address)
            textStyle: Theme.bodyMedium
            wrapMode: Text.Wrap
        }

        StyledText {
            Layout.fillWidth: true
            Layout.leftMargin: Theme.px(16)
            Layout.topMargin: Theme.px(6)
            text: qsTr("之前信任的指纹")
            textStyle: Theme.labelSmall
            color: Theme.mutedText
        }

        StyledText {
            objectName: "pinnedFingerprint"
            Layout.fillWidth: true
            Layout.leftMargin: Theme.px(16)
            Layout.rightMargin: Theme.px(16)
            text: sheet.pinned
            textStyle: Theme.bodyMedium
            font.family: "monospace"
            wrapMode: Text.Wrap
        }

        StyledText {
            Layout.fillWidth: true
            Layout.leftMargin: Theme.px(16)
            Layout.topMargin: Theme.px(6)
            text: qsTr("这次出示的指纹")
            textStyle: Theme.labelSmall
            color: Theme.mutedText
        }

        StyledText {
            objectName: "presentedFingerprint"
            Layout.fillWidth: true
            Layout.leftMargin: Theme.px(16)
            Layout.rightMargin: Theme.px(16)
            Layout.bottomMargin: Theme.px(8)
            text: sheet.presented
            textStyle: Theme.bodyMedium
            font.family: "monospace"
            color: Theme.destructive
            wrapMode: Text.Wrap
        }
    }
}
