#include <gtest/gtest.h>

#include <algorithm>

#include "book.hpp"
#include "item_history.hpp"

using namespace tb;
using namespace tb::secrets;
namespace history = tb::item_history;

namespace {

const Time t0 = Time::parse("2024-05-01T08:00:00Z").value();
constexpr std::int64_t day = 86'400;

SecretItem version(std::string value, Time at, bool deleted = false) {
    SecretItem v = SecretItem::make(std::move(value), FixedClock(at));
    v.deleted = deleted;
    return v;
}

std::vector<std::string> values(const std::vector<SecretItem>& vs) {
    std::vector<std::string> out;
    for (const auto& v : vs) out.emplace_back(v.value);
    return out;
}

std::size_t version_count(const Manifest& m) {
    std::size_t n = 0;
    for (const auto& [env, names] : m.archive)
        for (const auto& [name, a] : names) n += a.versions.size();
    return n;
}

struct Vault {
    SecretsBook book;
    ProjectId id;
    EnvId env;
    Vault() {
        id = book.create_vault("Dev").value();
        env = book.projects.at(id).store().value();
    }
    Project& project() { return book.projects.at(id); }
    Manifest& manifest() { return project().manifest; }
};

}  // namespace

TEST(ItemArchive, KeepsTheNewestTwenty) {
    ItemArchive a;
    // 21 distinct times, given out of order.
    for (int i = 0; i < 21; ++i) {
        int n = (i * 8) % 21;
        a.versions.push_back(version("v" + std::to_string(n), t0.plus_secs(n)));
    }
    a.normalize();
    ASSERT_EQ(a.versions.size(), 20u);
    EXPECT_EQ(a.versions.front().value, "v20");
    EXPECT_EQ(a.versions.back().value, "v1");
    EXPECT_EQ(a.purged_at, t0);  // the time of the dropped 21st

    // Versions sharing the time of the 21st go with it.
    ItemArchive tie;
    for (int i = 0; i < 20; ++i) tie.versions.push_back(version("v" + std::to_string(i), t0.plus_secs(i + 1)));
    tie.versions.push_back(version("w", t0.plus_secs(1)));
    tie.versions.push_back(version("x", t0.plus_secs(1)));
    tie.normalize();
    EXPECT_EQ(tie.versions.size(), 19u);
    EXPECT_EQ(tie.purged_at, t0.plus_secs(1));
}

TEST(ItemArchive, SameTimeCollapsesOnlyOnSameContent) {
    ItemArchive a;
    a.versions = {version("a", t0), version("b", t0), version("a", t0), version("c", t0.plus_secs(-1))};
    a.versions[2].id = ItemId::random();  // ids are not content
    a.normalize();
    EXPECT_EQ(values(a.versions), (std::vector<std::string>{"b", "a", "c"}));
    EXPECT_FALSE(a.purged_at);

    ItemArchive note;
    note.versions = {version("a", t0), version("a", t0)};
    note.versions[1].note = "differs";
    note.normalize();
    EXPECT_EQ(note.versions.size(), 2u);
}

TEST(ItemArchive, PurgeMarkerDropsVersionsForGood) {
    ItemArchive a;
    a.versions = {version("new", t0.plus_secs(10)), version("edge", t0), version("old", t0.plus_secs(-10))};
    a.purge_through(t0);
    EXPECT_EQ(values(a.versions), (std::vector<std::string>{"new"}));
    EXPECT_EQ(a.purged_at, t0);
    a.purge_through(t0.plus_secs(-100));  // never moves back
    EXPECT_EQ(a.purged_at, t0);

    a.versions.push_back(version("stale", t0.plus_secs(-5)));
    a.normalize();
    EXPECT_EQ(values(a.versions), (std::vector<std::string>{"new"}));
}

TEST(ItemHistory, RememberSkipsTombstones) {
    Vault v;
    history::remember(v.manifest(), v.env, "K", version("gone", t0, true));
    EXPECT_TRUE(v.manifest().archive.empty());

    history::remember(v.manifest(), v.env, "K", version("one", t0));
    history::remember(v.manifest(), v.env, "K", version("two", t0.plus_secs(5)));
    EXPECT_EQ(values(v.book.item_history(v.id, v.env, "K")), (std::vector<std::string>{"two", "one"}));
    EXPECT_TRUE(v.book.item_history(v.id, v.env, "other").empty());
    EXPECT_TRUE(v.book.item_history(v.id, EnvId::random(), "K").empty());
    EXPECT_TRUE(v.book.item_history(ProjectId::random(), v.env, "K").empty());
}

