// The 1Password export archive (.1pux): the walk over its accounts, vaults and
// items, and the three ways one item becomes a vault item.
#include <archive.h>
#include <archive_entry.h>

#include <chrono>
#include <cstdint>
#include <limits>
#include <memory>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "devtools/import.hpp"
#include "devtools/import_more.hpp"
#include "item_fields.hpp"
#include "text.hpp"

namespace tb::devtools::import {

using secrets::CustomField;
using secrets::FieldKind;
using secrets::ItemKind;
using secrets::SecretItem;

namespace {

// The object is allocated and not deleted, so references to it stay valid for the whole run,
// static destruction included. at() hands it out for anything absent, and a Field may keep a
// pointer to it.
const json::Value& null_value = *new json::Value;

// A lookup that misses, or is made on something other than an object, yields the shared null
// value. Calls can therefore be chained, as in at(at(item, "details"), "sections"), without a
// check at each level. A hit is a reference into the parsed document and lasts only as long as the
// document does.
const json::Value& at(const json::Value& obj, std::string_view key) {
    if (!obj.is_object()) return null_value;
    auto it = obj.find(key);
    return it == obj.end() ? null_value : *it;
}

// Tells whether the key is present, whatever its value: a key holding null still counts, which
// at() alone could not show.
bool has(const json::Value& obj, std::string_view key) { return obj.is_object() && obj.contains(key); }

std::optional<std::string> string_at(const json::Value& obj, std::string_view key) {
    const json::Value& v = at(obj, key);
    if (!v.is_string()) return std::nullopt;
    return v.get<std::string>();
}

// An empty string counts as absent here, so a value_or() or a later source can take over. Callers
// that must tell "empty" from "absent" use string_at().
std::optional<std::string> nonempty_at(const json::Value& obj, std::string_view key) {
    auto s = string_at(obj, key);
    if (s && s->empty()) return std::nullopt;
    return s;
}

// An integer within the signed 64-bit range; fractions and larger values
// are none.
std::optional<std::int64_t> int64_of(const json::Value& v) {
    // Unsigned values are tested first, against the signed maximum, so 9223372036854775808 gives
    // none instead of turning negative in the cast.
    if (v.is_number_unsigned()) {
        auto n = v.get<std::uint64_t>();
        if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
        return static_cast<std::int64_t>(n);
    }
    if (v.is_number_integer()) return v.get<std::int64_t>();
    return std::nullopt;
}

// Unix seconds that fall within 0000-01-01 to 9999-12-31, the years the
// stored date and time texts can hold.
constexpr std::int64_t first_secs = -62'167'219'200;
constexpr std::int64_t last_secs = 253'402'300'799;

// The range test comes first because ymd_text() and the stored texts rely on a year of four
// digits.
std::optional<std::chrono::year_month_day> civil_date(std::int64_t secs) {
    if (secs < first_secs || secs > last_secs) return std::nullopt;
    // Division truncates toward zero, so times before 1970 are shifted first to round down. For -1
    // this is (-1 - 86399) / 86400 = -1, which is 1969-12-31; plain division would give day 0,
    // 1970-01-01.
    std::int64_t days = secs >= 0 ? secs / 86400 : (secs - 86399) / 86400;
    return std::chrono::year_month_day{std::chrono::sys_days{std::chrono::days{days}}};
}

std::string ymd_text(const std::chrono::year_month_day& d) {
    return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(d.year()), static_cast<unsigned>(d.month()),
                       static_cast<unsigned>(d.day()));
}

// A missing, fractional or out-of-range time falls back to the clock, so an item with a bad
// "updatedAt" is still imported, as changed now.
Time updated_at(const json::Value& item, const Clock& clock) {
    if (auto secs = int64_of(at(item, "updatedAt")); secs && civil_date(*secs)) return Time::from_unix(*secs);
    return clock.now();
}

// ---- section fields ----

struct Field {
    std::string id;
    std::string label;
    // Points into the parsed document, or at null_value when the field has no "value"; it is not
    // owned, so a Field must not outlive the document.
    const json::Value* value;
};

// Flattens all sections into one list in document order. That order matters to the callers, since
// in many places the first field that fits a role takes it and later ones become custom fields.
// Sections without a field array are passed over.
std::vector<Field> section_fields(const json::Value& item) {
    std::vector<Field> out;
    const json::Value& sections = at(at(item, "details"), "sections");
    if (!sections.is_array()) return out;
    for (const auto& section : sections) {
        const json::Value& fields = at(section, "fields");
        if (!fields.is_array()) continue;
        for (const auto& f : fields) {
            std::string id = string_at(f, "id").value_or("");
            // The label falls back to the id when the title is missing or empty. It must be worked
            // out before the next line moves the id away.
            std::string label = nonempty_at(f, "title").value_or(id);
            out.push_back({std::move(id), std::move(label), &at(f, "value")});
        }
    }
    return out;
}

// The kind follows from which key the value object holds, not from the field's id or label. Secret
// keys are tested first, so a value that carries one is hidden whatever other keys it has, and an
// unknown key gives plain text.
FieldKind value_kind(const json::Value& value) {
    if (has(value, "concealed") || has(value, "sshKey") || has(value, "creditCardNumber")) return FieldKind::hidden;
    if (has(value, "url")) return FieldKind::url;
    if (has(value, "email")) return FieldKind::email;
    if (has(value, "phone")) return FieldKind::phone;
    if (has(value, "date") || has(value, "monthYear")) return FieldKind::date;
    return FieldKind::text;
}

// Dates are tried first so that they come out as readable text: {"monthYear": 202512} gives
// "12/2025". A date outside the supported years falls through to str_of().
std::optional<std::string> dated_text(const json::Value& value) {
    if (auto d = one_password_date(value)) return d;
    return str_of(value);
}

CustomField custom(const Field& f, std::string text) {
    return {f.label, std::move(text), value_kind(*f.value)};
}

// Both times are set after make(), so the item carries the export's time of change and not the
// time of the import. The value starts empty, and the callers use that to tell whether it has been
// filled.
SecretItem fresh(ItemKind kind, Time changed, const Clock& clock) {
    SecretItem out = SecretItem::make("", clock);
    out.kind = kind;
    out.updated_at = changed;
    out.value_changed_at = changed;
    return out;
}

// ---- cards and identities ----

std::string joined_address(const json::Value& address) {
    std::vector<std::string> parts;
    for (std::string_view key : {"street", "city", "state", "zip", "country"})
        if (auto s = nonempty_at(address, key)) parts.push_back(std::move(*s));
    return fmt::format("{}", fmt::join(parts, ", "));
}

// Looks the field's id up in the table and stores the text under the matching identity part. A
// field with no match, one that set() refuses, or a further phone number ends as a custom field,
// so its text is kept.
void identity_field(secrets::IdentityInfo& id, std::vector<CustomField>& fields, const Field& f, std::string text) {
    static constexpr std::pair<std::string_view, std::string_view> parts[] = {
        {"email", "email"},         {"initial", "middle_name"}, {"company", "company"},
        {"lastname", "last_name"},  {"firstname", "first_name"}, {"birthdate", "birthday"},
        {"defphone", "phone"},      {"busphone", "phone"},       {"cellphone", "phone"},
        {"homephone", "phone"},
    };
    for (const auto& [code, part] : parts) {
        if (f.id != code) continue;
        // The first phone number is the identity's; later ones stay fields.
        if (part == "phone" && !id.phone.empty()) break;
        if (id.set(part, text)) return;
        break;
    }
    fields.push_back(custom(f, std::move(text)));
}

// Each known id fills its place on the card and the rest become custom fields. Only a "ccnum" met
// while the value is still empty becomes the value; a later one matches no other branch and is
// kept as a field. An "expiry" without a valid month is kept as a field too.
void card_field(SecretItem& out, item_fields::CardInfo& card, const Field& f, std::string text) {
    if (f.id == "ccnum" && out.value.empty()) {
        out.value = std::move(text);
        return;
    }
    if (f.id == "cvv") card.cvv = std::move(text);
    else if (f.id == "pin") card.pin = std::move(text);
    else if (f.id == "cardholder") card.holder = std::move(text);
    else if (auto n = int64_of(at(*f.value, "monthYear")); f.id == "expiry" && n && *n % 100 >= 1 && *n % 100 <= 12) {
        // The number is year times 100 plus month: 202712 gives month 12 and year 2027, while
        // 202713 fails the test above and stays a custom field.
        card.exp_month = static_cast<std::uint8_t>(*n % 100);
        // The year must fit 16 bits: 6553600 / 100 would be 65536, one too many. From there on
        // only the month is stored.
        if (*n < 6'553'600) card.exp_year = static_cast<std::uint16_t>(*n / 100);
    } else
        out.fields.push_back(custom(f, std::move(text)));
}

// Builds cards and identities, which share the walk over the fields and differ in where each text
// goes. The card or identity is gathered in a local and moved into the item once all fields are
// read.
SecretItem structured(const json::Value& item, ItemKind kind, Time changed, const Clock& clock) {
    SecretItem out = fresh(kind, changed, clock);
    item_fields::CardInfo card;
    secrets::IdentityInfo id;
    for (const Field& f : section_fields(item)) {
        // An address is an object of several parts, so it is handled before the conversion to a
        // single text.
        if (const json::Value& address = at(*f.value, "address"); address.is_object()) {
            // An identity takes an address into its own parts while address1 is still empty. After
            // that, and for cards, an address becomes one joined text field.
            if (kind == ItemKind::card || !id.address1.empty()) {
                if (std::string text = joined_address(address); !text.empty())
                    out.fields.push_back({f.label, std::move(text), FieldKind::text});
            } else {
                id.address1 = string_at(address, "street").value_or("");
                id.city = string_at(address, "city").value_or("");
                id.state = string_at(address, "state").value_or("");
                id.postal_code = string_at(address, "zip").value_or("");
                id.country = string_at(address, "country").value_or("");
            }
            continue;
        }
        auto text = dated_text(*f.value);
        if (!text) continue;
        if (kind == ItemKind::card) card_field(out, card, f, std::move(*text));
        else identity_field(id, out.fields.mut(), f, std::move(*text));
    }
    if (kind == ItemKind::card) out.card = std::move(card);
    else out.identity = std::move(id);
    out.note = nonempty_at(at(item, "details"), "notesPlain");
    return out;
}

// ---- details items ----

struct Target {
    // The field id as the export has it, and the key it is stored under. details_item() treats
    // "username" and "value" as members of the item itself; other keys name entries of its
    // details.
    std::string_view field_id;
    std::string_view key;
};

// One row ties a category code to the item kind, a detail that is the same for all items of that
// category, and the table of its fields. The views and the span refer to constants, so a row can
// be passed by reference and copied freely.
struct DetailsCode {
    std::string_view code;
    ItemKind::Value kind;
    std::pair<std::string_view, std::string_view> fixed;  // key "" for none
    std::span<const Target> targets;
};

constexpr Target wifi_targets[] = {
    {"network_name", "ssid"}, {"wireless_password", "value"}, {"wireless_security", "security"}};
constexpr Target bank_targets[] = {
    {"bankName", "bank_name"}, {"owner", "holder"}, {"accountType", "account_type"},
    {"routingNo", "routing_number"}, {"accountNo", "value"}, {"swift", "swift"},
    {"iban", "iban"}, {"telephonePin", "pin"}};
constexpr Target license_targets[] = {
    {"fullname", "full_name"}, {"number", "number"}, {"birthdate", "birth_date"},
    {"country", "country"}, {"expiry_date", "expires"}};
constexpr Target passport_targets[] = {
    {"number", "number"}, {"fullname", "full_name"}, {"issuing_country", "country"},
    {"issuing_authority", "authority"}, {"birthdate", "birth_date"}, {"issue_date", "issued"},
    {"expiry_date", "expires"}};
// Two ids lead to "website". Whichever is accepted first in the item's own order fills the detail,
// and the other is kept as a custom field.
constexpr Target software_targets[] = {
    {"reg_code", "value"}, {"product_version", "version"}, {"reg_name", "licensed_to"},
    {"reg_email", "email"}, {"publisher_website", "website"}, {"download_link", "website"},
    {"order_date", "purchased"}, {"order_number", "order_number"}};
constexpr Target ssh_server_targets[] = {{"url", "host"}, {"username", "username"}, {"password", "value"}};
constexpr Target database_targets[] = {
    {"hostname", "host"}, {"port", "port"}, {"database", "database"}, {"username", "username"},
    {"password", "value"}};

// Two codes share id_document and two share server; the fixed detail tells them apart, for example
// "passport" from "drivers_license". Adding a category takes a row here and a target table,
// provided its code is not one that one_password_item() handles before this table.
constexpr DetailsCode details_codes[] = {
    {"109", ItemKind::wifi, {}, wifi_targets},
    {"101", ItemKind::bank_account, {}, bank_targets},
    {"103", ItemKind::id_document, {"doc_type", "drivers_license"}, license_targets},
    {"106", ItemKind::id_document, {"doc_type", "passport"}, passport_targets},
    {"100", ItemKind::software_license, {}, software_targets},
    {"110", ItemKind::server, {"server_kind", "ssh"}, ssh_server_targets},
    {"102", ItemKind::server, {"server_kind", "database"}, database_targets},
};

// "MM/YYYY" as the last day of that month; none when it is no such month.
std::optional<std::string> last_day_of(std::string_view text) {
    auto slash = text.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    auto month = import_more::decimal<unsigned>(text.substr(0, slash));
    auto year = import_more::decimal<int>(text.substr(slash + 1));
    // Month 0 or 13 and years above 9999 are refused before the calendar types see them; the
    // caller then keeps the text as it was.
    if (!month || !year || *month < 1 || *month > 12 || *year > 9999) return std::nullopt;
    using namespace std::chrono;
    // Goes to the first day of the following month and one day back, which takes care of month
    // lengths and leap years. "02/2024" becomes 2024-03-01 and then 2024-02-29; December moves on
    // to January of the next year.
    year_month_day next = *month == 12 ? year_month_day{std::chrono::year{*year + 1}, January, day{1}}
                                       : year_month_day{std::chrono::year{*year}, std::chrono::month{*month + 1}, day{1}};
    return ymd_text(year_month_day{sys_days{next} - days{1}});
}

// Repeated names get a running count: "PIN", "PIN 2", "PIN 3".
void distinct_names(std::vector<CustomField>& fields) {
    std::map<std::string, std::size_t> seen;
    for (auto& f : fields) {
        // Names are counted in trimmed form, so "PIN " and "PIN" share a count. The first keeps
        // its spelling; a repeat gets the trimmed name with its number.
        std::string name(text::trim(f.name));
        if (std::size_t n = ++seen[name]; n >= 2) f.name = fmt::format("{} {}", name, n);
    }
}

// Builds the kinds that keep their data as named details. Each field is offered to the row's
// targets, and what finds no place there becomes a custom field; one-time codes go to the note
// instead.
SecretItem details_item(const json::Value& item, const DetailsCode& code, Time changed, const Clock& clock) {
    SecretItem out = fresh(code.kind, changed, clock);
    // The fixed detail goes in before the fields are read, so a field aimed at the same key finds
    // it taken and cannot replace it.
    if (!code.fixed.first.empty()) out.details.emplace(code.fixed.first, code.fixed.second);
    // For this category the item's title is also stored as the "product" detail, unless it is
    // blank.
    if (code.code == "100")
        if (std::string title(text::trim(string_at(at(item, "overview"), "title").value_or(""))); !title.empty())
            out.details.emplace("product", std::move(title));
    std::vector<NoteLine> lines;
    for (const Field& f : section_fields(item)) {
        auto text = dated_text(*f.value);
        if (!text) continue;
        // One-time codes are collected as labelled lines and joined with the notes at the end, so
        // they never reach the targets or the custom fields.
        if (has(*f.value, "totp")) {
            lines.emplace_back(std::string(otp_label), std::move(*text));
            continue;
        }
        // Month and year become a full date before the target is looked up, so this also applies
        // to custom fields: 202402 is read as "02/2024" and kept as "2024-02-29". If the text is
        // no valid month it stays unchanged.
        if (has(*f.value, "monthYear"))
            if (auto last = last_day_of(*text)) text = std::move(last);
        auto target = std::find_if(code.targets.begin(), code.targets.end(),
                                   [&](const Target& t) { return t.field_id == f.id; });
        if (target == code.targets.end()) {
            out.fields.push_back(custom(f, std::move(*text)));
            continue;
        }
        // The item's own username and value are tried first, then the details. A key that is
        // already filled is not overwritten, and a text that accept_detail() refuses is not lost:
        // both cases keep the field as a custom one.
        if (target->key == "username" && !out.username) {
            out.username = std::move(*text);
        } else if (target->key == "value" && out.value.empty()) {
            out.value = std::move(*text);
        } else if (out.details.contains(std::string(target->key))) {
            out.fields.push_back(custom(f, std::move(*text)));
        } else if (auto accepted = item_fields::accept_detail(code.kind, target->key, *text)) {
            out.details.emplace(target->key, std::move(*accepted));
        } else {
            out.fields.push_back(custom(f, std::move(*text)));
        }
    }
    // A network whose password did not sit under the expected id takes its first hidden field as
    // the value. The field is erased so that the secret is not held twice, and this happens before
    // the names are numbered, so the erased field does not count.
    if (code.kind == ItemKind::wifi && out.value.empty()) {
        auto hidden = std::find_if(out.fields.begin(), out.fields.end(),
                                   [](const CustomField& f) { return f.kind == FieldKind::hidden; });
        if (hidden != out.fields.end()) {
            out.value = std::move(hidden->value);
            out.fields.erase(hidden);
        }
    }
    distinct_names(out.fields.mut());
    out.note = note_with(nonempty_at(at(item, "details"), "notesPlain"), lines);
    return out;
}

// ---- logins, notes and everything else ----

bool ascii_eq(std::string_view a, std::string_view b) { return text::ascii_lower(a) == text::ascii_lower(b); }

// Tells whether a section field may serve as the password of an item of this kind. An API key
// accepts "credential" in any form, or else a secret field other than the username. For kinds
// without a rule the answer is no, so their concealed fields stay hidden custom fields.
bool password_candidate(ItemKind kind, const Field& f) {
    bool secret = has(*f.value, "concealed") || has(*f.value, "sshKey");
    switch (kind) {
    case ItemKind::password: return secret && (f.id == "password" || ascii_eq(f.label, "password"));
    case ItemKind::ssh_key: return has(*f.value, "sshKey") || f.id == "private_key";
    case ItemKind::api_key: return f.id == "credential" || (secret && f.id != "username");
    default: return false;
    }
}

// An unlisted code becomes a note, so unknown categories are still imported. general_item() may
// change that kind once it sees what the item holds.
ItemKind general_kind(std::string_view code) {
    if (code == "001" || code == "005" || code == "111") return ItemKind::password;
    if (code == "112") return ItemKind::api_key;
    if (code == "114") return ItemKind::ssh_key;
    return ItemKind::note;
}

// Gathers password, username and URL from several places, the first source that has one winning:
// login fields, then the plain "password" entry, then the sections. What is left over becomes
// custom fields. Gives none when neither a value nor a custom field is found.
std::optional<SecretItem> general_item(const json::Value& item, ItemKind kind, Time changed, const Clock& clock) {
    const json::Value& overview = at(item, "overview");
    const json::Value& details = at(item, "details");
    std::optional<std::string> url = nonempty_at(overview, "url");
    // The first entry of the list serves only when the overview has no URL of its own; section
    // fields are tried later if this gives none as well.
    if (!url) {
        const json::Value& urls = at(overview, "urls");
        if (urls.is_array() && !urls.empty()) url = string_at(urls.front(), "url");
    }
    std::optional<std::string> password, username;
    std::vector<CustomField> fields;
    if (const json::Value& login = at(details, "loginFields"); login.is_array()) {
        for (const auto& lf : login) {
            auto text = str_of(at(lf, "value"));
            if (!text) continue;
            auto designation = string_at(lf, "designation");
            // A missing "fieldType" compares unequal, so such a field is not concealed. A
            // concealed field can be the password even without a designation; once the password is
            // set, further ones are kept as hidden fields.
            bool concealed = string_at(lf, "fieldType") == "P";
            if (!password && (designation == "password" || concealed)) password = std::move(text);
            else if (!username && designation == "username") username = std::move(text);
            else
                fields.push_back({nonempty_at(lf, "name").value_or("field"), std::move(*text),
                                  concealed ? FieldKind::hidden : FieldKind::text});
        }
    }
    // Must come before the sections are read, since password_candidate() is asked only while no
    // password is known.
    if (!password) password = nonempty_at(details, "password");

    std::vector<NoteLine> lines;
    for (const Field& f : section_fields(item)) {
        auto text = str_of(*f.value);
        if (!text) continue;
        // The order of these tests decides where a field ends up. A field is used as password,
        // username or URL only while that place is free, so a second "username" moves on down the
        // chain and is normally kept as a custom field.
        if (!password && password_candidate(kind, f)) password = std::move(text);
        else if (!username && (f.id == "username" || ascii_eq(f.label, "username"))) username = std::move(text);
        else if (!url && (f.id == "url" || f.id == "server" || f.id == "website" || f.id == "hostname"))
            url = std::move(text);
        else if (has(*f.value, "totp")) lines.emplace_back(std::string(otp_label), std::move(*text));
        else fields.push_back(custom(f, one_password_date(*f.value).value_or(std::move(*text))));
    }
    auto notes = nonempty_at(details, "notesPlain");

    SecretItem out = fresh(kind, changed, clock);
    // With a password, notes and one-time codes belong in the note. Without one they become the
    // value itself, so that an item consisting only of text still has content.
    if (password) {
        out.value = std::move(*password);
        out.note = note_with(notes, lines);
    } else if (kind == ItemKind::note || notes || !lines.empty()) {
        out.value = lines_of(notes, lines);
    }
    // An item from an unlisted category that has a value and a username is a login in practice, so
    // it changes from note to password. With no value but some fields, it is kept as a note with
    // an empty value.
    if (!out.value.empty()) {
        if (kind == ItemKind::note && username) out.kind = ItemKind::password;
    } else if (!fields.empty()) {
        out.kind = ItemKind::note;
    } else {
        // A username or URL alone is not enough to keep the item; the caller then lists it as
        // having nothing to import.
        return std::nullopt;
    }
    out.username = std::move(username);
    out.url = std::move(url);
    out.fields = std::move(fields);
    return out;
}

// ---- the archive ----

struct ArchiveFree {
    void operator()(archive* a) const { archive_read_free(a); }
};

// libarchive may have no message to give, and building a string from a null pointer is undefined,
// hence the fallback text. The archive must still be open, because the message belongs to it.
std::string archive_message(archive* a) {
    const char* s = archive_error_string(a);
    return s ? std::string(text::trim_end(s)) : "unknown archive error";
}

// Whole mebibytes are shown as such and anything else to the byte, so the limit in the message is
// exact: 67108864 gives "64 MiB", 1500000 gives "1500000 bytes".
std::string mib_text(std::size_t bytes) {
    if (bytes % (1 << 20) == 0) return fmt::format("{} MiB", bytes >> 20);
    return fmt::format("{} bytes", bytes);
}

// The text of "export.data", read through `max_data` so a small crafted
// archive cannot inflate into all of memory.
Result<crypto::SecretString> export_data(std::span<const std::uint8_t> bytes, std::size_t max_data) {
    std::unique_ptr<archive, ArchiveFree> a(archive_read_new());
    if (!a) return fail(Error::Kind::Other, "out of memory");
    archive_read_support_format_zip(a.get());
    auto not_archive = [&] {
        return fail(Error::Kind::Format, fmt::format("not a .1pux archive: {}", archive_message(a.get())));
    };
    if (archive_read_open_memory(a.get(), bytes.data(), bytes.size()) != ARCHIVE_OK) return not_archive();
    auto too_large = [&] {
        return fail(Error::Kind::Format, fmt::format("export.data is larger than {}", mib_text(max_data)));
    };
    for (;;) {
        archive_entry* entry = nullptr;
        int r = archive_read_next_header(a.get(), &entry);
        if (r == ARCHIVE_EOF) return fail(Error::Kind::Format, "export.data is missing from the .1pux file");
        // Warnings are let through because the entry can still be read after one; only the lower
        // codes, failed and fatal, end the walk.
        if (r < ARCHIVE_WARN) return not_archive();
        const char* path = archive_entry_pathname(entry);
        // Only the exact path matches. Other entries are passed over without reading their data,
        // and the first match ends the search.
        if (!path || std::string_view(path) != "export.data") continue;
        // A declared size above the limit is refused before anything is unpacked. The header may
        // leave the size out or state it too small, so the loop below counts the real bytes as
        // well.
        if (archive_entry_size_is_set(entry) && archive_entry_size(entry) > 0 &&
            static_cast<std::uint64_t>(archive_entry_size(entry)) > max_data)
            return too_large();
        crypto::SecretString out;
        char buf[64 * 1024];
        for (;;) {
            la_ssize_t n = archive_read_data(a.get(), buf, sizeof buf);
            if (n < 0) return fail(Error::io(archive_message(a.get())));
            if (n == 0) break;
            // Compares with the room that is left instead of adding, which could overflow. The
            // string never exceeds the limit, so the subtraction cannot wrap: with a limit of 100
            // and 90 bytes held, a block of 11 is refused and one of 10 fits.
            if (static_cast<std::size_t>(n) > max_data - out.size()) {
                crypto::wipe(buf, sizeof buf);
                return too_large();
            }
            out.append(buf, static_cast<std::size_t>(n));
        }
        crypto::wipe(buf, sizeof buf);
        return out;
    }
}

std::string account_name(const json::Value& account) {
    const json::Value& attrs = at(account, "attrs");
    if (auto s = string_at(attrs, "accountName")) return *s;
    return string_at(attrs, "name").value_or("1Password");
}

}  // namespace

