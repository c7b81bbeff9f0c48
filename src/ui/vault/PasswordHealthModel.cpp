/*
 * Runs password health checks on a worker thread and shows the findings for the selected issue as
 * list rows. recheck copies the vault entries and starts a QtConcurrent task. The watcher hands
 * each report, with the entries it was made from, to take. take replaces the report, entries and
 * rows, then emits counts and readiness. A check asked for while one runs only sets m_again, and
 * the finished handler then starts one more. data resolves each finding's entry and account
 * indices in the entries copy delivered with its report.
 */
#include "PasswordHealthModel.h"

#include "FieldText.h"
#include "app/NavigationService.h"
#include "app/ServiceRegistry.h"
#include "app/Texts.h"

#include <QtConcurrent/QtConcurrentRun>

PasswordHealthModel::PasswordHealthModel(QObject* parent)
    : QAbstractListModel(parent)
    , m_health(std::make_shared<PasswordHealth>())
{
    // Both reports of one check come from one copy of the entries and each replaces everything shown, so a
    // page never mixes two checks; the results of a check come in order, before its end.
    connect(&m_watcher, &QFutureWatcherBase::resultReadyAt, this, [this](int index) {
        const Checked checked = m_watcher.resultAt(index);
        // The start time is the same now the check was given, so ages in DetailRole count to when
        // the report was computed, not to when it is shown.
        m_checkedAt = m_runningSince;
        take(checked.report, checked.entries);
    });
    connect(&m_watcher, &QFutureWatcherBase::finished, this, [this] {
        m_running = false;
        // The flag is cleared before the new check starts, so changes arriving during it set it
        // again and are not lost.
        if (std::exchange(m_again, false))
            recheck();
    });
}

PasswordHealthModel::~PasswordHealthModel() = default;

void PasswordHealthModel::setAppState(AppState* state)
{
    const bool changed = m_state.set(state, this, [this](AppState* s) {
        connect(s, &AppState::recordsChanged, this, [this](const ReplicaChange& change) {
            // Reloads and any change in the Vault collection start a check; changes to other
            // collections are ignored.
            if (change.kind == ReplicaChange::Reloaded || change.collection == QLatin1String(Vault::kTypeName))
                recheck();
        });
    });
    // Setting the same state again emits nothing and starts no duplicate check.
    if (!changed)
        return;
    emit appStateChanged();
    recheck();
}

void PasswordHealthModel::setFilter(int filter)
{
    // Out-of-range or unchanged filters are ignored; a new filter only rebuilds rows from the
    // current report, with no new check.
    if (filter < 0 || filter >= PasswordHealth::kIssueCount || filter == m_filter)
        return;
    m_filter = filter;
    emit filterChanged();
    showRows();
}

QVariantList PasswordHealthModel::counts() const
{
    QVariantList out;
    for (int i = 0; i < PasswordHealth::kIssueCount; ++i)
        out.push_back(m_report.count(PasswordHealth::Issue(i)));
    return out;
}

void PasswordHealthModel::recheck()
{
    // Without an app state nothing is checked, and ready stays false.
    if (!m_state)
        return;
    if (m_running) {
        m_again = true;
        return;
    }
    m_running = true;
    // Copies share the texts with the records, so taking them is a reference count per entry; the records
    // themselves stay the screens' own.
    QList<PasswordHealth::Entry> entries;
    const auto& vaults = m_state->replica().list<Vault>();
    entries.reserve(vaults.size());
    for (const auto& vault : vaults)
        entries.push_back(PasswordHealth::entryOf(*vault));
    const auto health = m_health;
    // The same now goes to the check and to m_runningSince, which becomes m_checkedAt when a
    // result arrives.
    const Timestamp now = Timestamp::now();
    m_runningSince = now;
    // The watcher outlives no model, and the check holds its own references: a page closed meanwhile only
    // leaves the check to finish unheard.
    m_watcher.setFuture(QtConcurrent::run([health, entries, now](QPromise<Checked>& promise) {
        try {
            Checked whole { health->check(entries, now,
                                          [&](const PasswordHealth::Report& first) {
                                              // An early result carries its own copy of the
                                              // entries, so it can be taken on its own before the
                                              // whole report.
                                              promise.addResult(Checked { first, entries });
                                          }),
                            entries };
            promise.addResult(std::move(whole));
        } catch (const std::exception& e) {
            // No result is added on failure, so the previous report stays shown; the task still
            // finishes, which clears m_running.
            qWarning("the password health check failed: %s", e.what());
        }
    }));
}

