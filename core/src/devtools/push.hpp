// Push targets: the saved places a storage slot's secrets are copied to, and
// the push that copies them to GitHub Actions, Vercel, Cloudflare Workers or
// Cloudflare Pages.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "book.hpp"
#include "task.hpp"

namespace tb::api {
class HttpClient;
enum class Method : std::uint8_t;
}  // namespace tb::api

namespace tb::devtools::push {

using secrets::Provider;
using secrets::PushTarget;
using secrets::PushTargets;

// ---- targets ----

// "Vercel", "Cloudflare Workers", "Cloudflare Pages" or "GitHub Actions".
std::string_view display_name(const Provider& p);
// The environment variables that may hold the provider's token, in the order
// they are asked.
std::span<const std::string_view> token_vars(const Provider& p);

// The one-line spec a user types: "vercel:PROJECT[@TEAM][#targets]",
// "cloudflare:ACCOUNT/WORKER", "cloudflare-pages:ACCOUNT/PROJECT[#env]",
// "github:OWNER/REPO[@ENV]" (and the short prefixes "cf", "cf-pages", "gh").
Result<Provider> parse_spec(std::string_view text);
// The spec text that parse_spec reads back to the same provider.
std::string spec(const Provider& p);

// 1-64 ASCII letters, digits, '-', '_' or '.'.
Result<void> check_target_name(std::string_view name);

// A live record changed now, with nothing pushed yet.
PushTarget make_target(const EnvId& env, Provider provider, std::optional<crypto::SecretString> credential,
                       const Clock& clock = Clock::system());

// Adds or replaces the vault's target of that name; a replacement with the
// same provider keeps what earlier pushes wrote.
Result<void> set_target(secrets::SecretsBook& book, const ProjectId& vault, std::string_view name, const EnvId& env,
                        Provider provider, std::optional<crypto::SecretString> credential,
                        const Clock& clock = Clock::system());
// Leaves a tombstone, so the removal reaches the other devices.
Result<void> remove_target(secrets::SecretsBook& book, const ProjectId& vault, std::string_view name,
                           const Clock& clock = Clock::system());

// Folds the remote targets into the local map: per name the later
// `updated_at` wins; on a tie a tombstone beats a live record.
void merge_targets(PushTargets& local, const PushTargets& remote);

// Reads one environment variable; none when unset.
using EnvLookup = std::function<std::optional<std::string>(std::string_view)>;

// The API token for a push of `target` (a target of `vault`): the saved
// credential, the item it refers to, else the provider's variables.
Result<crypto::SecretString> resolve_credential(const secrets::SecretsBook& book, const ProjectId& vault,
                                                const PushTarget& target, const EnvLookup& lookup);

// ---- pushing ----

// The bases requests are made on, without a trailing "/".
struct Endpoints {
    std::string vercel;
    std::string cloudflare;  // ends in "/client/v4"
    std::string github;
    // The services' public API hosts.
    static Endpoints defaults();
};

// What one push did, or in a dry run would do.
struct PushReport {
    std::string target;
    std::string provider;  // display name
    std::vector<std::string> set;  // names at the service, in name order
    std::vector<std::string> removed;  // in the order of the target's pushed set
    std::map<std::string, std::string> skipped;  // item name → reason
    bool dry_run = false;

    friend bool operator==(const PushReport&, const PushReport&) = default;
    static constexpr std::string_view json_name = "PushReport";
    static constexpr auto json_fields() {
        using namespace tb::json;
        return std::tuple{req("target", &PushReport::target), req("provider", &PushReport::provider),
                          req("set", &PushReport::set),       req("removed", &PushReport::removed),
                          req("skipped", &PushReport::skipped), req("dry_run", &PushReport::dry_run)};
    }
};

struct PushResult {
    PushReport report;
    std::set<std::string> pushed;  // the target's pushed set after this push
};

// Item name → value, ordered by name.
using Values = std::map<std::string, crypto::SecretString, std::less<>>;

// Plans the push and, unless `dry_run`, sends the provider's requests one
// after another; the first failing request ends it. A dry run needs no
// token and sends nothing.
Task<Result<PushResult>> push(std::string name, crypto::SecretString token, PushTarget target, Values values,
                              Endpoints endpoints, bool prune, bool dry_run);

// One push's token and its own HTTP client.
struct Http {
    crypto::SecretString token;  // trimmed
    std::shared_ptr<api::HttpClient> client;

    static Result<Http> make(std::string_view token);
    // The reply of a 2xx answer as JSON (null when empty or not JSON); any
    // other status is an API error "{METHOD} {url without query}: {detail}".
    Task<Result<json::Value>> send(api::Method method, std::string url, std::optional<json::Out> body) const;
};

// The name an item has at the service, or the reason it is not pushed.
std::expected<std::string, std::string> provider_name(const Provider& p, std::string_view item);

// libsodium's sealed box to the repository's key, as padded standard base64.
Result<std::string> seal_for_github(std::span<const std::uint8_t, 32> public_key, std::string_view value);
// Padded standard base64, white space around it ignored; Format "bad base64".
Result<std::vector<std::uint8_t>> b64_std_dec(std::string_view text);
// application/x-www-form-urlencoded bytes, for path segments and query values.
std::string urlenc(std::string_view text);

}  // namespace tb::devtools::push

namespace tb::json {
extern template struct Codec<devtools::push::PushReport>;
}  // namespace tb::json