// An integer "date" decides the result alone: if it lies outside the supported years the answer is
// none, and "monthYear" is not tried. A month such as 202503 becomes "03/2025", the form
// last_day_of() reads.
std::optional<std::string> one_password_date(const json::Value& value) {
    if (const json::Value& d = at(value, "date"); d.is_number_integer()) {
        auto secs = int64_of(d);
        auto date = secs ? civil_date(*secs) : std::nullopt;
        if (!date) return std::nullopt;
        return ymd_text(*date);
    }
    if (auto n = int64_of(at(value, "monthYear"))) return fmt::format("{:02}/{}", *n % 100, *n / 100);
    return std::nullopt;
}

// Picks one of three builders by category code: cards and identities, then the table of detail
// kinds, then the general one, which takes every code left over, a missing one included.
std::optional<SecretItem> one_password_item(const json::Value& item, const Clock& clock) {
    Time changed = updated_at(item, clock);
    std::string code = string_at(item, "categoryUuid").value_or("");
    if (code == "002") return structured(item, ItemKind::card, changed, clock);
    if (code == "004") return structured(item, ItemKind::identity, changed, clock);
    for (const auto& d : details_codes)
        if (d.code == code) return details_item(item, d, changed, clock);
    return general_item(item, general_kind(code), changed, clock);
}

