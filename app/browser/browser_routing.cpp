// The browser window's ways into the item editor: editing an item, and a
// new item through the picker or of one kind, filed in the vault shown or
// the kind's home.
#include <QPointer>

#include "account.hpp"
#include "app_model.hpp"
#include "browser_view.hpp"

namespace tb::app {

void BrowserViewModel::edit(const Entry& entry) {
    setAnimated(false);
    setDirty(false);
    setChoosing(false);
    setEditing(EditorTarget::edit(entry));
}

void BrowserViewModel::newItem() {
    if (const auto kind = filter_.kind()) {
        newOfKind(*kind);
        return;
    }
    if (!showsItems()) setSection(SidebarItem::section(SidebarItem::Case::all));
    setChoosing(true);
}

QCoro::Task<> BrowserViewModel::newOfKind(ItemKind kind) {
    QPointer self(this);
    QPointer model(model_);
    if (!model) co_return;
    std::optional<Vault> target;
    if (section_.kind == SidebarItem::Case::vault) {
        for (const Vault& v : model->vaults()) {
            if (v.id != section_.payload) continue;
            // No role, as in one's own vaults, is writable.
            if (v.role != QStringLiteral("read")) target = v;
            break;
        }
    }
    if (!target) {
        const auto home = co_await model->home(kind);
        if (!self || !model) co_return;
        if (!home) {
            model->setError(model->accountModel().explain(home.error()));
            co_return;
        }
        target = *home;
    }
    auto open = [this, kind, vault = *target] {
        if (!showsItems()) setSection(SidebarItem::section(SidebarItem::Case::all));
        setAnimated(true);
        setDirty(false);
        setChoosing(false);
        setEditing(EditorTarget::fresh(kind, vault));
    };
    // An editor opened while the vault was looked up keeps what was typed
    // unless the person lets it go.
    if (editing_ && dirty_) leave(open);
    else open();
}

}  // namespace tb::app
