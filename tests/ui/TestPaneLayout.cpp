#include "vault/PaneLayout.h"

#include <QSignalSpy>
#include <QTest>

// The widths of the vault screen: start from the stored value, clamp after every layout and drag step, and
// write every change of the value at once.
class TestPaneLayout : public QObject
{
    Q_OBJECT

    static QVariant none() { return QVariant(); }

private slots:
    void layout_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QList<qreal>>("windowWidths"); // applied in order
        QTest::addColumn<QList<qreal>>("drags"); // then these drag steps, in pixels
        QTest::addColumn<bool>("split");
        QTest::addColumn<qreal>("paneWidth");
        QTest::addColumn<qreal>("value");
        QTest::addColumn<QList<qreal>>("writes");

        using W = QList<qreal>;
        // Nothing stored: 500 from a window of 960 on, 300 below; a default within bounds is not written.
        QTest::newRow("nothing stored, 1080 wide") << none() << W { 1080 } << W {} << true << 500.0 << 500.0 << W {};
        QTest::newRow("nothing stored, 960 wide") << none() << W { 960 } << W {} << true << 500.0 << 500.0 << W {};
        QTest::newRow("nothing stored, 959 wide") << none() << W { 959 } << W {} << true << 300.0 << 300.0 << W {};
        QTest::newRow("499 wide shows the list alone")
            << QVariant(400.0) << W { 499 } << W {} << false << 499.0 << 400.0 << W {};
        QTest::newRow("500 wide splits") << QVariant(400.0) << W { 500 } << W {} << true << 400.0 << 400.0 << W {};
        // Stored pixel widths are kept within 300..520, and a clamped value is written back.
        QTest::newRow("600 becomes 520") << QVariant(600.0) << W { 1080 } << W {} << true << 520.0 << 520.0
                                         << W { 520 };
        QTest::newRow("100 becomes 300") << QVariant(100.0) << W { 1080 } << W {} << true << 300.0 << 300.0
                                         << W { 300 };
        // At most 1 is a fraction of the window.
        QTest::newRow("0.5 of 800") << QVariant(0.5) << W { 800 } << W {} << true << 400.0 << 0.5 << W {};
        QTest::newRow("0.2 of 800 becomes 0.375")
            << QVariant(0.2) << W { 800 } << W {} << true << 300.0 << 0.375 << W { 0.375 };
        QTest::newRow("a fraction follows the window and is clamped as it grows")
            << QVariant(0.5) << W { 800, 1300 } << W {} << true << 520.0 << 0.4 << W { 0.4 };
        QTest::newRow("no clamping while the window is not split")
            << QVariant(0.2) << W { 450 } << W {} << false << 450.0 << 0.2 << W {};
        // Dragging the divider: one write per step that changes the value.
        QTest::newRow("drag a pixel width")
            << QVariant(400.0) << W { 1080 } << W { 30, -50 } << true << 380.0 << 380.0 << W { 430, 380 };
        QTest::newRow("drag past the widest")
            << QVariant(400.0) << W { 1080 } << W { 200, 10 } << true << 520.0 << 520.0 << W { 520 };
        QTest::newRow("drag past the narrowest")
            << QVariant(400.0) << W { 1080 } << W { -500 } << true << 300.0 << 300.0 << W { 300 };
        QTest::newRow("drag a fraction") << QVariant(0.5) << W { 800 } << W { 40 } << true << 440.0 << 0.55
                                         << W { 0.55 };
        QTest::newRow("a fraction stays one when dragged past the whole window")
            << QVariant(1.0) << W { 510 } << W { 20 } << true << 510.0 << 1.0 << W {};
        QTest::newRow("no drag while the window is not split")
            << QVariant(400.0) << W { 480 } << W { 30 } << false << 480.0 << 400.0 << W {};
    }

    void layout()
    {
        QFETCH(QVariant, stored);
        QFETCH(QList<qreal>, windowWidths);
        QFETCH(QList<qreal>, drags);
        QList<qreal> written;
        PaneLayout layout;
        layout.setStore([&written](qreal value) { written.push_back(value); });
        layout.setStoredValue(stored);
        for (qreal width : windowWidths)
            layout.setWindowWidth(width);
        qreal x = 100;
        layout.startDrag(x);
        for (qreal dx : drags)
            layout.dragTo(x += dx);

        QTEST(layout.split(), "split");
        QTEST(layout.paneWidth(), "paneWidth");
        QTEST(layout.value(), "value");
        QTEST(written, "writes");
    }

    // QML may give the window width before the stored value: the value is taken once both are in.
    void storedValueArrivingLastIsUsed()
    {
        PaneLayout layout;
        layout.setStore([](qreal) {});
        layout.classBegin();
        layout.setWindowWidth(1080);
        layout.setStoredValue(420.0);
        QCOMPARE(layout.paneWidth(), 0.0);
        layout.componentComplete();
        QCOMPARE(layout.paneWidth(), 420.0);
        // Read once: a later value of the preference does not move the divider.
        layout.setStoredValue(300.0);
        QCOMPARE(layout.paneWidth(), 420.0);
    }

    void sidebarAndNarrow_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<qreal>("windowWidth");
        QTest::addColumn<qreal>("paneWidth");
        QTest::addColumn<bool>("narrow");
        QTest::addColumn<bool>("showsSidebar");
        QTest::addColumn<qreal>("sidebarWidth");
        QTest::newRow("300") << QVariant(300.0) << 1080.0 << 300.0 << true << false << 200.0;
        QTest::newRow("450") << QVariant(450.0) << 1080.0 << 450.0 << true << false << 200.0;
        QTest::newRow("451") << QVariant(451.0) << 1080.0 << 451.0 << false << true << 200.0;
        QTest::newRow("500") << QVariant(500.0) << 1080.0 << 500.0 << false << true << 200.0;
        QTest::newRow("520") << QVariant(520.0) << 1080.0 << 520.0 << false << true << 220.0;
        QTest::newRow("a window of 480, not split") << none() << 480.0 << 480.0 << false << true << 200.0;
        QTest::newRow("a window of 420, not split") << none() << 420.0 << 420.0 << true << false << 200.0;
    }

    void sidebarAndNarrow()
    {
        QFETCH(QVariant, stored);
        QFETCH(qreal, windowWidth);
        PaneLayout layout;
        layout.setStore([](qreal) {});
        layout.setStoredValue(stored);
        layout.setWindowWidth(windowWidth);
        QTEST(layout.paneWidth(), "paneWidth");
        QTEST(layout.narrow(), "narrow");
        QTEST(layout.showsSidebar(), "showsSidebar");
        QTEST(layout.sidebarWidth(), "sidebarWidth");
    }

    // The narrow flag is announced only when it flips, not on every change of the width.
    void narrowIsAnnouncedWhenItFlips()
    {
        PaneLayout layout;
        layout.setStore([](qreal) {});
        layout.setStoredValue(400.0);
        layout.setWindowWidth(1080);
        QVERIFY(layout.narrow());
        QSignalSpy narrow(&layout, &PaneLayout::narrowChanged);
        QSignalSpy width(&layout, &PaneLayout::paneWidthChanged);
        layout.startDrag(0);
        layout.dragTo(20); // 420
        layout.dragTo(60); // 460
        layout.dragTo(80); // 480
        QCOMPARE(width.size(), 3);
        QCOMPARE(narrow.size(), 1);
        QVERIFY(!layout.narrow());
    }
};

QTEST_MAIN(TestPaneLayout)
#include "TestPaneLayout.moc"
