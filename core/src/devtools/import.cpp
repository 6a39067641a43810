/*
 * Turns .env files and the 1Password and Bitwarden CSV exports into vault items, and holds the
 * reading helpers they are built from. A CSV reader passes its bytes to csv_rows, picks cells by
 * column name through col, and appends one Imported per usable row to the caller's ImportSet, or a
 * line in skipped when a row has nothing to keep. One-time codes are first written as labelled
 * lines into a note or value; take_item_otp_lines later lifts them out, so the label and the
 * prefix it looks for have to agree. A reader parses its whole file before it appends, so a file
 * that fails to parse adds nothing.
 */
#include "devtools/import.hpp"

#include <csv.h>
#include <malloc.h>

#include <algorithm>
#include <limits>
#include <cstdlib>
#include <cstring>

#include <fmt/format.h>

#include "text.hpp"
#include "totp.hpp"

namespace tb::devtools::import {

using secrets::ItemKind;
using secrets::SecretItem;

// ---- sources ----

namespace {

struct SourceInfo {
    std::string_view name;
    std::string_view label;
    bool password;
};

// Indexed directly by Source::Value, so the rows must stay in the order of that enum and each new
// enumerator needs its row at the same position.
constexpr SourceInfo source_info[] = {
    {"dotenv", ".env file", false},
    {"one_password1pux", "1Password export (.1pux)", false},
    {"one_password_csv", "1Password CSV", false},
    {"bitwarden_json", "Bitwarden JSON", false},
    {"bitwarden_csv", "Bitwarden CSV", false},
    {"chrome_csv", "Chrome passwords CSV", false},
    {"edge_csv", "Microsoft Edge passwords CSV", false},
    {"firefox_csv", "Firefox logins CSV", false},
    {"apple_passwords_csv", "Apple Passwords CSV", false},
    {"last_pass_csv", "LastPass CSV", false},
    {"kdbx", "KeePass database (.kdbx)", true},
    {"kee_pass_csv", "KeePass CSV", false},
    {"tambrel", "tambrel export", false},
    {"tambrel_encrypted", "tambrel export (password-protected)", true},
};

struct SourceWords {
    Source::Value source;
    std::initializer_list<std::string_view> words;
};

// Each row names its own source, so the order here is free. A word must appear in one row only,
// since parse takes the first row that holds it.
const SourceWords source_words[] = {
    {Source::dotenv, {"dotenv", "env", ".env"}},
    {Source::one_password1pux, {"1password", "op", "1pux"}},
    {Source::one_password_csv, {"1password-csv", "op-csv"}},
    {Source::bitwarden_json, {"bitwarden", "bw", "bitwarden-json"}},
    {Source::bitwarden_csv, {"bitwarden-csv", "bw-csv"}},
    {Source::chrome_csv, {"chrome", "chrome-csv", "chromium", "brave", "opera", "vivaldi"}},
    {Source::edge_csv, {"edge", "edge-csv"}},
    {Source::firefox_csv, {"firefox", "firefox-csv"}},
    {Source::apple_passwords_csv, {"apple", "apple-passwords", "safari", "icloud", "keychain"}},
    {Source::last_pass_csv, {"lastpass", "lastpass-csv", "lp"}},
    {Source::kdbx, {"keepass", "keepassxc", "kdbx"}},
    {Source::kee_pass_csv, {"keepass-csv", "keepassxc-csv"}},
    {Source::tambrel, {"tambrel", "tambrel-json"}},
    {Source::tambrel_encrypted, {"tambrel-encrypted", "tbexport"}},
};

}  // namespace

Result<std::optional<Source>> Source::parse(std::string_view word) {
    if (word.empty() || word == "auto") return std::optional<Source>{};
    for (const auto& [source, words] : source_words)
        if (std::find(words.begin(), words.end(), word) != words.end()) return std::optional<Source>{source};
    // The list in this message is written by hand; a word added to source_words does not show up
    // here by itself.
    return fail(Error::Kind::Format, fmt::format("unknown import format {} (auto, dotenv, 1password, 1password-csv, "
                                           "bitwarden, bitwarden-csv, chrome, edge, firefox, apple, lastpass, "
                                           "keepass, keepass-csv, tambrel)",
                                           word));
}

// The value is used as an index without a range check, so a Source must hold one of the
// enumerators.
std::string_view Source::label() const { return source_info[value].label; }
std::string_view Source::name() const { return source_info[value].name; }
bool Source::needs_password() const { return source_info[value].password; }

std::map<std::string, std::size_t> ImportSet::groups() const {
    std::map<std::string, std::size_t> out;
    for (const auto& i : items) ++out[i.group];
    return out;
}

bool injectable(std::string_view name) { return item_fields::is_env_var_name(name); }

// ---- CSV ----

namespace {

constexpr std::string_view bom = "\xEF\xBB\xBF";

// libcsv keeps each field in a growing buffer of its own; these make sure no
// cell (a password, say) stays behind in freed memory.
// libcsv grows its field buffer by a fixed step; the block grows to at
// least twice its size instead, and a request that fits keeps the block, so
// a long field costs linear time. The old block is wiped before it goes.
void* wiping_realloc(void* old, std::size_t n) {
    // The usable size can be larger than what was asked for. Working with it means the copy and
    // the wipe cover the whole block, including bytes past the requested length.
    std::size_t had = old ? malloc_usable_size(old) : 0;
    if (old && n <= had) return old;
    std::size_t want = n;
    // Example: with 136 usable bytes and a request for 264, want becomes 272. The test against
    // half the maximum keeps the doubling from wrapping around.
    if (old && had <= std::numeric_limits<std::size_t>::max() / 2) want = std::max(n, 2 * had);
    void* fresh = std::malloc(want);
    // When the doubled size cannot be had, the exact size is tried before giving up.
    if (!fresh && want > n) fresh = std::malloc(want = n);
    // As with realloc, the old block stays valid and owned by the parser on failure; csv_free
    // releases it later through wiping_free.
    if (!fresh) return nullptr;
    if (old) {
        std::memcpy(fresh, old, std::min(had, n));
        crypto::wipe(old, had);
        std::free(old);
    }
    return fresh;
}

// Pairs with wiping_realloc: both work on malloc blocks, and the size must be read and wiped
// before the block is released.
void wiping_free(void* p) {
    if (!p) return;
    crypto::wipe(p, malloc_usable_size(p));
    std::free(p);
}

// The state behind the two libcsv callbacks, which reach it through their void pointer. Fields
// gather in row until on_row moves it to records; cells counts over the whole file, header
// included.
struct CsvReader {
    std::vector<CsvRow> records;
    CsvRow row;
    std::size_t cells = 0;
    std::optional<std::string> refused;  // a budget went past; nothing more is kept

