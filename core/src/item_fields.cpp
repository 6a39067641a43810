#include "item_fields.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <limits>
#include <map>
#include <vector>

#include "record_codec.hpp"
#include "secrets.hpp"
#include "text.hpp"

namespace tb::item_fields {

using secrets::ItemKind;
using secrets::SecretItem;

namespace {

constexpr std::string_view middle_dot = " \u00b7 ";
constexpr std::string_view bullets = "\u2022\u2022\u2022\u2022";

// Unsigned decimal with an optional leading "+", as standard unsigned parsing reads it.
template <class T>
std::optional<T> parse_unsigned(std::string_view s) {
    if (s.starts_with('+')) s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    std::uint64_t n = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + static_cast<std::uint64_t>(c - '0');
        if (n > std::numeric_limits<T>::max()) return std::nullopt;
    }
    return static_cast<T>(n);
}

bool all_ascii_digits(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string join_nonempty(std::initializer_list<std::string> parts, std::string_view sep) {
    std::string out;
    for (const auto& p : parts) {
        if (p.empty()) continue;
        if (!out.empty()) out += sep;
        out += p;
    }
    return out;
}

std::chrono::sys_days today(Time now) {
    auto days = now.secs >= 0 ? now.secs / 86400 : (now.secs - 86399) / 86400;
    return std::chrono::sys_days(std::chrono::days(days));
}

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar, any year.
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

std::optional<std::int64_t> days_until(std::chrono::year_month_day date, Time now) {
    if (!date.ok()) return std::nullopt;
    return (std::chrono::sys_days(date) - today(now)).count();
}

// "Y-M-D" with a year of 1-4 digits, month and day of 1-2, a real date.
std::optional<std::chrono::year_month_day> read_ymd(std::string_view s) {
    auto d1 = s.find('-');
    if (d1 == std::string_view::npos) return std::nullopt;
    auto d2 = s.find('-', d1 + 1);
    if (d2 == std::string_view::npos || s.find('-', d2 + 1) != std::string_view::npos) return std::nullopt;
    auto y = s.substr(0, d1), m = s.substr(d1 + 1, d2 - d1 - 1), d = s.substr(d2 + 1);
    auto digits = [](std::string_view p, std::size_t max) {
        return !p.empty() && p.size() <= max && all_ascii_digits(p);
    };
    if (!digits(y, 4) || !digits(m, 2) || !digits(d, 2)) return std::nullopt;
    std::chrono::year_month_day ymd{std::chrono::year(*parse_unsigned<int>(y)),
                                    std::chrono::month(*parse_unsigned<unsigned>(m)),
                                    std::chrono::day(*parse_unsigned<unsigned>(d))};
    if (!ymd.ok()) return std::nullopt;
    return ymd;
}

}  // namespace

// ---- cards ----

std::string normalize_number(std::string_view number) {
    auto chars = text::to_u32(number);
    std::erase_if(chars, [](char32_t c) { return c == U'-' || text::is_white_space(c); });
    return text::to_u8(chars);
}

std::string card_brand(std::string_view number) {
    auto n = normalize_number(number);
    if (n.size() < 2 || !all_ascii_digits(n)) return {};
    auto p = [&](std::size_t k) { return n.size() < k ? 0 : *parse_unsigned<int>(std::string_view(n).substr(0, k)); };
    auto in = [](int v, int lo, int hi) { return v >= lo && v <= hi; };
    const int p2 = p(2), p3 = p(3), p4 = p(4);
    if (p2 == 34 || p2 == 37) return "amex";
    if (in(p2, 51, 55) || in(p4, 2221, 2720)) return "mastercard";
    if (p4 == 6011 || p2 == 65 || in(p3, 644, 649)) return "discover";
    if (in(p4, 3528, 3589)) return "jcb";
    if (p2 == 62) return "unionpay";
    if (p2 == 36 || p2 == 38 || p2 == 39 || in(p3, 300, 305)) return "diners";
    if (n[0] == '4') return "visa";
    if (p2 == 50 || in(p2, 56, 69)) return "maestro";
    return {};
}

std::string_view brand_name(std::string_view brand) {
    static constexpr std::pair<std::string_view, std::string_view> names[] = {
        {"amex", "American Express"}, {"mastercard", "Mastercard"}, {"discover", "Discover"},
        {"jcb", "JCB"},               {"unionpay", "UnionPay"},     {"diners", "Diners Club"},
        {"visa", "Visa"},             {"maestro", "Maestro"},
    };
    for (const auto& [key, name] : names)
        if (key == brand) return name;
    return "Card";
}

bool luhn_ok(std::string_view digits) {
    if (digits.size() < 8 || !all_ascii_digits(digits)) return false;
    int sum = 0;
    bool twice = false;
    for (auto it = digits.rbegin(); it != digits.rend(); ++it, twice = !twice) {
        int d = *it - '0';
        if (twice) d = d * 2 > 9 ? d * 2 - 9 : d * 2;
        sum += d;
    }
    return sum % 10 == 0;
}

std::string last4(std::string_view number) {
    auto chars = text::to_u32(normalize_number(number));
    auto keep = std::min<std::size_t>(chars.size(), 4);
    return text::to_u8(std::u32string_view(chars).substr(chars.size() - keep));
}

Result<Expiry> parse_expiry(std::string_view text) {
    auto bad = [&] { return fail(Error::Kind::Format, fmt::format("expiry {}: use MM/YY", debug_quote(text))); };
    std::vector<std::string> pieces;
    std::u32string piece;
    for (char32_t c : text::to_u32(text::trim(text))) {
        if (c == U'/' || c == U'-' || c == U'.' || text::is_white_space(c)) {
            if (!piece.empty()) pieces.push_back(text::to_u8(piece));
            piece.clear();
        } else {
            piece.push_back(c);
        }
    }
    if (!piece.empty()) pieces.push_back(text::to_u8(piece));

    std::string_view month_text, year_text;
    if (pieces.size() == 1) {
        if (pieces[0].size() != 4 || !all_ascii_digits(pieces[0])) return bad();
        month_text = std::string_view(pieces[0]).substr(0, 2);
        year_text = std::string_view(pieces[0]).substr(2);
    } else if (pieces.size() == 2) {
        bool year_first = pieces[0].size() == 4;
        month_text = pieces[year_first ? 1 : 0];
        year_text = pieces[year_first ? 0 : 1];
    } else {
        return bad();
    }
    auto month = parse_unsigned<std::uint8_t>(month_text);
    auto year = parse_unsigned<std::uint32_t>(year_text);
    if (!month || !year) return bad();
    if (*year < 100) *year += 2000;
    else if (*year < 2000 || *year > 2199) return bad();
    if (*month < 1 || *month > 12) return bad();
    return Expiry{*month, static_cast<std::uint16_t>(*year)};
}

std::string CardInfo::expiry() const {
    if (exp_month && exp_year) return fmt::format("{:02}/{:02}", *exp_month, *exp_year % 100);
    if (exp_month) return fmt::format("{:02}", *exp_month);
    if (exp_year) return std::to_string(*exp_year);
    return {};
}

bool CardInfo::expired(Time now) const {
    std::chrono::year_month_day ymd{today(now)};
    int year = static_cast<int>(ymd.year());
    int month = static_cast<int>(static_cast<unsigned>(ymd.month()));
    if (exp_month && exp_year) return *exp_year < year || (*exp_year == year && *exp_month < month);
    if (exp_year) return *exp_year < year;
    return false;
}

std::optional<std::int64_t> card_expires_in(const SecretItem& item, Time now) {
    if (item.kind != ItemKind::card || !item.card || !item.card->exp_month || !item.card->exp_year)
        return std::nullopt;
    std::int64_t year = *item.card->exp_year;
    unsigned month = *item.card->exp_month;
    // Stored years run to 65535, past what std::chrono::year holds.
    auto first_of_next = month >= 12 ? days_from_civil(year + 1, 1, 1) : days_from_civil(year, month + 1, 1);
    return first_of_next - 1 - today(now).time_since_epoch().count();
}

json::Value card_summary(std::string_view id, std::string_view title, std::string_view location,
                         const SecretItem& item, Time now) {
    const CardInfo card = item.card.value_or(CardInfo{});
    return json::Value{
        {"id", id},
        {"title", title},
        {"location", location},
        {"brand", card_brand(item.value)},
        {"last4", last4(item.value)},
        {"holder", card.holder},
        {"expiry", card.expiry()},
        {"expired", item.card && card.expired(now)},
    };
}

json::Value card_fill(const SecretItem& item) {
    const CardInfo card = item.card.value_or(CardInfo{});
    auto num = [](const auto& o) { return o ? json::Value(*o) : json::Value(nullptr); };
    return json::Value{
        {"number", item.value.view()},    {"holder", card.holder},     {"exp_month", num(card.exp_month)},
        {"exp_year", num(card.exp_year)}, {"cvv", card.cvv.view()}, {"brand", card_brand(item.value)},
    };
}

// ---- identities ----

namespace {

constexpr std::array<std::string_view, 14> part_names{
    "title", "first_name", "middle_name", "last_name", "company", "email", "phone",
    "address1", "address2", "city", "state", "postal_code", "country", "birthday"};

constexpr std::array<std::string IdentityInfo::*, 14> part_members{
    &IdentityInfo::title,    &IdentityInfo::first_name, &IdentityInfo::middle_name, &IdentityInfo::last_name,
    &IdentityInfo::company,  &IdentityInfo::email,      &IdentityInfo::phone,       &IdentityInfo::address1,
    &IdentityInfo::address2, &IdentityInfo::city,       &IdentityInfo::state,       &IdentityInfo::postal_code,
    &IdentityInfo::country,  &IdentityInfo::birthday};

struct PartAlias {
    std::string_view key;
    std::size_t part;
};
constexpr PartAlias part_aliases[] = {
    {"first", 1},  {"given_name", 1},   {"middle", 2},   {"last", 3},     {"family_name", 3},
    {"organization", 4}, {"tel", 6},    {"address", 7},  {"street", 7},   {"region", 10},
    {"province", 10}, {"zip", 11},      {"postcode", 11}, {"birth_date", 13},
};

std::optional<std::size_t> part_index(std::string_view name) {
    for (std::size_t i = 0; i < part_names.size(); ++i)
        if (part_names[i] == name) return i;
    return std::nullopt;
}

}  // namespace

std::span<const std::string_view> identity_parts() { return part_names; }

std::optional<std::string> IdentityInfo::get(std::string_view part) const {
    auto i = part_index(part);
    if (!i) return std::nullopt;
    return this->*part_members[*i];
}

Result<void> IdentityInfo::set(std::string_view key, std::string value) {
    auto i = part_index(key);
    for (const auto& a : part_aliases)
        if (!i && a.key == key) i = a.part;
    if (!i) return fail(Error::Kind::Format, fmt::format("unknown identity field {} ({})", key, fmt::join(part_names, ", ")));
    auto trimmed = text::trim(value);
    if (trimmed.size() != value.size()) value = std::string(trimmed);
    this->*part_members[*i] = std::move(value);
    return {};
}

std::string IdentityInfo::full_name() const { return join_nonempty({first_name, middle_name, last_name}, " "); }

std::string IdentityInfo::summary() const {
    const std::string& place = !address1.empty() ? address1 : !city.empty() ? city : email;
    return join_nonempty({full_name(), place}, middle_dot);
}

bool IdentityInfo::is_empty() const {
    return std::all_of(part_members.begin(), part_members.end(), [&](auto m) { return (this->*m).empty(); });
}

json::Value identity_fill(const SecretItem& item) {
    const IdentityInfo id = item.identity.value_or(IdentityInfo{});
    json::Value out = json::to_value(id);
    for (std::size_t i = 0; i < part_names.size(); ++i)
        if (!out.contains(part_names[i])) out[std::string(part_names[i])] = "";
    out["full_name"] = id.full_name();
    return out;
}

// ---- per-kind details ----

namespace {

constexpr std::string_view providers[] = {"google",   "apple",    "microsoft", "github", "facebook", "x",
                                          "linkedin", "gitlab",   "slack",     "discord", "amazon"};
constexpr std::string_view provider_names[] = {"Google",   "Apple",  "Microsoft", "GitHub",  "Facebook", "X",
                                               "LinkedIn", "GitLab", "Slack",     "Discord", "Amazon"};
constexpr std::string_view wifi_security[] = {"wpa2", "wpa3", "wep", "none"};
constexpr std::string_view yes_no[] = {"true", "false"};
constexpr std::string_view account_types[] = {"checking", "savings", "other"};
constexpr std::string_view doc_types[] = {"passport", "drivers_license", "national_id", "other"};
constexpr std::string_view server_kinds[] = {"ssh", "database", "other"};

constexpr DetailSpec password_specs[] = {{"sign_in_with", "Sign in with", providers}};
constexpr DetailSpec wifi_specs[] = {
    {"ssid", "Network name"}, {"security", "Security", wifi_security}, {"hidden", "Hidden network", yes_no}};
constexpr DetailSpec bank_specs[] = {
    {"bank_name", "Bank"},          {"holder", "Account holder"}, {"account_type", "Account type", account_types},
    {"routing_number", "Routing number"}, {"swift", "SWIFT/BIC"}, {"iban", "IBAN"},
    {"pin", "PIN"}};
constexpr DetailSpec document_specs[] = {
    {"doc_type", "Document type", doc_types}, {"number", "Number"},
    {"full_name", "Full name"},               {"country", "Issuing country"},
    {"authority", "Issuing authority"},       {"issued", "Date of issue", {}, true},
    {"expires", "Expiry date", {}, true},     {"birth_date", "Date of birth", {}, true}};
constexpr DetailSpec license_specs[] = {
    {"product", "Product"},           {"licensed_to", "Licensed to"}, {"email", "Registered email"},
    {"version", "Version"},           {"purchased", "Purchase date", {}, true},
    {"order_number", "Order number"}, {"website", "Website"}};
constexpr DetailSpec server_specs[] = {{"server_kind", "Kind", server_kinds},
                                       {"host", "Host"},
                                       {"port", "Port"},
                                       {"database", "Database"},
                                       {"ssh_key", "SSH key"}};

struct ChoiceAlias {
    std::string_view key;
    std::string_view text;
    std::string_view value;
};
constexpr ChoiceAlias choice_aliases[] = {
    {"hidden", "1", "true"},
    {"hidden", "yes", "true"},
    {"hidden", "on", "true"},
    {"hidden", "0", "false"},
    {"hidden", "no", "false"},
    {"hidden", "off", "false"},
    {"security", "wpa", "wpa2"},
    {"security", "wpae", "wpa2"},
    {"security", "wpa2p", "wpa2"},
    {"security", "wpa2e", "wpa2"},
    {"security", "wpa2m", "wpa2"},
    {"security", "wpa_wpa2", "wpa2"},
    {"security", "wpa_personal", "wpa2"},
    {"security", "wpa2_personal", "wpa2"},
    {"security", "wpa_enterprise", "wpa2"},
    {"security", "wpa2_enterprise", "wpa2"},
    {"security", "wpa3p", "wpa3"},
    {"security", "wpa3e", "wpa3"},
    {"security", "wpa2_wpa3", "wpa3"},
    {"security", "wpa3_personal", "wpa3"},
    {"security", "wpa3_enterprise", "wpa3"},
    {"security", "open", "none"},
    {"security", "nopass", "none"},
    {"account_type", "current", "checking"},
    {"account_type", "chequing", "checking"},
    {"account_type", "checking_account", "checking"},
    {"account_type", "saving", "savings"},
    {"account_type", "savings_account", "savings"},
    {"account_type", "loc", "other"},
    {"account_type", "atm", "other"},
    {"account_type", "business", "other"},
    {"account_type", "line_of_credit", "other"},
    {"doc_type", "id_card", "national_id"},
    {"doc_type", "identity_card", "national_id"},
    {"doc_type", "national_id_card", "national_id"},
    {"doc_type", "driver_license", "drivers_license"},
    {"doc_type", "drivers_licence", "drivers_license"},
    {"doc_type", "driving_licence", "drivers_license"},
    {"doc_type", "driver_s_license", "drivers_license"},
    {"doc_type", "driver_s_licence", "drivers_license"},
    {"server_kind", "db", "database"},
    {"server_kind", "server", "ssh"},
    {"server_kind", "ssh_server", "ssh"},
};

constexpr std::size_t max_detail_chars = 10000;

const DetailSpec* find_spec(ItemKind kind, std::string_view key) {
    for (const auto& s : detail_specs(kind))
        if (s.key == key) return &s;
    return nullptr;
}

std::string detail(const SecretItem& item, const std::string& key) {
    auto it = item.details.find(key);
    return it == item.details.end() ? std::string() : it->second;
}

}  // namespace

std::span<const DetailSpec> detail_specs(ItemKind kind) {
    switch (kind) {
        case ItemKind::password: return password_specs;
        case ItemKind::wifi: return wifi_specs;
        case ItemKind::bank_account: return bank_specs;
        case ItemKind::id_document: return document_specs;
        case ItemKind::software_license: return license_specs;
        case ItemKind::server: return server_specs;
        default: return {};
    }
}

Result<std::string> clean_detail(const DetailSpec& spec, std::string_view value) {
    auto v = text::trim(value);
    if (!spec.choices.empty()) {
        auto word = text::ascii_lower(v);
        for (char& c : word)
            if (c == ' ' || c == '\'' || c == '-') c = '_';
        for (const auto& a : choice_aliases)
            if (a.key == spec.key && a.text == word) word = a.value;
        for (auto choice : spec.choices)
            if (choice == word) return word;
        return fail(Error::Kind::Format, fmt::format("{}: one of {}", spec.label, fmt::join(spec.choices, ", ")));
    }
    if (spec.date) return parse_date(v);
    if (spec.key == "port") {
        auto port = parse_unsigned<std::uint16_t>(v);
        if (!port || *port == 0) return fail(Error::Kind::Format, "port: a number from 1 to 65535");
        return std::to_string(*port);
    }
    return std::string(v);
}

std::optional<std::string> accept_detail(ItemKind kind, std::string_view key, std::string_view value) {
    const DetailSpec* spec = find_spec(kind, key);
    if (!spec) return std::nullopt;
    auto v = clean_detail(*spec, value);
    if (!v || v->empty()) return std::nullopt;
    return std::move(*v);
}

Result<std::string> parse_date(std::string_view text) {
    std::string s(text::trim(text));
    for (char& c : s)
        if (c == '.' || c == '/') c = '-';
    auto ymd = read_ymd(s);
    if (!ymd) return fail(Error::Kind::Format, fmt::format("date {}: use YYYY-MM-DD", debug_quote(text)));
    return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(ymd->year()), static_cast<unsigned>(ymd->month()),
                       static_cast<unsigned>(ymd->day()));
}

