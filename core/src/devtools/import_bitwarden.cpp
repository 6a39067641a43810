// The Bitwarden JSON reader and its passkey conversion.
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <unordered_map>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "autofill/passkey.hpp"
#include "b64.hpp"
#include "devtools/import.hpp"
#include "devtools/import_more.hpp"
#include "item_fields.hpp"
#include "text.hpp"

namespace tb::devtools::import_more {

namespace {

// Gives 0 to 15, or -1 for a character that is no hex digit, so read_uuid can test for a negative
// result. Both letter cases count alike: 'b' and 'B' each give 11.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Hex text of 16 bytes: 32 digits, or 8-4-4-4-12 with hyphens, either one
// optionally in braces.
std::optional<std::array<std::uint8_t, 16>> read_uuid(std::string_view s) {
    // Braces go before the length is looked at, so a braced id may be 34 or 38 characters long. A
    // lone brace stays in and fails later, by length or as a bad digit.
    if (s.size() >= 2 && s.front() == '{' && s.back() == '}') s = s.substr(1, s.size() - 2);
    constexpr std::size_t hyphens[] = {8, 13, 18, 23};
    // The length alone picks the form. In the 32 character form a hyphen isn't skipped, so it
    // fails as a bad digit.
    bool hyphenated = s.size() == 36;
    if (!hyphenated && s.size() != 32) return std::nullopt;
    std::array<std::uint8_t, 16> out{};
    std::size_t n = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // These four positions must hold hyphens and don't advance n. 36 characters less 4 hyphens
        // leave 32 digits, so n / 2 stays within the 16 bytes.
        if (hyphenated && std::find(std::begin(hyphens), std::end(hyphens), i) != std::end(hyphens)) {
            if (s[i] != '-') return std::nullopt;
            continue;
        }
        int d = hex_digit(s[i]);
        if (d < 0) return std::nullopt;
        // Two digits fill one byte, the high half first. For "a7" the first digit leaves 0x0a, the
        // second shifts that to 0xa0 and adds 7, giving 0xa7.
        out[n / 2] = static_cast<std::uint8_t>(out[n / 2] << 4 | d);
        ++n;
    }
    return out;
}

Error unreadable_key() { return Error(Error::Kind::Format, "the passkey's private key isn't readable"); }

}  // namespace

// Unwraps a DER PKCS#8 key step by step down to its private scalar, checking the structure, the
// key type, the curve and the scalar itself. Each failure returns the same error, so a caller
// can't tell a wrong curve from damaged DER. The KeePass reader uses this too, after taking off
// the PEM armour.
Result<Key32> p256_scalar(crypto::BytesView der) {
    const unsigned char* p = der.data();
    std::unique_ptr<PKCS8_PRIV_KEY_INFO, decltype(&PKCS8_PRIV_KEY_INFO_free)> info(
        d2i_PKCS8_PRIV_KEY_INFO(nullptr, &p, static_cast<long>(der.size())), &PKCS8_PRIV_KEY_INFO_free);
    // The decoder moves p past the bytes it used. Comparing p with the end of the input refuses a
    // key that has extra bytes behind it.
    if (!info || p != der.data() + der.size()) return std::unexpected(unreadable_key());
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_PKCS82PKEY(info.get()), &EVP_PKEY_free);
    // An EC key can still be on another curve, so the group name has to be checked as well.
    if (!key || EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_EC) return std::unexpected(unreadable_key());
    char group[32] = {};
    std::size_t group_len = 0;
    // prime256v1 is OpenSSL's name for P-256. A group name that doesn't fit the buffer makes the
    // call fail, which ends in the same error.
    if (EVP_PKEY_get_utf8_string_param(key.get(), OSSL_PKEY_PARAM_GROUP_NAME, group, sizeof group, &group_len) != 1 ||
        std::string_view(group, group_len) != "prime256v1")
        return std::unexpected(unreadable_key());
    // Starting from null makes OpenSSL allocate the number, and this function then owns it.
    // BN_clear_free overwrites the private value before releasing it, so don't swap it for plain
    // BN_free.
    BIGNUM* d = nullptr;
    if (EVP_PKEY_get_bn_param(key.get(), OSSL_PKEY_PARAM_PRIV_KEY, &d) != 1) return std::unexpected(unreadable_key());
    std::unique_ptr<BIGNUM, decltype(&BN_clear_free)> held(d, &BN_clear_free);
    Key32 scalar;
    // Pads with zeros on the left to the full key size. A scalar whose top byte is zero would
    // otherwise come out short and shifted. The call fails if the number is too big for the key.
    if (BN_bn2binpad(d, scalar.data(), Key32::size) != Key32::size) return std::unexpected(unreadable_key());
    // The signing code has the last word on the scalar. A value it refuses is reported during the
    // import and not when the passkey is first used.
    if (!autofill::SigningKey::from_scalar(scalar.bytes())) return std::unexpected(unreadable_key());
    return scalar;
}

