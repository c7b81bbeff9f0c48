/*
 * Holds the Vault found by id in the AppState's replica, and finds it again when a records change
 * names that id, touches any other collection or reloads everything. Each lookup asks for the full
 * record if the loaded copy was cut. It then refills the account list model and emits changed,
 * which every property shares. Edits write straight into the shared record and put it back through
 * the replica, and only while it is loaded. Copy actions and account reads go by index into the
 * record's items; history goes by account id.
 */
#include "EntryModel.h"

#include "AccountEditing.h"
#include "EntryDates.h"
#include "FieldText.h"
#include "SecretClipboard.h"
#include "app/GeneratorPreference.h"
#include "app/ServiceRegistry.h"
#include "app/Texts.h"
#include "components/Toasts.h"

EntryModel::EntryModel(QObject* parent)
    : QObject(parent)
    , m_accounts(this)
{
}

void EntryModel::setAppState(AppState* state)
{
    // set() reports whether the state really changed. The connection made in its callback is what
    // keeps the entry current afterwards.
    const bool changed = m_state.set(state, this, [this](AppState* s) {
        connect(s, &AppState::recordsChanged, this, [this](const ReplicaChange& change) {
            // Its own record, any category (the chip's name and colour), or everything.
            if (change.kind == ReplicaChange::Reloaded || change.collection != QLatin1String(Vault::kTypeName)
                || change.ids.contains(m_vaultId))
                lookUp();
        });
    });
    if (!changed)
        return;
    lookUp();
    emit appStateChanged();
}

void EntryModel::setVaultId(const QString& id)
{
    if (m_vaultId == id)
        return;
    m_vaultId = id;
    // An empty id leaves m_vault null, so found and editable both become false.
    lookUp();
    emit vaultIdChanged();
}

void EntryModel::lookUp()
{
    // Found again on every change: a record replaced by another device's change is a new object.
    m_vault = m_state && !m_vaultId.isEmpty() ? m_state->replica().find<Vault>(m_vaultId) : nullptr;
    fetchFullIfCut();
    m_accounts.setItems(m_vault ? m_vault->items : QList<VaultItem>());
    emit changed();
}

void EntryModel::fetchFullIfCut()
{
    // m_fetching stops a second request for the same id when other record changes call lookUp
    // before the fetch has finished.
    if (!m_vault || m_vault->loaded || m_fetching == m_vault->id)
        return;
    m_fetching = m_vault->id;
    // self lets both continuations do nothing to the model if it is destroyed before the fetch
    // ends.
    QPointer<EntryModel> self(this);
    m_state->replica()
        .fetchFull<Vault>(m_vault->id)
        .then(this,
              [self](const std::shared_ptr<Vault>&) {
                  if (self)
                      self->m_fetching.clear(); // the Replica's change has looked the entry up again
              })
        .onFailed(this, [self](const std::exception& e) {
            // m_fetching is cleared on failure too, so a later lookUp of the still-cut record
            // tries again.
            qWarning("cannot read the full entry: %s", e.what());
            Toasts::show(Texts::tr(QStringLiteral("读取失败")));
            if (self)
                self->m_fetching.clear();
        });
}

void EntryModel::store()
{
    // A cut copy is never stored from here: its texts are not the whole entry.
    if (editable() && m_state)
        m_state->replica().put(m_vault);
}

void EntryModel::accountGone() const
{
    Toasts::show(Texts::tr(QStringLiteral("该账号已被删除")));
}

QString EntryModel::title() const
{
    return m_vault ? m_vault->title : QString();
}

QString EntryModel::content() const
{
    return m_vault ? m_vault->content : QString();
}

QString EntryModel::categoryId() const
{
    return m_vault ? m_vault->category : QString();
}

QString EntryModel::categoryName() const
{
    // A category missing from the state gives an empty name, not the raw id.
    const auto category = m_vault && m_state ? m_state->findCategory(m_vault->category) : nullptr;
    return category ? Texts::tr(category->name) : QString();
}

QColor EntryModel::categoryColor() const
{
    const auto category = m_vault && m_state ? m_state->findCategory(m_vault->category) : nullptr;
    // An entry whose category is gone shows a neutral chip.
    return QColor::fromRgba(quint32(category ? category->color : Category::kDefaultColor));
}

