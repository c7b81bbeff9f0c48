/*
 * Drives the QML components of the Zava module through Qt Test: each test loads a small QML screen
 * into a QmlHarness, opens a component through the screen's own functions or by clicking, and
 * checks scene geometry, properties, signals and the values that callbacks store on the root
 * object. The shared screen kScreen exposes functions such as pick, ask and openPlain, which call
 * the Sheets singleton and record results in root properties. call() is the bridge from C++ into
 * those functions, and asObject() turns the returned sheet into a QObject the test can watch. Each
 * test slot builds its own harness, so no scene state carries over between rows. Waits go through
 * waitOpened and the QTRY macros, because opening and closing finish in the event loop. With
 * ZAVA_SCREENSHOTS set, filePicker and screenshots also save images of the components.
 */
#include "QmlHarness.h"
#include "components/Toasts.h"

#include <QDir>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QImage>
#include <QTemporaryDir>
#include <QWheelEvent>
#include <QtTest>
#include <functional>
#include <thread>

namespace {

// Every size of a screen element is its design size times this factor.
constexpr qreal kScale = 0.882;

// A small screen around the components: a header bar with a popup menu, a settings section, a swipe row and
// the window's toast host. Sheets are opened through the Sheets singleton on `page`.
const QByteArray kScreen = R"(
import QtQuick
import QtQuick.Controls.Basic
import Zava

ApplicationWindow {
    id: root
    width: 1080
    height: 800
    visible: true
    color: Theme.canvas

    property var picked: null
    property var accepted: null
    property int confirmed: 0
    property string lastAction: ""
    property bool menuOpenDuringAction: true
    property alias toastHost: toastHost
    property alias popupMenu: menu
    property alias panel: panel
    property alias swipe: swipe

    function options(count) {
        const names = ["按名称", "按创建时间", "按修改时间", "按使用次数", "按分类", "按网址", "按账号"]
        const list = []
        for (let i = 0; i < count; ++i)
            list.push({ name: names[i], value: i * 10 })
        return list
    }
    function pick(count, current) {
        return Sheets.pickOption(page, "排序方式", options(count), current, function (value) { root.picked = value })
    }
    function ask(allowEmpty, initial) {
        return Sheets.askText(page, "重命名分类", initial, "分类名称", allowEmpty,
                              function (text) { root.accepted = text })
    }
    function confirmDelete() {
        return Sheets.confirm(page, "确认删除此密码？", function () { root.confirmed++ })
    }
    function openParts(title, header, footer) {
        const properties = { title: title }
        if (header)
            properties.headerReplacement = customHeader
        if (footer)
            properties.footerReplacement = customFooter
        return Sheets.open(page, plainSheet, properties)
    }
    function openPlain(position, confirmDisabled) {
        return Sheets.open(page, plainSheet, { position: position, confirmDisabled: confirmDisabled })
    }
    function setMenuLabels(labels) {
        menu.items = labels.map(label => ({
            label: label,
            action: function () {
                root.menuOpenDuringAction = menu.menu.opened
                root.lastAction = label
            }
        }))
    }
    function setSwipeFraction(fraction) { swipe.fraction = fraction }

    Component {
        id: plainSheet
        ModalSheet {
            objectName: "plainSheet"
            title: "导出备份"
            headerActions: [
                IconButton { objectName: "sheetHelp"; icon.name: "help_outline" }
            ]
            confirmLabel: "导出"
            confirmAction: function () { root.confirmed++ }
            StyledText {
                padding: Theme.px(16)
                text: "备份文件包含全部密码、分类和附件，请妥善保存。"
                wrapMode: Text.Wrap
            }
        }
    }

    Component {
        id: customHeader
        Rectangle { objectName: "customHeader"; implicitHeight: Theme.px(64); color: Theme.canvas }
    }
    Component {
        id: customFooter
        SheetButton { objectName: "customFooter"; text: "完成"; primary: true }
    }

    ToastHost { id: toastHost }

    Item {
        id: page
        objectName: "page"
        anchors.fill: parent

        HeaderBar {
            id: header
            objectName: "header"
            width: parent.width
            title: "青梧密码"
            IconButton { objectName: "searchButton"; icon.name: "search" }
            PopupMenu {
                id: menu
                objectName: "menuButton"
                items: [
                    { label: "新建分类", action: function () { root.lastAction = "新建分类" } },
                    { label: "导入", action: function () { root.lastAction = "导入" } },
                    { label: "导出备份文件", action: function () { root.lastAction = "导出备份文件" } }
                ]
            }
        }

        Column {
            anchors.top: header.bottom
            anchors.left: parent.left
            anchors.leftMargin: Theme.px(24)
            width: 520
            spacing: Theme.px(16)

            SwipeActions {
                id: swipe
                objectName: "swipe"
                width: parent.width
                actions: [
                    { color: Theme.accent, icon: "push_pin", action: function () { root.lastAction = "pin" } },
                    { color: Theme.destructive, icon: "delete", action: function () { root.lastAction = "delete" } }
                ]
                Rectangle {
                    objectName: "swipeChild"
                    height: Theme.px(64)
                    color: Theme.surface
                    StyledText {
                        anchors.verticalCenter: parent.verticalCenter
                        x: Theme.px(16)
                        text: "微信  ·  wx_zhangsan"
                        textStyle: Theme.titleMedium
                        lineHeight: 1
                    }
                }
            }

            SettingsSection {
                objectName: "section"
                width: parent.width
                title: "通用"
                SettingsRow {
                    objectName: "plainRow"
                    label: "语言"
                    value: "简体中文"
                }
                SettingsRow {
                    objectName: "tapRow"
                    label: "数据位置"
                    description: "密码库文件所在的文件夹"
                    value: "/home/zhangsan/.local/share/qingwu/zava/vault/very/long/path/to/the/database"
                    action: function () { root.lastAction = "location" }
                }
                SettingsRow {
                    objectName: "switchRow"
                    label: "自动锁定"
                    description: "离开后自动锁定密码库"
                    Switch { objectName: "lockSwitch"; checked: true }
                }
            }

            Icon { id: iconProbe; objectName: "iconProbe"; name: "delete"; size: 28; color: Theme.strongText }
            StyledText { objectName: "textProbe"; text: "青梧密码"; textStyle: Theme.displayLarge }
        }

        PopupPanel {
            id: panel
            x: 600
            y: 120
            width: 300
            height: 240
            Column {
                anchors.fill: parent
                anchors.margins: Theme.px(16)
                spacing: Theme.px(8)
                StyledText { text: "全部密码"; textStyle: Theme.titleMedium }
                StyledText { text: "社交" }
                StyledText { text: "财务" }
            }
        }
    }
}
)";

// Unwraps a QML return value. A variant that holds no QObject, such as the invalid result of a
// failed call, gives nullptr, which the tests then catch with QVERIFY or waitOpened.
QObject* asObject(const QVariant& value)
{
    return value.value<QObject*>();
}

