// The extras of the vault commands (one-time codes, the audit, breach watch)
// and the tools that need no vault (generator, strength, leaked-password
// count, QR matrix, one-time-code links), with the reply records they share.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "dispatch.hpp"
#include "secrets_api.hpp"
#include "time.hpp"

namespace tb::secrets {
struct TrashEntry;
}
namespace tb::totp {
struct Totp;
}
namespace tb::breach_watch {
struct BreachWatch;
}

namespace tb::service::extras_api {

// The public leaked-password range service (the build's TB_RANGE_URL); the
// 5-character prefix is appended as it stands.
extern const std::string_view default_range_url;

// ---- reply records ----

// One item version; the one-time-code setup itself is never shown.
json::Value version_json(const secrets::SecretItem& item);
json::Value versions_json(const std::vector<secrets::SecretItem>& items);
json::Value trash_json(const secrets::TrashEntry& entry);
json::Value trash_list_json(const std::vector<secrets::TrashEntry>& entries);
// The code of this moment; code, period and remaining from one reading.
json::Value totp_json(const totp::Totp& t, const Clock& clock = Clock::system());
json::Value watch_json(const breach_watch::BreachWatch& w);

// ---- parameters ----

// "pwned_url" when it is a non-empty text, unchecked; else the built-in one.
std::string pwned_url(const json::Value& params);
using secrets_api::s;
// The vault named or identified by "vault" and its live storage slot.
inline Outcome<std::pair<ProjectId, EnvId>> ids(const secrets::SecretsBook& book, const json::Value& params) {
    return secrets_api::vault_ids(book, params);
}

// ---- handlers ----

// What an extras command answers; `changed` asks the caller to start the
// background sync.
struct ExtraReply {
    json::Value value;
    bool changed = false;
};

Task<Reply> tools_call(Service& s, std::string_view name, const json::Value& params);
// The "secrets_" commands secrets_call hands on; "unknown method" for the rest.
Task<Outcome<ExtraReply>> secrets_extra(Service& s, std::string_view name, const json::Value& params);

}  // namespace tb::service::extras_api
