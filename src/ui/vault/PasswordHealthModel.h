#pragma once

#include "AppStateLink.h"
#include "data/PasswordHealth.h"

#include <QAbstractListModel>
#include <QFutureWatcher>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <memory>

// The health page's report: the counts of each kind of problem and the accounts of the chosen one as rows.
// Every check runs on a worker over copies of the accounts, and runs again after each change of the entries;
// changes that come while one runs lead to one more run afterwards, not one per change.
class PasswordHealthModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(AppState* appState READ appState WRITE setAppState NOTIFY appStateChanged)
    // 0 weak, 1 reused, 2 old, 3 empty (PasswordHealth::Issue).
    Q_PROPERTY(int filter READ filter WRITE setFilter NOTIFY filterChanged)
    // The number of accounts of each kind, in the order of the filters.
    Q_PROPERTY(QVariantList counts READ counts NOTIFY countsChanged)
    // False until the first report is in.
    Q_PROPERTY(bool ready READ ready NOTIFY readyChanged)
    // The report shown lacks the weak list: its strength estimates are still being made.
    Q_PROPERTY(bool weakPending READ weakPending NOTIFY weakPendingChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role {
        VaultIdRole = Qt::UserRole + 1,
        TitleRole, // the entry's first line, or "未命名"
        UsernameRole, // the account's first line
        DetailRole, // why it is listed: the strength verdict, the age
        GroupRole, // reused: the group's number, for the list's sections
        GroupLabelRole, // reused: "第 N 组 · M 个账号使用同一密码", one per group
    };

    explicit PasswordHealthModel(QObject* parent = nullptr);
    ~PasswordHealthModel() override;

    AppState* appState() const { return m_state; }
    void setAppState(AppState* state);
    int filter() const { return m_filter; }
    void setFilter(int filter);
    QVariantList counts() const;
    bool ready() const { return m_ready; }
    bool weakPending() const { return m_report.weakPending; }
    int count() const { return int(m_rows.size()); }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Opens the row's entry over the page, so that going back returns here.
    Q_INVOKABLE void open(int row) const;

    // A check is running.
    bool busy() const { return m_running; }
    // Replaces the zxcvbn estimate for the checks to come; only while none runs.
    void setEstimator(PasswordHealth::Estimator estimator) { m_health->setEstimator(std::move(estimator)); }

signals:
    void appStateChanged();
    void filterChanged();
    void countsChanged();
    void readyChanged();
    void weakPendingChanged();
    void countChanged();
    // After each report has been taken, the first one without the weak list too.
    void reported();

private:
    // One report and the entries its findings point into.
    struct Checked
    {
        PasswordHealth::Report report;
        QList<PasswordHealth::Entry> entries;
    };

    void recheck();
    void take(const PasswordHealth::Report& report, QList<PasswordHealth::Entry> entries);
    void showRows();

    AppStateLink m_state;
    // Lives as long as a check may use it; its key and remembered verdicts serve every check of this page.
    std::shared_ptr<PasswordHealth> m_health;
    QList<PasswordHealth::Entry> m_entries; // what the report was made from
    PasswordHealth::Report m_report;
    QList<PasswordHealth::Finding> m_rows;
    Timestamp m_checkedAt;
    // The running check's reports: the first without the weak list when estimates are needed, then the whole.
    QFutureWatcher<Checked> m_watcher;
    Timestamp m_runningSince;
    int m_filter = 0;
    bool m_ready = false;
    bool m_running = false;
    bool m_again = false;
};
