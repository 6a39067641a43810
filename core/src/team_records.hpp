// The records of a team: its members and roles, the signed versions of its
// member list, what this device keeps of it, the team key sealed for one
// member, and the bodies and replies of the team endpoints. Kept apart from
// team.hpp so the configuration and the wire records can hold them without
// the API client. The operations are in team.cpp.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "book.hpp"
#include "crypto.hpp"
#include "error.hpp"
#include "ids.hpp"
#include "json.hpp"
#include "keys.hpp"
#include "time.hpp"

namespace tb::team {

using secrets::TeamRole;

inline constexpr std::size_t max_members = 100;

struct Member {
    std::optional<std::string> email;
    keys::IdentityPublic identity;
    TeamRole role = TeamRole::read;

    friend bool operator==(const Member&, const Member&) = default;
    static constexpr std::string_view json_name = "Member";
    static constexpr auto json_fields() {
        using namespace json;
        return std::tuple{opt_omit("email", &Member::email), req("identity", &Member::identity),
                          req("role", &Member::role)};
    }
};

// User id → member; written in byte order of the user ids.
using Members = std::map<std::string, Member, std::less<>>;

// The body of one version of a team's member list.
struct Roster {
    TeamId team_id;
    std::uint64_t version = 0;
    std::optional<std::string> prev;  // hash of the signed version before; none on the first
    std::string name;
    std::string owner;
    Members members;
    std::uint32_t key_generation = 0;
    std::string key_id;
    std::string signer;
    Time at;

    std::optional<TeamRole> role_of(std::string_view user_id) const;
    // The rules every version meets: the team name, 1-100 members, the owner
    // an admin, a well-formed key id and a generation from 1.
    Result<void> check_shape() const;

    friend bool operator==(const Roster&, const Roster&) = default;
    static constexpr std::string_view json_name = "Roster";
    static constexpr auto json_fields() {
        using namespace json;
        using R = Roster;
        return std::tuple{req("team_id", &R::team_id), req("version", &R::version),
                          opt_omit("prev", &R::prev),   req("name", &R::name),
                          req("owner", &R::owner),     req("members", &R::members),
                          req("key_generation", &R::key_generation),
                          req("key_id", &R::key_id),   req("signer", &R::signer),
                          req("at", &R::at)};
    }
};

// One signed version: the body exactly as its signer wrote it, never written
// again from a parsed Roster, and base64url of the Ed25519 signature.
struct SignedRoster {
    std::string body;
    std::string sig;

    static Result<SignedRoster> sign(const Roster& roster, const keys::Identity& signer);
    Result<Roster> roster() const;
    // SHA-256 over the signing bytes and the stored "sig" text, lower-case hex.
    std::string hash() const;
    Result<void> check_sig(const Member& signer) const;
    // As a team's first version, signed by its owner.
    Result<Roster> verify_first() const;
    // As the direct successor of `current`.
    Result<Roster> verify_next(const SignedRoster& current) const;

    friend bool operator==(const SignedRoster&, const SignedRoster&) = default;
    static constexpr std::string_view json_name = "SignedRoster";
    static constexpr auto json_fields() {
        using namespace json;
        return std::tuple{req("body", &SignedRoster::body), req("sig", &SignedRoster::sig)};
    }
};

// What this device keeps of one team.
struct TeamState {
    SignedRoster roster;  // the newest verified version
    std::map<std::uint32_t, crypto::SecretString> keys;  // generation → base64url team key
    // The owner's identity as this account compared its safety number; a
    // list the server alone vouches for gets nothing sealed from here.
    std::optional<keys::IdentityPublic> confirmed_owner;
    // Lower-case e-mail address → the role this device invited it with.
    std::map<std::string, TeamRole, std::less<>> invited;

    Result<Roster> current() const { return roster.roster(); }
    // None when the generation is missing or its entry is not a 32-byte key.
    std::optional<Key32> key(std::uint32_t generation) const;

    friend bool operator==(const TeamState&, const TeamState&) = default;
    static constexpr std::string_view json_name = "TeamState";
    static constexpr auto json_fields() {
        using namespace json;
        return std::tuple{req("roster", &TeamState::roster), def_omit("keys", &TeamState::keys),
                          opt_omit("confirmed_owner", &TeamState::confirmed_owner),
                          def_omit("invited", &TeamState::invited)};
    }
};

// The team key sealed for one member.
struct KeyEnvelope {
    std::string user_id;
    std::string sealed;  // base64url

