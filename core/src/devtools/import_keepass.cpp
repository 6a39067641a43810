// KeePass imports: databases opened by the KDBX reader (own exports read back
// with their kinds, parts and vault layout), the CSV files KeePass, KeePassXC
// and KeePassX write, and the one-time-code conventions of all of them.
#include <openssl/bio.h>
#include <openssl/pem.h>
#include <sodium.h>

#include <algorithm>
#include <memory>
#include <set>
#include <vector>

#include <fmt/format.h>

#include "autofill/passkey.hpp"
#include "b64.hpp"
#include "base32.hpp"
#include "devtools/import.hpp"
#include "devtools/import_more.hpp"
#include "devtools/kdbx.hpp"
#include "devtools/keepass_labels.hpp"
#include "item_fields.hpp"
#include "text.hpp"
#include "url.hpp"

namespace tb::devtools::import_more {

namespace kx = devtools::kdbx;
namespace kp = devtools::keepass;
using import::CsvRow;
using import::NoteLine;
using secrets::CustomField;
using secrets::FieldKind;
using secrets::ItemKind;
using secrets::SecretItem;

namespace {

constexpr char base32_upper[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";

std::string base32_of(crypto::BytesView bytes) {
    std::string out;
    base32::append(out, bytes, base32_upper);
    return out;
}

// Removes spaces only, so that secrets written in blocks such as "ABCD EFGH" can be read. Tabs and
// line breaks stay.
std::string without_spaces(std::string_view s) {
    std::string out(s);
    std::erase(out, ' ');
    return out;
}

std::optional<crypto::SecretBytes> from_hex(std::string_view s) {
    // Two digits make one byte. The extra byte keeps the buffer from being empty for short input;
    // resize then cuts it to the length really written.
    crypto::SecretBytes out(s.size() / 2 + 1);
    std::size_t n = 0;
    const char* end = nullptr;
    // With an end pointer given, sodium stops at the first character that isn't hex and still
    // reports success. Only comparing end with the end of the text shows that all of it was read.
    if (sodium_hex2bin(out.data(), out.size(), s.data(), s.size(), nullptr, &n, &end) != 0 ||
        end != s.data() + s.size())
        return std::nullopt;
    out.resize(n);
    return out;
}

// Standard base64 with its padding.
std::optional<crypto::SecretBytes> from_base64(std::string_view s) {
    // Four characters hold three bytes, and the 3 added cover a remainder. 8 characters reserve 9
    // bytes, of which at most 6 are used. As with hex, the end pointer must reach the end of the
    // text.
    crypto::SecretBytes out(s.size() / 4 * 3 + 3);
    std::size_t n = 0;
    const char* end = nullptr;
    if (sodium_base642bin(out.data(), out.size(), s.data(), s.size(), nullptr, &n, &end,
                          sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != s.data() + s.size())
        return std::nullopt;
    out.resize(n);
    return out;
}

// Only s is lowered, so prefix must be given in lower case.
bool starts_with_ascii_nocase(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && text::ascii_lower(s.substr(0, prefix.size())) == prefix;
}

// Each param must already have the form name=value: "digits=8" is added as "&digits=8". The
// address names no issuer or account; the pass after reading fills those in from the item.
std::string otp_address(std::string_view secret, const std::vector<std::string>& params) {
    std::string out = fmt::format("otpauth://totp/?secret={}", secret);
    for (const auto& p : params) out += "&" + p;
    return out;
}

// The view points into the entry's own storage, so it is good only while the entry lives. text_of
// gives a copy for values that are kept.
std::optional<std::string_view> get(const FieldMap& fields, std::string_view name) {
    auto it = fields.find(name);
    if (it == fields.end()) return std::nullopt;
    return it->second;
}

std::optional<std::string> text_of(const FieldMap& fields, std::string_view name) {
    auto v = get(fields, name);
    if (!v) return std::nullopt;
    return std::string(*v);
}

// The secret of the first KeePass or TOTP plug-in field the entry has, with
// the settings that plug-in keeps beside it.
std::optional<std::string> field_secret(const FieldMap& fields, std::vector<std::string>& params) {
    // The first field present decides. If it holds unreadable hex or base64 the result is none,
    // and the fields further down aren't tried.
    if (auto v = get(fields, "TimeOtp-Secret-Base32")) return std::string(*v);
    if (auto v = get(fields, "TimeOtp-Secret-Hex")) {
        auto bytes = from_hex(without_spaces(*v));
        if (!bytes) return std::nullopt;
        return base32_of(*bytes);
    }
    if (auto v = get(fields, "TimeOtp-Secret-Base64")) {
        auto bytes = from_base64(text::trim(*v));
        if (!bytes) return std::nullopt;
        return base32_of(*bytes);
    }
    // This field holds the secret as plain text, so its bytes are encoded, where the Base32 field
    // above is passed on as it stands.
    if (auto v = get(fields, "TimeOtp-Secret")) return base32_of(crypto::BytesView(*v));
    if (auto v = get(fields, "TOTP Seed")) {
        // The settings hold the period and the digits: "30;6" gives period=30 and digits=6.
        // Settings without a semicolon are ignored and the seed is used alone.
        if (auto s = get(fields, "TOTP Settings"); s && s->find(';') != std::string_view::npos) {
            std::string_view period = s->substr(0, s->find(';')), digits = s->substr(s->find(';') + 1);
            // Steam codes use their own alphabet and length.
            if (digits == "S") return std::nullopt;
            params.push_back(fmt::format("period={}", period));
            params.push_back(fmt::format("digits={}", digits));
        }
        return std::string(*v);
    }
    return std::nullopt;
}

// ---- passkeys ----

Error not_p256() { return Error(Error::Kind::Format, "only P-256 (ES256) passkeys can be imported"); }

// The scalar of a PKCS#8 P-256 key in PEM armour.
Result<Key32> pem_p256_scalar(std::string_view pem) {
    // The BIO reads straight from pem without copying it, so pem must stay in place until the read
    // is done.
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())),
                                                  &BIO_free);
    if (!bio) return fail(not_p256());
    char* name = nullptr;
    char* header = nullptr;
    unsigned char* data = nullptr;
    long len = 0;
    const bool read = PEM_read_bio(bio.get(), &name, &header, &data, &len) == 1;
    // OpenSSL allocates the three results and the caller owns them. They go into holders before
    // the outcome is tested, so every return below frees them.
    std::unique_ptr<char, void (*)(char*)> held_name(name, [](char* p) { OPENSSL_free(p); });
    std::unique_ptr<char, void (*)(char*)> held_header(header, [](char* p) { OPENSSL_free(p); });
    // The lambda copies len, so it must be created after the read has set it. The key bytes are
    // overwritten before they are freed, and that needs their length.
    auto free_data = [len](unsigned char* p) {
        if (p) OPENSSL_clear_free(p, static_cast<std::size_t>(len));
    };
    std::unique_ptr<unsigned char, decltype(free_data)> held_data(data, free_data);
    // The read result must be tested first, because name is null after a failure and a string_view
    // can't be made from that. Only a plain PKCS#8 label passes; "EC PRIVATE KEY" and "ENCRYPTED
    // PRIVATE KEY" are refused.
    if (!read || std::string_view(name) != "PRIVATE KEY" || len <= 0) return fail(not_p256());
    auto scalar = p256_scalar(crypto::BytesView(data, static_cast<std::size_t>(len)));
    if (!scalar) return fail(not_p256());
    return scalar;
}

// Call this only when is_passkey_entry is true: the key, the credential id and the relying party
// are dereferenced without a test.
Result<autofill::Passkey> keepass_passkey(const FieldMap& fields, Time created) {
    const Key32 scalar = TRY(pem_p256_scalar(text::trim(*get(fields, kp::pk_private_key))));
    autofill::Passkey out;
    out.credential_id = TRY(normalise_b64url(*get(fields, kp::pk_credential_id)));
    out.user_handle = TRY(normalise_b64url(get(fields, kp::pk_user_handle).value_or("")));
    out.rp_id = *get(fields, kp::pk_relying_party);
    out.rp_name = out.rp_id;
    // The passkey's own user name comes first, then the entry's, then an empty one. There are no
    // separate display names here, so the id and the user name serve for those too.
    out.user_name = get(fields, kp::pk_username).or_else([&] { return get(fields, "UserName"); }).value_or("");
    out.user_display_name = out.user_name;
    out.private_key = b64::enc_secret(scalar.bytes());
    out.alg = autofill::cose_alg_es256;
    out.created_at = created;
    return out;
}

// ---- entries ----

bool is_passkey_entry(const FieldMap& fields) {
    // keepass_entry leaves empty values out of the map, so being present also means having a
    // value. The user handle isn't required; a missing one is read as empty.
    return fields.contains(kp::pk_credential_id) && fields.contains(kp::pk_private_key) &&
           fields.contains(kp::pk_relying_party);
}

// The kind parts of an entry; the labels they take are not custom fields.
void kind_parts(ItemKind kind, const FieldMap& fields, SecretItem& item, std::set<std::string_view>& consumed) {
    // Marks the label as consumed whether or not the entry has it, which keeps it out of the
    // custom fields.
    auto take = [&](std::string_view label) {
        consumed.insert(label);
        return get(fields, label);
    };
    if (kind == ItemKind::identity) {
        item_fields::IdentityInfo id;
        for (const auto& [key, label] : kp::identity_labels)
            if (auto v = take(label)) (void)id.set(key, std::string(*v));
        item.identity = std::move(id);
    } else if (kind == ItemKind::card) {
        item_fields::CardInfo card;
        card.holder = std::string(take(kp::card_holder).value_or(""));
        card.cvv = crypto::SecretString(take(kp::card_cvv).value_or(""));
        card.pin = crypto::SecretString(take(kp::card_pin).value_or(""));
        if (auto v = take(kp::card_expiry))
            if (auto e = item_fields::parse_expiry(*v)) {
                card.exp_month = e->month;
                card.exp_year = e->year;
            }
        item.card = std::move(card);
    } else if (kind == ItemKind::wifi || kind == ItemKind::bank_account || kind == ItemKind::id_document ||
               kind == ItemKind::software_license || kind == ItemKind::server) {
        // A value the item would refuse stays a custom field: stored as a
        // detail it would fail the whole import when written.
        for (const auto& spec : item_fields::detail_specs(kind))
            if (auto v = get(fields, spec.label))
                if (auto clean = item_fields::accept_detail(kind, spec.key, *v)) {
                    consumed.insert(spec.label);
                    item.details.insert_or_assign(std::string(spec.key), std::move(*clean));
                }
    }
}

bool custom_field_name(std::string_view name, const std::set<std::string_view>& consumed) {
    static constexpr std::string_view fixed[] = {
        "Title", "UserName", "Password", "URL", "Notes", "otp", kp::kind_field, kp::note_field, "TOTP Seed",
        "TOTP Settings"};
    // These names have a meaning of their own and are read elsewhere. The comparison respects
    // case, so a field called "password" remains a custom field. The prefixes below cover the
    // passkey and one-time-code settings.
    if (std::ranges::find(fixed, name) != std::end(fixed)) return false;
    if (name.starts_with("KPEX_") || name.starts_with("TimeOtp-")) return false;
    return !consumed.contains(name);
}

// Adds either one item or one skipped message for each entry. A passkey entry ends early, with its
// user name, address and notes; the rest goes on to work out a kind from the kind word or from
// what is filled in.
void keepass_entry(const kx::Entry& entry, const std::string& group, const std::optional<std::string>& subgroup,
                   ImportSet& set, const Clock& clock) {
    FieldMap fields;
    std::set<std::string_view> protect;
    for (const auto& f : entry.fields) {
        // Dropping empty values here lets all later code treat a field that is present as one that
        // has a value.
        if (f.value.empty()) continue;
        fields.insert_or_assign(f.name, f.value.view());
        // When a name is repeated the last value wins, so the protection mark has to follow that
        // same value and is erased again if the last one is unprotected.
        if (f.protect) protect.insert(f.name);
        else protect.erase(f.name);
    }
    const std::string title = text_of(fields, "Title").value_or("");

    SecretItem item = SecretItem::make("", clock);
    // Without a time in the entry, the times that SecretItem::make set stay.
    if (entry.last_modified) {
        item.updated_at = *entry.last_modified;
        item.value_changed_at = *entry.last_modified;
    }
    item.username = text_of(fields, "UserName");
    item.url = text_of(fields, "URL");

    if (is_passkey_entry(fields)) {
        auto pk = keepass_passkey(fields, entry.last_modified.value_or(clock.now()));
        if (!pk) {
            set.skipped.push_back(fmt::format("{}: passkey not readable ({})", title, pk.error().text()));
            return;
        }
        json::Out value;
        json::write_text(value, *pk);
        item.kind = ItemKind::passkey;
        item.value = std::move(value);
        item.note = text_of(fields, "Notes");
        set.items.push_back({group, pk->item_name(), std::move(item), subgroup});
        return;
    }

    std::vector<NoteLine> lines;
    // Called even when there is no "otp" field, because the secret may be in one of the plug-in
    // fields. The address becomes a note line, which the pass after reading picks up.
    if (auto address = keepass_otp(get(fields, "otp").value_or(""), fields))
        lines.emplace_back(std::string(import::otp_label), std::move(*address));

    std::optional<ItemKind> kind;
    // An unknown kind word leaves kind empty, and the kind is then worked out from the contents.
    if (auto word = get(fields, kp::kind_field))
        if (auto k = ItemKind::parse(*word)) kind = *k;

    std::set<std::string_view> consumed;
    // Has to run before the loop below, which skips the labels collected in consumed.
    if (kind) kind_parts(*kind, fields, item, consumed);
    for (const auto& [name, value] : fields)
        if (custom_field_name(name, consumed))
            item.fields.push_back(
                CustomField{name, std::string(value), protect.contains(name) ? FieldKind::hidden : FieldKind::text});

    const auto password = get(fields, "Password");
    const auto notes = text_of(fields, "Notes");
    // The order matters. A password wins over everything and becomes the value, even for an entry
    // marked as a note. A one-time code without a password makes a login, and only notes or fields
    // alone make a note.
    if (password) {
        item.kind = kind.value_or(ItemKind::password);
        item.value = crypto::SecretString(*password);
        item.note = import::note_with(notes, lines);
    } else if (kind == ItemKind::note) {
        // In an entry marked as a note, Notes holds the text itself, so the item's separate note
        // comes from a field of its own.
        item.kind = ItemKind::note;
        item.value = import::lines_of(notes, lines);
        item.note = text_of(fields, kp::note_field);
    } else if (kind) {
        // A kind word keeps its kind without a value: an own export of a
        // login that signs in with a provider, or of a card without a number.
        item.kind = *kind;
        item.note = import::note_with(notes, lines);
    } else if (!lines.empty()) {
        item.kind = ItemKind::password;
        item.note = import::note_with(notes, lines);
    } else if (notes || !item.fields.empty()) {
        item.kind = ItemKind::note;
        item.value = notes.value_or("");
    } else {
        set.skipped.push_back(fmt::format("{}: nothing to import", title));
        return;
    }

    std::string name = title;
    // An entry without a title takes the host of its address as its name. The name can still be
    // empty; clean_item_name sees every name later.
    if (name.empty() && item.url) name = host_name(*item.url).value_or("");
    set.items.push_back({group, std::move(name), std::move(item), subgroup});
}

// What stays the same for a whole database while walk goes down its groups. base is a view, so the
// database must outlive the walk.
struct Walk {
    std::string_view base;
    std::optional<kx::Uuid> recycle_bin;
    bool own_export;
    ImportSet& set;
    const Clock& clock;
};

// `path` holds the group names from below the root down to `group`.
void walk(const kx::Group& group, std::vector<std::string_view>& path, const Walk& w) {
    for (const auto& entry : group.entries) {
        // Entries directly in the root go under base, all others under their top-level group. For
        // a path of Work, Servers, Old the group is "Work"; an own export also gets the subgroup
        // "Servers", and "Old" isn't kept.
        std::string into(path.empty() ? w.base : path[0]);
        std::optional<std::string> subgroup;
        if (w.own_export && path.size() >= 2) subgroup.emplace(path[1]);
        keepass_entry(entry, into, subgroup, w.set, w.clock);
    }
    for (const auto& sub : group.groups) {
        // The bin is known by its id and not its name, so a renamed or translated one is found as
        // well. Everything below it is left out, while the number in the message counts only the
        // entries directly in it.
        if (w.recycle_bin && sub.uuid == *w.recycle_bin) {
            w.set.skipped.push_back(fmt::format("{}: recycle bin ({} entries)", sub.name, sub.entries.size()));
            continue;
        }
        // Each push is matched by a pop, so path is the same again for the next group at this
        // level.
        path.push_back(sub.name);
        walk(sub, path, w);
        path.pop_back();
    }
}

Error open_failure(const kx::OpenError& e) {
    switch (e.outcome) {
        case kx::Outcome::Unsupported:
            return Error(Error::Kind::Format, "this KeePass database version isn't supported; save it as KDBX 4 "
                                              "in KeePassXC or KeePass first");
        case kx::Outcome::WrongKey:
            return Error(Error::Kind::Format, "wrong password for the KeePass database (databases that also need "
                                              "a key file aren't supported)");
        case kx::Outcome::TooCostly: return Error(Error::Kind::Format, "key derivation settings too costly");
        // Damaged leaves the switch for the general message below, which includes the reader's own
        // words.
        case kx::Outcome::Damaged: break;
    }
    return Error(Error::Kind::Format, fmt::format("can't open the KeePass database: {}", e.message));
}

}  // namespace