TEST(ItemHistory, MoveFollowsARename) {
    Vault v;
    auto& m = v.manifest();
    history::remember(m, v.env, "A", version("a1", t0));
    history::remember(m, v.env, "A", version("a2", t0.plus_secs(2)));
    history::remember(m, v.env, "B", version("b1", t0.plus_secs(1)));

    v.book.move_history(v.id, v.env, "A", "A");  // no-op, not a purge
    EXPECT_EQ(v.book.item_history(v.id, v.env, "A").size(), 2u);

    v.book.move_history(v.id, v.env, "A", "B");
    EXPECT_EQ(values(v.book.item_history(v.id, v.env, "B")), (std::vector<std::string>{"a2", "b1", "a1"}));
    const auto& old = m.archive.at(v.env).at("A");
    EXPECT_TRUE(old.versions.empty());
    EXPECT_EQ(old.purged_at, t0.plus_secs(2));

    v.book.move_history(v.id, v.env, "A", "C");  // nothing left to move
    EXPECT_TRUE(m.archive.at(v.env).at("C").versions.empty());
    EXPECT_EQ(m.archive.at(v.env).at("A").purged_at, t0.plus_secs(2));

    const auto before = m;
    v.book.move_history(v.id, v.env, "missing", "D");
    v.book.move_history(v.id, EnvId::random(), "B", "D");
    v.book.move_history(ProjectId::random(), v.env, "B", "D");
    EXPECT_EQ(m, before);
}

TEST(ItemHistory, TidyKeepsTheExactEdges) {
    Vault v;
    const Time now = t0.plus_secs(400 * day);
    auto& m = v.manifest();
    auto& data = v.project().env_data_mut(v.env);
    auto tomb = [&](const std::string& name, Time at) { data.items.insert_or_assign(name, version("", at, true)); };
    auto keep = [&](const std::string& name, Time at) { history::remember(m, v.env, name, version(name, at)); };

    // A live item keeps all, however old.
    data.items.insert_or_assign("LIVE", version("now", now));
    keep("LIVE", t0);
    // Tombstones: 30 days and a second is past, exactly 30 days is not.
    tomb("DEL_OLD", now.plus_secs(-30 * day - 1));
    keep("DEL_OLD", now.plus_secs(-60 * day));
    tomb("DEL_EDGE", now.plus_secs(-30 * day));
    keep("DEL_EDGE", now.plus_secs(-60 * day));
    // No item under the name: counted from the newest version.
    keep("MOVED", now.plus_secs(-30 * day - 1));
    keep("MOVED", now.plus_secs(-90 * day));
    keep("RECENT", now.plus_secs(-30 * day));
    // Empty archives: a marker lives 180 days, an unmarked one goes now.
    m.archive[v.env]["MARK_OLD"].purged_at = now.plus_secs(-180 * day);
    m.archive[v.env]["MARK_EDGE"].purged_at = now.plus_secs(-180 * day + 1);
    m.archive[v.env]["BARE"];
    // History of removed and unknown slots goes at once.
    auto gone = EnvId::random();
    m.envs[gone] = EnvMeta{"old", t0, m.envs.at(v.env).key, t0, {}, true};
    history::remember(m, gone, "X", version("x", now));
    history::remember(m, EnvId::random(), "Y", version("y", now));

    history::tidy(m, v.project().envs, now);

    ASSERT_EQ(m.archive.size(), 1u);
    const auto& names = m.archive.at(v.env);
    auto count = [&](const char* name) { return names.at(name).versions.size(); };
    EXPECT_EQ(count("LIVE"), 1u);
    EXPECT_EQ(count("DEL_OLD"), 0u);
    EXPECT_EQ(names.at("DEL_OLD").purged_at, now.plus_secs(-60 * day));
    EXPECT_EQ(count("DEL_EDGE"), 1u);
    EXPECT_EQ(count("MOVED"), 0u);
    EXPECT_EQ(names.at("MOVED").purged_at, now.plus_secs(-30 * day - 1));
    EXPECT_EQ(count("RECENT"), 1u);
    EXPECT_FALSE(names.contains("MARK_OLD"));
    EXPECT_TRUE(names.contains("MARK_EDGE"));
    EXPECT_FALSE(names.contains("BARE"));

    // A slot with no data at all: every name there counts as removed.
    Manifest lone = v.manifest();
    lone.archive.clear();
    history::remember(lone, v.env, "K", version("k", t0));
    history::tidy(lone, {}, t0.plus_secs(31 * day));
    EXPECT_TRUE(lone.archive.at(v.env).at("K").versions.empty());
    history::tidy(lone, {}, t0.plus_secs(180 * day));
    EXPECT_TRUE(lone.archive.empty());
}

