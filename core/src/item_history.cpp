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
    auto ta = json::to_text(a);
    auto tb = json::to_text(b);
    bool before = ta > tb;
    crypto::wipe(ta.data(), ta.capacity());
    crypto::wipe(tb.data(), tb.capacity());
    return before;
}

}  // namespace

void ItemArchive::normalize() {
    if (purged_at) std::erase_if(versions, [&](const SecretItem& v) { return v.updated_at <= *purged_at; });

    std::stable_sort(versions.begin(), versions.end(), [](const SecretItem& a, const SecretItem& b) {
        if (a.updated_at != b.updated_at) return a.updated_at > b.updated_at;
        if (a.value != b.value) return a.value > b.value;
        return stored_before(a, b);
    });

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
    purged_at = purged_at ? std::max(*purged_at, t) : t;
    std::erase_if(versions, [&](const SecretItem& v) { return v.updated_at <= t; });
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
    if (!taken.empty()) {
        // A merge then drops these versions under the old name on every device.
        Time newest = taken.front().updated_at;
        from->second.purged_at = from->second.purged_at ? std::max(*from->second.purged_at, newest) : newest;
    }
    auto& to = slot->second[new_name];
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
            if (theirs.purged_at)
                archive.purged_at = archive.purged_at ? std::max(*archive.purged_at, *theirs.purged_at)
                                                      : *theirs.purged_at;
            archive.versions.insert(archive.versions.end(), theirs.versions.begin(), theirs.versions.end());
            archive.normalize();
        }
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
