/*
 * Lists the creatable kinds for the picker and tracks which one is marked. Keyboard moves and
 * pointer hovering both end in one setter, which signals only real changes. Moves run over the
 * groups joined into one flat list, so they cross group borders.
 */
#include "new_item_picker.hpp"

#include <QVariantMap>
#include <algorithm>

namespace tb::app {

NewItemPickerModel::NewItemPickerModel(QObject* parent) : QObject(parent) {}

QList<ItemKind> NewItemPickerModel::kinds() {
    QList<ItemKind> out;
    for (const KindGroup& g : ItemKind::creatableGroups()) out.append(g.kinds);
    return out;
}

QVariantList NewItemPickerModel::groupList() {
    QVariantList out;
    for (const KindGroup& g : ItemKind::creatableGroups()) {
        QVariantList kinds;
        for (ItemKind k : g.kinds) kinds.append(QVariant::fromValue(k));
        out.append(QVariantMap{{QStringLiteral("title"), g.title}, {QStringLiteral("kinds"), kinds}});
    }
    return out;
}

void NewItemPickerModel::setHighlighted(std::optional<ItemKind> kind) {
    if (kind == highlighted_) return;
    highlighted_ = kind;
    emit highlightedChanged();
}

QVariant NewItemPickerModel::highlightedValue() const {
    return highlighted_ ? QVariant::fromValue(*highlighted_) : QVariant();
}

void NewItemPickerModel::move(int step) {
    const QList<ItemKind> all = kinds();
    if (all.isEmpty() || step == 0) return;
    const qsizetype found = highlighted_ ? all.indexOf(*highlighted_) : -1;
    // Places an unmarked start just outside the list. With five kinds, Down goes from -1 to 0, the
    // first, and Up from 5 to 4, the last.
    const qsizetype at = found >= 0 ? found : step > 0 ? -1 : all.size();
    setHighlighted(all[std::clamp<qsizetype>(at + step, 0, all.size() - 1)]);
}

void NewItemPickerModel::hover(const ItemKind& kind, bool inside) {
    if (inside) setHighlighted(kind);
}

}  // namespace tb::app
