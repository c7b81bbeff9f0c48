#pragma once

#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>
#include <algorithm>
#include <memory>

Q_IMPORT_QML_PLUGIN(ZavaPlugin)

// Loads QML of the program's module on the offscreen platform and lets a test find, click and grab items.
class QmlHarness
{
public:
    QmlHarness()
    {
        m_engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        // Any warning of the QML engine fails the running test: a type error in a handler, an unknown name,
        // a binding loop. Each is a fault the screen hides from the user.
        QObject::connect(&m_engine, &QQmlEngine::warnings, [](const QList<QQmlError>& warnings) {
            for (const QQmlError& warning : warnings)
                QTest::qFail(qPrintable(QStringLiteral("QML warning: ") + warning.toString()), __FILE__, __LINE__);
        });
    }

    QQmlEngine& engine() { return m_engine; }

    // `qml` is a document whose root is a Window (or an Item, which gets a window of its own).
    QQuickWindow* load(const QByteArray& qml, const QSize& size = QSize(1080, 800))
    {
        m_component = std::make_unique<QQmlComponent>(&m_engine);
        m_component->setData(qml, QUrl(QStringLiteral("qrc:/qt/qml/Zava/Test.qml")));
        m_root = m_component->create();
        if (!m_root) {
            qWarning() << m_component->errors();
            return nullptr;
        }
        m_window = qobject_cast<QQuickWindow*>(m_root);
        if (!m_window) {
            m_ownWindow = std::make_unique<QQuickWindow>();
            m_window = m_ownWindow.get();
            auto* item = qobject_cast<QQuickItem*>(m_root);
            item->setParentItem(m_window->contentItem());
            item->setSize(size);
        }
        m_window->resize(size);
        m_window->show();
        if (!QTest::qWaitForWindowExposed(m_window))
            return nullptr;
        return m_window;
    }

    QObject* root() const { return m_root; }
    QQuickWindow* window() const { return m_window; }

    template<typename T = QQuickItem> T* find(const QString& objectName) const
    {
        if (auto* direct = m_root->findChild<T*>(objectName))
            return direct;
        // Popups and their contents live under the window's overlay, not under the root.
        return m_window->contentItem()->findChild<T*>(objectName);
    }

    // Any item shown in the window, popups included, found by walking the visual tree.
    QQuickItem* findInScene(const QString& objectName) const { return findInTree(m_window->contentItem(), objectName); }

    static QQuickItem* findInTree(QQuickItem* item, const QString& objectName)
    {
        if (!item)
            return nullptr;
        if (item->objectName() == objectName)
            return item;
        for (QQuickItem* child : item->childItems()) {
            if (QQuickItem* found = findInTree(child, objectName))
                return found;
        }
        return nullptr;
    }

    // The first item of this name that is shown: it and everything above it visible. Pooled delegates and
    // pages on their way out stay in the tree, hidden.
    static QQuickItem* findVisibleInTree(QQuickItem* item, const QString& objectName)
    {
        if (!item || !item->isVisible())
            return nullptr;
        if (item->objectName() == objectName)
            return item;
        for (QQuickItem* child : item->childItems()) {
            if (QQuickItem* found = findVisibleInTree(child, objectName))
                return found;
        }
        return nullptr;
    }

    QQuickItem* findVisible(const QString& objectName) const
    {
        return findVisibleInTree(m_window->contentItem(), objectName);
    }

    void click(QQuickItem* item, Qt::MouseButton button = Qt::LeftButton)
    {
        QVERIFY(item);
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(m_window, button, Qt::NoModifier, centre.toPoint());
    }

    void clickAt(const QPoint& scenePoint) { QTest::mouseClick(m_window, Qt::LeftButton, Qt::NoModifier, scenePoint); }

    bool grab(const QString& path) const { return m_window->grabWindow().save(path); }

    // Lets the event loop run until the scene is at rest: what was asked of it has been drawn, and no animation
    // or transition is drawing any more (no frame for several times the longest gap between its frames, so a
    // machine slowed by other work waits longer). A tap that should have changed nothing can be checked after
    // it, and a screenshot shows the end of every transition.
    bool settle(int timeoutMs = 5000) const
    {
        QElapsedTimer sinceFrame;
        sinceFrame.start();
        int frames = 0;
        qint64 longestGap = 20;
        const auto frame = [&] {
            longestGap = std::max(longestGap, sinceFrame.restart());
            ++frames;
        };
        const auto animating = QObject::connect(m_window, &QQuickWindow::afterAnimating, frame);
        m_window->update();
        const bool quiet
            = QTest::qWaitFor([&] { return frames > 0 && sinceFrame.elapsed() >= 3 * longestGap; }, timeoutMs);
        QObject::disconnect(animating);
        return quiet;
    }

    ~QmlHarness()
    {
        delete m_root;
        m_ownWindow.reset();
    }

private:
    QQmlEngine m_engine;
    std::unique_ptr<QQmlComponent> m_component;
    QObject* m_root = nullptr;
    QQuickWindow* m_window = nullptr;
    std::unique_ptr<QQuickWindow> m_ownWindow;
};
