#include "phishing.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "autofill/logins.hpp"
#include "book.hpp"
#include "record_codec.hpp"
#include "text.hpp"
#include "url.hpp"

namespace tb::json {

Result<phishing::Reason> Codec<phishing::Reason>::read(Cursor& c) {
    if (!c.is(Kind::string)) return std::unexpected(type_error(c, "variant identifier"));
    auto s = c.str();
    for (auto r : {phishing::Reason::homograph, phishing::Reason::typo, phishing::Reason::subdomain}) {
        if (phishing::reason_name(r) != s) continue;
        c.next();
        return r;
    }
    return std::unexpected(
        error(fmt::format("unknown variant `{}`, expected one of `homograph`, `typo`, `subdomain`", s)));
}

template struct Codec<phishing::Lookalike>;

}  // namespace tb::json

namespace tb::phishing {
namespace {

struct Confusable {
    char32_t first, last;
    char to;
};

// Characters drawn like an ASCII letter (and the digits and bar drawn like
// "o" and "l").
constexpr Confusable confusables[] = {
    {0x00E0, 0x00E5, 'a'}, {0x0101, 0x0101, 'a'}, {0x0103, 0x0103, 'a'}, {0x0105, 0x0105, 'a'},
    {0x0251, 0x0251, 'a'}, {0x03B1, 0x03B1, 'a'}, {0x0430, 0x0430, 'a'}, {0x044C, 0x044C, 'b'},
    {0x00E7, 0x00E7, 'c'}, {0x0107, 0x0107, 'c'}, {0x010D, 0x010D, 'c'}, {0x03F2, 0x03F2, 'c'},
    {0x0441, 0x0441, 'c'}, {0x010F, 0x010F, 'd'}, {0x0111, 0x0111, 'd'}, {0x0501, 0x0501, 'd'},
    {0x00E8, 0x00EB, 'e'}, {0x0113, 0x0113, 'e'}, {0x0117, 0x0117, 'e'}, {0x0119, 0x0119, 'e'},
    {0x011B, 0x011B, 'e'}, {0x0435, 0x0435, 'e'}, {0x0451, 0x0451, 'e'}, {0x011F, 0x011F, 'g'},
    {0x0123, 0x0123, 'g'}, {0x0261, 0x0261, 'g'}, {0x04BB, 0x04BB, 'h'}, {0x00EC, 0x00EF, 'i'},
    {0x012B, 0x012B, 'i'}, {0x012F, 0x012F, 'i'}, {0x0131, 0x0131, 'i'}, {0x03B9, 0x03B9, 'i'},
    {0x0456, 0x0457, 'i'}, {0x0458, 0x0458, 'j'}, {0x0137, 0x0137, 'k'}, {0x03BA, 0x03BA, 'k'},
    {0x043A, 0x043A, 'k'}, {0x0031, 0x0031, 'l'}, {0x007C, 0x007C, 'l'}, {0x013A, 0x013A, 'l'},
    {0x013C, 0x013C, 'l'}, {0x013E, 0x013E, 'l'}, {0x0142, 0x0142, 'l'}, {0x04CF, 0x04CF, 'l'},
    {0x2113, 0x2113, 'l'}, {0x00F1, 0x00F1, 'n'}, {0x0144, 0x0144, 'n'}, {0x0146, 0x0146, 'n'},
    {0x0148, 0x0148, 'n'}, {0x0030, 0x0030, 'o'}, {0x00F2, 0x00F6, 'o'}, {0x00F8, 0x00F8, 'o'},
    {0x014D, 0x014D, 'o'}, {0x0151, 0x0151, 'o'}, {0x03BF, 0x03BF, 'o'}, {0x043E, 0x043E, 'o'},
    {0x03C1, 0x03C1, 'p'}, {0x0440, 0x0440, 'p'}, {0x051B, 0x051B, 'q'}, {0x0155, 0x0155, 'r'},
    {0x0159, 0x0159, 'r'}, {0x015B, 0x015B, 's'}, {0x015F, 0x015F, 's'}, {0x0161, 0x0161, 's'},
    {0x0219, 0x0219, 's'}, {0x0455, 0x0455, 's'}, {0x0163, 0x0163, 't'}, {0x0165, 0x0165, 't'},
    {0x021B, 0x021B, 't'}, {0x00F9, 0x00FC, 'u'}, {0x016B, 0x016B, 'u'}, {0x016F, 0x016F, 'u'},
    {0x0171, 0x0171, 'u'}, {0x0173, 0x0173, 'u'}, {0x03C5, 0x03C5, 'u'}, {0x03BD, 0x03BD, 'v'},
    {0x051D, 0x051D, 'w'}, {0x03C7, 0x03C7, 'x'}, {0x0445, 0x0445, 'x'}, {0x00FD, 0x00FD, 'y'},
    {0x00FF, 0x00FF, 'y'}, {0x0443, 0x0443, 'y'}, {0x04AF, 0x04AF, 'y'}, {0x017A, 0x017A, 'z'},
    {0x017C, 0x017C, 'z'}, {0x017E, 0x017E, 'z'},
};

char32_t fold(char32_t c) {
    if (c >= 0xFF01 && c <= 0xFF5E) {
        c -= 0xFEE0;
        return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c;
    }
    if (c >= 0x80 || c == '0' || c == '1' || c == '|')
        for (const auto& k : confusables)
            if (c >= k.first && c <= k.last) return static_cast<char32_t>(k.to);
    return c;
}

void replace_pairs(std::u32string& s, char32_t a, char32_t b, char32_t with) {
    std::u32string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == a && i + 1 < s.size() && s[i + 1] == b) {
            out += with;
            ++i;
        } else {
            out += s[i];
        }
    }
    s = std::move(out);
}

