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
#include "text.hpp"
#include "vault.hpp"
#include "workspaces.hpp"

namespace tb::service::team_api {
namespace {

using proto::WorkspaceInfo;

// The workspace a command names: "workspace", else its older name.
Outcome<std::string> workspace_in(const json::Value& params, std::string_view fallback) {
    if (auto w = opt(params, "workspace")) return std::move(*w);
    if (auto w = opt(params, fallback)) return std::move(*w);
    return failed("missing workspace");
}

Outcome<TeamId> workspace_id(const json::Value& params) {
    auto text = TRY(workspace_in(params, "team"));
    auto id = TeamId::parse(text);
    if (!id) return std::unexpected(Failure(std::move(id).error()).context("bad workspace id"));
    return *id;
}

// Another workspace may have become current meanwhile; a failing refresh
// changes nothing here.
Task<void> refresh(Service& s) {
    auto fetching = workspaces::fetch_workspaces(s);
    (void)co_await std::move(fetching);
}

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
    auto shown = TRY(workspaces::shown(s));
    const std::string own = cfg.own_workspace.value_or("");
    const std::string current = shown.team ? shown.team->to_string() : own;
    const std::string& user = cfg.account->user_id;
    std::vector<WorkspaceInfo> out;
    out.push_back({own, true, own == current, "", "owner", 1, 0, std::nullopt, "", ""});
    for (const auto& [id, state] : cfg.teams) {
        const std::string text = id.to_string();
        if (text == own) continue;
        auto roster = state.current();
        if (!roster) return std::unexpected(std::move(roster).error());
        std::string role;
        if (roster->owner == user) role = "owner";
        else if (auto r = roster->role_of(user)) role = secrets::role_name(*r);
        out.push_back({text, false, text == current, roster->name, std::move(role),
                       static_cast<std::uint32_t>(roster->members.size()), 0, std::nullopt, "", ""});
    }
    return out;
}

std::string first_marked(const std::vector<WorkspaceInfo>& list, bool WorkspaceInfo::*flag) {
    return workspaces::first_id(list, flag).value_or("");
}

Task<Reply> team_workspaces(Service& s, const json::Value&) {
    auto cfg = s.cfg();
    CO_TRY(cfg);
    if (!(*cfg)->account) co_return failed("sign in first");
    auto api = s.account_api();
    CO_TRY(api);
    auto fetching = workspaces::fetch_workspaces(s);
    auto list = co_await std::move(fetching);
    if (!list) {
        auto local = local_workspaces(s, **cfg);
        CO_TRY(local);
        list = std::move(*local);
    }
    json::Value out = json::Value::array();
    for (const auto& w : *list) out.push_back(workspace_value(w));
    const std::string fallback = first_marked(*list, &WorkspaceInfo::is_default);
    const std::string current = first_marked(*list, &WorkspaceInfo::current);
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
    const TeamId id = TeamId::random();
    auto made = team::first_roster(*me, id, name, *s.clock);
    CO_TRY(made);
    const proto::CreateWorkspaceReq request{made->roster, made->envelopes};
    auto posting = me->api.post<team::SignedRoster>("/v1/workspaces", request);
    auto posted = co_await std::move(posting);
    CO_TRY(posted);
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
    if (!fetched) {
        auto cfg = s.cfg();
        CO_TRY(cfg);
        workspaces::remember_workspaces(s, (*cfg)->own_workspace, *workspace);
    }
    auto id = TeamId::parse(*workspace);
    auto cfg = s.cfg();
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
    const json::Value body{{"name", std::string(text::trim(*given))}};
    auto renaming = api->call(api::Method::Patch, "/v1/workspaces/" + id->to_string(), body);
    auto renamed = co_await std::move(renaming);
    CO_TRY(renamed);
    co_return nullptr;
}

// Deleting and leaving end alike: the team, its vaults and its mark go.
Task<Reply> forget(Service& s, const TeamId& id) {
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
    CO_TRY(deleted);
    auto forgetting = forget(s, *id);
    co_return co_await std::move(forgetting);
}

Task<Reply> team_leave(Service& s, const json::Value& params) {
    auto id = workspace_id(params);
    CO_TRY(id);
    auto api = s.api();
    CO_TRY(api);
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
    if (v->is_number_unsigned()) return std::min(v->get<std::uint64_t>(), max_log_limit);
    if (v->is_number_integer()) {
        const std::int64_t n = v->get<std::int64_t>();
        return n < 0 ? default_log_limit : std::min(static_cast<std::uint64_t>(n), max_log_limit);
    }
    if (v->is_number_float()) {
        const double d = v->get<double>();
        if (d >= 0 && std::floor(d) == d)
            return d >= static_cast<double>(max_log_limit) ? max_log_limit : static_cast<std::uint64_t>(d);
    }
    return default_log_limit;
}

json::Value text_or_null(const std::optional<std::string>& t) { return t ? json::Value(*t) : json::Value(nullptr); }

// Only this device can name a vault: the names are sealed.
json::Value log_entry(const team::TeamLogEntry& e, const secrets::SecretsBook& book) {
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

using Command = Task<Reply> (*)(Service&, const json::Value&);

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
    {"team_list",           nullptr},
    {"team_role",           nullptr},
    {"team_remove",         nullptr},
    {"team_invite",         nullptr},
    {"team_accept",         nullptr},
    {"team_decline",        nullptr},
    {"team_pending",        nullptr},
    {"team_confirm",        nullptr},
    {"team_cancel_invite",  nullptr},
    {"team_create_project", nullptr},
    {"team_move_project",   nullptr},
    {"link_list",           nullptr},
    {"link_create",         nullptr},
    {"link_revoke",         nullptr},
    {"link_create_file",    nullptr},
};
// clang-format on

}  // namespace

Outcome<std::string> s(const json::Value& params, std::string_view key) {
    const std::string* v = text_param(params, key);
    if (!v || v->empty()) return failed(fmt::format("missing {}", key));
    return *v;
}

std::optional<std::string> opt(const json::Value& params, std::string_view key) {
    const std::string* v = text_param(params, key);
    if (!v) return std::nullopt;
    auto trimmed = text::trim(*v);
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
}

Task<Outcome<void>> change_team(Service& s, std::string team, TeamChange change) {
    auto me = workspaces::who(s);
    CO_TRY(me);
    auto known = workspaces::team_state(s, team);
    CO_TRY(known);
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
    auto running = it->run(s, params);
    co_return co_await std::move(running);
}

}  // namespace tb::service::team_api