// Calls a function of the root QML object by name. QML functions take and return var, so each
// argument is wrapped as a QVariant and the result comes back as one. Only the first three
// arguments are passed, and any past the third are dropped. When the call fails, a warning is
// logged and an invalid QVariant is returned.
QVariant call(QObject* root, const char* method, const QVariantList& arguments = {})
{
    QVariant result;
    // Unused slots stay default-constructed. An argument without a type name ends the list for
    // invokeMethod, so a call with one argument passes exactly one.
    QGenericArgument args[3];
    for (int i = 0; i < arguments.size() && i < 3; ++i)
        args[i] = Q_ARG(QVariant, arguments[i]);
    const bool invoked
        = QMetaObject::invokeMethod(root, method, Q_RETURN_ARG(QVariant, result), args[0], args[1], args[2]);
    if (!invoked)
        qWarning() << "could not call" << method;
    return result;
}

// Reads a popup's contentItem property. Several tests take that item's parentItem as the popup's
// card and measure it.
QQuickItem* contentOf(QObject* popup)
{
    return popup->property("contentItem").value<QQuickItem*>();
}

// Searches by object name only within the subtree under the popup's content item, not the whole
// scene. The tests use it for the parts that a sheet, menu, dialog or toast builds for itself.
QQuickItem* partOf(QObject* popup, const QString& objectName)
{
    return QmlHarness::findInTree(popup->property("contentItem").value<QQuickItem*>(), objectName);
}

// Scene rectangle of an item.
QRectF sceneRect(QQuickItem* item)
{
    // Maps the item's own local rectangle into window coordinates, so items in different parents
    // and popups can be compared. For example, a 365.148 px card centred in the 1080 px window
    // runs from x 357.426 to 722.574.
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

// Share of the pixels of `area` that differ clearly from the colour at its top-left corner.
qreal inkShare(const QImage& image, const QRect& area)
{
    // The corner pixel is taken as the background, so the share only means something when the
    // rectangle starts on an empty spot.
    const QColor background = image.pixelColor(area.topLeft());
    int ink = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // Lightness runs from 0 to 255, so only a step of more than 60 counts as ink.
            // Anti-aliased edges fainter than that are left out.
            if (qAbs(c.lightness() - background.lightness()) > 60)
                ++ink;
        }
    }
    // QRect's right and bottom are inclusive, so the loops visit exactly width × height pixels.
    // For example, 200 ink pixels in a 25 × 25 box give 200 / 625 = 0.32.
    return qreal(ink) / (area.width() * area.height());
}

} // namespace

// Each private slot is a test that QTEST_MAIN runs. A slot named X_data fills the rows that QFETCH
// reads in X, which then runs once per row. The static helpers keep no state, and every test
// builds its own QmlHarness.
class TestComponents : public QObject
{
    Q_OBJECT

private slots:
    void modalSheetPlacement_data();
    void modalSheetPlacement();
    void headerAndFooterReplacements_data();
    void headerAndFooterReplacements();
    void confirmButtonRunsActionOnlyWhenEnabled_data();
    void confirmButtonRunsActionOnlyWhenEnabled();
    void barrierTapKeepsSheetOpen();
    void confirmSheet_data();
    void confirmSheet();
    void optionPickerHeight_data();
    void optionPickerHeight();
    void optionPickerScrollsAndSelects();
    void textInput_data();
    void textInput();
    void popupMenuWidthFollowsLongestLabel_data();
    void popupMenuWidthFollowsLongestLabel();
    void popupMenuItemClosesThenRuns();
    void popupMenuOutsideTapCloses();
    void popupPanelOutsideTapCloses();
    void swipeActionRunsAndCloses_data();
    void swipeActionRunsAndCloses();
    void swipeDisabledKeepsChildStill();
    void toastFromCpp_data();
    void toastFromCpp();
    void settingsRows_data();
    void settingsRows();
    void fontsAndIconsRender();
    void returnPressesButtons_data();
    void returnPressesButtons();
    void filePicker_data();
    void filePicker();
    void screenshots();

private:
    // Drags in small steps, as a finger would.
    static void dragBy(QQuickWindow* window, QPointF from, QPointF by)
    {
        // Twelve moves split the drag evenly: for by = (0, -150), each step is 12.5 px, rounded by
        // toPoint. The release lands exactly on from + by, so no extra jump is added at the end.
        const int steps = 12;
        // At a finger's pace: one move a frame, by the events' time stamps.
        QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, from.toPoint());
        for (int i = 1; i <= steps; ++i)
            QTest::mouseMove(window, (from + by * i / steps).toPoint(), 16);
        QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, (from + by).toPoint(), 16);
    }

    // A one-use sheet deletes itself once closed.
    static bool gone(const QPointer<QObject>& sheet) { return sheet.isNull() || !sheet->property("visible").toBool(); }

    // Returns false at once for a null popup, so a failed open makes QVERIFY fail instead of
    // crashing. Otherwise it polls the popup's opened property for up to qWaitFor's default five
    // seconds while events are processed.
    static bool waitOpened(QObject* popup)
    {
        if (!popup)
            return false;
        return QTest::qWaitFor([popup] { return popup->property("opened").toBool(); });
    }
};

// Rows map to the position values the sheet takes: 0 top, 1 centre, 2 bottom.
void TestComponents::modalSheetPlacement_data()
{
    QTest::addColumn<int>("position");
    QTest::newRow("top") << 0;
    QTest::newRow("center") << 1;
    QTest::newRow("bottom") << 2;
}

void TestComponents::modalSheetPlacement()
{
    QFETCH(int, position);
    QmlHarness harness;
    QQuickWindow* window = harness.load(kScreen);
    QVERIFY(window);
    // openPlain(position, false) leaves the confirm button enabled. The returned value is the
    // ModalSheet created from plainSheet.
    QObject* sheet = asObject(call(harness.root(), "openPlain", { position, false }));
    QVERIFY(sheet);
    QVERIFY(waitOpened(sheet));

    // The card is the parent of the sheet's content item. Its width must be 414 × 0.882 = 365.148,
    // and it must stay centred on x 540 within a pixel.
    QQuickItem* card = contentOf(sheet)->parentItem();
    const QRectF rect = sceneRect(card);
    QCOMPARE(rect.width(), 414 * kScale);
    QVERIFY(qAbs(rect.center().x() - window->width() / 2.0) <= 1);
    // A top card starts within 40 px of the window top. A centred card has its centre within a
    // pixel of y 400. A bottom card ends between y 760 and the window's 800 px bottom edge.
    switch (position) {
    case 0:
        QVERIFY2(rect.top() < 40, qPrintable(QString::number(rect.top())));
        break;
    case 1:
        QVERIFY(qAbs(rect.center().y() - window->height() / 2.0) <= 1);
        break;
    default:
        QVERIFY2(rect.bottom() > window->height() - 40 && rect.bottom() <= window->height(),
                 qPrintable(QString::number(rect.bottom())));
    }

    // The header row holds the title at the left and the actions at the right.
    QQuickItem* title = partOf(sheet, "sheetTitle");
    QQuickItem* help = partOf(sheet, "sheetHelp");
    QVERIFY(title && help);
    // The title's grandparent is the header row, which must be 48 × 0.882 = 42.336 px high.
    QCOMPARE(title->parentItem()->parentItem()->height(), 48 * kScale);
    QVERIFY(sceneRect(help).right() > sceneRect(title).right());
    // The confirm button shows the sheet's confirmLabel.
    QCOMPARE(partOf(sheet, "sheetConfirm")->property("text").toString(), QStringLiteral("导出"));
}

