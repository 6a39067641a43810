/*
 * Works out the delete choices for an item from the number of vaults holding it, and carries out
 * the one picked. No vault gives an empty menu, one gives a single Delete, and two or more give a
 * removal for each vault that removal_vaults() returns, then Delete Everywhere. The setters
 * rebuild the menu, and choose() looks its index up in the menu last built.
 */
#include "delete_item_menu.hpp"

#include <QCoreApplication>
#include <QVariantMap>

#include "app_model.hpp"
#include "removal_vaults.hpp"
#include "tasks.hpp"

namespace tb::app {
namespace {

// The context has to match the one in the QT_TRANSLATE_NOOP marks below, or the lookup finds no
// translation and returns the source text.
QString tr_menu(const char* text) { return QCoreApplication::translate("DeleteItemMenu", text); }

}  // namespace

DeleteMenu delete_menu(const Entry& entry, const std::optional<QString>& inVault) {
    if (entry.vaults().isEmpty()) return {};
    if (entry.vaults().size() < 2) return {false, {{tr_menu(QT_TRANSLATE_NOOP("DeleteItemMenu", "Delete")), {}, true}}};
    DeleteMenu menu{true, {}};
    for (const Vault& v : removal_vaults(entry, inVault.value_or(QString())))
        menu.choices.append({tr_menu(QT_TRANSLATE_NOOP("DeleteItemMenu", "Remove from “%1”")).arg(v.title()), v, false});
    menu.choices.append({tr_menu(QT_TRANSLATE_NOOP("DeleteItemMenu", "Delete Everywhere")), {}, true});
    return menu;
}

DeleteItemMenuModel::DeleteItemMenuModel(QObject* parent) : QObject(parent) {}

QObject* DeleteItemMenuModel::modelObject() const { return model_; }

void DeleteItemMenuModel::setModel(QObject* model) {
    auto* next = qobject_cast<AppModel*>(model);
    if (next == model_) return;
    model_ = next;
    emit modelChanged();
}

QVariant DeleteItemMenuModel::entryValue() const { return entry_ ? QVariant::fromValue(*entry_) : QVariant(); }

void DeleteItemMenuModel::setEntryValue(const QVariant& entry) {
    std::optional<Entry> next;
    // A value of any other type, such as undefined from QML, leaves next empty and so empties the
    // menu.
    if (entry.metaType() == QMetaType::fromType<Entry>()) next = entry.value<Entry>();
    if (next == entry_) return;
    entry_ = std::move(next);
    emit entryChanged();
    rebuild();
}

void DeleteItemMenuModel::setInVault(const QString& id) {
    if (id == inVault_) return;
    inVault_ = id;
    emit inVaultChanged();
    rebuild();
}

// Keeps the order of menu_.choices and drops none, because a row's position is the index choose()
// expects.
QVariantList DeleteItemMenuModel::choiceList() const {
    QVariantList out;
    for (const DeleteChoice& c : menu_.choices)
        out.append(QVariantMap{{QStringLiteral("text"), c.text}, {QStringLiteral("destructive"), c.destructive}});
    return out;
}

void DeleteItemMenuModel::rebuild() {
    DeleteMenu next;
    if (entry_) next = delete_menu(*entry_, inVault_.isEmpty() ? std::nullopt : std::optional(inVault_));
    if (next == menu_) return;
    menu_ = std::move(next);
    emit menuChanged();
}

void DeleteItemMenuModel::choose(int index) {
    // An index outside the current menu is ignored, as a rebuild may have shortened it.
    if (!entry_ || !model_ || index < 0 || index >= menu_.choices.size()) return;
    // Tied to the model, not to this menu, which may be gone by then.
    spawn(model_, [model = model_, entry = *entry_, from = menu_.choices[index].from] {
        if (model) model->deleteItem(entry, from);
    });
}

}  // namespace tb::app
