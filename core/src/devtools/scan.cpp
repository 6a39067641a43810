#include "devtools/scan.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <unordered_map>

#include <fmt/format.h>

#include "book.hpp"
#include "devtools/pattern.hpp"
#include "item_fields.hpp"
#include "text.hpp"

namespace tb::devtools::scan {

namespace {

struct RuleText {
    std::string_view id, title, source;
    int group;
    std::optional<double> min_entropy;
};

// Order matters: an earlier hit on a line blocks later overlapping ones.
constexpr RuleText rule_table[] = {
    {"private-key", "Private key", R"(-----BEGIN (?:[A-Z0-9]+ )*PRIVATE KEY(?: BLOCK)?-----)", 0, {}},
    {"aws-access-key-id", "AWS access key ID", R"(\b(?:AKIA|ASIA|ABIA|ACCA)[A-Z0-9]{16}\b)", 0, {}},
    {"aws-secret-access-key", "AWS secret access key",
     R"((?i)aws.{0,20}?(?:secret|sk).{0,20}?['"=:\s]([A-Za-z0-9/+=]{40})\b)", 1, 3.5},
    {"github-token", "GitHub token", R"(\b(?:ghp|gho|ghu|ghs|ghr)_[A-Za-z0-9]{36,255}\b)", 0, {}},
    {"github-pat", "GitHub fine-grained token", R"(\bgithub_pat_[A-Za-z0-9_]{50,255}\b)", 0, {}},
    {"gitlab-token", "GitLab token", R"(\bglpat-[A-Za-z0-9_\-]{20,}\b)", 0, {}},
    {"slack-token", "Slack token", R"(\bxox[abeprs]-[A-Za-z0-9\-]{10,}\b)", 0, {}},
    {"slack-webhook", "Slack webhook",
     R"(https://hooks\.slack\.com/services/T[A-Za-z0-9_]+/B[A-Za-z0-9_]+/[A-Za-z0-9_]+)", 0, {}},
    {"stripe-key", "Stripe secret key", R"(\b(?:sk|rk)_(?:live|test)_[A-Za-z0-9]{16,}\b)", 0, {}},
    {"google-api-key", "Google API key", R"(\bAIza[A-Za-z0-9_\-]{35}\b)", 0, {}},
    {"anthropic-key", "Anthropic API key", R"(\bsk-ant-[A-Za-z0-9_\-]{20,})", 0, {}},
    {"openai-key", "OpenAI API key",
     R"(\bsk-(?:proj-|svcacct-|admin-)?[A-Za-z0-9_\-]{20,}T3BlbkFJ[A-Za-z0-9_\-]{20,}|\bsk-proj-[A-Za-z0-9_\-]{40,})",
     0, {}},
    {"npm-token", "npm token", R"(\bnpm_[A-Za-z0-9]{36}\b)", 0, {}},
    {"pypi-token", "PyPI token", R"(\bpypi-AgEIcHlwaS5vcmc[A-Za-z0-9_\-]{50,})", 0, {}},
    {"sendgrid-key", "SendGrid API key", R"(\bSG\.[A-Za-z0-9_\-]{22}\.[A-Za-z0-9_\-]{43}\b)", 0, {}},
    {"twilio-key", "Twilio API key", R"(\bSK[0-9a-f]{32}\b)", 0, {}},
    {"digitalocean-token", "DigitalOcean token", R"(\b(?:dop|doo|dor)_v1_[0-9a-f]{64}\b)", 0, {}},
    {"vercel-token", "Vercel token", R"((?i)vercel.{0,20}?['"=:\s]([A-Za-z0-9]{24})\b)", 1, 3.5},
    {"cloudflare-token", "Cloudflare API token",
     R"((?i)(?:cloudflare|cf)_?api_?token.{0,5}?['"=:\s]([A-Za-z0-9_\-]{40})\b)", 1, 3.5},
    {"tambrel-token", "tambrel service token", R"(\btbst_[a-z0-9]{26}_[A-Za-z0-9_\-]{43}\b)", 0, {}},
    {"jwt", "JSON Web Token", R"(\beyJ[A-Za-z0-9_\-]{10,}\.eyJ[A-Za-z0-9_\-]{10,}\.[A-Za-z0-9_\-]{10,})", 0, {}},
    {"url-password", "Password in a URL",
     R"(\b[a-z][a-z0-9+.\-]{1,20}://[^\s:/@'"]{1,64}:([^\s:/@'"]{6,})@[A-Za-z0-9.\-]+)", 1, 2.5},
    {"generic-secret", "Secret-looking value assigned to a secret-looking name",
     R"((?i)\b[A-Za-z0-9_.\-]*(?:secret|token|password|passwd|pwd|api[_\-]?key|access[_\-]?key|private[_\-]?key)"
     R"(|client[_\-]?secret|credential)[A-Za-z0-9_.\-]*\b['"]?\s*(?::=|=>|:|=)\s*['"`]?)"
     R"(([A-Za-z0-9_\-+/=.~!@#$%^&*]{12,}))",
     1, 3.3},
};

constexpr std::string_view vault_rule = "vault-value";
constexpr std::string_view vault_title = "A value stored in your tambrel vault";
constexpr std::string_view allow_marker = "tambrel:allow";
constexpr std::size_t max_line = 20'000;
constexpr std::size_t binary_window = 8000;

constexpr std::string_view placeholders[] = {
    "xxxx", "example", "changeme", "change_me", "your_", "your-",  "dummy",   "placeholder",
    "redacted", "****", "...",     "replace",   "sample", "fake", "test1234",
};

bool ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool ascii_digit(char c) { return c >= '0' && c <= '9'; }

bool identifier(std::string_view s) {
    if (s.empty() || !(ascii_letter(s[0]) || s[0] == '_')) return false;
    return std::ranges::all_of(s, [](char c) { return ascii_letter(c) || ascii_digit(c) || c == '_'; });
}

// A dotted code path such as a configuration lookup.
bool dotted_path(std::string_view v) {
    if (v.find('.') == std::string_view::npos) return false;
    for (std::size_t start = 0;;) {
        auto dot = v.find('.', start);
        if (!identifier(v.substr(start, dot == std::string_view::npos ? dot : dot - start))) return false;
        if (dot == std::string_view::npos) return true;
        start = dot + 1;
    }
}

// Whether a context rule's value looks like anything but a secret.
bool rejected(const Rule& rule, std::string_view v) {
    bool digit = std::ranges::any_of(v, ascii_digit);
    bool letter = std::ranges::any_of(v, ascii_letter);
    if (entropy(v) < *rule.min_entropy) return true;
    if (item_fields::SecretRef::looks_like(v)) return true;
    std::string low = text::lower(v);
    for (std::string_view t : {"${", "{{", "<"})
        if (low.find(t) != std::string::npos) return true;
    for (auto word : placeholders)
        if (low.find(word) != std::string::npos) return true;
    std::u32string chars = text::to_u32(v);
    if (chars.empty() || std::ranges::all_of(chars, [&](char32_t c) { return c == chars[0]; })) return true;
    if (dotted_path(v)) return true;
    if (v.size() >= 2 && v.ends_with("()")) return true;
    auto upper = std::ranges::count_if(v, [](char c) { return c >= 'A' && c <= 'Z'; });
    if (identifier(v) && static_cast<std::size_t>(upper) * 2 > v.size()) return true;
    if (rule.id == "generic-secret" && !(digit && letter)) return true;
    return false;
}

struct Span {
    std::size_t start, end;
};

bool overlaps(const std::vector<Span>& claimed, Span s) {
    return std::ranges::any_of(claimed, [&](const Span& c) { return s.start < c.end && c.start < s.end; });
}

// Per call, so threads sharing a scanner never share match state.
struct Matcher {
    pcre2_match_data* data = pcre2_match_data_create(4, nullptr);
    ~Matcher() { pcre2_match_data_free(data); }
    Matcher() = default;
    Matcher(const Matcher&) = delete;
    Matcher& operator=(const Matcher&) = delete;
};

// The vault values by their first 8 bytes, so a line is read once for all
// of them rather than once per value; a bit table turns most positions away
// before the map is asked.
class KnownIndex {
public:
    explicit KnownIndex(const std::vector<Known>& known) : known_(known) {
        for (std::uint32_t i = 0; i < known.size(); ++i) {
            std::string_view v = known[i].value.view();
            if (v.size() < head) {
                short_.push_back(i);
                continue;
            }
            std::uint64_t w = window(v.data());
            bits_[slot(w) / 64] |= std::uint64_t{1} << (slot(w) % 64);
            heads_[w].push_back(i);
        }
    }

    // (value index, first position) of every value in the line, in index order.
    void find(std::string_view line, std::vector<std::pair<std::uint32_t, std::size_t>>& hits) const {
        hits.clear();
        for (auto i : short_)
            if (auto at = line.find(known_[i].value.view()); at != std::string_view::npos) hits.emplace_back(i, at);
        if (heads_.empty() || line.size() < head) return sort(hits);
        for (std::size_t p = 0; p + head <= line.size(); ++p) {
            std::uint64_t w = window(line.data() + p);
            if (!(bits_[slot(w) / 64] >> (slot(w) % 64) & 1)) continue;
            auto it = heads_.find(w);
            if (it == heads_.end()) continue;
            for (auto i : it->second)
                if (line.substr(p).starts_with(known_[i].value.view())) hits.emplace_back(i, p);
        }
        sort(hits);
    }

private:
    static constexpr std::size_t head = 8;
    static std::uint64_t window(const char* p) {
        std::uint64_t w;
        std::memcpy(&w, p, sizeof w);
        return w;
    }
    static std::size_t slot(std::uint64_t w) { return static_cast<std::size_t>((w * 0x9E3779B97F4A7C15ull) >> 48); }
    // Positions were visited left to right, so the first of each index is
    // its first occurrence.
    static void sort(std::vector<std::pair<std::uint32_t, std::size_t>>& hits) {
        std::ranges::stable_sort(hits, {}, &std::pair<std::uint32_t, std::size_t>::first);
        auto dup = std::ranges::unique(hits, {}, &std::pair<std::uint32_t, std::size_t>::first);
        hits.erase(dup.begin(), dup.end());
    }

    const std::vector<Known>& known_;
    std::vector<std::uint32_t> short_;
    std::array<std::uint64_t, 1024> bits_{};
    std::unordered_map<std::uint64_t, std::vector<std::uint32_t>> heads_;
};

struct LineState {
    Matcher m;
    std::optional<KnownIndex> index;  // made at the first line scanned
    std::vector<std::pair<std::uint32_t, std::size_t>> hits;
    std::vector<Span> claimed;
};

void scan_line(const Scanner& s, LineState& st, std::string_view path, std::string_view line, std::uint64_t number,
               std::vector<Finding>& out) {
    auto& claimed = st.claimed;
    auto& m = st.m;
    claimed.clear();
    if (!st.index) st.index.emplace(s.known);
    st.index->find(line, st.hits);
    for (auto [i, at] : st.hits) {
        const Known& k = s.known[i];
        claimed.push_back({at, at + k.value.size()});
        std::size_t n = text::char_count(k.value.view());
        std::string shown = n <= 8 ? preview(k.value.view()) : fmt::format("\u2026({} chars)", n);
        out.push_back({std::string(path), std::string(vault_rule), std::string(vault_title), std::move(shown), k.label,
                       number});
    }
    auto subject = reinterpret_cast<PCRE2_SPTR>(line.data());
    for (const auto& rule : s.rules) {
        for (PCRE2_SIZE from = 0; from <= line.size();) {
            int rc = pcre2_match(rule.pattern->code(), subject, line.size(), from, 0, m.data, nullptr);
            if (rc < 0) break;  // no further match, or a limit reached
            const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(m.data);
            from = ov[1] > ov[0] ? ov[1] : ov[1] + 1;
            auto g = static_cast<std::size_t>(rule.group);
            if (rc <= static_cast<int>(g) || ov[2 * g] == PCRE2_UNSET) continue;
            Span span{ov[2 * g], ov[2 * g + 1]};
            if (overlaps(claimed, span)) continue;
            std::string_view value = line.substr(span.start, span.end - span.start);
            if (rule.min_entropy && rejected(rule, value)) continue;
            claimed.push_back(span);
            out.push_back({std::string(path), std::string(rule.id), std::string(rule.title), preview(value), {},
                           number});
        }
    }
}

}  // namespace

