#pragma once

#include "AppStateLink.h"

#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

// The settings page's view of the Setting record (grouping and sort order of the vault list) and of the
// program's identity for the About section.
class SettingsModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(AppState* appState READ appState WRITE setAppState NOTIFY appStateChanged)
    Q_PROPERTY(bool groupView READ groupView WRITE setGroupView NOTIFY settingChanged)
    Q_PROPERTY(QString orderType READ orderType WRITE setOrderType NOTIFY settingChanged)
    Q_PROPERTY(QString orderName READ orderName NOTIFY settingChanged)
    Q_PROPERTY(QVariantList orderOptions READ orderOptions CONSTANT)
    Q_PROPERTY(QString aboutTitle READ aboutTitle CONSTANT)
    Q_PROPERTY(QString version READ version CONSTANT)
    Q_PROPERTY(QString filingNumber READ filingNumber CONSTANT)
    Q_PROPERTY(QString webSite READ webSite CONSTANT)
    Q_PROPERTY(QString feedbackUrl READ feedbackUrl CONSTANT)

public:
    explicit SettingsModel(QObject* parent = nullptr);

    AppState* appState() const { return m_state; }
    void setAppState(AppState* state);

    bool groupView() const;
    // Changes the Setting and stores it; nothing happens before the Setting is loaded.
    void setGroupView(bool on);
    QString orderType() const;
    void setOrderType(const QString& value);

    // The shown name of the sort option holding `orderType`; empty for a value that is none of them, since
    // the list then keeps the stored order and no option describes it.
    QString orderName() const;
    // [{name, value}] for the option picker, names looked up through the texts.
    static QVariantList orderOptions();
    static QString orderName(const QString& value);

    QString aboutTitle() const;
    QString version() const;
    QString filingNumber() const;
    QString webSite() const;
    QString feedbackUrl() const;

    // In the system's browser; a failure shows nothing.
    Q_INVOKABLE void openWebSite() const;
    Q_INVOKABLE void openFeedback() const;

signals:
    void appStateChanged();
    // After a change of groupView or orderType.
    void settingChanged();

private:
    void follow();

    AppStateLink m_state;
    bool m_groupView = true;
    QString m_orderType;
};
