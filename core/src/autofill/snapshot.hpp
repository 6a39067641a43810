// What the system AutoFill may offer, handed to the front end as one
// snapshot, the digest by which it notices a change, and the saves the
// AutoFill extension queued in its outbox, applied to the book.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "autofill/passkey.hpp"
#include "crypto.hpp"
#include "json.hpp"
#include "time.hpp"

namespace tb::secrets {
struct SecretsBook;
}

namespace tb::autofill {

using secrets::SecretsBook;

// Members in the order the digest writes them.
struct SnapshotTotp {
    crypto::SecretString secret;  // base64url of the secret bytes
    std::string algorithm;        // "SHA1", "SHA256" or "SHA512"
    std::uint32_t digits = 6;
    std::uint64_t period = 30;

    // An "otpauth://" link or a bare base32 secret; none when it does not read.
    static std::optional<SnapshotTotp> from_uri(std::string_view text);

    friend bool operator==(const SnapshotTotp&, const SnapshotTotp&) = default;

    static constexpr std::string_view json_name = "SnapshotTotp";
    static constexpr auto json_fields() {
        using namespace tb::json;
        using T = SnapshotTotp;
        return std::tuple{req("secret", &T::secret), req("algorithm", &T::algorithm), req("digits", &T::digits),
                          req("period", &T::period)};
    }
};

struct SnapshotLogin {
    std::string id;  // the ItemRef text of this copy
    std::string title;
    std::string username;
    crypto::SecretString password;
    std::vector<std::string> urls;
    std::vector<std::string> sites;
    std::optional<SnapshotTotp> totp;

    // Never shows the password or the one-time-code secret.
    std::string debug() const;
    friend bool operator==(const SnapshotLogin&, const SnapshotLogin&) = default;

    static constexpr std::string_view json_name = "SnapshotLogin";
    static constexpr auto json_fields() {
        using namespace tb::json;
        using L = SnapshotLogin;
        return std::tuple{req("id", &L::id),
                          req("title", &L::title),
                          req("username", &L::username),
                          req("password", &L::password),
                          req("urls", &L::urls),
                          req("sites", &L::sites),
                          opt_omit("totp", &L::totp)};
    }
};

struct SnapshotPasskey {
    std::string credential_id;
    std::string rp_id;
    std::string user_handle;
    std::string user_name;
    std::string user_display_name;
    crypto::SecretString private_key;

    // Never shows the key.
    std::string debug() const;
    friend bool operator==(const SnapshotPasskey&, const SnapshotPasskey&) = default;

    static constexpr std::string_view json_name = "SnapshotPasskey";
    static constexpr auto json_fields() {
        using namespace tb::json;
        using P = SnapshotPasskey;
        return std::tuple{req("credential_id", &P::credential_id),
                          req("rp_id", &P::rp_id),
                          req("user_handle", &P::user_handle),
                          req("user_name", &P::user_name),
                          req("user_display_name", &P::user_display_name),
                          req("private_key", &P::private_key)};
    }
};

struct AutofillSnapshot {
    std::uint32_t version = 1;
    Time generated_at;
    std::vector<SnapshotLogin> logins;
    std::vector<SnapshotPasskey> passkeys;

    friend bool operator==(const AutofillSnapshot&, const AutofillSnapshot&) = default;

    static constexpr std::string_view json_name = "AutofillSnapshot";
    static constexpr auto json_fields() {
        using namespace tb::json;
        using S = AutofillSnapshot;
        return std::tuple{req("version", &S::version), req("generated_at", &S::generated_at),
                          req("logins", &S::logins), req("passkeys", &S::passkeys)};
    }
};

std::ostream& operator<<(std::ostream& os, const SnapshotLogin& l);
std::ostream& operator<<(std::ostream& os, const SnapshotPasskey& p);
void PrintTo(const SnapshotLogin& l, std::ostream* os);
void PrintTo(const SnapshotPasskey& p, std::ostream* os);

// Every login copy (copies of one item not merged) except sign-in-with
// logins without a password, and every stored passkey, in book order.
AutofillSnapshot snapshot(const SecretsBook& book, const Clock& clock = Clock::system());
// SHA-256 in lower-case hex of the compact snapshot built at the epoch:
// the same text for the same content, whatever the time.
std::string snapshot_digest(const SecretsBook& book);

// ---- the outbox ----

struct SaveLoginOp {
    static constexpr std::string_view op = "save_login";
    std::string url;
    std::string username;
    crypto::SecretString password;
    std::optional<Time> at;

    static constexpr std::string_view json_name = "SaveLoginOp";
    static constexpr auto json_fields() {
        using namespace tb::json;
        using O = SaveLoginOp;
        return std::tuple{req("url", &O::url), req("username", &O::username), req("password", &O::password),
                          opt("at", &O::at)};
    }
};

struct SavePasskeyOp {
    static constexpr std::string_view op = "save_passkey";
    Passkey passkey;
    std::optional<Time> at;

    static constexpr std::string_view json_name = "SavePasskeyOp";
    static constexpr auto json_fields() {
        using namespace tb::json;
        using O = SavePasskeyOp;
        return std::tuple{req("passkey", &O::passkey), opt("at", &O::at)};
    }
};

// One save the AutoFill extension queued; read only, tagged by "op".
struct OutboxOp {
    using Variant = std::variant<SaveLoginOp, SavePasskeyOp>;
    Variant v;

    template <class Alt>
        requires std::is_constructible_v<Variant, Alt>
    OutboxOp(Alt alt) : v(std::move(alt)) {}
};

struct OutboxReport {
    std::uint64_t applied = 0;         // saves that succeeded, those that changed nothing too
    std::vector<std::string> skipped;  // the error text of each failed save, in order

    friend bool operator==(const OutboxReport&, const OutboxReport&) = default;

    static constexpr std::string_view json_name = "OutboxReport";
    static constexpr auto json_fields() {
        using namespace tb::json;
        using R = OutboxReport;
        return std::tuple{req("applied", &R::applied), req("skipped", &R::skipped)};
    }
};

// Each operation on its own: a failure is reported and the next one runs,
// the changes of earlier ones stay. A save without a time takes the clock's.
OutboxReport apply_outbox(SecretsBook& book, std::span<const OutboxOp> ops, const Clock& clock = Clock::system());

}  // namespace tb::autofill

namespace tb::json {
// Read only: the core never writes an outbox.
template <>
struct Codec<autofill::OutboxOp> {
    static Result<autofill::OutboxOp> read(Cursor& c);
};
extern template struct Codec<autofill::SnapshotTotp>;
extern template struct Codec<autofill::SnapshotLogin>;
extern template struct Codec<autofill::SnapshotPasskey>;
extern template struct Codec<autofill::AutofillSnapshot>;
extern template struct Codec<autofill::SaveLoginOp>;
extern template struct Codec<autofill::SavePasskeyOp>;
extern template struct Codec<autofill::OutboxReport>;
}  // namespace tb::json
