import QtQuick

// Text in one of the theme's text styles.
Text {
    property var textStyle: Theme.bodyMedium

    font: textStyle.font
    color: textStyle.color
    lineHeight: Theme.lineHeight
    lineHeightMode: Text.ProportionalHeight
    verticalAlignment: Text.AlignVCenter
}
