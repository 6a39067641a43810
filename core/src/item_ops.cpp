/*
 * Changes items that may lie as copies in several vaults, and finds those copies by id. An edit is
 * stored by write_copy, which moves the item's time forward and remembers replaced content;
 * set_item then takes a snapshot of the other copies and has bring_in_step carry the stored result
 * to each writable one. Removal and renaming leave a tombstone under the old name instead of
 * erasing it. Lookups by id go through copy_refs, which walks the book or, while an IndexedCopies
 * object has an index in place, checks the noted places against what they hold now.
 */
#include "item_ops.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <tuple>

#include "text.hpp"

namespace tb::item_ops {

using namespace tb::secrets;

Time plus_ms(Time t) {
    constexpr std::uint32_t ms = 1'000'000;
    constexpr std::uint32_t sec = 1'000'000'000;
    // Carries into the seconds before nanos can reach a full second. For {5, 999'500'000} the
    // result is {6, 500'000}. With nanos below one second the sums stay far inside 32 bits.
    if (t.nanos >= sec - ms) return {t.secs + 1, t.nanos + ms - sec};
    return {t.secs, t.nanos + ms};
}

// With a stored time of 10.000 s and a clock showing 9.500 s this gives 10.001 s, so a lagging
// clock cannot stamp a change as older than what it replaces.
Time next_stamp(Time t, const Clock& clock) { return std::max(clock.now(), plus_ms(t)); }

// A strict order: when both time and value are equal, neither copy beats the other, and the caller
// has to settle the tie.
bool beats(const SecretItem& a, const SecretItem& b) {
    if (a.updated_at != b.updated_at) return a.updated_at > b.updated_at;
    return a.value > b.value;  // byte order
}

// The item's value is not carried over; only the id, the time and the mark are set.
SecretItem tombstone(const std::optional<ItemId>& id, Time stamp) {
    SecretItem t;
    t.id = id;
    t.updated_at = stamp;
    t.deleted = true;
    return t;
}

bool read_only(const Project& p) { return !p.require(TeamRole::write); }

std::string copy_name(const Items& items, const std::string& current, const std::string& wanted) {
    if (current == wanted) return current;
    auto it = items.find(wanted);
    // A tombstone under the wanted name does not block it. With current "a" and wanted "b", a live
    // "b" keeps the copy at "a", while a deleted or absent "b" lets it move.
    return it != items.end() && !it->second.deleted ? current : wanted;
}

Result<bool> bring_in_step(SecretsBook& book, const ProjectId& vault, const EnvId& env, const std::string& current,
                           const std::string& wanted, const SecretItem& newest, bool skip_same,
                           const Clock& clock) {
    std::string name = current;
    bool same = false;
    // The vault must be in the book; callers here take it from a fresh list of copies.
    const Project& p = book.projects.at(vault);
    // Without data for the slot, the name stays as it is and the content counts as different, so
    // the call goes on to write_copy, which decides whether the slot can be written.
    if (auto data = p.envs.find(env); data != p.envs.end()) {
        name = copy_name(data->second.items, current, wanted);
        const SecretItem* stored = data->second.get(current);
        same = stored && SecretItem::same_content(*stored, newest);
    }
    if (skip_same && name == current && same) return false;
    // The rename has to come first: it turns the old name into a tombstone and takes the history
    // along, but puts no item under the new name. The write below fills that gap.
    if (name != current) book.rename_copy(vault, env, current, name, clock);
    TRY_VOID(book.write_copy(vault, env, name, newest));
    return true;
}

}  // namespace tb::item_ops

