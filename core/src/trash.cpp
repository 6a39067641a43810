// Trash and restore: deleted items whose history is still kept, restoring
// them (with the copies one delete-everywhere removed), restoring an old
// version, and purging for good.

#include <fmt/format.h>

#include <algorithm>

#include "book.hpp"

namespace tb::secrets {
namespace {

bool at_place(const TrashEntry& e, const ProjectId& vault, const EnvId& env, std::string_view name) {
    return e.vault_id == vault && e.env == env && e.name == name;
}

const TrashEntry* find_entry(const std::vector<TrashEntry>& trash, const ProjectId& vault, const EnvId& env,
                             std::string_view name) {
    auto it = std::ranges::find_if(trash, [&](const TrashEntry& e) { return at_place(e, vault, env, name); });
    return it == trash.end() ? nullptr : &*it;
}

Error not_in_trash(std::string_view name) { return Error(Error::Kind::NotFound, fmt::format("{} in the trash", name)); }

// The deletion time a delete-everywhere wrote into the tombstone, if any.
std::optional<std::string> deleted_everywhere(const SecretItem& tombstone) {
    const auto& extra = tombstone.extra;
    if (!extra.is_object()) return std::nullopt;
    auto it = extra.find("deleted_everywhere");
    if (it == extra.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

}  // namespace

std::vector<TrashEntry> SecretsBook::trash() const {
    std::vector<TrashEntry> out;
    std::vector<std::optional<std::string>> groups;  // beside `out`, the delete-everywhere text
    for (const auto& [vault, p] : projects) {
        const Manifest& m = p.manifest;
        if (m.deleted) continue;
        for (const auto& [env, names] : m.archive) {
            auto meta = m.envs.find(env);
            auto data = p.envs.find(env);
            if (meta == m.envs.end() || meta->second.deleted || data == p.envs.end()) continue;
            for (const auto& [name, archive] : names) {
                if (archive.versions.empty()) continue;
                auto stored = data->second.items.find(name);
                if (stored == data->second.items.end() || !stored->second.deleted) continue;
                const SecretItem& tombstone = stored->second;
                out.push_back(TrashEntry{m.name, meta->second.name, name, archive.versions.front(), {}, vault, env,
                                         tombstone.updated_at, tombstone.updated_at.plus_secs(trash_keep_secs)});
                groups.push_back(deleted_everywhere(tombstone));
            }
        }
    }

    for (std::size_t i = 0; i < out.size(); ++i) {
        TrashEntry& e = out[i];
        if (!groups[i] || !e.item.id) {
            e.vaults.push_back({e.vault, e.name, e.vault_id, e.env});
            continue;
        }
        for (std::size_t j = 0; j < out.size(); ++j)
            if (groups[j] == groups[i] && out[j].item.id == e.item.id)
                e.vaults.push_back({out[j].vault, out[j].name, out[j].vault_id, out[j].env});
    }

    std::ranges::stable_sort(out, std::greater<>{}, &TrashEntry::deleted_at);
    return out;
}

Result<std::string> SecretsBook::restore_from_trash(const ProjectId& vault, const EnvId& env, const std::string& name,
                                                    std::optional<std::string> new_name, const Clock& clock) {
    std::vector<TrashedIn> others;
    SecretItem archived;
    {
        auto listed = trash();
        const TrashEntry* entry = find_entry(listed, vault, env, name);
        if (!entry) return fail(not_in_trash(name));
        for (const auto& place : entry->vaults)
            if (place.vault_id != vault || place.env != env || place.item_name != name) others.push_back(place);
        archived = entry->item;
    }
    auto restored = TRY(restore_one(vault, env, name, new_name, std::move(archived), clock));

    // The copies one deletion removed come back with it where they can; the
    // others stay in the trash. They take the restored copy's name: each
    // write brings the item's live copies to its own name, so a copy coming
    // back under another name would rename the one just restored.
    for (const auto& place : others) {
        auto listed = trash();
        const TrashEntry* entry = find_entry(listed, place.vault_id, place.env, place.item_name);
        if (!entry) continue;
        std::optional<std::string> renamed;
        if (place.item_name != restored) renamed = restored;
        (void)restore_one(place.vault_id, place.env, place.item_name, renamed, entry->item, clock);
    }
    return restored;
}

Result<std::string> SecretsBook::restore_one(const ProjectId& vault, const EnvId& env, const std::string& name,
                                             const std::optional<std::string>& new_name, SecretItem archived,
                                             const Clock& clock) {
    const std::string target = new_name.value_or(name);
    // A name chosen now follows the rules for new names; the old one may
    // predate them.
    TRY_VOID(new_name ? item_fields::check_new_item_name(target) : item_fields::check_item_name(target));
    if (env_data(vault, env).get(target))
        return fail(Error::Kind::Other, fmt::format("{} already exists here; restore it under another name", target));
    archived.updated_at = clock.now();
    archived.deleted = false;
    TRY_VOID(set_item(vault, env, target, std::move(archived), clock));
    if (target != name) move_history(vault, env, name, target);
    return target;
}

Result<void> SecretsBook::restore_version(const ProjectId& vault, const EnvId& env, const std::string& name,
                                          Time written_at, const Clock& clock) {
    auto versions = item_history(vault, env, name);
    auto it = std::ranges::find(versions, written_at, &SecretItem::updated_at);
    if (it == versions.end()) return fail(Error::Kind::NotFound, fmt::format("that version of {}", name));
    SecretItem item = std::move(*it);
    item.updated_at = clock.now();
    item.deleted = false;
    return set_item(vault, env, name, std::move(item), clock);
}

Result<void> SecretsBook::purge(const ProjectId& vault, const EnvId& env, const std::string& name) {
    auto listed = trash();
    if (!find_entry(listed, vault, env, name)) return fail(not_in_trash(name));
    auto& archive = projects.at(vault).manifest.archive.at(env).find(name)->second;
    archive.purge_through(std::ranges::max(archive.versions, {}, &SecretItem::updated_at).updated_at);
    return {};
}

std::size_t SecretsBook::empty_trash() {
    auto listed = trash();
    for (const auto& e : listed) (void)purge(e.vault_id, e.env, e.name);
    return listed.size();
}

}  // namespace tb::secrets