Scanner::Scanner() {
    rules.reserve(std::size(rule_table));
    for (const auto& r : rule_table)
        rules.push_back({r.id, r.title, r.source, std::make_shared<const Pattern>(r.source), r.group, r.min_entropy});
}

Scanner Scanner::with_vault(const secrets::SecretsBook& book) && {
    secrets::for_each_live_item(book, [&](const auto&, const auto& p, const auto&, const auto&, const auto& name,
                                          const secrets::SecretItem& item) {
        if (item.kind == secrets::ItemKind::note) return;
        std::string_view value = text::trim(item.value.view());
        if (text::char_count(value) < 8 || value.find('\n') != std::string_view::npos || entropy(value) < 2.5)
            return;
        known.push_back({crypto::SecretString(value), p.manifest.name + "/" + name});
    });
    std::ranges::stable_sort(known, [](const Known& a, const Known& b) { return a.value.size() > b.value.size(); });
    return std::move(*this);
}

Scanner Scanner::with_vault(const secrets::SecretsBook& book) const& { return Scanner(*this).with_vault(book); }

std::vector<Finding> Scanner::scan_text(std::string_view path, std::string_view text, const LineFilter& filter) const {
    std::vector<Finding> out;
    LineState st;
    std::uint64_t number = 0;
    for (std::size_t start = 0; start < text.size();) {
        auto end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        ++number;
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (filter && !filter(number)) continue;
        // Minified and generated lines cost no pattern work.
        if (line.size() > max_line || line.find(allow_marker) != std::string_view::npos) continue;
        scan_line(*this, st, path, line, number, out);
    }
    return out;
}

