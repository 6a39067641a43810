// Repair of books written by older versions or merged from devices that run
// different ones. Every id it makes is derived, so each device that repairs
// the same old book reaches the same ids.
#include <boost/unordered/unordered_flat_map.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <utility>
#include <vector>

#include "item_ops.hpp"

namespace tb::secrets {
namespace {

using item_ops::plus_ms;

// An id as two numbers that sort as its bytes do: a quick key to order by.
struct IdKey {
    std::uint64_t high = 0, low = 0;
    std::uint32_t at = 0;  // the place's position in the walk
    friend auto operator<=>(const IdKey&, const IdKey&) = default;
};

IdKey id_key(const ItemId& id, std::uint32_t at) {
    IdKey key{.at = at};
    for (std::size_t i = 0; i < 8; ++i) {
        key.high = key.high << 8 | id.bytes[i];
        key.low = key.low << 8 | id.bytes[i + 8];
    }
    return key;
}

// The live items with ids of the storage slots of live vaults (where
// item_ops::for_each_stored looks), gathered for copies_in_step. Flat lists
// rather than a map of lists, which would allocate twice per item although
// nearly every id is alone: the places in walk order, and their keys, which
// sorted put each id's places together in walk order, ids in id order.
struct StoredCopies {
    struct Place {
        ProjectId vault;
        EnvId env;
        const std::string* name;
        const SecretItem* item;
    };
    std::vector<Place> all;
    std::vector<IdKey> keys;