// Accepts a full otpauth address, a bare secret, or settings in the form of a query string. The
// plug-in fields are looked at only when value is blank; a value that can't be used gives none.
std::optional<std::string> keepass_otp(std::string_view value, const FieldMap& fields) {
    value = text::trim(value);
    std::vector<std::string> params;
    if (!value.empty()) {
        if (starts_with_ascii_nocase(value, "otpauth:")) return std::string(value);
        if (value.find('=') == std::string_view::npos) return otp_address(value, params);
        std::optional<std::string> key;
        // For example "key=ABC&step=60&size=8" gives the secret ABC with period=60 and digits=8.
        // The parts may come in any order, so the address is built only after the loop.
        for (auto& [name, v] : url::form_decode(value)) {
            if (name == "step") params.push_back("period=" + v);
            else if (name == "size") params.push_back("digits=" + v);
            else if (name == "otpHashMode") params.push_back("algorithm=" + v);
            else if (name == "key") key = std::move(v);
        }
        if (!key) return std::nullopt;
        return otp_address(*key, params);
    }

    auto secret = field_secret(fields, params);
    if (!secret) return std::nullopt;
    if (auto v = get(fields, "TimeOtp-Length")) params.push_back(fmt::format("digits={}", *v));
    if (auto v = get(fields, "TimeOtp-Period")) params.push_back(fmt::format("period={}", *v));
    if (auto v = get(fields, "TimeOtp-Algorithm")) {
        // "HMAC-SHA-256" loses its prefix and then its hyphen, which leaves the "SHA256" that an
        // otpauth address uses.
        std::string_view alg = *v;
        while (alg.starts_with("HMAC-")) alg.remove_prefix(5);
        std::string name(alg);
        std::erase(name, '-');
        params.push_back("algorithm=" + name);
    }
    // Spaces are removed only now, so this covers every kind of secret field_secret returns,
    // including seeds typed in blocks.
    return otp_address(without_spaces(*secret), params);
}

