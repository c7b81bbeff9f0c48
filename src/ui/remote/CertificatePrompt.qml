import QtQuick
import QtQuick.Layouts
import Zava

// The first connection to a device that speaks https: its certificate has no authority behind it, so the user
// compares the fingerprint with the one on the device's own panel before it is trusted.
ModalSheet {
    id: sheet

    property string address
    property string fingerprint
    property var trustAction: null

    objectName: "certificatePrompt"
    title: qsTr("核对证书指纹")
    position: ModalSheet.Position.Center
    confirmLabel: qsTr("信任")
    confirmAction: function () {
        if (typeof trustAction === "function")
            trustAction()
        sheet.done(true)
    }

    ColumnLayout {
        spacing: Theme.px(8)

        StyledText {
            Layout.fillWidth: true
            Layout.leftMargin: Theme.px(16)
            Layout.rightMargin: Theme.px(16)
            Layout.topMargin: Theme.px(8)
            text: qsTr("请核对对方设备面板上显示的指纹")
            textStyle: Theme.bodyMedium
            wrapMode: Text.Wrap
        }

        StyledText {
            objectName: "certificateAddress"
            Layout.fillWidth: true
            Layout.leftMargin: Theme.px(16)
            Layout.rightMargin: Theme.px(16)
            text: sheet.address
            textStyle: Theme.labelSmall
            color: Theme.mutedText
            elide: Text.ElideRight
        }

        StyledText {
            objectName: "certificateFingerprint"
            Layout.fillWidth: true
            Layout.leftMargin: Theme.px(16)
            Layout.rightMargin: Theme.px(16)
            Layout.bottomMargin: Theme.px(8)
            text: sheet.fingerprint
            textStyle: Theme.bodyMedium
            font.family: "monospace"
            wrapMode: Text.Wrap
        }

        StyledText {
            Layout.fillWidth: true
            Layout.leftMargin: Theme.px(16)
            Layout.rightMargin: Theme.px(16)
            Layout.bottomMargin: Theme.px(8)
            text: qsTr("指纹一致才信任：之后只接受这张证书，换了证书的设备会被拒绝。")
            textStyle: Theme.labelSmall
            color: Theme.mutedText
            wrapMode: Text.Wrap
        }
    }
}
