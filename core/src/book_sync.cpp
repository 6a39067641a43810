/*
 * Runs each sync attempt on a copy of the book and puts the copy in place only when the attempt
 * succeeds. An attempt lists the server's vaults and tokens, merges the listed vaults into the
 * book slot by slot, settles the vaults the server did not list, and last pushes the listed ones
 * back. The `pulled` map carries what the server held from the first phase to the last, where
 * push_project receives it. Failures travel up as Result: a 409 that reaches the outer loop starts
 * a new attempt, while other errors end the sync.
 */
#include "book_sync.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <set>

#include "b64.hpp"
#include "item_history.hpp"
#include "record_codec.hpp"

namespace tb::secrets {
namespace {

bool is_conflict(const Error& e) { return e.is(Error::Kind::Api) && e.status() == 409; }

// A default vault with nothing in it: when another device of the account
// wrote the same derived vault first, this copy can go.
bool empty_default(const Project& p) {
    // Deleted items do not count as content, and a vault without data counts as empty: two deleted
    // items give true, one live item among them gives false.
    if (!p.manifest.is_default) return false;
    const EnvData* data = p.data();
    return !data || std::ranges::none_of(data->items, [](const auto& e) { return !e.second.deleted; });
}

// Opens one slot the server holds and folds it into the vault, keeping the
// versions either side loses.
Result<void> pull_slot(Project& p, const proto::SecretEnvInfo& info, PulledVault& pulled) {
    Manifest& m = p.manifest;
    auto meta = m.envs.find(info.env_id);
    // A slot the merged manifest does not know is skipped without an error and leaves no entry in
    // `pulled`.
    if (meta == m.envs.end()) return {};
    auto key = TRY(meta->second.key_by_id(info.key_id));
    auto blob = TRY(b64::dec(info.blob));
    auto remote = TRY(EnvData::open(key, m.id, info.env_id, info.version, blob));
    auto had = p.envs.find(info.env_id);
    // Has to be a copy taken before the merge, which changes the vault's own data in place; the
    // first history call below compares this earlier state with the result.
    const EnvData local = had == p.envs.end() ? EnvData{} : had->second;
    EnvData& merged = p.env_data_mut(info.env_id);
    EnvData::merge(merged, remote);
    item_history::remember_overwritten(m, info.env_id, local, merged);
    item_history::remember_overwritten(m, info.env_id, remote, merged);
    // Moves `remote` away, so it comes after the merge and both history calls, which still read
    // it.
    pulled.envs[info.env_id] = PulledEnv{info.version, info.key_id, std::move(remote)};
    return {};
}

std::string kept_warning(const std::string& name) {
    return fmt::format("vault {} is no longer on the server; its unsent changes are kept on this device", name);
}

}  // namespace

bool unsent(const Project& p) {
    // False here means "not known", not "nothing unsent"; sync_once therefore tests synced_at
    // itself before it relies on this answer.
    if (!p.synced_at) return false;
    const Time& t = *p.synced_at;
    if (p.manifest.name_updated_at > t) return true;
    for (const auto& [id, meta] : p.manifest.envs)
        if (meta.updated_at > t) return true;
    // Deleted items are looked at too. The comparison is strict, so a stamp equal to synced_at
    // counts as sent.
    for (const auto& [id, data] : p.envs)
        for (const auto& [name, item] : data.items)
            if (item.updated_at > t) return true;
    return false;
}

Task<Result<void>> pull_envs(const api::ApiClient& api, Project& p, PulledVault& pulled) {
    auto env_listing = api.secret_envs(p.manifest.id);
    auto envs = co_await std::move(env_listing);
    if (!envs) co_return fail(std::move(envs).error());
    for (const auto& env : *envs) {
        auto merged = pull_slot(p, env, pulled);
        if (!merged) co_return fail(std::move(merged).error());
    }
    co_return Result<void>{};
}

Task<Result<void>> sync_once(const api::ApiClient& api, const crypto::Key32& secrets_key, SecretsBook& book,
                             SyncReport& report, const Clock& clock) {
    // What is stamped later than this was not in this attempt's copy.
    const Time started = clock.now();
    (void)book.normalize_vaults(clock);

    auto listing = api.get<std::vector<proto::SecretProjectInfo>>("/v1/secrets/projects");
    auto listed = co_await std::move(listing);
    if (!listed) co_return fail(std::move(listed).error());
    auto token_listing = api.secret_tokens();
    auto token_list = co_await std::move(token_listing);
    if (!token_list) co_return fail(std::move(token_list).error());
    ServerTokens tokens;
    for (auto& t : *token_list) tokens.emplace(t.token_id, std::move(t));

    // Gets an entry for each listed vault, even one without slots, so a missing id means that the
    // server did not list the vault.
    std::map<ProjectId, PulledVault> pulled;
    for (const auto& info : *listed) {
        auto sealed = b64::dec(info.manifest);
        if (!sealed) co_return fail(std::move(sealed).error());
        auto opened = Manifest::open(secrets_key, info.project_id, *sealed);
        if (!opened) co_return fail(std::move(opened).error());
        auto known = book.projects.find(info.project_id);
        if (known == book.projects.end()) {
            Project fresh;
            // Copied, not moved, because `opened` is still needed for the merge and for
            // `was.manifest` below.
            fresh.manifest = *opened;
            known = book.projects.emplace(info.project_id, std::move(fresh)).first;
            ++report.pulled_projects;
        }
        Project& p = known->second;
        // Must come before pull_envs: pull_slot looks up slots and their keys in the merged
        // manifest, and would skip slots that only the server's manifest names.
        Manifest::merge(p.manifest, *opened);

        PulledVault& was = pulled[info.project_id];
        was.version = info.version;
        was.manifest = std::move(*opened);
        auto pulling = pull_envs(api, p, was);
        auto envs = co_await std::move(pulling);
        if (!envs) co_return fail(std::move(envs).error());
    }

    (void)book.normalize_vaults(clock);
    // Runs before the unlisted vaults are gathered, so a vault added here is already considered by
    // this attempt's pushes.
    book.ensure_personal(secrets_key, clock);

    // The ids are copied out first because the loop below erases from book.projects, which must
    // not happen while iterating over it.
    std::vector<ProjectId> only_here;
    for (const auto& [id, p] : book.projects)
        if (!p.team && !pulled.contains(id)) only_here.push_back(id);
    for (const auto& id : only_here) {
        Project& p = book.projects.at(id);
        // Read before remote_version is reset below, since the conflict check after the push still
        // needs to know whether the vault had been on the server.
        const bool had = p.remote_version >= 1;
        if (p.manifest.deleted) {
            // Deleted here, and gone there or never there.
            book.projects.erase(id);
            ++report.removed_projects;
            continue;
        }
        if (had && !p.manifest.is_default) {
            // Gone from the server; what was changed here since its last
            // sync (or before this device kept sync times) is not lost with
            // it, and it is not pushed back either.
            if (!p.synced_at || unsent(p)) {
                // The vault keeps its old synced_at, so later syncs warn again for as long as it
                // stays unlisted and unsent.
                report.warnings.push_back(kept_warning(p.manifest.name));
                continue;
            }
            book.projects.erase(id);
            ++report.removed_projects;
            continue;
        }
        // The default vault is never dropped for a listing: the server gets
        // it again as a vault it lacks.
        if (had) p.remote_version = 0;
        auto pushing = push_project(api, secrets_key, p, nullptr, tokens, report, clock);
        auto pushed = co_await std::move(pushing);
        // Only an empty default vault that was never on the server gives way to a 409. Any other
        // conflict fails the attempt, and sync() tries again from a fresh copy.
        if (!pushed && !had && is_conflict(pushed.error()) && empty_default(p)) {
            book.projects.erase(id);
            continue;
        }
        if (!pushed) co_return fail(std::move(pushed).error());
        auto adopting = adopt(api, secrets_key, p, tokens);
        auto adopted = co_await std::move(adopting);
        if (!adopted) co_return fail(std::move(adopted).error());
        // The start time, not the current one: with a start at 10:00 and an end at 10:02, a change
        // stamped 10:01 still counts as unsent.
        p.synced_at = started;
    }

    for (const auto& info : *listed) {
        auto it = book.projects.find(info.project_id);
        if (it == book.projects.end()) continue;
        Project& p = it->second;
        // at() finds an entry for every listed id, since the pull loop either made one or ended
        // the attempt.
        const PulledVault& was = pulled.at(info.project_id);
        auto pushing = push_project(api, secrets_key, p, &was, tokens, report, clock);
        auto pushed = co_await std::move(pushing);
        if (!pushed) co_return fail(std::move(pushed).error());
        auto adopting = adopt(api, secrets_key, p, tokens);
        auto adopted = co_await std::move(adopting);
        if (!adopted) co_return fail(std::move(adopted).error());
        p.synced_at = started;
    }

    // Only after the push loop, so that push_project still sees the deleted manifests. A vault
    // erased earlier would be skipped there, and the next pull could bring it back as new.
    std::erase_if(book.projects, [](const auto& e) { return !e.second.team && e.second.manifest.deleted; });
    co_return Result<void>{};
}

Task<Result<SyncReport>> sync(const api::ApiClient& api, const crypto::Key32& secrets_key, SecretsBook& book,
                              const Clock& clock) {
    std::string last;
    for (int attempt = 0; attempt < max_sync_attempts; ++attempt) {
        // A failed attempt leaves its book half merged, so each attempt starts from the untouched
        // one. The new report keeps counts and warnings of failed attempts from adding up.
        SecretsBook copy = book;
        SyncReport report;
        auto running = sync_once(api, secrets_key, copy, report, clock);
        auto done = co_await std::move(running);
        if (done) {
            book = std::move(copy);
            co_return report;
        }
        if (!is_conflict(done.error())) co_return fail(std::move(done).error());
        last = done.error().message();
    }
    co_return fail(Error::Kind::Other, fmt::format("secrets sync kept conflicting with another device: {}", last));
}

}  // namespace tb::secrets
