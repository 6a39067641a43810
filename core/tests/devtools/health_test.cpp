/*
 * Checks the reminder list and the environment diff against a fixed "now", so that edges can be
 * stated to the second. The reminder tests fill a fresh Book with vaults, secrets and tokens, pass
 * its `book` to reminders() and compare kinds, order and day counts. The diff tests skip the vault
 * layer: they build two loose EnvData sets and compare the rows. Two helpers share the name slot:
 * the Book method reaches into a vault's stored items, while the free function further down builds
 * a set from literals.
 */
#include "devtools/health.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "../item_ops_fixture.hpp"
#include "book.hpp"

namespace tb::devtools::health {
namespace {

using secrets::EnvData;
using secrets::SecretItem;
using secrets::SecretsBook;
using secrets::TokenMeta;
using items_test::eid;
using items_test::pid;

constexpr std::int64_t day = 86'400;
const Time now = Time::parse("2026-06-15T12:00:00Z").value();

Time ago(std::int64_t secs) { return now.plus_secs(-secs); }

// By default the item is made 1000 days ago and then given its own value_changed_at, so an age
// wrongly read from updated_at would come out as 1000 days. With via_updated the creation clock
// itself stands at `changed`, and value_changed_at is not set here.
SecretItem aged(Time changed, std::optional<std::uint32_t> rotate, bool via_updated = false) {
    SecretItem it = SecretItem::make("v", FixedClock(via_updated ? changed : ago(1000 * day)));
    if (!via_updated) it.value_changed_at = changed;
    it.rotate_days = rotate;
    return it;
}

// Vault ids count up from 1 and environment ids from 0x81, so the two ranges stay apart for the
// few vaults a test adds.
struct Book {
    SecretsBook book;
    std::uint8_t next = 1;

