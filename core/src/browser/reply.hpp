// What every browser request handler shares: the error of a request with
// its code, the reply object, reading a text member, and the checks of
// whether a page may use saved logins, cards and addresses, or which
// relying party a passkey request stands for.
#pragma once

#include <cstdint>
#include <expected>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

#include "error.hpp"
#include "json.hpp"

namespace tb::browser {

// The codes a reply carries, as the extension tests them.
enum class HostCode : std::uint8_t {
    locked,
    bad_url,
    security,
    type,
    not_found,
    not_allowed,
    not_supported,
    invalid_state,
    invalid,
    error,
};
// "locked", "bad_url", … exactly as written in replies.
std::string_view code_text(HostCode code);

struct HostError {
    std::string message;  // shown to the user by the extension
    HostCode code = HostCode::error;

    static HostError make(HostCode code, std::string message) { return {std::move(message), code}; }
    static HostError make(HostCode code, std::string_view message) { return {std::string(message), code}; }
    static HostError make(HostCode code, const char* message) { return {std::string(message), code}; }
    // "tambrel is locked".
    static HostError locked();
    // A failure of the JSON reader or writer: its own words.
    static HostError from_json(const Error& e);
    // Any other core error: its display text without the causes.
    static HostError from(const Error& e);

    // The message alone.
    const std::string& text() const { return message; }
    friend bool operator==(const HostError&, const HostError&) = default;
};

std::ostream& operator<<(std::ostream& os, const HostError& e);

template <class T>
using HostResult = std::expected<T, HostError>;

// The member's text when it is a JSON string; else "missing {name}" (type).
HostResult<std::string_view> str_field(const json::Value& request, std::string_view name);
// The request's "url" exactly as sent, when the page may use saved logins:
// a web page that is a secure context, or whose text starts with "http://".
HostResult<std::string> page(const json::Value& request);
// The same for cards and addresses: secure contexts only.
HostResult<std::string> secure_page(const json::Value& request);
// The identifier the page sent, unchanged, else the host of the origin.
HostResult<std::string> rp_from(std::optional<std::string_view> rp_id, std::string_view origin);
// {"id":…,"ok":…} or {"error":{"code":…,"message":…},"id":…}.
json::Value reply(json::Value id, HostResult<json::Value> outcome);
// The reply to a request type nobody serves: code "unknown", "unknown
// request " and the type (empty when it had none).
json::Value unknown_reply(json::Value id, std::string_view type);

}  // namespace tb::browser