Result<void> kdbx(crypto::BytesView bytes, std::string_view password, ImportSet& set, const Clock& clock) {
    auto db = kx::open(bytes, password);
    if (!db) return fail(open_failure(db.error()));
    const std::string_view root = db->root.name;
    // A blank root name is replaced by "KeePass". Only a database with our own generator mark has
    // its second level read as subgroups; in others that level is a group like any deeper one.
    const Walk w{text::trim(root).empty() ? std::string_view("KeePass") : root, db->meta.recycle_bin,
                 db->meta.generator == kp::generator, set, clock};
    std::vector<std::string_view> path;
    walk(db->root, path, w);
    return {};
}

Result<void> keepass_csv(std::string_view bytes, ImportSet& set, const Clock& clock) {
    auto csv = TRY(import::csv_rows(bytes));
    for (const CsvRow& row : csv.rows) {
        // Hides the file's own get within this loop. It takes several headers because the programs
        // name the same column differently, such as "title" and "account".
        auto get = [&](std::initializer_list<std::string_view> names) { return import::col(csv.header, row, names); };
        std::vector<std::string_view> pieces;
        const std::string path = get({"group"}).value_or("");
        // Splits the path at slashes and drops empty pieces: "Root/Work//Mail" gives Root, Work
        // and Mail. When no slash is left, slash is the path's length, and the next at lies beyond
        // it, which ends the loop. The pieces point into path.
        for (std::size_t at = 0; at <= path.size();) {
            std::size_t slash = std::min(path.find('/', at), path.size());
            if (slash > at) pieces.push_back(std::string_view(path).substr(at, slash - at));
            at = slash + 1;
        }
        std::string name = get({"title", "account"}).value_or("");
        // The first piece is the root group, so the bin is looked for in the second. A CSV has no
        // ids, so here the name has to do.
        if (pieces.size() >= 2 && text::ascii_lower(pieces[1]) == "recycle bin") {
            set.skipped.push_back(fmt::format("{}: in the recycle bin", name));
            continue;
        }
        // Takes the group just below the root: "Root/Work/Mail" goes into "Work". An entry in the
        // root itself takes the root's name, and one without a path goes into "KeePass".
        std::string group(pieces.empty() ? std::string_view("KeePass") : pieces[pieces.size() >= 2 ? 1 : 0]);

        std::optional<std::string> code = get({"totp"});
        // A cell that keepass_otp can't read is passed on unchanged. The empty map means that only
        // the cell itself is considered.
        if (code)
            if (auto address = keepass_otp(*code, {})) code = std::move(address);
        std::optional<Time> changed;
        if (auto cell = get({"last modified"}))
            if (auto t = Time::parse(*cell)) changed = *t;
        login(set, group,
              {.name = std::move(name),
               .url = get({"url", "web site"}),
               .username = get({"username", "login name"}),
               .password = get({"password"}),
               .notes = get({"notes", "comments"}),
               .otp = std::move(code),
               .changed = changed},
              clock);
    }
    return {};
}

}  // namespace tb::devtools::import_more
