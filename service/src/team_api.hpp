// The team commands: workspaces, members, invitations, the activity log,
// shared vaults and share links. So far: the workspace, member, invitation
// and log commands, with the parameter readers and the one change of a known
// team that the member-list commands build on.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "dispatch.hpp"

namespace tb::team {
struct Me;
struct TeamState;
}  // namespace tb::team

namespace tb::service::team_api {

// A text parameter of at least one byte, exactly as given; else
// "missing {key}".
Outcome<std::string> s(const json::Value& params, std::string_view key);
// A text parameter trimmed of white space; none when it is missing, not a
// string or nothing is left.
std::optional<std::string> opt(const json::Value& params, std::string_view key);

// One change of a team this device knows: it may change the state it is
// handed, which is stored once the change succeeded. What the change yields
// it leaves in its own captures.
using TeamChange = std::function<Task<Outcome<void>>(const team::Me& me, team::TeamState& state)>;
Task<Outcome<void>> change_team(Service& s, std::string team, TeamChange change);

// The end of a command that changed a team or its vaults: a sync asked
// for, and the command's own value beside what that sync said.
Task<Reply> changed_reply(Service& s, json::Value result);

// The shared-vault commands (team_vaults.cpp).
Task<Reply> team_create_project(Service& s, const json::Value& params);
Task<Reply> team_move_project(Service& s, const json::Value& params);

// Every "team_" command and the share-link commands.
Task<Reply> team_call(Service& s, std::string_view name, const json::Value& params);

}  // namespace tb::service::team_api
