// Requests of AI agents on other machines: the account's agent address,
// request codes and check numbers, the records the service reports, and the
// grant package sealed to a request's one-time key. No state and no I/O; the
// service's calls are ApiClient's agent_* operations.
//
// What the agent shows (its code or its check number) never reaches the
// service whole: it keys an exchange (CPace over ristretto255) between the
// agent's share, sent with the request, and the approving device's share,
// sent with the approval. The package is sealed to the one-time key with the
// exchange's key as HPKE's pre-shared key, so a service that swaps in a key
// and share of its own opens it only by guessing what the agent showed,
// once per request, and no reply lets it test a guess offline.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "book.hpp"
#include "crypto.hpp"
#include "error.hpp"
#include "ids.hpp"
#include "json.hpp"
#include "seal.hpp"
#include "time.hpp"

namespace tb::agent_request {

inline constexpr std::string_view info_label = "tambrel/agent-request/v2";
inline constexpr std::string_view pake_label = "tambrel/agent-request/pake/v1";
inline constexpr std::string_view address_prefix = "tba_";
inline constexpr std::size_t address_len = 30;
inline constexpr std::string_view code_alphabet = "23456789ABCDEFGHJKMNPQRSTUVWXYZ";
// The first lookup_len symbols find the request at the service; the rest
// (31^5, about 28.6 million values) are never sent.
inline constexpr std::size_t code_len = 13;
inline constexpr std::size_t lookup_len = 8;
inline constexpr std::size_t number_len = 6;

// A ristretto255 element: one side's share of the exchange.
using Share = std::array<std::uint8_t, 32>;
// The most a sealed package may hold (180 KiB), before base64url.
inline constexpr std::size_t max_sealed = 184'320;

// "tba_" and the lower-case base32 of 16 random bytes.
std::string new_address();
bool is_address(std::string_view text);

// Thirteen symbols of code_alphabet, without dashes.
std::string new_code();
// The ASCII letters and digits of `text`, letters in upper case.
std::string normalize_code(std::string_view text);
// "KX4F-9QPT-M7R2X" for a canonical form of thirteen symbols, "KX4F-9QPT"
// for one of eight, else the canonical form.
std::string format_code(std::string_view text);
// The part of a whole code the service may see, in display form ("KX4F-9QPT");
// none unless `text` reads as a whole code.
std::optional<std::string> code_lookup(std::string_view text);

// Six random decimal digits.
std::string new_number();
// The six digits of `typed` (trimmed), none for any other text.
std::optional<std::string> read_number(std::string_view typed);

// The agent's side of one request: its one-time key pair, what it shows
// (the canonical code or the check number) and its share keyed by that.
struct Asking {
    crypto::Key32 secret;
    seal::PublicKey ephemeral;
    crypto::Key32 scalar;
    Share share;
    std::string shown;
};
Asking ask_by_code();
Asking ask_by_address();
// A share for a given code (canonical) or number, with a fresh one-time key
// pair or the one of `secret`.
Asking ask_showing(std::string shown, std::optional<crypto::Key32> secret = std::nullopt);
// The key the agent's side derives from the approving side's share; format
// error "bad exchange share" as for `answer`.
Result<crypto::Key32> grant_key(const Asking& asking, std::string_view request_id, crypto::BytesView answer);

// The approving side: a fresh share for what the owner typed and the key
// both sides derive. Format error "bad exchange share" for a share that is
// not a ristretto255 element or gives no key.
struct Answer {
    Share share;
    crypto::Key32 key;
};
Result<Answer> answer(std::string_view shown, seal::PublicKeyView ephemeral, const Share& theirs,
                      std::string_view request_id);

// The display name of an agent program; case matters.
std::string client_name(std::string_view client);
// The authorization value with which the agent's side waits.
std::string wait_auth(std::string_view wait_token);

struct RequestInfo {
    std::string id;
    std::string client;
    std::optional<std::string> machine;
    std::optional<std::string> ip_country;
    std::optional<std::string> ip_city;
    std::optional<std::string> vault_hint;
    std::string ephemeral;  // base64url of the one-time X25519 public key
    std::optional<std::string> pake;  // base64url of the agent's share
    bool via_address = false;
    std::string status;
    std::optional<std::string> reason;
    std::optional<std::string> vault;
    std::optional<std::vector<std::string>> keys;
    std::optional<Time> grant_expires_at;
    std::optional<std::string> device_name;
    Time created_at;
    Time expires_at;
    std::optional<Time> answered_at;

    // Format "base64: …" or "bad one-time key".
    Result<seal::PublicKey> ephemeral_key() const;
    // Format "base64: …" or "bad exchange share" (absent, or not 32 bytes).
    Result<Share> pake_share() const;
    // An approved grant (picked up or not) strictly before its end.
    bool active(Time now) const;

