// The daily leaked-password check's state, kept in the vault configuration:
// whether it is on, when it last succeeded, the leaked items it found then,
// and the newly leaked ones the user has not looked at yet.
#pragma once

#include <chrono>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "json.hpp"
#include "time.hpp"

namespace tb::secrets {
struct SecretsBook;
}
namespace tb::audit {
struct Finding;
struct Report;
}  // namespace tb::audit

namespace tb::json {
// A set as a JSON array in the set's order; a repeated element is kept once.
// Defined for the sets of this module in breach_watch.cpp.
template <class T, class Cmp>
struct Codec<std::set<T, Cmp>> {
    static Result<std::set<T, Cmp>> read(Cursor& c);
    static void write(Out& out, const std::set<T, Cmp>& xs);
    static Value value(const std::set<T, Cmp>& xs);
};
}  // namespace tb::json

namespace tb::breach_watch {

// 24 hours.
std::chrono::seconds check_every();

// 64 lower-case hex digits naming one leaked item with its password: vault
// id, slot id, item name and password, each length-framed.
std::string fingerprint(const audit::Finding& finding, std::string_view password);

struct BreachWatch {
    std::set<std::string> notified;  // the leaked items of the last successful check
    std::set<std::string> unseen;    // reported since the user last looked
    std::optional<Time> last_checked;
    bool enabled = false;

    bool due(Time now) const;
    // Takes in a check's report; the newly leaked findings come back. A
    // report whose lookup did not run changes nothing.
    std::vector<audit::Finding> record(const secrets::SecretsBook& book, const audit::Report& report, Time now,
                                       bool seen);
    void mark_seen() { unseen.clear(); }

    friend bool operator==(const BreachWatch&, const BreachWatch&) = default;

    static constexpr std::string_view json_name = "BreachWatch";
    static constexpr auto json_fields() {
        using namespace json;
        using B = BreachWatch;
        return std::tuple{def("enabled", &B::enabled), opt_omit("last_checked", &B::last_checked),
                          def("notified", &B::notified), def("unseen", &B::unseen)};
    }
};

}  // namespace tb::breach_watch

namespace tb::json {
extern template struct Codec<std::set<std::string>>;
extern template struct Codec<breach_watch::BreachWatch>;
}
