/*
 * Creates service tokens and uses them to hand one environment's slot key to a token holder. A
 * token is a random id and a secret; derive makes one key from that secret for the bearer text and
 * another for wrapping. new_token wraps the slot key under the wrap key, records the token in the
 * manifest and returns the matching request. On the holder's side, open_runtime derives the same
 * wrap key, unwraps the slot key and opens the environment's data with it. Both sides build their
 * label with token_key_label, so its inputs must agree.
 */
#include "tokens.hpp"

#include <fmt/format.h>

#include "b64.hpp"
#include "record_codec.hpp"
#include "sealed_record.hpp"
#include "text.hpp"

namespace tb::secrets {
namespace {

// The salt and the info strings are part of each derived key. Changing one changes the bearer or
// wrap key of tokens already handed out.
constexpr std::string_view token_hkdf_salt = "tambrel";

Key32 derive(const Key32& secret, std::string_view info) { return Key32::derive(secret, token_hkdf_salt, info); }

// prefix ‖ id ‖ "_" ‖ base64url(key), in wiping memory.
crypto::SecretString token_text(std::string_view prefix, const TokenId& id, const Key32& key) {
    crypto::SecretString out(prefix);
    ids::append(out, id.bytes);
    out += '_';
    b64::append(out, key.bytes());
    return out;
}

// Names the token, vault, environment and key a wrapped slot key belongs to. wrap_for_token passes
// it when wrapping and open_runtime when unwrapping, so both must get the same text from the same
// four values.
std::string token_key_label(const TokenId& token, const ProjectId& vault, const EnvId& env, std::string_view key_id) {
    return fmt::format("tambrel/token-key/v1|{}|{}|{}|{}", token.to_string(), vault.to_string(), env.to_string(),
                       key_id);
}

// Cache and slot key are both protected with the token's wrap key; the different label start keeps
// the two uses apart.
std::string cache_label(const TokenId& token) { return "tambrel/token-cache/v1|" + token.to_string(); }

// The id between `prefix` and the next "_", and what follows that "_".
std::optional<std::pair<TokenId, std::string_view>> split(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size() || !text.starts_with(prefix)) return std::nullopt;
    std::string_view rest = text.substr(prefix.size());
    // The first "_" after the prefix ends the id. A search from the back could cut inside the key,
    // since base64url uses "_" as a character too.
    auto sep = rest.find('_');
    if (sep == std::string_view::npos) return std::nullopt;
    auto id = TokenId::parse(rest.substr(0, sep));
    if (!id) return std::nullopt;
    return std::pair{*id, rest.substr(sep + 1)};
}

}  // namespace

// ---- the token ----

ServiceToken ServiceToken::generate() {
    ServiceToken t;
    t.id = TokenId::random();
    t.secret = Key32::random();
    return t;
}

Result<ServiceToken> ServiceToken::parse(std::string_view text) {
    auto parts = split(text::trim(text), token_prefix);
    // A failed split or decode leaves raw empty, so the failures meet at the one check below.
    // SecretBytes holds the decoded secret until it becomes a key.
    std::optional<crypto::SecretBytes> raw;
    if (parts)
        if (auto dec = b64::dec_secret(parts->second)) raw = std::move(*dec);
    auto secret = raw ? Key32::from_slice(*raw) : std::nullopt;
    // One message whatever was wrong: the text may be a secret pasted in
    // the wrong place, and none of it is quoted back.
    if (!secret) return fail(Error::Kind::Format, fmt::format("not a tambrel service token (expected {}…)", token_prefix));
    // parts can be dereferenced here: a secret exists only if the split succeeded.
    return ServiceToken{*secret, parts->first};
}

crypto::SecretString ServiceToken::expose() const { return token_text(token_prefix, id, secret); }

// Has the same layout as the token itself, but with its own prefix and a derived key, so the text
// doesn't contain the token's secret.
crypto::SecretString ServiceToken::auth_bearer() const {
    return token_text(bearer_prefix, id, derive(secret, "tb/token/auth"));
}

// Hashes the whole bearer text, prefix and id included, into 64 lower-case hex digits. A
// comparison must hash the same full text, not just the key.
std::string ServiceToken::auth_hash() const { return fmt::format("{:02x}", fmt::join(crypto::sha256(auth_bearer()), "")); }

Key32 ServiceToken::wrap_key() const { return derive(secret, "tb/token/wrap"); }

// Reads only the id and ignores what follows it. A result is therefore a claim and doesn't show
// that the key part is right.
std::optional<TokenId> bearer_token_id(std::string_view text) {
    auto parts = split(text, bearer_prefix);
    if (!parts) return std::nullopt;
    return parts->first;
}

