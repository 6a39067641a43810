#include "item_history.hpp"

#include <algorithm>
#include <tuple>

#include "book.hpp"
#include "record_codec.hpp"

namespace tb::secrets {

namespace {

// Versions of equal time and value go by their stored JSON bytes, so every
// device keeps them in one order and a merge recognises what it already has.
bool stored_before(const SecretItem& a, const SecretItem& b) {
    // Two copies of one version, as every merge of an unchanged archive
    // brings: neither comes first, and writing them out would cost the most.
    if (a == b) return false;
    auto ta = json::to_text(a);
    auto tb = json::to_text(b);
    bool before = ta > tb;
    crypto::wipe(ta.data(), ta.capacity());
    crypto::wipe(tb.data(), tb.capacity());
    return before;
}

ItemId item_of(const SecretItem& v) { return v.id.value_or(ItemId{}); }

void in_id_order(std::vector<ItemId>& ids) {
    std::ranges::sort(ids);
    ids.erase(std::ranges::unique(ids).begin(), ids.end());
}

}  // namespace

void ItemArchive::normalize() {
    std::erase_if(versions, [&](const SecretItem& v) { return purges(v); });

    const auto before = [](const SecretItem& a, const SecretItem& b) {
        if (a.updated_at != b.updated_at) return a.updated_at > b.updated_at;
        if (a.value != b.value) return a.value > b.value;
        return stored_before(a, b);
    };
    // Mostly one sorted run, or two when a merge put another copy's after
    // ours: joining those gives what a stable sort would, for much less.
    auto second = std::is_sorted_until(versions.begin(), versions.end(), before);
    if (std::is_sorted(second, versions.end(), before))
        std::inplace_merge(versions.begin(), second, versions.end(), before);
    else
        std::stable_sort(versions.begin(), versions.end(), before);

    // A version is dropped when any kept one of the same time has its
    // content; versions of one time sit together once sorted.
    std::vector<SecretItem> kept;
    kept.reserve(versions.size());
    std::size_t same_time = 0;
    for (auto& v : versions) {
        if (kept.empty() || kept.back().updated_at != v.updated_at) same_time = kept.size();
        bool seen = std::any_of(kept.begin() + static_cast<std::ptrdiff_t>(same_time), kept.end(),
                                [&](const SecretItem& k) { return SecretItem::same_content(k, v); });
        if (!seen) kept.push_back(std::move(v));
    }
    versions = std::move(kept);

    // Versions sharing the time of the first one over the cap go with it.
    if (versions.size() > item_history::max_versions) purge_through(versions[item_history::max_versions].updated_at);
}

void ItemArchive::purge_through(Time t) {
    auto gone = std::ranges::stable_partition(versions, [&](const SecretItem& v) { return v.updated_at > t; });
    mark(t, {gone.begin(), gone.end()});
    versions.erase(gone.begin(), gone.end());
    // An item now bound through a later marker loses those versions too, so
    // the archive stays as normalize() leaves it.
    std::erase_if(versions, [&](const SecretItem& v) { return purges(v); });
}

bool ItemArchive::purges(const SecretItem& v) const {
    return purged_at && v.updated_at <= *purged_at &&
           (purged_ids.empty() || std::ranges::find(purged_ids, item_of(v)) != purged_ids.end());
}

void ItemArchive::mark(Time t, std::span<const SecretItem> gone) {
    // A marker that binds every item stays so: narrowing it would let back
    // versions of items nobody listed.
    const bool binds_all = purged_at && purged_ids.empty();
    purged_at = purged_at ? std::max(*purged_at, t) : t;
    if (binds_all) return;
    for (const auto& v : gone) purged_ids.push_back(item_of(v));
    in_id_order(purged_ids);
}

void ItemArchive::join_marker(const ItemArchive& other) {
    if (!other.purged_at) return;
    const bool binds_all = (purged_at && purged_ids.empty()) || other.purged_ids.empty();
    purged_at = purged_at ? std::max(*purged_at, *other.purged_at) : *other.purged_at;
    if (binds_all) {
        purged_ids.clear();
        return;
    }
    purged_ids.insert(purged_ids.end(), other.purged_ids.begin(), other.purged_ids.end());
    in_id_order(purged_ids);
}

void ItemArchive::release(const ItemId& item) {
    // A marker binding every item is kept as stored.
    if (purged_ids.empty()) return;
    std::erase(purged_ids, item);
    if (purged_ids.empty()) purged_at.reset();
}

std::vector<SecretItem> SecretsBook::item_history(const ProjectId& vault, const EnvId& env,
                                                  std::string_view name) const {
    auto p = projects.find(vault);
    if (p == projects.end()) return {};
    auto slot = p->second.manifest.archive.find(env);
    if (slot == p->second.manifest.archive.end()) return {};
    auto archive = slot->second.find(name);
    if (archive == slot->second.end()) return {};
    return archive->second.versions;
}

void SecretsBook::move_history(const ProjectId& vault, const EnvId& env, std::string_view old_name,
                               const std::string& new_name) {
    // Moving onto the same name would purge what it moves.
    if (old_name == new_name) return;
    auto p = projects.find(vault);
    if (p == projects.end()) return;
    auto slot = p->second.manifest.archive.find(env);
    if (slot == p->second.manifest.archive.end()) return;
    auto from = slot->second.find(old_name);
    if (from == slot->second.end()) return;

    auto taken = std::move(from->second.versions);
    from->second.versions.clear();
    // A merge then drops these versions under the old name on every device.
    if (!taken.empty()) from->second.mark(taken.front().updated_at, taken);
    auto& to = slot->second[new_name];
    // An item coming back to a name it left brings its versions home.
    for (const auto& v : taken) to.release(item_of(v));
    to.versions.insert(to.versions.end(), std::make_move_iterator(taken.begin()),
                       std::make_move_iterator(taken.end()));
    to.normalize();
}

}  // namespace tb::secrets

