// The one way into the open vault's book: repaired copies for readers, the
// default vaults, and the edit that changes the stored book and saves it.
#include <algorithm>

#include "book.hpp"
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

Outcome<secrets::SecretsBook> Service::book() {
    auto cfg = TRY(this->cfg());
    if (!holds_master_key(*cfg)) return failed(std::string(full_vault_needed));
    secrets::SecretsBook copy = cfg->secrets;
    (void)copy.normalize_vaults(*clock);
    return copy;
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
    auto copy = TRY(book());
    if (const auto* p = copy.personal()) return p->manifest.id;
    return edit_book([&](secrets::SecretsBook& b) { return b.ensure_personal(secrets_key, *clock); });
}

Outcome<ProjectId> Service::default_vault() {
    auto shown = TRY(workspaces::shown(*this));
    if (!shown.team) return personal_id();
    auto copy = TRY(book());
    std::vector<const secrets::Project*> writable;
    for (const auto& [id, p] : copy.projects)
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
    auto saved = edit_held([&](VaultConfig& cfg) {
        if (!holds_master_key(cfg)) {
            refused = Failure::plain(std::string(full_vault_needed));
            return false;
        }
        (void)cfg.secrets.normalize_vaults(*clock);
        return change(cfg.secrets);
    });
    if (refused) return std::unexpected(std::move(*refused));
    return saved;
}

}  // namespace tb::service