    ProjectId vault(const std::string& name) {
        ProjectId id = pid(next);
        book.insert_vault(id, eid(static_cast<std::uint8_t>(0x80 + next)), name, false, FixedClock(ago(1000 * day)));
        ++next;
        return id;
    }
    // The reference points into the book, so writes through it change the vault. Both lookups
    // throw when they fail: at() for an unknown vault, value() for a vault without a store.
    EnvData& slot(const ProjectId& v) {
        auto& p = book.projects.at(v);
        return p.env_data_mut(p.store().value());
    }
    void put(const ProjectId& v, const std::string& name, SecretItem it) {
        slot(v).items.insert_or_assign(name, std::move(it));
    }
    void token(const ProjectId& v, std::uint8_t n, const std::string& name, std::optional<Time> expires,
               bool revoked = false) {
        // The id is n repeated through all its bytes, so a second token with the same n in one
        // vault replaces the first.
        ids::Raw raw;
        raw.fill(n);
        auto& m = book.projects.at(v).manifest;
        // The token hangs on the vault's first environment, which must exist. The 3 days are what
        // the token tests expect as `since` and as the age.
        m.tokens[TokenId::from_bytes(raw)] =
            TokenMeta{name, m.envs.begin()->first, crypto::SecretString("k"), ago(3 * day), expires, revoked};
    }
};

TEST(Reminders, RotationPeriodsAndStalenessFollowTheirEdges) {
    // An empty kind means that no reminder is expected; age, due_in and every are then not looked
    // at.
    struct Case {
        const char* what;
        SecretItem item;
        std::optional<std::chrono::days> stale;
        std::optional<ReminderKind> kind;
        std::int64_t age, due_in;
        std::optional<std::uint32_t> every;
    };
    // Due is the change time plus the period: changed 16 days ago with period 30 gives 14 days
    // ahead, the last moment that still reminds. Staleness counts only when the period is 0 or
    // absent: 90 - 400 gives -310. The largest period needs 64-bit seconds, and 10^15 days is
    // about 8.6 * 10^19 seconds, more than a signed 64-bit count holds, so that row must give
    // nothing instead of wrapping round.
    const Case cases[] = {
        {"due in 10", aged(ago(20 * day), 30), {}, ReminderKind::secret, 20, 10, 30},
        {"due in 20", aged(ago(10 * day), 30), {}, {}, 0, 0, {}},
        {"overdue", aged(ago(40 * day), 30), {}, ReminderKind::secret, 40, -10, 30},
        {"exactly 14 days ahead", aged(ago(16 * day), 30), {}, ReminderKind::secret, 16, 14, 30},
        {"one second past 14 days", aged(ago(16 * day - 1), 30), {}, {}, 0, 0, {}},
        {"period 0 without staleness", aged(ago(400 * day), 0), {}, {}, 0, 0, {}},
        {"period 0 and stale", aged(ago(400 * day), 0), std::chrono::days(90), ReminderKind::stale, 400, -310, 0},
        {"no period and stale", aged(ago(90 * day), {}), std::chrono::days(90), ReminderKind::stale, 90, 0, {}},
        {"no period, one second fresh", aged(ago(90 * day - 1), {}), std::chrono::days(90), {}, 0, 0, {}},
        {"period wins over staleness", aged(ago(400 * day), 1000), std::chrono::days(90), {}, 0, 0, {}},
        {"aged from updated_at", aged(ago(25 * day), 30, true), {}, ReminderKind::secret, 25, 5, 30},
        {"largest period", aged(ago(400 * day), 4294967295u), {}, {}, 0, 0, {}},
        {"huge staleness", aged(ago(400 * day), {}), std::chrono::days(1'000'000'000'000'000), {}, 0, 0, {}},
        // Its due would lie before the year 0, which no RFC 3339 text holds.
        {"huge negative staleness", aged(ago(400 * day), {}), std::chrono::days(-1'000'000'000'000'000), {}, 0, 0, {}},
        // Part-days cut toward zero on both sides of now.
        {"fractions", aged(ago(20 * day + day / 2), 30), {}, ReminderKind::secret, 20, 9, 30},
    };
    for (const auto& c : cases) {
        Book b;
        auto v = b.vault("Work");
        b.put(v, "KEY", c.item);
        auto got = reminders(b.book, now, c.stale);
        if (!c.kind) {
            EXPECT_TRUE(got.empty()) << c.what;
            continue;
        }
        // An ASSERT leaves the whole test, so got[0] is never read from an empty list, but the
        // cases after a wrong count do not run.
        ASSERT_EQ(got.size(), 1u) << c.what;
        EXPECT_EQ(got[0].kind, *c.kind) << c.what;
        EXPECT_EQ(got[0].vault, "Work") << c.what;
        EXPECT_EQ(got[0].name, "KEY") << c.what;
        EXPECT_EQ(got[0].since, c.item.value_changed_at.value_or(c.item.updated_at)) << c.what;
        EXPECT_EQ(got[0].age_days, c.age) << c.what;
        EXPECT_EQ(got[0].due_in_days, c.due_in) << c.what;
        EXPECT_EQ(got[0].every_days, c.every) << c.what;
    }
}

TEST(Reminders, WholeDaysTruncateTowardZeroWithFractionalSeconds) {
    Book b;
    auto v = b.vault("Work");
    // Changed 20 days minus half a second ago: 19 whole days of age; due
    // 10 days plus half a second ahead: 10 whole days.
    b.put(v, "KEY", aged(Time{now.secs - 20 * day, 500'000'000}, 30));
    auto got = reminders(b.book, now);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].age_days, 19);
    EXPECT_EQ(got[0].due_in_days, 10);
    // The period adds whole seconds and leaves the nanoseconds alone: -20 days + 30 days is +10
    // days, with the half second kept.
    EXPECT_EQ(got[0].due, (Time{now.secs + 10 * day, 500'000'000}));
}

TEST(Reminders, TokensExpiringWithinFourteenDays) {
    Book b;
    auto v = b.vault("Work");
    // The 14-day window includes its far edge, as it does for secrets; one second more drops the
    // token.
    b.token(v, 1, "at edge", now.plus_secs(14 * day));
    b.token(v, 2, "a second late", now.plus_secs(14 * day + 1));
    b.token(v, 3, "revoked", now.plus_secs(day), true);
    b.token(v, 4, "never expires", std::nullopt);
    b.token(v, 5, "expired", ago(2 * day));
    auto got = reminders(b.book, now);
    // An expired token stays in the list with a negative count, and comes first because its due is
    // earliest.
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].name, "expired");
    EXPECT_EQ(got[0].due_in_days, -2);
    EXPECT_EQ(got[1].name, "at edge");
    EXPECT_EQ(got[1].kind, ReminderKind::token);
    EXPECT_EQ(got[1].since, ago(3 * day));
    EXPECT_EQ(got[1].age_days, 3);
    EXPECT_EQ(got[1].due_in_days, 14);
    EXPECT_EQ(got[1].every_days, std::nullopt);
}

TEST(Reminders, DeletedVaultsSlotsAndItemsAreSilent) {
    Book b;
    auto live = b.vault("Live");
    auto gone = b.vault("Gone");
    auto slotless = b.vault("Slotless");
    SecretItem deleted = aged(ago(40 * day), 30);
    deleted.deleted = true;
    b.put(live, "DELETED", deleted);
    b.put(gone, "KEY", aged(ago(40 * day), 30));
    // This token expires exactly now, so it would be listed if its vault were not deleted.
    b.token(gone, 1, "tok", now);
    b.book.projects.at(gone).manifest.deleted = true;
    b.put(slotless, "KEY", aged(ago(40 * day), 30));
    b.book.projects.at(slotless).manifest.envs.begin()->second.deleted = true;
    // One day of staleness makes sure that silence comes from the deleted flags and not from items
    // too fresh to report.
    EXPECT_TRUE(reminders(b.book, now, std::chrono::days(1)).empty());
}

TEST(Reminders, EqualDuesOrderByVaultThenName) {
    Book b;
    // Vaults and names are added against their sorted order, so the expected list cannot come from
    // insertion order or vault ids.
    auto zeta = b.vault("zeta");
    auto alpha = b.vault("Alpha");
    for (auto v : {zeta, alpha}) {
        b.put(v, "b", aged(ago(20 * day), 30));
        b.put(v, "a", aged(ago(20 * day), 30));
    }
    // Due in 9 days where the others are due in 10, so it leads even though its vault sorts last:
    // due is compared before vault and name.
    b.put(zeta, "early", aged(ago(21 * day), 30));
    std::vector<std::string> order;
    for (const auto& r : reminders(b.book, now)) order.push_back(r.vault + "/" + r.name);
    EXPECT_EQ(order, (std::vector<std::string>{"zeta/early", "Alpha/a", "Alpha/b", "zeta/a", "zeta/b"}));
}

TEST(Reminders, JsonNamesEveryField) {
    Book b;
    auto v = b.vault("Work");
    b.put(v, "KEY", aged(ago(20 * day), 30));
    b.token(v, 1, "ci", Time{now.secs + day, 250'000'000});
    auto got = reminders(b.book, now);
    ASSERT_EQ(got.size(), 2u);
    // nlohmann::json keeps object keys sorted, which makes the dumped text stable. An absent
    // period is written as null, not left out, and the fraction of a second appears as .250.
    EXPECT_EQ(nlohmann::json(got[0]).dump(),
              R"({"age_days":3,"due":"2026-06-16T12:00:00.250Z","due_in_days":1,"every_days":null,)"
              R"("kind":"token","name":"ci","since":"2026-06-12T12:00:00Z","vault":"Work"})");
    EXPECT_EQ(nlohmann::json(got[1])["every_days"], 30);
    EXPECT_EQ(nlohmann::json(got[1])["kind"], "secret");
}

// ---- diff ----

EnvData slot(std::initializer_list<std::pair<const char*, const char*>> items,
             std::initializer_list<const char*> deleted = {}) {
    // emplace keeps the first entry, so a name given in both lists stays live.
    EnvData d;
    for (auto [name, value] : items) d.items.emplace(name, SecretItem::make(value, FixedClock(now)));
    for (auto name : deleted) {
        SecretItem it = SecretItem::make("gone", FixedClock(now));
        it.deleted = true;
        d.items.emplace(name, it);
    }
    return d;
}

TEST(Diff, RowsComeByKindThenName) {
    // A deleted item counts as absent: LEFT is live here and deleted on the right, so it is
    // only_left, and BOTH_GONE gets no row. Kind sorts before name, which puts ZLEFT ahead of
    // ARIGHT.
    auto left = slot({{"SAME_B", "x"}, {"SAME_A", "y"}, {"DIFF", "1"}, {"LEFT", "l"}, {"ZLEFT", "l"}},
                     {"RIGHT_ONLY_LIVE", "BOTH_GONE"});
    auto right = slot({{"SAME_A", "y"}, {"SAME_B", "x"}, {"DIFF", "2"}, {"RIGHT_ONLY_LIVE", "r"}, {"ARIGHT", "r"}},
                      {"LEFT", "BOTH_GONE"});
    std::vector<std::pair<std::string, DiffKind>> got;
    for (const auto& r : diff(left, right)) got.emplace_back(r.name, r.kind);
    EXPECT_EQ(got, (std::vector<std::pair<std::string, DiffKind>>{
                       {"LEFT", DiffKind::only_left},
                       {"ZLEFT", DiffKind::only_left},
                       {"ARIGHT", DiffKind::only_right},
                       {"RIGHT_ONLY_LIVE", DiffKind::only_right},
                       {"DIFF", DiffKind::different},
                       {"SAME_A", DiffKind::same},
                       {"SAME_B", DiffKind::same},
                   }));
}

TEST(Diff, FingerprintsMatchWithinOneComparisonOnly) {
    auto left = slot({{"K", "value"}, {"D", "one"}, {"L", "x"}});
    auto right = slot({{"K", "value"}, {"D", "two"}});
    auto first = diff(left, right);
    auto second = diff(left, right);
    ASSERT_EQ(first.size(), 3u);
    // Rows follow the kind order, so L (only_left) is first, D (different) second and K (same)
    // third; the indexes below rely on it.
    const DiffRow& l = first[0];
    const DiffRow& d = first[1];
    const DiffRow& same = first[2];
    EXPECT_EQ(l.kind, DiffKind::only_left);
    EXPECT_TRUE(l.left && !l.right);
    EXPECT_NE(*d.left, *d.right);
    EXPECT_EQ(*same.left, *same.right);
    EXPECT_EQ(same.left->size(), 8u);
    EXPECT_EQ(same.left->find_first_not_of("0123456789abcdef"), std::string::npos);
    // The same value gets another fingerprint in the second call, so fingerprints cannot be
    // compared across two diffs.
    EXPECT_NE(*second[2].left, *same.left);
    EXPECT_EQ(nlohmann::json(l).dump(), R"({"kind":"only_left","left":")" + *l.left + R"(","name":"L","right":null})");
}

TEST(Diff, FingerprintIsSaltThenValue) {
    std::array<std::uint8_t, 16> salt{};
    for (std::size_t i = 0; i < salt.size(); ++i) salt[i] = static_cast<std::uint8_t>(i);
    // SHA-256 of the bytes 00..0f then "abc", as Python's hashlib gives it.
    EXPECT_EQ(fp(salt, "abc"), "f9b234fe");
    EXPECT_NE(fp(salt, "abd"), "f9b234fe");
    // Flips the lowest bit of the last salt byte, 0x0f to 0x0e, to show that the salt counts up to
    // its end.
    salt[15] ^= 1;
    EXPECT_NE(fp(salt, "abc"), "f9b234fe");
}

TEST(Diff, EmptySetsGiveNoRows) { EXPECT_TRUE(diff(EnvData{}, EnvData{}).empty()); }

}  // namespace
}  // namespace tb::devtools::health
