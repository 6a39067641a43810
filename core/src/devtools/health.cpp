/*
 * Builds two reports on stored secrets: reminders for values and tokens that are due, and a
 * comparison of two environments that shows fingerprints instead of values. For reminders, each
 * live item or token yields a due time, which is checked against the caller's `now`, turned into
 * day counts and sorted by urgency. For the comparison, the live names of both sides are merged,
 * and each name gets one row. Nothing is kept between calls, and the to_json overloads turn the
 * rows of either report into JSON.
 */
#include "devtools/health.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <set>

#include "book.hpp"
#include "crypto.hpp"

namespace tb::devtools::health {
namespace {

using secrets::EnvData;
using secrets::SecretItem;

constexpr std::int64_t day_secs = 86'400;
// 14 days are 1,209,600 seconds. Rotations and token expiries are listed this far ahead, stale
// items only once they are due.
constexpr std::int64_t notice_secs = 14 * day_secs;
// The instants RFC 3339 text can hold: years 0000 to 9999.
constexpr std::int64_t first_secs = -62'167'219'200;
constexpr std::int64_t last_secs = 253'402'300'799;

// A sum can overflow only when both operands have the same sign, so the sign of `b` alone tells
// which limit to return.
std::int64_t sat_add(std::int64_t a, std::int64_t b) {
    std::int64_t r;
    if (!__builtin_add_overflow(a, b, &r)) return r;
    return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

// An overflowing product has no zero operand, so equal signs mean the upper limit and different
// signs the lower one.
std::int64_t sat_mul(std::int64_t a, std::int64_t b) {
    std::int64_t r;
    if (!__builtin_mul_overflow(a, b, &r)) return r;
    return (a < 0) == (b < 0) ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

Time plus(Time t, std::int64_t secs) { return {sat_add(t.secs, secs), t.nanos}; }

bool writable(Time t) { return t.secs >= first_secs && t.secs <= last_secs; }

// Whole seconds from a to b, the fraction cut toward zero.
std::int64_t whole_secs(Time a, Time b) {
    // The seconds are subtracted first and then corrected by the fractions. From 10.9 to 12.1
    // gives 2, cut to 1 for the real 1.2; the way back gives -2, raised to -1.
    std::int64_t s = sat_add(b.secs, -a.secs);
    if (s > 0 && b.nanos < a.nanos) return s - 1;
    if (s < 0 && b.nanos > a.nanos) return s + 1;
    return s;
}

// `name` is only a view, so the source must outlive the draft; emit makes the lasting copy.
struct Draft {
    ReminderKind kind;
    std::string_view name;
    Time since;
    Time due;
    std::optional<std::uint32_t> every_days;
};

// Day counts are cut toward zero: due in 36 hours gives 1, and overdue by 12 hours gives 0, not
// -1.
void emit(std::vector<Reminder>& out, const std::string& vault, const Draft& d, Time now) {
    // A due beyond what the text form can hold is no date a person can act on.
    if (!writable(d.since) || !writable(d.due)) return;
    out.push_back({d.kind, vault, std::string(d.name), d.since, whole_secs(d.since, now) / day_secs, d.due,
                   whole_secs(now, d.due) / day_secs, d.every_days});
}

void item_reminder(std::vector<Reminder>& out, const std::string& vault, std::string_view name,
                   const SecretItem& item, Time now, std::optional<std::chrono::days> stale_after) {
    // Without a recorded value change the last update counts as the start.
    Time changed = item.value_changed_at.value_or(item.updated_at);
    // A rotation of 0 days counts as none. With 90 days the item is listed from day 76 after the
    // change.
    if (item.rotate_days && *item.rotate_days != 0) {
        Time due = plus(changed, sat_mul(*item.rotate_days, day_secs));
        if (due <= plus(now, notice_secs))
            emit(out, vault, {ReminderKind::secret, name, changed, due, item.rotate_days}, now);
        // Returns even when nothing was due yet, so an item with its own rotation is never
        // reported as stale too.
        return;
    }
    if (!stale_after) return;
    Time due = plus(changed, sat_mul(stale_after->count(), day_secs));
    if (now >= due) emit(out, vault, {ReminderKind::stale, name, changed, due, item.rotate_days}, now);
}

std::string_view value_of(const SecretItem& item) { return item.value.view(); }

// A deleted item and a missing one both give null. The pointer leads into `data` and is good only
// while that map keeps the item.
const SecretItem* live(const EnvData& data, const std::string& name) {
    auto it = data.items.find(name);
    return it != data.items.end() && !it->second.deleted ? &it->second : nullptr;
}

}  // namespace

std::string_view kind_name(ReminderKind kind) {
    switch (kind) {
        case ReminderKind::secret: return "secret";
        case ReminderKind::stale: return "stale";
        case ReminderKind::token: return "token";
    }
    return "secret";
}

std::string_view kind_name(DiffKind kind) {
    switch (kind) {
        case DiffKind::only_left: return "only_left";
        case DiffKind::only_right: return "only_right";
        case DiffKind::different: return "different";
        case DiffKind::same: return "same";
    }
    return "same";
}

// `every_days` is written as null when absent, so the key is there in every reminder.
void to_json(nlohmann::json& j, const Reminder& r) {
    j = nlohmann::json{{"kind", kind_name(r.kind)},
                       {"vault", r.vault},
                       {"name", r.name},
                       {"since", r.since.rfc3339()},
                       {"age_days", r.age_days},
                       {"due", r.due.rfc3339()},
                       {"due_in_days", r.due_in_days},
                       {"every_days", r.every_days ? nlohmann::json(*r.every_days) : nlohmann::json()}};
}

void to_json(nlohmann::json& j, const DiffRow& r) {
    auto text = [](const std::optional<std::string>& s) { return s ? nlohmann::json(*s) : nlohmann::json(); };
    j = nlohmann::json{{"name", r.name}, {"kind", kind_name(r.kind)}, {"left", text(r.left)}, {"right", text(r.right)}};
}

std::vector<Reminder> reminders(const secrets::SecretsBook& book, Time now,
                                std::optional<std::chrono::days> stale_after) {
    std::vector<Reminder> out;
    secrets::for_each_live_item(book, [&](const auto&, const auto& p, const auto&, const auto&, const auto& name,
                                          const SecretItem& item) {
        item_reminder(out, p.manifest.name, name, item, now, stale_after);
    });
    for (const auto& [id, p] : book.projects) {
        // This loop walks the projects directly, so it has to leave out deleted ones itself.
        if (p.manifest.deleted) continue;
        for (const auto& [tid, token] : p.manifest.tokens) {
            // A token without an expiry gets no reminder, while one already expired stays listed
            // until it is revoked.
            if (token.revoked || !token.expires_at) continue;
            if (*token.expires_at <= plus(now, notice_secs))
                emit(out, p.manifest.name, {ReminderKind::token, token.name, token.created_at, *token.expires_at, {}},
                     now);
        }
    }
    // Earliest due first, then by vault and name. Full ties keep their order, items before tokens.
    std::ranges::stable_sort(out, [](const Reminder& a, const Reminder& b) {
        if (a.due != b.due) return a.due < b.due;
        if (a.vault != b.vault) return a.vault < b.vault;
        return a.name < b.name;
    });
    return out;
}

// The salt is hashed ahead of the value, and the first 4 bytes of the digest become 8 hex digits.
std::string fp(const std::array<std::uint8_t, 16>& salt, std::string_view value) {
    crypto::SecretBytes input(salt.begin(), salt.end());
    input.insert(input.end(), value.begin(), value.end());
    auto digest = crypto::sha256(input);
    return fmt::format("{:02x}{:02x}{:02x}{:02x}", digest[0], digest[1], digest[2], digest[3]);
}

std::vector<DiffRow> diff(const EnvData& left, const EnvData& right) {
    std::array<std::uint8_t, 16> salt;
    // Both sides share one salt, so equal values show equal fingerprints within a result. It is
    // drawn anew per call, so fingerprints of different calls can't be compared.
    crypto::random_fill(salt);
    std::set<std::string> names;
    for (const auto* side : {&left, &right})
        for (const auto& [name, item] : side->items)
            if (!item.deleted) names.insert(name);

    std::vector<DiffRow> rows;
    for (const auto& name : names) {
        const SecretItem* l = live(left, name);
        const SecretItem* r = live(right, name);
        DiffRow row{name, DiffKind::same, {}, {}};
        if (l) row.left = fp(salt, value_of(*l));
        if (r) row.right = fp(salt, value_of(*r));
        // The full values decide, since two different values could share a 32-bit fingerprint.
        // Each name is live on at least one side, so a missing left means only_right.
        if (l && r) row.kind = value_of(*l) == value_of(*r) ? DiffKind::same : DiffKind::different;
        else row.kind = l ? DiffKind::only_left : DiffKind::only_right;
        rows.push_back(std::move(row));
    }
    // Must come after the loop, which needs the salt for every row.
    crypto::wipe(salt.data(), salt.size());
    // Groups the rows by the order of DiffKind's values, then by name; names are unique here, so
    // no ties remain.
    std::ranges::stable_sort(rows, [](const DiffRow& a, const DiffRow& b) {
        if (a.kind != b.kind) return a.kind < b.kind;
        return a.name < b.name;
    });
    return rows;
}

}  // namespace tb::devtools::health