std::optional<std::string> details_summary(const SecretItem& item) {
    std::string line;
    switch (item.kind) {
        case ItemKind::wifi: line = detail(item, "ssid"); break;
        case ItemKind::bank_account: {
            auto tail = last4(item.value);
            line = join_nonempty({detail(item, "bank_name"), tail.empty() ? "" : fmt::format("{} {}", bullets, tail)},
                                 middle_dot);
            break;
        }
        case ItemKind::id_document: {
            auto expires = detail(item, "expires");
            line = join_nonempty({std::string(document_type_label(detail(item, "doc_type"))),
                                  expires.empty() ? "" : "expires " + expires},
                                 middle_dot);
            break;
        }
        case ItemKind::software_license:
            line = join_nonempty({detail(item, "product"), detail(item, "version")}, middle_dot);
            break;
        case ItemKind::server: {
            auto host = detail(item, "host"), port = detail(item, "port");
            if (!host.empty() && !port.empty()) host += ":" + port;
            const std::string user = item.username.value_or("");
            line = user.empty() ? host : host.empty() ? user : user + "@" + host;
            break;
        }
        default: break;
    }
    if (line.empty()) return std::nullopt;
    return line;
}

std::optional<std::int64_t> document_expires_in(const SecretItem& item, Time now) {
    if (item.kind != ItemKind::id_document) return std::nullopt;
    auto it = item.details.find("expires");
    if (it == item.details.end()) return std::nullopt;
    auto ymd = read_ymd(it->second);
    if (!ymd) return std::nullopt;
    return days_until(*ymd, now);
}