    friend bool operator==(const KeyEnvelope&, const KeyEnvelope&) = default;
    static constexpr std::string_view json_name = "KeyEnvelope";
    static constexpr auto json_fields() {
        using namespace json;
        return std::tuple{req("user_id", &KeyEnvelope::user_id), req("sealed", &KeyEnvelope::sealed)};
    }
};

// ---- bodies and replies of the team endpoints ----

struct PostRosterReq {
    SignedRoster roster;
    std::vector<KeyEnvelope> envelopes;
    static constexpr std::string_view json_name = "PostRosterReq";
    static constexpr auto json_fields() {
        using namespace json;
        return std::tuple{req("roster", &PostRosterReq::roster), req("envelopes", &PostRosterReq::envelopes)};
    }
};

struct InviteReq {
    std::string email;
    TeamRole role = TeamRole::read;
    static constexpr std::string_view json_name = "InviteReq";
    static constexpr auto json_fields() {
        using namespace json;
        return std::tuple{req("email", &InviteReq::email), req("role", &InviteReq::role)};
    }
};

struct PutTeamProjectReq {
    std::int64_t expected_version = 0;
    std::string manifest;
    static constexpr std::string_view json_name = "PutTeamProjectReq";
    static constexpr auto json_fields() {
        using namespace json;
        return std::tuple{req("expected_version", &PutTeamProjectReq::expected_version),
                          req("manifest", &PutTeamProjectReq::manifest)};
    }
};

struct TeamKeyResp {
    std::string sealed;
    static constexpr std::string_view json_name = "TeamKeyResp";
    static constexpr auto json_fields() { return std::tuple{json::req("sealed", &TeamKeyResp::sealed)}; }
};

struct InviteInfo {
    std::string invite_id;
    std::string email;
    TeamRole role = TeamRole::read;
    Time created_at;
    std::optional<std::string> accepted_user_id;
    std::optional<keys::IdentityPublic> identity;
    static constexpr std::string_view json_name = "InviteInfo";
    static constexpr auto json_fields() {
        using namespace json;
        using R = InviteInfo;
        return std::tuple{req("invite_id", &R::invite_id),   req("email", &R::email),
                          req("role", &R::role),             req("created_at", &R::created_at),
                          opt_omit("accepted_user_id", &R::accepted_user_id),
                          opt_omit("identity", &R::identity)};
    }
};

struct ChangedMember {
    std::string user_id;
    std::optional<std::string> email;
    keys::IdentityPublic identity;
    static constexpr std::string_view json_name = "ChangedMember";
    static constexpr auto json_fields() {
        using namespace json;
        return std::tuple{req("user_id", &ChangedMember::user_id), opt_omit("email", &ChangedMember::email),
                          req("identity", &ChangedMember::identity)};
    }
};

// What waits for an admin of a team.
struct PendingResp {
    std::vector<InviteInfo> invites;
    std::vector<std::string> left;  // user ids
    std::vector<ChangedMember> changed;
    static constexpr std::string_view json_name = "PendingResp";
    static constexpr auto json_fields() {
        using namespace json;
        return std::tuple{req("invites", &PendingResp::invites), req("left", &PendingResp::left),
                          req("changed", &PendingResp::changed)};
    }
};

// An invitation addressed to the signed-in account.
struct MyInvite {
    std::string invite_id;
    TeamId team_id;
    std::string team_name;
    TeamRole role = TeamRole::read;
    std::optional<std::string> invited_by;
    Time created_at;
    bool accepted = false;
    static constexpr std::string_view json_name = "MyInvite";
    static constexpr auto json_fields() {
        using namespace json;
        using R = MyInvite;
        return std::tuple{req("invite_id", &R::invite_id),   req("team_id", &R::team_id),
                          req("team_name", &R::team_name),   req("role", &R::role),
                          opt_omit("invited_by", &R::invited_by), req("created_at", &R::created_at),
                          req("accepted", &R::accepted)};
    }
};

// A team as the server lists it.
struct TeamInfo {
    TeamId team_id;
    std::string name;
    TeamRole role = TeamRole::read;
    std::string owner_user_id;
    std::int64_t roster_version = 0;
    std::int64_t members = 0;
    static constexpr std::string_view json_name = "TeamInfo";
    static constexpr auto json_fields() {
        using namespace json;
        using R = TeamInfo;
        return std::tuple{req("team_id", &R::team_id),       req("name", &R::name),
                          req("role", &R::role),             req("owner_user_id", &R::owner_user_id),
                          req("roster_version", &R::roster_version), req("members", &R::members)};
    }
};

struct TeamLogEntry {
    Time at;
    std::optional<std::string> actor;
    std::string action;
    std::optional<std::string> target;
    std::optional<std::string> project_id;
    std::optional<std::string> env_id;
    std::optional<std::string> token_id;
    std::optional<std::string> ip;
    std::optional<std::string> user_agent;
    static constexpr std::string_view json_name = "TeamLogEntry";
    static constexpr auto json_fields() {
        using namespace json;
        using R = TeamLogEntry;
        return std::tuple{req("at", &R::at),
                          opt_omit("actor", &R::actor),
                          req("action", &R::action),
                          opt_omit("target", &R::target),
                          opt_omit("project_id", &R::project_id),
                          opt_omit("env_id", &R::env_id),
                          opt_omit("token_id", &R::token_id),
                          opt_omit("ip", &R::ip),
                          opt_omit("user_agent", &R::user_agent)};
    }
};

}  // namespace tb::team