namespace tb::secrets {

using item_ops::next_stamp;
using item_ops::plus_ms;
using item_ops::tombstone;

namespace {

Error no_vault() { return Error(Error::Kind::NotFound, "vault"); }
Error no_item() { return Error(Error::Kind::NotFound, "item"); }

// The pointer leads into the book's own data, so callers copy the item before they change the
// slot. It is null when the slot has no data here.
const SecretItem* live_item(const Project& p, const EnvId& env, std::string_view name) {
    auto data = p.envs.find(env);
    return data == p.envs.end() ? nullptr : data->second.get(name);
}

}  // namespace

// Returns the item as it was stored, with its raised time and its value change time, so that a
// caller can pass exactly that content on to other copies.
Result<SecretItem> SecretsBook::write_copy(const ProjectId& vault, const EnvId& env, const std::string& name,
                                           SecretItem item) {
    auto pit = projects.find(vault);
    if (pit == projects.end()) return fail(no_vault());
    Project& p = pit->second;
    TRY_VOID(p.require(TeamRole::write));
    // The vault, the role and the slot are all checked before the slot's data is opened for
    // change, so a refused write alters nothing.
    auto meta = p.manifest.envs.find(env);
    if (meta == p.manifest.envs.end() || meta->second.deleted) return fail(Error::Kind::NotFound, "vault storage");

    auto& items = p.env_data_mut(env).items;
    // Read without taking the item for change: it is replaced below.
    auto prev = std::as_const(items).find(name);
    std::optional<SecretItem> replaced;
    // Tombstones count here too: writing over a deleted name must also get a later time than the
    // deletion, or the removal would still look newer.
    if (prev != items.cend()) {
        // A stored item's time only moves forward, also when this device's clock lags.
        if (item.updated_at <= prev->second.updated_at) item.updated_at = plus_ms(prev->second.updated_at);
        // Copied out, because the assignment below overwrites the stored item. A tombstone is not
        // treated as replaced content, so it gives no history entry and no value change time.
        if (!prev->second.deleted) replaced = prev->second;
    }
    // Keeping the value keeps its change time; a new value gets the item's own.
    const SecretItem& source = replaced && replaced->value == item.value ? *replaced : item;
    // Runs after the time was raised, as that time may be used here. If the stored item dates from
    // 10 s without a change time, an edit at 20 s that keeps the value records 10 s; one with a
    // new value and no change time of its own records 20 s.
    item.value_changed_at = source.value_changed_at.value_or(source.updated_at);
    item.deleted = false;
    items.insert_or_assign(name, item);
    // Keeps an index that is in place complete; without this, lookups by id would miss a copy
    // written while the index stands.
    if (places_.index && item.id) places_.index->note(*item.id, vault, env, name);
    // Writing the same content again adds no history. The old item is moved away only here, after
    // its value change time has been read.
    if (replaced && !SecretItem::same_content(*replaced, item))
        item_history::remember(p.manifest, env, name, std::move(*replaced));
    return item;
}

Result<void> SecretsBook::set_item(const ProjectId& vault, const EnvId& env, const std::string& name,
                                   SecretItem item, const Clock& clock) {
    TRY_VOID(item_fields::check_item_name(name));
    TRY_VOID(item.normalize());
    // An edit that brings no id takes over the id of the live item under this name, which keeps it
    // tied to its other copies. A new or formerly deleted name gets a random id.
    if (!item.id) {
        auto pit = projects.find(vault);
        const SecretItem* stored = pit == projects.end() ? nullptr : live_item(pit->second, env, name);
        item.id = stored && stored->id ? *stored->id : ItemId::random();
    }
    // A failure here ends the call before any other copy is touched.
    auto written = TRY(write_copy(vault, env, name, std::move(item)));

    // The edit stands; other copies follow where they can.
    for (const auto& copy : copies(*written.id)) {
        // The loop runs over a list of full copies, since bring_in_step changes the maps they came
        // from. The result of each step is dropped, so one copy that cannot follow neither stops
        // the rest nor fails the edit.
        if (copy.vault == vault || item_ops::read_only(projects.at(copy.vault))) continue;
        (void)item_ops::bring_in_step(*this, copy.vault, copy.env, copy.name, name, written, true, clock);
    }
    return {};
}

Result<ItemId> SecretsBook::create_item(const ProjectId& vault, const EnvId& env, const std::string& name,
                                        SecretItem item, const Clock& clock) {
    auto pit = projects.find(vault);
    if (pit == projects.end()) return fail(no_vault());
    // Only a live item takes the name; a tombstone there is written over.
    if (live_item(pit->second, env, name)) return fail(Error::name_taken(pit->second.manifest.name, name));
    if (!item.id) item.id = ItemId::random();
    // Taken before the item is moved into set_item.
    ItemId id = *item.id;
    TRY_VOID(set_item(vault, env, name, std::move(item), clock));
    return id;
}

// Does nothing when the vault or a live item under the old name is missing. The caller must write
// the item under the new name afterwards.
void SecretsBook::rename_copy(const ProjectId& vault, const EnvId& env, const std::string& old_name,
                              const std::string& new_name, const Clock& clock) {
    auto pit = projects.find(vault);
    if (pit == projects.end()) return;
    Project& p = pit->second;
    const SecretItem* stored = live_item(p, env, old_name);
    if (!stored) return;
    // A full copy, because the next line replaces the stored item with its tombstone.
    SecretItem old = *stored;
    p.envs.at(env).items.insert_or_assign(old_name, tombstone(old.id, next_stamp(old.updated_at, clock)));
    // The earlier history moves before the old content is remembered, so both end up under the new
    // name.
    move_history(vault, env, old_name, new_name);
    item_history::remember(p.manifest, env, new_name, std::move(old));
}

Result<void> SecretsBook::delete_copy(const ProjectId& vault, const EnvId& env, const std::string& name,
                                      std::optional<std::string> deleted_at, const Clock& clock) {
    auto pit = projects.find(vault);
    if (pit == projects.end()) return fail(no_vault());
    Project& p = pit->second;
    TRY_VOID(p.require(TeamRole::write));
    // Looked up without creating: a failed delete leaves the book as it was.
    const SecretItem* stored = live_item(p, env, name);
    if (!stored || !p.manifest.envs.contains(env)) return fail(Error::Kind::NotFound, fmt::format("item {}", name));
    // Copied before the slot is opened for change, as the pointer may not outlive that.
    SecretItem old = *stored;
    SecretItem t = tombstone(old.id, next_stamp(old.updated_at, clock));
    if (deleted_at) t.extra["deleted_everywhere"] = std::move(*deleted_at);
    p.env_data_mut(env).items.insert_or_assign(name, std::move(t));
    item_history::remember(p.manifest, env, name, std::move(old));
    return {};
}

Result<void> SecretsBook::delete_item(const ProjectId& vault, const EnvId& env, const std::string& name,
                                      const Clock& clock) {
    // Without a deletion text the tombstone is left unmarked, and copies in other vaults stay.
    return delete_copy(vault, env, name, std::nullopt, clock);
}

Result<std::size_t> SecretsBook::delete_everywhere(const ItemId& item, const Clock& clock) {
    auto found = copies(item);
    if (found.empty()) return fail(no_item());
    // Taken once, so that the tombstones from this call all carry the same text.
    const std::string at = clock.now().rfc3339_offset();
    std::size_t deleted = 0;
    for (const auto& copy : found)
        if (delete_copy(copy.vault, copy.env, copy.name, at, clock)) ++deleted;
    // Copies that could not be deleted, such as those in read-only vaults, are not counted. The
    // count can therefore be lower than the number found, even zero, without the call failing.
    return deleted;
}

Result<std::string> SecretsBook::add_to_vault(const ItemId& item, const ProjectId& target, const Clock& clock) {
    auto newest = item_by_id(item);
    if (!newest) return fail(no_item());
    auto pit = projects.find(target);
    if (pit == projects.end() || pit->second.manifest.deleted) return fail(no_vault());
    const Project& p = pit->second;
    TRY_VOID(p.require(TeamRole::write));
    auto env = TRY(p.store());
    // Adding an item to a vault that already holds a live copy changes nothing and returns the
    // name that copy has there, which may differ from the newest one.
    if (auto data = p.envs.find(env); data != p.envs.end())
        for (const auto& [name, stored] : data->second.items)
            if (!stored.deleted && stored.id == item) return name;
    const std::string& name = newest->first.name;
    if (live_item(p, env, name)) return fail(Error::name_taken(p.manifest.name, name));
    // Only the item is moved out; the name above still refers to the untouched location part. The
    // id stays, which makes the result another copy of the same item.
    SecretItem copy = std::move(newest->second);
    copy.updated_at = clock.now();
    TRY_VOID(write_copy(target, env, name, std::move(copy)));
    return name;
}

Result<std::pair<ItemId, std::string>> SecretsBook::duplicate_item(const ItemId& item, const ProjectId& target,
                                                                   std::optional<std::string_view> name,
                                                                   const Clock& clock) {
    auto newest = item_by_id(item);
    if (!newest) return fail(no_item());
    auto env = TRY(store_of(target));
    const Project& p = projects.at(target);

    // A name of blanks alone counts as no name. A given name that is taken is not altered;
    // create_item refuses it.
    std::string chosen = name ? std::string(text::trim(*name)) : std::string();
    if (chosen.empty()) {
        const std::string base = fmt::format("{} copy", newest->first.name);
        chosen = base;
        // For "mail" this tries "mail copy", then "mail copy 2", "mail copy 3" and so on until no
        // live item has the name.
        for (std::uint64_t n = 2; live_item(p, env, chosen); ++n) chosen = fmt::format("{} {}", base, n);
    }
    SecretItem copy = std::move(newest->second);
    copy.updated_at = clock.now();
    // Left empty so that write_copy fills in the time of the duplicate itself.
    copy.value_changed_at.reset();
    // Without an id, create_item draws a new one, so later edits of either item do not reach the
    // other.
    copy.id.reset();
    auto id = TRY(create_item(target, env, chosen, std::move(copy), clock));
    return std::pair{id, chosen};
}

namespace {

// A copy where it lies in the book, for readers that copy only what they keep.
struct CopyRef {
    ProjectId vault;
    EnvId env;
    // This and the item pointer lead into the book and hold only until its items change.
    const std::string* name;
    const SecretItem* item;
};

// The live copies of `item` in the storage slots of live vaults, by vault
// id, then name; from `index` when the book has one.
std::vector<CopyRef> copy_refs(const SecretsBook& book, const CopyPlaces* index, const ItemId& item) {
    std::vector<CopyRef> out;
    if (!index) {
        // The ids are copied: the walk hands over the slot id of a local.
        item_ops::for_each_stored_with_id(book, item, [&](const ProjectId& vault, const EnvId& env,
                                                          const std::string& name, const SecretItem& stored) {
            out.push_back({vault, env, &name, &stored});
        });
        return out;
    }
    auto known = index->by_id.find(item);
    if (known == index->by_id.end()) return out;
    // Places are added but not taken back on deletion or renaming, so each is tested again with
    // the conditions the walk applies: live vault, current storage slot, live item, same id.
    for (const auto& place : known->second) {
        auto pit = book.projects.find(place.vault);
        if (pit == book.projects.end() || pit->second.manifest.deleted) continue;
        auto env = pit->second.store();
        if (!env || *env != place.env) continue;
        auto data = pit->second.envs.find(*env);
        if (data == pit->second.envs.end()) continue;
        auto stored = data->second.items.find(place.name);
        if (stored == data->second.items.end() || stored->second.deleted || stored->second.id != item) continue;
        out.push_back({pit->first, data->first, &stored->first, &stored->second});
    }
    // The order of the walk: by vault id, then name.
    std::ranges::sort(out, [](const CopyRef& a, const CopyRef& b) {
        return std::tie(a.vault, *a.name) < std::tie(b.vault, *b.name);
    });
    return out;
}

}  // namespace

std::vector<CopyRecord> SecretsBook::copies(const ItemId& item) const {
    std::vector<CopyRecord> out;
    for (const auto& c : copy_refs(*this, places_.index.get(), item))
        out.push_back({c.vault, c.env, *c.name, *c.item});
    return out;
}

CopyPlaces CopyPlaces::of(const SecretsBook& book) {
    CopyPlaces out;
    // Takes in every slot and deleted vaults as well; copy_refs sorts out what does not count at
    // the time of the lookup.
    for (const auto& [vault, p] : book.projects)
        for (const auto& [env, data] : p.envs)
            for (const auto& [name, item] : data.items)
                if (!item.deleted && item.id) out.by_id[*item.id].push_back({vault, env, name});
    return out;
}

void CopyPlaces::note(const ItemId& id, const ProjectId& vault, const EnvId& env, const std::string& name) {
    // The search for an equal place keeps a repeated write from listing the same copy twice.
    auto& places = by_id[id];
    for (const auto& p : places)
        if (p.vault == vault && p.env == env && p.name == name) return;
    places.push_back({vault, env, name});
}

// With nested objects only the outermost builds the index; the inner ones find it there and leave
// it alone.
IndexedCopies::IndexedCopies(SecretsBook& book) : book_(book), built_(!book.places_.index) {
    if (built_) book_.places_.index = std::make_shared<CopyPlaces>(CopyPlaces::of(book_));
}

IndexedCopies::~IndexedCopies() {
    // Only the builder drops the index, so the end of an inner object does not take it from the
    // outer one.
    if (built_) book_.places_.index.reset();
}

std::optional<std::pair<ItemLoc, SecretItem>> SecretsBook::item_by_id(const ItemId& item) const {
    auto found = copy_refs(*this, places_.index.get(), item);
    if (found.empty()) return std::nullopt;
    // Starting from the first copy is harmless: compared with itself it does not win, and best is
    // set to the same place again.
    const CopyRef* best = &found.front();
    // On complete equality the later record wins.
    for (const auto& copy : found)
        if (!item_ops::beats(*best->item, *copy.item)) best = &copy;
    return std::pair{loc(best->vault, *best->name, *best->item), *best->item};
}

std::vector<ItemLoc> SecretsBook::item_vaults(const ItemId& item) const {
    std::vector<ItemLoc> out;
    for (const auto& copy : copy_refs(*this, places_.index.get(), item))
        out.push_back(loc(copy.vault, *copy.name, *copy.item));
    return out;
}

}  // namespace tb::secrets
