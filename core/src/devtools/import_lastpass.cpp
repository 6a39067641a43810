// The LastPass CSV reader: logins through the shared login builder, secure
// notes plain or typed ("NoteType:" bodies of label: value lines).
#include <algorithm>
#include <array>
#include <chrono>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "devtools/import_more.hpp"
#include "item_fields.hpp"
#include "text.hpp"

namespace tb::devtools::import_more {

using import::NoteLine;
using secrets::CustomField;
using secrets::FieldKind;
using secrets::ItemKind;
using secrets::SecretItem;

namespace {

// A row is a secure note only when its url cell equals this text exactly; all other rows,
// including those with no url cell, are read as logins.
constexpr std::string_view secure_note_marker = "http://sn";

// Splits text at each LF, dropping a CR that stands right before one. The result is never empty:
// "" gives one empty line, which is why lastpass_csv may call front() on it. "a\r\nb" gives "a"
// and "b". The views point into text, so the string behind it must outlive them unchanged.
std::vector<std::string_view> lines(std::string_view text) {
    std::vector<std::string_view> out;
    for (;;) {
        auto lf = text.find('\n');
        std::string_view line = text.substr(0, lf);
        if (lf == std::string_view::npos) {
            out.push_back(line);
            return out;
        }
        if (line.ends_with('\r')) line.remove_suffix(1);
        out.push_back(line);
        text.remove_prefix(lf + 1);
    }
}

// "May,15,1980" as "1980-05-15"; none for anything else.
std::optional<std::string> day_month_year(std::string_view text) {
    // Splits at each comma and trims the pieces, so "May, 15, 1980" gives the same three parts as
    // "May,15,1980". Any other number of parts is refused.
    std::vector<std::string_view> parts;
    for (std::size_t at = 0;;) {
        auto comma = text.find(',', at);
        parts.push_back(text::trim(text.substr(at, comma == std::string_view::npos ? comma : comma - at)));
        if (comma == std::string_view::npos) break;
        at = comma + 1;
    }
    if (parts.size() != 3) return std::nullopt;
    // Only the month name matters here. The year 2000 is filler to satisfy lastpass_month_year,
    // which refuses years outside 2000 to 2199 and so would turn down a birth year such as 1980.
    auto month = lastpass_month_year(fmt::format("{},2000", parts[0]));
    auto day = decimal<std::uint32_t>(parts[1]);
    auto year = decimal<std::int32_t>(parts[2], true);
    // The 0 to 9999 limit keeps the year at four digits in the formatted result.
    if (!month || !day || !year || *year < 0 || *year > 9999) return std::nullopt;
    // std::chrono::day holds a small unsigned number, so the day is capped at 255 before
    // conversion. The test below reads the uncapped *day, so a day of 300 is still refused.
    std::chrono::year_month_day date{std::chrono::year(*year), std::chrono::month(month->month),
                                     std::chrono::day(std::min<std::uint32_t>(*day, 255))};
    // ok() catches days the month does not have, such as February 30, as well as day 0.
    if (*day > 31 || !date.ok()) return std::nullopt;
    return fmt::format("{:04}-{:02}-{:02}", *year, month->month, *day);
}

using Pair = std::pair<std::string, std::string>;

// A typed note after splitting: pairs keep the order of the note and may repeat a label, and note
// is set only when the "Notes" text is more than whitespace.
struct Body {
    std::vector<Pair> pairs;
    std::optional<std::string> note;
};

Body read_body(std::span<const std::string_view> lines) {
    Body out;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        // Only the first colon separates label from value, so "Hostname:db:5432" gives the value
        // "db:5432".
        auto colon = lines[i].find(':');
        if (colon == std::string_view::npos) continue;
        std::string_view label = text::trim(lines[i].substr(0, colon));
        std::string_view value = lines[i].substr(colon + 1);
        if (label == "Notes") {
            std::string rest(value);
            // "Notes" takes the rest of its own line and all lines after it, colons included. The
            // loop must end there, or note text such as "PIN: ask Bob" would also be read as a
            // pair.
            for (std::size_t j = i + 1; j < lines.size(); ++j) {
                rest += '\n';
                rest += lines[j];
            }
            std::string_view note = text::trim(rest);
            if (!note.empty()) out.note = std::string(note);
            break;
        }
        // bare serves only the blank test: a value of nothing but commas, such as the empty date
        // ",,", is dropped. What gets stored is the trimmed value with its commas, since the date
        // parsers need them.
        std::string_view bare = text::trim(value);
        while (bare.starts_with(',')) bare.remove_prefix(1);
        while (bare.ends_with(',')) bare.remove_suffix(1);
        if (text::trim(bare).empty()) continue;
        // These two labels are discarded even when they have a value.
        if (label == "Language" || label == "Timezone") continue;
        out.pairs.emplace_back(std::string(label), std::string(text::trim(value)));
    }
    return out;
}

// Links a line label to the place its value goes. The keys "value" and "username" first try the
// item's own members; other keys name an entry in item.details.
struct Target {
    std::string_view label;
    std::string_view key;
};

// How one note type maps to an item. fixed is a detail written before the lines are read, and
// targets views one of the static arrays below.
struct DetailsType {
    std::string_view type;
    ItemKind::Value kind;
    std::optional<std::pair<std::string_view, std::string_view>> fixed;
    std::span<const Target> targets;
};

// Labels must match exactly, including case. A label not listed is not lost: details_item keeps it
// as a custom field.
constexpr Target bank_targets[] = {{"Bank Name", "bank_name"},       {"Account Type", "account_type"},
                                   {"Routing Number", "routing_number"}, {"Account Number", "value"},
                                   {"SWIFT Code", "swift"},           {"IBAN Number", "iban"},
                                   {"Pin", "pin"}};
constexpr Target wifi_targets[] = {{"SSID", "ssid"}, {"Password", "value"}, {"Authentication", "security"}};
constexpr Target license_targets[] = {{"License Key", "value"}, {"Licensee", "licensed_to"},
                                      {"Version", "version"},   {"Website", "website"},
                                      {"Purchase Date", "purchased"}, {"Order Number", "order_number"}};
constexpr Target server_targets[] = {{"Hostname", "host"}, {"Username", "username"}, {"Password", "value"}};
constexpr Target database_targets[] = {{"Hostname", "host"},     {"Port", "port"},      {"Database", "database"},
                                       {"Username", "username"}, {"Password", "value"}};
// Neither this table nor passport_targets has a "value" key, so details_item never writes
// item.value for these two types.
constexpr Target licence_targets[] = {{"Number", "number"},
                                      {"Name", "full_name"},
                                      {"Country", "country"},
                                      {"Date of Birth", "birth_date"},
                                      {"Expiration Date", "expires"}};
constexpr Target passport_targets[] = {{"Name", "full_name"},
                                       {"Country", "country"},
                                       {"Number", "number"},
                                       {"Issuing Authority", "authority"},
                                       {"Date of Birth", "birth_date"},
                                       {"Issued Date", "issued"},
                                       {"Expiration Date", "expires"}};

// Looked up by the exact text after "NoteType:". Server and Database share one kind, as do the two
// identity documents, and the fixed pair is what tells them apart.
const DetailsType details_types[] = {
    {"Bank Account", ItemKind::bank_account, std::nullopt, bank_targets},
    {"Wi-Fi Password", ItemKind::wifi, std::nullopt, wifi_targets},
    {"Software License", ItemKind::software_license, std::nullopt, license_targets},
    {"Server", ItemKind::server, std::pair{"server_kind", "ssh"}, server_targets},
    {"Database", ItemKind::server, std::pair{"server_kind", "database"}, database_targets},
    {"Driver's License", ItemKind::id_document, std::pair{"doc_type", "drivers_license"}, licence_targets},
    {"Passport", ItemKind::id_document, std::pair{"doc_type", "passport"}, passport_targets},
};

// Appends without looking for an existing field of that name; details_item does that check itself
// before calling.
void add_field(std::vector<CustomField>& fields, std::string label, std::string value) {
    fields.push_back({std::move(label), std::move(value), FieldKind::text});
}

// Places each pair in the item by its label: first in value or username, then in details, and
// otherwise in a custom field. pairs is taken by value so that its strings can be moved out.
void details_item(const DetailsType& type, std::vector<Pair> pairs, SecretItem& item) {
    item.kind = type.kind;
    if (type.fixed) item.details.emplace(std::string(type.fixed->first), std::string(type.fixed->second));
    // The first custom field with a given name stays; a later pair with the same label adds
    // nothing.
    auto field = [&](Pair& p) {
        bool taken = std::any_of(item.fields.begin(), item.fields.end(),
                                 [&](const CustomField& f) { return f.name == p.first; });
        if (!taken) add_field(item.fields.mut(), std::move(p.first), std::move(p.second));
    };
    for (auto& p : pairs) {
        auto t = std::find_if(type.targets.begin(), type.targets.end(),
                              [&](const Target& t) { return t.label == p.first; });
        if (t == type.targets.end()) {
            field(p);
        } else if (t->key == "value" && item.value.empty()) {
            item.value = std::move(p.second);
        } else if (t->key == "username" && !item.username) {
            item.username = std::move(p.second);
        } else if (item.details.contains(std::string(t->key))) {
            // A detail that is already filled is not overwritten. The later line is kept as a
            // custom field under its own label.
            field(p);
        } else {
            // A value in the month,day,year form is rewritten, so "May,15,1980" becomes
            // "1980-05-15"; other text passes unchanged. p.second is copied here, not moved,
            // because field(p) below still needs the original text if the detail is refused.
            std::string value = day_month_year(p.second).value_or(p.second);
            if (auto ok = item_fields::accept_detail(item.kind, t->key, value))
                item.details.emplace(std::string(t->key), std::move(*ok));
            else field(p);
        }
    }
}

// False when the note has no "Number" line.
bool card_item(std::vector<Pair> pairs, SecretItem& item) {
    // The kind is set before the number is known, so on a false return the item is already partly
    // filled and the caller must replace it. Since read_body drops blank values, an empty
    // "Number:" line also leads to false.
    item.kind = ItemKind::card;
    secrets::CardInfo card;
    bool number = false;
    for (auto& [label, value] : pairs) {
        if (label == "Name on Card") card.holder = std::move(value);
        else if (label == "Number") {
            item.value = std::move(value);
            number = true;
        } else if (label == "Security Code") card.cvv = std::move(value);
        else if (label == "Expiration Date") {
            // "March,2027" gives month 3 and year 2027. A date that cannot be read, or whose year
            // is outside 2000 to 2199, is kept as text in a custom field.
            if (auto when = lastpass_month_year(value)) {
                card.exp_month = when->month;
                card.exp_year = when->year;
            } else {
                add_field(item.fields.mut(), std::move(label), std::move(value));
            }
        } else add_field(item.fields.mut(), std::move(label), std::move(value));
    }
    item.card = std::move(card);
    return number;
}

void identity_item(std::vector<Pair> pairs, SecretItem& item) {
    // Maps line labels to the part names that IdentityInfo::set takes. Phone and the extra address
    // lines are handled apart because several labels share one part.
    static constexpr std::pair<std::string_view, std::string_view> parts[] = {
        {"Title", "title"},         {"First Name", "first_name"},
        {"Middle Name", "middle_name"}, {"Last Name", "last_name"},
        {"Company", "company"},     {"Email Address", "email"},
        {"Address 1", "address1"},  {"City / Town", "city"},
        {"State", "state"},         {"Zip / Postal Code", "postal_code"},
        {"Country", "country"},     {"Birthday", "birthday"},
    };
    item.kind = ItemKind::identity;
    secrets::IdentityInfo id;
    std::vector<std::string> address2;
    for (auto& [label, value] : pairs) {
        auto part = std::find_if(std::begin(parts), std::end(parts), [&](const auto& p) { return p.first == label; });
        if (part != std::end(parts)) {
            (void)id.set(part->second, std::move(value));
        } else if (label == "Phone" || label == "Mobile Phone" || label == "Evening Phone") {
            // The order of lines in the note decides, not the label: the first phone line fills
            // the empty phone part, and once it is filled the others become custom fields under
            // their own labels.
            if (id.phone.empty()) (void)id.set("phone", std::move(value));
            else add_field(item.fields.mut(), std::move(label), std::move(value));
        } else if (label == "Address 2" || label == "Address 3") {
            address2.push_back(std::move(value));
        } else {
            add_field(item.fields.mut(), std::move(label), std::move(value));
        }
    }
    // "Address 2" and "Address 3" lines are joined in note order, so "Flat 3" and "Rear" give
    // "Flat 3, Rear". With no such line the result is an empty string.
    id.address2 = fmt::format("{}", fmt::join(address2, ", "));
    item.identity = std::move(id);
}

}  // namespace