std::string_view document_type_label(std::string_view doc_type) {
    if (doc_type == "passport") return "Passport";
    if (doc_type == "drivers_license") return "Driver's licence";
    if (doc_type == "national_id") return "ID card";
    return "Document";
}

std::string_view provider_name(std::string_view provider) {
    for (std::size_t i = 0; i < std::size(providers); ++i)
        if (providers[i] == provider) return provider_names[i];
    return {};
}

// ---- names ----

namespace {
bool has_control(std::string_view s) {
    auto chars = text::to_u32(s);
    return std::any_of(chars.begin(), chars.end(), text::is_control);
}
}  // namespace

Result<void> check_item_name(std::string_view name) {
    if (name.empty() || text::char_count(name) > 200 || name.find('/') != std::string_view::npos ||
        has_control(name) || text::trim(name).size() != name.size())
        return fail(Error::Kind::Format,
                    fmt::format("invalid secret name {}: 1\u2013200 characters, no '/', no leading or trailing spaces",
                                debug_quote(name)));
    return {};
}

Result<void> check_new_item_name(std::string_view name) {
    TRY_VOID(check_item_name(name));
    if (name.find('#') != std::string_view::npos)
        return fail(Error::Kind::Format,
                    fmt::format("invalid secret name {}: no '#', which tb:// references read as the start of a field",
                                debug_quote(name)));
    return {};
}

