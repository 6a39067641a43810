// The detail page's actions: the More menu's entries and what they do,
// the Vaults card's rows, and the delete flow with its dialog. Each task
// works on the values of the moment it was started; none is cancelled.
#include <QPointer>

#include "account.hpp"
#include "app_model.hpp"
#include "clipboard.hpp"
#include "item_detail.hpp"
#include "item_editor.hpp"
#include "removal_vaults.hpp"
#include "vaults_card.hpp"

namespace tb::app {
namespace {

// Accepts exactly a Vault and attempts no conversion; undefined or any other type gives none.
std::optional<Vault> vault_of(const QVariant& v) {
    if (v.metaType() != QMetaType::fromType<Vault>()) return std::nullopt;
    return v.value<Vault>();
}

QVariantList variants(const QList<Vault>& vaults) {
    QVariantList out;
    for (const Vault& v : vaults) out.append(QVariant::fromValue(v));
    return out;
}

QString explained(AppModel& model, const AppError& error) { return model.accountModel().explain(error); }

// A failed write into that vault, in the words of the model's workspace.
QString explained(AppModel& model, const AppError& error, const Vault& vault, const QString& name) {
    // Kept in a local because explain() gets a pointer into it, which must stay valid for the
    // call.
    const std::optional<Workspace> in = model.workspace();
    return ItemEditorModel::explain(error, vault, name, in ? &*in : nullptr);
}

}  // namespace

QList<MoreEntry> ItemDetailModel::moreEntries() const {
    return MoreMenu::entries({entry_, here(), otherVaults(), inVault_, readOnly_});
}

QVariantList ItemDetailModel::moreEntryList() const {
    QVariantList out;
    for (const MoreEntry& e : moreEntries()) out.append(e.toVariant());
    return out;
}

QVariantMap ItemDetailModel::vaultsCardValue() const {
    return VaultsCard::build(entry_, otherVaults(), readOnly_).toVariant();
}

QString ItemDetailModel::deleteTitle() const {
    //: %1 is the item's name.
    return tr("Delete “%1”?").arg(raw("name"));
}

QString ItemDetailModel::deleteMessage() const {
    //: %1 lists the titles of the item's vaults.
    return tr("It is in %1. Removing it from one vault keeps it in the others; deleting it everywhere moves it to "
              "Recently Deleted.")
        .arg(entry_.place());
}

QList<Vault> ItemDetailModel::deleteChoices() const { return removal_vaults(entry_, inVault_); }
QVariantList ItemDetailModel::deleteChoiceList() const { return variants(deleteChoices()); }

// A name that MoreMenu does not know is ignored. The vault matters only for addTo and moveTo,
// which do nothing without a valid one.
void ItemDetailModel::choose(const QString& name, const QVariant& vault) {
    const auto action = MoreMenu::action(name);
    if (!action) return;
    using Action = MoreEntry::Action;
    switch (*action) {
    case Action::copyValue:
        if (model_) model_->clipboard().copy(raw("value"));
        break;
    case Action::copyUsername:
        if (model_) model_->clipboard().copy(raw("username"));
        break;
    case Action::showQR: setShowingQR(true); break;
    case Action::divider: break;
    case Action::addTo:
        if (auto v = vault_of(vault)) addTo(*v);
        break;
    case Action::moveTo:
        if (auto v = vault_of(vault)) move(*v);
        break;
    // Wrapped in an optional to reach the overload that takes a vault directly instead of a
    // QVariant.
    case Action::removeHere: deleteFrom(std::optional(here())); break;
    case Action::duplicate: duplicate(); break;
    case Action::share: setSharing(true); break;
    case Action::sharingHistory: setSharingHistory(true); break;
    case Action::history: setHistory(true); break;
    case Action::remove:
        // With fewer than two vaults there is nothing to choose between, so the deletion starts at
        // once; with two or more the dialog asks first.
        if (entry_.vaults().size() < 2) deleteFrom(std::optional<Vault>());
        else setAskDelete(true);
        break;
    }
}

// Anything that is not a Vault becomes none, which stands for every vault, so a caller that means
// one vault must pass a real Vault.
void ItemDetailModel::deleteFrom(const QVariant& vault) { deleteFrom(vault_of(vault)); }

void ItemDetailModel::startAddTo(const QVariant& vault) {
    if (auto v = vault_of(vault)) addTo(*v);
}

QCoro::Task<> ItemDetailModel::addTo(Vault vault) {
    const QPointer<AppModel> model = model_;
    if (!model) co_return;
    // Entry and name are copied before the wait, so a failure is reported for the item the task
    // began with, even if the page shows another by then.
    const Entry entry = entry_;
    const QString name = raw("name");
    const auto added = co_await model->addToVault(entry, vault);
    // The model is tested again because it may have been destroyed during the wait.
    if (!added && model) model->setError(explained(*model, added.error(), vault, name));
}

QCoro::Task<> ItemDetailModel::move(Vault to) {
    const QPointer<AppModel> model = model_;
    if (!model) co_return;
    const Entry entry = entry_;
    // The source vault is fixed before the wait; a failure is explained in terms of the
    // destination.
    const Vault from = here();
    const QString name = raw("name");
    const auto moved = co_await model->move(entry, from, to);
    if (!moved && model) model->setError(explained(*model, moved.error(), to, name));
}

QCoro::Task<> ItemDetailModel::duplicate() {
    QPointer self(this);
    const QPointer<AppModel> model = model_;
    if (!model) co_return;
    const Entry entry = entry_;
    const auto copied = co_await model->duplicate(entry, std::nullopt);
    // The result has two layers: the call can fail, or succeed without handing back a new item, in
    // which case nothing is emitted.
    if (!copied) {
        if (model) model->setError(explained(*model, copied.error()));
        co_return;
    }
    if (*copied && self) emit moved(**copied);
}

void ItemDetailModel::deleteFrom(std::optional<Vault> from) {
    const QPointer<AppModel> model = model_;
    if (!model) return;
    // Decided before the deletion, while the entry still lists its vaults. For an item in A and B
    // seen in A's list, removing it from A or everywhere leaves the page; removing it from B does
    // not.
    const bool leaves = !from || entry_.vaults().size() == 1 || from->id == inVault_;
    // The lambda captures nothing and gets everything as parameters, which are copied into the
    // coroutine. Captures would live in the temporary lambda object, which is gone after this
    // statement while the coroutine still waits.
    [](QPointer<ItemDetailModel> self, QPointer<AppModel> model, Entry entry, std::optional<Vault> from,
       bool leaves) -> QCoro::Task<> {
        co_await model->deleteItem(std::move(entry), std::move(from));
        // Emitted once deleteItem() has finished, and only if the page's model still exists.
        if (leaves && self) emit self->deleted();
    }(this, model, entry_, std::move(from), leaves);
}

}  // namespace tb::app
