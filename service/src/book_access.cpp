// The one way into the open vault's book: repaired copies for readers, the
// default vaults, and the edit that changes the stored book and saves it.
#include <algorithm>

#include "book.hpp"
#include "item_history.hpp"
#include "keys.hpp"
#include "secrets_api.hpp"
#include "service.hpp"
#include "text.hpp"
#include "vault.hpp"
#include "workspaces.hpp"

namespace tb::service {
namespace {

constexpr std::string_view full_vault_needed = "secrets need the full vault on this device";

// Only its presence matters: the key is wiped at once.
bool holds_master_key(const VaultConfig& cfg) { return cfg.master_key().has_value(); }

// Lower-cased names compared byte by byte; a prefix comes first.
bool name_before(const secrets::Project* a, const secrets::Project* b) {
    return text::lower(a->manifest.name) < text::lower(b->manifest.name);
}

}  // namespace

// A repair moves items and vaults only when it splits a vault of several
// live slots; without one, vaults keep their ids, names, flags and roles.
bool repair_splits(const secrets::SecretsBook& book) {
    return std::ranges::any_of(book.projects, [](const auto& e) {
        const auto& envs = e.second.manifest.envs;
        return !e.second.manifest.deleted &&
               std::ranges::count_if(envs, [](const auto& slot) { return !slot.second.deleted; }) >= 2;
    });
}

namespace {

// Folds `from` into `into` as a pull folds the server's copy of a vault
// in, keeping the versions either side loses.
void fold(secrets::Project& into, const secrets::Project& from) {
    secrets::Manifest::merge(into.manifest, from.manifest);
    for (const auto& [env, data] : from.envs) {
        auto had = into.envs.find(env);
        const secrets::EnvData before = had == into.envs.end() ? secrets::EnvData{} : had->second;
        secrets::EnvData& merged = into.env_data_mut(env);
        secrets::EnvData::merge(merged, data);
        item_history::remember_overwritten(into.manifest, env, before, merged);
        item_history::remember_overwritten(into.manifest, env, data, merged);
    }
}

// Whether `now` is `was` with only changes a merge carries: items written,
// deleted or restored, versions kept, the vault renamed or deleted; nothing
// removed that a merge would bring back, and nothing of a team's vault,
// whose last sync time says what is uploaded.
bool merge_carries(const secrets::Project& was, const secrets::Project& now) {
    if (was.shared() || now.shared() || was.remote_version != now.remote_version || was.team_role != now.team_role ||
        was.synced_at != now.synced_at)
        return false;
    secrets::Project joined = was;
    fold(joined, now);
    return joined == now;
}

}  // namespace

std::optional<secrets::SecretsBook> rebased(const std::map<ProjectId, secrets::Project>& taken, bool taken_splits,
                                            const secrets::SecretsBook& other, const secrets::SecretsBook& edited) {
    if (edited.projects == taken) return other;
    if (taken_splits || repair_splits(edited)) return std::nullopt;
    for (const auto& [id, was] : taken)
        if (!edited.projects.contains(id)) return std::nullopt;
    secrets::SecretsBook out = other;
    for (const auto& [id, mine] : edited.projects) {
        auto was = taken.find(id);
        auto theirs = out.projects.find(id);
        if (was == taken.end()) {
            // Made by the edit: the other side never saw it.
            if (theirs != out.projects.end()) return std::nullopt;
            out.projects.emplace(id, mine);
            continue;
        }
        if (was->second == mine) continue;
        if (theirs == out.projects.end() || !merge_carries(was->second, mine)) return std::nullopt;
        fold(theirs->second, mine);
    }
    return out;
}

// Never moved: the index points into the book.
struct RepairedBook {
    secrets::SecretsBook book;
    std::unique_ptr<secrets::IndexedCopies> index;
};

namespace {

// The book for questions about vaults as wholes: the stored one when a
// repair would not split a vault, else the repaired one.
Outcome<std::shared_ptr<const secrets::SecretsBook>> vaults_book(Service& s) {
    auto cfg = TRY(s.cfg());
    if (!holds_master_key(*cfg)) return failed(std::string(full_vault_needed));
    if (!repair_splits(cfg->secrets)) return std::shared_ptr<const secrets::SecretsBook>(cfg, &cfg->secrets);
    return s.repaired_book();
}

}  // namespace

Outcome<std::shared_ptr<const secrets::SecretsBook>> Service::repaired_book() {
    struct Seen {
        std::shared_ptr<const VaultConfig> cfg;
        std::uint64_t generation;
        std::shared_ptr<const RepairedBook> repaired;
    };
    auto seen = TRY(with([](const Unlocked& u) { return Seen{u.cfg, u.generation, u.repaired}; }));
    if (!holds_master_key(*seen.cfg)) return failed(std::string(full_vault_needed));
    if (seen.repaired) return std::shared_ptr<const secrets::SecretsBook>(seen.repaired, &seen.repaired->book);
    auto made = std::make_shared<RepairedBook>();
    made->book = seen.cfg->secrets;
    const auto report = made->book.normalize_vaults(*clock);
    // A repair that changed something is made again by each reader, at its
    // own time, as the next edit would make it.
    const bool unchanged = made->book == seen.cfg->secrets;
    made->index = std::make_unique<secrets::IndexedCopies>(made->book);
    if (unchanged)
        (void)with([&](Unlocked& u) {
            if (u.generation != seen.generation) return;
            u.repaired = made;
            if (report.settled) u.settled = std::shared_ptr<const secrets::SecretsBook>(seen.cfg, &seen.cfg->secrets);
        });
    return std::shared_ptr<const secrets::SecretsBook>(made, &made->book);
}

Outcome<secrets::SecretsBook> Service::book() {
    auto repaired = TRY(repaired_book());
    return *repaired;
}

Outcome<secrets::SecretsBook> Service::shown_book() {
    auto shown = TRY(workspaces::shown(*this));
    auto copy = TRY(book());
    std::erase_if(copy.projects, [&](const auto& e) { return !shown.shows(e.second.team); });
    return copy;
}

Outcome<ProjectId> Service::personal_id() {
    auto cfg = TRY(this->cfg());
    auto master = cfg->master_key();
    if (!master) return failed(std::string(full_vault_needed));
    const Key32 secrets_key = keys::MasterKey(std::move(*master)).secrets_key();
    auto book = TRY(vaults_book(*this));
    if (const auto* p = book->personal()) return p->manifest.id;
    return edit_book([&](secrets::SecretsBook& b) { return b.ensure_personal(secrets_key, *clock); });
}

Outcome<ProjectId> Service::default_vault() {
    auto shown = TRY(workspaces::shown(*this));
    if (!shown.team) return personal_id();
    auto book = TRY(vaults_book(*this));
    std::vector<const secrets::Project*> writable;
    for (const auto& [id, p] : book->projects)
        if (!p.manifest.deleted && p.team == shown.team && p.team_role &&
            *p.team_role != secrets::TeamRole::read)
            writable.push_back(&p);
    // Stable: equal names keep identifier order.
    std::ranges::stable_sort(writable, name_before);
    if (writable.empty())
        return std::unexpected(
            coded("vault_needed", "this workspace has no vault you can add items to; create one first"));
    return writable.front()->manifest.id;
}

Outcome<void> Service::change_book(const std::function<bool(secrets::SecretsBook&)>& change) {
    std::optional<Failure> refused;
    auto saved = edit_held([&](VaultConfig& cfg, BookRepair& repair) {
        if (!holds_master_key(cfg)) {
            refused = Failure::plain(std::string(full_vault_needed));
            return false;
        }
        if (!repair.repaired) {
            const auto report = repair.settled ? cfg.secrets.normalize_vaults_since(*repair.settled, *clock)
                                               : cfg.secrets.normalize_vaults(*clock);
            // The repaired book before the change: what the next edit's
            // repair compares with. Its runs of items are shared, not copied.
            repair.settled = report.settled ? std::make_shared<const secrets::SecretsBook>(cfg.secrets) : nullptr;
        }
        return change(cfg.secrets);
    });
    if (refused) return std::unexpected(std::move(*refused));
    return saved;
}

}  // namespace tb::service