QString EntryModel::createdText() const
{
    return m_vault ? EntryDates::format(m_vault->createdAt) : QString();
}

QStringList EntryModel::attachments() const
{
    return m_vault ? m_vault->attachments : QStringList();
}

QVariantList EntryModel::accounts() const
{
    QVariantList list;
    if (!m_vault)
        return list;
    // hasHistory is true whenever item.password is not empty. The password shown is
    // currentPassword().
    for (const VaultItem& item : m_vault->items) {
        list.push_back(QVariantMap { { QStringLiteral("id"), item.id },
                                     { QStringLiteral("username"), item.username },
                                     { QStringLiteral("password"), item.currentPassword() },
                                     { QStringLiteral("remark"), item.remark },
                                     { QStringLiteral("hasHistory"), !item.password.isEmpty() } });
    }
    return list;
}

QVariantMap EntryModel::account(int index) const
{
    const VaultItem* account = item(index);
    if (!account)
        return {};
    return { { QStringLiteral("id"), account->id },
             { QStringLiteral("username"), account->username },
             { QStringLiteral("password"), account->currentPassword() },
             { QStringLiteral("remark"), account->remark },
             { QStringLiteral("hasHistory"), !account->password.isEmpty() } };
}

void EntryModel::setTitle(const QString& text)
{
    const QString title = FieldText::singleLine(text);
    // The cleaned title is what gets compared, so a paste that only added line breaks stores
    // nothing.
    if (!editable() || m_vault->title == title)
        return;
    m_vault->title = title;
    store();
}

void EntryModel::setContent(const QString& content)
{
    if (!editable() || m_vault->content == content)
        return;
    m_vault->content = content;
    store();
}

void EntryModel::setCategory(const QString& categoryId)
{
    if (!editable())
        return;
    // There is no equality check here: choosing the same category still stores the record.
    m_vault->category = categoryId;
    store();
}

bool EntryModel::saveAccount(const QString& accountId, const QString& username, const QString& password,
                             const QString& remark)
{
    // Emptiness is judged on the raw texts and before editable(), so an empty account is refused
    // even while the full texts are loading.
    if (AccountEditing::isEmpty(username, password, remark)) {
        // At the top: the editor stands at the bottom of the window.
        Toasts::show(Texts::tr(QStringLiteral("请填写用户名、密码或备注")), Toasts::Top);
        return false;
    }
    // Returns true while the record is not editable, so the editor closes although nothing was
    // saved.
    if (!editable())
        return true;
    // User name and password are single lines, whatever reached the editor.
    if (!AccountEditing::save(*m_vault, accountId, FieldText::singleLine(username), FieldText::singleLine(password),
                              remark)) {
        accountGone();
        return true;
    }
    store();
    return true;
}

void EntryModel::removeAccount(const QString& accountId)
{
    if (!editable())
        return;
    // As in saveAccount, removing an account that is already gone only shows the toast and stores
    // nothing.
    if (!AccountEditing::remove(*m_vault, accountId)) {
        accountGone();
        return;
    }
    store();
}

const VaultItem* EntryModel::item(int index) const
{
    // Bounds are checked, so QML can pass any index; the copy actions and account() then do
    // nothing for a stale one.
    if (!m_vault || index < 0 || index >= m_vault->items.size())
        return nullptr;
    return &m_vault->items[index];
}

QStringList EntryModel::history(const QString& accountId) const
{
    // An unknown id, or no entry, gives an empty list.
    const VaultItem* account = m_vault ? AccountEditing::find(*m_vault, accountId) : nullptr;
    return account ? AccountEditing::history(*account) : QStringList();
}

QString EntryModel::generatePassword()
{
    return GeneratorPreference::generate();
}

void EntryModel::copyUsername(int index) const
{
    if (const VaultItem* account = item(index)) {
        SecretClipboard::instance().copyText(account->username);
        Toasts::show(Texts::tr(QStringLiteral("用户名已复制到剪贴板")));
    }
}

void EntryModel::copyPassword(int index) const
{
    if (const VaultItem* account = item(index)) {
        // The password goes through copySecret, while the user name goes through copyText.
        SecretClipboard::instance().copySecret(account->currentPassword());
        Toasts::show(Texts::tr(QStringLiteral("用户密码已复制到剪贴板")));
    }
}
