#include "upload.hpp"

#include <fmt/format.h>

#include "b64.hpp"
#include "item_history.hpp"
#include "record_codec.hpp"
#include "tokens.hpp"

namespace tb::secrets {
namespace {

std::string env_path(const ProjectId& vault, const EnvId& env) {
    return fmt::format("/v1/secrets/projects/{}/envs/{}", vault.to_string(), env.to_string());
}

// New wrapped slot keys for the manifest's live tokens that the server holds
// unrevoked and `wanted` picks, in token id order. A token whose wrap key does
// not decode is left out: it cannot be given a key.
template <class Wanted>
std::vector<proto::TokenKeyUpdate> token_key_updates(const Manifest& m, const ServerTokens& server,
                                                     const EnvId& env, const Key32& slot_key,
                                                     const std::string& key_id, Wanted wanted) {
    std::vector<proto::TokenKeyUpdate> out;
    for (const auto& [id, meta] : m.tokens) {
        if (meta.revoked) continue;
        auto info = server.find(id);
        if (info == server.end() || info->second.revoked_at || !wanted(meta, info->second)) continue;
        auto wrap = dec_key(meta.wrap_key);
        if (!wrap) continue;
        out.push_back({id, key_id, wrap_for_token(*wrap, id, m.id, env, slot_key)});
    }
    return out;
}

// The body of one slot write, or none when the server's copy is current.
Result<std::optional<proto::PutSecretEnvReq>> slot_write(const Project& project, const EnvId& env,
                                                         const EnvData& data, const PulledEnv* pulled,
                                                         const ServerTokens& tokens) {
    const Manifest& m = project.manifest;
    auto key = TRY(m.envs.at(env).current_key());
    const std::string kid = key_id(key);
    auto updates = token_key_updates(m, tokens, env, key, kid, [&](const TokenMeta& meta, const proto::TokenInfo& info) {
        return meta.env == env && info.key_id != kid;
    });
    if (pulled && pulled->key_id == kid && pulled->data == data && updates.empty()) return std::nullopt;
    auto blob = EnvData::seal(data, key, m.id, env, pulled ? pulled->version + 1 : 1);
    if (blob.size() > max_sealed_env)
        return fail(Error::Kind::Other, fmt::format("vault {} is too large (max {} KiB)", m.name, max_sealed_env / 1024));
    return proto::PutSecretEnvReq{pulled ? pulled->version : 0, kid, b64::enc(blob), std::move(updates)};
}

Result<std::string> sealed_manifest(const Manifest& m, const Key32& vault_key) {
    auto sealed = Manifest::seal(m, vault_key);
    if (sealed.size() > max_sealed_manifest) return fail(Error::Kind::Other, "vault manifest is too large");
    return b64::enc(sealed);
}

}  // namespace

Task<Result<void>> push_project(const api::ApiClient& api, const Key32& vault_key, Project& project,
                                const PulledVault* pulled, const ServerTokens& tokens, SyncReport& report,
                                const Clock& clock) {
    Manifest& m = project.manifest;
    const ProjectId vault = m.id;

    if (m.deleted) {
        if (pulled) {
            auto sent = api.delete_secret_project(vault);
            auto deleted = co_await std::move(sent);
            if (!deleted) co_return fail(std::move(deleted).error());
        }
        co_return Result<void>{};
    }

    for (const auto& [id, meta] : m.tokens) {
        if (!meta.revoked) continue;
        auto info = tokens.find(id);
        if (info == tokens.end() || info->second.revoked_at) continue;
        auto sent = api.revoke_secret_token(id);
        auto revoked = co_await std::move(sent);
        if (!revoked) co_return fail(std::move(revoked).error());
    }

    item_history::tidy(m, project.envs, clock.now());
    if (auto fitted = item_history::fit(m, vault_key, max_sealed_manifest); !fitted)
        co_return fail(std::move(fitted).error());
    auto manifest = sealed_manifest(m, vault_key);
    if (!manifest) co_return fail(std::move(manifest).error());

    if (pulled && pulled->manifest == m) {
        project.remote_version = pulled->version;
    } else {
        auto sent = api.put_secret_project(vault, std::move(*manifest), pulled ? pulled->version : 0);
        auto version = co_await std::move(sent);
        if (!version) co_return fail(std::move(version).error());
        project.remote_version = *version;
        ++report.pushed_manifests;
    }

    for (const auto& [env_id, meta] : m.envs) {
        const EnvId env = env_id;
        const PulledEnv* was = nullptr;
        if (pulled)
            if (auto it = pulled->envs.find(env); it != pulled->envs.end()) was = &it->second;
        if (meta.deleted) {
            project.envs.erase(env);
            if (was) {
                auto sent = api.del(env_path(vault, env));
                auto deleted = co_await std::move(sent);
                if (!deleted) co_return fail(std::move(deleted).error());
            }
            continue;
        }
        const EnvData data = project.env_data_mut(env);
        auto body = slot_write(project, env, data, was, tokens);
        if (!body) co_return fail(std::move(body).error());
        if (!*body) continue;
        auto sent = api.call(api::Method::Put, env_path(vault, env), **body);
        auto written = co_await std::move(sent);
        if (!written) co_return fail(std::move(written).error());
        ++report.pushed_envs;
    }
    co_return Result<void>{};
}

Task<Result<void>> adopt(const api::ApiClient& api, const Key32& vault_key, Project& project,
                         const ServerTokens& tokens) {
    Manifest& m = project.manifest;
    if (!m.split_from || m.split_from->adopted || m.deleted || project.remote_version == 0) co_return Result<void>{};

    auto env = project.store();
    if (!env) co_return fail(std::move(env).error());
    auto key = m.envs.at(*env).current_key();
    if (!key) co_return fail(std::move(key).error());
    const std::string kid = key_id(*key);
    const ProjectId vault = m.id;
    proto::AdoptReq body{m.split_from->project, m.split_from->env, *env,
                         token_key_updates(m, tokens, *env, *key, kid,
                                           [&](const TokenMeta&, const proto::TokenInfo& info) {
                                               return info.project_id != vault;
                                           })};
    auto sent = api.call(api::Method::Post, fmt::format("/v1/secrets/projects/{}/adopt", vault.to_string()), body);
    auto adopted = co_await std::move(sent);
    if (!adopted) co_return fail(std::move(adopted).error());

    m.split_from->adopted = true;
    auto sealed = b64::enc(Manifest::seal(m, vault_key));
    auto put = api.put_secret_project(vault, std::move(sealed), project.remote_version);
    auto version = co_await std::move(put);
    if (!version) co_return fail(std::move(version).error());
    project.remote_version = *version;
    co_return Result<void>{};
}

}  // namespace tb::secrets

namespace tb::json {
template struct Codec<secrets::SyncReport>;
}  // namespace tb::json
