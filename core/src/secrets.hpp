// The stored item: one record for every kind, its JSON form (unknown keys
// kept and written back), kinds, custom fields and the place of one copy.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "boxed.hpp"
#include "error.hpp"
#include "ids.hpp"
#include "item_fields.hpp"
#include "json.hpp"
#include "time.hpp"

namespace tb::secrets {

using item_fields::CardInfo;
using item_fields::IdentityInfo;

struct ItemKind {
    // Declared order is the order of the list in parse's message.
    enum Value : std::uint8_t {
        api_key, password, note, text, passkey, ssh_key, card, identity,
        wifi, bank_account, id_document, software_license, server,
    };
    static constexpr std::array<Value, 13> all{api_key, password,     note,        text,
                                               passkey, ssh_key,      card,        identity,
                                               wifi,    bank_account, id_document, software_license,
                                               server};

    Value value = text;
    constexpr ItemKind() = default;
    constexpr ItemKind(Value v) : value(v) {}
    constexpr operator Value() const { return value; }

    // A kind given as text, with its aliases; the empty text is `text`.
    static Result<ItemKind> parse(std::string_view word);
    // The exact stored name, the only one stored JSON accepts.
    static std::optional<ItemKind> from_name(std::string_view name);
    std::string_view name() const;
};

struct FieldKind {
    enum Value : std::uint8_t { text, hidden, url, email, phone, date };

    Value value = text;
    constexpr FieldKind() = default;
    constexpr FieldKind(Value v) : value(v) {}
    constexpr operator Value() const { return value; }

    static std::optional<FieldKind> parse(std::string_view word);
    std::string_view name() const;
};

}  // namespace tb::secrets

namespace tb::json {

// Stored kinds are their exact names; aliases are for command words only.
template <>
struct Codec<secrets::ItemKind> {
    static Result<secrets::ItemKind> read(Cursor& c);
    static void write(Out& out, secrets::ItemKind k) { write_string(out, k.name()); }
    static Value value(secrets::ItemKind k) { return std::string(k.name()); }
};

// Lenient: any text it does not know reads as `text`; a non-string fails.
template <>
struct Codec<secrets::FieldKind> {
    static Result<secrets::FieldKind> read(Cursor& c);
    static void write(Out& out, secrets::FieldKind k) { write_string(out, k.name()); }
    static Value value(secrets::FieldKind k) { return std::string(k.name()); }
};

}  // namespace tb::json

namespace tb::secrets {

struct CustomField {
    std::string name;
    std::string value;
    FieldKind kind;

    friend bool operator==(const CustomField&, const CustomField&) = default;

    static constexpr std::string_view json_name = "CustomField";
    static constexpr auto json_fields() {
        using namespace tb::json;
        return std::tuple{req("name", &CustomField::name), def("value", &CustomField::value),
                          def("kind", &CustomField::kind)};
    }
};

struct SecretItem {
    std::optional<ItemId> id;
    // Next to the id, where they fill its padding.
    ItemKind kind;
    bool deleted = false;
    crypto::SecretString value;
    std::optional<std::string> username;
    std::optional<std::string> url;
    // The boxed members are held apart: most items have none of them, so
    // each costs a pointer until it is set.
    Boxed<std::string> note;
    Boxed<crypto::SecretString> totp;
    Time updated_at = Clock::system().now();
    std::optional<std::uint32_t> rotate_days;
    std::optional<Time> value_changed_at;
    Sparse<std::vector<CustomField>> fields;
    Boxed<CardInfo> card;
    Boxed<IdentityInfo> identity;
    Sparse<std::map<std::string, std::string>> details;
    // Every stored key this version does not know, kept verbatim: an object,
    // or null while there are none.
    json::Value extra;

    // A text item holding `value`, written now.
    static SecretItem make(std::string value, const Clock& clock = Clock::system());

    // First non-blank line of the note, at most 80 characters.
    std::optional<std::string> subtitle() const;
    // Whether copy a beats copy b when two copies of one item meet.
    static bool newer_than(const SecretItem& a, const SecretItem& b);
    // Equal content, ignoring id, updated_at and value_changed_at.
    static bool same_content(const SecretItem& a, const SecretItem& b);

    // Checks and cleans the item before it is stored (item_fields.cpp).
    Result<void> normalize();
    // The named part of the item as text, whatever holds it (item_fields.cpp).
    std::optional<std::string> field(std::string_view name) const;

    friend bool operator==(const SecretItem& a, const SecretItem& b);

    static constexpr std::string_view json_name = "SecretItem";
    static constexpr auto json_fields() {
        using namespace tb::json;
        using S = SecretItem;
        return std::tuple{opt_omit("id", &S::id),
                          def("value", &S::value),
                          def("kind", &S::kind),
                          opt_omit("username", &S::username),
                          opt_omit("url", &S::url),
                          opt_omit("note", &S::note),
                          opt_omit("totp", &S::totp),
                          req("updated_at", &S::updated_at),
                          def_omit("deleted", &S::deleted),
                          opt_omit("rotate_days", &S::rotate_days),
                          opt_omit("value_changed_at", &S::value_changed_at),
                          def_omit("fields", &S::fields),
                          opt_omit("card", &S::card),
                          opt_omit("identity", &S::identity),
                          def_omit("details", &S::details),
                          rest(&S::extra)};
    }
};

// Where one copy of an item lives.
struct ItemLoc {
    ProjectId vault_id;
    std::string vault;
    std::string name;
    ItemId item_id;  // all zero when the item has none
    Time updated_at;

    friend bool operator==(const ItemLoc&, const ItemLoc&) = default;

    static constexpr std::string_view json_name = "ItemLoc";
    static constexpr auto json_fields() {
        using namespace tb::json;
        return std::tuple{req("vault_id", &ItemLoc::vault_id), req("vault", &ItemLoc::vault),
                          req("name", &ItemLoc::name), req("item_id", &ItemLoc::item_id),
                          req("updated_at", &ItemLoc::updated_at)};
    }
};

}  // namespace tb::secrets

// Record codecs, instantiated once in secrets.cpp.
namespace tb::json {
extern template struct Codec<secrets::CustomField>;
extern template struct Codec<secrets::SecretItem>;
extern template struct Codec<secrets::ItemLoc>;
}  // namespace tb::json
