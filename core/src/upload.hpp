// Bringing the server's copy of one vault up to the local one after a sync
// merged them, and telling the server that a vault was split from a slot of
// an old multi-slot project.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "api.hpp"
#include "book.hpp"
#include "crypto.hpp"
#include "error.hpp"
#include "ids.hpp"
#include "proto.hpp"
#include "task.hpp"
#include "time.hpp"

namespace tb::secrets {

// Limits on the sealed bytes, before base64url; the limit itself is allowed.
inline constexpr std::size_t max_sealed_manifest = 262'144;
inline constexpr std::size_t max_sealed_env = 524'288;

// Counts of one pass of the personal-vault sync.
struct SyncReport {
    std::uint64_t pulled_projects = 0;
    std::uint64_t pushed_manifests = 0;
    std::uint64_t pushed_envs = 0;
    std::uint64_t removed_projects = 0;
    std::vector<std::string> warnings;  // one per vault kept for its unsent changes

    friend bool operator==(const SyncReport&, const SyncReport&) = default;
    static constexpr std::string_view json_name = "SyncReport";
    static constexpr auto json_fields() {
        using namespace tb::json;
        using S = SyncReport;
        return std::tuple{req("pulled_projects", &S::pulled_projects), req("pushed_manifests", &S::pushed_manifests),
                          req("pushed_envs", &S::pushed_envs), req("removed_projects", &S::removed_projects),
                          def_omit("warnings", &S::warnings)};
    }
};

// One storage slot as the sync pulled it.
struct PulledEnv {
    std::int64_t version = 0;
    std::string key_id;  // as the server reported it
    EnvData data;        // opened
};

// What the sync pulled of a vault the server has.
struct PulledVault {
    std::int64_t version = 0;
    Manifest manifest;                  // opened
    std::map<EnvId, PulledEnv> envs;    // the slots the server holds
};

// The server's service tokens by id.
using ServerTokens = std::map<TokenId, proto::TokenInfo>;

// Sends what the server lacks of `project` (none for `pulled`: the server
// does not have it), raising the report's pushed counters. On success a live
// vault's remote_version is the server's manifest version. Stops at the
// first failing request; changes made to `project` until then stay.
Task<Result<void>> push_project(const api::ApiClient& api, const Key32& vault_key, Project& project,
                                const PulledVault* pulled, const ServerTokens& tokens, SyncReport& report,
                                const Clock& clock = Clock::system());

// Tells the server once that the vault's slot came from a split, moving the
// slot's tokens to it, then marks the split adopted in the manifest.
Task<Result<void>> adopt(const api::ApiClient& api, const Key32& vault_key, Project& project,
                         const ServerTokens& tokens);

}  // namespace tb::secrets

namespace tb::json {
extern template struct Codec<secrets::SyncReport>;
}  // namespace tb::json