std::string_view strip_dots(std::string_view host) {
    while (host.ends_with('.')) host.remove_suffix(1);
    return host;
}

// What the comparison needs of one host, worked out once.
struct Name {
    std::string host;  // trailing dots dropped, ASCII lower case
    std::string domain;
    std::u32string label;  // skeleton of the domain's label in Unicode
    std::string label_unicode;
    std::string domain_unicode, domain_skeleton;
    std::string sub_unicode, sub_skeleton;  // the part before the domain, if any
};

std::optional<Name> name_of(std::string_view host_text) {
    Name n;
    n.host = text::ascii_lower(strip_dots(host_text));
    if (is_private(n.host)) return std::nullopt;
    auto domain = autofill::registrable_domain(n.host);
    if (!domain) return std::nullopt;
    auto parts = split(*domain);
    if (!parts) return std::nullopt;
    n.domain = std::move(*domain);
    n.label_unicode = unicode(parts->first);
    n.label = text::to_u32(skeleton(n.label_unicode));
    n.domain_unicode = unicode(n.domain);
    n.domain_skeleton = skeleton(n.domain_unicode);
    if (n.host.size() > n.domain.size()) {
        n.sub_unicode = unicode(std::string_view(n.host).substr(0, n.host.size() - n.domain.size() - 1));
        n.sub_skeleton = skeleton(n.sub_unicode);
    }
    return n;
}

std::size_t osa(std::u32string_view a, std::u32string_view b) {
    const std::size_t n = a.size(), m = b.size();
    std::vector<std::size_t> prev2(m + 1), prev(m + 1), cur(m + 1);
    for (std::size_t j = 0; j <= m; ++j) prev[j] = j;
    for (std::size_t i = 1; i <= n; ++i) {
        cur[0] = i;
        for (std::size_t j = 1; j <= m; ++j) {
            std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
            cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + cost});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) cur[j] = std::min(cur[j], prev2[j - 2] + 1);
        }
        std::swap(prev2, prev);
        std::swap(prev, cur);
    }
    return prev[m];
}

std::optional<Reason> compare(const Name& page, const Name& saved) {
    if (page.domain == saved.domain || page.label_unicode == saved.label_unicode) return std::nullopt;
    if (!page.sub_unicode.empty()) {
        const auto& ps = page.sub_skeleton;
        if (ps == saved.domain_skeleton || page.sub_unicode.ends_with("." + saved.domain_unicode) ||
            ps.ends_with("." + saved.domain_skeleton))
            return Reason::subdomain;
    }
    if (page.label == saved.label) return Reason::homograph;
    const std::size_t shorter = std::min(page.label.size(), saved.label.size());
    const std::size_t longer = std::max(page.label.size(), saved.label.size());
    // A length gap of three is three edits at least.
    if (shorter < 5 || longer - shorter > 2) return std::nullopt;
    const std::size_t d = osa(page.label, saved.label);
    if ((d == 1 && shorter >= 5) || (d == 2 && shorter >= 8)) return Reason::typo;
    return std::nullopt;
}