    friend bool operator==(const RequestInfo&, const RequestInfo&) = default;
    static constexpr std::string_view json_name = "RequestInfo";
    static constexpr auto json_fields() {
        using namespace json;
        using R = RequestInfo;
        return std::tuple{req("id", &R::id),
                          req("client", &R::client),
                          opt("machine", &R::machine),
                          opt("ip_country", &R::ip_country),
                          opt("ip_city", &R::ip_city),
                          opt("vault_hint", &R::vault_hint),
                          req("ephemeral", &R::ephemeral),
                          opt("pake", &R::pake),
                          req("via_address", &R::via_address),
                          req("status", &R::status),
                          opt("reason", &R::reason),
                          opt("vault", &R::vault),
                          opt("keys", &R::keys),
                          opt("grant_expires_at", &R::grant_expires_at),
                          opt("device_name", &R::device_name),
                          req("created_at", &R::created_at),
                          req("expires_at", &R::expires_at),
                          opt("answered_at", &R::answered_at)};
    }
};

struct ListResp {
    std::vector<RequestInfo> pending;
    std::vector<RequestInfo> recent;
    static constexpr std::string_view json_name = "ListResp";
    static constexpr auto json_fields() {
        return std::tuple{json::req("pending", &ListResp::pending), json::req("recent", &ListResp::recent)};
    }
};

struct WaitListResp {
    std::vector<RequestInfo> pending;
    static constexpr std::string_view json_name = "WaitListResp";
    static constexpr auto json_fields() { return std::tuple{json::req("pending", &WaitListResp::pending)}; }
};

struct AddressResp {
    std::string address;
    static constexpr std::string_view json_name = "AddressResp";
    static constexpr auto json_fields() { return std::tuple{json::req("address", &AddressResp::address)}; }
};

// Request bodies of the desktop: empty optionals are written as null.
struct DenyReq {
    std::optional<std::string> reason;  // "wrong_number" after a mismatched number
    static constexpr std::string_view json_name = "DenyReq";
    static constexpr auto json_fields() { return std::tuple{json::opt("reason", &DenyReq::reason)}; }
};

struct ClaimReq {
    std::string code;  // the lookup part of the typed code, in display form
    static constexpr std::string_view json_name = "ClaimReq";
    static constexpr auto json_fields() { return std::tuple{json::req("code", &ClaimReq::code)}; }
};

struct ApproveReq {
    crypto::Bytes sealed;
    crypto::Bytes pake;  // the approving side's share
    std::string vault;
    std::optional<std::vector<std::string>> keys;  // none: the whole vault
    Time grant_expires_at;
    std::optional<DeviceId> device_id;
    std::optional<std::string> device_name;

    static constexpr std::string_view json_name = "ApproveReq";
    static constexpr auto json_fields() {
        using namespace json;
        using R = ApproveReq;
        return std::tuple{req<b64::bytes>("sealed", &R::sealed), req<b64::bytes>("pake", &R::pake),
                          req("vault", &R::vault),                 opt("keys", &R::keys),
                          req("grant_expires_at", &R::grant_expires_at), opt("device_id", &R::device_id),
                          opt("device_name", &R::device_name)};
    }
};

// What the agent receives.
struct GrantPackage {
    std::string request_id;
    std::string vault;
    bool is_default = false;
    secrets::EnvData data;
    std::optional<std::vector<std::string>> keys;  // none: the whole vault
    Time expires_at;

    friend bool operator==(const GrantPackage&, const GrantPackage&) = default;
    static constexpr std::string_view json_name = "GrantPackage";
    static constexpr auto json_fields() {
        using namespace json;
        using R = GrantPackage;
        return std::tuple{req("request_id", &R::request_id), req("vault", &R::vault),
                          def("is_default", &R::is_default), req("data", &R::data),
                          opt("keys", &R::keys),           req("expires_at", &R::expires_at)};
    }
};

// HPKE to the one-time key in PSK mode with the exchange's key, with the
// request id as additional data.
Result<crypto::Bytes> seal_grant(seal::PublicKeyView recipient, const crypto::Key32& key,
                                 const GrantPackage& package);
// The agent's side, with the approving side's share. Crypto error when the
// owner typed something else than what the agent showed; signature "the
// package is for another request" when it names another request.
Result<GrantPackage> open_grant(const Asking& asking, std::string_view request_id, crypto::BytesView answer,
                                crypto::BytesView sealed);
// Refuses a sealed package over max_sealed with the code "too_large".
Result<void> check_sealed_size(crypto::BytesView sealed);

}  // namespace tb::agent_request