std::string wrap_for_token(const Key32& wrap_key, const TokenId& token, const ProjectId& vault, const EnvId& env,
                           const Key32& slot_key) {
    // The key id in the label is computed from slot_key itself, so the two can't disagree.
    return b64::enc(crypto::wrap_key(wrap_key, slot_key, token_key_label(token, vault, env, key_id(slot_key))));
}

// ---- a vault's tokens ----

Result<std::pair<ServiceToken, proto::CreateTokenReq>> new_token(SecretsBook& book, const ProjectId& vault,
                                                                 const EnvId& env, std::string_view name,
                                                                 std::optional<Time> expires_at, const Clock& clock) {
    // The checks come first and the manifest insert last, so an early return adds no token.
    TRY_VOID(check_label("token", name));
    auto pit = book.projects.find(vault);
    if (pit == book.projects.end()) return fail(Error::Kind::NotFound, "project");
    Project& p = pit->second;
    TRY_VOID(p.require(TeamRole::admin));
    auto meta = p.manifest.envs.find(env);
    if (meta == p.manifest.envs.end() || meta->second.deleted) return fail(Error::Kind::NotFound, "vault storage");
    // Only revoked tokens are left out of the count; one past its expires_at still takes a place.
    std::size_t active = 0;
    for (const auto& [id, t] : p.manifest.tokens) active += t.revoked ? 0 : 1;
    if (active >= max_active_tokens)
        return fail(Error::Kind::Other, fmt::format("at most {} active tokens per vault", max_active_tokens));
    auto slot_key = TRY(dec_key(meta->second.key));

    ServiceToken token = ServiceToken::generate();
    Key32 wrap = token.wrap_key();
    // The request carries the hash and the wrapped slot key, but neither the token's secret nor
    // its wrap key.
    proto::CreateTokenReq req{token.id,
                              vault,
                              env,
                              token.auth_hash(),
                              key_id(slot_key),
                              wrap_for_token(wrap, token.id, vault, env, slot_key),
                              expires_at};
    // The manifest keeps the wrap key, which is what wrap_for_token needs to wrap another slot key
    // for this token. The secret isn't stored, so the returned token is the only place to get its
    // text from.
    p.manifest.tokens.insert_or_assign(
        token.id, TokenMeta{std::string(name), env, b64::enc_secret(wrap.bytes()), clock.now(), expires_at, false});
    return std::pair{std::move(token), std::move(req)};
}

Result<std::pair<ProjectId, TokenId>> find_token(const SecretsBook& book, std::string_view query) {
    // The lowered copy serves only as an id prefix; names must match exactly, case included.
    const std::string lowered = text::lower(query);
    std::optional<std::pair<ProjectId, TokenId>> found;
    std::size_t matches = 0;
    for (const auto& [vault, p] : book.projects) {
        if (p.manifest.deleted) continue;
        for (const auto& [id, t] : p.manifest.tokens) {
            if (t.revoked) continue;
            const std::string text = id.to_string();
            // A token counts once however it matches, but a query that is one token's name and the
            // start of another's id gives two matches and is refused. An empty query is a prefix
            // of each id, so it matches all active tokens.
            if (t.name != query && text != query && !text.starts_with(lowered)) continue;
            if (!found) found = std::pair{vault, id};
            ++matches;
        }
    }
    if (matches > 1) return fail(Error::Kind::Other, fmt::format("several tokens match {}; use the id", query));
    if (!found) return fail(Error::Kind::NotFound, fmt::format("active token {}", query));
    return *found;
}

// ---- the holder's side ----

Result<EnvData> open_runtime(const ServiceToken& token, const RuntimeResp& resp) {
    Key32 wrap = token.wrap_key();
    auto wrapped = TRY(b64::dec(resp.wrapped_key));
    // The label is rebuilt from the token's own id and the ids the response claims.
    auto slot_key =
        TRY(crypto::unwrap_key(wrap, wrapped, token_key_label(token.id, resp.project_id, resp.env_id, resp.key_id)));
    // The label carries the claimed key id; the key itself must agree.
    if (key_id(slot_key) != resp.key_id) return fail(Error::crypto());
    auto sealed = TRY(b64::dec(resp.blob));
    return EnvData::open(slot_key, resp.project_id, resp.env_id, resp.version, sealed);
}

crypto::Bytes TokenCache::seal(const TokenCache& cache, const ServiceToken& token) {
    // Sealing and opening derive key and label from the token alone, so a cache has to be opened
    // with the token it was sealed for.
    return sealed_record::seal_record(cache, token.wrap_key(), cache_label(token.id));
}

Result<TokenCache> TokenCache::open(const ServiceToken& token, crypto::BytesView sealed) {
    return sealed_record::open_record<TokenCache>(token.wrap_key(), sealed, cache_label(token.id));
}

}  // namespace tb::secrets

namespace tb::json {
// Explicit instantiation: the codec's members for TokenCache are compiled in this unit.
template struct Codec<secrets::TokenCache>;
}  // namespace tb::json