std::string clean_name_part(std::string_view part, std::size_t max_chars) {
    std::u32string chars = text::to_u32(part);
    if (chars.size() > max_chars) chars.resize(max_chars);
    for (char32_t& c : chars) {
        // "/" separates vault and name in a tb:// reference and "#" starts
        // its field, so neither may reach a chosen name.
        if (c == U'/') c = U'\u2215';
        else if (c == U'#') c = U'\uFF03';
        else if (text::is_control(c)) c = U' ';
    }
    return text::to_u8(chars);
}

bool is_env_var_name(std::string_view name) {
    auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
    if (name.empty() || name.size() > 128 || !letter(name[0])) return false;
    return std::all_of(name.begin(), name.end(), [&](char c) { return letter(c) || (c >= '0' && c <= '9'); });
}

// ---- item references ----

namespace {

constexpr std::string_view ref_prefix = "tb://";

std::vector<std::string_view> split_path(std::string_view path) {
    std::vector<std::string_view> pieces;
    while (true) {
        auto slash = path.find('/');
        pieces.push_back(path.substr(0, slash));
        if (slash == std::string_view::npos) return pieces;
        path.remove_prefix(slash + 1);
    }
}

bool no_empty(const std::vector<std::string_view>& pieces) {
    return std::none_of(pieces.begin(), pieces.end(), [](std::string_view p) { return p.empty(); });
}

}  // namespace