    static void on_field(void* s, std::size_t len, void* self) {
        auto* r = static_cast<CsvReader*>(self);
        // A callback cannot stop csv_parse, so after a refusal the rest of the block is parsed but
        // dropped, and the loop in csv_rows ends before the next block.
        if (r->refused) return;
        // Tested before the cell is added, so a record may hold exactly max_csv_row_cells. The
        // record number in the message starts at 1 and counts the header as record 1.
        if (r->row.size() >= max_csv_row_cells) {
            r->refused = fmt::format("bad CSV: record {} has more than {} cells", r->records.size() + 1,
                                     max_csv_row_cells);
            return;
        }
        if (++r->cells > max_csv_cells) {
            r->refused = fmt::format("bad CSV: more than {} cells", max_csv_cells);
            return;
        }
        // An empty field may come without a buffer.
        if (len == 0) r->row.emplace_back();
        else r->row.emplace_back(static_cast<const char*>(s), len);
    }
    static void on_row(int, void* self) {
        auto* r = static_cast<CsvReader*>(self);
        if (r->refused) return;
        r->records.push_back(std::move(r->row));
        // A moved-from vector has an unspecified state, so it is emptied explicitly before the
        // next record.
        r->row.clear();
    }
};

// The views point into text, which must outlive them. "a\r\n\nb" gives "a", "" and "b". A final
// newline adds no empty last line, so text joined again from these lines ends without it, and a
// carriage return goes only when a line feed follows.
std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> out;
    while (!text.empty()) {
        auto lf = text.find('\n');
        std::string_view line = text.substr(0, lf);
        if (line.ends_with('\r') && lf != std::string_view::npos) line.remove_suffix(1);
        out.push_back(line);
        if (lf == std::string_view::npos) break;
        text.remove_prefix(lf + 1);
    }
    return out;
}

}  // namespace

