// The detail column's page for the section, editor, picker and selection,
// and what the pages' callbacks do to the window.
#include "app_model.hpp"
#include "browser_view.hpp"
#include "tasks.hpp"

namespace tb::app {

using Case = SidebarItem::Case;

// The order of the checks is the order of precedence. Trash, bucket and files pages win over
// everything, so an open editor stays in editing_ unseen until another section is shown. Then come
// the editor, the picker and the selected row. Each page's key names what it shows, so two items
// give two keys while the picker has one.
BrowserViewModel::DetailPage BrowserViewModel::detail() const {
    using Kind = DetailPage::Kind;
    DetailPage page;
    if (section_.kind == Case::trash) {
        page.kind = Kind::trash;
        page.key = QStringLiteral("trash");
        // An id no longer in the trash leaves trashed unset and the key plain "trash".
        if (model_ && !trashSelected_.isEmpty())
            for (const Trashed& t : model_->trash())
                if (t.id() == trashSelected_) {
                    page.trashed = t;
                    page.key += QLatin1Char('/') + t.id();
                    break;
                }
        return page;
    }
    if (section_.kind == Case::bucket) {
        page.kind = Kind::bucket;
        page.key = QStringLiteral("bucket/") + section_.payload;
        return page;
    }
    if (section_.kind == Case::files) {
        page.kind = Kind::files;
        page.key = QStringLiteral("files");
        return page;
    }
    if (editing_) {
        page.kind = Kind::editor;
        page.key = editing_->key();
        return page;
    }
    if (choosing_) {
        page.kind = Kind::picker;
        page.key = QStringLiteral("picker");
        return page;
    }
    if (selected_ && model_) {
        // The whole list: a row hidden by the chip or the search still
        // shows its page.
        for (const Entry& e : model_->entries())
            if (e.id() == *selected_) {
                page.kind = Kind::item;
                page.key = e.id();
                page.entry = e;
                if (section_.kind == Case::vault) page.inVault = section_.payload;
                return page;
            }
        // Passkeys are matched with a "passkey:" prefix, the same text keepSelection() puts before
        // their ids. Entries are searched first, by bare id.
        for (const Passkey& p : model_->passkeys())
            if (QStringLiteral("passkey:") + p.id == *selected_) {
                page.kind = Kind::passkey;
                page.key = *selected_;
                page.passkey = p;
                return page;
            }
    }
    // Also reached when the selected id matches no entry and no passkey.
    page.kind = Kind::empty;
    page.key = QStringLiteral("empty");
    return page;
}

QVariantMap BrowserViewModel::detailMap() const {
    // Indexed by the numeric value of Kind, so the names must stay in the order of that enum.
    static const char* const names[] = {"trash", "bucket", "files", "editor", "picker", "item", "passkey", "empty"};
    const DetailPage page = detail();
    QVariantMap out{{QStringLiteral("page"), QString::fromLatin1(names[int(page.kind)])}, {QStringLiteral("key"), page.key}};
    if (page.entry) out.insert(QStringLiteral("entry"), QVariant::fromValue(*page.entry));
    if (page.passkey) out.insert(QStringLiteral("passkey"), QVariant::fromValue(*page.passkey));
    if (page.trashed) out.insert(QStringLiteral("trashed"), QVariant::fromValue(*page.trashed));
    if (page.inVault) out.insert(QStringLiteral("inVault"), *page.inVault);
    // Dereferencing is sound because detail() gives the editor kind only while editing_ is set.
    if (page.kind == DetailPage::Kind::editor) out.insert(QStringLiteral("target"), QVariant::fromValue(*editing_));
    if (page.kind == DetailPage::Kind::bucket) {
        out.insert(QStringLiteral("bucketID"), section_.payload);
        out.insert(QStringLiteral("place"), QVariant::fromValue(bucketPlace_));
    }
    return out;
}

void BrowserViewModel::editorSaved(const QString& id) {
    setAnimated(false);
    setEditing(std::nullopt);
    // An empty id clears the selection instead of keeping the earlier one.
    setSelected(id.isEmpty() ? std::nullopt : std::optional(id));
}

void BrowserViewModel::pickerPicked(const ItemKind& kind) {
    // The picker is not closed here: newOfKind() closes it once it has a vault, so a failed lookup
    // leaves it open.
    spawn(this, [this, kind] { newOfKind(kind); });
}

void BrowserViewModel::bucketRemoved() { setSection(SidebarItem::section(Case::all)); }

}  // namespace tb::app