namespace tb::item_history {

namespace {

Time newest_time(const std::vector<SecretItem>& versions) {
    return std::ranges::max(versions, {}, &SecretItem::updated_at).updated_at;
}

using Names = std::map<std::string, ItemArchive, std::less<>>;

bool holds(const ItemArchive& a, const SecretItem& v) {
    return std::ranges::any_of(a.versions, [&](const SecretItem& w) {
        return w.id == v.id && w.updated_at == v.updated_at && SecretItem::same_content(w, v);
    });
}

// A rename undone, met by a copy from between the two renames, leaves the
// item's versions bound under both names: one side's marker says they left
// the first name, the other's that they left the second. Each move marks
// through a newer version than the one before, so the name with the older
// marker is the one they last came to, and they stay there.
void keep_moved_back(Names& names, const Names& touched) {
    std::vector<std::pair<ItemArchive*, ItemId>> home;
    for (const auto& entry : touched) {
        ItemArchive& a = names.find(entry.first)->second;
        if (a.purged_ids.empty()) continue;
        for (const auto& v : a.versions) {
            if (!a.purges(v)) continue;
            bool left_later = std::ranges::any_of(names, [&](const auto& other) {
                const ItemArchive& o = other.second;
                return &o != &a && o.purges(v) && *o.purged_at > *a.purged_at && holds(o, v);
            });
            if (left_later) home.emplace_back(&a, secrets::item_of(v));
        }
    }
    for (auto& [archive, item] : home) archive->release(item);
}

}  // namespace

void remember(Manifest& m, const EnvId& env, const std::string& name, SecretItem old) {
    if (old.deleted) return;
    auto& archive = m.archive[env][name];
    archive.versions.push_back(std::move(old));
    archive.normalize();
}

void merge_archives(secrets::Archive& local, const secrets::Archive& remote) {
    for (const auto& [env, names] : remote) {
        auto& mine = local[env];
        for (const auto& [name, theirs] : names) {
            auto& archive = mine[name];
            archive.join_marker(theirs);
            archive.versions.insert(archive.versions.end(), theirs.versions.begin(), theirs.versions.end());
        }
        keep_moved_back(mine, names);
        for (const auto& entry : names) mine.find(entry.first)->second.normalize();
    }
}

void remember_overwritten(Manifest& m, const EnvId& env, const EnvData& source, const EnvData& merged) {
    for (const auto& [name, item] : source.items) {
        if (item.deleted) continue;
        auto now = merged.items.find(name);
        if (now != merged.items.end() && !SecretItem::same_content(now->second, item)) remember(m, env, name, item);
    }
}

void tidy(Manifest& m, const std::map<EnvId, EnvData>& data, Time now) {
    // Removed and unknown slots lose their history at once.
    std::erase_if(m.archive, [&](const auto& entry) {
        auto meta = m.envs.find(entry.first);
        return meta == m.envs.end() || meta->second.deleted;
    });

    for (auto& [env, names] : m.archive) {
        auto slot = data.find(env);
        for (auto& [name, archive] : names) {
            const SecretItem* item = nullptr;
            if (slot != data.end())
                if (auto it = slot->second.items.find(name); it != slot->second.items.end()) item = &it->second;
            if ((item && !item->deleted) || archive.versions.empty()) continue;
            Time base = item ? item->updated_at : newest_time(archive.versions);
            if (base.plus_secs(keep_removed_secs) < now) archive.purge_through(newest_time(archive.versions));
        }
        std::erase_if(names, [&](const auto& entry) {
            const ItemArchive& a = entry.second;
            return a.versions.empty() && (!a.purged_at || now >= a.purged_at->plus_secs(keep_marker_secs));
        });
    }

    std::erase_if(m.archive, [](const auto& entry) { return entry.second.empty(); });
}

Result<void> fit(Manifest& m, const crypto::Key32& key, std::size_t budget) {
    const std::size_t target = budget > fit_headroom ? budget - fit_headroom : 0;
    struct Entry {
        Time at;
        EnvId env;
        const std::string* name;
    };
    for (;;) {
        if (Manifest::seal(m, key).size() <= target) return {};

        std::vector<Entry> entries;
        for (const auto& [env, names] : m.archive)
            for (const auto& [name, archive] : names)
                for (const auto& v : archive.versions) entries.push_back({v.updated_at, env, &name});
        // Nothing left to drop: the caller checks the size again.
        if (entries.empty()) return {};

        std::ranges::sort(entries, [](const Entry& a, const Entry& b) {
            return std::tie(a.at, a.env, *a.name) < std::tie(b.at, b.env, *b.name);
        });
        const std::size_t drop = std::max<std::size_t>(1, entries.size() / 10);
        // Purging never removes archives, so the name pointers stay valid.
        for (std::size_t i = 0; i < drop; ++i) {
            auto& names = m.archive[entries[i].env];
            if (auto it = names.find(*entries[i].name); it != names.end()) it->second.purge_through(entries[i].at);
        }
    }
}

}  // namespace tb::item_history

namespace tb::json {
template struct Codec<secrets::ItemArchive>;
}  // namespace tb::json
