#pragma once

#include "AppStateLink.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

// The categories as the panel, the drop-downs and the move sheet list them, with the number of entries that
// match the keyword. Also the rules of the category dialog: the palette and the colour choice.
class CategoryListModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(AppState* appState READ appState WRITE setAppState NOTIFY appStateChanged)
    Q_PROPERTY(Part part READ part WRITE setPart NOTIFY partChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    // get() of the current category: the list pane's title and colour.
    Q_PROPERTY(QVariantMap current READ current NOTIFY currentChanged)

public:
    enum class Part {
        Fixed, // "全部密码" and "未分类"
        Stored, // the stored top-level categories
        Choices, // everything but "全部密码": where an entry can go
        All,
    };
    Q_ENUM(Part)

    enum Role {
        IdRole = Qt::UserRole + 1,
        NameRole, // looked up through the texts
        ColorRole,
        CountRole,
        CurrentRole,
        FixedRole,
        IconRole, // "all", "uncategorized", "outline" or "filled"
    };

    explicit CategoryListModel(QObject* parent = nullptr);

    AppState* appState() const { return m_state; }
    void setAppState(AppState* state);
    Part part() const { return m_part; }
    void setPart(Part part);
    int count() const { return int(m_rows.size()); }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    Q_INVOKABLE QVariantMap get(const QString& id) const;
    // The row of the category, or -1.
    Q_INVOKABLE int rowOf(const QString& id) const;
    Q_INVOKABLE void select(const QString& id);
    // A new category with this name and colour, after every other one.
    Q_INVOKABLE void add(const QString& name, const QColor& color);
    Q_INVOKABLE void save(const QString& id, const QString& name, const QColor& color);
    Q_INVOKABLE void remove(const QString& id);
    // The question before remove(): says how many entries go with the category, whatever the keyword.
    Q_INVOKABLE QString deleteQuestion(const QString& id) const;
    Q_INVOKABLE void move(const QString& draggedId, const QString& targetId, bool after);
    // Where a dragged row would land on a row: "" when the dragged copy's middle is not over the row, else
    // "before" when the copy's top is above the row's top and "after" otherwise. Positions are in one item's
    // coordinates.
    Q_INVOKABLE static QString dropSide(qreal draggedTop, qreal draggedHeight, qreal rowTop, qreal rowHeight);

    QVariantMap current() const;

signals:
    void appStateChanged();
    void partChanged();
    void countChanged();
    void currentChanged();

private:
    void rebuild();

    AppStateLink m_state;
    Part m_part = Part::All;
    RecordList<Category> m_rows;
    QHash<QString, int> m_counts;
};