// firstPart and lastPart name the parts expected at the card's top and after the body. A non-empty
// title shows the built-in header even when a replacement is given. The replacement shows only
// with an empty title, and with neither the body is the top part. A footer replacement takes the
// place of the button row.
void TestComponents::headerAndFooterReplacements_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<bool>("headerGiven");
    QTest::addColumn<bool>("footerGiven");
    QTest::addColumn<QString>("firstPart");
    QTest::addColumn<QString>("lastPart");
    QTest::newRow("title wins over the replacement") << "导出备份" << true << false << "sheetHeader"
                                                     << "sheetButtons";
    QTest::newRow("replacement without a title") << "" << true << false << "customHeader"
                                                 << "sheetButtons";
    QTest::newRow("no header at all") << "" << false << false << "body"
                                      << "sheetButtons";
    QTest::newRow("footer replaced") << "导出备份" << false << true << "sheetHeader"
                                     << "customFooter";
}

void TestComponents::headerAndFooterReplacements()
{
    QFETCH(QString, title);
    QFETCH(bool, headerGiven);
    QFETCH(bool, footerGiven);
    QFETCH(QString, firstPart);
    QFETCH(QString, lastPart);
    QmlHarness harness;
    QVERIFY(harness.load(kScreen));
    QObject* sheet = asObject(call(harness.root(), "openParts", { title, headerGiven, footerGiven }));
    QVERIFY(waitOpened(sheet));

    const QRectF card = sceneRect(contentOf(sheet)->parentItem());
    QQuickItem* body = partOf(sheet, "sheetBody");
    // A part counts as shown only when it exists, is visible and has a positive height, so a part
    // collapsed to zero height counts as absent. The name "body" stands for the item found as
    // sheetBody.
    const auto shown = [&](const QString& name) {
        QQuickItem* item = name == QLatin1String("body") ? body : partOf(sheet, name);
        return item && item->isVisible() && item->height() > 0 ? item : nullptr;
    };
    QQuickItem* first = shown(firstPart);
    QQuickItem* last = shown(lastPart);
    QVERIFY(first && last);
    // The first part must sit flush with the card's top, and the last part must lie inside the
    // card and below the body.
    QCOMPARE(sceneRect(first).top(), card.top());
    QVERIFY(sceneRect(last).bottom() <= card.bottom());
    QVERIFY(sceneRect(last).top() >= sceneRect(body).bottom());

    // For row "replacement without a title", the title is empty and headerGiven is true, so
    // customHeader must be shown and sheetHeader must not. The footer checks pair the same way.
    QCOMPARE(bool(shown("sheetHeader")), !title.isEmpty());
    QCOMPARE(bool(shown("customHeader")), title.isEmpty() && headerGiven);
    QCOMPARE(bool(shown("sheetButtons")), !footerGiven);
    QCOMPARE(bool(shown("customFooter")), footerGiven);
}

void TestComponents::confirmButtonRunsActionOnlyWhenEnabled_data()
{
    QTest::addColumn<bool>("disabled");
    QTest::newRow("enabled") << false;
    QTest::newRow("disabled") << true;
}

void TestComponents::confirmButtonRunsActionOnlyWhenEnabled()
{
    QFETCH(bool, disabled);
    QmlHarness harness;
    QVERIFY(harness.load(kScreen));
    QObject* sheet = asObject(call(harness.root(), "openPlain", { 2, disabled }));
    QVERIFY(waitOpened(sheet));
    // The spy is connected after opening, so it only counts the finished signal from the cancel
    // below.
    QSignalSpy finished(sheet, SIGNAL(finished(QVariant)));

    QQuickItem* confirm = partOf(sheet, "sheetConfirm");
    // A disabled confirm button is drawn at 0.4 opacity, and a click on it must not reach
    // confirmAction, which counts runs in root.confirmed.
    QCOMPARE(confirm->opacity(), disabled ? 0.4 : 1.0);
    harness.click(confirm);
    QCOMPARE(harness.root()->property("confirmed").toInt(), disabled ? 0 : 1);
    // The confirm button never closes the sheet by itself.
    harness.settle();
    QVERIFY(sheet->property("visible").toBool());

    // Cancel closes the sheet and emits finished once with false, and the confirm count stays as
    // it was.
    harness.click(partOf(sheet, "sheetCancel"));
    QTRY_COMPARE(finished.count(), 1);
    QCOMPARE(finished.first().first().toBool(), false);
    QCOMPARE(harness.root()->property("confirmed").toInt(), disabled ? 0 : 1);
}

void TestComponents::barrierTapKeepsSheetOpen()
{
    QmlHarness harness;
    QQuickWindow* window = harness.load(kScreen);
    QObject* sheet = asObject(call(harness.root(), "confirmDelete"));
    QVERIFY(waitOpened(sheet));
    QSignalSpy closed(sheet, SIGNAL(closed()));

    // Above the card, and on the menu button that lies under the barrier.
    harness.clickAt(QPoint(window->width() / 2, 20));
    harness.click(harness.find("menuButton"));
    harness.settle();
    // Three things must hold: no closed signal, the sheet still open, and the header's popup menu,
    // reached through root.popupMenu.menu, still hidden. Together they show that taps outside the
    // card neither close the sheet nor pass through to what lies below.
    QCOMPARE(closed.count(), 0);
    QVERIFY(sheet->property("opened").toBool());
    QVERIFY(!harness.root()
                 ->property("popupMenu")
                 .value<QObject*>()
                 ->property("menu")
                 .value<QObject*>()
                 ->property("visible")
                 .toBool());
}

// Each row clicks one button and gives the count confirmDelete's callback should reach and the
// value finished should carry. Confirm runs the callback once and gives true; cancel gives false
// without running it.
void TestComponents::confirmSheet_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("confirmed");
    QTest::addColumn<bool>("result");
    QTest::newRow("confirm") << "sheetConfirm" << 1 << true;
    QTest::newRow("cancel") << "sheetCancel" << 0 << false;
}