// A site's label in replies: the package of an app, else its domain in Unicode.
std::string site_label(const autofill::Site& site) {
    if (const auto* app = site.app()) return "androidapp://" + app->package;
    const auto& host = site.web()->host;
    return unicode(autofill::registrable_domain(host).value_or(host));
}

}  // namespace

std::string_view reason_name(Reason r) {
    switch (r) {
        case Reason::homograph: return "homograph";
        case Reason::typo: return "typo";
        case Reason::subdomain: return "subdomain";
    }
    return "typo";
}

int rank(Reason r) {
    switch (r) {
        case Reason::homograph: return 0;
        case Reason::subdomain: return 1;
        case Reason::typo: return 2;
    }
    return 2;
}

bool is_private(std::string_view host) {
    if (host.empty() || autofill::is_ip(host) || host.find('.') == std::string_view::npos || host == "localhost" ||
        host.ends_with(".localhost") || host.ends_with(".home.arpa"))
        return true;
    return !autofill::suffix_start(host, true);
}

std::optional<std::pair<std::string, std::string>> split(std::string_view domain) {
    if (domain.ends_with('.')) domain.remove_suffix(1);
    auto start = autofill::suffix_start(domain);
    if (!start || *start < 2) return std::nullopt;
    return std::pair{std::string(domain.substr(0, *start - 1)), std::string(domain.substr(*start))};
}

std::string unicode(std::string_view name) { return url::domain_to_unicode(name).value_or(std::string(name)); }

std::string skeleton(std::string_view input) {
    const bool ascii = std::all_of(input.begin(), input.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    std::u32string s = text::to_u32(ascii ? text::ascii_lower(input) : text::lower(input));
    std::u32string folded;
    folded.reserve(s.size());
    for (char32_t c : s)
        if (c != U'-' && c != U'_') folded += fold(c);
    replace_pairs(folded, U'r', U'n', U'm');
    replace_pairs(folded, U'v', U'v', U'w');
    return text::to_u8(folded);
}

std::size_t distance(std::string_view a, std::string_view b) { return osa(text::to_u32(a), text::to_u32(b)); }

std::optional<Reason> lookalike_of(std::string_view page_host, std::string_view saved_host) {
    auto page = name_of(page_host);
    if (!page) return std::nullopt;
    auto saved = name_of(saved_host);
    if (!saved) return std::nullopt;
    return compare(*page, *saved);
}

std::optional<Lookalike> lookalike(const secrets::SecretsBook& book, std::string_view page_text) {
    auto site = autofill::Site::parse(page_text);
    if (!site || site->app()) return std::nullopt;
    if (!autofill::find_logins(book, page_text).empty()) return std::nullopt;
    auto page = name_of(site->web()->host);
    if (!page) return std::nullopt;
    std::optional<std::pair<Reason, std::string>> best;
    for (const auto& login : autofill::all_logins(book)) {
        for (const auto& saved : autofill::item_sites(*login.item)) {
            if (saved.app()) continue;
            auto name = name_of(saved.web()->host);
            if (!name) continue;
            auto reason = compare(*page, *name);
            if (!reason || (best && rank(*reason) >= rank(best->first))) continue;
            best = {*reason, name->domain_unicode};
            if (rank(*reason) == 0) break;
        }
        if (best && rank(best->first) == 0) break;
    }
    if (!best) return std::nullopt;
    return Lookalike{std::move(best->second), page->domain, best->first};
}

std::optional<std::vector<std::string>> paste_mismatch(const secrets::SecretsBook& book, std::string_view page_text,
                                                       std::string_view pasted) {
    auto page = autofill::Site::parse(page_text);
    std::string_view trimmed = text::trim(pasted);
    if (!page || trimmed.empty()) return std::nullopt;
    std::vector<std::string> labels;
    for (const auto& login : autofill::all_logins(book)) {
        std::string_view value = login.item->value.view();
        if (value.empty() || (value != pasted && value != trimmed)) continue;
        auto sites = autofill::item_sites(*login.item);
        for (const auto& saved : sites)
            if (autofill::match_site(saved, *page)) return std::nullopt;
        for (const auto& saved : sites) {
            auto label = site_label(saved);
            if (std::find(labels.begin(), labels.end(), label) == labels.end()) labels.push_back(std::move(label));
        }
    }
    if (labels.empty()) return std::nullopt;
    if (labels.size() > 3) labels.resize(3);
    return labels;
}

}  // namespace tb::phishing
