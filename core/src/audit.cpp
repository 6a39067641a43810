#include "audit.hpp"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <unordered_map>
#include <unordered_set>

#include "autofill/site.hpp"
#include "book.hpp"
#include "item_fields.hpp"
#include "record_codec.hpp"
#include "text.hpp"
#include "url.hpp"

namespace tb::embedded {
extern const std::string_view totp_sites;
}

namespace tb::audit {
namespace {

std::string_view drop_trailing_dots(std::string_view s) {
    while (s.ends_with('.')) s.remove_suffix(1);
    return s;
}

// The registrable domains of the built-in list, made once for the process.
const std::unordered_set<std::string>& totp_domains() {
    static const auto& set = *new std::unordered_set<std::string>([] {
        std::unordered_set<std::string> out;
        std::string_view rest = embedded::totp_sites;
        while (!rest.empty()) {
            auto nl = rest.find('\n');
            std::string_view line = rest.substr(0, nl);
            rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
            auto host = text::ascii_lower(drop_trailing_dots(text::trim(line)));
            if (auto domain = autofill::registrable_domain(host)) out.insert(std::move(*domain));
        }
        return out;
    }());
    return set;
}

bool local_ipv4(const std::array<unsigned char, 16>& b) {
    return b[0] == 10 || b[0] == 127 || (b[0] == 169 && b[1] == 254) || (b[0] == 172 && b[1] >= 16 && b[1] <= 31) ||
           (b[0] == 192 && b[1] == 168);
}

bool local_ipv6(const std::array<unsigned char, 16>& b) {
    static constexpr std::array<unsigned char, 16> loopback{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    return b == loopback || (b[0] & 0xfe) == 0xfc || (b[0] == 0xfe && (b[1] & 0xc0) == 0x80);
}

// The walk every audit shares.
template <class F>
void walk(const secrets::SecretsBook& book, F&& visit) {
    secrets::for_each_live_item(book, [&](const ProjectId&, const secrets::Project& project, const EnvId& env,
                                          const secrets::EnvMeta& slot, const std::string& name,
                                          const secrets::SecretItem& item) { visit(project, env, slot.name, name, item); });
}

Finding place(const secrets::Project& project, const EnvId& env, const std::string& env_name, const std::string& name) {
    Finding f;
    f.vault_id = project.manifest.id;
    f.vault = project.manifest.name;
    f.name = name;
    f.env = env;
    f.env_name = env_name;
    return f;
}

bool has_problem(const Finding& f) {
    return f.weak || !f.reused_with.empty() || (f.pwned && *f.pwned > 0) || f.insecure_url || f.missing_totp ||
           f.expires_in_days;
}

}  // namespace

bool is_local_host(std::string_view host) {
    std::array<unsigned char, 16> bytes{};
    if (host.starts_with('[') && host.ends_with(']')) {
        std::string inner(host.substr(1, host.size() - 2));
        return inet_pton(AF_INET6, inner.c_str(), bytes.data()) == 1 && local_ipv6(bytes);
    }
    std::string name = text::ascii_lower(drop_trailing_dots(host));
    if (inet_pton(AF_INET, name.c_str(), bytes.data()) == 1) return local_ipv4(bytes);
    if (name.find('.') == std::string::npos || name == "localhost") return true;
    static constexpr std::string_view local_suffixes[] = {".localhost", ".local", ".lan",       ".home",
                                                          ".internal",  ".test",  ".home.arpa", ".intranet"};
    return std::ranges::any_of(local_suffixes, [&](std::string_view s) { return name.ends_with(s); });
}

bool offers_totp(std::string_view host) {
    host = drop_trailing_dots(host);
    if (host.empty()) return false;
    auto domain = autofill::registrable_domain(text::ascii_lower(host));
    return domain && totp_domains().contains(*domain);
}

std::vector<Finding> collect(const secrets::SecretsBook& book) {
    // Room for every item up front: findings are large, and growing would
    // move them all again.
    std::size_t items = 0;
    for (const auto& [_, project] : book.projects)
        for (const auto& [_, data] : project.envs) items += data.items.size();
    std::vector<Finding> out;
    out.reserve(items);
    std::unordered_set<ItemId> seen;
    seen.reserve(items);
    walk(book, [&](const secrets::Project& project, const EnvId& env, const std::string& env_name,
                   const std::string& name, const secrets::SecretItem& item) {
        if (item.kind != secrets::ItemKind::password || item.value.empty()) return;
        if (item.id && !seen.insert(*item.id).second) return;
        std::optional<std::string> host;
        std::optional<url::Url> address;
        if (item.url)
            if (auto u = url::Url::parse(*item.url); u && u->host && !u->host->empty()) {
                host = u->host;
                address = std::move(*u);
            }
        std::vector<std::string> inputs{name};
        if (item.username) {
            inputs.push_back(*item.username);
            inputs.push_back(item.username->substr(0, item.username->find('@')));
        }
        if (host) {
            std::string_view rest = *host;
            for (;;) {
                auto dot = rest.find('.');
                inputs.emplace_back(rest.substr(0, dot));
                if (dot == std::string_view::npos) break;
                rest.remove_prefix(dot + 1);
            }
        }
        Finding f = place(project, env, env_name, name);
        f.password = item.value.view();
        auto rating = passgen::strength(f.password, inputs);
        if (rating.score <= 2) f.weak = std::move(rating);
        f.has_totp = item.totp.has_value();
        f.insecure_url = address && address->scheme == "http" && !is_local_host(*host);
        f.missing_totp = host && !f.has_totp && offers_totp(*host);
        out.push_back(std::move(f));
    });

    std::unordered_map<std::string_view, std::vector<std::size_t>> groups;
    groups.reserve(out.size());
    for (std::size_t i = 0; i < out.size(); ++i) groups[out[i].password].push_back(i);
    for (const auto& [_, members] : groups) {
        if (members.size() < 2) continue;
        for (std::size_t i : members)
            for (std::size_t j : members)
                if (i != j) out[i].reused_with.push_back(out[j].vault + "/" + out[j].name);
    }
    return out;
}

std::vector<Finding> expiring_documents(const secrets::SecretsBook& book, Time now) {
    std::vector<Finding> out;
    walk(book, [&](const secrets::Project& project, const EnvId& env, const std::string& env_name,
                   const std::string& name, const secrets::SecretItem& item) {
        auto days = item_fields::document_expires_in(item, now);
        if (!days) days = item_fields::card_expires_in(item, now);
        if (!days || *days > 90) return;
        Finding f = place(project, env, env_name, name);
        f.expires_in_days = days;
        out.push_back(std::move(f));
    });
    std::ranges::stable_sort(out, {}, [](const Finding& f) { return *f.expires_in_days; });
    return out;
}

Report report(const secrets::SecretsBook& book, std::vector<Finding> collected, bool breaches_checked,
              const Clock& clock) {
    Report r;
    r.checked = collected.size();
    r.breaches_checked = breaches_checked;
    for (auto& f : collected)
        if (has_problem(f)) r.findings.push_back(std::move(f));
    for (auto& f : expiring_documents(book, clock.now())) r.findings.push_back(std::move(f));
    return r;
}

Report audit(const secrets::SecretsBook& book, const Clock& clock) { return report(book, collect(book), false, clock); }

Task<Result<Report>> audit_with_breaches(const secrets::SecretsBook& book, std::string base, const Clock& clock) {
    auto found = collect(book);
    std::vector<std::string_view> passwords;
    passwords.reserve(found.size());
    for (const auto& f : found) passwords.push_back(f.password);
    auto counts = co_await passgen::pwned_counts(passwords, std::move(base));
    if (!counts) co_return std::unexpected(std::move(counts).error());
    for (std::size_t i = 0; i < found.size(); ++i) found[i].pwned = (*counts)[i];
    co_return report(book, std::move(found), true, clock);
}

}  // namespace tb::audit

namespace tb::json {
template struct Codec<audit::Finding>;
template struct Codec<audit::Report>;
}  // namespace tb::json
