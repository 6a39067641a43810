// Importing items from other managers' files: the sources, the parsed set and
// the report, the shared reading helpers, and the .env, 1Password CSV and
// Bitwarden CSV readers.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "crypto.hpp"
#include "error.hpp"
#include "ids.hpp"
#include "json.hpp"
#include "secrets.hpp"
#include "time.hpp"

namespace tb::totp {
struct Totp;
}

namespace tb::secrets {
struct SecretsBook;
}

namespace tb::devtools::import {

// The format of an import file.
struct Source {
    enum Value : std::uint8_t {
        dotenv, one_password1pux, one_password_csv, bitwarden_json, bitwarden_csv, chrome_csv, edge_csv,
        firefox_csv, apple_passwords_csv, last_pass_csv, kdbx, kee_pass_csv, tambrel, tambrel_encrypted,
    };

    Value value = dotenv;
    constexpr Source() = default;
    constexpr Source(Value v) : value(v) {}
    constexpr operator Value() const { return value; }

    // The user's format word, compared exactly; none for "" and "auto".
    static Result<std::optional<Source>> parse(std::string_view word);
    std::string_view label() const;
    // The JSON string a source is written as.
    std::string_view name() const;
    bool needs_password() const;
};

// One parsed item waiting to be written.
struct Imported {
    std::string group;  // "" means no group
    std::string name;
    secrets::SecretItem item;
    std::optional<std::string> subgroup;

    friend bool operator==(const Imported&, const Imported&) = default;
};

struct ImportSet {
    std::vector<Imported> items;      // in file order
    std::vector<std::string> skipped;
    std::vector<std::string> otp_manual;
    std::vector<std::string> as_note;
    Source source;

    // Item count per group, "" included, in byte order of the names.
    std::map<std::string, std::size_t> groups() const;
};

// An imported item whose value also lives in other items of the book.
struct ImportDuplicate {
    std::string vault;
    std::string name;
    ItemId item_id;
    std::vector<secrets::ItemLoc> matches;

    static constexpr std::string_view json_name = "ImportDuplicate";
    static constexpr auto json_fields() {
        using namespace tb::json;
        using D = ImportDuplicate;
        return std::tuple{req("vault", &D::vault), req("name", &D::name), req("item_id", &D::item_id),
                          req("matches", &D::matches)};
    }
};

struct ImportReport {
    std::uint64_t added = 0;
    std::uint64_t updated = 0;
    std::uint64_t unchanged = 0;
    std::vector<std::string> renamed;
    std::vector<std::string> vaults_created;
    std::vector<std::string> skipped;
    std::map<std::string, std::uint64_t> targets;
    std::vector<std::string> otp_moved;
    std::vector<std::string> otp_manual;
    std::vector<std::string> as_note;
    std::vector<ImportDuplicate> duplicates;