void PasswordHealthModel::take(const PasswordHealth::Report& report, QList<PasswordHealth::Entry> entries)
{
    // The old flag is read before m_report is replaced, so weakPendingChanged fires only on a real
    // change.
    const bool wasPending = m_report.weakPending;
    m_report = report;
    m_entries = std::move(entries);
    showRows();
    emit countsChanged();
    if (wasPending != m_report.weakPending)
        emit weakPendingChanged();
    // ready goes from false to true once and never back.
    if (!m_ready) {
        m_ready = true;
        emit readyChanged();
    }
    emit reported();
}

void PasswordHealthModel::showRows()
{
    // A report can change every row; the page lies under the entry being edited while it comes.
    beginResetModel();
    // Findings index into m_entries, which take replaces together with the report, so the indices
    // stay valid.
    m_rows = m_report.of(PasswordHealth::Issue(m_filter));
    endResetModel();
    emit countChanged();
}

int PasswordHealthModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : count();
}

QVariant PasswordHealthModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const PasswordHealth::Finding& f = m_rows[index.row()];
    // f.entry and f.account are used without bounds checks; they rely on the report having been
    // made from m_entries.
    const PasswordHealth::Entry& entry = m_entries[f.entry];
    switch (role) {
    case VaultIdRole:
        return f.vaultId;
    case TitleRole: {
        const QString title = FieldText::preview(entry.title);
        return title.isEmpty() ? Texts::tr(QStringLiteral("未命名")) : title;
    }
    case UsernameRole: {
        const QString name = FieldText::preview(entry.items[f.account].username);
        return name.isEmpty() ? Texts::tr(QStringLiteral("无用户名")) : name;
    }
    case DetailRole:
        switch (PasswordHealth::Issue(m_filter)) {
        case PasswordHealth::Issue::Weak: {
            PasswordStrength verdict;
            verdict.reason = f.reason;
            const QString text = Texts::tr(verdict.reasonText());
            return f.reason == PasswordStrength::Reason::Crackable
                ? Texts::format(text, { QString::number(f.crackDays) })
                : text;
        }
        case PasswordHealth::Issue::Reused:
            return QString();
        case PasswordHealth::Issue::Old: {
            // Microseconds to whole days, truncated: a difference of 90.5 days shows 90.
            const qint64 days = (m_checkedAt.microseconds() - f.since.microseconds()) / (86400LL * 1000 * 1000);
            return Texts::format(Texts::tr(QStringLiteral("%1 天未修改")), { QString::number(days) });
        }
        case PasswordHealth::Issue::Empty:
            return Texts::tr(QStringLiteral("密码为空"));
        }
        // Reached only when m_filter names no Issue case.
        return QString();
    case GroupRole:
        return f.group;
    case GroupLabelRole:
        // Groups are numbered from 0 and shown from 1; -1 means the finding belongs to no group.
        return f.group < 0 ? QString()
                           : Texts::format(Texts::tr(QStringLiteral("第 %1 组 · %2 个账号使用同一密码")),
                                           { QString::number(f.group + 1), QString::number(f.groupSize) });
    }
    return {};
}

QHash<int, QByteArray> PasswordHealthModel::roleNames() const
{
    return {
        { VaultIdRole, "vaultId" }, { TitleRole, "title" }, { UsernameRole, "username" },
        { DetailRole, "detail" },   { GroupRole, "group" }, { GroupLabelRole, "groupLabel" },
    };
}

void PasswordHealthModel::open(int row) const
{
    // Out-of-range rows are ignored.
    if (row < 0 || row >= m_rows.size())
        return;
    ServiceRegistry::get<NavigationService>().navigateTo(QStringLiteral("/vault"),
                                                         { { QStringLiteral("id"), m_rows[row].vaultId },
                                                           { QStringLiteral("animate"), false },
                                                           { QStringLiteral("over"), true } });
}
