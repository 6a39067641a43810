// Rules shared by the operations that keep an item's copies in step: which
// copy is newest, what a removed name leaves behind, and how one copy is
// brought to the newest content.
#pragma once

#include <optional>
#include <map>
#include <string>
#include <vector>

#include "book.hpp"

namespace tb::secrets {

// Every place where a live item with a given id was written, in any slot; a
// place may since have changed, so readers check what it holds now.
struct CopyPlaces {
    struct Place {
        ProjectId vault;
        EnvId env;
        std::string name;
    };
    std::map<ItemId, std::vector<Place>> by_id;

    static CopyPlaces of(const SecretsBook& book);
    void note(const ItemId& id, const ProjectId& vault, const EnvId& env, const std::string& name);
};

}  // namespace tb::secrets

namespace tb::item_ops {

using secrets::SecretItem;

// The storage slot of every live vault that has its data here, where
// copies are looked for, vaults in id order. `visit(vault, env, data)`.
template <class F>
void for_each_store(const secrets::SecretsBook& book, F&& visit) {
    for (const auto& [vault, p] : book.projects) {
        if (p.manifest.deleted) continue;
        auto env = p.store();
        if (!env) continue;
        auto data = p.envs.find(*env);
        if (data != p.envs.end()) visit(vault, *env, data->second);
    }
}

// Every live item of those slots: vaults in id order, items by name.
// `visit(vault, env, name, item)`.
template <class F>
void for_each_stored(const secrets::SecretsBook& book, F&& visit) {
    for_each_store(book, [&](const ProjectId& vault, const EnvId& env, const secrets::EnvData& data) {
        for (const auto& [name, item] : data.items)
            if (!item.deleted) visit(vault, env, name, item);
    });
}

// The same for the items with one id alone, found through the slots' id
// indexes rather than a look at every item.
template <class F>
void for_each_stored_with_id(const secrets::SecretsBook& book, const ItemId& id, F&& visit) {
    for_each_store(book, [&](const ProjectId& vault, const EnvId& env, const secrets::EnvData& data) {
        for (const auto* entry : data.items.with_id(id))
            if (!entry->second.deleted) visit(vault, env, entry->first, entry->second);
    });
}
using secrets::SecretsBook;

// `t` plus exactly one millisecond.
Time plus_ms(Time t);
// The later of now and `t` plus one millisecond: a change always moves forward.
Time next_stamp(Time t, const Clock& clock);

// Copy `a` is newer than copy `b`: the later time, then the greater value.
bool beats(const SecretItem& a, const SecretItem& b);

// What a removed name keeps so that the removal travels with sync.
SecretItem tombstone(const std::optional<ItemId>& id, Time stamp);

// A read-only shared vault, whose copies are left as they are.
bool read_only(const secrets::Project& p);

// The name a copy takes when the newest copy is called `wanted`: its own
// name when it already matches or when `wanted` is another live item there.
std::string copy_name(const secrets::Items& items, const std::string& current, const std::string& wanted);

// Brings the copy at (vault, env, current) to `newest`'s content under the
// name copy_name chooses for `wanted`, renaming first. With `skip_same` a
// copy that keeps its name and has the same content is left alone. True
// when written.
Result<bool> bring_in_step(SecretsBook& book, const ProjectId& vault, const EnvId& env, const std::string& current,
                           const std::string& wanted, const SecretItem& newest, bool skip_same,
                           const Clock& clock);

}  // namespace tb::item_ops