namespace {

// Gives null both for a missing key and for a value that isn't an object, so callers can look into
// JSON of any shape without testing it first. A key that is present with a JSON null still gives a
// pointer. The pointer leads into obj and lasts no longer than it.
const json::Value* member(const json::Value& obj, std::string_view key) {
    if (!obj.is_object()) return nullptr;
    auto it = obj.find(key);
    return it == obj.end() ? nullptr : &*it;
}

// A missing key, a null and a number all come back as none. An empty string counts as present, so
// callers that need text must also test for empty.
std::optional<std::string> string_at(const json::Value& obj, std::string_view key) {
    const json::Value* v = member(obj, key);
    if (!v || !v->is_string()) return std::nullopt;
    return v->get<std::string>();
}

// Missing, non-string and blank values all become "". The outer std::string copies the trimmed
// view while the temporary it points into still exists, so the steps can't be split over a
// string_view variable.
std::string trimmed_at(const json::Value& obj, std::string_view key) {
    return std::string(text::trim(string_at(obj, key).value_or("")));
}

// A missing, non-string or unparsable date falls back to the current time, so a bad date never
// costs the item.
Time time_at(const json::Value& obj, std::string_view key, const Clock& clock) {
    if (auto s = string_at(obj, key))
        if (auto t = Time::parse(*s)) return *t;
    return clock.now();
}

}  // namespace

// Takes base64 in either alphabet, with or without padding, and gives the URL alphabet without
// padding. For example "+/8=" becomes "-_8".
Result<std::string> normalise_b64url(std::string_view text) {
    std::string out(text::trim(text));
    while (out.ends_with('=')) out.pop_back();
    for (char& c : out) {
        if (c == '+') c = '-';
        else if (c == '/') c = '_';
    }
    // The decoded bytes are thrown away; decoding only proves that the text is valid. Callers
    // store the text itself.
    TRY(b64::dec(out));
    return out;
}

