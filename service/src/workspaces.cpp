/*
 * Finds, starts, merges and forgets the team states held in the stored configuration. Commands
 * reach a team through ensure_team, which answers from the configuration when it can and otherwise
 * starts the account's own team on the server. A state started there is stored through store_team,
 * which merges it with what is already there, so work finished meanwhile by another command is not
 * lost. The account's own and selected workspace are remembered from the server's list and later
 * read back by shown.
 */
#include "workspaces.hpp"

#include <algorithm>

#include "keys.hpp"
#include "record_codec.hpp"
#include "service.hpp"
#include "team.hpp"
#include "text.hpp"
#include "vault.hpp"

namespace tb::service::workspaces {
namespace {

// 409 is HTTP's Conflict status; start_workspace takes it to mean that the team already has a
// first list.
bool is_conflict(const Error& e) { return e.is(Error::Kind::Api) && e.status() == 409; }

// The first list of the own workspace's team, posted; when another device
// started the team first, the state comes from the server instead.
Task<Result<team::TeamState>> start_workspace(const team::Me& me, TeamId id, std::string name, const Clock& clock) {
    // A blank workspace name gives "Personal", so the team is never started without a name.
    auto trimmed = text::trim(name);
    const std::string team_name = trimmed.empty() ? std::string("Personal") : std::string(trimmed);
    auto made = team::first_roster(me, id, team_name, clock);
    if (!made) co_return std::unexpected(std::move(made).error());
    // The list and envelopes are made locally, and the state that belongs to them is returned only
    // once the server took the post. On a conflict it is dropped, as its keys belong to a list the
    // server refused.
    const team::PostRosterReq request{made->roster, made->envelopes};
    auto posting = me.api.post<team::TeamInfo>("/v1/workspaces/" + id.to_string() + "/roster", request);
    auto posted = co_await std::move(posting);
    if (posted) co_return std::move(made->state);
    if (!is_conflict(posted.error())) co_return std::unexpected(std::move(posted).error());
    // Only another device of this account may have started it.
    team::Me own = me;
    // me is const and the caller's, so the own-workspace mark goes on a copy for join to read.
    own.own_workspace = id;
    auto joining = team::join(own.api, own, id);
    co_return co_await std::move(joining);
}

}  // namespace

// Ids that do not parse are ignored. A team counts as shown only if it is not the own workspace
// and its state is stored, so a selected team that has not been synced yet leaves team empty.
Outcome<ShownWorkspace> shown(Service& s) {
    return s.with([](Unlocked& u) {
        const auto& cfg = *u.cfg;
        ShownWorkspace out;
        if (cfg.own_workspace)
            if (auto id = TeamId::parse(*cfg.own_workspace)) out.own = *id;
        if (cfg.current_workspace)
            if (auto id = TeamId::parse(*cfg.current_workspace))
                if ((!out.own || *id != *out.own) && cfg.teams.contains(*id)) out.team = *id;
        return out;
    });
}

void remember_workspaces(Service& s, std::optional<std::string> own, std::optional<std::string> current) {
    // The account commands that call this succeed whatever happens here.
    (void)s.update_cfg([&](vault::VaultConfig& cfg) {
        // own is stored first because current is compared with it. While no own workspace is
        // known, current is ignored: it could not be told whether it is the personal one.
        if (own && !own->empty()) cfg.own_workspace = *own;
        if (current && !current->empty() && cfg.own_workspace) {
            // The personal workspace is stored as no selection at all, so only a team's id is ever
            // written by this function.
            if (*current == *cfg.own_workspace) cfg.current_workspace.reset();
            else cfg.current_workspace = *current;
        }
    });
}

Outcome<team::Me> who(Service& s) {
    auto cfg = TRY(s.cfg());
    if (!cfg->account) return failed("sign in first");
    auto master = cfg->master_key();
    if (!master) return failed("this needs the full vault on this device");
    // The master key moves into a temporary that ends with this statement; only the identity
    // derived from it is kept.
    auto identity = keys::MasterKey(std::move(*master)).identity();
    auto api = TRY(s.api());
    team::Me me{cfg->account->user_id, cfg->account->email, std::move(identity), std::move(api)};
    if (cfg->own_workspace)
        if (auto own = TeamId::parse(*cfg->own_workspace)) me.own_workspace = *own;
    return me;
}

Outcome<std::pair<TeamId, team::TeamState>> team_state(Service& s, std::string_view workspace) {
    auto cfg = TRY(s.cfg());
    auto id = TeamId::parse(workspace);
    if (!id) return std::unexpected(Failure(std::move(id).error()).context("bad team id"));
    auto it = cfg->teams.find(*id);
    if (it == cfg->teams.end()) return failed("unknown team; sync first");
    return std::pair{*id, it->second};
}

// A known team is returned without a request, the own one after a check of its list. An unknown id
// is accepted only if it is the account's default workspace, whose team is then started and
// stored.
Task<Outcome<std::pair<TeamId, team::TeamState>>> ensure_team(Service& s, std::string workspace) {
    if (auto known = team_state(s, workspace)) {
        auto own = shown(s);
        if (own && own->own == known->first) {
            // Stored by a sync: as much the account's own as a list it posted.
            auto me = who(s);
            CO_TRY(me);
            auto mine = team::check_own_list(known->second, *me);
            if (!mine) co_return std::unexpected(Failure(std::move(mine).error()));
        }
        co_return std::move(*known);
    }
    auto me = who(s);
    CO_TRY(me);
    auto id = TeamId::parse(workspace);
    if (!id) co_return std::unexpected(Failure(std::move(id).error()).context("bad workspace id"));
    auto listing = me->api.workspaces();
    auto list = co_await std::move(listing);
    CO_TRY(list);
    auto own = std::find_if(list->begin(), list->end(), [](const auto& w) { return w.is_default; });
    if (own == list->end()) co_return failed("can't reach the server right now; try again when online");
    // A team workspace arrives through a sync or a join, never from here.
    if (own->id != id->to_string()) co_return failed("unknown workspace; sync first");
    auto starting = start_workspace(*me, *id, own->name, *s.clock);
    auto state = co_await std::move(starting);
    CO_TRY(state);
    auto stored = store_team(s, *id, *state);
    CO_TRY(stored);
    // Returns what was stored and not what was started, since a sync may have stored a later list
    // or more keys during the requests.
    co_return std::pair{*id, std::move(*stored)};
}

Task<Outcome<std::vector<proto::WorkspaceInfo>>> fetch_workspaces(Service& s) {
    auto api = s.account_api();
    CO_TRY(api);
    auto listing = api->workspaces();
    auto list = co_await std::move(listing);
    CO_TRY(list);
    // Remembering may fail without notice, for instance with no vault open; the list is returned
    // either way.
    remember_workspaces(s, first_id(*list, &proto::WorkspaceInfo::is_default),
                        first_id(*list, &proto::WorkspaceInfo::current));
    co_return std::move(*list);
}

// The mark is passed as a pointer to member, so one search serves both is_default and current.
// None when no workspace has it.
std::optional<std::string> first_id(const std::vector<proto::WorkspaceInfo>& list, bool proto::WorkspaceInfo::*flag) {
    auto it = std::find_if(list.begin(), list.end(), [&](const auto& w) { return w.*flag; });
    if (it == list.end()) return std::nullopt;
    return it->id;
}

// All three removals happen in one edit, so no stored configuration keeps vaults of a team it no
// longer knows.
Outcome<void> forget_workspace(Service& s, const TeamId& team) {
    return s.update_cfg([&](VaultConfig& cfg) {
        cfg.teams.erase(team);
        // Personal vaults have no team, which never equals a team id, so they stay.
        std::erase_if(cfg.secrets.projects, [&](const auto& p) { return p.second.team == team; });
        if (cfg.current_workspace == team.to_string()) cfg.current_workspace.reset();
    });
}

// Starts from fresh and takes back from stored what would otherwise be lost.
team::TeamState merged(const team::TeamState& stored, const team::TeamState& fresh) {
    team::TeamState out = fresh;
    // Both lists are verified links of one chain, so the later one holds.
    auto was = stored.current();
    auto now = fresh.current();
    // With stored at version 5 and fresh at 4, the stored list stays. It also stays when fresh has
    // no readable current list.
    if (was && (!now || was->version > now->version)) out.roster = stored.roster;
    // try_emplace never overwrites: stored generations 1 and 2 with fresh 2 and 3 give the stored
    // 1 and the fresh 2 and 3.
    for (const auto& [generation, key] : stored.keys) out.keys.try_emplace(generation, key);
    // An owner confirmed earlier stays confirmed when the fresh state carries no confirmation of
    // its own.
    if (!out.confirmed_owner) out.confirmed_owner = stored.confirmed_owner;
    // Invitations are kept by their own edits of the stored state alone.
    out.invited = stored.invited;
    return out;
}

// The merge runs inside the edit, so it sees the state as it is stored at that moment and not a
// copy read before a request.
Outcome<team::TeamState> store_team(Service& s, const TeamId& team, const team::TeamState& state) {
    return s.update_cfg([&](VaultConfig& cfg) {
        // A team not stored yet is taken as given, its invitations included; merged is needed only
        // where a state already exists.
        auto [it, added] = cfg.teams.try_emplace(team, state);
        if (!added) it->second = merged(it->second, state);
        return it->second;
    });
}

}  // namespace tb::service::workspaces