    static constexpr std::string_view json_name = "ImportReport";
    static constexpr auto json_fields() {
        using namespace tb::json;
        using R = ImportReport;
        return std::tuple{req("added", &R::added),           req("updated", &R::updated),
                          req("unchanged", &R::unchanged),   req("renamed", &R::renamed),
                          req("vaults_created", &R::vaults_created), req("skipped", &R::skipped),
                          req("targets", &R::targets),       req("otp_moved", &R::otp_moved),
                          req("otp_manual", &R::otp_manual), req("as_note", &R::as_note),
                          req("duplicates", &R::duplicates)};
    }
};

// An item name a program can take as an environment variable name.
bool injectable(std::string_view name);

// The source a file looks like, from its name and its bytes.
Result<Source> detect(std::string_view file_name, std::span<const std::uint8_t> bytes);
// The file read by the reader of `source`; a source that needs a password
// fails without one.
Result<ImportSet> parse_with(Source source, std::span<const std::uint8_t> bytes,
                             const std::optional<crypto::SecretString>& password);
Result<ImportSet> parse(Source source, std::span<const std::uint8_t> bytes);
// What every reader's items go through: unique names, one-time codes out of
// notes, custom fields within the item limits, refused cards kept as notes.
void post_pass(ImportSet& set);

// ---- writing a parsed set into the book ----

struct ImportTarget {
    struct Vault {
        ProjectId vault;
        EnvId slot;
    };
    std::optional<Vault> vault;  // none: one vault per group
};

struct Comparison {
    enum Kind : std::uint8_t { same, different, merged };
    Kind kind = different;
    std::optional<secrets::SecretItem> item;  // the stored item with the code added, for merged
};

// On failure the book may hold part of the set; callers work on a copy.
Result<ImportReport> apply(secrets::SecretsBook& book, const ImportSet& set, const ImportTarget& target,
                           bool overwrite, const Clock& clock = Clock::system());
Comparison compare(const secrets::SecretItem& stored, const secrets::SecretItem& imported);
// The vault name a group is imported into.
std::string clean_label(std::string_view group);
// `base` followed by `suffix`, the base cut so the whole has at most
// `max_chars` characters.
std::string with_suffix(std::string_view base, std::string_view suffix, std::size_t max_chars);
// The longest name an imported item gets.
inline constexpr std::size_t max_name_chars = 200;

// ---- shared reading helpers ----

// What an export may cost, counted as it is read: JSON values and member
// names, CSV cells in one record and in the whole file. Each is far above
// what a real export of 100,000 items holds.
inline constexpr std::size_t max_json_values = std::size_t{1} << 22;
inline constexpr std::size_t max_csv_row_cells = 1024;
inline constexpr std::size_t max_csv_cells = std::size_t{1} << 21;

using CsvRow = std::vector<crypto::SecretString>;
struct CsvRows {
    std::map<std::string, std::size_t> header;  // trimmed, lower-cased name -> column
    std::vector<CsvRow> rows;                   // the records after the header
};

// A whole CSV file (comma, double quotes, ragged records); fails with
// Format "bad CSV: {}".
Result<CsvRows> csv_rows(std::string_view bytes);
// The trimmed cell of the first name that is a column; none when that cell
// is empty or missing.
std::optional<std::string> col(const std::map<std::string, std::size_t>& header, const CsvRow& row,
                               std::initializer_list<std::string_view> names);

// A note line "{label}: {value}".
using NoteLine = std::pair<std::string, std::string>;
std::string lines_of(const std::optional<std::string>& note, std::span<const NoteLine> lines);
// The same; none when the result is empty.
std::optional<std::string> note_with(const std::optional<std::string>& note, std::span<const NoteLine> lines);

// A JSON value as text, as the readers of JSON exports take it.
std::optional<std::string> str_of(const json::Value& v);
// id -> name of every {"id": text, "name": text} element of an array.
std::unordered_map<std::string, std::string> id_names(const json::Value& array);

inline constexpr std::string_view otp_prefix = "One-time password: ";
inline constexpr std::string_view otp_label = "One-time password";

// Takes the one-time-code lines out of a text: the first usable code goes
// to `found`, repeats of it are dropped, anything else stays with a message.
std::string take_otp_lines(std::string_view text, std::optional<totp::Totp>& found,
                           std::vector<std::string>& messages);
// Whether an item's value may hold one-time-code lines.
bool texty(const secrets::SecretItem& item);
// take_otp_lines over the item's note (dropped when nothing is left) and,
// when texty, its value.
void take_item_otp_lines(secrets::SecretItem& item, std::optional<totp::Totp>& found,
                         std::vector<std::string>& messages);
// A name an imported item can be stored under.
std::string clean_item_name(std::string_view name);

// ---- 1Password .1pux ----

inline constexpr std::size_t max_1pux_data = std::size_t{256} << 20;
// The largest import source read from a file, the same bound.
inline constexpr std::size_t max_source_size = max_1pux_data;
// The archive's "export.data" is read through `max_data` bytes at most.
Result<void> one_password_1pux(std::span<const std::uint8_t> bytes, ImportSet& set,
                               std::size_t max_data = max_1pux_data, const Clock& clock = Clock::system());
// One exported item as a vault item; none when it holds nothing to import.
std::optional<secrets::SecretItem> one_password_item(const json::Value& item, const Clock& clock = Clock::system());
// A field value's "date" (Unix seconds) as "YYYY-MM-DD", or its "monthYear"
// (YYYYMM) as "MM/YYYY".
std::optional<std::string> one_password_date(const json::Value& value);

// ---- .env, 1Password CSV, Bitwarden CSV ----

using EnvPair = std::pair<std::string, std::string>;
Result<std::vector<EnvPair>> parse_dotenv(std::string_view text);
// The text between an opening quote and its closing one.
std::optional<std::string> strip_quoted(std::string_view text, char quote);
secrets::ItemKind guess_kind(std::string_view name);

// Readers: they append to `set` and fail only when the file cannot be read.
Result<void> dotenv(std::string_view bytes, ImportSet& set, const Clock& clock = Clock::system());
Result<void> one_password_csv(std::string_view bytes, ImportSet& set, const Clock& clock = Clock::system());
Result<void> bitwarden_csv(std::string_view bytes, ImportSet& set, const Clock& clock = Clock::system());
// The unencrypted JSON export; fails only for a document it cannot use at all.
Result<void> bitwarden_json(std::string_view bytes, ImportSet& set, const Clock& clock = Clock::system());

}  // namespace tb::devtools::import