void TestComponents::confirmSheet()
{
    QFETCH(QString, button);
    QFETCH(int, confirmed);
    QFETCH(bool, result);
    QmlHarness harness;
    QVERIFY(harness.load(kScreen));
    QObject* sheet = asObject(call(harness.root(), "confirmDelete"));
    QVERIFY(waitOpened(sheet));
    QSignalSpy finished(sheet, SIGNAL(finished(QVariant)));

    // The message is the text passed to Sheets.confirm, and the buttons carry the confirm sheet's
    // own labels.
    QCOMPARE(partOf(sheet, "confirmMessage")->property("text").toString(), QStringLiteral("确认删除此密码？"));
    QCOMPARE(partOf(sheet, "sheetConfirm")->property("text").toString(), QStringLiteral("确定"));
    QCOMPARE(partOf(sheet, "sheetCancel")->property("text").toString(), QStringLiteral("取消"));
    harness.click(partOf(sheet, button));
    QTRY_COMPARE(finished.count(), 1);
    QCOMPARE(finished.first().first().toBool(), result);
    QCOMPARE(harness.root()->property("confirmed").toInt(), confirmed);
}

// visibleRows caps at five: 7 options give a list 5 rows high, while fewer options give one row
// each.
void TestComponents::optionPickerHeight_data()
{
    QTest::addColumn<int>("options");
    QTest::addColumn<int>("visibleRows");
    QTest::newRow("three") << 3 << 3;
    QTest::newRow("five") << 5 << 5;
    QTest::newRow("seven") << 7 << 5;
}

void TestComponents::optionPickerHeight()
{
    QFETCH(int, options);
    QFETCH(int, visibleRows);
    QmlHarness harness;
    QVERIFY(harness.load(kScreen));
    // pick(count, 20) makes current the option whose value is 20. Options have value i × 10, so
    // that is option2.
    QObject* sheet = asObject(call(harness.root(), "pick", { options, 20 }));
    QVERIFY(waitOpened(sheet));

    QQuickItem* list = partOf(sheet, "optionList");
    QVERIFY(list);
    // Rows are 44 × 0.882 = 38.808 px high, so seven options make a list 5 × 38.808 = 194.04 px
    // high holding 7 × 38.808 = 271.656 px of content.
    QCOMPARE(list->height(), visibleRows * 44 * kScale);
    QCOMPARE(list->property("contentHeight").toReal(), options * 44 * kScale);
    QCOMPARE(partOf(sheet, "option0")->height(), 44 * kScale);
    // The row whose value is the current one is marked at first, and only that one.
    for (int i = 0; i < visibleRows; ++i) {
        // Only rows within the visible height are checked. Each is looked up by its index as
        // option0, option1 and so on, and its radioMark icon name tells whether it is marked.
        QQuickItem* mark = QmlHarness::findInTree(partOf(sheet, QStringLiteral("option%1").arg(i)), "radioMark");
        QCOMPARE(mark->property("name").toString(),
                 i == 2 ? QStringLiteral("radio_button_checked") : QStringLiteral("radio_button_unchecked"));
    }
}

void TestComponents::optionPickerScrollsAndSelects()
{
    QmlHarness harness;
    QQuickWindow* window = harness.load(kScreen);
    // Seven options with the first one current, so option6 starts below the visible rows.
    QObject* sheet = asObject(call(harness.root(), "pick", { 7, 0 }));
    QVERIFY(waitOpened(sheet));
    QSignalSpy finished(sheet, SIGNAL(finished(QVariant)));

    QQuickItem* list = partOf(sheet, "optionList");
    QQuickItem* last = partOf(sheet, "option6");
    QVERIFY(last);
    QVERIFY(!QRectF(sceneRect(list)).contains(sceneRect(last).center()));
    // The list can scroll at most 271.656 − 194.04 = 77.616 px, so a 150 px upward drag is enough
    // to reach its end.
    dragBy(window, sceneRect(list).center(), QPointF(0, -150));
    QTRY_VERIFY(list->property("atYEnd").toBool());
    QVERIFY(list->property("contentY").toReal() > 0);
    QTRY_VERIFY(sceneRect(list).contains(sceneRect(last).center()));

    // Tapping a row only moves the mark. The callback passed in root.pick runs on confirm, with
    // option6's value 6 × 10 = 60.
    harness.click(last);
    QCOMPARE(QmlHarness::findInTree(last, "radioMark")->property("name").toString(),
             QStringLiteral("radio_button_checked"));
    QVERIFY(harness.root()->property("picked").isNull());
    harness.click(partOf(sheet, "sheetConfirm"));
    QCOMPARE(harness.root()->property("picked").toInt(), 60);
    QTRY_COMPARE(finished.count(), 1);

    // "取消" closes without a call.
    harness.root()->setProperty("picked", QVariant());
    // A second sheet from the same harness. QPointer lets gone() see it once it has been deleted.
    QPointer<QObject> second = asObject(call(harness.root(), "pick", { 3, 0 }));
    QVERIFY(waitOpened(second));
    // Marking option1 and then cancelling must leave picked null, so a marked row is never
    // reported without confirm.
    harness.click(partOf(second, "option1"));
    harness.click(partOf(second, "sheetCancel"));
    QTRY_VERIFY(gone(second));
    QVERIFY(harness.root()->property("picked").isNull());
}

void TestComponents::textInput_data()
{
    QTest::addColumn<bool>("allowEmpty");
    QTest::newRow("empty allowed") << true;
    QTest::newRow("empty refused") << false;
}

void TestComponents::textInput()
{
    QFETCH(bool, allowEmpty);
    QmlHarness harness;
    QQuickWindow* window = harness.load(kScreen);
    // The initial text is empty, so the confirm button starts enabled only when allowEmpty is
    // true.
    QPointer<QObject> sheet = asObject(call(harness.root(), "ask", { allowEmpty, QString() }));
    QVERIFY(waitOpened(sheet));
    QQuickItem* field = partOf(sheet, "textField");
    QQuickItem* confirm = partOf(sheet, "sheetConfirm");
    QTRY_VERIFY(field->hasActiveFocus());
    QCOMPARE(field->property("placeholderText").toString(), QStringLiteral("分类名称"));
    QCOMPARE(confirm->isEnabled(), allowEmpty);

    // Typing goes to the field, which had the focus from the start.
    for (char key : { 'a', 'b', 'c' })
        QTest::keyClick(window, key);
    QCOMPARE(field->property("text").toString(), QStringLiteral("abc"));
    // Any non-empty text enables confirm, whatever allowEmpty is.
    QVERIFY(confirm->isEnabled());
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(window, Qt::Key_Backspace);
    QCOMPARE(field->property("text").toString(), QString());
    QCOMPARE(confirm->isEnabled(), allowEmpty);

    // The text is empty at this point. When empty text is allowed, the callback receives an empty
    // string, not null, and the sheet closes. When it is refused, the click on the disabled button
    // does nothing: accepted stays null and the sheet stays up.
    harness.click(confirm);
    if (allowEmpty) {
        QCOMPARE(harness.root()->property("accepted"), QVariant(QString()));
        QTRY_VERIFY(gone(sheet));
    } else {
        QVERIFY(harness.root()->property("accepted").isNull());
        QVERIFY(sheet->property("visible").toBool());
    }
}

