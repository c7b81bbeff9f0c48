import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Zava

// The sheet over a long operation: its text above a spinning indicator, in the centre, without header and
// buttons. It is up exactly while the operation's `running` holds; the user cannot close it.
ModalSheet {
    id: sheet

    property ProgressRun run

    objectName: "progressSheet"
    position: ModalSheet.Position.Center
    closePolicy: T.Popup.NoAutoClose
    visible: run !== null && run.running
    footerReplacement: Component {
        Item {}
    }

    Column {
        id: body

        objectName: "progressBody"
        padding: Theme.px(24)
        spacing: Theme.px(20)

        StyledText {
            objectName: "progressText"
            width: body.width - body.leftPadding - body.rightPadding
            text: sheet.run ? sheet.run.text : ""
            textStyle: Theme.bodyMedium
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
        }

        BusyIndicator {
            objectName: "progressIndicator"
            anchors.horizontalCenter: parent.horizontalCenter
            implicitWidth: Theme.px(40)
            implicitHeight: Theme.px(40)
            running: sheet.visible
            palette.dark: Theme.accent
        }
    }
}