double entropy(std::string_view text) {
    std::map<char32_t, std::size_t> counts;
    std::size_t n = 0;
    for (char32_t c : text::to_u32(text)) ++counts[c], ++n;
    double h = 0;
    for (const auto& [c, k] : counts) {
        double p = static_cast<double>(k) / static_cast<double>(n);
        h -= p * std::log2(p);
    }
    return h;
}

bool is_binary(std::string_view bytes) {
    return bytes.substr(0, binary_window).find('\0') != std::string_view::npos;
}

bool skip_path(std::string_view path) {
    static constexpr std::string_view locks[] = {
        "go.sum",        "uv.lock",      "yarn.lock",    "bun.lockb",     "Cargo.lock",     "poetry.lock",
        "Gemfile.lock",  "Podfile.lock", "pubspec.lock", "composer.lock", "pnpm-lock.yaml", "package-lock.json",
    };
    static constexpr std::string_view suffixes[] = {
        ".png", ".jpg", ".jpeg", ".gif", ".webp", ".ico", ".pdf",    ".zip", ".gz",
        ".woff", ".woff2", ".ttf", ".mp4", ".mov", ".svg", ".min.js", ".map",
    };
    auto slash = path.rfind('/');
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (std::ranges::find(locks, name) != std::end(locks)) return true;
    std::string low = text::lower(name);
    return std::ranges::any_of(suffixes, [&](std::string_view s) { return std::string_view(low).ends_with(s); });
}