    // Room for every item of the storage slots, counted without a walk.
    void reserve_for(const SecretsBook& book) {
        std::size_t n = 0;
        for (const auto& [vault, p] : book.projects)
            if (const EnvData* data = p.manifest.deleted ? nullptr : p.data()) n += data->items.size();
        all.reserve(n);
        keys.reserve(n);
    }
    void add(const ProjectId& vault, const EnvId& env, const std::string& name, const SecretItem& item) {
        if (!item.id) return;
        keys.push_back(id_key(*item.id, static_cast<std::uint32_t>(all.size())));
        all.push_back({vault, env, &name, &item});
    }
    static StoredCopies of(const SecretsBook& book) {
        StoredCopies out;
        out.reserve_for(book);
        item_ops::for_each_stored(book, [&](const ProjectId& vault, const EnvId& env, const std::string& name,
                                            const SecretItem& item) { out.add(vault, env, name, item); });
        return out;
    }
    // Only the copies of the ids in `wanted` (sorted), each id's in walk
    // order: a few through the slots' id indexes, many in one walk.
    static StoredCopies of(const SecretsBook& book, std::span<const ItemId> wanted) {
        constexpr std::size_t few = 16;
        StoredCopies out;
        auto add = [&](const ProjectId& vault, const EnvId& env, const std::string& name, const SecretItem& item) {
            out.add(vault, env, name, item);
        };
        if (wanted.size() > few) {
            item_ops::for_each_stored(book, [&](const ProjectId& vault, const EnvId& env, const std::string& name,
                                                const SecretItem& item) {
                if (item.id && std::ranges::binary_search(wanted, *item.id)) add(vault, env, name, item);
            });
            return out;
        }
        for (const auto& id : wanted) item_ops::for_each_stored_with_id(book, id, add);
        return out;
    }
};
using Place = StoredCopies::Place;

// With `gather`, the same walk also gathers the stored copies.
void derive_item_ids(SecretsBook& book, StoredCopies* gather = nullptr) {
    for (auto& [vault, p] : book.projects) {
        std::optional<EnvId> store;
        if (gather && !p.manifest.deleted)
            if (auto env = p.store()) store = *env;
        for (auto& [env, data] : p.envs) {
            const bool stored = store == env;
            // Read through the const side: only an item without an id is
            // changed, so the others stay shared with the book's copies.
            const Items& items = data.items;
            for (auto it = items.begin(); it != items.end(); ++it) {
                const SecretItem* item = &it->second;
                if (!item->id) {
                    SecretItem& named = data.items.at(it->first);
                    named.id = ItemId::from_bytes(derived_id(
                        {"tambrel/legacy-item-id/v1", p.manifest.id.bytes, env.bytes, it->first}));
                    item = &named;
                }
                if (stored && !item->deleted) gather->add(vault, env, it->first, *item);
            }
        }
    }
}

std::vector<EnvId> live_slots(const Manifest& m) {
    std::vector<EnvId> out;
    for (const auto& [id, meta] : m.envs)
        if (!meta.deleted) out.push_back(id);
    return out;
}

bool holds_live_item(const Project& p, const EnvId& env) {
    auto data = p.envs.find(env);
    return data != p.envs.end() &&
           std::ranges::any_of(data->second.items, [](const auto& e) { return !e.second.deleted; });
}

// The vault that slot S of vault V becomes, as every device builds it.
Project split_off(const Project& v, const EnvId& s, const ProjectId& id, std::string name, Time stamp) {
    const EnvMeta& old = v.manifest.envs.at(s);
    const EnvId slot = EnvId::from_bytes(derived_id({"tambrel/split-env/v1", v.manifest.id.bytes, s.bytes}));

    Project out;
    Manifest& m = out.manifest;
    m.id = id;
    m.name = std::move(name);
    m.name_updated_at = stamp;
    m.created_at = v.manifest.created_at;
    m.split_from = SplitFrom{v.manifest.id, s, false};
    m.envs.emplace(slot, EnvMeta{"default", old.updated_at, old.key, old.key_created_at, old.old_keys, false});
    for (const auto& [token, meta] : v.manifest.tokens) {
        if (meta.env != s) continue;
        auto moved = meta;
        moved.env = slot;
        m.tokens.emplace(token, std::move(moved));
    }
    if (auto a = v.manifest.archive.find(s); a != v.manifest.archive.end()) m.archive.emplace(slot, a->second);
    for (const auto& [target, t] : v.manifest.push_targets) {
        if (t.env != s) continue;
        auto moved = t;
        moved.env = slot;
        m.push_targets.emplace(target, std::move(moved));
    }
    EnvData data = v.envs.at(s);
    data.project_name = m.name;
    data.env_name = "default";
    out.envs.emplace(slot, std::move(data));
    out.team = v.team;
    out.team_role = v.team_role;
    return out;
}

void split_vault(SecretsBook& book, const ProjectId& vault, NormalizeReport& report) {
    const std::vector<EnvId> slots = live_slots(book.projects.at(vault).manifest);
    std::vector<EnvId> with_items;
    for (const auto& s : slots)
        if (holds_live_item(book.projects.at(vault), s)) with_items.push_back(s);
    const EnvId kept = with_items.empty() ? slots.front() : with_items.front();

    auto split_id = [&](const EnvId& s) {
        return ProjectId::from_bytes(derived_id({"tambrel/split-project/v1", vault.bytes, s.bytes}));
    };
    // Vaults this split makes, on this device or another, are no clash.
    std::vector<ProjectId> ignore{vault};
    for (const auto& s : with_items)
        if (s != kept) ignore.push_back(split_id(s));

    const Time stamp = plus_ms(book.projects.at(vault).manifest.name_updated_at);
    bool split_any = false;
    for (const auto& s : slots) {
        if (s == kept) continue;
        const bool split = std::ranges::find(with_items, s) != with_items.end();
        if (split) {
            const Project& v = book.projects.at(vault);
            const ProjectId id = split_id(s);
            auto name = book.unique_name(fmt::format("{} {}", v.manifest.name, v.manifest.envs.at(s).name), ignore);
            Project fresh = split_off(v, s, id, name, stamp);
            if (auto existing = book.projects.find(id); existing == book.projects.end()) {
                book.projects.emplace(id, std::move(fresh));
            } else {
                // Another device split the same vault and the result came by sync.
                Project& p = existing->second;
                Manifest::merge(p.manifest, fresh.manifest);
                for (const auto& [slot, data] : fresh.envs) EnvData::merge(p.env_data_mut(slot), data);
            }
            report.created_vaults.push_back(std::move(name));
            split_any = true;
        }

        Project& v = book.projects.at(vault);
        EnvMeta& meta = v.manifest.envs.at(s);
        meta.deleted = true;
        meta.updated_at = plus_ms(meta.updated_at);
        v.envs.erase(s);
        if (split) {
            std::erase_if(v.manifest.tokens, [&](const auto& e) { return e.second.env == s; });
            std::erase_if(v.manifest.push_targets, [&](const auto& e) { return e.second.env == s; });
        } else {
            for (auto& [id, token] : v.manifest.tokens)
                if (token.env == s) token.revoked = true;
        }
    }

    if (split_any) {
        Project& v = book.projects.at(vault);
        v.manifest.name = book.unique_name(fmt::format("{} {}", v.manifest.name, v.manifest.envs.at(kept).name), ignore);
        v.manifest.name_updated_at = stamp;
    }
}

void drop_stale_tokens(SecretsBook& book) {
    std::map<TokenId, ProjectId> owner;
    for (const auto& [vault, p] : book.projects)
        for (const auto& [id, token] : p.manifest.tokens)
            if (auto meta = p.manifest.envs.find(token.env); meta != p.manifest.envs.end() && !meta->second.deleted)
                owner.insert_or_assign(id, vault);
    for (auto& [vault, p] : book.projects)
        std::erase_if(p.manifest.tokens, [&](const auto& e) {
            auto meta = p.manifest.envs.find(e.second.env);
            if (meta != p.manifest.envs.end() && !meta->second.deleted) return false;
            auto o = owner.find(e.first);
            return o != owner.end() && o->second != vault;
        });
}

// Keeps only the keys of ids that occur more than once, in their order:
// the only ones that form groups, and nearly every id is alone, so the sort
// that groups them then has little to do.
void keep_repeated(std::vector<IdKey>& keys) {
    using Id = std::pair<std::uint64_t, std::uint64_t>;
    // Keyed per process, so ids chosen to collide in the table cannot be
    // made ahead; splitmix64's finaliser moves every output bit with every
    // input bit, so the table mixes no further.
    struct Hash {
        using is_avalanching = void;
        std::uint64_t seed;
        static std::uint64_t mix(std::uint64_t z) {
            z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
            z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
            return z ^ (z >> 31);
        }
        std::size_t operator()(const Id& id) const { return mix(mix(id.first ^ seed) ^ id.second); }
    };
    static const std::uint64_t seed = [] {
        std::uint64_t k = 0;
        crypto::random_fill(std::span(reinterpret_cast<std::uint8_t*>(&k), sizeof k));
        return k;
    }();
    // The first position of each id, in an open table: no allocation per id.
    boost::unordered_flat_map<Id, std::size_t, Hash> first(0, Hash{seed});
    first.reserve(keys.size());
    std::vector<bool> repeated(keys.size(), false);
    for (std::size_t i = 0; i < keys.size(); ++i) {
        auto [seen, fresh] = first.try_emplace(Id{keys[i].high, keys[i].low}, i);
        if (!fresh) repeated[seen->second] = repeated[i] = true;
    }
    std::size_t kept = 0;
    for (std::size_t i = 0; i < keys.size(); ++i)
        if (repeated[i]) keys[kept++] = keys[i];
    keys.resize(kept);
}

// With `settled`, cleared when a copy is left under a name other than its
// newest copy's (another live item holds that name in its slot): a later
// repair may then have more to do where nothing changed meanwhile.
std::size_t copies_in_step(SecretsBook& book, StoredCopies stored, const Clock& clock, bool& settled) {
    // Nothing to write: one copy per vault, each under the newest's name
    // with its content (what the repair below would leave alone anyway).
    auto in_step = [](std::span<const Place> places, const Place& newest) {
        for (std::size_t i = 0; i < places.size(); ++i) {
            const Place& place = places[i];
            // In walk order, so copies in one vault are neighbours.
            if (i > 0 && places[i - 1].vault == place.vault) return false;
            if (&place == &newest) continue;
            if (*place.name != *newest.name || !SecretItem::same_content(*place.item, *newest.item)) return false;
        }
        return true;
    };
    auto& [all, keys] = stored;
    keep_repeated(keys);
    std::ranges::sort(keys);

    std::size_t repaired = 0;
    std::vector<Place> places;
    // Writes only replace the places' own items or names free in their slot,
    // so the pointers of the groups still to come stay what they were.
    for (std::size_t first = 0, last = 0; first < keys.size(); first = last) {
        last = first + 1;
        while (last < keys.size() && keys[last].high == keys[first].high && keys[last].low == keys[first].low) ++last;
        if (last - first < 2) continue;
        places.clear();
        for (std::size_t k = first; k < last; ++k) places.push_back(all[keys[k].at]);
        const Place* newest = &places.front();
        for (const auto& place : places)
            if (item_ops::beats(*place.item, *newest->item)) newest = &place;
        if (in_step(places, *newest)) continue;
        const SecretItem item = *newest->item;
        const std::string name = *newest->name;
        const ProjectId newest_vault = newest->vault;

        std::set<ProjectId> done{newest_vault};
        for (const auto& place : places) {
            if (&place == newest) continue;
            if (item_ops::read_only(book.projects.at(place.vault))) continue;
            const std::string current = *place.name;
            if (!done.insert(place.vault).second) {
                if (book.delete_copy(place.vault, place.env, current, std::nullopt, clock)) ++repaired;
                continue;
            }
            const Project& p = book.projects.at(place.vault);
            if (auto data = p.envs.find(place.env);
                data != p.envs.end() && item_ops::copy_name(data->second.items, current, name) != name)
                settled = false;
            auto written = item_ops::bring_in_step(book, place.vault, place.env, current, name, item, true, clock);
            if (written && *written) ++repaired;
        }
    }
    return repaired;
}

}  // namespace

namespace {

std::vector<ProjectId> vaults_to_split(const SecretsBook& book) {
    std::vector<ProjectId> out;
    for (const auto& [id, p] : book.projects)
        if (!p.manifest.deleted && live_slots(p.manifest).size() >= 2 && p.require(TeamRole::admin))
            out.push_back(id);
    return out;
}

// What of a vault the repair of copies reads besides its items: whether its
// storage slot counts, which one it is, and whether it may be written.
bool same_standing(const Project& a, const Project& b) {
    auto store = [](const Project& p) -> std::optional<EnvId> {
        if (auto env = p.store()) return *env;
        return std::nullopt;
    };
    return a.manifest.deleted == b.manifest.deleted && a.team == b.team && a.team_role == b.team_role &&
           store(a) == store(b);
}

}  // namespace

NormalizeReport SecretsBook::normalize_vaults(const Clock& clock) {
    NormalizeReport report;
    const std::vector<ProjectId> to_split = vaults_to_split(*this);

    // Without splits no slot moves between the naming of ids and the repair
    // of copies, so one walk of the items serves both.
    StoredCopies stored;
    if (to_split.empty()) stored.reserve_for(*this);
    derive_item_ids(*this, to_split.empty() ? &stored : nullptr);
    for (const auto& id : to_split) split_vault(*this, id, report);

    drop_stale_tokens(*this);
    if (!to_split.empty()) stored = StoredCopies::of(*this);
    report.settled = true;
    report.copies_repaired = copies_in_step(*this, std::move(stored), clock, report.settled);
    // Ids were derived and slots moved without the book's item writes.
    if (places_.index) *places_.index = CopyPlaces::of(*this);
    return report;
}

NormalizeReport SecretsBook::normalize_vaults_since(const SecretsBook& settled, const Clock& clock) {
    // A split renames and moves whole vaults: the whole repair does it.
    if (!vaults_to_split(*this).empty()) return normalize_vaults(clock);

    // The places the edits changed: an item without an id can only be one
    // of them, and only their ids can have copies out of step. A vault whose
    // standing changed has all its stored items looked at.
    struct Changed {
        ProjectId vault;
        EnvId env;
        std::string name;
    };
    std::vector<Changed> changed;
    std::vector<ItemId> ids;
    for (const auto& [vault, p] : projects) {
        auto was = settled.projects.find(vault);
        const bool whole = was == settled.projects.end() || !same_standing(p, was->second);
        std::optional<EnvId> store;
        if (!p.manifest.deleted)
            if (auto env = p.store()) store = *env;
        for (const auto& [env, data] : p.envs) {
            const Items* before = nullptr;
            if (was != settled.projects.end())
                if (auto d = was->second.envs.find(env); d != was->second.envs.end()) before = &d->second.items;
            const bool stored = store == env;
            Items::each_changed(data.items, stored && whole ? nullptr : before,
                                [&](const std::string& name, const SecretItem& item) {
                                    if (!item.id) changed.push_back({vault, env, name});
                                    else if (stored && !item.deleted) ids.push_back(*item.id);
                                });
        }
    }
    for (const auto& c : changed) {
        SecretItem& item = projects.at(c.vault).envs.at(c.env).items.at(c.name);
        item.id = ItemId::from_bytes(derived_id({"tambrel/legacy-item-id/v1", c.vault.bytes, c.env.bytes, c.name}));
        const Project& p = projects.at(c.vault);
        if (!p.manifest.deleted && p.store() && *p.store() == c.env && !item.deleted) ids.push_back(*item.id);
    }
    std::ranges::sort(ids);
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());

    NormalizeReport report;
    drop_stale_tokens(*this);
    report.settled = true;
    report.copies_repaired = copies_in_step(*this, StoredCopies::of(*this, ids), clock, report.settled);
    if (places_.index && !changed.empty()) *places_.index = CopyPlaces::of(*this);
    return report;
}

}  // namespace tb::secrets