Result<CsvRows> csv_rows(std::string_view bytes) {
    // Left in place, the mark would sit in front of the first column name.
    if (bytes.starts_with(bom)) bytes.remove_prefix(bom.size());
    if (!text::is_utf8(bytes)) return fail(Error::Kind::Format, "bad CSV: not UTF-8 text");
    csv_parser p;
    // The strict flags turn misplaced quotes into parse errors, and make csv_fini fail on a quoted
    // field still open at the end of the file.
    if (csv_init(&p, CSV_STRICT | CSV_STRICT_FINI) != 0) return fail(Error::Kind::Format, "bad CSV: out of memory");
    csv_set_realloc_func(&p, wiping_realloc);
    csv_set_free_func(&p, wiping_free);
    CsvReader reader;
    // In blocks, so a file past a budget stops soon after it.
    constexpr std::size_t block = 64 * 1024;
    bool ok = true;
    for (std::size_t at = 0; ok && !reader.refused && at < bytes.size(); at += block) {
        std::size_t n = std::min(block, bytes.size() - at);
        // csv_parse returns the number of bytes it took; fewer than n means it stopped at an
        // error.
        ok = csv_parse(&p, bytes.data() + at, n, CsvReader::on_field, CsvReader::on_row, &reader) == n;
    }
    // csv_fini delivers the last record when the file does not end in a newline. It can call
    // on_field and so set refused itself, which is why the budget message is looked at only after
    // this.
    ok = ok && (reader.refused || csv_fini(&p, CsvReader::on_field, CsvReader::on_row, &reader) == 0);
    int err = csv_error(&p);
    csv_free(&p);
    if (!ok) return fail(Error::Kind::Format, fmt::format("bad CSV: {}", csv_strerror(err)));
    if (reader.refused) return fail(Error::Kind::Format, *reader.refused);

    CsvRows out;
    // An empty file is not an error: it gives no columns and no rows.
    if (reader.records.empty()) return out;
    const CsvRow& names = reader.records.front();
    // When two columns share a name after trimming and lower-casing, the later one wins.
    for (std::size_t i = 0; i < names.size(); ++i) out.header[text::lower(text::trim(names[i]))] = i;
    // Starts after the header record, so names stays intact while the other records are moved out.
    out.rows.assign(std::make_move_iterator(reader.records.begin() + 1),
                    std::make_move_iterator(reader.records.end()));
    return out;
}

std::optional<std::string> col(const std::map<std::string, std::size_t>& header, const CsvRow& row,
                               std::initializer_list<std::string_view> names) {
    // The names must be given in lower case, as the header is stored that way. The first name that
    // is a column decides: asked for title then name, a row with an empty title cell gives none
    // even if its name cell is filled.
    for (std::string_view name : names) {
        auto it = header.find(std::string(name));
        if (it == header.end()) continue;
        // Records may be shorter than the header; a missing cell counts as empty.
        if (it->second >= row.size()) return std::nullopt;
        std::string_view cell = text::trim(row[it->second]);
        if (cell.empty()) return std::nullopt;
        return std::string(cell);
    }
    return std::nullopt;
}

// ---- notes and JSON values ----

std::string lines_of(const std::optional<std::string>& note, std::span<const NoteLine> lines) {
    // Note "a" with the line {"One-time password", "K"} becomes "a\nOne-time password: K". The
    // colon and space complete otp_prefix, which is how take_otp_lines recognises the line again.
    std::string out = note.value_or("");
    for (const auto& [label, value] : lines) {
        if (!out.empty()) out += '\n';
        out += label;
        out += ": ";
        out += value;
    }
    return out;
}

std::optional<std::string> note_with(const std::optional<std::string>& note, std::span<const NoteLine> lines) {
    std::string out = lines_of(note, lines);
    if (out.empty()) return std::nullopt;
    return out;
}

