// Old versions of items, kept in their vault's manifest: remembering,
// moving and pruning them (by count, by age and by sealed size).
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "crypto.hpp"
#include "error.hpp"
#include "ids.hpp"
#include "json.hpp"
#include "secrets.hpp"
#include "time.hpp"

namespace tb::secrets {

struct Manifest;
struct EnvData;

// The kept versions of one item name in one storage slot.
struct ItemArchive {
    std::vector<SecretItem> versions;  // newest first once normalized
    std::optional<Time> purged_at;     // versions at or before it of the items below are gone for good
    // The items whose versions `purged_at` binds, by id (the all-zero id for
    // versions without one), in id order. None listed binds every item, as
    // archives stored before the list existed read.
    std::vector<ItemId> purged_ids;

    // Newest first, duplicates collapsed, at most `max_versions`.
    void normalize();
    // Moves `purged_at` up to `t`, drops every version at or before it and
    // binds the marker to their items.
    void purge_through(Time t);
    // Whether the marker drops `v`.
    bool purges(const SecretItem& v) const;
    // Sets the marker through `t` for the items of `gone`, versions taken out.
    void mark(Time t, std::span<const SecretItem> gone);
    // Folds another marker in: the later time, both lists.
    void join_marker(const ItemArchive& other);
    // The item's versions are at home here again: the marker lets them be.
    void release(const ItemId& item);

    friend bool operator==(const ItemArchive&, const ItemArchive&) = default;

    static constexpr std::string_view json_name = "ItemArchive";
    static constexpr auto json_fields() {
        using namespace tb::json;
        return std::tuple{def_omit("versions", &ItemArchive::versions),
                          opt_omit("purged_at", &ItemArchive::purged_at),
                          def_omit("purged_ids", &ItemArchive::purged_ids)};
    }
};

// Slot id → item name → archive, as the manifest holds it.
using Archive = std::map<EnvId, std::map<std::string, ItemArchive, std::less<>>>;

}  // namespace tb::secrets

namespace tb::item_history {

using secrets::EnvData;
using secrets::ItemArchive;
using secrets::Manifest;
using secrets::SecretItem;

inline constexpr std::size_t max_versions = 20;
// A deleted or vanished item keeps its history this long.
inline constexpr std::int64_t keep_removed_secs = 30 * 86'400;
// An empty archive keeps its purge marker this long, so merges keep dropping.
inline constexpr std::int64_t keep_marker_secs = 180 * 86'400;
// What fit() leaves free below the budget.
inline constexpr std::size_t fit_headroom = 16'384;

// Keeps `old` (unless it is a tombstone) among the versions of `name`.
void remember(Manifest& m, const EnvId& env, const std::string& name, SecretItem old);
// Folds the remote archive into the local one, slot by slot and name by name.
void merge_archives(secrets::Archive& local, const secrets::Archive& remote);
// Keeps every live item of `source` whose content `merged` no longer holds.
void remember_overwritten(Manifest& m, const EnvId& env, const EnvData& source, const EnvData& merged);
// Age-based pruning against the vault's slot data at `now`.
void tidy(Manifest& m, const std::map<EnvId, EnvData>& data, Time now);
// Drops the oldest versions until the sealed manifest is at most
// budget - fit_headroom bytes, or nothing is left to drop.
Result<void> fit(Manifest& m, const crypto::Key32& key, std::size_t budget);

}  // namespace tb::item_history

// Record codecs, instantiated once in item_history.cpp.
namespace tb::json {
extern template struct Codec<secrets::ItemArchive>;
}  // namespace tb::json