// Reads "May,2027" as month 5 and year 2027. The month must be a full English name in any case, so
// "Jan" gives none, as does text without a comma. day_month_year also uses it to look up month
// names.
std::optional<MonthYear> lastpass_month_year(std::string_view text) {
    static constexpr std::array<std::string_view, 12> months = {"january", "february", "march",     "april",
                                                                "may",     "june",     "july",      "august",
                                                                "september", "october", "november", "december"};
    auto comma = text.find(',');
    if (comma == std::string_view::npos) return std::nullopt;
    std::string name = text::lower(text::trim(text.substr(0, comma)));
    auto month = std::find(months.begin(), months.end(), name);
    auto year = decimal<std::uint16_t>(text::trim(text.substr(comma + 1)));
    if (month == months.end() || !year || *year < 2000 || *year > 2199) return std::nullopt;
    // The position in the list counts from 0 and months from 1: "march" is found at 2 and gives 3.
    return MonthYear{static_cast<std::uint8_t>(month - months.begin() + 1), *year};
}

// Sends each row down one of two paths: logins go to the shared login(), and secure notes are
// built here. Results are appended to set, so entries already in it stay.
Result<void> lastpass_csv(std::string_view bytes, ImportSet& set, const Clock& clock) {
    auto csv = TRY(import::csv_rows(bytes));
    for (const import::CsvRow& row : csv.rows) {
        auto get = [&](std::string_view name) { return import::col(csv.header, row, {name}); };
        std::string name = get("name").value_or("");
        std::string group = "LastPass";
        if (auto grouping = get("grouping")) {
            // Only the topmost folder becomes the group: "Work\Servers" gives "Work". Without a
            // backslash, find returns npos and the whole cell is used; a blank one leaves
            // "LastPass".
            std::string_view top = text::trim(std::string_view(*grouping).substr(0, grouping->find('\\')));
            if (!top.empty()) group = std::string(top);
        }
        auto url = get("url");
        auto extra = get("extra");
        if (url != secure_note_marker) {
            login(set, group,
                  {.name = std::move(name),
                   .url = std::move(url),
                   .username = get("username"),
                   .password = get("password"),
                   .notes = std::move(extra),
                   .otp = get("totp")},
                  clock);
            continue;
        }
        if (!extra) {
            set.skipped.push_back(fmt::format("{}: empty note", name));
            continue;
        }

        SecretItem item = SecretItem::make("", clock);
        // The lines are views into *extra, so extra must not be moved from or changed while body,
        // first or type is in use.
        std::vector<std::string_view> body = lines(*extra);
        std::string_view first = body.front();
        const DetailsType* details = nullptr;
        bool typed = false;
        std::string_view type;
        if (first.starts_with("NoteType:")) {
            // 9 is the length of "NoteType:".
            type = text::trim(first.substr(9));
            auto d = std::find_if(std::begin(details_types), std::end(details_types),
                                  [&](const DetailsType& t) { return t.type == type; });
            if (d != std::end(details_types)) details = &*d;
            // A type that no branch below can handle stays untyped, so its full text is imported
            // as a plain note instead of being taken apart.
            typed = details || type == "Credit Card" || type == "Address";
        }
        bool plain = !typed;
        if (typed) {
            Body parsed = read_body(body);
            item.note = std::move(parsed.note);
            if (details) details_item(*details, std::move(parsed.pairs), item);
            else if (type == "Address") identity_item(std::move(parsed.pairs), item);
            else if (!card_item(std::move(parsed.pairs), item)) {
                // card_item found no number. Starting again from a new item drops the card kind,
                // fields and note set so far, and the plain branch then stores the whole original
                // text.
                item = SecretItem::make("", clock);
                plain = true;
            }
        }
        // This is a separate test, not an else, because a card note without a number arrives here
        // after the typed branch.
        if (plain) {
            std::vector<NoteLine> code;
            if (auto totp = get("totp")) code.emplace_back(std::string(import::otp_label), std::move(*totp));
            item.kind = ItemKind::note;
            item.value = import::lines_of(extra, code);
        }
        set.items.push_back({std::move(group), std::move(name), std::move(item), std::nullopt});
    }
    return {};
}

}  // namespace tb::devtools::import_more
