import QtQuick

// A Material icon by its ligature name ("close", "more_vert", ...); `size` is a design size.
Text {
    property string name
    property real size: 24

    text: name
    textFormat: Text.PlainText
    color: Theme.bodyText
    font.family: Theme.iconFamily
    font.pixelSize: Math.round(Theme.px(size))
    width: font.pixelSize
    height: font.pixelSize
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
    renderType: Text.QtRendering
}