std::optional<std::string> str_of(const json::Value& v) {
    if (v.is_string()) {
        const auto& s = v.get_ref<const std::string&>();
        if (s.empty()) return std::nullopt;
        return s;
    }
    if (v.is_boolean()) return std::string(v.get<bool>() ? "true" : "false");
    if (v.is_number()) return v.dump();
    if (!v.is_object()) return std::nullopt;
    // The keys are tried in this order, and one whose value gives no text does not end the search:
    // {"string": "", "value": "x"} gives "x".
    for (const char* key : {"privateKey", "email_address", "string", "concealed", "url", "totp", "value"}) {
        auto it = v.find(key);
        if (it == v.end()) continue;
        if (auto s = str_of(*it)) return s;
    }
    // An object with one member is unwrapped whatever its key, so {"other": 5} gives "5". Arrays
    // and null give none.
    if (v.size() == 1) return str_of(v.begin().value());
    return std::nullopt;
}

std::unordered_map<std::string, std::string> id_names(const json::Value& array) {
    std::unordered_map<std::string, std::string> out;
    if (!array.is_array()) return out;
    for (const auto& e : array) {
        if (!e.is_object()) continue;
        auto id = e.find("id");
        auto name = e.find("name");
        // Elements without both texts are passed over; for a repeated id the last name stays.
        if (id == e.end() || name == e.end() || !id->is_string() || !name->is_string()) continue;
        out[id->get<std::string>()] = name->get<std::string>();
    }
    return out;
}

// ---- one-time codes and names ----

std::string take_otp_lines(std::string_view text, std::optional<totp::Totp>& found,
                           std::vector<std::string>& messages) {
    std::string out;
    bool first = true;
    // Joins by a flag and not by whether out is empty, so a blank first line is kept: the lines ""
    // and "b" give "\nb".
    auto keep = [&](std::string_view line) {
        if (!first) out += '\n';
        first = false;
        out += line;
    };
    for (std::string_view line : split_lines(text)) {
        if (!line.starts_with(otp_prefix)) {
            keep(line);
            continue;
        }
        // With nothing found yet and a usable key K, "a\nOne-time password: K\nb" comes back as
        // "a\nb" and K goes to found. A key that cannot be parsed keeps its line, so nothing is
        // lost.
        auto code = totp::Totp::parse(line.substr(otp_prefix.size()));
        if (!code) {
            const Error& e = code.error();
            messages.push_back(fmt::format("two-factor key is not a standard TOTP key ({}); left in the note",
                                           e.is(Error::Kind::Format) ? e.message() : e.text()));
            keep(line);
        } else if (!found) {
            found = std::move(*code);
        } else if (!found->same_key(*code)) {
            messages.push_back("has more than one two-factor key; the extra one is left in the note");
            keep(line);
        }
    }
    return out;
}

bool texty(const SecretItem& item) {
    return item.kind == ItemKind::note || item.value.find('\n') != std::string::npos ||
           item.value.starts_with(otp_prefix);
}

void take_item_otp_lines(SecretItem& item, std::optional<totp::Totp>& found, std::vector<std::string>& messages) {
    // The note goes first, so its code wins when the value holds a different one; that one then
    // stays in the value with a message.
    if (item.note) {
        std::string note = take_otp_lines(*item.note, found, messages);
        if (note.empty()) item.note.reset();
        else item.note = std::move(note);
    }
    if (texty(item)) item.value = crypto::SecretString(take_otp_lines(item.value, found, messages));
}

std::string clean_item_name(std::string_view name) {
    // Trimmed after cleaning, so a name that is left with only blanks also becomes "Untitled".
    // Different names can end up equal here; uniqueness is not handled.
    std::string cleaned(text::trim(item_fields::clean_name_part(name, 200)));
    if (cleaned.empty()) return "Untitled";
    return cleaned;
}

// ---- .env ----