TEST(ItemHistory, FitDropsTheOldestTenthPerPass) {
    const auto key = Key32::random();
    auto build = [&](int items, int per_item) {
        Vault v;
        for (int i = 0; i < items; ++i)
            for (int j = 0; j < per_item; ++j)
                history::remember(v.manifest(), v.env, "K" + std::to_string(i),
                                  version(std::string(500, 'a' + j), t0.plus_secs(j * 10 + i)));
        return v.manifest();
    };
    auto sealed_size = [&](const Manifest& m) { return Manifest::seal(m, key).size(); };
    auto budget_below = [&](const Manifest& m) { return sealed_size(m) - 1 + history::fit_headroom; };
    auto oldest = [](const Manifest& m) {
        Time t{std::numeric_limits<std::int64_t>::max(), 0};
        for (const auto& [env, names] : m.archive)
            for (const auto& [name, a] : names)
                for (const auto& v : a.versions) t = std::min(t, v.updated_at);
        return t;
    };

    Manifest m = build(5, 5);
    ASSERT_EQ(version_count(m), 25u);
    const Manifest untouched = m;
    ASSERT_TRUE(history::fit(m, key, sealed_size(m) + history::fit_headroom));
    EXPECT_EQ(m, untouched);

    ASSERT_TRUE(history::fit(m, key, budget_below(m)));
    EXPECT_EQ(version_count(m), 23u);  // 25 / 10
    EXPECT_EQ(oldest(m), t0.plus_secs(2));
    ASSERT_TRUE(history::fit(m, key, budget_below(m)));
    EXPECT_EQ(version_count(m), 21u);
    EXPECT_EQ(oldest(m), t0.plus_secs(4));

    Manifest few = build(5, 1);
    ASSERT_TRUE(history::fit(few, key, budget_below(few)));
    EXPECT_EQ(version_count(few), 4u);
    EXPECT_EQ(few.archive.begin()->second.at("K0").purged_at, t0);
}

TEST(ItemHistory, FitBringsAManifestUnderTheUploadBudget) {
    const auto key = Key32::random();
    Vault v;
    for (int i = 0; i < 40; ++i)
        for (int j = 0; j < 20; ++j)
            history::remember(v.manifest(), v.env, "ITEM_" + std::to_string(i),
                              version(std::string(600, 'a' + (j % 26)), t0.plus_secs(j * 100 + i)));
    Manifest& m = v.manifest();
    ASSERT_GT(Manifest::seal(m, key).size(), 262'144u);
    ASSERT_TRUE(history::fit(m, key, 262'144));
    EXPECT_LE(Manifest::seal(m, key).size(), 245'760u);
    EXPECT_GT(version_count(m), 0u);
    // What remains is the newest: every item kept its latest version.
    for (const auto& [name, a] : m.archive.at(v.env)) {
        ASSERT_FALSE(a.versions.empty()) << name;
        EXPECT_EQ(a.versions.front().updated_at.secs, t0.plus_secs(19 * 100).secs + std::stoi(name.substr(5)));
    }

    // Nothing to drop: fit succeeds and leaves the size to the caller.
    Manifest bare = v.manifest();
    bare.archive.clear();
    bare.name = std::string(300'000, 'x');
    ASSERT_TRUE(history::fit(bare, key, 262'144));
    EXPECT_GT(Manifest::seal(bare, key).size(), 262'144u);
}

TEST(ItemArchive, SameContentOfOneTimeCollapsesEvenWhenNotNeighbours) {
    auto with = [](const char* note, std::optional<std::uint8_t> id) {
        SecretItem v = version("b", t0);
        v.note = note;
        if (id) {
            ids::Raw raw;
            raw.fill(*id);
            v.id = ItemId::from_bytes(raw);
        }
        return v;
    };
    // Equal time and value order by the stored bytes: x (no id), y, then the
    // second x, which has x's content and so goes.
    ItemArchive a;
    a.versions = {with("x", 0x01), with("y", 0x10), with("x", std::nullopt)};
    a.normalize();
    ASSERT_EQ(a.versions.size(), 2u);
    EXPECT_EQ(a.versions[0].note, "x");
    EXPECT_FALSE(a.versions[0].id);
    EXPECT_EQ(a.versions[1].note, "y");

    // Any input order gives the same archive.
    ItemArchive b;
    b.versions = {with("y", 0x10), with("x", std::nullopt), with("x", 0x01)};
    b.normalize();
    EXPECT_EQ(a, b);
}
