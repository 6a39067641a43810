/*
 * Turns a check's report into the stored state of leaked items and picks out the findings that are
 * new since the last successful check. Items are told apart by fingerprint, which covers the
 * password, so an item that moves from one leaked password to another counts as new again. The
 * second half gives string sets their JSON form, which the state's own codec needs for its two
 * sets.
 */
#include "breach_watch.hpp"

#include "audit.hpp"
#include "book.hpp"
#include "record_codec.hpp"
#include "store.hpp"

namespace tb::breach_watch {

std::chrono::seconds check_every() { return std::chrono::hours(24); }

std::string fingerprint(const audit::Finding& finding, std::string_view password) {
    crypto::SecretBytes framed;
    // Eight length bytes, lowest first, go before the field, so that moving a character across a
    // border changes the hash: "ab" then "c" and "a" then "bc" would otherwise frame alike.
    auto put = [&](std::string_view field) {
        std::uint64_t n = field.size();
        for (int i = 0; i < 8; ++i, n >>= 8) framed.push_back(static_cast<std::uint8_t>(n));
        framed.insert(framed.end(), field.begin(), field.end());
    };
    put(finding.vault_id.to_string());
    put(finding.env.to_string());
    put(finding.name);
    put(password);
    return store::hex(crypto::sha256(framed));
}

bool BreachWatch::due(Time now) const {
    if (!enabled) return false;
    if (!last_checked) return true;
    if (secs_between(*last_checked, now) >= check_every().count()) return true;
    // After the clock is set back, last_checked lies in the future; the check is then due at once
    // instead of waiting for that time to come round again.
    return now < *last_checked;
}

std::vector<audit::Finding> BreachWatch::record(const secrets::SecretsBook& book, const audit::Report& report, Time now,
                                                bool seen) {
    // last_checked stays as it was too, so a check that was due is still due.
    if (!report.breaches_checked) return {};
    std::set<std::string> current;
    std::vector<audit::Finding> fresh;
    std::vector<std::string> fresh_prints;
    for (const auto& f : report.findings) {
        if (!f.pwned || *f.pwned == 0) continue;
        // Only what the book still holds counts, whatever the report says.
        auto project = book.projects.find(f.vault_id);
        if (project == book.projects.end()) continue;
        auto data = project->second.envs.find(f.env);
        if (data == project->second.envs.end()) continue;
        const secrets::SecretItem* item = data->second.get(f.name);
        if (!item) continue;
        auto print = fingerprint(f, item->value.view());
        if (!notified.contains(print)) {
            fresh.push_back(f);
            fresh_prints.push_back(print);
        }
        current.insert(std::move(print));
    }
    if (seen) {
        unseen.clear();
    } else {
        // Fixed items and those with a changed password drop out, then the new ones join: unseen
        // {A, B} with current {B, C} becomes {B, C} when C is fresh.
        std::erase_if(unseen, [&](const std::string& p) { return !current.contains(p); });
        unseen.insert(fresh_prints.begin(), fresh_prints.end());
    }
    // Replaced, not merged: an item that stops leaking is forgotten and would be reported anew if
    // it came back.
    notified = std::move(current);
    last_checked = now;
    return fresh;
}

}  // namespace tb::breach_watch

namespace tb::json {

template <class T, class Cmp>
Result<std::set<T, Cmp>> Codec<std::set<T, Cmp>>::read(Cursor& c) {
    auto items = Codec<std::vector<T>>::read(c);
    if (!items) return std::unexpected(std::move(items).error());
    return std::set<T, Cmp>(std::make_move_iterator(items->begin()), std::make_move_iterator(items->end()));
}

template <class T, class Cmp>
void Codec<std::set<T, Cmp>>::write(Out& out, const std::set<T, Cmp>& xs) {
    out += '[';
    bool first = true;
    for (const auto& x : xs) {
        if (!first) out += ',';
        first = false;
        Codec<T>::write(out, x);
    }
    out += ']';
}

template <class T, class Cmp>
Value Codec<std::set<T, Cmp>>::value(const std::set<T, Cmp>& xs) {
    Value a = Value::array();
    for (const auto& x : xs) a.push_back(Codec<T>::value(x));
    return a;
}

template struct Codec<std::set<std::string>>;
template struct Codec<breach_watch::BreachWatch>;

}  // namespace tb::json
