#include "EntryModel.h"

#include "AccountEditing.h"
#include "EntryDates.h"
#include "FieldText.h"
#include "SecretClipboard.h"
#include "app/ServiceRegistry.h"
#include "app/Texts.h"
#include "components/Toasts.h"
#include "data/PasswordGenerator.h"
#include "files/AttachmentService.h"

#include <QDesktopServices>
#include <QUrl>

EntryModel::EntryModel(QObject* parent)
    : QObject(parent)
    , m_accounts(this)
{
}

void EntryModel::setAppState(AppState* state)
{
    if (m_state == state)
        return;
    if (m_state)
        disconnect(m_state, nullptr, this, nullptr);
    m_state = state;
    if (m_state)
        connect(m_state, &AppState::changed, this, &EntryModel::lookUp);
    lookUp();
    emit appStateChanged();
}

void EntryModel::setVaultId(const QString& id)
{
    if (m_vaultId == id)
        return;
    m_vaultId = id;
    lookUp();
    emit vaultIdChanged();
}

void EntryModel::lookUp()
{
    // Found again on every change: a record replaced by another device's change is a new object.
    m_vault = m_state && !m_vaultId.isEmpty() ? m_state->replica().find<Vault>(m_vaultId) : nullptr;
    m_accounts.setItems(m_vault ? m_vault->items : QList<VaultItem>());
    emit changed();
}

void EntryModel::store()
{
    if (m_vault && m_state)
        m_state->replica().put(m_vault);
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
    for (const VaultItem& item : m_vault->items) {
        list.push_back(QVariantMap { { QStringLiteral("username"), item.username },
                                     { QStringLiteral("password"), item.currentPassword() },
                                     { QStringLiteral("remark"), item.remark } });
    }
    return list;
}

QVariantMap EntryModel::account(int index) const
{
    const VaultItem* account = item(index);
    if (!account)
        return {};
    return { { QStringLiteral("username"), account->username },
             { QStringLiteral("password"), account->currentPassword() },
             { QStringLiteral("remark"), account->remark } };
}

void EntryModel::setTitle(const QString& text)
{
    const QString title = FieldText::singleLine(text);
    if (!m_vault || m_vault->title == title)
        return;
    m_vault->title = title;
    store();
}

void EntryModel::setContent(const QString& content)
{
    if (!m_vault || m_vault->content == content)
        return;
    m_vault->content = content;
    store();
}

void EntryModel::setCategory(const QString& categoryId)
{
    if (!m_vault)
        return;
    m_vault->category = categoryId;
    store();
}

void EntryModel::saveAccount(int index, const QString& username, const QString& password, const QString& remark)
{
    if (!m_vault)
        return;
    // User name and password are single lines, whatever reached the editor.
    AccountEditing::save(*m_vault, index, FieldText::singleLine(username), FieldText::singleLine(password), remark);
    store();
}

void EntryModel::removeAccount(int index)
{
    if (m_vault && AccountEditing::remove(*m_vault, index))
        store();
}

const VaultItem* EntryModel::item(int index) const
{
    if (!m_vault || index < 0 || index >= m_vault->items.size())
        return nullptr;
    return &m_vault->items[index];
}

QStringList EntryModel::history(int index) const
{
    const VaultItem* account = item(index);
    return account ? AccountEditing::history(*account) : QStringList();
}

QString EntryModel::currentPassword(int index) const
{
    const VaultItem* account = item(index);
    return account ? account->currentPassword() : QString();
}

QString EntryModel::generatePassword()
{
    return PasswordGenerator::generate();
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
        SecretClipboard::instance().copySecret(account->currentPassword());
        Toasts::show(Texts::tr(QStringLiteral("用户密码已复制到剪贴板")));
    }
}

void EntryModel::openAttachment(const QString& name) const
{
    if (!m_vault)
        return;
    const QString folder = ServiceRegistry::get<AttachmentService>().folderOf(m_vault->id);
    if (folder.isEmpty() || name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\'))
        || name == QLatin1String(".."))
        return;
    QDesktopServices::openUrl(QUrl::fromLocalFile(folder + QLatin1Char('/') + name));
}
