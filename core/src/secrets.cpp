#include "record_codec.hpp"
#include "secrets.hpp"

#include <fmt/format.h>

#include "text.hpp"

namespace tb::secrets {
namespace {

constexpr std::array<std::string_view, 13> kind_names{
    "api_key", "password",     "note",        "text",          "passkey", "ssh_key", "card",
    "identity", "wifi",        "bank_account", "id_document",  "software_license", "server"};

struct Alias {
    std::string_view word;
    ItemKind::Value kind;
};
constexpr Alias kind_aliases[] = {
    {"", ItemKind::text},
    {"apikey", ItemKind::api_key},          {"key", ItemKind::api_key},
    {"login", ItemKind::password},          {"ssh", ItemKind::ssh_key},
    {"credit_card", ItemKind::card},        {"address", ItemKind::identity},
    {"wi-fi", ItemKind::wifi},              {"wireless", ItemKind::wifi},
    {"bank", ItemKind::bank_account},       {"document", ItemKind::id_document},
    {"passport", ItemKind::id_document},    {"license", ItemKind::software_license},
    {"licence", ItemKind::software_license}, {"database", ItemKind::server},
};

constexpr std::array<std::string_view, 6> field_kind_names{"text", "hidden", "url", "email", "phone", "date"};

struct FieldAlias {
    std::string_view word;
    FieldKind::Value kind;
};
constexpr FieldAlias field_aliases[] = {
    {"", FieldKind::text},           {"secret", FieldKind::hidden}, {"password", FieldKind::hidden},
    {"concealed", FieldKind::hidden}, {"link", FieldKind::url},      {"tel", FieldKind::phone},
};

// Absent and empty both mean "no unknown keys".
bool same_extra(const json::Value& a, const json::Value& b) {
    auto empty = [](const json::Value& v) { return v.is_null() || (v.is_object() && v.empty()); };
    if (empty(a) || empty(b)) return empty(a) && empty(b);
    return a == b;
}

}  // namespace

std::optional<ItemKind> ItemKind::from_name(std::string_view name) {
    for (std::size_t i = 0; i < kind_names.size(); ++i)
        if (kind_names[i] == name) return ItemKind(all[i]);
    return std::nullopt;
}

Result<ItemKind> ItemKind::parse(std::string_view word) {
    if (auto k = from_name(word)) return *k;
    for (const auto& a : kind_aliases)
        if (a.word == word) return ItemKind(a.kind);
    return fail(Error::Kind::Format, fmt::format("unknown kind {} ({})", word, fmt::join(kind_names, ", ")));
}

std::string_view ItemKind::name() const { return kind_names[value]; }

std::optional<FieldKind> FieldKind::parse(std::string_view word) {
    for (std::size_t i = 0; i < field_kind_names.size(); ++i)
        if (field_kind_names[i] == word) return FieldKind(static_cast<Value>(i));
    for (const auto& a : field_aliases)
        if (a.word == word) return FieldKind(a.kind);
    return std::nullopt;
}

std::string_view FieldKind::name() const { return field_kind_names[value]; }

SecretItem SecretItem::make(std::string value, const Clock& clock) {
    SecretItem item;
    item.value = std::move(value);
    item.updated_at = clock.now();
    return item;
}

std::optional<std::string> SecretItem::subtitle() const {
    if (!note) return std::nullopt;
    std::string_view rest = *note;
    while (true) {
        auto nl = rest.find('\n');
        std::string_view line = rest.substr(0, nl);
        if (nl != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        line = text::trim(line);
        if (!line.empty()) {
            if (text::char_count(line) <= 80) return std::string(line);
            return std::string(text::first_chars(line, 79)) + "\u2026";
        }
        if (nl == std::string_view::npos) return std::nullopt;
        rest.remove_prefix(nl + 1);
    }
}

bool SecretItem::newer_than(const SecretItem& a, const SecretItem& b) {
    if (a.updated_at != b.updated_at) return a.updated_at > b.updated_at;
    if (a.deleted != b.deleted) return a.deleted;
    return a.value > b.value;  // byte order: char_traits<char> compares as unsigned
}

bool SecretItem::same_content(const SecretItem& a, const SecretItem& b) {
    return a.value == b.value && a.kind == b.kind && a.username == b.username && a.url == b.url &&
           a.note == b.note && a.totp == b.totp && a.deleted == b.deleted && a.rotate_days == b.rotate_days &&
           a.fields == b.fields && a.card == b.card && a.identity == b.identity && a.details == b.details &&
           same_extra(a.extra, b.extra);
}

bool operator==(const SecretItem& a, const SecretItem& b) {
    return SecretItem::same_content(a, b) && a.id == b.id && a.updated_at == b.updated_at &&
           a.value_changed_at == b.value_changed_at;
}

}  // namespace tb::secrets

namespace tb::json {

Result<secrets::ItemKind> Codec<secrets::ItemKind>::read(Cursor& c) {
    if (!c.is(Kind::string)) return std::unexpected(type_error(c, "variant identifier"));
    auto s = c.str();
    if (auto k = secrets::ItemKind::from_name(s)) {
        c.next();
        return *k;
    }
    std::string expected;
    for (auto k : secrets::ItemKind::all) {
        if (!expected.empty()) expected += ", ";
        expected += fmt::format("`{}`", secrets::ItemKind(k).name());
    }
    return std::unexpected(error(fmt::format("unknown variant `{}`, expected one of {}", s, expected)));
}

Result<secrets::FieldKind> Codec<secrets::FieldKind>::read(Cursor& c) {
    if (!c.is(Kind::string)) return std::unexpected(type_error(c, "a string"));
    auto kind = secrets::FieldKind::parse(c.str()).value_or(secrets::FieldKind::text);
    c.next();
    return kind;
}

}  // namespace tb::json

namespace tb::json {
template struct Codec<secrets::CustomField>;
template struct Codec<secrets::SecretItem>;
template struct Codec<secrets::ItemLoc>;
}  // namespace tb::json
