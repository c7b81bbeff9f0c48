import QtQuick

// Text in one of the theme's text styles. Always plain: what it shows may be typed by a user or come from
// another device, and rich text would fetch the images it names and swallow what looks like markup.
Text {
    property var textStyle: Theme.bodyMedium

    textFormat: Text.PlainText

    font: textStyle.font
    color: textStyle.color
    lineHeight: Theme.lineHeight
    lineHeightMode: Text.ProportionalHeight
    verticalAlignment: Text.AlignVCenter
}