// longest names the label that sets the menu's width. In "short", all labels have two characters,
// so the first stands for them.
void TestComponents::popupMenuWidthFollowsLongestLabel_data()
{
    QTest::addColumn<QStringList>("labels");
    QTest::addColumn<QString>("longest");
    QTest::newRow("short") << QStringList { "改名", "删除", "置顶" } << "改名";
    QTest::newRow("one long") << QStringList { "改名", "导出全部密码到备份文件", "删除" } << "导出全部密码到备份文件";
    QTest::newRow("latin") << QStringList { "Rename", "Export everything", "OK" } << "Export everything";
}

void TestComponents::popupMenuWidthFollowsLongestLabel()
{
    QFETCH(QStringList, labels);
    QFETCH(QString, longest);
    QmlHarness harness;
    QVERIFY(harness.load(kScreen));
    // setMenuLabels replaces menu.items before the menu opens. Each new item's action records its
    // label in root.lastAction.
    call(harness.root(), "setMenuLabels", { labels });
    QQuickItem* button = harness.find("menuButton");
    harness.click(button);
    // The PopupMenu item found as menuButton is what gets clicked. Its menu property holds the
    // popup that opens.
    QObject* menu = harness.root()->property("popupMenu").value<QObject*>()->property("menu").value<QObject*>();
    QVERIFY(waitOpened(menu));

    QQuickItem* background = menu->property("background").value<QQuickItem*>();
    const QRectF card = sceneRect(background);
    // The expected width is the longest label's advance at pixel size qRound(17 × 0.882) =
    // qRound(14.994) = 15, plus 32 × 0.882 = 28.224 px of padding, with 2 px allowed for rounding.
    QFont font(QStringLiteral("Noto Sans CJK SC"));
    font.setPixelSize(qRound(17 * kScale));
    const qreal expected = QFontMetricsF(font).horizontalAdvance(longest) + 32 * kScale;
    QVERIFY2(qAbs(card.width() - expected) <= 2,
             qPrintable(QStringLiteral("%1 vs %2").arg(card.width()).arg(expected)));

    // Right edge 8 pixels left of the button's right edge, top at its bottom, one 40-pixel row per item.
    const QRectF buttonRect = sceneRect(button);
    // In scaled numbers, the right edge is 8 × 0.882 = 7.056 px left of the button's, and rows are
    // 40 × 0.882 = 35.28 px high.
    QCOMPARE(card.right(), buttonRect.right() - 8 * kScale);
    QCOMPARE(card.top(), buttonRect.bottom());
    for (int i = 0; i < labels.size(); ++i)
        QCOMPARE(partOf(menu, QStringLiteral("menuItem%1").arg(i))->height(), 40 * kScale);
}

void TestComponents::popupMenuItemClosesThenRuns()
{
    QmlHarness harness;
    QVERIFY(harness.load(kScreen));
    harness.click(harness.find("menuButton"));
    QObject* menu = harness.root()->property("popupMenu").value<QObject*>()->property("menu").value<QObject*>();
    QVERIFY(waitOpened(menu));
    // Items are replaced while the menu is open. The new actions store menu.menu.opened at the
    // moment they run, so the false read below shows the menu had closed before the action
    // started.
    call(harness.root(), "setMenuLabels", { QStringList { "新建分类", "导入" } });

    harness.click(partOf(menu, "menuItem1"));
    QCOMPARE(harness.root()->property("lastAction").toString(), QStringLiteral("导入"));
    QCOMPARE(harness.root()->property("menuOpenDuringAction").toBool(), false);
    QTRY_VERIFY(!menu->property("visible").toBool());
}

void TestComponents::popupMenuOutsideTapCloses()
{
    QmlHarness harness;
    QQuickWindow* window = harness.load(kScreen);
    harness.click(harness.find("menuButton"));
    QObject* menu = harness.root()->property("popupMenu").value<QObject*>()->property("menu").value<QObject*>();
    QVERIFY(waitOpened(menu));

    // The tap lands on a settings row with an action: it only closes the menu.
    harness.click(harness.find("tapRow")->findChild<QQuickItem*>("rowValue"));
    // tapRow's action would set lastAction to "location". An empty lastAction shows the tap was
    // used only to close the menu.
    QTRY_VERIFY(!menu->property("visible").toBool());
    QCOMPARE(harness.root()->property("lastAction").toString(), QString());
    Q_UNUSED(window);
}

void TestComponents::popupPanelOutsideTapCloses()
{
    QmlHarness harness;
    QQuickWindow* window = harness.load(kScreen);
    QObject* panel = harness.root()->property("panel").value<QObject*>();
    // PopupPanel is opened by invoking its open method directly.
    QMetaObject::invokeMethod(panel, "open");
    QVERIFY(waitOpened(panel));

    // A tap inside stays inside; one outside closes the panel and reaches nothing below.
    harness.click(contentOf(panel));
    harness.settle();
    // settle lets any pending close run before opened is checked, so this shows that a tap on the
    // panel's own content keeps it open.
    QVERIFY(panel->property("opened").toBool());
    harness.click(harness.find("tapRow")->findChild<QQuickItem*>("rowValue"));
    QTRY_VERIFY(!panel->property("visible").toBool());
    // As with the menu, lastAction must stay empty: the outside tap does not reach tapRow.
    QCOMPARE(harness.root()->property("lastAction").toString(), QString());
    Q_UNUSED(window);
}

// revealed is how far the child must slide left. With fraction 0 it is one 44 × 0.882 slot per
// action, 2 × 38.808 = 77.616 px. With fraction 0.5 it is 260 px, half of the 520 px column the
// swipe row fills.
void TestComponents::swipeActionRunsAndCloses_data()
{
    QTest::addColumn<qreal>("fraction");
    QTest::addColumn<qreal>("revealed");
    QTest::addColumn<int>("action");
    QTest::addColumn<QString>("expected");
    QTest::newRow("slots, pin") << 0.0 << 2 * 44 * kScale << 0 << "pin";
    QTest::newRow("slots, delete") << 0.0 << 2 * 44 * kScale << 1 << "delete";
    QTest::newRow("fraction") << 0.5 << 260.0 << 1 << "delete";
}