namespace {

// A double quote in s that no backslash escapes.
bool has_closing_double(std::string_view s) {
    for (std::size_t i = 0; i < s.size(); ++i) {
        // Skips the escaped character: a\" has no closing quote, while a\\" has one, because the
        // second backslash is used up by the first.
        if (s[i] == '\\') ++i;
        else if (s[i] == '"') return true;
    }
    return false;
}

// Tells parse_dotenv whether a value goes on in the following lines. Backslashes matter only
// inside double quotes; in single quotes the next single quote closes.
bool open_quote(std::string_view value) {
    if (value.starts_with('"')) return !has_closing_double(value.substr(1));
    if (value.starts_with('\'')) return value.substr(1).find('\'') == std::string_view::npos;
    return false;
}

std::string unescape(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        // A backslash at the very end has nothing to escape and is kept as it is.
        if (s[i] != '\\' || i + 1 == s.size()) {
            out += s[i];
            continue;
        }
        char c = s[++i];
        // Any other escaped character stands for itself, which covers \" and \\.
        out += c == 'n' ? '\n' : c == 'r' ? '\r' : c == 't' ? '\t' : c;
    }
    return out;
}

}  // namespace

// Text after the closing quote is ignored, so "a" # note gives a, and "" gives an empty text, not
// none. Escapes are passed over but left in the result for unescape.
std::optional<std::string> strip_quoted(std::string_view text, char quote) {
    if (text.size() < 2 || text.front() != quote) return std::nullopt;
    for (std::size_t i = 1; i < text.size(); ++i) {
        if (quote == '"' && text[i] == '\\') ++i;
        else if (text[i] == quote) return std::string(text.substr(1, i - 1));
    }
    return std::nullopt;
}

Result<std::vector<EnvPair>> parse_dotenv(std::string_view text) {
    std::vector<std::string_view> lines = split_lines(text);
    std::vector<EnvPair> out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::string_view line = text::trim(lines[i]);
        if (line.empty() || line.starts_with('#')) continue;
        if (line.starts_with("export ")) line.remove_prefix(7);
        // Splits at the first equals sign, so A=b=c has the value b=c.
        auto eq = line.find('=');
        if (eq == std::string_view::npos) return fail(Error::Kind::Format, fmt::format("line {}: expected KEY=VALUE", i + 1));
        std::string key(text::trim(line.substr(0, eq)));
        std::string value(text::trim(line.substr(eq + 1)));
        if (open_quote(value)) {
            const char quote = value.front();
            while (i + 1 < lines.size()) {
                // Advances the outer index too, so continuation lines are not read again as pairs.
                // They are added untrimmed, which keeps the indentation inside a quoted value.
                std::string_view next = lines[++i];
                value += '\n';
                value += next;
                bool closed = quote == '"' ? has_closing_double(next) : next.find('\'') != std::string_view::npos;
                if (closed) break;
            }
            value = std::string(text::trim(value));
        }
        // Quoted forms are tried first so that a # inside quotes survives. In an unquoted value a
        // comment needs a space before it: a#b stays whole, a #b gives a.
        if (auto inner = strip_quoted(value, '"')) {
            value = unescape(*inner);
        } else if (auto literal = strip_quoted(value, '\'')) {
            value = std::move(*literal);
        } else if (auto hash = value.find(" #"); hash != std::string::npos) {
            value = std::string(text::trim(std::string_view(value).substr(0, hash)));
        }
        out.emplace_back(std::move(key), std::move(value));
    }
    return out;
}

ItemKind guess_kind(std::string_view name) {
    std::string up = text::upper(name);
    auto has = [&](std::string_view part) { return up.find(part) != std::string::npos; };
    // Tested before the key words, so AUTH_PASSWORD is a password although it contains AUTH. PWD
    // counts only as the ending _PWD.
    if (has("PASSWORD") || has("PASSWD") || up.ends_with("_PWD")) return ItemKind::password;
    for (std::string_view part : {"KEY", "TOKEN", "SECRET", "CREDENTIAL", "AUTH"})
        if (has(part)) return ItemKind::api_key;
    return ItemKind::text;
}

Result<void> dotenv(std::string_view bytes, ImportSet& set, const Clock& clock) {
    if (!text::is_utf8(bytes)) return fail(Error::Kind::Format, "the .env file is not UTF-8 text");
    auto pairs = TRY(parse_dotenv(bytes));
    for (auto& [key, value] : pairs) {
        // A reference points to a secret and is not one itself, so it is listed as skipped. The
        // message names the key, not the value.
        if (item_fields::SecretRef::looks_like(value)) {
            set.skipped.push_back(key + ": its value is a tb:// reference");
            continue;
        }
        SecretItem item = SecretItem::make(std::move(value), clock);
        // Must come before the next line, which moves key away.
        item.kind = guess_kind(key);
        set.items.push_back({"", std::move(key), std::move(item), std::nullopt});
    }
    return {};
}

