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
    std::string cvv;
    std::string pin;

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

}  // namespace tb::item_fields
