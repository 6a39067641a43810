// The write side of the model's items: where a new item goes, saving,
// moving, copying and duplicating, deleting with its five-second undo, and
// the trash with restore and purge.
#include <QJsonArray>
#include <QPointer>
#include <QSet>
#include <algorithm>

#include "app_model.hpp"
#include "clock.hpp"
#include "core.hpp"
#include "json.hpp"
#include "records.hpp"

namespace tb::app {
namespace {

using json::key;

// An RFC 3339 stamp with its second fraction written to nine digits, so
// that "…:05Z" sorts below "…:05.5Z". Other texts stay as they are.
QString sortable_stamp(QString at) {
    constexpr qsizetype seconds_end = 19;  // "YYYY-MM-DDTHH:MM:SS"
    // The text must go on past the seconds and have a colon before them at index 16; anything else
    // is returned untouched.
    if (at.size() <= seconds_end || at[seconds_end - 3] != QLatin1Char(':')) return at;
    qsizetype digits_end = seconds_end;
    if (at[seconds_end] == QLatin1Char('.')) {
        // Only ASCII digits count as the fraction, since isDigit alone also accepts digits of
        // other scripts.
        digits_end = seconds_end + 1;
        while (digits_end < at.size() && at[digits_end].isDigit() && at[digits_end].unicode() < 0x80) ++digits_end;
        const qsizetype digits = digits_end - seconds_end - 1;
        // "…:05.5Z" has one digit, so eight zeros go in before the zone: "…:05.500000000Z". Nine
        // or more digits stay as they are.
        if (digits < 9) at.insert(digits_end, QString(9 - digits, QLatin1Char('0')));
    } else {
        // Needed because '.' sorts below 'Z': without the zeros, "…:05.5Z" would come before
        // "…:05Z".
        at.insert(seconds_end, QStringLiteral(".000000000"));
    }
    return at;
}

// Only the role "read" bars writing; any other role text, even an empty one, counts as writable.
bool writable(const Vault& v) { return v.role != QLatin1String("read"); }
bool personalDefault(const Vault& v) { return v.isDefault && !v.team; }

// The pointer leads into the list that was passed in, so it must be used or copied before that
// list changes, which any refresh may do to vaults_.
const Vault* first(const QList<Vault>& vaults, auto test) {
    auto it = std::find_if(vaults.begin(), vaults.end(), test);
    return it == vaults.end() ? nullptr : &*it;
}

// The object under a reply's "result"; anything else counts as empty.
QJsonObject result(const QJsonValue& reply) { return json::object(reply.toObject(), key("result")); }

}  // namespace

// Calls the core and puts a failure into the model's error text. The caller gets nothing back in
// that case and just stops; methods whose caller handles the error itself use Core::call directly.
QCoro::Task<std::optional<QJsonValue>> AppModel::reporting(QString method, QJsonObject params) {
    QPointer self(this);
    auto reply = co_await Core::call(std::move(method), std::move(params));
    if (reply) co_return std::move(*reply);
    if (self) setError(reply.error().message);
    co_return std::nullopt;
}

QCoro::Task<> AppModel::refreshAfterChange() {
    if (!account_) setSync(Sync::off());
    co_await readItems();
}

// Picks the vault for a new item. A workspace other than the default takes its first writable
// vault or fails with "vault_needed". Otherwise only writable vaults outside teams compete, and
// the personal default is the last resort, except for kinds that are for people, which go straight
// to it.
QCoro::Task<Expected<Vault>> AppModel::home(ItemKind kind) {
    QPointer self(this);
    if (auto w = workspace(); w && !w->isDefault) {
        if (const Vault* v = first(vaults_, writable)) co_return *v;
        const QString code = QStringLiteral("vault_needed");
        // The code travels with the message, so a caller can tell this case apart from other
        // failures.
        const auto problem = workspace_problem(code, &*w);
        co_return std::unexpected(AppError{problem.value_or(QString()), code});
    }
    QList<Vault> candidates;
    for (const Vault& v : vaults_)
        if (!v.teamID && writable(v)) candidates.append(v);
    const Vault* chosen = nullptr;
    // With no candidates the lookup gives null, which leads on to the refresh below.
    if (kind.forPeople() || candidates.isEmpty()) {
        chosen = first(candidates, personalDefault);
    } else {
        // With Personal and Work to choose from, Work is taken. With Personal alone nothing
        // matches, and the fallback to the first candidate gives Personal.
        chosen = first(candidates, [](const Vault& v) { return !personalDefault(v); });
        if (!chosen) chosen = &candidates.front();
    }
    if (chosen) co_return *chosen;

    // Listing the vaults makes the core create a missing personal vault.
    co_await refreshAfterChange();
    if (!self) co_return std::unexpected(AppError{tr("Couldn't make the Personal vault.")});
    // Looks in vaults_, which the refresh has replaced; candidates still holds the state from
    // before it.
    if (const Vault* made = first(vaults_, personalDefault)) co_return *made;
    co_return std::unexpected(AppError{tr("Couldn't make the Personal vault.")});
}

// The vault exists once the core has answered, so success is returned even when the model is gone;
// only the refresh depends on it.
QCoro::Task<Expected<void>> AppModel::createNamedVault(QString name) {
    QPointer self(this);
    QString method = QStringLiteral("secrets_vault_create");
    QJsonObject params{{key("name"), name}};
    const auto made = co_await Core::call(std::move(method), std::move(params));
    if (!made) co_return std::unexpected(made.error());
    if (self) co_await refreshAfterChange();
    co_return Expected<void>{};
}

// The item is sent as the call's parameters just as it comes. Duplicates named in the reply do not
// make the save fail; they are handed back beside the id.
QCoro::Task<Expected<SavedItem>> AppModel::save(QJsonObject item) {
    QPointer self(this);
    QString method = QStringLiteral("secrets_set");
    const auto saved = co_await Core::call(std::move(method), std::move(item));
    if (!saved) co_return std::unexpected(saved.error());
    const QJsonObject r = result(*saved);
    SavedItem out{json::maybe_text(r, key("id")), {}};
    for (const auto& o : json::objects(r.value(key("duplicates")))) out.duplicates.append(Duplicate::from(o));
    if (self) co_await refreshAfterChange();
    co_return out;
}

// Entry and vaults are taken by value because the coroutine may outlive the caller's objects, and
// the refresh replaces the model's own.
QCoro::Task<Expected<void>> AppModel::move(Entry entry, Vault from, Vault to) {
    QPointer self(this);
    QString method = QStringLiteral("secrets_move");
    QJsonObject params{{key("vault"), from.id}, {key("id"), entry.id()}, {key("to_vault"), to.id}};
    const auto moved = co_await Core::call(std::move(method), std::move(params));
    if (!moved) co_return std::unexpected(moved.error());
    if (self) co_await refreshAfterChange();
    co_return Expected<void>{};
}

QCoro::Task<Expected<void>> AppModel::addToVault(Entry entry, Vault vault) {
    QPointer self(this);
    QString method = QStringLiteral("secrets_vault_add");
    QJsonObject params{{key("id"), entry.id()}, {key("vault"), vault.id}};
    const auto added = co_await Core::call(std::move(method), std::move(params));
    if (!added) co_return std::unexpected(added.error());
    if (self) co_await refreshAfterChange();
    co_return Expected<void>{};
}

// Copies an entry into the given vault, or into its own when none is given, under a name not yet
// used there.
QCoro::Task<Expected<std::optional<QString>>> AppModel::duplicate(Entry entry, std::optional<Vault> in) {
    QPointer self(this);
    const Vault target = in.value_or(entry.vault());
    QSet<QString> taken;
    for (const Entry& e : entries_)
        if (e.isIn(target.id)) taken.insert(e.nameIn(target.id));
    const QString name = json::text(entry.raw(), key("name"));
    // Both arguments in one arg() call: a name holding "%2" stays as it is.
    QString copy = tr("%1 copy").arg(name);
    // Counts up until a name is free: if "Mail copy" and "Mail copy 2" are taken, "Mail" becomes
    // "Mail copy 3". The comparison is exact, so a difference in case counts as free.
    for (qint64 n = 2; taken.contains(copy); ++n) copy = tr("%1 copy %2").arg(name, QString::number(n));

    QString method = QStringLiteral("secrets_duplicate");
    QJsonObject params{{key("id"), entry.id()}, {key("vault"), target.id}, {key("name"), copy}};
    const auto copied = co_await Core::call(std::move(method), std::move(params));
    if (!copied) co_return std::unexpected(copied.error());
    const std::optional<QString> id = json::maybe_text(result(*copied), key("id"));
    if (self) co_await refreshAfterChange();
    co_return id;
}

// Deletes from one vault, or from everywhere when none is named, and offers an undo if the entry
// is gone altogether. The undo needs the trash record, so the trash is loaded before the offer is
// made.
QCoro::Task<> AppModel::deleteItem(Entry entry, std::optional<Vault> from) {
    QPointer self(this);
    const QString id = entry.id();
    // Read first, because forget below drops the mark that undo has to put back.
    const bool favorite = prefs_->isFavorite(id);
    QJsonObject params{{key("id"), id}};
    // An entry in two or more vaults with none named is deleted "everywhere"; with a single vault,
    // that vault is named.
    if (from) params.insert(key("vault"), from->id);
    else if (entry.vaults().size() < 2) params.insert(key("vault"), entry.vault().id);
    else params.insert(key("everywhere"), true);
    QString method = QStringLiteral("secrets_delete");
    const auto deleted = co_await reporting(std::move(method), std::move(params));
    if (!self || !deleted) co_return;
    // An entry in two vaults that is removed from one still exists, so its favorite mark stays and
    // no undo is offered.
    const bool gone = !from || entry.vaults().size() == 1;
    if (gone) prefs_->forget(id);
    co_await refreshAfterChange();
    if (!self) co_return;
    co_await loadTrash();
    if (!self || !gone) co_return;

    const Vault place = from.value_or(entry.vault());
    // entry is this coroutine's own copy, so its names can still be read after the refresh has
    // replaced entries_.
    const QString name = entry.nameIn(place.id);
    for (const Trashed& t : trash_)
        if (json::text(t.raw, key("vault_id")) == place.id && json::text(t.raw, key("name")) == name) {
            // loadTrash puts the newest deletion first, so the first match is the latest one if
            // that vault and name occur more than once.
            offerUndo({QUuid::createUuid(), t, id, favorite});
            break;
        }
}

// Offers no undo: loadTrash leaves passkeys out, so there is no record to restore from. Failures
// land in the model's error text.
QCoro::Task<> AppModel::deletePasskey(Passkey passkey) {
    QPointer self(this);
    QString method = QStringLiteral("autofill_delete_passkey");
    QJsonObject params{{key("id"), passkey.id}};
    const auto deleted = co_await reporting(std::move(method), std::move(params));
    if (!self || !deleted) co_return;
    co_await reload(true);
}

void AppModel::offerUndo(UndoDelete offer) {
    // Read before offer is moved from in the next line.
    const QUuid id = offer.id;
    setUndoDelete(std::move(offer));
    // Runs on by itself; the model's token ends it with the model.
    expireUndo(id);
}

// Takes the offer back after undo_time, unless it has been replaced or used by then. The id is
// compared, not just presence: a second deletion three seconds after the first would otherwise
// lose its offer after two.
QCoro::Task<> AppModel::expireUndo(QUuid offer) {
    QPointer self(this);
    const CancelToken alive = alive_;
    const std::chrono::milliseconds wait = undo_time;
    co_await platform_.clock.sleep(wait);
    if (alive.cancelled() || !self) co_return;
    // A newer deletion has its own timer.
    if (undoDelete_ && undoDelete_->id == offer) setUndoDelete(std::nullopt);
}

QCoro::Task<std::optional<QString>> AppModel::undo(UndoDelete offer) {
    QPointer self(this);
    // Withdrawn before the restore starts, so it is not on show while that runs; a newer offer
    // stays.
    if (undoDelete_ && undoDelete_->id == offer.id) setUndoDelete(std::nullopt);
    const auto restored = co_await restore(offer.trashed, std::nullopt);
    if (!self) co_return std::nullopt;
    if (!restored) {
        setError(restored.error().message);
        co_return std::nullopt;
    }
    // Marking, never toggling off: the mark may be back already.
    if (offer.favorite && !prefs_->isFavorite(offer.entryID)) prefs_->toggleFavorite(offer.entryID);
    co_return offer.entryID;
}

// Restores a record found by its vault and name, under another name if one is given. The error is
// returned, not shown, so each caller can decide; undo puts it into the model's error text.
QCoro::Task<Expected<void>> AppModel::restore(Trashed record, std::optional<QString> as) {
    QPointer self(this);
    QJsonObject params{{key("vault"), json::text(record.raw, key("vault_id"))},
                       {key("name"), json::text(record.raw, key("name"))}};
    if (as) params.insert(key("as_name"), *as);
    QString method = QStringLiteral("secrets_trash_restore");
    const auto restored = co_await Core::call(std::move(method), std::move(params));
    if (!restored) co_return std::unexpected(restored.error());
    if (!self) co_return Expected<void>{};
    co_await refreshAfterChange();
    // The refresh is another wait during which the model can go, hence the second check.
    if (self) co_await loadTrash();
    co_return Expected<void>{};
}

QCoro::Task<> AppModel::loadTrash() {
    QPointer self(this);
    QString method = QStringLiteral("secrets_trash");
    const auto listed = co_await reporting(std::move(method));
    // On failure the list read earlier stays.
    if (!self || !listed) co_return;
    QList<Trashed> trash;
    for (const auto& o : json::objects(*listed)) {
        const QJsonValue item = o.value(key("item"));
        // Deleted passkeys are not offered back.
        if (item.isObject() && item.toObject().value(key("kind")) == QLatin1String("passkey")) continue;
        trash.append(Trashed{o});
    }
    // RFC 3339 stamps sort as texts once their second fractions have one
    // length (the core writes 0, 3, 6 or 9 digits); a missing one is empty
    // and goes last.
    std::stable_sort(trash.begin(), trash.end(), [](const Trashed& a, const Trashed& b) {
        return sortable_stamp(json::text(a.raw, key("deleted_at"))) >
               sortable_stamp(json::text(b.raw, key("deleted_at")));
    });
    setTrash(std::move(trash));
}

QCoro::Task<> AppModel::purge(std::optional<Trashed> record) {
    QPointer self(this);
    // Without a record the whole trash is emptied. With one, params is replaced as a whole, so
    // "all" is never sent along with a single record.
    QJsonObject params{{key("all"), true}};
    if (record)
        params = {{key("vault"), json::text(record->raw, key("vault_id"))},
                  {key("name"), json::text(record->raw, key("name"))}};
    QString method = QStringLiteral("secrets_trash_purge");
    const auto purged = co_await reporting(std::move(method), std::move(params));
    if (!self || !purged) co_return;
    co_await loadTrash();
}

// Prefers the title of the vault as it is now; the name stored in the record serves only when that
// vault is no longer listed.
QString AppModel::place(const Trashed& record) const {
    const QString id = json::text(record.raw, key("vault_id"));
    if (const Vault* v = first(vaults_, [&](const Vault& v) { return v.id == id; })) return v->title();
    return json::text(record.raw, key("vault"));
}

}  // namespace tb::app
