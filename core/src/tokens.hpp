// Service tokens: a program's read access to one storage slot of one vault.
// The token text, the bearer text the server sees and its hash, slot keys
// wrapped for a token, creating and finding a vault's tokens, and the
// holder's side: opening what the server hands out and the cached copy.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "book.hpp"
#include "crypto.hpp"
#include "error.hpp"
#include "ids.hpp"
#include "proto.hpp"
#include "time.hpp"

namespace tb::secrets {

// "tbst_" id "_" secret, 75 characters.
inline constexpr std::string_view token_prefix = "tbst_";
// "tbsb_" id "_" authentication key, 75 characters.
inline constexpr std::string_view bearer_prefix = "tbsb_";
inline constexpr std::size_t max_active_tokens = 50;

struct ServiceToken {
    Key32 secret;
    TokenId id;

    static ServiceToken generate();
    static Result<ServiceToken> parse(std::string_view text);

    // The text shown once to the person and given to programs.
    crypto::SecretString expose() const;
    // What the holder presents to the server.
    crypto::SecretString auth_bearer() const;
    // SHA-256 of the bearer text, 64 lower-case hex digits: what the server keeps.
    std::string auth_hash() const;
    // Wraps slot keys for this token and seals its cache.
    Key32 wrap_key() const;

    std::string debug() const { return "ServiceToken(" + id.to_string() + ")"; }
};

// A slot key wrapped for one token: base64url, 96 characters.
std::string wrap_for_token(const Key32& wrap_key, const TokenId& token, const ProjectId& vault, const EnvId& env,
                           const Key32& slot_key);

// Records a new token for the slot in the vault's manifest; the token and the
// body that registers it with the server. The book is unchanged on failure.
Result<std::pair<ServiceToken, proto::CreateTokenReq>> new_token(SecretsBook& book, const ProjectId& vault,
                                                                 const EnvId& env, std::string_view name,
                                                                 std::optional<Time> expires_at,
                                                                 const Clock& clock = Clock::system());

// The one active token named by `query`: its exact name, its id, or the
// start of its id in any case.
Result<std::pair<ProjectId, TokenId>> find_token(const SecretsBook& book, std::string_view query);

// What the server hands a holder for its slot.
struct RuntimeResp {
    std::string key_id;       // of the slot key that sealed `blob`
    std::string blob;         // sealed slot data, base64url
    std::string wrapped_key;  // the slot key wrapped for the token, base64url
    ProjectId project_id;
    EnvId env_id;
    std::int64_t version = 0;
};

Result<EnvData> open_runtime(const ServiceToken& token, const RuntimeResp& resp);

// The holder's copy of the slot it last fetched.
struct TokenCache {
    Time fetched_at;
    std::int64_t version = 0;
    EnvData data;

    static crypto::Bytes seal(const TokenCache& cache, const ServiceToken& token);
    static Result<TokenCache> open(const ServiceToken& token, crypto::BytesView sealed);

    static constexpr std::string_view json_name = "TokenCache";
    static constexpr auto json_fields() {
        using namespace tb::json;
        return std::tuple{req("fetched_at", &TokenCache::fetched_at), req("version", &TokenCache::version),
                          req("data", &TokenCache::data)};
    }
};

// The token id of a bearer text, or none when it is not one.
std::optional<TokenId> bearer_token_id(std::string_view text);

}  // namespace tb::secrets

namespace tb::json {
extern template struct Codec<secrets::TokenCache>;
}  // namespace tb::json
