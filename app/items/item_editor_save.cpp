// Saving the editor: the name check, the one-time-code setup normalised by
// the core, the "secrets_set" arguments per kind, the answer's duplicates
// and the Add That Item answer, and the sentence for a failed write.
#include <QJsonArray>

#include "account.hpp"
#include "app_model.hpp"
#include "core.hpp"
#include "item_editor.hpp"
#include "json.hpp"
#include "text.hpp"

namespace tb::app {
namespace {

using json::key;

// The first duplicate in another vault, else the first.
const Duplicate& chosen(const QList<Duplicate>& duplicates, const QString& vaultID) {
    // With vaultID "a" and duplicates in "a", then "b", the one in "b" is chosen. The list must
    // not be empty, because front() needs an element, and the result refers into the list, so it
    // must not outlive it.
    for (const Duplicate& d : duplicates)
        if (d.vaultID != vaultID) return d;
    return duplicates.front();
}

bool filedIn(const Entry& entry, const QString& vaultID) {
    for (const Vault& v : entry.vaults())
        if (v.id == vaultID) return true;
    return false;
}

// Looks only at the entries the model has loaded, so the answer is as old as the last read. With a
// vaultID the entry must also be filed there, and one entry can be in several vaults.
bool holds(const AppModel& model, const QString& id, const std::optional<QString>& vaultID = std::nullopt) {
    for (const Entry& e : model.entries())
        if (e.id() == id && (!vaultID || filedIn(e, *vaultID))) return true;
    return false;
}

}  // namespace

bool ItemEditorModel::nameGiven() {
    if (!text::trimBlank(name_).isEmpty()) return true;
    setNeedsName(true);
    setTitleFocused(true);
    return false;
}

// Reads the state without changing it, so whatever must be sent, such as the totp link save() gets
// from the core, has to be set before this is called.
QJsonObject ItemEditorModel::saveArguments() const {
    QJsonArray fields;
    // A row with a blank name is left out whatever its value; the others go with their name as
    // typed, not trimmed.
    for (const CustomField& f : fields_)
        if (!text::trimBlank(f.name).isEmpty())
            fields.append(QJsonObject{{key("name"), f.name}, {key("value"), f.value}, {key("kind"), f.kind}});
    QJsonObject args{{key("name"), text::trimBlank(name_)}, {key("value"), value_}, {key("kind"), kind_.rawValue()},
                     {key("username"), username_}, {key("url"), url_}, {key("note"), note_}, {key("fields"), fields}};
    if (const auto& entry = target_.entry) {
        // An item with an id keeps its vault; one without is found by its
        // vault and former name.
        if (const auto id = entry->itemID()) {
            args.insert(key("id"), *id);
        } else {
            args.insert(key("vault"), entry->vault().id);
            args.insert(key("old_name"), json::text(entry->raw(), key("name")));
        }
        const QJsonValue rotate = entry->raw().value(key("rotate_days"));
        // The editor has no property for this number, so it is passed on from the loaded item as
        // it was read.
        if (rotate.isDouble()) args.insert(key("rotate_days"), rotate);
    } else if (vault_) {
        args.insert(key("vault"), vault_->id);
    }
    // The key is left out when there is no totp, which differs from sending an empty text.
    if (totp_) args.insert(key("totp"), *totp_);
    if (kind_ == ItemKind::card) {
        QJsonObject card{{key("holder"), holder_}, {key("expiry"), expiry_}, {key("cvv"), cvv_}, {key("pin"), pin_}};
        args.insert(key("card"), card);
    }
    if (kind_ == ItemKind::identity) {
        QJsonObject identity;
        for (auto it = identity_.begin(); it != identity_.end(); ++it) identity.insert(it.key(), it.value());
        args.insert(key("identity"), identity);
    }
    if (!kind_.detailSpecs().empty()) {
        QJsonObject details;
        // Blank details are dropped here, whereas the identity texts above are sent even when
        // empty.
        for (auto it = details_.begin(); it != details_.end(); ++it)
            if (!text::trimBlank(it.value()).isEmpty()) details.insert(it.key(), it.value());
        args.insert(key("details"), details);
    }
    return args;
}

// Every wait below can outlive the editor or the model, so both are held as QPointers and tested
// again before use. Name and vault are copied up front for the same reason. Each way out with a
// live editor must clear busy_, or later saves would return at the first line.
QCoro::Task<> ItemEditorModel::save() {
    if (busy_) co_return;
    if (!vault_ || !model_) co_return;
    if (!nameGiven()) co_return;
    QPointer self(this);
    QPointer model = model_;
    setBusy(true);
    const QString name = text::trimBlank(name_);
    const Vault vault = *vault_;

    // An item that already has a code skips this, and text in totpInput_ is then ignored. A setup
    // the core can't parse ends the save before anything is stored.
    if (!hasTotp_) {
        const QString setup = text::trimBlank(totpInput_);
        if (!setup.isEmpty()) {
            QString method = QStringLiteral("totp_parse");
            QJsonObject params{{key("uri"), setup}};
            const auto parsed = co_await Core::call(std::move(method), std::move(params));
            if (!self) co_return;
            if (!parsed) {
                setProblem(explainHere(parsed.error(), name));
                setBusy(false);
                co_return;
            }
            // The core's normalised link, not what was typed.
            setTotp(json::maybe_text(parsed->toObject(), key("uri")));
        }
    }
    if (!model) {
        setBusy(false);
        co_return;
    }

    // Copied before the wait, because target_ goes with the editor and the rename below may run
    // after the editor is gone.
    const std::optional<Entry> edited = target_.entry;
    QJsonObject args = saveArguments();
    const auto stored = co_await model->save(std::move(args));
    if (!stored) {
        if (!self) co_return;
        setProblem(explainHere(stored.error(), name));
        setBusy(false);
        co_return;
    }
    // The reply's id comes first, then the edited item's own. A new item without an id in the
    // reply falls back to vault and name: vault "v1" and name "token" give "v1/token".
    const QString savedID = stored->id ? *stored->id : edited ? edited->id() : vault.id + QLatin1Char('/') + name;
    // Favourite and recent place follow a renamed list identity.
    if (edited && edited->id() != savedID && model) model->prefs()->rename(edited->id(), savedID);
    // Tested only after the rename, which needs just the model and so still happens when the page
    // was closed during the save.
    if (!self) co_return;
    setDirty(false);
    // For a new item with duplicates saved() is held back: the form stays open with the pair, and
    // useDuplicate() emits it later. An edited item skips the question.
    if (!edited && !stored->duplicates.isEmpty()) {
        setDuplicate(EditorDuplicate{savedID, chosen(stored->duplicates, vault.id)});
        setBusy(false);
        co_return;
    }
    emit saved(savedID);
    // A receiver of saved() may destroy the editor, so self is tested once more.
    if (self) setBusy(false);
}

QCoro::Task<> ItemEditorModel::useDuplicate(QString savedID, Duplicate other) {
    QPointer self(this);
    QPointer model = model_;
    // Without a vault or model nothing is deleted, and the item just saved is the one to show.
    if (!vault_ || !model) {
        emit saved(savedID);
        co_return;
    }
    const Vault vault = *vault_;
    const QString savedName = text::trimBlank(name_);

    std::optional<AppError> failure;
    QString method = QStringLiteral("secrets_delete");
    QJsonObject params{{key("vault"), vault.id}, {key("id"), savedID}};
    const auto removed = co_await Core::call(std::move(method), std::move(params));
    if (!removed) {
        failure = removed.error();
    } else {
        if (model) model->prefs()->forget(savedID);
        // The entries have not been read again since the delete, so this sees the earlier list. If
        // the other item is already filed in this vault, there is nothing to add.
        if (!model || !holds(*model, other.id, vault.id)) {
            method = QStringLiteral("secrets_vault_add");
            params = QJsonObject{{key("id"), other.id}, {key("vault"), vault.id}};
            const auto filed = co_await Core::call(std::move(method), std::move(params));
            if (!filed) {
                failure = filed.error();
                // What was just saved left the vault above: put it back
                // rather than leave the vault without either item. A failed
                // restore leaves it in Recently Deleted.
                method = QStringLiteral("secrets_trash_restore");
                // Restores by name, not id, which is why savedName was taken before the first
                // wait.
                params = QJsonObject{{key("vault"), vault.id}, {key("name"), savedName}};
                const auto restored = co_await Core::call(std::move(method), std::move(params));
                Q_UNUSED(restored);
            }
        }
    }
    // Must come before the check below, which asks the fresh list whether the saved item is still
    // there.
    co_await reread(model);

    // If the delete fails, or the add fails and the restore works, the reread list should hold
    // savedID and that is shown. If the restore fails too, it falls back to other.id.
    QString shown = other.id;
    if (failure) {
        if (model) {
            const std::optional<Workspace> in = model->workspace();
            model->setError(explain(*failure, vault, other.name, in ? &*in : nullptr));
            if (holds(*model, savedID)) shown = savedID;
        }
    }
    if (self) emit saved(shown);
}

QString ItemEditorModel::explain(const AppError& error, const Vault& vault, const QString& name, const Workspace* in) {
    if (error.kind == AppError::Kind::Core && error.code == QLatin1String("name_taken"))
        //: %1 is the vault's title, %2 the item's name.
        return tr("“%1” already has an item named “%2”. Open it to edit it, or use another name.")
            .arg(vault.title(), name);
    return Account::explain(error, in);
}

QString ItemEditorModel::explainHere(const AppError& error, const QString& name) const {
    const std::optional<Workspace> in = model_ ? model_->workspace() : std::nullopt;
    // The pointer refers to the local optional, so it is valid only during this call.
    return explain(error, vault_.value_or(Vault{}), name, in ? &*in : nullptr);
}

// Static and given its own QPointer, so useDuplicate() can finish the reread after the editor is
// gone.
QCoro::Task<> ItemEditorModel::reread(QPointer<AppModel> model) {
    if (!model) co_return;
    if (!model->account()) model->setSync(Sync::off());
    co_await model->readItems();
}

void ItemEditorModel::startSave() { save(); }

void ItemEditorModel::startUseDuplicate() {
    if (duplicate_) useDuplicate(duplicate_->saved, duplicate_->other);
}

void ItemEditorModel::startGenerateKey() { generateKey(); }

}  // namespace tb::app
