// What the browser and AutoFill extensions save into the book: logins
// (with a password, or signed into through an identity provider) and
// passkeys. Each operation changes the book in memory and writes at most
// one item; the caller seals and stores the book.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "autofill/item_ref.hpp"
#include "autofill/passkey.hpp"
#include "autofill/site.hpp"
#include "json.hpp"
#include "time.hpp"

namespace tb::secrets {
struct SecretsBook;
}

namespace tb::autofill {

enum class LoginStatus : std::uint8_t { new_, changed, same };
// "new", "changed" or "same".
std::string_view status_name(LoginStatus s);

}  // namespace tb::autofill

namespace tb::json {
template <>
struct Codec<autofill::LoginStatus> {
    static Result<autofill::LoginStatus> read(Cursor& c);
    static void write(Out& out, autofill::LoginStatus s) { write_string(out, autofill::status_name(s)); }
    static Value value(autofill::LoginStatus s) { return std::string(autofill::status_name(s)); }
};
}  // namespace tb::json

namespace tb::autofill {

using secrets::SecretsBook;

struct LoginCheck {
    LoginStatus status = LoginStatus::new_;
    std::optional<std::string> id;  // public id of the saved login; none for new
};

struct SavedLogin {
    ItemRef ref;
    LoginStatus status;
};

// Whether (page, username, password) is saved already. Never fails.
LoginCheck check_login(const SecretsBook& book, std::string_view page, std::string_view username,
                       std::string_view password);
// Same when saved with this password, changed after replacing the password
// of the best saved login for the page and user (wherever it lives), else a
// new login in the default vault. Format "can't save a login for \"…\"",
// "empty password", or the error of the write.
Result<SavedLogin> save_login(SecretsBook& book, std::string_view page, std::string_view username,
                              std::string_view password, Time at);
// A login without password signed into through `provider` (a lower-case
// key such as "github"): same when the page already has one for it and the
// user (any user when `username` is empty), else new. Format "can't save a
// login for \"…\"" or "unknown sign-in provider \"…\"".
Result<SavedLogin> save_sign_in_with(SecretsBook& book, std::string_view page, std::string_view provider,
                                     std::string_view username, Time at);
// The default vault and its storage slot, made when missing.
Result<std::pair<ProjectId, EnvId>> ensure_logins_env(SecretsBook& book);

// The name a new login for `site` takes in the slot: the host without
// "www." (or the app's package), then "… (qualifier)", then "… (qualifier)
// 2", 3, …, the first one no live item holds. Always a valid new item name.
std::string new_login_name(const SecretsBook& book, const ProjectId& vault, const EnvId& env, const Site& site,
                           std::string_view qualifier);

// ---- stored passkeys ----

struct PasskeyLoc {
    ItemRef ref;
    Passkey passkey;
};

// Live passkey items whose value reads as a record, in book order; the
// others are skipped.
std::vector<PasskeyLoc> all_passkeys(const SecretsBook& book);
// The passkeys of exactly this relying party (and of these credential ids
// unless the list is empty), the latest created first.
std::vector<Passkey> find_passkeys(const SecretsBook& book, std::string_view rp_id,
                                   std::span<const std::string> allowed);
// Stores the passkey where its credential already lives, else in the
// default vault, after deleting the copies of older credentials of the same
// relying party and user handle.
Result<ItemRef> save_passkey(SecretsBook& book, const Passkey& passkey, Time at);

}  // namespace tb::autofill
