import QtQuick
import QtQuick.Controls.Basic
import Zava

// Holds one page of a navigator and hands it its route arguments.
Item {
    id: holder

    property string pageName
    property Component page
    property var routeArguments: ({})
    readonly property Item pageItem: loader.item

    Loader {
        id: loader

        anchors.fill: parent
        sourceComponent: holder.page
        onLoaded: {
            if (item.hasOwnProperty("routeArguments"))
                item.routeArguments = Qt.binding(() => holder.routeArguments);
            // A page may close itself when it is not the first of its navigator.
            if (item.hasOwnProperty("canClose"))
                item.canClose = Qt.binding(() => holder.StackView.index > 0);
            if (item.closeRequested)
                item.closeRequested.connect(() => {
                    if (holder.StackView.view && holder.StackView.index > 0)
                        holder.StackView.view.pop();
                });
        }
    }
}
