// Items that hold the same value: finding them and merging them into one.
#include <fmt/format.h>

#include <algorithm>
#include <set>
#include <tuple>

#include "item_ops.hpp"
#include "text.hpp"

namespace tb::secrets {
namespace {

bool candidate(const SecretItem& item) { return !item.deleted && item.id && item.kind != ItemKind::passkey; }

bool blank(std::string_view value) { return text::trim(value).empty(); }

// Calls f(vault id, item name, item) for every candidate item of the book's
// live storage slots, vaults in id order, items in name order.
template <class F>
void each_candidate(const SecretsBook& book, F&& f) {
    for (const auto& [vault, p] : book.projects) {
        if (p.manifest.deleted) continue;
        const EnvData* data = p.data();
        if (!data) continue;
        for (const auto& [name, item] : data->items)
            if (candidate(item)) f(vault, name, item);
    }
}

}  // namespace

std::vector<ItemLoc> SecretsBook::duplicates_of(std::string_view value, std::optional<ItemId> leave_out) const {
    std::vector<ItemLoc> out;
    if (blank(value)) return out;
    std::set<std::pair<ProjectId, ItemId>> seen;
    each_candidate(*this, [&](const ProjectId& vault, const std::string& name, const SecretItem& item) {
        if (item.value != value || item.id == leave_out) return;
        // One place per item and vault: the first name met.
        if (seen.emplace(vault, *item.id).second) out.push_back(loc(vault, name, item));
    });
    return out;
}

std::vector<std::vector<ItemLoc>> SecretsBook::duplicate_groups() const {
    struct Group {
        std::vector<ItemLoc> places;
        std::set<ItemId> ids;
    };
    // Keyed by views into the book's own items: values are never copied.
    std::map<std::string_view, Group> by_value;
    each_candidate(*this, [&](const ProjectId& vault, const std::string& name, const SecretItem& item) {
        if (blank(item.value)) return;
        auto& g = by_value[item.value];
        g.places.push_back(loc(vault, name, item));
        g.ids.insert(*item.id);
    });

    std::vector<std::vector<ItemLoc>> out;
    for (auto& [value, g] : by_value) {
        // One item filed in several vaults is not a duplicate of itself.
        if (g.ids.size() < 2) continue;
        std::ranges::stable_sort(g.places, [](const ItemLoc& a, const ItemLoc& b) {
            if (a.updated_at != b.updated_at) return a.updated_at > b.updated_at;
            return std::tie(a.vault, a.name) < std::tie(b.vault, b.name);
        });
        out.push_back(std::move(g.places));
    }
    return out;
}

Result<ItemId> SecretsBook::merge_duplicates(std::span<const ItemId> items, const Clock& clock) {
    std::vector<CopyRecord> records;
    std::set<ItemId> given;
    // An id given twice counts once, so its copies are not handled twice.
    for (const auto& id : items)
        if (given.insert(id).second)
            for (auto& copy : copies(id)) records.push_back(std::move(copy));

    std::set<ItemId> found;
    for (const auto& r : records) found.insert(*r.item.id);
    if (found.size() < 2) return fail(Error::Kind::Other, "pick at least two different items to merge");
    for (const auto& r : records) TRY_VOID(projects.at(r.vault).require(TeamRole::write));

    const CopyRecord* kept = &records.front();
    for (const auto& r : records)
        if (item_ops::beats(r.item, kept->item)) kept = &r;
    SecretItem newest = kept->item;
    newest.updated_at = std::max(kept->item.updated_at, clock.now());

    std::set<ProjectId> done{kept->vault};
    for (const auto& r : records) {
        if (r.vault == kept->vault && r.name == kept->name) continue;
        if (!done.insert(r.vault).second) {
            TRY_VOID(delete_copy(r.vault, r.env, r.name, std::nullopt, clock));
            continue;
        }
        TRY_VOID(item_ops::bring_in_step(*this, r.vault, r.env, r.name, kept->name, newest, false, clock));
    }
    return *kept->item.id;
}

}  // namespace tb::secrets
