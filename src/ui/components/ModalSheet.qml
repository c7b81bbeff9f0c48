import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T

// The one kind of dialog: a card over a dimmed barrier that does not close on taps. Children form the body.
// "取消" closes with the result false; the confirm button only runs confirmAction, which is expected to
// end with done(true) or close().
T.Popup {
    id: sheet

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            contentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             contentHeight + topPadding + bottomPadding)

    enum Position { Top, Center, Bottom }

    property string title
    property list<Item> headerActions
    property Component headerReplacement
    property Component footerReplacement
    property int position: ModalSheet.Position.Bottom
    property string confirmLabel: qsTr("确定")
    property bool confirmDisabled: false
    property var confirmAction: null
    // The confirm button destroys something: drawn in the danger colour.
    property bool danger: false
    // Return or Enter in a single-line field presses the confirm button.
    property bool confirmOnEnter: false
    // Set by done(); reported by finished() once the sheet has closed.
    property var result: false
    // Sheets opened through the Sheets singleton are created for one use and go away when closed.
    property bool destroyOnClose: false
    default property alias body: bodyHolder.data

    signal finished(var result)

    function done(value) {
        result = value
        close()
    }

    function confirm() {
        if (confirmDisabled)
            return
        if (typeof confirmAction === "function")
            confirmAction()
    }

    readonly property real edgeGap: Theme.px(16)
    // The part of the window not covered by an on-screen keyboard.
    readonly property real usableHeight: {
        const keyboard = Qt.inputMethod.keyboardRectangle
        if (!parent)
            return 0
        if (Qt.inputMethod.visible && keyboard.height > 0)
            return Math.min(parent.height, keyboard.y)
        return parent.height
    }
    readonly property real restingY: {
        switch (position) {
        case ModalSheet.Position.Top:
            return edgeGap
        case ModalSheet.Position.Center:
            return Math.max(edgeGap, (usableHeight - height) / 2)
        default:
            return Math.max(edgeGap, usableHeight - height - edgeGap)
        }
    }

    parent: T.Overlay.overlay
    modal: true
    dim: true
    focus: true
    closePolicy: T.Popup.CloseOnEscape
    width: Math.min(Theme.px(414), parent ? parent.width - 2 * edgeGap : Theme.px(414))
    height: Math.min(implicitHeight, usableHeight - 2 * edgeGap)
    x: parent ? Math.round((parent.width - width) / 2) : 0
    y: restingY + slide
    padding: 0

    T.Overlay.modal: Rectangle {
        objectName: "sheetBarrier"
        color: Theme.barrier
    }

    background: Card {
        radius: Theme.px(8)
    }

    contentItem: ColumnLayout {
        spacing: 0

        // Multi-line fields take Return themselves; single-line ones pass it on to here.
        Keys.onReturnPressed: event => {
            event.accepted = sheet.confirmOnEnter;
            if (sheet.confirmOnEnter)
                sheet.confirm();
        }
        Keys.onEnterPressed: event => {
            event.accepted = sheet.confirmOnEnter;
            if (sheet.confirmOnEnter)
                sheet.confirm();
        }

        // Header row with the title and the actions; without a title the replacement, or nothing at all.
        Item {
            objectName: "sheetHeader"
            Layout.fillWidth: true
            Layout.preferredHeight: Theme.px(48)
            visible: sheet.title.length > 0
            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: Theme.px(16)
                anchors.rightMargin: Theme.px(8)
                spacing: Theme.px(4)
                StyledText {
                    objectName: "sheetTitle"
                    Layout.fillWidth: true
                    text: sheet.title
                    textStyle: Theme.titleMedium
                    elide: Text.ElideRight
                    lineHeight: 1
                }
                Row {
                    id: actionRow
                    children: sheet.headerActions
                }
            }
        }
        Loader {
            objectName: "sheetHeaderReplacement"
            Layout.fillWidth: true
            active: sheet.title.length === 0 && sheet.headerReplacement !== null
            visible: active
            sourceComponent: sheet.headerReplacement
        }

        Item {
            id: bodyHolder
            objectName: "sheetBody"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.minimumHeight: 0
            implicitHeight: childrenRect.height
            clip: true
            // Body views span the card; their own height decides the sheet's.
            onChildrenChanged: {
                for (let i = 0; i < children.length; ++i)
                    children[i].width = Qt.binding(() => bodyHolder.width)
            }
        }

        Loader {
            objectName: "sheetFooterReplacement"
            Layout.fillWidth: true
            active: sheet.footerReplacement !== null
            visible: active
            sourceComponent: sheet.footerReplacement
        }
        RowLayout {
            objectName: "sheetButtons"
            Layout.fillWidth: true
            Layout.margins: Theme.px(16)
            visible: sheet.footerReplacement === null
            spacing: Theme.px(12)
            SheetButton {
                objectName: "sheetCancel"
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                text: qsTr("取消")
                onClicked: sheet.done(false)
            }
            SheetButton {
                objectName: "sheetConfirm"
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                primary: true
                danger: sheet.danger
                text: sheet.confirmLabel
                enabled: !sheet.confirmDisabled
                onClicked: sheet.confirm()
            }
        }
    }

    // Top and Bottom sheets slide in from their window edge; Center grows from 95 % while fading in.
    // The slide is an offset from the resting place, so the place itself stays bound to the sheet's size.
    property real slide: 0
    readonly property real offscreenSlide: position === ModalSheet.Position.Top ? -(restingY + height)
                                          : position === ModalSheet.Position.Bottom
                                            ? (parent ? parent.height : 0) - restingY : 0

    enter: Transition {
        ParallelAnimation {
            NumberAnimation {
                property: "slide"
                from: sheet.offscreenSlide
                to: 0
                duration: 220
                easing.type: Easing.OutCubic
            }
            NumberAnimation {
                property: "opacity"
                from: sheet.position === ModalSheet.Position.Center ? 0 : 1
                to: 1
                duration: 180
            }
            NumberAnimation {
                property: "scale"
                from: sheet.position === ModalSheet.Position.Center ? 0.95 : 1
                to: 1
                duration: 180
                easing.type: Easing.OutCubic
            }
        }
    }
    exit: Transition {
        ParallelAnimation {
            NumberAnimation {
                property: "slide"
                to: sheet.offscreenSlide
                duration: 180
                easing.type: Easing.InCubic
            }
            NumberAnimation {
                property: "opacity"
                to: sheet.position === ModalSheet.Position.Center ? 0 : 1
                duration: 150
            }
        }
    }

    onAboutToShow: result = false
    onClosed: {
        finished(result)
        if (destroyOnClose)
            destroy()
    }
}
