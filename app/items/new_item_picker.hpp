// The new-item picker's state: the kinds a user can create in their two
// groups, the row the keyboard or the pointer marks, and the arrow keys'
// move across the groups. One per picker page; main thread only.
#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <optional>

#include "item_kind.hpp"

namespace tb::app {

class NewItemPickerModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // [{title, kinds: [ItemKind]}], in order.
    Q_PROPERTY(QVariantList groups READ groupList CONSTANT)
    // The marked kind, or null.
    Q_PROPERTY(QVariant highlighted READ highlightedValue NOTIFY highlightedChanged)
    // Its raw text, empty for none.
    Q_PROPERTY(QString highlightedID READ highlightedID NOTIFY highlightedChanged)

public:
    explicit NewItemPickerModel(QObject* parent = nullptr);

    // The kinds of every group, in group order: the keyboard order.
    static QList<ItemKind> kinds();
    static QVariantList groupList();

    const std::optional<ItemKind>& highlighted() const { return highlighted_; }
    void setHighlighted(std::optional<ItemKind> kind);
    QVariant highlightedValue() const;
    QString highlightedID() const { return highlighted_ ? highlighted_->rawValue() : QString(); }

    // Marks the kind step rows on (+1 down, -1 up), clamped to the list
    // without wrapping; with nothing marked, or a kind the list does not
    // hold, Down marks the first kind and Up the last.
    Q_INVOKABLE void move(int step);
    // The pointer entered (inside) or left a row: entering marks its kind,
    // leaving keeps the mark.
    Q_INVOKABLE void hover(const tb::app::ItemKind& kind, bool inside);

signals:
    void highlightedChanged();

private:
    std::optional<ItemKind> highlighted_ = ItemKind::password;
};

}  // namespace tb::app
