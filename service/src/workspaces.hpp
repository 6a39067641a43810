// The teams this device knows, as the team commands reach them: the account
// as the team flows need it, a known team's state, the own workspace's team
// started on first need, the workspace list, forgetting a workspace, the one
// store of a team's state, and which workspace the user is looking at, the
// personal one or a team's.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dispatch.hpp"
#include "ids.hpp"

namespace tb::proto {
struct WorkspaceInfo;
}
namespace tb::team {
struct Me;
struct TeamState;
}  // namespace tb::team

namespace tb::service::workspaces {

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

// The signed-in account with its identity and client; needs the full vault.
Outcome<team::Me> who(Service& s);
// A copy of a known team's state.
Outcome<std::pair<TeamId, team::TeamState>> team_state(Service& s, std::string_view workspace);
// A known team's state, else the team of the account's own workspace,
// started on the server (or joined, when another device started it first)
// and stored.
Task<Outcome<std::pair<TeamId, team::TeamState>>> ensure_team(Service& s, std::string workspace);
// The server's workspace list; the own and current workspace are
// remembered when a vault is open.
Task<Outcome<std::vector<proto::WorkspaceInfo>>> fetch_workspaces(Service& s);
// The id of the list's first workspace with that mark set.
std::optional<std::string> first_id(const std::vector<proto::WorkspaceInfo>& list, bool proto::WorkspaceInfo::*flag);
// Drops the team, its vaults and the current-workspace mark naming it.
Outcome<void> forget_workspace(Service& s, const TeamId& team);

// Stores a team's state, merged with what another command stored meanwhile:
// the list with the higher version stays (`state`'s on a tie) and the key
// generations of both are kept, `state`'s key winning where both hold one.
// What is stored now.
Outcome<team::TeamState> store_team(Service& s, const TeamId& team, const team::TeamState& state);
// The merge store_team makes.
team::TeamState merged(const team::TeamState& stored, const team::TeamState& fresh);

}  // namespace tb::service::workspaces
