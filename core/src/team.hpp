// Teams: roles and names, the signed member-list chain, the team keys by
// generation with the envelopes that carry them to members, and the flows
// that bring one team's list and keys in step with the service. The caller
// stores what changes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api.hpp"
#include "book.hpp"
#include "crypto.hpp"
#include "error.hpp"
#include "ids.hpp"
#include "keys.hpp"
#include "seal.hpp"
#include "task.hpp"
#include "team_records.hpp"
#include "time.hpp"

namespace tb::team {

// The signed-in account as the team operations need it.
struct Me {
    std::string user_id;
    std::optional<std::string> email;
    keys::Identity identity;
    api::ApiClient api;
    std::optional<TeamId> own_workspace;  // when known
};

// The own workspace's team is this account's alone: its list's owner is this
// account with this identity, or it is "the workspace's member list is not
// this account's".
Result<void> check_own_list(const TeamState& state, const Me& me);

// Whether this account may seal into the team's vaults and change its list:
// it owns the team with `identity`, or it confirmed the owner's current
// identity by its safety number.
bool trusts_owner(const TeamState& state, std::string_view user_id, const keys::IdentityPublic& identity);
// Pins the owner's current identity when `safety_number` is its number,
// else "safety number does not match".
Result<void> confirm_owner(TeamState& state, std::string_view safety_number);
// The refusal of a team whose owner this account has not confirmed.
Error owner_unconfirmed(const Roster& roster);

// The key under which team_invite keeps an address's role.
std::string invited_key(std::string_view email);
// The role an accepted invitation gives: the one this device invited the
// address with, and "read" for an invitation sent from elsewhere. A role the
// server reports otherwise is "the invitation's role changed; check again".
Result<TeamRole> invited_role(const TeamState& state, const InviteInfo& invite);

// A role typed by a person or sent as a parameter: trimmed, any case, with
// the common aliases ("owner", "viewer", "editor", ...).
Result<TeamRole> parse_role(std::string_view text);

// 1-64 characters, no control characters, no white space at either end.
Result<void> check_team_name(std::string_view name);

// A new vault of the book owned by the team, held with `role`.
Result<ProjectId> create_team_project(secrets::SecretsBook& book, const TeamId& team, TeamRole role,
                                      std::string_view name, const Clock& clock = Clock::system());

// ---- the member-list chain ----

// "tambrel/roster/v1" ‖ body.
crypto::Bytes signing_bytes(std::string_view body);

// The newest list that continues `known` (none: a verified first version
// among `received`), walking `received` in order.
Result<SignedRoster> verify_chain(const SignedRoster* known, std::span<const SignedRoster> received);

// ---- team keys ----

// 16 lower-case hex digits naming a team key.
std::string team_key_id(const Key32& key);
// base64url of the key sealed to one member for one generation of a team.
Result<std::string> seal_team_key(const Key32& key, const TeamId& team, std::uint32_t generation,
                                  std::string_view user_id, seal::PublicKeyView recipient);
// The key of the list's current generation from this account's envelope,
// checked against the list's key id.
Result<Key32> open_team_key(std::string_view sealed, const Roster& roster, std::string_view user_id,
                            const keys::Identity& identity);
// The key that seals the manifests of the team's vaults.
Key32 manifest_key(const Key32& team_key);

struct OpenedManifest {
    secrets::Manifest manifest;
    std::uint32_t generation = 0;
};
// Tries the stored keys newest generation first; none when no key opens it.
std::optional<OpenedManifest> open_manifest(const TeamState& state, const ProjectId& vault,
                                            crypto::BytesView sealed);

struct NewTeam {
    SignedRoster roster;
    std::vector<KeyEnvelope> envelopes;  // one, for the creator
    TeamState state;
};
// The first list of a new team made by `me`, its first key and the envelope
// of that key for `me`.
Result<NewTeam> first_roster(const Me& me, const TeamId& team, std::string_view name,
                             const Clock& clock = Clock::system());

// ---- the team on the server (team_flows.cpp) ----
// Each flow changes the state it is handed and stores nothing.

inline constexpr int max_change_attempts = 4;

// The newest list on the server that continues the stored one (without a
// state: that continues the team's first list).
Task<Result<SignedRoster>> refresh_roster(api::ApiClient api, TeamId team, const TeamState* state);

// Changes `members` of the copy it is given, or fails to end the change.
using RosterEdit = std::function<Result<void>(Roster&)>;

// One admin change of the member list, in a team whose owner this account
// trusts (trusts_owner): refresh, edit, seal the team key
// (a new one when `rotate` is set or somebody left) to those who need it,
// sign and post, from the top again when another list got there first. On
// success the state holds the signed list and the generation's key.
Task<Result<void>> change_roster(api::ApiClient api, const Me& me, TeamState& state, bool rotate, RosterEdit edit,
                                 const Clock& clock = Clock::system());

// Removes those members under a new team key; the live items of the team's
// vaults in `book`, which they could have seen.
Task<Result<std::size_t>> remove_members(api::ApiClient api, const Me& me, TeamState& state,
                                         std::vector<std::string> user_ids, const secrets::SecretsBook& book,
                                         const Clock& clock = Clock::system());

// Edits for change_roster. Gives a member another role; the owner stays an
// admin.
RosterEdit set_role(std::string user_id, TeamRole role);
// Puts the person in the list under `user_id`: a member already listed keeps
// their role and takes the new e-mail and identity; a newcomer takes
// `member`'s role while the list has room.
RosterEdit confirm_member(std::string user_id, Member member);

// Makes sure the state holds the key of its list's generation.
Task<Result<void>> open_current_key(api::ApiClient api, const Me& me, TeamState& state);

// The state of a team this account belongs to, met for the first time; the
// own workspace's only as check_own_list allows.
Task<Result<TeamState>> join(api::ApiClient api, const Me& me, TeamId team);

// ---- what a sync of the team vaults did ----

struct TeamSyncReport {
    std::string team;  // the team's name
    std::optional<TeamRole> role;  // none until the member list told it
    bool joined = false;
    std::uint64_t pulled_projects = 0;
    std::uint64_t pushed = 0;
    std::uint64_t rotated_projects = 0;
    std::uint64_t removed_members = 0;
    std::uint64_t to_confirm = 0;
    std::optional<std::string> warning;  // why this team's sync stopped short
    std::vector<std::string> kept;       // vaults no longer listed, kept for their unsent changes
};

struct TeamsReport {
    std::vector<TeamSyncReport> teams;  // in the server's order
    std::vector<std::string> left;      // names of teams no longer listed
    std::vector<std::string> warnings;  // one per vault kept for its unsent changes
};

// ---- keeping the team vaults in step (team_sync.cpp) ----

inline constexpr int max_vault_attempts = 6;

// One team of the account: its list and key (joined when `teams` lacks it),
// an admin's housekeeping, then the vault step on fresh copies of `book`,
// which takes the copy of the attempt that succeeded. `teams` keeps what the
// first steps did even when a later one fails; counters of dropped attempts
// stay in `report`.
Task<Result<void>> sync_one(api::ApiClient api, const Me& me, const TeamInfo& info,
                            std::map<TeamId, TeamState>& teams, secrets::SecretsBook& book, TeamSyncReport& report,
                            const Clock& clock = Clock::system());

// One attempt of the vault step on `book`: pull the team's vaults, and for a
// writer that is `sealing` register new ones, re-key those sealed under an
// older generation and push. What `book` holds after a failure is to be
// dropped.
Task<Result<void>> sync_projects(api::ApiClient api, const TeamState& state, secrets::SecretsBook& book,
                                 TeamId team, TeamRole role, bool sealing, TeamSyncReport& report,
                                 const Clock& clock = Clock::system());

// Every team the server lists, on the caller's working copies: teams it no
// longer lists go with their vaults, but for vaults with unsent changes,
// which stay unpushed with a warning; a team's own failure becomes its
// warning. Fails on the list itself, and on a transport failure or a server
// error (500-599) of any team, which ends the whole sync.
Task<Result<TeamsReport>> sync_all(api::ApiClient api, const Me& me, std::map<TeamId, TeamState>& teams,
                                   secrets::SecretsBook& book, const Clock& clock = Clock::system());

}  // namespace tb::team
