// Requests of AI agents on other machines: the account's agent address,
// request codes and check numbers, the records the service reports, and the
// grant package sealed to a request's one-time key. No state and no I/O; the
// service's calls are ApiClient's agent_* operations.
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

inline constexpr std::string_view info_label = "tambrel/agent-request/v1";
inline constexpr std::string_view number_label = "tambrel/agent-request/number/v1";
inline constexpr std::string_view address_prefix = "tba_";
inline constexpr std::size_t address_len = 30;
inline constexpr std::string_view code_alphabet = "23456789ABCDEFGHJKMNPQRSTUVWXYZ";
inline constexpr std::size_t code_len = 8;
// The most a sealed package may hold (180 KiB), before base64url.
inline constexpr std::size_t max_sealed = 184'320;

// "tba_" and the lower-case base32 of 16 random bytes.
std::string new_address();
bool is_address(std::string_view text);

// Eight symbols of code_alphabet, without the dash.
std::string new_code();
// The ASCII letters and digits of `text`, letters in upper case.
std::string normalize_code(std::string_view text);
// "KX4F-9QPT" for a canonical form of eight symbols, else the canonical form.
std::string format_code(std::string_view text);

// The two-digit check number of a one-time key.
std::string number(seal::PublicKeyView key);
// Whether `typed` (trimmed, "+" allowed, 0 to 99) names the key's number.
bool number_matches(seal::PublicKeyView key, std::string_view typed);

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
    std::string code;  // as typed
    static constexpr std::string_view json_name = "ClaimReq";
    static constexpr auto json_fields() { return std::tuple{json::req("code", &ClaimReq::code)}; }
};

struct ApproveReq {
    crypto::Bytes sealed;
    std::string vault;
    std::optional<std::vector<std::string>> keys;  // none: the whole vault
    Time grant_expires_at;
    std::optional<DeviceId> device_id;
    std::optional<std::string> device_name;

    static constexpr std::string_view json_name = "ApproveReq";
    static constexpr auto json_fields() {
        using namespace json;
        using R = ApproveReq;
        return std::tuple{req<b64::bytes>("sealed", &R::sealed), req("vault", &R::vault), opt("keys", &R::keys),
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

// HPKE to the one-time key, with the request id as additional data.
Result<crypto::Bytes> seal_grant(seal::PublicKeyView recipient, const GrantPackage& package);
// The agent's side. Signature "the package is for another request" when
// the package names another request than `request_id`.
Result<GrantPackage> open_grant(const crypto::Key32& secret, std::string_view request_id, crypto::BytesView sealed);
// Refuses a sealed package over max_sealed with the code "too_large".
Result<void> check_sealed_size(crypto::BytesView sealed);

}  // namespace tb::agent_request