Result<void> one_password_1pux(std::span<const std::uint8_t> bytes, ImportSet& set, std::size_t max_data,
                               const Clock& clock) {
    crypto::SecretString data = TRY(export_data(bytes, max_data));
    // The bytes come from outside, so their encoding is checked before parsing; the names and
    // texts taken from the document later are treated as UTF-8.
    if (!text::is_utf8(data.view())) return fail(Error::io("export.data is not valid UTF-8"));
    json::Value doc = TRY(json::parse(data.view(), max_json_values));
    const json::Value& accounts = at(doc, "accounts");
    // A document without an account list is not an error: the call succeeds and adds nothing.
    if (!accounts.is_array()) return {};
    bool several = accounts.size() > 1;
    for (const auto& account : accounts) {
        const json::Value& vaults = at(account, "vaults");
        if (!vaults.is_array()) continue;
        for (const auto& vault : vaults) {
            std::string group = string_at(at(vault, "attrs"), "name").value_or("1Password");
            // With more than one account the account name goes in front, so equally named vaults
            // of different accounts stay apart: "Work Private" and "Home Private". With a single
            // account the vault name stands alone.
            if (several) group = fmt::format("{} {}", account_name(account), group);
            const json::Value& items = at(vault, "items");
            if (!items.is_array()) continue;
            for (const auto& item : items) {
                std::string name(text::trim(string_at(at(item, "overview"), "title").value_or("")));
                // Trashed items are reported by name and skipped before any conversion. A missing
                // state compares unequal to both words, so the item is imported.
                if (auto state = string_at(item, "state"); state == "trashed" || state == "deleted") {
                    set.skipped.push_back(fmt::format("{}: in the trash", name));
                    continue;
                }
                auto out = one_password_item(item, clock);
                if (!out) {
                    set.skipped.push_back(fmt::format("{}: nothing to import", name));
                    continue;
                }
                // The group is copied because the next items of the vault need it too; the name
                // and the item are not used again and are moved.
                set.items.push_back({group, std::move(name), std::move(*out), std::nullopt});
            }
        }
    }
    return {};
}

}  // namespace tb::devtools::import