void TestComponents::swipeActionRunsAndCloses()
{
    QFETCH(qreal, fraction);
    QFETCH(qreal, revealed);
    QFETCH(int, action);
    QFETCH(QString, expected);
    QmlHarness harness;
    QQuickWindow* window = harness.load(kScreen);
    // The fraction is set before the drag, so the reveal width is fixed when the drag ends.
    call(harness.root(), "setSwipeFraction", { fraction });
    QQuickItem* swipe = harness.find("swipe");
    QQuickItem* child = harness.find("swipeChild");
    const qreal restingX = sceneRect(child).x();

    // The drag overshoots by 40 px, for example 77.616 + 40 = 117.616 px, yet the child must come
    // to rest exactly revealed px left of its start, within half a pixel.
    dragBy(window, sceneRect(child).center(), QPointF(-revealed - 40, 0));
    QTRY_VERIFY(qAbs(sceneRect(child).x() - (restingX - revealed)) < 0.5);
    QVERIFY(swipe->property("revealed").toBool());

    QQuickItem* button = QmlHarness::findInTree(swipe, QStringLiteral("swipeAction%1").arg(action));
    QVERIFY(button);
    // Each action button is 40 × 0.882 = 35.28 px wide and must lie fully inside the swipe row.
    QCOMPARE(button->width(), 40 * kScale);
    QVERIFY(sceneRect(swipe).contains(sceneRect(button)));
    // A click must run the action's function and close the row, returning the child to its
    // starting x.
    harness.click(button);
    QCOMPARE(harness.root()->property("lastAction").toString(), expected);
    QTRY_VERIFY(!swipe->property("revealed").toBool());
    QCOMPARE(sceneRect(child).x(), restingX);
}

void TestComponents::swipeDisabledKeepsChildStill()
{
    QmlHarness harness;
    QQuickWindow* window = harness.load(kScreen);
    QQuickItem* swipe = harness.find("swipe");
    QQuickItem* child = harness.find("swipeChild");
    // swipeEnabled is switched off after loading, so the row must ignore a 200 px drag that would
    // otherwise reveal the actions.
    swipe->setProperty("swipeEnabled", false);
    const qreal restingX = sceneRect(child).x();

    dragBy(window, sceneRect(child).center(), QPointF(-200, 0));
    harness.settle();
    QCOMPARE(sceneRect(child).x(), restingX);
    QVERIFY(!swipe->property("revealed").toBool());
}

// Toasts::show is called on the test thread in one row and on a separate std::thread in the other.
void TestComponents::toastFromCpp_data()
{
    QTest::addColumn<bool>("fromWorker");
    QTest::newRow("main thread") << false;
    QTest::newRow("worker thread") << true;
}

void TestComponents::toastFromCpp()
{
    QFETCH(bool, fromWorker);
    QmlHarness harness;
    QQuickWindow* window = harness.load(kScreen);
    QObject* toast = harness.root()->property("toastHost").value<QObject*>();
    // A 300 ms duration lets the toast's self-hiding be seen well within QTRY's default
    // five-second wait.
    toast->setProperty("duration", 300);
    const QString message = QStringLiteral("再按一次退出");
    // The worker is joined before waiting, so its call has returned. The toast must then appear
    // while the QTRY loop below keeps the test thread's event loop running.
    if (fromWorker)
        std::thread([message] { Toasts::show(message); }).join();
    else
        Toasts::show(message);

    QTRY_VERIFY(toast->property("opened").toBool());
    QCOMPARE(partOf(toast, "toastText")->property("text").toString(), message);
    // The toast's background box must be centred horizontally within a pixel, start below half the
    // window's height and have a corner radius of 22 × 0.882 = 19.404.
    const QRectF box = sceneRect(toast->property("background").value<QQuickItem*>());
    QVERIFY(qAbs(box.center().x() - window->width() / 2.0) <= 1);
    QVERIFY(box.top() > window->height() / 2.0);
    QCOMPARE(toast->property("background").value<QQuickItem*>()->property("radius").toReal(), 22 * kScale);
    // It goes away by itself.
    QTRY_VERIFY(!toast->property("visible").toBool());
}

// Each row of the section gives three expectations: whether the description line shows, whether a
// chevron marks the row, and what tapping its value leaves in lastAction. Only tapRow has an
// action.
void TestComponents::settingsRows_data()
{
    QTest::addColumn<QString>("row");
    QTest::addColumn<bool>("descriptionShown");
    QTest::addColumn<bool>("chevron");
    QTest::addColumn<QString>("actionAfterTap");
    QTest::newRow("text value") << "plainRow" << false << false << "";
    QTest::newRow("tappable, long value") << "tapRow" << true << true << "location";
    QTest::newRow("view value") << "switchRow" << true << false << "";
}

void TestComponents::settingsRows()
{
    QFETCH(QString, row);
    QFETCH(bool, descriptionShown);
    QFETCH(bool, chevron);
    QFETCH(QString, actionAfterTap);
    QmlHarness harness;
    QVERIFY(harness.load(kScreen));
    QQuickItem* item = harness.find(row);
    QVERIFY(item);

    // The row parts are found with findChild on the row item, which searches its QObject children
    // recursively.
    const auto* description = item->findChild<QQuickItem*>("rowDescription");
    QCOMPARE(description->isVisible(), descriptionShown);
    if (descriptionShown)
        QVERIFY(description->y() > item->findChild<QQuickItem*>("rowLabel")->y());
    QQuickItem* value = item->findChild<QQuickItem*>("rowValue");
    QQuickItem* valueText = item->findChild<QQuickItem*>("rowValueText");
    QCOMPARE(item->findChild<QQuickItem*>("rowChevron")->isVisible(), chevron);
    // Value text is capped at 200 × 0.882 = 176.4 px, and tapRow's long path must elide to fit.
    QVERIFY(valueText->width() <= 200 * kScale);
    if (row == QLatin1String("tapRow"))
        QVERIFY(valueText->property("truncated").toBool());

    // The value is clicked only where it shows. For switchRow it is hidden, so lastAction stays
    // empty.
    if (value->isVisible())
        harness.click(value);
    QCOMPARE(harness.root()->property("lastAction").toString(), actionAfterTap);

    // A row with a child control hides its value and places the control in its right half. The
    // switch starts checked, so one click must uncheck it.
    if (row == QLatin1String("switchRow")) {
        QQuickItem* lockSwitch = harness.find("lockSwitch");
        QVERIFY(!value->isVisible());
        QVERIFY(sceneRect(lockSwitch).right() > sceneRect(item).center().x());
        harness.click(lockSwitch);
        QCOMPARE(lockSwitch->property("checked").toBool(), false);
    }
}

void TestComponents::fontsAndIconsRender()
{
    QmlHarness harness;
    QQuickWindow* window = harness.load(kScreen);
    QQuickItem* icon = harness.find("iconProbe");
    QQuickItem* text = harness.find("textProbe");
    // QFontInfo reports the family actually resolved, so these checks fail when the named font is
    // not available and another family is used instead.
    QCOMPARE(QFontInfo(icon->property("font").value<QFont>()).family(), QStringLiteral("Material Icons"));
    QCOMPARE(QFontInfo(text->property("font").value<QFont>()).family(), QStringLiteral("Noto Sans CJK SC"));
    // displayLarge text is 28 × 0.882 = 24.696 px, rounded to 25.
    QCOMPARE(text->property("font").value<QFont>().pixelSize(), qRound(28 * kScale));

    // The ligature "delete" shapes to one glyph about as wide as the icon size, not to six letters.
    const qreal size = qRound(28 * kScale);
    // The limit is 25 × 1.1 = 27.5 px; six separate letters would be far wider than that.
    QVERIFY2(icon->property("implicitWidth").toReal() <= size * 1.1,
             qPrintable(QString::number(icon->property("implicitWidth").toReal())));
    const QImage image = window->grabWindow();
    const qreal iconInk = inkShare(image, sceneRect(icon).toAlignedRect());
    // The icon box must be neither nearly blank nor nearly filled: between 15 % and 80 % of its
    // pixels must differ from its corner colour. The text needs at least 5 %.
    QVERIFY2(iconInk > 0.15 && iconInk < 0.8, qPrintable(QString::number(iconInk)));
    QVERIFY(inkShare(image, sceneRect(text).toAlignedRect()) > 0.05);
}

