// Shared vaults: a new vault made in a team, and one of the person's own
// vaults handed over to a team. The team vault sync takes both from there.
#include <fmt/format.h>

#include "api.hpp"
#include "b64.hpp"
#include "record_codec.hpp"
#include "service.hpp"
#include "team.hpp"
#include "team_api.hpp"
#include "text.hpp"
#include "vault.hpp"
#include "workspaces.hpp"

namespace tb::service {

// Checks the caller's standing in the team, then makes the vault in the local book. Sending it is
// left to a sync, which team_create_project asks for through changed_reply.
Task<Outcome<ProjectId>> Service::create_shared_vault(std::string team, std::string name) {
    auto ensuring = workspaces::ensure_team(*this, std::move(team));
    auto known = co_await std::move(ensuring);
    CO_TRY(known);
    auto cfg = this->cfg();
    CO_TRY(cfg);
    // Without an account the id stays empty, no role is looked up, and the command ends with "not
    // a member".
    const std::string me = (*cfg)->account ? (*cfg)->account->user_id : std::string();
    const keys::IdentityPublic identity = (*cfg)->owner;
    // The id and identity are copied out above, so the snapshot can be released before the book is
    // edited.
    cfg->reset();
    auto roster = known->second.current();
    CO_TRY(roster);
    const auto role = me.empty() ? std::nullopt : roster->role_of(me);
    if (!role) co_return failed("not a member");
    if (*role == team::TeamRole::read)
        co_return std::unexpected(coded("role_needed", "read-only members cannot create vaults"));
    // Comes after the role check, so someone outside the team hears "not a member" and not that
    // the owner is unconfirmed.
    if (!team::trusts_owner(known->second, me, identity))
        co_return std::unexpected(Failure(team::owner_unconfirmed(*roster)));
    const TeamId id = known->first;
    // The lambda captures locals by reference, which holds because edit_book is not awaited and
    // has finished when it returns.
    auto made = edit_book(
        [&](secrets::SecretsBook& book) { return team::create_team_project(book, id, *role, name, *clock); });
    CO_TRY(made);
    co_return *made;
}

namespace team_api {

Task<Reply> team_create_project(Service& s, const json::Value& params) {
    // Qualified because the parameter s hides the function of that name.
    auto given = team_api::s(params, "name");
    CO_TRY(given);
    const std::string name(text::trim(*given));
    auto team = team_api::s(params, "team");
    CO_TRY(team);
    auto creating = s.create_shared_vault(std::move(*team), name);
    auto made = co_await std::move(creating);
    CO_TRY(made);
    auto replying = changed_reply(s, json::Value{{"id", made->to_string()}});
    co_return co_await std::move(replying);
}

// Runs in a fixed order: sync, read the vault from the book, make sure the team is known, hand the
// manifest over on the server, and only then mark the local record. A failure before the server
// accepts leaves the local record as it was.
Task<Reply> team_move_project(Service& s, const json::Value& params) {
    // Only a vault the server holds as it is here can be handed over.
    auto syncing = s.secrets_sync();
    auto synced = co_await std::move(syncing);
    CO_TRY(synced);
    // A sync can return without an error and still not have reached the server. A reply that is no
    // object, or whose "synced" is missing, not a boolean or false, counts as offline.
    const auto flag = synced->is_object() ? synced->find("synced") : synced->end();
    if (flag == synced->end() || !flag->is_boolean() || !flag->get<bool>())
        co_return failed("can't reach the server right now; try again when online");

    auto copied = s.book();
    CO_TRY(copied);
    // A copy taken after the sync, which the change below still reads after several waits. Edits
    // stored meanwhile do not show in it.
    const secrets::SecretsBook book = std::move(*copied);
    auto named = team_api::s(params, "vault");
    CO_TRY(named);
    auto found = book.project(*named);
    CO_TRY(found);
    // From here on the vault is found by id, so a rename during the requests does not matter.
    const ProjectId vault = (*found)->manifest.id;

    auto team = team_api::s(params, "team");
    CO_TRY(team);
    // change_team works on a team this device already knows, so the own workspace's team may first
    // have to be started here.
    auto ensuring = workspaces::ensure_team(s, *team);
    auto ensured = co_await std::move(ensuring);
    CO_TRY(ensured);

    // Both are results of the change, written through its captures. They are read only after
    // change_team succeeded, so the initial values never reach the record.
    std::int64_t version = 0;
    std::optional<TeamId> moved_to;
    // A coroutine that captures this frame by reference, so it may run only while this command
    // waits for change_team.
    TeamChange move = [&](const team::Me& me, team::TeamState& state) -> Task<Outcome<void>> {
        auto roster = state.current();
        CO_TRY(roster);
        // role_of gives no role for someone outside the roster, which also differs from admin, so
        // this refuses non-members too.
        if (roster->role_of(me.user_id) != team::TeamRole::admin)
            co_return std::unexpected(
                Failure(Error(Error::Kind::Permission, "only team admins can move projects into the team")));
        if (!team::trusts_owner(state, me.user_id, me.identity.pub()))
            co_return std::unexpected(Failure(team::owner_unconfirmed(*roster)));
        // Must come before state.key, which looks up the key of the roster's current generation in
        // the same state.
        auto opening = team::open_current_key(me.api, me, state);
        auto opened = co_await std::move(opening);
        CO_TRY(opened);
        auto key = state.key(roster->key_generation);
        if (!key) co_return failed("team key missing");

        auto record = book.projects.find(vault);
        if (record == book.projects.end()) co_return std::unexpected(Failure(Error(Error::Kind::NotFound, "project")));
        const secrets::Project& p = record->second;
        if (p.team) co_return failed(fmt::format("{} is already a team project", p.manifest.name));
        // Version 0 marks a vault without a server version, so there is nothing to hand over yet.
        if (p.remote_version == 0) co_return failed("sync the project first (tambrel secrets sync)");

        // Only the manifest is sealed anew, under a key derived from the team key, and sent with
        // the version the synced copy had.
        const auto sealed = secrets::Manifest::seal(p.manifest, team::manifest_key(*key));
        auto putting = me.api.put_team_project(roster->team_id, vault,
                                               team::PutTeamProjectReq{p.remote_version, b64::enc(sealed)});
        auto put = co_await std::move(putting);
        CO_TRY(put);
        version = put->version;
        moved_to = roster->team_id;
        co_return Outcome<void>{};
    };
    auto changing = change_team(s, *team, std::move(move));
    auto changed = co_await std::move(changing);
    CO_TRY(changed);

    // Only the moved vault's record changes, as it is stored now: edits made
    // to other vaults meanwhile stay, and a record deleted meanwhile comes
    // back with the next sync.
    auto stored = s.update_cfg([&](VaultConfig& cfg) {
        auto record = cfg.secrets.projects.find(vault);
        if (record == cfg.secrets.projects.end()) return;
        // Version, team and role change in one edit, so the stored record is never half moved. The
        // role is admin because the change refused everyone else.
        record->second.remote_version = version;
        record->second.team = moved_to;
        record->second.team_role = team::TeamRole::admin;
    });
    CO_TRY(stored);
    auto replying = changed_reply(s, nullptr);
    co_return co_await std::move(replying);
}

}  // namespace team_api
}  // namespace tb::service
