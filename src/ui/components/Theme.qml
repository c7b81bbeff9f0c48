pragma Singleton
import QtQuick

// The one theme of the program, for light and dark mode alike. Sizes in the screens are design sizes;
// px() turns them into drawn pixels. Window sizes and layout thresholds are used unscaled.
QtObject {
    readonly property real scale: 0.882

    function px(designSize) {
        return designSize * scale
    }

    // The asset font's place is taken by the system's Simplified Chinese font.
    readonly property string fontFamily: "Noto Sans CJK SC"
    readonly property string iconFamily: "Material Icons"
    readonly property real lineHeight: 1.4

    function grey(lightness) {
        return Qt.hsla(0, 0, lightness, 1)
    }

    readonly property color accent: Qt.hsla(232 / 360, 0.73, 0.65, 1)
    readonly property color destructive: Qt.hsla(0, 0.76, 0.50, 1)
    readonly property color strongText: grey(0.10)
    readonly property color bodyText: grey(0.30)
    readonly property color mutedText: grey(0.55)
    readonly property color divider: grey(0.90)
    readonly property color fieldBorder: grey(0.82)
    readonly property color pressed: grey(0.93)
    readonly property color canvas: grey(0.96)
    readonly property color surface: grey(1.0)
    readonly property color toastBackground: grey(0.25)
    readonly property color toastText: grey(0.96)
    readonly property color barrier: Qt.rgba(0, 0, 0, 0.12)

    function font(designSize, weight) {
        return Qt.font({ family: fontFamily, pixelSize: Math.round(px(designSize)), weight: weight })
    }

    function style(designSize, weight, colour) {
        return { font: font(designSize, weight), color: colour }
    }

    // Text styles, large to small; StyledText takes one of them.
    readonly property var displayLarge: style(28, Font.Medium, strongText)
    readonly property var displayMedium: style(24, Font.Medium, strongText)
    readonly property var displaySmall: style(22, Font.Medium, strongText)
    readonly property var titleLarge: style(20, Font.Medium, strongText)
    readonly property var titleMedium: style(17, Font.Medium, strongText)
    readonly property var titleSmall: style(15, Font.Medium, strongText)
    readonly property var bodyLarge: style(20, Font.Normal, bodyText)
    readonly property var bodyMedium: style(17, Font.Normal, bodyText)
    readonly property var bodySmall: style(15, Font.Normal, bodyText)
    readonly property var labelLarge: style(20, Font.Normal, bodyText)
    readonly property var labelMedium: style(17, Font.Normal, bodyText)
    readonly property var labelSmall: style(15, Font.Normal, bodyText)
}
