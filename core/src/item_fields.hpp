// The card and identity records an item carries, and the per-item rules:
// validation, per-kind details, field access by name and item references.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "error.hpp"
#include "json.hpp"
#include "time.hpp"

namespace tb::secrets {
struct SecretItem;
struct ItemKind;
}  // namespace tb::secrets

namespace tb::item_fields {

// Everything printed on a card except the number, which is the item's value.
struct CardInfo {
    std::string holder;
    std::optional<std::uint8_t> exp_month;
    std::optional<std::uint16_t> exp_year;
    crypto::SecretString cvv;
    crypto::SecretString pin;

    // "03/27", "03", "2027" or "".
    std::string expiry() const;
    // Still valid during the whole expiry month.
    bool expired(Time now) const;

    friend bool operator==(const CardInfo&, const CardInfo&) = default;

    static constexpr std::string_view json_name = "CardInfo";
    static constexpr auto json_fields() {
        using namespace tb::json;
        return std::tuple{def_omit("holder", &CardInfo::holder), opt_omit("exp_month", &CardInfo::exp_month),
                          opt_omit("exp_year", &CardInfo::exp_year), def_omit("cvv", &CardInfo::cvv),
                          def_omit("pin", &CardInfo::pin)};
    }
};

// A person's name, contact and postal address, in this order.
struct IdentityInfo {
    std::string title;
    std::string first_name;
    std::string middle_name;
    std::string last_name;
    std::string company;
    std::string email;
    std::string phone;
    std::string address1;
    std::string address2;
    std::string city;
    std::string state;
    std::string postal_code;
    std::string country;
    std::string birthday;

    // The part of that exact name; none for any other name.
    std::optional<std::string> get(std::string_view part) const;
    // Stores `value` trimmed under a part name or one of its alternative keys.
    Result<void> set(std::string_view key, std::string value);
    std::string full_name() const;
    // "name · place" for lists.
    std::string summary() const;
    bool is_empty() const;

    friend bool operator==(const IdentityInfo&, const IdentityInfo&) = default;

    static constexpr std::string_view json_name = "IdentityInfo";
    static constexpr auto json_fields() {
        using namespace tb::json;
        using I = IdentityInfo;
        return std::tuple{def_omit("title", &I::title),       def_omit("first_name", &I::first_name),
                          def_omit("middle_name", &I::middle_name), def_omit("last_name", &I::last_name),
                          def_omit("company", &I::company),   def_omit("email", &I::email),
                          def_omit("phone", &I::phone),       def_omit("address1", &I::address1),
                          def_omit("address2", &I::address2), def_omit("city", &I::city),
                          def_omit("state", &I::state),       def_omit("postal_code", &I::postal_code),
                          def_omit("country", &I::country),   def_omit("birthday", &I::birthday)};
    }
};

// The fourteen part names in their order.
std::span<const std::string_view> identity_parts();

// ---- cards ----

// The number without Unicode white space and hyphens; nothing else removed.
std::string normalize_number(std::string_view number);
// "visa", "mastercard", ... from the number's prefix, or "" when unknown.
std::string card_brand(std::string_view number);
// "Visa", "American Express", ...; "Card" for no brand.
std::string_view brand_name(std::string_view brand);
// Mod-10 check of at least 8 ASCII digits and nothing else.
bool luhn_ok(std::string_view digits);
// The last four characters of the cleaned number (fewer when shorter).
std::string last4(std::string_view number);

struct Expiry {
    std::uint8_t month;
    std::uint16_t year;
    friend bool operator==(const Expiry&, const Expiry&) = default;
};
// "12/27", "1227", "12/2027", "2027-12", ...
Result<Expiry> parse_expiry(std::string_view text);

// Whole days from today (UTC) to the last day of the expiry month of a card
// item with month and year; negative once expired.
std::optional<std::int64_t> card_expires_in(const secrets::SecretItem& item, Time now);
// List object: brand, expired, expiry, holder, id, last4, location, title.
json::Value card_summary(std::string_view id, std::string_view title, std::string_view location,
                         const secrets::SecretItem& item, Time now);
// Form-fill object: brand, cvv, exp_month, exp_year, holder, number (never the PIN).
json::Value card_fill(const secrets::SecretItem& item);

// ---- identities ----

// Every part name (empty when unset) and "full_name".
json::Value identity_fill(const secrets::SecretItem& item);

// ---- per-kind details ----

struct DetailSpec {
    std::string_view key;
    std::string_view label;
    std::span<const std::string_view> choices;  // empty for free values
    bool date = false;
};

// The detail keys of a kind in their order; empty for kinds without details.
std::span<const DetailSpec> detail_specs(secrets::ItemKind kind);
// The stored form of one detail value, or why it cannot be stored.
Result<std::string> clean_detail(const DetailSpec& spec, std::string_view value);
// Lenient form for importers: the cleaned value when it is a non-empty,
// valid detail of that kind, else none.
std::optional<std::string> accept_detail(secrets::ItemKind kind, std::string_view key, std::string_view value);
// "2024.3.7" -> "2024-03-07".
Result<std::string> parse_date(std::string_view text);
// One line of an item's details for lists; never holds a secret.
std::optional<std::string> details_summary(const secrets::SecretItem& item);
// Whole days from today (UTC) to the "expires" date of an id document.
std::optional<std::int64_t> document_expires_in(const secrets::SecretItem& item, Time now);
std::string_view document_type_label(std::string_view doc_type);
// "github" -> "GitHub"; "" for any other key.
std::string_view provider_name(std::string_view provider);

// ---- names ----

// A name an item may be stored under.
Result<void> check_item_name(std::string_view name);
// A name chosen for an item (create, rename, restore under a new name):
// check_item_name, and no "#", which a tb:// reference reads as the start of
// a field name. Items already stored with "#" keep their names.
Result<void> check_new_item_name(std::string_view name);
bool is_env_var_name(std::string_view name);
// Part of a name chosen from outside text (a user name, a host, an import's
// title), cut to its first `max_chars` characters: "/" becomes "\u2215", "#"
// becomes "\uFF03" and control characters a space, so that check_new_item_name
// refuses nothing but length and blanks at the ends.
std::string clean_name_part(std::string_view part, std::size_t max_chars = std::string_view::npos);

// ---- item references ----

// tb://[VAULT/]NAME[#FIELD]
struct SecretRef {
    std::optional<std::string> vault;  // none: the default vault
    std::string name;
    std::optional<std::string> field;  // none: the item's value

    static std::optional<SecretRef> parse(std::string_view text);
    // The referenced part of the item the caller found for this reference.
    std::optional<std::string> pick(const secrets::SecretItem& item) const;
    // The explanation for a reference of the old tb://PROJECT/ENV/NAME form.
    static std::optional<std::string> old_form(std::string_view text);
    static bool looks_like(std::string_view text);

    friend bool operator==(const SecretRef&, const SecretRef&) = default;
};

}  // namespace tb::item_fields

// Record codecs, instantiated once in item_fields.cpp.
namespace tb::json {
extern template struct Codec<item_fields::CardInfo>;
extern template struct Codec<item_fields::IdentityInfo>;
}  // namespace tb::json