std::optional<SecretRef> SecretRef::parse(std::string_view text) {
    auto t = text::trim(text);
    if (!t.starts_with(ref_prefix)) return std::nullopt;
    t.remove_prefix(ref_prefix.size());
    SecretRef ref;
    if (auto hash = t.find('#'); hash != std::string_view::npos) {
        if (hash + 1 == t.size()) return std::nullopt;
        ref.field = std::string(t.substr(hash + 1));
        t = t.substr(0, hash);
    }
    auto pieces = split_path(t);
    if (!no_empty(pieces) || pieces.size() > 2) return std::nullopt;
    if (pieces.size() == 2) ref.vault = std::string(pieces[0]);
    ref.name = std::string(pieces.back());
    return ref;
}

std::optional<std::string> SecretRef::pick(const SecretItem& item) const {
    if (!field) return std::string(item.value.view());
    return item.field(*field);
}

std::optional<std::string> SecretRef::old_form(std::string_view text) {
    auto t = text::trim(text);
    if (!t.starts_with(ref_prefix)) return std::nullopt;
    auto path = t.substr(ref_prefix.size());
    path = path.substr(0, path.find('#'));
    auto pieces = split_path(path);
    if (pieces.size() != 3 || !no_empty(pieces)) return std::nullopt;
    return fmt::format("{} is the old PROJECT/ENV/NAME form; vaults have no environments now: write tb://VAULT/{}", t,
                       pieces[2]);
}

