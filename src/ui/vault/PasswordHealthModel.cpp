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
}

PasswordHealthModel::~PasswordHealthModel() = default;

void PasswordHealthModel::setAppState(AppState* state)
{
    const bool changed = m_state.set(state, this, [this](AppState* s) {
        connect(s, &AppState::recordsChanged, this, [this](const ReplicaChange& change) {
            if (change.kind == ReplicaChange::Reloaded || change.collection == QLatin1String(Vault::kTypeName))
                recheck();
        });
    });
    if (!changed)
        return;
    emit appStateChanged();
    recheck();
}

void PasswordHealthModel::setFilter(int filter)
{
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
    const Timestamp now = Timestamp::now();
    QtConcurrent::run([health, entries, now] { return std::make_pair(health->check(entries, now), entries); })
        .then(this,
              [this, now](const std::pair<PasswordHealth::Report, QList<PasswordHealth::Entry>>& done) {
                  m_running = false;
                  m_checkedAt = now;
                  take(done.first, done.second);
                  if (std::exchange(m_again, false))
                      recheck();
              })
        .onFailed(this, [this](const std::exception& e) {
            m_running = false;
            qWarning("the password health check failed: %s", e.what());
        });
}

void PasswordHealthModel::take(const PasswordHealth::Report& report, QList<PasswordHealth::Entry> entries)
{
    m_report = report;
    m_entries = std::move(entries);
    showRows();
    emit countsChanged();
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
            const qint64 days = (m_checkedAt.microseconds() - f.since.microseconds()) / (86400LL * 1000 * 1000);
            return Texts::format(Texts::tr(QStringLiteral("%1 天未修改")), { QString::number(days) });
        }
        case PasswordHealth::Issue::Empty:
            return Texts::tr(QStringLiteral("密码为空"));
        }
        return QString();
    case GroupRole:
        return f.group;
    case GroupLabelRole:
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
    if (row < 0 || row >= m_rows.size())
        return;
    ServiceRegistry::get<NavigationService>().navigateTo(QStringLiteral("/vault"),
                                                         { { QStringLiteral("id"), m_rows[row].vaultId },
                                                           { QStringLiteral("animate"), false },
                                                           { QStringLiteral("over"), true } });
}