// Converts one entry of a login's fido2Credentials. Any error gives up this passkey alone:
// Walk::login reports it and goes on with the next one.
Result<autofill::Passkey> bitwarden_passkey(const json::Value& entry, const std::optional<std::string>& login_user,
                                            const Clock& clock) {
    auto algorithm = string_at(entry, "keyAlgorithm");
    auto curve = string_at(entry, "keyCurve");
    // An entry that leaves out the algorithm or the curve passes here, because p256_scalar checks
    // the key itself. Only a stated value that differs is refused at this point.
    if ((algorithm && *algorithm != "ECDSA") || (curve && *curve != "P-256"))
        return fail(Error::Kind::Format, "only P-256 (ES256) passkeys can be imported");

    autofill::Passkey out;
    std::string id = string_at(entry, "credentialId").value_or("");
    // The id comes as "b64." plus base64, as a UUID or as plain base64. The UUID test has to come
    // before the plain one, because 32 hex digits are also valid base64 and would decode to other
    // bytes. For a UUID the 16 bytes are encoded, not its text.
    if (id.starts_with("b64.")) out.credential_id = TRY(normalise_b64url(std::string_view(id).substr(4)));
    else if (auto uuid = read_uuid(id)) out.credential_id = b64::enc(*uuid);
    else out.credential_id = TRY(normalise_b64url(id));

    std::string key_text = TRY(normalise_b64url(string_at(entry, "keyValue").value_or("")));
    auto der = TRY(b64::dec_secret(key_text));
    // From here on der holds the key bytes, so the base64 copy is overwritten. Nothing below may
    // read key_text.
    crypto::wipe(key_text.data(), key_text.size());
    Key32 scalar = TRY(p256_scalar(der));

    auto rp_id = string_at(entry, "rpId");
    if (!rp_id || rp_id->empty()) return fail(Error::Kind::Format, "the passkey has no website");
    out.rp_id = std::move(*rp_id);
    // Only a missing userName falls back to the login's username; one that is present but empty is
    // kept. The two display names below treat empty like missing.
    if (auto user = string_at(entry, "userName")) out.user_name = std::move(*user);
    else out.user_name = login_user.value_or("");
    auto rp_name = string_at(entry, "rpName");
    // The fallback copies out.rp_id, which must already be set. In the same way the user's display
    // name below needs out.user_name to be settled first.
    out.rp_name = rp_name && !rp_name->empty() ? std::move(*rp_name) : out.rp_id;
    out.user_handle = TRY(normalise_b64url(string_at(entry, "userHandle").value_or("")));
    auto display = string_at(entry, "userDisplayName");
    out.user_display_name = display && !display->empty() ? std::move(*display) : out.user_name;
    out.private_key = b64::enc_secret(scalar.bytes());
    out.created_at = time_at(entry, "creationDate", clock);
    out.alg = autofill::cose_alg_es256;
    return out;
}

}  // namespace tb::devtools::import_more

namespace tb::devtools::import {

using import_more::member;
using import_more::string_at;
using import_more::time_at;
using import_more::trimmed_at;
using secrets::CustomField;
using secrets::FieldKind;
using secrets::ItemKind;
using secrets::SecretItem;

namespace {

using Names = std::unordered_map<std::string, std::string>;

// An export without folders or collections gives an empty map, so group_of needs no special case
// for it.
Names names_of(const json::Value* array) {
    if (!array) return {};
    return id_names(*array);
}

// Picks the folder's name, then the name of the first collection, then "Bitwarden". A folder id
// that isn't in the map falls through to the collections. Later collection ids aren't tried, even
// when the first one is unknown.
std::string group_of(const json::Value& item, const Names& folders, const Names& collections) {
    if (auto folder = string_at(item, "folderId"))
        if (auto it = folders.find(*folder); it != folders.end()) return it->second;
    const json::Value* ids = member(item, "collectionIds");
    if (ids && ids->is_array() && !ids->empty() && ids->front().is_string())
        if (auto it = collections.find(ids->front().get<std::string>()); it != collections.end()) return it->second;
    return "Bitwarden";
}

std::vector<CustomField> fields_of(const json::Value& item) {
    std::vector<CustomField> out;
    const json::Value* fields = member(item, "fields");
    if (!fields || !fields->is_array()) return out;
    for (const auto& f : *fields) {
        auto name = string_at(f, "name");
        const json::Value* value = member(f, "value");
        // A field needs a string name and a value that str_of can turn into text. Others are
        // dropped without a message.
        if (!name || !value) continue;
        auto text = str_of(*value);
        if (!text) continue;
        const json::Value* type = member(f, "type");
        // Only the integer 1 means hidden. A missing or different type gives a plain text field.
        bool hidden = type && type->is_number_integer() && *type == 1;
        if (text::trim(*name).empty()) *name = "field";
        out.push_back({std::move(*name), std::move(*text), hidden ? FieldKind::hidden : FieldKind::text});
    }
    return out;
}

// An integer "type" of the item; none for anything else.
std::optional<std::int64_t> type_of(const json::Value& item) {
    const json::Value* t = member(item, "type");
    if (!t || !t->is_number_integer()) return std::nullopt;
    return t->get<std::int64_t>();
}

// Holds what is known of one item. bitwarden_json makes a new Walk for each item and fills group,
// fields, notes and changed before calling one of the kind methods. Those methods move the fields
// out, so only one of them may run on a Walk. The set and the clock are shared by all items.
struct Walk {
    ImportSet& set;
    const Clock& clock;
    std::string group;
    std::string name;
    std::vector<CustomField> fields;
    std::optional<std::string> notes;
    Time changed;

