// The vault commands: the shapes in which items travel to the front end, the
// readers of command parameters, and the "secrets_" family itself: vaults and
// items, service tokens, webhooks and the access log. What the family does
// not serve goes on to the extras (extras_api.hpp).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "dispatch.hpp"
#include "ids.hpp"
#include "time.hpp"

namespace tb::secrets {
struct ItemLoc;
struct SecretItem;
struct SecretsBook;
}  // namespace tb::secrets
namespace tb::item_fields {
struct CardInfo;
}

namespace tb::service::secrets_api {

// ---- items as replies ----

// The whole item filed under `name` in the slot `env` of `vault`, which the
// book must hold.
json::Value item_json(const secrets::SecretsBook& book, const ProjectId& vault, const EnvId& env,
                      std::string_view name, const secrets::SecretItem& item, const Clock& clock = Clock::system());
// The one-line summary of lists.
std::optional<std::string> item_summary(const secrets::SecretItem& item);
// One place of a copy.
json::Value loc_json(const secrets::ItemLoc& loc);

// ---- command parameters ----

// A non-empty text, untrimmed; else "missing {key}".
Outcome<std::string> s(const json::Value& params, std::string_view key);
// A text that is not blank, trimmed; anything else is none.
std::optional<std::string> opt(const json::Value& params, std::string_view key);
// An item id when the text is not blank; "bad {key}" when it does not parse.
Outcome<std::optional<ItemId>> item_id(const json::Value& params, std::string_view key);
// The vault named or identified by "vault" and its storage slot.
Outcome<std::pair<ProjectId, EnvId>> vault_ids(const secrets::SecretsBook& book, const json::Value& params);
// Card details from the value given for a card; the number is the item's value.
Outcome<item_fields::CardInfo> card_from_json(const json::Value& card);
// A flag: on only when the member is JSON true.
bool is_true(const json::Value& params, std::string_view key);
// A whole number of at least 1; zero, negatives, fractions and other values
// are none.
std::optional<std::uint64_t> positive(const json::Value& params, std::string_view key);

// The reply of a command that changed the book: {"result", "sync"}, after
// starting the sync; a failed change is the reply as it is.
Task<Reply> edit_reply(Service& s, Reply result);

// Every "secrets_" command.
Task<Reply> secrets_call(Service& s, std::string_view name, const json::Value& params);

}  // namespace tb::service::secrets_api