bool SecretRef::looks_like(std::string_view text) { return parse(text) || old_form(text); }

}  // namespace tb::item_fields

// ---- validation and field access of the item record ----

namespace tb::secrets {

namespace {

constexpr std::size_t max_fields = 50;
constexpr std::size_t max_field_name = 100;
constexpr std::size_t max_value_chars = 10000;

Result<void> normalize_fields(std::vector<CustomField>& fields) {
    if (fields.size() > max_fields) return fail(Error::Kind::Format, "at most 50 custom fields per item");
    for (auto& f : fields) {
        auto trimmed = text::trim(f.name);
        if (trimmed.size() != f.name.size()) f.name = std::string(trimmed);
        if (f.name.empty() || text::char_count(f.name) > max_field_name ||
            item_fields::has_control(f.name))
            return fail(Error::Kind::Format, "custom field names are 1\u2013100 characters");
        if (text::char_count(f.value) > max_value_chars)
            return fail(Error::Kind::Format, fmt::format("custom field {} is longer than 10000 characters", f.name));
    }
    for (std::size_t i = 0; i < fields.size(); ++i)
        for (std::size_t k = 0; k < i; ++k)
            if (fields[k].name == fields[i].name)
                return fail(Error::Kind::Format, fmt::format("two custom fields are called {}", fields[i].name));
    return {};
}

Result<void> normalize_card(SecretItem& item) {
    item.value = item_fields::normalize_number(item.value);
    if (!item.value.empty() &&
        (item.value.size() < 8 || item.value.size() > 19 ||
         !item_fields::all_ascii_digits(item.value)))
        return fail(Error::Kind::Format, "card number: 8 to 19 digits");
    auto& card = item.card ? *item.card : item.card.emplace();
    auto trim = [](auto& s) {
        auto trimmed = text::trim(s);
        if (trimmed.size() != s.size()) s = std::remove_reference_t<decltype(s)>(trimmed);
    };
    trim(card.holder);
    trim(card.cvv);
    trim(card.pin);
    if (card.exp_month && (*card.exp_month < 1 || *card.exp_month > 12))
        return fail(Error::Kind::Format, "expiry month is 1\u201312");
    if (card.exp_year) {
        if (*card.exp_year < 100) *card.exp_year = static_cast<std::uint16_t>(*card.exp_year + 2000);
        else if (*card.exp_year < 2000 || *card.exp_year > 2199) return fail(Error::Kind::Format, "expiry year: four digits");
    }
    if (card.cvv.size() > 4 || !item_fields::all_ascii_digits(card.cvv))
        return fail(Error::Kind::Format, "security code: up to 4 digits");
    return {};
}

Result<void> normalize_identity(SecretItem& item) {
    auto& id = item.identity ? *item.identity : item.identity.emplace();
    for (auto part : item_fields::identity_parts()) TRY_VOID(id.set(part, *id.get(part)));
    if (id.country.size() == 2)
        for (char& c : id.country)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return {};
}

Result<void> normalize_details(SecretItem& item) {
    auto specs = item_fields::detail_specs(item.kind);
    if (specs.empty()) {
        item.details.clear();
        return {};
    }
    std::map<std::string, std::string> out;
    for (const auto& [key, raw] : item.details) {
        auto value = text::trim(raw);
        if (value.empty()) continue;
        auto spec = std::find_if(specs.begin(), specs.end(), [&](const auto& s) { return s.key == key; });
        if (spec == specs.end()) {
            std::vector<std::string_view> keys;
            for (const auto& s : specs) keys.push_back(s.key);
            return fail(Error::Kind::Format,
                        fmt::format("unknown {} field {} ({})", item.kind.name(), key, fmt::join(keys, ", ")));
        }
        if (text::char_count(value) > max_value_chars)
            return fail(Error::Kind::Format, fmt::format("{} is longer than 10000 characters", spec->label));
        out.emplace(key, TRY(item_fields::clean_detail(*spec, value)));
    }
    item.details = std::move(out);
    return {};
}

}  // namespace

Result<void> SecretItem::normalize() {
    if (!fields.empty()) TRY_VOID(normalize_fields(fields.mut()));
    if (kind == ItemKind::card) TRY_VOID(normalize_card(*this));
    if (kind == ItemKind::identity) TRY_VOID(normalize_identity(*this));
    return normalize_details(*this);
}

std::optional<std::string> SecretItem::field(std::string_view name) const {
    auto plain = [](const crypto::SecretString& s) { return std::string(s.view()); };
    if (name == "value") return plain(value);
    if (name == "url" && url) return url;
    if (name == "note" && note) return note;
    if (name == "username" && username) return username;
    if (card) {
        if (name == "cvv" || name == "cvc") return plain(card->cvv);
        if (name == "pin") return plain(card->pin);
        if (name == "brand") return item_fields::card_brand(value);
        if (name == "number") return plain(value);
        if (name == "holder" || name == "cardholder") return card->holder;
        if (name == "expiry") return card->expiry();
        if (name == "exp_year" && card->exp_year) return std::to_string(*card->exp_year);
        if (name == "exp_month" && card->exp_month) return fmt::format("{:02}", *card->exp_month);
    }
    if (identity) {
        if (name == "name" || name == "full_name") return identity->full_name();
        if (auto part = identity->get(name)) return part;
    }
    for (const auto& spec : item_fields::detail_specs(kind))
        if (spec.key == name) {
            auto it = details.find(std::string(name));
            return it == details.end() ? std::string() : it->second;
        }
    for (const auto& f : fields)
        if (f.name == name) return f.value;
    auto ascii_eq = [](std::string_view a, std::string_view b) {
        return a.size() == b.size() && text::ascii_lower(a) == text::ascii_lower(b);
    };
    for (const auto& f : fields)
        if (ascii_eq(f.name, name)) return f.value;
    return std::nullopt;
}

}  // namespace tb::secrets

namespace tb::json {
template struct Codec<item_fields::CardInfo>;
template struct Codec<item_fields::IdentityInfo>;
}  // namespace tb::json
