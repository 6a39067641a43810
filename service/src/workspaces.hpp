// Which workspace the user is looking at: the personal one or a team's.
#pragma once

#include <optional>

#include "ids.hpp"

namespace tb::service {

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

}  // namespace tb::service
