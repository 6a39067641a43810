// Folding another device's copy of a vault into this one. Every rule is
// fixed per field and ties go by content, so two devices that merge each
// other's copies arrive at the same vault.
#include "devtools/push.hpp"
#include "item_history.hpp"

namespace tb::secrets {
namespace {

// Takes the remote slot's name and time when they are later, or equal with
// the greater name.
void merge_name(EnvMeta& local, const EnvMeta& remote) {
    if (remote.updated_at > local.updated_at || (remote.updated_at == local.updated_at && remote.name > local.name)) {
        local.name = remote.name;
        local.updated_at = remote.updated_at;
    }
}

void merge_keys(EnvMeta& local, const EnvMeta& remote) {
    for (const auto& [id, key] : remote.old_keys) local.old_keys.try_emplace(id, key);
    if (local.key != remote.key) {
        auto ours = dec_key(local.key);
        auto theirs = dec_key(remote.key);
        // A key that does not decode is never made current nor kept.
        if (!ours || !theirs) return;
        auto our_id = key_id(*ours);
        auto their_id = key_id(*theirs);
        bool remote_wins = remote.key_created_at > local.key_created_at ||
                           (remote.key_created_at == local.key_created_at && their_id > our_id);
        if (remote_wins) {
            local.old_keys.insert_or_assign(our_id, local.key);
            local.key = remote.key;
            local.key_created_at = remote.key_created_at;
        } else {
            local.old_keys.insert_or_assign(their_id, remote.key);
        }
    }
    // The current key is never also an old one.
    if (auto current = dec_key(local.key)) local.old_keys.erase(key_id(*current));
}

}  // namespace

void EnvData::merge(EnvData& local, const EnvData& remote) {
    for (const auto& [name, theirs] : remote.items) {
        auto mine = local.items.find(name);
        if (mine == local.items.end())
            local.items.emplace(name, theirs);
        else if (SecretItem::newer_than(theirs, mine->second))
            mine->second = theirs;
    }
}

void Manifest::merge(Manifest& local, const Manifest& remote) {
    // A deletion always survives a merge.
    local.deleted = local.deleted || remote.deleted;
    local.is_default = local.is_default || remote.is_default;

    if (remote.split_from) {
        if (!local.split_from)
            local.split_from = remote.split_from;
        else
            local.split_from->adopted = local.split_from->adopted || remote.split_from->adopted;
    }

    if (remote.name_updated_at > local.name_updated_at ||
        (remote.name_updated_at == local.name_updated_at && remote.name > local.name)) {
        local.name = remote.name;
        local.name_updated_at = remote.name_updated_at;
    }

    for (const auto& [id, theirs] : remote.envs) {
        auto mine = local.envs.find(id);
        if (mine == local.envs.end()) {
            local.envs.emplace(id, theirs);
            continue;
        }
        EnvMeta& ours = mine->second;
        ours.deleted = ours.deleted || theirs.deleted;
        merge_name(ours, theirs);
        merge_keys(ours, theirs);
    }

    for (const auto& [id, theirs] : remote.tokens) {
        auto [mine, added] = local.tokens.try_emplace(id, theirs);
        if (!added) mine->second.revoked = mine->second.revoked || theirs.revoked;
    }

    item_history::merge_archives(local.archive, remote.archive);
    devtools::push::merge_targets(local.push_targets, remote.push_targets);
}

}  // namespace tb::secrets
