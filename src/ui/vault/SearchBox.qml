import QtQuick
import QtQuick.Controls.Basic
import Zava

// The search box: a search icon in front, a clear icon while it holds text. It takes the keyword when that
// changes elsewhere, unless it already shows it.
TextField {
    id: box

    property string keyword
    signal edited(string text)

    onKeywordChanged: if (text !== keyword) text = keyword
    onTextEdited: edited(text)
    placeholderText: qsTr("搜索密码")
    placeholderTextColor: Theme.mutedText
    color: Theme.strongText
    font: Theme.font(15, Font.Normal)
    leftPadding: Theme.px(40)
    rightPadding: Theme.px(40)
    implicitHeight: Theme.px(40)
    opacity: enabled ? 1 : 0.5
    selectByMouse: true

    background: Rectangle {
        radius: Theme.px(20)
        color: Theme.surface

        FocusRing {
            control: box
        }
    }

    Icon {
        anchors.left: parent.left
        anchors.leftMargin: Theme.px(12)
        anchors.verticalCenter: parent.verticalCenter
        name: "search"
        size: 22
        color: Theme.mutedText
    }

    IconButton {
        objectName: "clearSearch"
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        visible: box.text.length > 0
        icon.name: "close"
        icon.color: Theme.mutedText
        scale: 0.8
        onClicked: {
            box.text = "";
            box.edited("");
        }
    }
}
