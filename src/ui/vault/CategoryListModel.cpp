/*
 * Lists categories from AppState for the QML views, as one of four slices of the category list,
 * with per-category counts of visible entries. Any change of records, keyword or note search
 * triggers rebuild, which refreshes the rows in place when they are unchanged and resets the model
 * otherwise. Edits go back through AppState or the Replica: add, save, remove and move each act on
 * the record found by id, and do nothing without a state.
 */
#include "CategoryListModel.h"

#include "CategoryColors.h"
#include "app/ErrorZone.h"
#include "app/Texts.h"
#include "data/AppException.h"

CategoryListModel::CategoryListModel(QObject* parent)
    : QAbstractListModel(parent)
{
}

void CategoryListModel::setAppState(AppState* state)
{
    // Counts follow every record and the keyword; the rows follow the categories.
    const bool changed = m_state.set(state, this, [this](AppState* s) {
        connect(s, &AppState::recordsChanged, this, &CategoryListModel::rebuild);
        connect(s, &AppState::keywordChanged, this, &CategoryListModel::rebuild);
        connect(s, &AppState::searchNotesChanged, this, &CategoryListModel::rebuild);
        connect(s, &AppState::currentCategoryIdChanged, this, &CategoryListModel::currentChanged);
    });
    if (!changed)
        return;
    rebuild();
    emit appStateChanged();
}

QVariantMap CategoryListModel::current() const
{
    // Without a state, get still returns an empty map, because it needs a state to look the id up.
    return get(m_state ? m_state->currentCategoryId() : QString::fromLatin1(Category::kAllId));
}

void CategoryListModel::setPart(Part part)
{
    if (m_part == part)
        return;
    m_part = part;
    rebuild();
    emit partChanged();
}

void CategoryListModel::rebuild()
{
    RecordList<Category> rows;
    if (m_state) {
        const RecordList<Category> list = m_state->categoryList();
        // The slices are taken by position. For a list of five, Fixed gives rows 0–1, Stored gives
        // rows 2–4, Choices gives rows 1–4 and All gives rows 0–4.
        switch (m_part) {
        case Part::Fixed:
            rows = list.mid(0, 2);
            break;
        case Part::Stored:
            rows = list.mid(2);
            break;
        case Part::Choices:
            rows = list.mid(1);
            break;
        case Part::All:
            rows = list;
            break;
        }
        // The counts are read again even when the rows stay the same, since any record or keyword
        // change can alter them.
        m_counts = m_state->visibleCounts();
    }
    emit currentChanged(); // its name or colour may have changed
    // The list is short: same rows mean a refresh in place, so that a drag or an open row is not disturbed.
    if (rows == m_rows) {
        if (!m_rows.isEmpty())
            emit dataChanged(index(0), index(count() - 1));
        return;
    }
    const int before = count();
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
    if (count() != before)
        emit countChanged();
}

int CategoryListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : count();
}

QVariant CategoryListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const Category& c = *m_rows[index.row()];
    const QColor color = QColor::fromRgba(quint32(c.color));
    switch (role) {
    case IdRole:
        return c.id;
    case NameRole:
        // The displayed name goes through Texts::tr; get() returns both the stored name and the
        // translated one.
        return Texts::tr(c.name);
    case ColorRole:
        return color;
    case CountRole:
        // An id missing from the counts gives a default-constructed value.
        return m_counts.value(c.id);
    case CurrentRole:
        return m_state && m_state->currentCategoryId() == c.id;
    case FixedRole:
        return c.isPseudo();
    case IconRole:
        return CategoryColors::iconKind(c.id, color);
    default:
        return {};
    }
}

QHash<int, QByteArray> CategoryListModel::roleNames() const
{
    return { { IdRole, "categoryId" },    { NameRole, "name" },       { ColorRole, "categoryColor" },
             { CountRole, "entryCount" }, { CurrentRole, "current" }, { FixedRole, "fixed" },
             { IconRole, "iconKind" } };
}

QVariantMap CategoryListModel::get(const QString& id) const
{
    const auto c = m_state ? m_state->findCategory(id) : nullptr;
    if (!c)
        return {};
    return { { QStringLiteral("categoryId"), c->id },
             { QStringLiteral("name"), c->name },
             { QStringLiteral("displayName"), Texts::tr(c->name) },
             { QStringLiteral("categoryColor"), QColor::fromRgba(quint32(c->color)) },
             { QStringLiteral("fixed"), c->isPseudo() } };
}

int CategoryListModel::rowOf(const QString& id) const
{
    for (qsizetype row = 0; row < m_rows.size(); ++row) {
        if (m_rows[row]->id == id)
            return int(row);
    }
    return -1;
}

void CategoryListModel::select(const QString& id)
{
    if (m_state)
        m_state->selectCategory(id);
}

void CategoryListModel::add(const QString& name, const QColor& color)
{
    if (!m_state)
        return;
    // The colour is stored as the QColor's ARGB value, which data() reads back with fromRgba.
    auto category = std::make_shared<Category>(Category::create(name, qint64(color.rgba())));
    m_state->addCategory(category);
}

void CategoryListModel::save(const QString& id, const QString& name, const QColor& color)
{
    if (!m_state)
        return;
    // The record the Replica holds is edited and then put back whole.
    const auto category = m_state->replica().find<Category>(id);
    if (!category)
        return;
    category->name = name;
    category->color = qint64(color.rgba());
    m_state->replica().put(category);
}

void CategoryListModel::remove(const QString& id)
{
    if (!m_state)
        return;
    if (const auto category = m_state->replica().find<Category>(id)) {
        ErrorZone::watch(m_state->deleteCategory(category), m_state);
    }
}

QString CategoryListModel::deleteQuestion(const QString& id) const
{
    qsizetype entries = 0;
    if (m_state) {
        // Counts every Vault in the Replica that has this category, not only the ones visible
        // under the current search, as the count role does.
        for (const auto& vault : m_state->replica().list<Vault>()) {
            if (vault->category == id)
                ++entries;
        }
    }
    if (entries == 0)
        return Texts::tr(QStringLiteral("确认删除此分类？"));
    return Texts::format(Texts::tr(QStringLiteral("确认删除此分类及其中 %1 个密码？")), { QString::number(entries) });
}

void CategoryListModel::move(const QString& draggedId, const QString& targetId, bool after)
{
    if (!m_state)
        return;
    const auto dragged = m_state->replica().find<Category>(draggedId);
    const auto target = m_state->replica().find<Category>(targetId);
    // Dropping a category onto itself does nothing.
    if (dragged && target && dragged != target) {
        ErrorZone::watch(m_state->moveCategory(dragged, target, after), m_state);
    }
}

QString CategoryListModel::dropSide(qreal draggedTop, qreal draggedHeight, qreal rowTop, qreal rowHeight)
{
    // The dragged item's middle decides which row it is over, and its top decides the side. For
    // example, top 90 and height 40 give a middle of 110. Over a row spanning 100 to 150 the
    // result is "before", since 90 is less than 100. Over a row spanning 60 to 110 the result is
    // empty, since 110 is not below 110.
    const qreal middle = draggedTop + draggedHeight / 2;
    if (middle < rowTop || middle >= rowTop + rowHeight)
        return {};
    return draggedTop < rowTop ? QStringLiteral("before") : QStringLiteral("after");
}