// With ZAVA_SCREENSHOTS naming a folder, renders each component into it for a look by eye.
// Return, Enter and Space press the focused button of every kind; a text field keeps its own Return.
void TestComponents::returnPressesButtons_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<int>("clicks");
    // Each key comes with its modifiers. Enter carries KeypadModifier, since it is the numeric
    // keypad's key.
    const struct
    {
        const char* name;
        int key;
        int modifiers;
    } keys[] = {
        { "Return", Qt::Key_Return, Qt::NoModifier },
        { "Enter", Qt::Key_Enter, Qt::KeypadModifier },
        { "Space", Qt::Key_Space, Qt::NoModifier },
        { "Ctrl+Return", Qt::Key_Return, Qt::ControlModifier },
    };
    // Four controls times four keys give sixteen rows, named like "iconButton, Ctrl+Return". With
    // Control held no click is expected; every other key expects one.
    for (const char* control : { "iconButton", "sheetButton", "plainButton", "switchControl" }) {
        for (const auto& k : keys)
            QTest::addRow("%s, %s", control, k.name)
                << QString::fromLatin1(control) << k.key << k.modifiers << (k.modifiers & Qt::ControlModifier ? 0 : 1);
    }
    // The text field must count Return exactly once, through its accepted signal.
    QTest::newRow("a text field, Return") << "field" << int(Qt::Key_Return) << int(Qt::NoModifier) << 1;
}

void TestComponents::returnPressesButtons()
{
    QFETCH(QString, control);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(int, clicks);
    QmlHarness harness;
    // A 400 × 400 screen in which each control's signal adds one to the root's clicks, next to a
    // ReturnKeyClicks item.
    QQuickWindow* window = harness.load(R"(
import QtQuick
import QtQuick.Controls.Basic
import Zava

Item {
    property int clicks: 0

    ReturnKeyClicks {}

    Column {
        IconButton { objectName: "iconButton"; icon.name: "close"; onClicked: clicks++ }
        SheetButton { objectName: "sheetButton"; text: "确定"; width: 120; onClicked: clicks++ }
        AbstractButton { objectName: "plainButton"; width: 40; height: 40; onClicked: clicks++ }
        Switch { objectName: "switchControl"; onToggled: clicks++ }
        TextField { objectName: "field"; width: 200; onAccepted: clicks++ }
    }
}
)",
                                        QSize(400, 400));
    QVERIFY(window);
    QQuickItem* target = harness.find(control);
    QVERIFY(target);
    // TabFocusReason gives the control focus as tabbing would, before a single key click is sent
    // to the window.
    target->forceActiveFocus(Qt::TabFocusReason);
    QTRY_VERIFY(target->hasActiveFocus());
    QTest::keyClick(window, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QTRY_COMPARE(harness.root()->property("clicks").toInt(), clicks);
    // Nothing more comes of it later.
    QCoreApplication::processEvents();
    QCOMPARE(harness.root()->property("clicks").toInt(), clicks);
}

// The file picker in a wide and a narrow window: the program's own texts, folders first, the filter's files
// only, no two texts over each other, into a folder and a file picked.
void TestComponents::filePicker_data()
{
    // The two window widths; both windows are 760 px high.
    QTest::addColumn<int>("width");
    QTest::newRow("400 pixels") << 400;
    QTest::newRow("1080 pixels") << 1080;
}

// clang-format off
const QByteArray kPickerScreen = R"qml(
import QtQuick
import Zava

Item {
    property url picked

    FilePicker {
        objectName: "picker"
        nameFilters: ["ZIP 压缩包 (*.zip)", "所有文件 (*)"]
        onAccepted: file => picked = file
    }
}
)qml";
// clang-format on

