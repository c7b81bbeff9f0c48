import QtQuick
import Zava
import QtQuick.Controls.Basic
import Zava.App

// One of the two navigators. It opens the pages that Navigation names for it and starts afresh when
// Navigation renews its keys.
StackView {
    id: navigator

    // The root navigator of the window, or the content navigator of the detail pane.
    property bool root: true
    // Page name -> Component, given by the owner of the navigator; or the address of the page's file for a
    // page that most runs never open, loaded on its first opening.
    property var pages: ({})
    property var loadedPages: ({})
    readonly property string currentPage: currentItem ? currentItem.pageName || "" : ""

    function componentOf(page) {
        const given = pages[page];
        if (!given || typeof given.createObject === "function")
            return given;
        if (!loadedPages[page]) {
            // Owned by the navigator: a component without a parent is destroyed with the first page made from
            // it, and every later opening would show an empty page.
            const component = Qt.createComponent(given, Component.PreferSynchronous, navigator);
            if (component.status !== Component.Ready) {
                console.error("The page " + page + " cannot be made: " + component.errorString());
                return null;
            }
            loadedPages[page] = component;
        }
        return loadedPages[page];
    }

    function open(page, framed, routeArguments, replaceAll, animated) {
        const component = componentOf(page);
        if (!component)
            return;
        const wrapper = framed ? framedPage : plainPage;
        const properties = {
            "pageName": page,
            "page": component,
            "routeArguments": routeArguments || {}
        };
        if (replaceAll && depth > 0)
            replace(null, wrapper, properties, animated ? StackView.ReplaceTransition : StackView.Immediate);
        else
            push(wrapper, properties, animated && depth > 0 ? StackView.PushTransition : StackView.Immediate);
    }

    function openInitial() {
        const route = Navigation.initialRoute(root);
        clear(StackView.Immediate);
        open(route.page, route.framed, {}, false, false);
    }

    // The back action: pops a pushed page; on the vault screen it is the rule for quitting.
    function back() {
        if (depth > 1)
            pop();
        else if (currentPage === "vaultScreen")
            BackToQuit.press();
    }

    Component.onCompleted: {
        openInitial();
        if (!root)
            Navigation.setContentPresent(true);
    }
    Component.onDestruction: {
        if (!root)
            Navigation.setContentPresent(false);
    }

    Connections {
        target: Navigation

        function onOpenRequested(root, page, framed, routeArguments, replaceAll, animated) {
            if (root === navigator.root)
                navigator.open(page, framed, routeArguments, replaceAll, animated);
        }

        function onKeysRenewed() {
            navigator.openInitial();
        }
    }

    Component {
        id: framedPage

        MainFrame {}
    }

    Component {
        id: plainPage

        PageHolder {}
    }
}
