// Reply records of the vault, token, webhook, log and sync commands, built
// from the book, the configuration's teams and the server's records. Pure:
// nothing here fails or writes.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ids.hpp"
#include "json.hpp"

namespace tb::devtools::ssh {
struct KeyInfo;
}
namespace tb::proto {
struct SecretLogEntry;
struct WebhookInfo;
}  // namespace tb::proto
namespace tb::secrets {
struct ItemLoc;
struct Project;
struct PushTarget;
struct SecretsBook;
}  // namespace tb::secrets
namespace tb::team {
struct TeamState;
struct TeamsReport;
}  // namespace tb::team
namespace tb::service::workspaces {
struct ShownWorkspace;
}

namespace tb::service::secrets_records {

using Teams = std::map<TeamId, team::TeamState>;

// One entry of the vault list; `teams` names the owning team.
json::Value vault_entry(const secrets::Project& vault, const Teams& teams);
json::Value vault_list(std::span<const secrets::Project* const> vaults, const Teams& teams);

// The access log in the server's order. Unless the command named one vault,
// entries of vaults in other workspaces are left out.
json::Value log_entries(std::span<const proto::SecretLogEntry> entries, const secrets::SecretsBook& book,
                        const workspaces::ShownWorkspace& shown, bool named_vault);
// Every "env_" of a server action, as the front end names slots: "vault_".
std::string log_action(std::string_view action);

json::Value webhook_entries(std::span<const proto::WebhookInfo> hooks);

// A vault's live push targets, in name order. A saved API token shows as
// "saved", never as itself.
json::Value push_target_entries(const std::map<std::string, secrets::PushTarget, std::less<>>& targets);

// {"label", "vault", "name", "algorithm", "fingerprint", "public"}.
json::Value ssh_key(const devtools::ssh::KeyInfo& key);

// The team part of a sync reply: null when no team sync ran.
json::Value teams_json(const std::optional<team::TeamsReport>& report);

// Item places as loc_json objects, in their order.
json::Value places_json(std::span<const secrets::ItemLoc> places);

// The live vaults of the shown workspace with their storage slots, in id
// order; vaults without a live slot are left out.
std::vector<std::pair<ProjectId, EnvId>> shown_slots(const secrets::SecretsBook& book,
                                                     const workspaces::ShownWorkspace& shown);

}  // namespace tb::service::secrets_records