void TestComponents::filePicker()
{
    QFETCH(int, width);
    // The temporary folder is removed with its contents when the test returns.
    QTemporaryDir folder;
    const QDir dir(folder.path());
    QVERIFY(dir.mkpath(QStringLiteral("backups")));
    // One folder, two ZIP files (one with a name too long for a narrow row), one text file and a
    // ZIP inside the folder. Each file holds 1500 bytes.
    for (const QString& name :
         { QStringLiteral("青梧密码-2024-5-3 a long name that does not fit a narrow row.zip"), QStringLiteral("b.zip"),
           QStringLiteral("notes.txt"), QStringLiteral("backups/older.zip") }) {
        QFile file(dir.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(1500, 'z'));
    }

    QmlHarness harness;
    QQuickWindow* window = harness.load(kPickerScreen, QSize(width, 760));
    QVERIFY(window);
    QObject* picker = harness.find<QObject>(QStringLiteral("picker"));
    // currentFolder is set before open, so the dialog starts in the temporary folder.
    picker->setProperty("currentFolder", QUrl::fromLocalFile(folder.path()));
    QVERIFY(QMetaObject::invokeMethod(picker, "open"));
    QTRY_VERIFY(picker->property("showing").toBool());
    QObject* dialog = harness.find<QObject>(QStringLiteral("filePickerDialog"));
    QVERIFY(dialog);
    QTRY_VERIFY(dialog->property("opened").toBool());
    auto* content = dialog->property("contentItem").value<QQuickItem*>();

    // Collects the visible items named pickerRow, sorted top to bottom. A hidden item's whole
    // subtree is skipped, so rows under a hidden parent are not counted.
    const auto rows = [&] {
        QList<QQuickItem*> found;
        // std::function lets the lambda call itself for each child.
        std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
            if (!item->isVisible())
                return;
            if (item->objectName() == QLatin1String("pickerRow"))
                found.push_back(item);
            for (QQuickItem* child : item->childItems())
                walk(child);
        };
        walk(content);
        std::sort(found.begin(), found.end(), [](QQuickItem* a, QQuickItem* b) { return a->y() < b->y(); });
        return found;
    };
    // Gives the fileName of each visible row, from top to bottom.
    const auto names = [&] {
        QStringList shown;
        for (QQuickItem* row : rows())
            shown.push_back(row->property("fileName").toString());
        return shown;
    };
    // Folders first, then the ZIP files: the text file is filtered out.
    const QStringList expected
        = { "backups", "b.zip", "青梧密码-2024-5-3 a long name that does not fit a narrow row.zip" };
    QTRY_COMPARE(names(), expected);
    // The sheet's opening animation ends before the layout is measured.
    QTRY_COMPARE(dialog->property("scale").toReal(), 1.0);
    QTRY_COMPARE(dialog->property("slide").toReal(), 0.0);
    // Every text lies inside its row and apart from the others.
    QList<QRectF> texts;
    // Each drawn text box is checked against its row and against every text checked before it.
    for (QQuickItem* row : rows()) {
        const QRectF rowRect = row->mapRectToScene(row->boundingRect());
        for (const char* part : { "pickerName", "pickerDetails" }) {
            QQuickItem* text = QmlHarness::findInTree(row, QString::fromLatin1(part));
            if (!text || !text->isVisible())
                continue;
            // Only the part holding glyphs counts: the width is capped at contentWidth, so a short
            // name in a wide label is measured by its text, and an elided one by its label width.
            const QRectF drawn = text->mapRectToScene(
                QRectF(0, 0, qMin(text->width(), text->property("contentWidth").toReal()), text->height()));
            // Half a pixel of slack on each side absorbs sub-pixel rounding. The overlap test
            // shrinks by the same amount, so texts that only touch are not counted as overlapping.
            QVERIFY2(rowRect.adjusted(-0.5, -0.5, 0.5, 0.5).contains(drawn), part);
            for (const QRectF& other : texts)
                QVERIFY2(!drawn.adjusted(0.5, 0.5, -0.5, -0.5).intersects(other), part);
            texts.push_back(drawn);
        }
    }
    // Three rows with a name each, plus details on at least two of them, keep the checks above
    // from passing on an empty list.
    QVERIFY(texts.size() >= 5);
    // The program's words, not the toolkit's English.
    QCOMPARE(dialog->property("title").toString(), QStringLiteral("选择文件"));
    QCOMPARE(partOf(dialog, "sheetConfirm")->property("text").toString(), QStringLiteral("打开"));
    QCOMPARE(partOf(dialog, "sheetCancel")->property("text").toString(), QStringLiteral("取消"));
    // The filter row shows the first filter's label without its "(*.zip)" pattern.
    QCOMPARE(QmlHarness::findInTree(partOf(dialog, "pickerFilter"), QStringLiteral("rowValueText"))
                 ->property("text")
                 .toString(),
             QStringLiteral("ZIP 压缩包"));
    // With ZAVA_SCREENSHOTS set, the laid-out dialog is saved in that folder as
    // file-picker-400.png or file-picker-1080.png.
    const QString shots = qEnvironmentVariable("ZAVA_SCREENSHOTS");
    if (!shots.isEmpty())
        harness.grab(shots + QStringLiteral("/file-picker-%1.png").arg(width));

    // Into the folder, then a file marked and opened.
    QVERIFY(!partOf(dialog, "sheetConfirm")->isEnabled());
    // The first row is the folder. Clicking it opens the folder, which holds only older.zip, and
    // clicking that file marks it and enables confirm.
    harness.click(rows().first());
    QTRY_COMPARE(names(), QStringList({ "older.zip" }));
    harness.click(rows().first());
    QTRY_VERIFY(partOf(dialog, "sheetConfirm")->isEnabled());
    harness.click(partOf(dialog, "sheetConfirm"));
    QTRY_VERIFY(!picker->property("showing").toBool());
    // accepted must deliver the file's local URL to the root's picked property.
    QCOMPARE(harness.root()->property("picked").toUrl(),
             QUrl::fromLocalFile(dir.filePath(QStringLiteral("backups/older.zip"))));

    // The next opening starts again where the picker was pointed, with nothing marked.
    QVERIFY(QMetaObject::invokeMethod(picker, "open"));
    QTRY_VERIFY(dialog->property("opened").toBool());
    // names().value(0) gives an empty string while the list is still empty, so the poll waits for
    // rows instead of failing on an index.
    QTRY_COMPARE(names().value(0), QStringLiteral("backups"));
    QVERIFY(!partOf(dialog, "sheetConfirm")->isEnabled());
    // reject closes the picker without choosing a file.
    QVERIFY(QMetaObject::invokeMethod(picker, "reject"));
    QTRY_VERIFY(!picker->property("showing").toBool());
}

void TestComponents::screenshots()
{
    // Skipped unless ZAVA_SCREENSHOTS names a folder, which is created when missing.
    const QString folder = qEnvironmentVariable("ZAVA_SCREENSHOTS");
    if (folder.isEmpty())
        QSKIP("ZAVA_SCREENSHOTS is not set");
    QVERIFY(QDir().mkpath(folder));

    // Each shot loads a fresh kScreen, lets prepare open or change one component, settles and
    // saves the window as name.png. A failing QVERIFY returns only from the lambda, so the later
    // shots are still taken.
    const auto shoot = [&](const QString& name, const std::function<void(QmlHarness&)>& prepare) {
        QmlHarness harness;
        QVERIFY(harness.load(kScreen));
        prepare(harness);
        harness.settle();
        QVERIFY(harness.grab(folder + QLatin1Char('/') + name + QStringLiteral(".png")));
    };
    shoot("sheet-bottom", [](QmlHarness& h) { call(h.root(), "openPlain", { 2, false }); });
    shoot("sheet-top", [](QmlHarness& h) { call(h.root(), "openPlain", { 0, false }); });
    // The centred sheet is shot with its confirm button disabled.
    shoot("sheet-center", [](QmlHarness& h) { call(h.root(), "openPlain", { 1, true }); });
    shoot("confirm", [](QmlHarness& h) { call(h.root(), "confirmDelete"); });
    shoot("option-picker-7", [](QmlHarness& h) { call(h.root(), "pick", { 7, 20 }); });
    shoot("text-input", [](QmlHarness& h) { call(h.root(), "ask", { false, QStringLiteral("社交") }); });
    shoot("popup-menu", [](QmlHarness& h) { h.click(h.find("menuButton")); });
    shoot("popup-panel",
          [](QmlHarness& h) { QMetaObject::invokeMethod(h.root()->property("panel").value<QObject*>(), "open"); });
    // The toast is shown through the C++ Toasts::show, as in toastFromCpp.
    shoot("toast", [](QmlHarness&) { Toasts::show(QStringLiteral("已复制到剪贴板")); });
    shoot("swipe-revealed", [](QmlHarness& h) { QMetaObject::invokeMethod(h.find("swipe"), "reveal"); });
    // An empty prepare shoots the screen as loaded, with the settings section in view.
    shoot("settings-section", [](QmlHarness&) {});
}

// QTEST_MAIN supplies main(), which creates the application object and runs every test slot,
// feeding each one the rows of its _data slot. The class is declared in this .cpp, so its moc
// output is included right below.
QTEST_MAIN(TestComponents)
#include "TestComponents.moc"
