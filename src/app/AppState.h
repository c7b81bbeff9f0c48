#pragma once

#include "VaultIndex.h"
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
    Q_PROPERTY(bool initialized READ initialized NOTIFY initializedChanged)
    Q_PROPERTY(bool selecting READ selecting NOTIFY selectingChanged)
    Q_PROPERTY(QStringList selectedIds READ selectedIds NOTIFY selectedIdsChanged)
    Q_PROPERTY(bool narrow READ narrow WRITE setNarrow NOTIFY narrowChanged)
    Q_PROPERTY(QString keyword READ keyword NOTIFY keywordChanged)
    // Whether the keyword also finds words in the notes and the accounts' remarks; this device's preference.
    Q_PROPERTY(bool searchNotes READ searchNotes WRITE setSearchNotes NOTIFY searchNotesChanged)
    Q_PROPERTY(QString currentCategoryId READ currentCategoryId NOTIFY currentCategoryIdChanged)
    Q_PROPERTY(bool online READ online NOTIFY onlineChanged)
    Q_PROPERTY(QVariant viewRatio READ viewRatio NOTIFY viewRatioChanged)
    // Why the records could not be opened; empty while loading and after success.
    Q_PROPERTY(QString initError READ initError NOTIFY initErrorChanged)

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
    QString currentCategoryId() const { return currentCategoryRecord()->id; }
    bool online() const { return m_online; }
    QVariant viewRatio() const { return m_viewRatio; } // invalid when nothing is stored
    const QString& initError() const { return m_initError; }

    // The Setting record, or nullptr before the first load.
    std::shared_ptr<Setting> setting() const;

    // ---- The vault list

    Q_INVOKABLE void setKeyword(const QString& text);
    bool searchNotes() const { return m_index.searchNotes(); }
    // Stores the choice in the preference "searchNotes".
    void setSearchNotes(bool notes);
    // The entries shown for a category id: filtered by category and keyword; when sorted, also ordered by the
    // Setting's rules, grouped by category when group view is on, pinned entries first.
    RecordList<Vault> visibleVaults(const QString& categoryId, bool sorted);
    // visibleVaults(id, false).size() for every category id at once, in one pass.
    QHash<QString, int> visibleCounts();

    Q_INVOKABLE void startSelecting();
    Q_INVOKABLE void stopSelecting();
    Q_INVOKABLE void toggleSelected(const QString& id);
    Q_INVOKABLE void selectAllOrNone();
    Q_INVOKABLE bool isSelected(const QString& id) const { return m_selectedIds.contains(id); }
    // Moves the selected entries that still exist, with one write, then leaves selection mode.
    QFuture<void> moveSelected(const QString& categoryId);
    // Deletes the selected entries that still exist, all at once, then leaves selection mode.
    QFuture<void> deleteSelected();
    // A new entry in the current category ("0" under "全部密码"), stored and opened. Returns its id.
    Q_INVOKABLE QString addVault();
    // Deletes the entry, then its folder of attached files.
    QFuture<void> deleteVault(const std::shared_ptr<Vault>& vault);

    // ---- Categories

    // The two fixed entries, then the stored top-level categories by `order` (stable).
    RecordList<Category> categoryList() const;
    // A fixed entry or any stored category with this id, or nullptr.
    std::shared_ptr<Category> findCategory(const QString& id) const;
    std::shared_ptr<Category> currentCategoryRecord() const;
    Q_INVOKABLE void selectCategory(const QString& id);
    // Stores the category after every listed one.
    void addCategory(const std::shared_ptr<Category>& category);
    // Deletes the category with all its entries (and their files); "全部密码" becomes current if it was.
    QFuture<void> deleteCategory(const std::shared_ptr<Category>& category);
    // Puts `dragged` before or after `target` and renumbers every stored category, with one write.
    QFuture<void> moveCategory(const std::shared_ptr<Category>& dragged, const std::shared_ptr<Category>& target,
                               bool after);

signals:
    void initializedChanged();
    void selectingChanged();
    void selectedIdsChanged();
    void narrowChanged();
    void keywordChanged();
    void searchNotesChanged();
    void currentCategoryIdChanged();
    void onlineChanged();
    void viewRatioChanged();
    void initErrorChanged();
    // After every change of the Replica's lists: which collection and records, or everything after a reload.
    void recordsChanged(const ReplicaChange& change);
    // Something the user should hear about that no screen asked for (records left out of a load).
    void notice(const QString& message);

private:
    void seed();
    static QVariant storedViewRatio();
    static bool storedSearchNotes();
    void failInit(const QString& reason);
    void setSelection(bool selecting, QStringList ids);
    const VaultIndex& index();
    QString searchKey() const { return m_keyword.trimmed().toLower(); }

    bool m_selecting = false;
    QStringList m_selectedIds;
    QString m_keyword;
    QString m_currentCategoryId = QString::fromLatin1(Category::kAllId);
    QVariant m_viewRatio;
    QString m_initError;
    VaultIndex m_index;

    std::unique_ptr<Replica> m_replica;
    bool m_initialized = false;
    bool m_initStarted = false;
    bool m_subscribed = false;
    bool m_narrow = true;
    bool m_online = true;
};
