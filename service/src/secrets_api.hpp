// The vault commands. So far: which workspace the user is looking at, the
// personal one or a team's, kept in the vault configuration; the shapes in
// which items travel to the front end and the readers of command parameters.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "dispatch.hpp"
#include "ids.hpp"
#include "time.hpp"

namespace tb::secrets {
struct ItemLoc;
struct SecretItem;
struct SecretsBook;
}  // namespace tb::secrets
namespace tb::item_fields {
struct CardInfo;
}

namespace tb::service::secrets_api {

struct ShownWorkspace {
    std::optional<TeamId> own;   // the account's personal workspace, when known
    std::optional<TeamId> team;  // set only while a team workspace is shown

    // Whether a vault owned by `vault_team` (none for a personal vault)
    // belongs to the shown workspace.
    bool shows(const std::optional<TeamId>& vault_team) const {
        if (team) return vault_team == team;
        if (own) return !vault_team || vault_team == own;
        return true;
    }
};

Outcome<ShownWorkspace> shown(Service& s);
// Records the account's own and selected workspace; never fails.
void remember_workspaces(Service& s, std::optional<std::string> own, std::optional<std::string> current);

// ---- items as replies ----

// The whole item filed under `name` in the slot `env` of `vault`, which the
// book must hold.
json::Value item_json(const secrets::SecretsBook& book, const ProjectId& vault, const EnvId& env,
                      std::string_view name, const secrets::SecretItem& item, const Clock& clock = Clock::system());
// The one-line summary of lists.
std::optional<std::string> item_summary(const secrets::SecretItem& item);
// One place of a copy.
json::Value loc_json(const secrets::ItemLoc& loc);

// ---- command parameters ----

// A non-empty text, untrimmed; else "missing {key}".
Outcome<std::string> s(const json::Value& params, std::string_view key);
// A text that is not blank, trimmed; anything else is none.
std::optional<std::string> opt(const json::Value& params, std::string_view key);
// An item id when the text is not blank; "bad {key}" when it does not parse.
Outcome<std::optional<ItemId>> item_id(const json::Value& params, std::string_view key);
// The vault named or identified by "vault" and its storage slot.
Outcome<std::pair<ProjectId, EnvId>> vault_ids(const secrets::SecretsBook& book, const json::Value& params);
// Card details from the value given for a card; the number is the item's value.
Outcome<item_fields::CardInfo> card_from_json(const json::Value& card);

// "secrets_sync"
Task<Reply> sync(Service& s);

}  // namespace tb::service::secrets_api
