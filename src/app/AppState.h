#pragma once

#include "data/Category.h"
#include "data/Replica.h"

#include <QFuture>
#include <QObject>
#include <QStringList>
#include <QVariant>
#include <memory>

// The app-wide state of one run of the screens, from one restart to the next: the Replica with every record
// and the view state the screens share.
class AppState : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool initialized READ initialized NOTIFY changed)
    Q_PROPERTY(bool selecting READ selecting NOTIFY changed)
    Q_PROPERTY(QStringList selectedIds READ selectedIds NOTIFY changed)
    Q_PROPERTY(bool narrow READ narrow WRITE setNarrow NOTIFY changed)
    Q_PROPERTY(QString keyword READ keyword NOTIFY changed)
    Q_PROPERTY(QString currentCategoryId READ currentCategoryId NOTIFY changed)
    Q_PROPERTY(bool online READ online NOTIFY changed)
    Q_PROPERTY(QVariant viewRatio READ viewRatio NOTIFY changed)

public:
    explicit AppState(StoreCall call, QObject* parent = nullptr);
    ~AppState() override;

    Replica& replica() { return *m_replica; }

    // Subscribes to the Replica, starts it, seeds an empty vault and reads the stored pane width.
    QFuture<void> init();
    // The main frame's first build: starts init() once per AppState; failures go to the error zone.
    Q_INVOKABLE void ensureInitStarted();

    bool initialized() const { return m_initialized; }
    bool selecting() const { return m_selecting; }
    const QStringList& selectedIds() const { return m_selectedIds; }
    bool narrow() const { return m_narrow; }
    void setNarrow(bool narrow);
    const QString& keyword() const { return m_keyword; }
    const Category& currentCategory() const { return m_currentCategory; }
    QString currentCategoryId() const { return m_currentCategory.id; }
    bool online() const { return m_online; }
    QVariant viewRatio() const { return m_viewRatio; } // invalid when nothing is stored

signals:
    // After every change of the state or of the records.
    void changed();

protected:
    // For the screens' operations, which live with the screens that use them.
    bool m_selecting = false;
    QStringList m_selectedIds;
    QString m_keyword;
    Category m_currentCategory = Category::all();
    QVariant m_viewRatio;

private:
    void seed();

    std::unique_ptr<Replica> m_replica;
    bool m_initialized = false;
    bool m_initStarted = false;
    bool m_subscribed = false;
    bool m_narrow = true;
    bool m_online = true;
};
