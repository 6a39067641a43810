// Signing in to a server account, binding it to the open vault, the
// account's key wraps and account commands, and keeping the bucket list in
// step with the server.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "dispatch.hpp"
#include "ids.hpp"

namespace tb::proto {
struct AuthResp;
}

namespace tb::service::signin {

Task<Reply> login_web_start(Service& s, const json::Value& params);
Task<Reply> login_web_complete(Service& s, const json::Value& params);
Task<Reply> login_dev(Service& s, const json::Value& params);
Task<Reply> login_proxy(Service& s);
// Where every sign-in ends: bound to the open vault, else kept in memory.
Task<Reply> signed_in(Service& s, std::string server, proto::AuthResp auth);
Task<Reply> after_login(Service& s, std::string server, proto::AuthResp auth);
// "login_kept": the session kept in memory while no vault is open,
// {"server", "token"}, for the front end to keep in the keyring across a
// restart; null when there is none or a vault is open.
Reply login_kept(Service& s);
// "login_resume" {"server", "token"}: a session login_kept gave, kept again
// once the server still knows it; refused while a vault is open. The reply
// is a sign-in's.
Task<Reply> login_resume(Service& s, const json::Value& params);

// ---- account keys and the synced bucket list ----
Task<Reply> account_keys(Service& s);
Task<Reply> passkey_add(Service& s, const json::Value& params);
// The number of buckets the server's list added.
Task<Outcome<std::uint64_t>> pull_vault(Service& s);
Task<Outcome<void>> push_vault(Service& s);
// How often the push reads again after a conflict (409) before it gives up.
inline constexpr int push_conflict_retries = 5;
// Keeps the table of index segments seen of a bucket, raising what is kept.
Outcome<void> remember(Service& s, const BucketId& bucket, std::map<DeviceId, std::uint64_t> seen);

// ---- account commands of the dispatch ----
Task<Reply> me(Service& s);
Task<Reply> logout(Service& s);
Task<Reply> delete_account(Service& s);
Task<Reply> approve_sign_in(Service& s, const json::Value& params);
Task<Reply> passkey_remove(Service& s, const json::Value& params);
Task<Reply> sync(Service& s);

}  // namespace tb::service::signin