namespace {

// Whole-text match over bytes: "?" one byte but "/", "*" a run without
// "/", "**" any run (a "/" after it belongs to it).
bool whole_match(std::string_view p, std::string_view t) {
    if (p.empty()) return t.empty();
    if (p.starts_with("**")) {
        std::string_view rest = p.substr(p.size() > 2 && p[2] == '/' ? 3 : 2);
        for (std::size_t i = 0; i <= t.size(); ++i)
            if (whole_match(rest, t.substr(i))) return true;
        return false;
    }
    if (p[0] == '*') {
        for (std::size_t i = 0; i <= t.size(); ++i) {
            if (whole_match(p.substr(1), t.substr(i))) return true;
            if (i < t.size() && t[i] == '/') break;
        }
        return false;
    }
    if (t.empty()) return false;
    if (p[0] == '?' ? t[0] == '/' : p[0] != t[0]) return false;
    return whole_match(p.substr(1), t.substr(1));
}

}  // namespace

bool glob_match(std::string_view pattern, std::string_view path) {
    while (pattern.starts_with("./")) pattern.remove_prefix(2);
    if (pattern.find('/') == std::string_view::npos) {
        auto slash = path.rfind('/');
        std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
        return whole_match(pattern, last) || whole_match(pattern, path);
    }
    bool folder = pattern.ends_with('/');
    while (pattern.starts_with('/')) pattern.remove_prefix(1);
    if (whole_match(pattern, path)) return true;
    return !pattern.empty() && folder && path.starts_with(pattern);
}

std::string preview(std::string_view secret) {
    std::size_t n = text::char_count(secret);
    if (n <= 8) {
        std::string out;
        for (std::size_t i = 0; i < std::max<std::size_t>(n, 4); ++i) out += "\u2022";
        return out;
    }
    // A quarter at most, never more than six: enough to recognise a token.
    return fmt::format("{}\u2026({} chars)", text::first_chars(secret, std::min<std::size_t>(n / 4, 6)), n);
}

}  // namespace tb::devtools::scan
