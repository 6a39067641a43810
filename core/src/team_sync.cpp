// Keeping the team vaults in step during the secrets sync: each team's list
// and key, an admin's housekeeping, then the team's vaults, sealed under the
// team's manifest key and pushed by writers.
#include <fmt/format.h>

#include <algorithm>
#include <set>

#include "b64.hpp"
#include "book_sync.hpp"
#include "record_codec.hpp"
#include "team.hpp"

namespace tb::team {
namespace {

bool is_conflict(const Error& e) { return e.is(Error::Kind::Api) && e.status() == 409; }

// Failures that mean the server cannot be reached now: they end the whole
// sync instead of one team's.
bool offline(const Error& e) {
    return e.is(Error::Kind::Http) || (e.is(Error::Kind::Api) && e.status() >= 500 && e.status() <= 599);
}

std::string team_path(const TeamId& team, std::string_view tail) {
    return fmt::format("/v1/teams/{}{}", team.to_string(), tail);
}

// A vault the server listed, kept for the writer's push.
struct Queued {
    ProjectId id;
    std::uint32_t generation = 0;  // of the key that opened its manifest
    secrets::PulledVault pulled;
};

// Members who left and are still listed; the owner never leaves this way.
std::vector<std::string> leavers(const PendingResp& pending, const Roster& current) {
    std::vector<std::string> out;
    for (const auto& id : pending.left)
        if (id != current.owner && current.members.contains(id) && std::ranges::find(out, id) == out.end())
            out.push_back(id);
    return out;
}

Task<Result<void>> housekeeping(const api::ApiClient& api, const Me& me, TeamState& state, const TeamId& team,
                                const secrets::SecretsBook& book, TeamSyncReport& report, const Clock& clock) {
    auto fetching = api.team_pending(team);
    auto pending = co_await std::move(fetching);
    if (!pending) co_return fail(std::move(pending).error());
    auto current = state.current();
    if (!current) co_return fail(std::move(current).error());
    auto left = leavers(*pending, *current);
    if (!left.empty()) {
        const std::size_t count = left.size();
        auto removing = remove_members(api, me, state, std::move(left), book, clock);
        auto removed = co_await std::move(removing);
        if (!removed) co_return fail(std::move(removed).error());
        report.removed_members = count;
    }
    const auto accepted =
        std::ranges::count_if(pending->invites, [](const InviteInfo& i) { return i.accepted_user_id.has_value(); });
    report.to_confirm = pending->changed.size() + static_cast<std::size_t>(accepted);
    co_return Result<void>{};
}

std::string kept_warning(const std::string& name) {
    return fmt::format("vault {} was removed from the team; its unsent changes are kept on this device", name);
}

}  // namespace

Task<Result<void>> sync_projects(api::ApiClient api, const TeamState& state, secrets::SecretsBook& book, TeamId team,
                                 TeamRole role, bool sealing, TeamSyncReport& report, const Clock& clock) {
    auto current = state.current();
    if (!current) co_return fail(std::move(current).error());
    auto team_key = state.key(current->key_generation);
    if (!team_key) co_return fail(Error::Kind::Other, "team key missing");
    const Key32 vault_key = manifest_key(*team_key);

    report.kept.clear();
    auto listing = api.get<std::vector<proto::SecretProjectInfo>>(team_path(team, "/projects"));
    auto listed = co_await std::move(listing);
    if (!listed) co_return fail(std::move(listed).error());

    // Readers never see the tokens and never upload; nor does anyone before
    // the owner is confirmed, whatever the list says.
    const bool writer = role != TeamRole::read && sealing;
    secrets::ServerTokens tokens;
    if (writer) {
        auto token_listing = api.get<std::vector<proto::TokenInfo>>(team_path(team, "/tokens"));
        auto token_list = co_await std::move(token_listing);
        if (!token_list) co_return fail(std::move(token_list).error());
        for (auto& t : *token_list) tokens.emplace(t.token_id, std::move(t));
    }

    std::set<ProjectId> remote_ids;
    secrets::SyncReport written;
    std::vector<Queued> queue;
    for (const auto& info : *listed) {
        auto known = book.projects.find(info.project_id);
        // Only this device puts a vault it holds into a team: a listing
        // alone never takes over a personal vault or another team's.
        if (known != book.projects.end() && known->second.team != team) {
            if (!report.warning) report.warning = fmt::format("vault {} belongs elsewhere", info.project_id.to_string());
            continue;
        }
        remote_ids.insert(info.project_id);
        auto sealed = b64::dec(info.manifest);
        if (!sealed) co_return fail(std::move(sealed).error());
        auto opened = open_manifest(state, info.project_id, *sealed);
        if (!opened) co_return fail(Error::crypto());
        if (known == book.projects.end()) {
            secrets::Project fresh;
            fresh.manifest = opened->manifest;
            known = book.projects.emplace(info.project_id, std::move(fresh)).first;
            ++report.pulled_projects;
        }
        secrets::Project& p = known->second;
        p.team = team;
        p.team_role = role;
        secrets::Manifest::merge(p.manifest, opened->manifest);

        Queued q{info.project_id, opened->generation, {}};
        q.pulled.version = info.version;
        q.pulled.manifest = std::move(opened->manifest);
        auto pulling = secrets::pull_envs(api, p, q.pulled);
        auto pulled = co_await std::move(pulling);
        if (!pulled) co_return fail(std::move(pulled).error());
        if (writer) queue.push_back(std::move(q));
        else {
            p.remote_version = info.version;
            // A writer who has not confirmed the owner keeps its edits here
            // unsent: they stay stamped as such.
            if (!secrets::unsent(p)) p.synced_at = clock.now();
        }
    }

    (void)book.normalize_vaults(clock);

    std::vector<ProjectId> only_here;
    for (const auto& [id, p] : book.projects)
        if (p.team == team && !remote_ids.contains(id)) only_here.push_back(id);
    for (const auto& id : only_here) {
        secrets::Project& p = book.projects.at(id);
        if (p.remote_version > 0 || p.manifest.deleted) {
            // Dropped on the server, or deleted before it ever got there;
            // what was changed here since its last sync is not lost with it.
            if (!p.manifest.deleted && secrets::unsent(p)) {
                report.kept.push_back(p.manifest.name);
                continue;
            }
            book.projects.erase(id);
            continue;
        }
        if (!writer) continue;
        // Registered with the team first, so its slots land under the team.
        auto sealed = secrets::Manifest::seal(p.manifest, vault_key);
        if (sealed.size() > secrets::max_sealed_manifest)
            co_return fail(Error::Kind::Other, "vault manifest is too large");
        auto registering = api.put_team_project(team, id, PutTeamProjectReq{0, b64::enc(sealed)});
        auto registered = co_await std::move(registering);
        if (!registered) co_return fail(std::move(registered).error());
        ++written.pushed_manifests;
        // The server has the vault now, but none of what it holds is known.
        secrets::PulledVault fresh;
        fresh.version = registered->version;
        auto pushing = secrets::push_project(api, vault_key, p, &fresh, tokens, written, clock);
        auto pushed = co_await std::move(pushing);
        if (!pushed) co_return fail(std::move(pushed).error());
        auto adopting = secrets::adopt(api, vault_key, p, tokens);
        auto adopted = co_await std::move(adopting);
        if (!adopted) co_return fail(std::move(adopted).error());
        p.synced_at = clock.now();
    }

    for (auto& q : queue) {
        auto it = book.projects.find(q.id);
        if (it == book.projects.end()) continue;
        secrets::Project& p = it->second;
        // A manifest only an older key opened was readable by whoever held
        // that key: its slots get keys the current members alone can see.
        if (q.generation < current->key_generation && !p.manifest.deleted) {
            for (auto& [env, meta] : p.manifest.envs) {
                if (meta.deleted) continue;
                auto rotated = meta.rotate(clock);
                if (!rotated) co_return fail(std::move(rotated).error());
            }
            ++report.rotated_projects;
        }
        auto pushing = secrets::push_project(api, vault_key, p, &q.pulled, tokens, written, clock);
        auto pushed = co_await std::move(pushing);
        if (!pushed) co_return fail(std::move(pushed).error());
        auto adopting = secrets::adopt(api, vault_key, p, tokens);
        auto adopted = co_await std::move(adopting);
        if (!adopted) co_return fail(std::move(adopted).error());
        p.synced_at = clock.now();
    }

    std::erase_if(book.projects, [&](const auto& e) { return e.second.team == team && e.second.manifest.deleted; });
    report.pushed += written.pushed_manifests + written.pushed_envs;
    co_return Result<void>{};
}

Task<Result<void>> sync_one(api::ApiClient api, const Me& me, const TeamInfo& info, std::map<TeamId, TeamState>& teams,
                            secrets::SecretsBook& book, TeamSyncReport& report, const Clock& clock) {
    const TeamId team = info.team_id;
    auto known = teams.find(team);
    if (known != teams.end()) {
        auto refreshing = refresh_roster(api, team, &known->second);
        auto latest = co_await std::move(refreshing);
        if (!latest) co_return fail(std::move(latest).error());
        known->second.roster = std::move(*latest);
        auto opening = open_current_key(api, me, known->second);
        auto opened = co_await std::move(opening);
        if (!opened) co_return fail(std::move(opened).error());
    } else {
        auto joining = join(api, me, team);
        auto joined = co_await std::move(joining);
        if (!joined) co_return fail(std::move(joined).error());
        known = teams.emplace(team, std::move(*joined)).first;
        report.joined = true;
    }
    TeamState& state = known->second;

    auto current = state.current();
    if (!current) co_return fail(std::move(current).error());
    report.team = current->name;
    const auto role = current->role_of(me.user_id);
    if (!role) co_return fail(Error::Kind::Permission, "not a member");
    report.role = role;

    // A list only the server vouches for may be of its own making: nothing
    // is sealed to its key until the person confirmed the owner.
    const bool sealing = trusts_owner(state, me.user_id, me.identity.pub());
    if (*role == TeamRole::admin && sealing) {
        auto tidying = housekeeping(api, me, state, team, book, report, clock);
        auto tidied = co_await std::move(tidying);
        if (!tidied) co_return fail(std::move(tidied).error());
    }

    std::string last;
    for (int attempt = 0; attempt < max_vault_attempts; ++attempt) {
        secrets::SecretsBook copy = book;
        auto syncing = sync_projects(api, state, copy, team, *role, sealing, report, clock);
        auto synced = co_await std::move(syncing);
        if (synced) {
            book = std::move(copy);
            co_return Result<void>{};
        }
        if (!is_conflict(synced.error())) co_return fail(std::move(synced).error());
        last = synced.error().message();
    }
    co_return fail(Error::Kind::Other, fmt::format("team sync kept conflicting with another device: {}", last));
}

Task<Result<TeamsReport>> sync_all(api::ApiClient api, const Me& me, std::map<TeamId, TeamState>& teams,
                                   secrets::SecretsBook& book, const Clock& clock) {
    auto listing = api.get<std::vector<TeamInfo>>("/v1/teams");
    auto listed = co_await std::move(listing);
    if (!listed) co_return fail(std::move(listed).error());

    TeamsReport out;
    std::set<TeamId> ids, gone;
    for (const auto& info : *listed) ids.insert(info.team_id);
    for (auto it = teams.begin(); it != teams.end();) {
        if (ids.contains(it->first)) {
            ++it;
            continue;
        }
        auto roster = it->second.current();
        out.left.push_back(roster ? roster->name : std::string());
        gone.insert(it->first);
        it = teams.erase(it);
    }
    // The vaults of teams no longer listed go, but for unsent changes, which
    // stay here unpushed until the person removes them or the team is back.
    for (auto it = book.projects.begin(); it != book.projects.end();) {
        const secrets::Project& p = it->second;
        if (!p.team || ids.contains(*p.team)) {
            ++it;
        } else if (secrets::unsent(p) && !p.manifest.deleted) {
            out.warnings.push_back(kept_warning(p.manifest.name));
            ++it;
        } else if (gone.contains(*p.team) || p.manifest.deleted) {
            it = book.projects.erase(it);
        } else {
            ++it;
        }
    }

    for (const auto& info : *listed) {
        TeamSyncReport report;
        report.team = info.name;
        auto syncing = sync_one(api, me, info, teams, book, report, clock);
        auto synced = co_await std::move(syncing);
        if (!synced) {
            if (offline(synced.error())) co_return fail(std::move(synced).error());
            report.warning = synced.error().text();
        }
        for (const auto& name : report.kept) out.warnings.push_back(kept_warning(name));
        out.teams.push_back(std::move(report));
    }
    co_return out;
}

}  // namespace tb::team