    // Both times come from the item's revision date, so changed must be set first. The title stays
    // empty here because add carries the name beside the item.
    SecretItem fresh(ItemKind kind) const {
        SecretItem item = SecretItem::make("", clock);
        item.kind = kind;
        item.updated_at = changed;
        item.value_changed_at = changed;
        return item;
    }
    void add(SecretItem item) { add(name, std::move(item)); }
    // Passkeys bring a name of their own through this overload; the other kinds use the item's
    // name. The last member, the subgroup, stays empty because Bitwarden items get only one level
    // of grouping.
    void add(std::string item_name, SecretItem item) {
        set.items.push_back({group, std::move(item_name), std::move(item), std::nullopt});
    }
    void skip(std::string_view why) { set.skipped.push_back(fmt::format("{}: {}", name, why)); }

    void login(const json::Value& item);
    void secure_note();
    void card(const json::Value& item);
    Result<void> identity(const json::Value& item);
    void ssh_key(const json::Value& item);
};

// One login can give several items: a passkey for each readable credential, then at most one item
// for the password, the API key or the one-time code.
void Walk::login(const json::Value& item) {
    // Stands in when "login" is missing, so the lookups below just find nothing. It is created
    // once and never destroyed, which keeps the reference valid until the program ends.
    static const json::Value& empty = *new json::Value(json::Value::object());
    const json::Value* found = member(item, "login");
    const json::Value& l = found && found->is_object() ? *found : empty;
    auto username = string_at(l, "username");
    std::optional<std::string> url;
    // Only the first address is used.
    if (const json::Value* uris = member(l, "uris"); uris && uris->is_array() && !uris->empty())
        url = string_at(uris->front(), "uri");

    bool had_credentials = false;
    if (const json::Value* creds = member(l, "fido2Credentials"); creds && creds->is_array()) {
        // Set even when none of the credentials can be read. Each failure has its own message by
        // then, so the one about a missing password is left out.
        had_credentials = !creds->empty();
        for (const auto& c : *creds) {
            auto pk = import_more::bitwarden_passkey(c, username, clock);
            if (!pk) {
                skip(fmt::format("passkey not imported ({})", pk.error().text()));
                continue;
            }
            json::Out text;
            json::write_text(text, *pk);
            SecretItem p = fresh(ItemKind::passkey);
            p.value = std::move(text);
            // Copied, not moved: the next passkey and the password item at the end need username
            // and url again.
            p.username = username;
            p.url = url;
            add(pk->item_name(), std::move(p));
        }
    }

    // The code travels as a labelled note line. After reading, post_pass takes such lines up again
    // and stores the code as the item's own.
    std::vector<NoteLine> extra;
    if (auto code = string_at(l, "totp"); code && !code->empty()) extra.emplace_back(std::string(otp_label), *code);

    SecretItem out = fresh(ItemKind::password);
    // The order of the cases decides the kind. A password wins, then the first hidden field makes
    // an API key, then a one-time code alone is enough for a login with an empty value.
    if (auto password = string_at(l, "password"); password && !password->empty()) {
        out.value = std::move(*password);
        out.fields = std::move(fields);
    } else if (auto key = [&]() -> std::optional<std::string> {
                   // Reads the raw JSON and not the fields member, so a hidden field that
                   // fields_of dropped for having no name can still supply the key. The search
                   // ends at the first hidden field: if that one has no value, later ones aren't
                   // tried.
                   const json::Value* fs = member(item, "fields");
                   if (!fs || !fs->is_array()) return std::nullopt;
                   for (const auto& f : *fs) {
                       const json::Value* type = member(f, "type");
                       if (!type || !type->is_number_integer() || *type != 1) continue;
                       const json::Value* value = member(f, "value");
                       return value ? str_of(*value) : std::nullopt;
                   }
                   return std::nullopt;
               }()) {
        out.kind = ItemKind::api_key;
        // The value that becomes the key is removed from the custom fields so that it isn't stored
        // twice. The comparison must come before key is moved. There may be no match, when the
        // field was nameless.
        auto same = std::find_if(fields.begin(), fields.end(), [&](const CustomField& f) {
            return f.kind == FieldKind::hidden && f.value == *key;
        });
        if (same != fields.end()) fields.erase(same);
        out.value = std::move(*key);
        out.fields = std::move(fields);
    } else if (!extra.empty()) {
        out.fields = std::move(fields);
    } else {
        if (!had_credentials) skip("login without a password");
        return;
    }
    out.username = std::move(username);
    out.url = std::move(url);
    out.note = note_with(notes, extra);
    add(std::move(out));
}

// The text goes into the item's value, not into its note. An item with fields but no text is still
// imported.
void Walk::secure_note() {
    std::string text = lines_of(notes, {});
    if (text.empty() && fields.empty()) return skip("empty note");
    SecretItem out = fresh(ItemKind::note);
    out.value = std::move(text);
    out.fields = std::move(fields);
    add(std::move(out));
}

void Walk::card(const json::Value& item) {
    static const json::Value& empty = *new json::Value(json::Value::object());
    const json::Value* found = member(item, "card");
    const json::Value& c = found && found->is_object() ? *found : empty;
    SecretItem out = fresh(ItemKind::card);
    std::string number = trimmed_at(c, "number");
    secrets::CardInfo info;
    info.holder = trimmed_at(c, "cardholderName");
    info.exp_month = import_more::decimal<std::uint8_t>(trimmed_at(c, "expMonth"));
    info.exp_year = import_more::decimal<std::uint16_t>(trimmed_at(c, "expYear"));
    info.cvv = trimmed_at(c, "code");
    std::string brand = trimmed_at(c, "brand");
    // The brand is kept as a field only when it can't be told from the number. This has to run
    // before number is moved into the item. It goes to the front of the list, ahead of the user's
    // own fields.
    if (!string_at(c, "brand").value_or("").empty() && item_fields::card_brand(number).empty())
        fields.insert(fields.begin(), CustomField{"Brand", std::move(brand), FieldKind::text});
    out.value = std::move(number);
    out.card = std::move(info);
    out.note = note_with(notes, {});
    out.fields = std::move(fields);
    add(std::move(out));
}

// Returns a Result, unlike the other kinds, because IdentityInfo may refuse a part. Such a refusal
// ends the whole import.
Result<void> Walk::identity(const json::Value& item) {
    static const json::Value& empty = *new json::Value(json::Value::object());
    const json::Value* found = member(item, "identity");
    const json::Value& id = found && found->is_object() ? *found : empty;
    // Each pair is the JSON key and the part name that IdentityInfo::set knows.
    static constexpr std::pair<std::string_view, std::string_view> parts[] = {
        {"title", "title"},       {"firstName", "first_name"}, {"middleName", "middle_name"},
        {"lastName", "last_name"}, {"company", "company"},      {"email", "email"},
        {"phone", "phone"},       {"address1", "address1"},    {"city", "city"},
        {"state", "state"},       {"postalCode", "postal_code"}, {"country", "country"},
    };
    secrets::IdentityInfo info;
    for (const auto& [key, part] : parts) TRY(info.set(part, trimmed_at(id, key)));
    // Two address lines share one part. "Flat 2" and "Block B" give "Flat 2, Block B", and a blank
    // line leaves no stray comma.
    std::vector<std::string> lines;
    for (std::string_view key : {"address2", "address3"})
        if (std::string s = trimmed_at(id, key); !s.empty()) lines.push_back(std::move(s));
    info.address2 = fmt::format("{}", fmt::join(lines, ", "));

    // Values that have no part of their own become custom fields. The three numbers are hidden,
    // the username is shown.
    static constexpr std::tuple<std::string_view, std::string_view, FieldKind::Value> extra[] = {
        {"username", "Username", FieldKind::text},
        {"ssn", "Social security number", FieldKind::hidden},
        {"passportNumber", "Passport number", FieldKind::hidden},
        {"licenseNumber", "License number", FieldKind::hidden},
    };
    std::vector<CustomField> own;
    for (const auto& [key, label, kind] : extra)
        if (std::string s = trimmed_at(id, key); !s.empty()) own.push_back({std::string(label), std::move(s), kind});
    // These fields stay ahead of the user's own. The order counts later, when custom_fields keeps
    // the first ones, moves the rest to the note and numbers the later of two equal names.
    own.insert(own.end(), std::make_move_iterator(fields.begin()), std::make_move_iterator(fields.end()));

    SecretItem out = fresh(ItemKind::identity);
    out.identity = std::move(info);
    out.note = note_with(notes, {});
    out.fields = std::move(own);
    add(std::move(out));
    return {};
}

// Only the private key is read from "sshKey", and its text is stored unchanged.
void Walk::ssh_key(const json::Value& item) {
    const json::Value* found = member(item, "sshKey");
    auto key = found ? string_at(*found, "privateKey") : std::nullopt;
    if (!key || key->empty()) return skip("SSH key without a private key");
    SecretItem out = fresh(ItemKind::ssh_key);
    out.value = std::move(*key);
    out.note = note_with(notes, {});
    out.fields = std::move(fields);
    add(std::move(out));
}

}  // namespace

Result<void> bitwarden_json(std::string_view bytes, ImportSet& set, const Clock& clock) {
    auto parsed = json::parse(bytes, max_json_values);
    // Passed on as it is, because a file with too many values may still be a proper Bitwarden
    // export.
    if (!parsed && json::over_budget(parsed.error())) return std::unexpected(std::move(parsed).error());
    if (!parsed)
        return fail(Error::Kind::Format, fmt::format("not a Bitwarden JSON export: {}", parsed.error().message()));
    const json::Value& doc = *parsed;
    // Tested before "items" so that the user is told which format to choose, and not just that the
    // file is wrong.
    if (const json::Value* e = member(doc, "encrypted"); e && e->is_boolean() && e->get<bool>())
        return fail(Error::Kind::Format,
                    "this is an encrypted Bitwarden export; export again choosing the plain \".json\" format");
    const json::Value* items = member(doc, "items");
    if (!items || !items->is_array()) return fail(Error::Kind::Format, "not a Bitwarden JSON export (no \"items\")");
    const Names folders = names_of(member(doc, "folders"));
    const Names collections = names_of(member(doc, "collections"));

    for (const auto& item : *items) {
        // Only the name is filled in at first, since that is all skip needs for an item in the
        // trash.
        Walk w{set, clock, {}, trimmed_at(item, "name"), {}, {}, {}};
        // A null date means the item isn't deleted; any other value counts as deleted.
        if (const json::Value* deleted = member(item, "deletedDate"); deleted && !deleted->is_null()) {
            w.skip("in the trash");
            continue;
        }
        w.group = group_of(item, folders, collections);
        w.fields = fields_of(item);
        if (auto notes = string_at(item, "notes"); notes && !notes->empty()) w.notes = std::move(notes);
        // Must come before the switch, because fresh copies it into every item made.
        w.changed = time_at(item, "revisionDate", clock);
        // A missing or non-integer type becomes 0, which has no case, so the item is reported as
        // unsupported.
        switch (type_of(item).value_or(0)) {
        case 1: w.login(item); break;
        case 2: w.secure_note(); break;
        case 3: w.card(item); break;
        case 4: TRY(w.identity(item)); break;
        case 5: w.ssh_key(item); break;
        default: w.skip("unsupported item type");
        }
    }
    return {};
}

}  // namespace tb::devtools::import
