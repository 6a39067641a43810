// Format detection, the reader of each source and the pass every reader's
// items go through.
#include <algorithm>
#include <set>
#include <tuple>

#include <fmt/format.h>

#include "devtools/export.hpp"
#include "devtools/import.hpp"
#include "devtools/import_more.hpp"
#include "item_fields.hpp"
#include "text.hpp"
#include "totp.hpp"

namespace tb::devtools::import {

using secrets::ItemKind;
using secrets::SecretItem;

namespace {

// Names are cut 4 characters below the limit of 100, which leaves room for a suffix such as "
// (2)". A longer one, such as " (10)", makes with_suffix shorten the name by one more.
constexpr std::size_t field_name_cut = 96;
constexpr std::size_t max_field_name_chars = 100;
// Fields beyond this number, or with a longer value than the limit below, move to the note in
// custom_fields.
constexpr std::size_t max_fields = 50;
constexpr std::size_t max_field_value_chars = 10000;
constexpr std::size_t sniff_bytes = 4096;

std::string_view as_text(std::span<const std::uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// The start of the file as text: byte-order marks and leading white space gone.
std::string sniff_text(std::span<const std::uint8_t> bytes) {
    // The cut can fall inside a multi-byte character, which utf8_lossy turns into well-formed
    // text. Only detect uses this text; the readers get the full bytes.
    std::string text = text::utf8_lossy(as_text(bytes.first(std::min(bytes.size(), sniff_bytes))));
    constexpr std::string_view bom = "\xEF\xBB\xBF";
    std::string_view rest = text;
    while (rest.starts_with(bom)) rest.remove_prefix(bom.size());
    std::string_view trimmed = text::trim(rest);
    if (trimmed.empty()) return {};
    // Only the start of the trimmed view is used, so white space at the end stays. The result is a
    // copy because rest points into a local string.
    return std::string(rest.substr(static_cast<std::size_t>(trimmed.data() - rest.data())));
}

Result<void> not_yet(Source source) {
    return fail(Error::Kind::Other, fmt::format("{} import is not supported yet", source.label()));
}

// Hands the input to the one reader for its source, which appends to set. Text formats get a view
// of the same bytes, not a copy.
Result<void> read(Source source, std::span<const std::uint8_t> bytes,
                  const std::optional<crypto::SecretString>& password, ImportSet& set) {
    std::string_view text = as_text(bytes);
    switch (source.value) {
    case Source::dotenv: return dotenv(text, set);
    case Source::one_password_csv: return one_password_csv(text, set);
    case Source::bitwarden_csv: return bitwarden_csv(text, set);
    case Source::chrome_csv: return import_more::chrome_csv(text, "Chrome", set);
    case Source::edge_csv: return import_more::chrome_csv(text, "Edge", set);
    case Source::firefox_csv: return import_more::firefox_csv(text, set);
    case Source::apple_passwords_csv: return import_more::apple_csv(text, set);
    case Source::bitwarden_json: return bitwarden_json(text, set);
    case Source::last_pass_csv: return import_more::lastpass_csv(text, set);
    case Source::one_password1pux: return one_password_1pux(bytes, set);
    // The password is dereferenced without a test here, so read relies on parse_with having
    // checked it for sources that need one.
    case Source::kdbx: return import_more::kdbx(bytes, password->view(), set);
    case Source::kee_pass_csv: return import_more::keepass_csv(text, set);
    case Source::tambrel: {
        auto doc = TRY(exports::read_plain(bytes));
        exports::read_into(doc, set.items);
        return {};
    }
    case Source::tambrel_encrypted: {
        auto doc = TRY(exports::decrypt(bytes, *password));
        exports::read_into(doc, set.items);
        return {};
    }
    }
    return not_yet(source);
}

// Settles on one code for the item. A valid code already on the item wins over one found in its
// lines; an unparsable one leaves found empty, so a code from the lines can replace it.
void one_time_code(Imported& imp, ImportSet& set) {
    SecretItem& item = imp.item;
    std::optional<totp::Totp> found;
    bool own_valid = false;
    if (item.totp) {
        if (auto code = totp::Totp::parse(*item.totp)) {
            found = std::move(*code);
            own_valid = true;
        }
    }
    std::vector<std::string> messages;
    take_item_otp_lines(item, found, messages);
    if (!own_valid && found) {
        // Only gaps are filled, and only for a code that came from the lines. The item's name must
        // be final by now, which the first loop of post_pass sees to.
        if (!found->issuer) found->issuer = imp.name;
        if (!found->account && item.username && !item.username->empty()) found->account = *item.username;
        item.totp = found->to_uri();
        // A note without text that has gained a code is really a login, so it changes kind.
        if (item.kind == ItemKind::note && item.value.empty()) item.kind = ItemKind::password;
    }
    // Removes repeats only where they stand next to each other.
    messages.erase(std::unique(messages.begin(), messages.end()), messages.end());
    for (const auto& m : messages) set.otp_manual.push_back(fmt::format("{}: {}", imp.name, m));
}

void custom_fields(SecretItem& item) {
    std::map<std::string, std::size_t> seen;
    std::vector<secrets::CustomField> kept;
    std::vector<NoteLine> lines;
    for (auto& f : item.fields) {
        // Made UTF-8 before it is made unique: JSON holds nothing else, so
        // names that differ only in ill-formed bytes would be written alike.
        std::string name = text::utf8_lossy(text::first_chars(text::trim(f.name), field_name_cut));
        if (name.empty()) name = "Field";
        // Counts the cleaned names. Two fields called "Key" become "Key" and "Key (2)". Fields
        // that end up in the note are counted too.
        if (std::size_t n = ++seen[name]; n >= 2)
            name = with_suffix(name, fmt::format(" ({})", n), max_field_name_chars);
        // An overlong value goes to the note without using up one of the 50 places. Once those are
        // full, the rest follow in their order.
        if (kept.size() < max_fields && text::char_count(f.value) <= max_field_value_chars) {
            f.name = std::move(name);
            kept.push_back(std::move(f));
        } else {
            lines.emplace_back(std::move(name), std::move(f.value));
        }
    }
    item.fields = std::move(kept);
    if (!lines.empty()) item.note = note_with(item.note, lines);
}

// Turns a card that normalize refuses into a note, so one bad number doesn't cost the data. The
// trial runs on a copy, so a card that passes keeps its values as they were read.
void card_check(Imported& imp, ImportSet& set) {
    SecretItem& item = imp.item;
    if (item.kind != ItemKind::card) return;
    SecretItem copy = item;
    auto checked = copy.normalize();
    if (checked) return;
    std::vector<NoteLine> lines;
    auto add = [&](std::string_view label, std::string_view value) {
        if (!value.empty()) lines.emplace_back(std::string(label), std::string(value));
    };
    // The lines must be gathered before the value and the card parts are cleared below.
    add("Number", item.value);
    if (item.card) {
        add("Cardholder", item.card->holder);
        add("Expiry", item.card->expiry());
        add("Security code", item.card->cvv);
        add("PIN", item.card->pin);
    }
    item.note = lines_of(item.note, lines);
    item.value.clear();
    item.card.reset();
    item.kind = ItemKind::note;
    set.as_note.push_back(fmt::format("{}: kept as a note ({})", imp.name, checked.error().text()));
}

}  // namespace

std::string with_suffix(std::string_view base, std::string_view suffix, std::size_t max_chars) {
    // The suffix is kept whole and the base gives way: with a limit of 100 and " (2)", 96
    // characters remain. The inner min stops the subtraction from wrapping round when the suffix
    // is longer than the limit; room is then 0.
    std::size_t room = max_chars - std::min(max_chars, text::char_count(suffix));
    std::string out(text::first_chars(base, room));
    out += suffix;
    return out;
}

// Tries the most certain signs first: leading bytes or file extension, then JSON, then CSV
// headers. Only an unrecognised .csv is an error; anything else left over is read as dotenv.
Result<Source> detect(std::string_view file_name, std::span<const std::uint8_t> bytes) {
    std::string name = text::lower(file_name);
    constexpr std::uint8_t zip[] = {'P', 'K', 3, 4};
    // The zip signature is enough, whatever the file is called.
    if ((bytes.size() >= 4 && std::equal(std::begin(zip), std::end(zip), bytes.begin())) || name.ends_with(".1pux"))
        return Source::one_password1pux;
    if (import_more::is_kdbx(bytes) || name.ends_with(".kdbx")) return Source::kdbx;

    std::string text = sniff_text(bytes);
    if (text.starts_with('{')) {
        // JSON that isn't one of our own exports is taken for Bitwarden's. Its reader then refuses
        // a file without "items".
        switch (exports::json_kind(text)) {
        case 1: return Source::tambrel_encrypted;
        case 0: return Source::tambrel;
        default: return Source::bitwarden_json;
        }
    }
    // Runs before the looser header words below. A KeePass CSV also has title and password columns
    // and would otherwise be taken for 1Password's.
    if (auto csv = import_more::detect_csv(name, text)) return *csv;

    std::string_view first = text;
    first = first.substr(0, first.find('\n'));
    if (first.ends_with('\r')) first.remove_suffix(1);
    std::string header = text::lower(first);
    auto has = [&](std::string_view word) { return header.find(word) != std::string::npos; };
    if (has("login_password") || (has("folder") && has("login_uri"))) return Source::bitwarden_csv;
    if (has("title") && has("password")) return Source::one_password_csv;
    if (name.ends_with(".csv"))
        return fail(Error::Kind::Format, "unrecognised CSV: expected an export from 1Password, Bitwarden, Chrome, "
                                         "Edge, Firefox, Apple Passwords, LastPass or KeePass");
    return Source::dotenv;
}

Result<ImportSet> parse_with(Source source, std::span<const std::uint8_t> bytes,
                             const std::optional<crypto::SecretString>& password) {
    // An empty password counts as missing. This has to come before read, which uses the password
    // without testing it.
    if (source.needs_password() && (!password || password->empty()))
        return fail(Error::Kind::Format, fmt::format("{} needs its password", source.label()));
    ImportSet set;
    set.source = source;
    TRY(read(source, bytes, password, set));
    post_pass(set);
    return set;
}

Result<ImportSet> parse(Source source, std::span<const std::uint8_t> bytes) {
    return parse_with(source, bytes, std::nullopt);
}

// The first loop finishes every name before the second one uses them in messages and as the issuer
// of codes. Within the second loop card_check comes last, so it tries the card with its fields
// already cut to size.
void post_pass(ImportSet& set) {
    std::map<std::tuple<std::string, std::optional<std::string>, std::string>, std::size_t> seen;
    for (auto& imp : set.items) {
        // Groups are keys too (of the preview's counts, of the vaults made):
        // UTF-8 before the names within them are made unique.
        imp.group = text::utf8_lossy(imp.group);
        if (imp.subgroup) imp.subgroup = text::utf8_lossy(*imp.subgroup);
        std::string name = clean_item_name(imp.name);
        // Names need to be unique only within the same group and subgroup. A second "Mail" there
        // becomes "Mail (2)", while one in another group keeps its name.
        std::size_t n = ++seen[{imp.group, imp.subgroup, name}];
        imp.name = n == 1 ? std::move(name) : with_suffix(name, fmt::format(" ({})", n), max_name_chars);
    }
    for (auto& imp : set.items) {
        one_time_code(imp, set);
        custom_fields(imp.item);
        card_check(imp, set);
    }
}

}  // namespace tb::devtools::import
