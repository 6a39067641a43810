// Browser and Apple Passwords CSV imports: recognising a CSV export by its
// header, the Chrome/Edge, Firefox and Apple readers, and the login builder
// they share with other CSV readers.
#pragma once

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "devtools/import.hpp"

namespace tb::autofill {
struct Passkey;
}

namespace tb::devtools::import_more {

using import::ImportSet;
using import::Source;

// Whether the bytes open with the KeePass file signature.
bool is_kdbx(std::span<const std::uint8_t> bytes);

// The source of a CSV text from its header row; `name` is the lower-cased
// file name.
std::optional<Source> detect_csv(std::string_view name, std::string_view text);

// `group` is "Chrome" or "Edge".
Result<void> chrome_csv(std::string_view bytes, std::string_view group, ImportSet& set,
                        const Clock& clock = Clock::system());
Result<void> firefox_csv(std::string_view bytes, ImportSet& set, const Clock& clock = Clock::system());
Result<void> apple_csv(std::string_view bytes, ImportSet& set, const Clock& clock = Clock::system());

// The values of one row, each absent when its cell is.
struct LoginRow {
    std::string name;
    std::optional<std::string> url;
    std::optional<std::string> username;
    std::optional<std::string> password;
    std::optional<std::string> notes;
    std::optional<std::string> otp;
    std::optional<Time> changed;  // time of last change
};

// Appends one login (or secure note) to `set.items`, or a line to `set.skipped`.
void login(ImportSet& set, std::string_view group, LoginRow row, const Clock& clock = Clock::system());

// The host of a web address without a leading "www."; none when the text is
// not an absolute address with a host.
std::optional<std::string> host_name(std::string_view address);

// Decimal digits after an optional "+" (or "-" when `is_signed`), within T.
template <class T>
std::optional<T> decimal(std::string_view s, bool is_signed = false) {
    bool negative = false;
    if (s.starts_with('+')) s.remove_prefix(1);
    else if (is_signed && s.starts_with('-')) {
        negative = true;
        s.remove_prefix(1);
    }
    if (s.empty() || !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    T n{};
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
    if (ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
    return negative ? static_cast<T>(-n) : n;
}

// ---- Bitwarden passkeys ----

// One "fido2Credentials" entry as a passkey; `login_user` is the login's
// user name.
Result<autofill::Passkey> bitwarden_passkey(const json::Value& entry, const std::optional<std::string>& login_user,
                                            const Clock& clock = Clock::system());
// The 32-byte scalar of a PKCS#8 DER P-256 private key.
Result<Key32> p256_scalar(crypto::BytesView der);
// Trimmed, unpadded, URL-safe base64 text; fails with Format "base64: …"
// when it does not decode.
Result<std::string> normalise_b64url(std::string_view text);

// ---- LastPass ----

Result<void> lastpass_csv(std::string_view bytes, ImportSet& set, const Clock& clock = Clock::system());

struct MonthYear {
    std::uint8_t month;
    std::uint16_t year;
    friend bool operator==(const MonthYear&, const MonthYear&) = default;
};
// "January,2027": an English month name and a year from 2000 to 2199.
std::optional<MonthYear> lastpass_month_year(std::string_view text);

// ---- KeePass ----

// An entry's non-empty string fields by their exact names.
using FieldMap = std::map<std::string, std::string_view, std::less<>>;

// Opens the database with the password alone and imports every entry.
Result<void> kdbx(crypto::BytesView bytes, std::string_view password, ImportSet& set,
                  const Clock& clock = Clock::system());
Result<void> keepass_csv(std::string_view bytes, ImportSet& set, const Clock& clock = Clock::system());
// An "otpauth" address from an "otp" value, else from the one-time-code
// fields of the map; none when neither gives a secret.
std::optional<std::string> keepass_otp(std::string_view value, const FieldMap& fields);

}  // namespace tb::devtools::import_more
