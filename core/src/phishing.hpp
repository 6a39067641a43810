// Look-alike domains: a page whose name imitates a site the user has a login
// for, and a saved password pasted into a page that is none of its sites.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json.hpp"

namespace tb::secrets {
struct SecretsBook;
}

namespace tb::phishing {

// Declared in the order of their JSON texts; rank() gives the preference.
enum class Reason : std::uint8_t { homograph, typo, subdomain };
std::string_view reason_name(Reason r);
// 0 homograph, 1 subdomain, 2 typo: lower is preferred.
int rank(Reason r);

}  // namespace tb::phishing

namespace tb::json {
template <>
struct Codec<phishing::Reason> {
    static Result<phishing::Reason> read(Cursor& c);
    static void write(Out& out, phishing::Reason r) { write_string(out, phishing::reason_name(r)); }
    static Value value(phishing::Reason r) { return std::string(phishing::reason_name(r)); }
};
}  // namespace tb::json

namespace tb::phishing {

struct Lookalike {
    std::string saved;  // the imitated site's domain, in Unicode
    std::string page;   // the page's domain as the page gives it
    Reason reason;

    static constexpr std::string_view json_name = "Lookalike";
    static constexpr auto json_fields() {
        using namespace tb::json;
        return std::tuple{req("saved", &Lookalike::saved), req("page", &Lookalike::page),
                          req("reason", &Lookalike::reason)};
    }
};

// The saved site the page imitates best; none when the page has a login of
// its own.
std::optional<Lookalike> lookalike(const secrets::SecretsBook& book, std::string_view page);
// Up to three sites the pasted password is saved for, when the page is none
// of them.
std::optional<std::vector<std::string>> paste_mismatch(const secrets::SecretsBook& book, std::string_view page,
                                                       std::string_view pasted);
// Why the page host looks like the saved host, if it does.
std::optional<Reason> lookalike_of(std::string_view page_host, std::string_view saved_host);

// Not a public internet name: IP addresses, dotless names, local names, and
// names under a top-level label the public suffix list does not know.
bool is_private(std::string_view host);
// A registrable domain as (label, public suffix).
std::optional<std::pair<std::string, std::string>> split(std::string_view domain);
// IDNA ToUnicode; the name itself when it is not valid IDNA.
std::string unicode(std::string_view name);
// The text with look-alike characters folded together: lower case, "-" and
// "_" dropped, confusables and full-width forms to ASCII, "rn" to "m" and
// "vv" to "w".
std::string skeleton(std::string_view text);
// Optimal string alignment distance over Unicode characters.
std::size_t distance(std::string_view a, std::string_view b);

}  // namespace tb::phishing

namespace tb::json {
extern template struct Codec<phishing::Lookalike>;
}  // namespace tb::json
