// Password health of a whole book: weak, reused and leaked passwords,
// plain-http sign-in addresses, sites that offer one-time codes to items
// without one, and cards and documents that expire soon.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ids.hpp"
#include "json.hpp"
#include "passgen.hpp"
#include "task.hpp"
#include "time.hpp"

namespace tb::secrets {
struct SecretsBook;
}

namespace tb::audit {

struct Finding {
    ProjectId vault_id;
    std::string vault;
    std::string name;
    std::optional<passgen::Strength> weak;  // score 2 or lower
    std::vector<std::string> reused_with;   // "{vault}/{name}" of the others
    std::optional<std::uint64_t> pwned;     // none: no lookup ran
    bool has_totp = false;
    bool insecure_url = false;
    bool missing_totp = false;
    std::optional<std::int64_t> expires_in_days;
    // Not written: where the item lives, and its password, borrowed from the
    // book the finding was collected from.
    EnvId env;
    std::string env_name;
    std::string_view password;

    static constexpr std::string_view json_name = "Finding";
    static constexpr auto json_fields() {
        using namespace json;
        using F = Finding;
        return std::tuple{req("vault_id", &F::vault_id),
                          req("vault", &F::vault),
                          req("name", &F::name),
                          opt("weak", &F::weak),
                          req("reused_with", &F::reused_with),
                          opt("pwned", &F::pwned),
                          req("has_totp", &F::has_totp),
                          req("insecure_url", &F::insecure_url),
                          req("missing_totp", &F::missing_totp),
                          opt_omit("expires_in_days", &F::expires_in_days)};
    }
};

struct Report {
    std::uint64_t checked = 0;
    bool breaches_checked = false;
    std::vector<Finding> findings;

    static constexpr std::string_view json_name = "Report";
    static constexpr auto json_fields() {
        using namespace json;
        return std::tuple{req("checked", &Report::checked), req("breaches_checked", &Report::breaches_checked),
                          req("findings", &Report::findings)};
    }
};

// Every audited password item, problems or not; the passwords stay in `book`.
std::vector<Finding> collect(const secrets::SecretsBook& book);
// The findings with a problem, then the expiring cards and documents.
Report report(const secrets::SecretsBook& book, std::vector<Finding> collected, bool breaches_checked,
              const Clock& clock = Clock::system());
Report audit(const secrets::SecretsBook& book, const Clock& clock = Clock::system());
std::vector<Finding> expiring_documents(const secrets::SecretsBook& book, Time now);
// The host's registrable domain is a site known to offer one-time codes.
bool offers_totp(std::string_view host);
// Plain http to this host is not a concern: loopback, private and local names.
bool is_local_host(std::string_view host);

// The audit with leak counts from the range service at `base`; the book
// must outlive the task.
Task<Result<Report>> audit_with_breaches(const secrets::SecretsBook& book, std::string base,
                                         const Clock& clock = Clock::system());

}  // namespace tb::audit

namespace tb::json {
extern template struct Codec<audit::Finding>;
extern template struct Codec<audit::Report>;
}  // namespace tb::json
