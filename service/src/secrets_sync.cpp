// The vault sync of the open vault: passes that work on copies and store
// them only when nothing changed the book meanwhile, and the one background
// sync that follows changes.
#include "book_sync.hpp"
#include "cabi.hpp"
#include "emergency_api.hpp"
#include "keys.hpp"
#include "secrets_records.hpp"
#include "service.hpp"
#include "team.hpp"
#include "vault.hpp"

namespace tb::service {

std::atomic<bool> SYNC_AGAIN{false};
std::atomic<bool> SYNC_RUNNING{false};

namespace {

constexpr int max_passes = 4;

json::Value not_synced(std::string reason) { return {{"reason", std::move(reason)}, {"synced", false}}; }

json::Value not_synced(std::string reason, std::string error) {
    auto out = not_synced(std::move(reason));
    out["error"] = std::move(error);
    return out;
}

bool offline(const Error& e) {
    return e.is(Error::Kind::Http) || (e.is(Error::Kind::Api) && e.status() >= 500 && e.status() <= 599);
}

// What a pass starts from and compares against when it stores its result.
struct Snapshot {
    std::map<ProjectId, secrets::Project> projects;
    std::map<TeamId, team::TeamState> teams;
    // A repair of the book splits a vault: its items move to other vaults,
    // where a fold by vault would find them twice.
    bool splits = false;
};

// The team vaults' step, on the pass's working copies.
Task<Outcome<team::TeamsReport>> sync_teams(team::Me me, secrets::SecretsBook& book,
                                            std::map<TeamId, team::TeamState>& teams, const Clock& clock) {
    auto syncing = team::sync_all(me.api, me, teams, book, clock);
    auto synced = co_await std::move(syncing);
    CO_TRY(synced);
    co_return std::move(*synced);
}

// Stores the pass's copies, with the edits stored meanwhile folded in; false
// when those edits can't be folded in or the teams changed.
Outcome<bool> commit(Service& s, const Snapshot& snap, const secrets::SecretsBook& book,
                     const std::map<TeamId, team::TeamState>& teams) {
    bool stored = false;
    // Copied, not moved: the edit runs again when another edit won the race.
    auto saved = s.update_cfg([&](VaultConfig& cfg) {
        std::optional<secrets::SecretsBook> next;
        if (cfg.teams == snap.teams) next = rebased(snap.projects, snap.splits, book, cfg.secrets);
        stored = next.has_value();
        if (!stored) return Outcome<void>(failed("changed"));
        cfg.secrets = std::move(*next);
        cfg.teams = teams;
        return Outcome<void>{};
    });
    if (!stored) return false;
    if (!saved) return std::unexpected(std::move(saved).error());
    return true;
}

// The background sync: runs while changes keep arriving, one task at a time.
Task<void> keep_syncing(Service& s) {
    for (;;) {
        while (SYNC_AGAIN.exchange(false)) {
            try {
                auto running = s.secrets_sync();
                (void)co_await std::move(running);
            } catch (...) {
                // Nothing a sync throws may leave the flags stuck.
            }
        }
        SYNC_RUNNING.store(false);
        // A change that came after the last look but before the flag went
        // down is picked up here, unless another task took over.
        if (!SYNC_AGAIN.load()) co_return;
        if (SYNC_RUNNING.exchange(true)) co_return;
    }
}

}  // namespace

Task<Outcome<std::optional<json::Value>>> Service::secrets_sync_once() {
    auto cfg = this->cfg();
    CO_TRY(cfg);
    auto master = (*cfg)->master_key();
    if (!(*cfg)->account || !master) co_return not_synced("signed_out");
    auto api = this->api();
    CO_TRY(api);

    const Snapshot snap{(*cfg)->secrets.projects, (*cfg)->teams, repair_splits((*cfg)->secrets)};
    secrets::SecretsBook book = (*cfg)->secrets;
    auto teams = snap.teams;
    const keys::MasterKey master_key(std::move(*master));

    team::Me me{(*cfg)->account->user_id, (*cfg)->account->email, master_key.identity(), *api};
    if ((*cfg)->own_workspace)
        if (auto own = TeamId::parse(*(*cfg)->own_workspace)) me.own_workspace = *own;
    cfg->reset();

    auto team_step = sync_teams(std::move(me), book, teams, *clock);
    auto team_report = co_await std::move(team_step);
    if (!team_report) {
        if (const Error* e = team_report.error().core(); e && offline(*e))
            co_return not_synced("offline", e->text());
        co_return std::unexpected(std::move(team_report).error());
    }

    const Key32 secrets_key = master_key.secrets_key();
    auto syncing = secrets::sync(*api, secrets_key, book, *clock);
    auto report = co_await std::move(syncing);
    if (!report) {
        if (offline(report.error())) co_return not_synced("offline", report.error().text());
        co_return std::unexpected(Failure(std::move(report).error()));
    }

    auto stored = commit(*this, snap, book, teams);
    CO_TRY(stored);
    if (!*stored) co_return std::nullopt;
    auto sealing = emergency_api::seal_soon(*this, false);
    co_await std::move(sealing);
    json::Value out = json::Value::object();
    out["report"] = json::to_value(*report);
    out["synced"] = true;
    out["teams"] = secrets_records::teams_json(*team_report);
    co_return out;
}

Task<Reply> Service::secrets_sync() {
    if (sync_seam) {
        auto standing_in = sync_seam();
        co_return co_await std::move(standing_in);
    }
    const std::uint64_t asked = sync_passes_.load();
    for (int pass = 0; pass < max_passes; ++pass) {
        auto turn = co_await sync_turn_.lock();
        if (last_synced_ && last_synced_->first > asked) co_return last_synced_->second;
        const std::uint64_t number = ++sync_passes_;
        auto running = secrets_sync_once();
        auto done = co_await std::move(running);
        if (!done) co_return std::unexpected(std::move(done).error());
        if (*done) {
            json::Value& reply = **done;
            if (reply.value("synced", false)) last_synced_.emplace(number, reply);
            co_return std::move(reply);
        }
    }
    co_return not_synced("busy");
}

Task<json::Value> Service::sync_after_change() {
    if (cabi::SERVICE.load(std::memory_order_acquire) == this) {
        SYNC_AGAIN.store(true);
        if (!SYNC_RUNNING.exchange(true)) runtime().spawn(keep_syncing(*this));
        co_return not_synced("background");
    }
    auto running = secrets_sync();
    auto done = co_await std::move(running);
    if (!done) co_return not_synced("error", done.error().chained());
    co_return std::move(*done);
}

}  // namespace tb::service
