// The vault commands. So far: which workspace the user is looking at, the
// personal one or a team's, kept in the vault configuration.
#pragma once

#include <optional>
#include <string>

#include "dispatch.hpp"
#include "ids.hpp"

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

}  // namespace tb::service::secrets_api
