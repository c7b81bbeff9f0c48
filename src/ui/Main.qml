import QtQuick
import QtQuick.Controls.Basic

ApplicationWindow {
    id: window
    visible: false

    // The main frame: filled by the screen tree.
    Item {
        id: mainFrame
        objectName: "mainFrame"
        anchors.fill: parent
    }
}
