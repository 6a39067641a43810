// The desktop commands that need no socket: the desktop protector, quick
// search and reveal, device-code sign-in and reading QR codes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "dispatch.hpp"
#include "time.hpp"

namespace tb::secrets {
struct SecretsBook;
}

namespace tb::service::desktop_api {

// Whether `name` is one of these commands, and running one.
bool serves(std::string_view name);
Task<Reply> desk_command(Service& s, std::string_view name, const json::Value& params);

// Ranked results of `query` over the book, at most `limit`.
json::Value search(const secrets::SecretsBook& book, std::string_view query, std::uint64_t limit);
// One field of the item at the location text `id`; "totp" gives the code now.
Outcome<json::Value> reveal(const secrets::SecretsBook& book, std::string_view id, std::string_view field,
                            const Clock& clock);

Task<Reply> desktop_search(Service& s, const json::Value& params);
Task<Reply> desktop_reveal(Service& s, const json::Value& params);

Task<Reply> login_device_start(Service& s, const json::Value& params);
Task<Reply> login_device_poll(Service& s);
Reply login_device_cancel();

// The texts of every QR code found in the picture at `path`.
Outcome<json::Value> qr_decode(const std::string& path);

}  // namespace tb::service::desktop_api
