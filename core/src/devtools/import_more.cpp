/*
 * Recognises which program an export came from, and turns the rows of browser and password manager
 * CSV files into items. chrome_csv, firefox_csv and apple_csv each give each_row a lambda that
 * picks columns by name and fills a LoginRow. login() then decides what the row becomes, adding
 * either an item to set.items or a message to set.skipped. Detection is independent of the
 * readers: it looks only at leading bytes or the header line and returns its answer without
 * touching a set.
 */
#include "devtools/import_more.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <vector>

#include <fmt/format.h>

#include "text.hpp"
#include "url.hpp"

namespace tb::devtools::import_more {

using import::col;
using import::CsvRow;
using secrets::ItemKind;
using secrets::SecretItem;

bool is_kdbx(std::span<const std::uint8_t> bytes) {
    constexpr std::uint8_t signature[] = {0x03, 0xD9, 0xA2, 0x9A};
    // The size test must come first, because std::equal takes its length from signature and would
    // read past the end of a shorter input.
    return bytes.size() >= 4 && std::equal(std::begin(signature), std::end(signature), bytes.begin());
}

// Guesses the source from the header line alone, with names trimmed, unquoted and lower-cased. The
// tests run in order and the first match wins; a header that fits none gives no source.
std::optional<Source> detect_csv(std::string_view name, std::string_view text) {
    if (text.empty()) return std::nullopt;
    std::string_view line = text.substr(0, text.find('\n'));
    if (line.ends_with('\r')) line.remove_suffix(1);
    std::vector<std::string> names;
    for (std::size_t at = 0;;) {
        auto comma = line.find(',', at);
        std::string_view piece = text::trim(line.substr(at, comma == std::string_view::npos ? comma : comma - at));
        while (piece.starts_with('"')) piece.remove_prefix(1);
        while (piece.ends_with('"')) piece.remove_suffix(1);
        names.push_back(text::lower(text::trim(piece)));
        if (comma == std::string_view::npos) break;
        at = comma + 1;
    }
    auto has = [&](std::string_view n) { return std::find(names.begin(), names.end(), n) != names.end(); };
    if (has("httprealm") || has("formactionorigin")) return Source::firefox_csv;
    if (has("grouping") && has("extra")) return Source::last_pass_csv;
    if ((has("group") && has("title") && has("password")) || (has("account") && has("login name")))
        return Source::kee_pass_csv;
    static constexpr std::array<std::string_view, 5> browser = {"name", "url", "username", "password", "note"};
    // True when no column falls outside the browser list. Not all five need be present:
    // "url,username,password" passes, while one extra column such as "totp" fails.
    bool only_browser = std::all_of(names.begin(), names.end(), [](const std::string& n) {
        return std::find(browser.begin(), browser.end(), n) != browser.end();
    });
    // Edge and Chrome files can both pass this header test, so "edge" within name is what
    // separates them.
    if (has("url") && has("password") && only_browser)
        return name.find("edge") != std::string_view::npos ? Source::edge_csv : Source::chrome_csv;
    // Must stay in alphabetical order, because it is compared element by element with the sorted
    // header. The header needs exactly these six columns, in any order; a missing, extra or
    // repeated one fails.
    static constexpr std::array<std::string_view, 6> apple = {"notes", "otpauth", "password",
                                                              "title", "url",     "username"};
    std::sort(names.begin(), names.end());
    if (std::equal(names.begin(), names.end(), apple.begin(), apple.end())) return Source::apple_passwords_csv;
    return std::nullopt;
}

namespace {

// The "timepasswordchanged" cell: signed milliseconds since 1970, decimal
// digits only. Times outside 0000-01-01 .. 9999-12-31 (what RFC 3339 can
// write and read back) give none.
std::optional<Time> firefox_time(const std::optional<std::string>& cell) {
    if (!cell) return std::nullopt;
    // Past 63 bits is far outside the calendar range anyway.
    auto ms = decimal<std::int64_t>(*cell, true);
    if (!ms) return std::nullopt;
    constexpr std::int64_t earliest = -62'167'219'200'000;  // 0000-01-01T00:00:00Z
    constexpr std::int64_t latest = 253'402'300'799'999;    // 9999-12-31T23:59:59.999Z
    // The range is checked before the conversion, so from_unix_ms receives only times within these
    // four-digit years.
    if (*ms < earliest || *ms > latest) return std::nullopt;
    return Time::from_unix_ms(*ms);
}

// Calls row once per data row with a getter that takes one or more column names. The getter refers
// to csv and the current row, so it must not be kept after the call returns.
template <class Row>
Result<void> each_row(std::string_view bytes, Row row) {
    auto csv = TRY(import::csv_rows(bytes));
    for (const CsvRow& r : csv.rows)
        row([&](std::initializer_list<std::string_view> names) { return col(csv.header, r, names); });
    return {};
}

}  // namespace

// The group comes from the caller here, while the Firefox and Apple readers use a fixed one.
Result<void> chrome_csv(std::string_view bytes, std::string_view group, ImportSet& set, const Clock& clock) {
    return each_row(bytes, [&](auto get) {
        login(set, group,
              {.name = get({"name"}).value_or(""),
               .url = get({"url", "origin"}),
               .username = get({"username"}),
               .password = get({"password"}),
               .notes = get({"note", "notes"})},
              clock);
    });
}

// Passes no name, so login() names each item after the host in its url.
Result<void> firefox_csv(std::string_view bytes, ImportSet& set, const Clock& clock) {
    return each_row(bytes, [&](auto get) {
        auto url = get({"url"});
        if (url && url->size() > 8 && url->starts_with("chrome://")) {
            set.skipped.push_back(*url + ": Firefox's own account");
            return;
        }
        login(set, "Firefox",
              {.url = std::move(url),
               .username = get({"username"}),
               .password = get({"password"}),
               .changed = firefox_time(get({"timepasswordchanged"}))},
              clock);
    });
}

Result<void> apple_csv(std::string_view bytes, ImportSet& set, const Clock& clock) {
    return each_row(bytes, [&](auto get) {
        login(set, "Apple Passwords",
              {.name = get({"title"}).value_or(""),
               .url = get({"url"}),
               .username = get({"username"}),
               .password = get({"password"}),
               .notes = get({"notes"}),
               .otp = get({"otpauth"})},
              clock);
    });
}

// A row with a password or one-time code becomes a password item, a row with only notes becomes a
// note, and a row with none of these is skipped.
void login(ImportSet& set, std::string_view group, LoginRow row, const Clock& clock) {
    std::vector<import::NoteLine> extra;
    if (row.otp) extra.emplace_back(std::string(import::otp_label), *row.otp);
    std::string name;
    if (!text::trim(row.name).empty()) name = std::move(row.name);
    else if (row.url) name = host_name(*row.url).value_or("");

    SecretItem item = SecretItem::make("", clock);
    // A known change time replaces both timestamps of the new item.
    if (row.changed) {
        item.updated_at = *row.changed;
        item.value_changed_at = *row.changed;
    }
    // This tests whether the cells are present, not whether they hold text. A row with only a
    // one-time code gives a password item with an empty value, and the code goes into its note
    // through extra.
    if (row.password || row.otp) {
        item.kind = ItemKind::password;
        item.value = std::move(row.password).value_or("");
        item.note = import::note_with(row.notes, extra);
    } else if (row.notes) {
        // No one-time code can be lost here, since a row that has one takes the branch above.
        item.kind = ItemKind::note;
        item.value = std::move(*row.notes);
    } else {
        set.skipped.push_back(fmt::format("{}: no password", name.empty() ? "(untitled)" : name));
        return;
    }
    item.username = std::move(row.username);
    item.url = std::move(row.url);
    set.items.push_back({std::string(group), std::move(name), std::move(item), std::nullopt});
}

std::optional<std::string> host_name(std::string_view address) {
    auto u = url::Url::parse(address);
    if (!u || !u->host || u->host->empty()) return std::nullopt;
    std::string_view host = *u->host;
    if (host.starts_with("www.")) host.remove_prefix(4);
    return std::string(host);
}

}  // namespace tb::devtools::import_more
