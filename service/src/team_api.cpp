/*
 * Runs the workspace and team commands: team_call finds a handler in one table by name and hands
 * it the service and the JSON parameters. Handlers that change a member list go through
 * change_team, which loads this device's copy of the team state, lets a TeamChange work on it
 * together with the server, and stores it only on success; changed_reply then syncs and puts the
 * sync outcome beside the result. Workspace handlers talk to the server first and adjust the local
 * config afterwards, so a refused request leaves the device as it was. The config behind Service
 * is the state they share.
 */
#include "team_api.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "api.hpp"
#include "params.hpp"
#include "record_codec.hpp"
#include "service.hpp"
#include "team.hpp"
#include "team_links.hpp"
#include "text.hpp"
#include "vault.hpp"
#include "workspaces.hpp"

namespace tb::service::team_api {
namespace {

using proto::WorkspaceInfo;

// The workspace a command names: "workspace", else its older name.
Outcome<std::string> workspace_in(const json::Value& params, std::string_view fallback) {
    // "workspace" wins when both names are given: {"workspace": "A", "team": "B"} yields A. The
    // older name is looked at only when opt finds nothing under the first.
    if (auto w = opt(params, "workspace")) return std::move(*w);
    if (auto w = opt(params, fallback)) return std::move(*w);
    return failed("missing workspace");
}

Outcome<TeamId> workspace_id(const json::Value& params) {
    auto text = TRY(workspace_in(params, "team"));
    auto id = TeamId::parse(text);
    // The parser's own error is kept and given context, so a malformed id can be told apart from a
    // missing one, which workspace_in reports.
    if (!id) return std::unexpected(Failure(std::move(id).error()).context("bad workspace id"));
    return *id;
}

// Another workspace may have become current meanwhile; a failing refresh
// changes nothing here.
Task<void> refresh(Service& s) {
    auto fetching = workspaces::fetch_workspaces(s);
    (void)co_await std::move(fetching);
}

// The three optional fields are left out of the object when unset, not written as null, so a
// reader has to test for the key.
json::Value workspace_value(const WorkspaceInfo& w) {
    json::Value out{{"id", w.id},       {"default", w.is_default}, {"current", w.current},
                    {"name", w.name},   {"role", w.role},          {"members", w.members},
                    {"pending_invites", w.pending_invites}};
    if (w.owner_email) out["owner_email"] = *w.owner_email;
    if (w.plan) out["plan"] = *w.plan;
    if (w.state) out["state"] = *w.state;
    return out;
}

// The list as this device knows it, for when the server cannot tell: the own
// workspace first, then every known team.
Outcome<std::vector<WorkspaceInfo>> local_workspaces(Service& s, const VaultConfig& cfg) {
    // What is current comes from what this device shows: a shown team by its id, otherwise the own
    // workspace. The caller must have checked that cfg.account is set, because the user id is read
    // from it without a test.
    auto shown = TRY(workspaces::shown(s));
    const std::string own = cfg.own_workspace.value_or("");
    const std::string current = shown.team ? shown.team->to_string() : own;
    const std::string& user = cfg.account->user_id;
    std::vector<WorkspaceInfo> out;
    // The own workspace is the only entry marked as default, and it is listed even if its id is
    // not known yet; the id is then an empty text.
    out.push_back({own, true, own == current, "", "owner", 1, 0, std::nullopt, "", ""});
    for (const auto& [id, state] : cfg.teams) {
        const std::string text = id.to_string();
        // The own workspace was added above, so a team state held under the same id would list it
        // twice.
        if (text == own) continue;
        auto roster = state.current();
        // One roster that cannot be read fails the whole list; no shortened list is returned.
        if (!roster) return std::unexpected(std::move(roster).error());
        std::string role;
        // The owner is recognised by the roster's owner field before the member roles are asked.
        // Someone who is neither the owner nor a member keeps an empty role text.
        if (roster->owner == user) role = "owner";
        else if (auto r = roster->role_of(user)) role = secrets::role_name(*r);
        out.push_back({text, false, text == current, roster->name, std::move(role),
                       static_cast<std::uint32_t>(roster->members.size()), 0, std::nullopt, "", ""});
    }
    return out;
}

// The flag is a pointer to member, so the same search serves is_default and current. With no entry
// marked the result is an empty text, which team_workspaces tests for.
std::string first_marked(const std::vector<WorkspaceInfo>& list, bool WorkspaceInfo::*flag) {
    return workspaces::first_id(list, flag).value_or("");
}

Task<Reply> team_workspaces(Service& s, const json::Value&) {
    auto cfg = s.cfg();
    CO_TRY(cfg);
    if (!(*cfg)->account) co_return failed("sign in first");
    // The client itself is not used below, but failing to get one ends the command here. The local
    // list stands in only for a fetch that failed.
    auto api = s.account_api();
    CO_TRY(api);
    auto fetching = workspaces::fetch_workspaces(s);
    auto list = co_await std::move(fetching);
    if (!list) {
        // The config was read before the fetch and is still held, so the fallback describes the
        // device as it was when the command started. A failure in the fallback is what the caller
        // gets to see.
        auto local = local_workspaces(s, **cfg);
        CO_TRY(local);
        list = std::move(*local);
    }
    json::Value out = json::Value::array();
    for (const auto& w : *list) out.push_back(workspace_value(w));
    const std::string fallback = first_marked(*list, &WorkspaceInfo::is_default);
    const std::string current = first_marked(*list, &WorkspaceInfo::current);
    // With no workspace marked current, the default is reported as current: a default of A and no
    // current mark gives A for both.
    co_return json::Value{{"workspaces", std::move(out)},
                          {"default", fallback},
                          {"current", current.empty() ? fallback : current}};
}

Task<Reply> team_create(Service& s, const json::Value& params) {
    auto me = workspaces::who(s);
    CO_TRY(me);
    auto given = team_api::s(params, "name");
    CO_TRY(given);
    const std::string name(text::trim(*given));
    auto checked = team::check_team_name(name);
    CO_TRY(checked);
    // Anything but a text counts as a team.
    const json::Value* plan_v = param(params, "plan");
    const std::string plan = plan_v && plan_v->is_string() ? plan_v->get<std::string>() : "team";
    // This is checked before the roster is made, so a refused plan leaves nothing behind here or
    // on the server. A missing plan or the number 5 passes as "team"; the text "free" ends with
    // bad_plan.
    if (plan != "team" && plan != "family")
        co_return std::unexpected(coded("bad_plan", "a new workspace is on Family or Team"));
    const TeamId id = TeamId::random();
    // The id is drawn on this device and the first roster is made here for that id; the server
    // receives the finished roster and envelopes. The matching local state stays in made->state
    // until the server has accepted them.
    auto made = team::first_roster(*me, id, name, *s.clock);
    CO_TRY(made);
    const proto::CreateWorkspaceReq request{made->roster, made->envelopes, plan};
    auto posting = me->api.post<team::SignedRoster>("/v1/workspaces", request);
    auto posted = co_await std::move(posting);
    CO_TRY(posted);
    // Stored only after the server took the workspace, so a refused request leaves no team here.
    // It also comes before the switch: if switching fails, the command reports the error, but this
    // device already holds the new team's state.
    auto stored = workspaces::store_team(s, id, made->state);
    CO_TRY(stored);
    auto switching = me->api.switch_workspace(id.to_string());
    auto switched = co_await std::move(switching);
    CO_TRY(switched);
    auto refreshing = refresh(s);
    co_await std::move(refreshing);
    co_return json::Value{{"id", id.to_string()}};
}

Task<Reply> team_switch(Service& s, const json::Value& params) {
    auto workspace = workspace_in(params, "id");
    CO_TRY(workspace);
    auto api = s.account_api();
    CO_TRY(api);
    auto switching = api->switch_workspace(*workspace);
    auto switched = co_await std::move(switching);
    CO_TRY(switched);
    auto fetching = workspaces::fetch_workspaces(s);
    auto fetched = co_await std::move(fetching);
    // The server has already switched at this point. When the new list cannot be fetched, the
    // choice is recorded locally instead, so the device still follows the switch.
    if (!fetched) {
        auto cfg = s.cfg();
        CO_TRY(cfg);
        workspaces::remember_workspaces(s, (*cfg)->own_workspace, *workspace);
    }
    auto id = TeamId::parse(*workspace);
    // The config is read again because the fetch above may have changed it. An id that does not
    // parse or a config that cannot be read merely skips the sync below; the switch itself has
    // succeeded.
    auto cfg = s.cfg();
    // A workspace that is neither a known team nor the own one has no state here yet, so a secrets
    // sync is run for it. Its outcome is dropped and does not turn the finished switch into a
    // failure.
    if (id && cfg && !(*cfg)->teams.contains(*id) && (*cfg)->own_workspace != *workspace) {
        auto syncing = s.secrets_sync();
        (void)co_await std::move(syncing);
    }
    co_return json::Value{{"current", *workspace}};
}

Task<Reply> team_rename(Service& s, const json::Value& params) {
    auto api = s.account_api();
    CO_TRY(api);
    auto team = team_api::s(params, "team");
    CO_TRY(team);
    auto given = team_api::s(params, "name");
    CO_TRY(given);
    auto id = TeamId::parse(*team);
    CO_TRY(id);
    // The new name goes to the server without surrounding blanks, so "  Ops " is sent as "Ops".
    // The roster stored on this device is not edited here.
    const json::Value body{{"name", std::string(text::trim(*given))}};
    auto renaming = api->call(api::Method::Patch, "/v1/workspaces/" + id->to_string(), body);
    auto renamed = co_await std::move(renaming);
    CO_TRY(renamed);
    co_return nullptr;
}

// Deleting and leaving end alike: the team, its vaults and its mark go.
Task<Reply> forget(Service& s, const TeamId& id) {
    // The local state goes before the list is refreshed. A failure to forget is reported, while a
    // failing refresh is ignored.
    auto forgotten = workspaces::forget_workspace(s, id);
    CO_TRY(forgotten);
    auto refreshing = refresh(s);
    co_await std::move(refreshing);
    co_return nullptr;
}

Task<Reply> team_delete(Service& s, const json::Value& params) {
    auto id = workspace_id(params);
    CO_TRY(id);
    auto api = s.account_api();
    CO_TRY(api);
    auto deleting = api->del("/v1/workspaces/" + id->to_string());
    auto deleted = co_await std::move(deleting);
    // Gone there already, by a delete that ended before it forgot the team
    // here: it is forgotten now.
    const bool gone_there = !deleted && deleted.error().is(Error::Kind::Api) && deleted.error().status() == 404;
    // Only a 404 from the server counts as already deleted. Any other failure, such as no
    // connection, returns here and keeps the team and its vaults on this device.
    if (!gone_there) CO_TRY(deleted);
    auto forgetting = forget(s, *id);
    co_return co_await std::move(forgetting);
}

Task<Reply> team_leave(Service& s, const json::Value& params) {
    auto id = workspace_id(params);
    CO_TRY(id);
    auto api = s.api();
    CO_TRY(api);
    // The server is told first and the team is forgotten only after it agreed; a failed request
    // leaves the local copy in place.
    auto leaving = api->post("/v1/teams/" + id->to_string() + "/leave", api::Empty{});
    auto left = co_await std::move(leaving);
    CO_TRY(left);
    auto forgetting = forget(s, *id);
    co_return co_await std::move(forgetting);
}

inline constexpr std::uint64_t default_log_limit = 100;
inline constexpr std::uint64_t max_log_limit = 1000;

// A whole number not below zero, capped; anything else asks for the default.
std::uint64_t log_limit(const json::Value& params) {
    const json::Value* v = param(params, "limit");
    if (!v) return default_log_limit;
    // Values over the cap are lowered, not refused: 5000 becomes 1000, 20 stays 20, and 0 is
    // passed on as 0. A negative number such as -3 gets the default of 100 in the signed branch
    // below.
    if (v->is_number_unsigned()) return std::min(v->get<std::uint64_t>(), max_log_limit);
    if (v->is_number_integer()) {
        const std::int64_t n = v->get<std::int64_t>();
        return n < 0 ? default_log_limit : std::min(static_cast<std::uint64_t>(n), max_log_limit);
    }
    if (v->is_number_float()) {
        const double d = v->get<double>();
        // A float counts when it has no fraction: 20.0 gives 20, 2.5 gives 100. NaN fails the
        // first comparison and gets the default. The cap is compared before the cast, because
        // converting a double too large for the integer type is undefined.
        if (d >= 0 && std::floor(d) == d)
            return d >= static_cast<double>(max_log_limit) ? max_log_limit : static_cast<std::uint64_t>(d);
    }
    return default_log_limit;
}

json::Value text_or_null(const std::optional<std::string>& t) { return t ? json::Value(*t) : json::Value(nullptr); }

// Only this device can name a vault: the names are sealed.
json::Value log_entry(const team::TeamLogEntry& e, const secrets::SecretsBook& book) {
    // The name stays null when the entry has no project id, when the id does not parse, or when
    // this device's book does not hold the project. The deleted mark is not looked at, so a
    // deleted vault still in the book keeps its name in the log.
    json::Value vault = nullptr;
    if (e.project_id)
        if (auto id = ProjectId::parse(*e.project_id))
            if (auto it = book.projects.find(*id); it != book.projects.end()) vault = it->second.manifest.name;
    return {{"at", e.at.rfc3339()},           {"action", e.action}, {"actor", text_or_null(e.actor)},
            {"target", text_or_null(e.target)}, {"vault", std::move(vault)}, {"ip", text_or_null(e.ip)}};
}

Task<Reply> team_log(Service& s, const json::Value& params) {
    auto team = team_api::s(params, "team");
    CO_TRY(team);
    auto known = workspaces::team_state(s, *team);
    // A team this device does not hold gives an empty log, not an error, and the server is not
    // asked.
    if (!known) co_return json::Value::array();
    auto cfg = s.cfg();
    CO_TRY(cfg);
    const std::uint64_t limit = log_limit(params);
    auto api = s.api();
    CO_TRY(api);
    auto fetching =
        api->get<std::vector<team::TeamLogEntry>>(fmt::format("/v1/teams/{}/log?limit={}", known->first.to_string(), limit));
    auto entries = co_await std::move(fetching);
    CO_TRY(entries);
    json::Value out = json::Value::array();
    for (const auto& e : *entries) out.push_back(log_entry(e, (*cfg)->secrets));
    co_return out;
}

// ---- members and roles ----

// A member-list change that keeps the team key.
TeamChange edit_change(team::RosterEdit edit) {
    // The returned lambda is a coroutine, and its captured edit lives in the closure, not in the
    // coroutine frame. The closure must therefore outlive the task; change_team ensures this by
    // holding the TeamChange as its own parameter until the await is over.
    return [edit = std::move(edit)](const team::Me& me, team::TeamState& state) -> Task<Outcome<void>> {
        auto changing = team::change_roster(me.api, me, state, false, edit);
        auto changed = co_await std::move(changing);
        CO_TRY(changed);
        co_return Outcome<void>{};
    };
}

json::Value member_value(const std::string& id, const team::Member& m, const team::Roster& roster,
                         std::string_view user) {
    // An empty user means nobody is signed in; the check keeps every member from being marked as
    // "me" in that case.
    return {{"user_id", id},
            {"email", text_or_null(m.email)},
            {"role", std::string(secrets::role_name(m.role))},
            {"owner", id == roster.owner},
            {"me", !user.empty() && id == user},
            {"safety_number", m.identity.safety_number()}};
}

// Without a signed-in user the team is still described, but role is null and is_owner and
// confirmed are false. "confirmed" tells whether this user trusts the owner's identity, the state
// that team_confirm_owner brings about.
Outcome<json::Value> team_value(const TeamId& id, const team::TeamState& state, const VaultConfig& cfg,
                                std::string_view user) {
    auto roster = TRY(state.current());
    json::Value members = json::Value::array();
    for (const auto& [uid, m] : roster.members) members.push_back(member_value(uid, m, roster, user));
    json::Value projects = json::Value::array();
    // Vaults are kept for all teams in one book, so they are filtered by team here, and those
    // marked deleted in their manifest are left out.
    for (const auto& [pid, project] : cfg.secrets.projects)
        if (project.team == id && !project.manifest.deleted) projects.push_back(project.manifest.name);
    json::Value role = nullptr;
    if (auto r = user.empty() ? std::nullopt : roster.role_of(user)) role = std::string(secrets::role_name(*r));
    // The owner's number is looked up among the members; if the roster does not list its owner
    // there, null is shown and the team is still returned.
    auto owner = roster.members.find(roster.owner);
    return json::Value{{"id", id.to_string()},
                       {"name", roster.name},
                       {"role", std::move(role)},
                       {"is_owner", !user.empty() && roster.owner == user},
                       {"confirmed", !user.empty() && team::trusts_owner(state, user, cfg.owner)},
                       {"owner_safety_number",
                        owner == roster.members.end() ? json::Value(nullptr)
                                                      : json::Value(owner->second.identity.safety_number())},
                       {"key_generation", roster.key_generation},
                       {"members", std::move(members)},
                       {"projects", std::move(projects)}};
}

// Invitations are a courtesy of the list: any failure shows none.
Task<json::Value> my_invites(Service& s) {
    json::Value out = json::Value::array();
    auto api = s.api();
    if (!api) co_return out;
    auto fetching = api->get<std::vector<team::MyInvite>>("/v1/team-invites");
    auto invites = co_await std::move(fetching);
    if (!invites) co_return out;
    for (const auto& i : *invites) out.push_back(json::to_value(i));
    co_return out;
}

Task<Reply> team_list(Service& s, const json::Value&) {
    auto cfg = s.cfg();
    CO_TRY(cfg);
    const std::string user = (*cfg)->account ? (*cfg)->account->user_id : std::string();
    json::Value teams = json::Value::array();
    for (const auto& [id, state] : (*cfg)->teams) {
        // A roster that cannot be read fails the whole command, unlike the invitations below,
        // which just come out empty.
        auto team = team_value(id, state, **cfg, user);
        CO_TRY(team);
        teams.push_back(std::move(*team));
    }
    auto listing = my_invites(s);
    json::Value invites = co_await std::move(listing);
    co_return json::Value{{"teams", std::move(teams)}, {"invites", std::move(invites)}};
}

Task<Reply> team_role(Service& s, const json::Value& params) {
    // Role, user and team are all read before change_team is called, so a bad parameter ends the
    // command with nothing sent or stored.
    auto given = team_api::s(params, "role");
    CO_TRY(given);
    auto role = team::parse_role(*given);
    CO_TRY(role);
    auto user = team_api::s(params, "user_id");
    CO_TRY(user);
    auto team = team_api::s(params, "team");
    CO_TRY(team);
    auto changing = change_team(s, *team, edit_change(team::set_role(*user, *role)));
    auto changed = co_await std::move(changing);
    CO_TRY(changed);
    co_return co_await changed_reply(s, nullptr);
}

Task<Reply> team_remove(Service& s, const json::Value& params) {
    auto user = team_api::s(params, "user_id");
    CO_TRY(user);
    auto cfg = s.cfg();
    CO_TRY(cfg);
    auto team = team_api::s(params, "team");
    CO_TRY(team);
    // The count is over the vaults as they were when the command started.
    const secrets::SecretsBook& book = (*cfg)->secrets;
    std::size_t visible = 0;
    const std::vector<std::string> gone(1, *user);
    // It captures gone, book and visible by reference. That holds because change_team is awaited
    // to its end while these locals are alive; the task must not be started and left running. The
    // count reaches the reply through visible, which is written only when the removal succeeded.
    TeamChange remove = [&](const team::Me& me, team::TeamState& state) -> Task<Outcome<void>> {
        auto removing = team::remove_members(me.api, me, state, gone, book);
        auto removed = co_await std::move(removing);
        CO_TRY(removed);
        visible = *removed;
        co_return Outcome<void>{};
    };
    auto changing = change_team(s, *team, std::move(remove));
    auto changed = co_await std::move(changing);
    CO_TRY(changed);
    json::Value result = json::Value::object();
    result["visible"] = visible;
    co_return co_await changed_reply(s, std::move(result));
}

// ---- invitations and confirmation ----

std::string team_path(const TeamId& team, std::string_view tail) {
    return fmt::format("/v1/teams/{}{}", team.to_string(), tail);
}

// The team a command names, as this device holds it.
Outcome<std::pair<TeamId, team::TeamState>> named_team(Service& s, const json::Value& params) {
    auto team = TRY(team_api::s(params, "team"));
    return workspaces::team_state(s, team);
}

// Keeps the role an address was invited with, or forgets it (none).
Outcome<void> keep_invited(Service& s, const TeamId& team, const std::string& email,
                           std::optional<team::TeamRole> role) {
    return s.update_cfg([&](VaultConfig& cfg) {
        auto it = cfg.teams.find(team);
        // A team that has gone from the config meanwhile is no error; there is nothing left to
        // note. Storing and erasing both go through invited_key so that they meet at the same
        // entry, and inviting an address again replaces its earlier role.
        if (it == cfg.teams.end()) return;
        if (role) it->second.invited.insert_or_assign(team::invited_key(email), *role);
        else it->second.invited.erase(team::invited_key(email));
    });
}

// The invitation id, read and made one path segment.
Outcome<std::string> invite_segment(const json::Value& params) {
    auto id = TRY(team_api::s(params, "invite_id"));
    return TRY(api::segment(id, "invite id"));
}

Task<Reply> team_invite(Service& s, const json::Value& params) {
    auto team = team_api::s(params, "team");
    CO_TRY(team);
    auto ensuring = workspaces::ensure_team(s, *team);
    auto known = co_await std::move(ensuring);
    CO_TRY(known);
    // Write is the role when none is given. A role text that does not parse fails the command
    // before anything is sent.
    team::TeamRole role = team::TeamRole::write;
    if (const std::string* given = text_param(params, "role")) {
        auto parsed = team::parse_role(*given);
        CO_TRY(parsed);
        role = *parsed;
    }
    auto api = s.api();
    CO_TRY(api);
    auto email = team_api::s(params, "email");
    CO_TRY(email);
    // The trimmed address is used twice, in the request and as the key for the kept role, so both
    // name the same person: " a@b " is invited and remembered as "a@b".
    const team::InviteReq request{std::string(text::trim(*email)), role};
    auto inviting = api->post<team::InviteInfo>(team_path(known->first, "/invites"), request);
    auto invited = co_await std::move(inviting);
    CO_TRY(invited);
    // The role is this admin's to give: team_confirm holds the server's
    // report of it to this.
    auto kept = keep_invited(s, known->first, request.email, role);
    CO_TRY(kept);
    co_return nullptr;
}

Task<Reply> team_cancel_invite(Service& s, const json::Value& params) {
    auto known = named_team(s, params);
    CO_TRY(known);
    auto api = s.api();
    CO_TRY(api);
    auto invite = invite_segment(params);
    CO_TRY(invite);
    auto cancelling = api->del(team_path(known->first, "/invites/" + *invite));
    auto cancelled = co_await std::move(cancelling);
    CO_TRY(cancelled);
    co_return nullptr;
}

Task<Reply> team_accept(Service& s, const json::Value& params) {
    auto me = workspaces::who(s);
    CO_TRY(me);
    auto invite = invite_segment(params);
    CO_TRY(invite);
    auto accepting = me->api.post("/v1/team-invites/" + *invite + "/accept", api::Empty{});
    auto accepted = co_await std::move(accepting);
    CO_TRY(accepted);
    // Accepting does not yet make this user a member here: the reply carries their own safety
    // number, which the confirming side must pass to team_confirm.
    co_return json::Value{{"safety_number", me->identity.pub().safety_number()}};
}

Task<Reply> team_decline(Service& s, const json::Value& params) {
    auto api = s.api();
    CO_TRY(api);
    auto invite = invite_segment(params);
    CO_TRY(invite);
    auto declining = api->del("/v1/team-invites/" + *invite);
    auto declined = co_await std::move(declining);
    CO_TRY(declined);
    co_return nullptr;
}

json::Value number_or_null(const std::optional<keys::IdentityPublic>& identity) {
    return identity ? json::Value(identity->safety_number()) : json::Value(nullptr);
}

Task<Reply> team_pending(Service& s, const json::Value& params) {
    auto team = team_api::s(params, "team");
    CO_TRY(team);
    auto known = workspaces::team_state(s, *team);
    // For a team not held here both lists are empty, in the same shape as a real answer, so the
    // caller needs no special case.
    if (!known) co_return json::Value{{"invites", json::Value::array()}, {"changed", json::Value::array()}};
    auto api = s.api();
    CO_TRY(api);
    auto fetching = api->team_pending(known->first);
    auto report = co_await std::move(fetching);
    CO_TRY(report);
    json::Value invites = json::Value::array();
    // An invitation counts as accepted once it carries a user id. The identity is a separate
    // optional: with none, safety_number is null and waiting refuses to confirm that person.
    for (const auto& i : report->invites)
        invites.push_back({{"invite_id", i.invite_id},
                           {"email", i.email},
                           {"role", std::string(secrets::role_name(i.role))},
                           {"accepted", i.accepted_user_id.has_value()},
                           {"user_id", text_or_null(i.accepted_user_id)},
                           {"safety_number", number_or_null(i.identity)}});
    json::Value changed = json::Value::array();
    for (const auto& c : report->changed)
        changed.push_back(
            {{"user_id", c.user_id}, {"email", text_or_null(c.email)}, {"safety_number", c.identity.safety_number()}});
    co_return json::Value{{"invites", std::move(invites)}, {"changed", std::move(changed)}};
}

// Who waits to be confirmed under that user id: an accepted invitation
// first, with the role this device invited it with, else a member whose
// identity changed.
Outcome<team::Member> waiting(const team::PendingResp& report, const team::TeamState& state, const std::string& user) {
    for (const auto& i : report.invites) {
        // An invitation nobody has accepted has no user id and so never matches. The first match
        // decides: if its identity is missing or its role cannot be settled, the search ends with
        // that error and does not go on to the changed members.
        if (i.accepted_user_id != user) continue;
        if (!i.identity) return failed("no identity");
        auto role = team::invited_role(state, i);
        if (!role) return std::unexpected(Failure(std::move(role).error()));
        return team::Member{i.email, *i.identity, *role};
    }
    for (const auto& c : report.changed)
        if (c.user_id == user) return team::Member{c.email, c.identity, team::TeamRole::read};
    return failed("that person is not waiting to be confirmed");
}

Task<Reply> team_confirm(Service& s, const json::Value& params) {
    auto known = named_team(s, params);
    CO_TRY(known);
    auto user = team_api::s(params, "user_id");
    CO_TRY(user);
    auto api = s.api();
    CO_TRY(api);
    auto fetching = api->team_pending(known->first);
    auto report = co_await std::move(fetching);
    CO_TRY(report);
    auto person = waiting(*report, known->second, *user);
    CO_TRY(person);
    // The comparison out of band is what makes the identity trusted: no
    // number, no confirmation.
    auto number = opt(params, "safety_number");
    if (!number) co_return failed("missing safety_number");
    // The number the user compared is held against an identity fetched just now. If that identity
    // was replaced after team_pending showed its number, the two differ and nothing is confirmed.
    if (*number != person->identity.safety_number()) co_return failed("their safety number changed; check again");
    // Copied out first, because person is moved into the edit on the next step and the address is
    // still needed to clear the kept role.
    const std::string email = person->email.value_or("");
    auto changing =
        change_team(s, known->first.to_string(), edit_change(team::confirm_member(*user, std::move(*person))));
    auto changed = co_await std::move(changing);
    CO_TRY(changed);
    // The kept role is dropped only after the member is in the stored roster. Had the change
    // failed, the note would still be there for another attempt.
    auto done = keep_invited(s, known->first, email, std::nullopt);
    CO_TRY(done);
    co_return co_await changed_reply(s, nullptr);
}

// Pins the owner's identity once the invitee has compared its safety number
// out of band; until then nothing is sealed into the team from here.
Task<Reply> team_confirm_owner(Service& s, const json::Value& params) {
    auto known = named_team(s, params);
    CO_TRY(known);
    auto number = team_api::s(params, "safety_number");
    CO_TRY(number);
    // confirm_owner works on the copy in known->second, and only store_team below makes the result
    // last. A refusal returns before that, so the stored state is untouched.
    auto confirmed = team::confirm_owner(known->second, *number);
    if (!confirmed) co_return std::unexpected(Failure(std::move(confirmed).error()));
    auto stored = workspaces::store_team(s, known->first, known->second);
    CO_TRY(stored);
    co_return co_await changed_reply(s, nullptr);
}

using Command = Task<Reply> (*)(Service&, const json::Value&);

// One row of the dispatch table. A row whose run is null is answered by team_call like a name that
// does not exist.
struct Entry {
    std::string_view name;
    Command run;  // none until the command is built
};

// clang-format off
const Entry commands[] = {
    {"team_workspaces", team_workspaces},
    {"team_create",     team_create},
    {"team_switch",     team_switch},
    {"team_rename",     team_rename},
    {"team_delete",     team_delete},
    {"team_leave",      team_leave},
    {"team_log",        team_log},
    {"team_list",           team_list},
    {"team_role",           team_role},
    {"team_remove",         team_remove},
    {"team_invite",         team_invite},
    {"team_accept",         team_accept},
    {"team_decline",        team_decline},
    {"team_pending",        team_pending},
    {"team_confirm",        team_confirm},
    {"team_confirm_owner",  team_confirm_owner},
    {"team_cancel_invite",  team_cancel_invite},
    {"team_create_project", team_create_project},
    {"team_move_project",   team_move_project},
    {"link_list",           link_list},
    {"link_create",         link_create},
    {"link_revoke",         link_revoke},
    {"link_create_file",    link_create_file},
};
// clang-format on

}  // namespace

// Missing and empty texts are both refused, and the text is returned untrimmed, so callers that
// care trim it themselves. Where a Service parameter is also called s it hides this function,
// which is why the handlers write team_api::s.
Outcome<std::string> s(const json::Value& params, std::string_view key) {
    const std::string* v = text_param(params, key);
    if (!v || v->empty()) return failed(fmt::format("missing {}", key));
    return *v;
}

std::optional<std::string> opt(const json::Value& params, std::string_view key) {
    auto trimmed = trimmed_param(params, key);
    if (!trimmed) return std::nullopt;
    return std::string(*trimmed);
}

// The change is already made when this runs. The sync outcome is therefore data in the reply and
// not a failure of the command: a handler with nothing to report gives {"result": null, "sync":
// ...}.
Task<Reply> changed_reply(Service& s, json::Value result) {
    auto syncing = s.sync_after_change();
    json::Value sync = co_await std::move(syncing);
    co_return json::Value{{"result", std::move(result)}, {"sync", std::move(sync)}};
}

// Team and change are taken by value so that they live in this coroutine's frame across the
// awaits, which the closures passed in depend on.
Task<Outcome<void>> change_team(Service& s, std::string team, TeamChange change) {
    auto me = workspaces::who(s);
    CO_TRY(me);
    auto known = workspaces::team_state(s, team);
    CO_TRY(known);
    // The change edits a loaded copy of the state. If it fails, the function returns before
    // store_team and the stored state stays as it was.
    auto changing = change(*me, known->second);
    auto changed = co_await std::move(changing);
    CO_TRY(changed);
    auto stored = workspaces::store_team(s, known->first, known->second);
    CO_TRY(stored);
    co_return Outcome<void>{};
}

Task<Reply> team_call(Service& s, std::string_view name, const json::Value& params) {
    auto it = std::find_if(std::begin(commands), std::end(commands), [&](const Entry& e) { return e.name == name; });
    if (it == std::end(commands) || !it->run) co_return std::unexpected(unknown_method(name));
    // The handler receives params by reference and may read it after a suspension, as team_confirm
    // does with safety_number. The caller must keep the JSON alive until the returned task has
    // finished.
    auto running = it->run(s, params);
    co_return co_await std::move(running);
}

}  // namespace tb::service::team_api