// ---- 1Password CSV and Bitwarden CSV ----

namespace {

std::vector<NoteLine> code_line(const std::optional<std::string>& code) {
    if (!code) return {};
    return {{std::string(otp_label), *code}};
}

// Lines "name: value" of a Bitwarden "fields" cell; other lines are ignored.
std::vector<secrets::CustomField> bitwarden_fields(const std::optional<std::string>& cell) {
    std::vector<secrets::CustomField> out;
    if (!cell) return out;
    for (std::string_view line : split_lines(*cell)) {
        // Splits at the first colon only, so "at: 10:30" gives the name "at" and the value
        // "10:30".
        auto colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        std::string_view name = text::trim(line.substr(0, colon)), value = text::trim(line.substr(colon + 1));
        if (name.empty() || value.empty()) continue;
        out.push_back({std::string(name), std::string(value), secrets::FieldKind::text});
    }
    return out;
}

}  // namespace

Result<void> one_password_csv(std::string_view bytes, ImportSet& set, const Clock& clock) {
    auto csv = TRY(csv_rows(bytes));
    for (const CsvRow& row : csv.rows) {
        auto get = [&](std::initializer_list<std::string_view> names) { return col(csv.header, row, names); };
        std::string name = get({"title", "name"}).value_or("");
        auto code = get({"otpauth", "one-time password", "totp"});
        auto notes = get({"notes", "notesplain"});
        auto password = get({"password"});
        SecretItem item = SecretItem::make("", clock);
        // Without a password the notes and code become the value of a note item; with one they go
        // into its note. A row that has neither is skipped.
        if (!password) {
            if (!notes && !code) {
                set.skipped.push_back(name + ": no password or notes");
                continue;
            }
            item.kind = ItemKind::note;
            item.value = lines_of(notes, code_line(code));
        } else {
            item.kind = ItemKind::password;
            item.value = std::move(*password);
            item.note = note_with(notes, code_line(code));
        }
        item.username = get({"username", "login"});
        item.url = get({"url", "website", "urls"});
        set.items.push_back({"1Password", std::move(name), std::move(item), std::nullopt});
    }
    return {};
}

Result<void> bitwarden_csv(std::string_view bytes, ImportSet& set, const Clock& clock) {
    auto csv = TRY(csv_rows(bytes));
    for (const CsvRow& row : csv.rows) {
        auto get = [&](std::initializer_list<std::string_view> names) { return col(csv.header, row, names); };
        std::string name = get({"name"}).value_or("");
        std::string group = get({"folder", "collections"}).value_or("Bitwarden");
        auto code = get({"login_totp"});
        auto fields = bitwarden_fields(get({"fields"}));
        auto notes = get({"notes"});
        auto password = get({"login_password"});
        SecretItem item = SecretItem::make("", clock);
        if (!password) {
            std::string text = lines_of(notes, code_line(code));
            // Custom fields alone are enough to keep a row; the item is then a note with an empty
            // value.
            if (text.empty() && fields.empty()) {
                set.skipped.push_back(name + ": nothing to import");
                continue;
            }
            item.kind = ItemKind::note;
            item.value = std::move(text);
        } else {
            item.kind = ItemKind::password;
            item.value = std::move(*password);
            item.username = get({"login_username"});
            if (auto uri = get({"login_uri"})) {
                // The first of several addresses.
                std::string first = uri->substr(0, uri->find(','));
                // An address cell that starts with a comma gives an empty first part, and the item
                // is left without a url.
                if (!first.empty()) item.url = std::move(first);
            }
            item.note = note_with(notes, code_line(code));
        }
        item.fields = std::move(fields);
        set.items.push_back({std::move(group), std::move(name), std::move(item), std::nullopt});
    }
    return {};
}

}  // namespace tb::devtools::import
