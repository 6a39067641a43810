// The entry field names the KeePass export writes and the KeePass import
// reads back, so that both sides spell them once.
#pragma once

#include <string_view>
#include <utility>

namespace tb::devtools::keepass {

inline constexpr std::string_view generator = "tambrel";
inline constexpr std::string_view kind_field = "tambrel-kind";
inline constexpr std::string_view note_field = "tambrel-note";
inline constexpr std::string_view passkey_tag = "Passkey";

inline constexpr std::string_view pk_credential_id = "KPEX_PASSKEY_CREDENTIAL_ID";
inline constexpr std::string_view pk_private_key = "KPEX_PASSKEY_PRIVATE_KEY_PEM";
inline constexpr std::string_view pk_relying_party = "KPEX_PASSKEY_RELYING_PARTY";
inline constexpr std::string_view pk_user_handle = "KPEX_PASSKEY_USER_HANDLE";
inline constexpr std::string_view pk_username = "KPEX_PASSKEY_USERNAME";

inline constexpr std::string_view card_holder = "Cardholder";
inline constexpr std::string_view card_expiry = "Expiry";
inline constexpr std::string_view card_cvv = "Security code";
inline constexpr std::string_view card_pin = "PIN";

// Identity part key -> field label, in the order parts are set and written.
inline constexpr std::pair<std::string_view, std::string_view> identity_labels[] = {
    {"title", "Title (honorific)"},
    {"first_name", "First name"},
    {"middle_name", "Middle name"},
    {"last_name", "Last name"},
    {"company", "Company"},
    {"email", "Email"},
    {"phone", "Phone"},
    {"address1", "Address"},
    {"address2", "Address line 2"},
    {"city", "City"},
    {"state", "State"},
    {"postal_code", "Postal code"},
    {"country", "Country"},
    {"birthday", "Birthday"},
};

}  // namespace tb::devtools::keepass
