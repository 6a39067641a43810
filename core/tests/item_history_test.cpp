/*
 * Checks how old versions of an item are kept, moved, expired, shrunk to a size budget and merged
 * between two copies of a vault. Small builders make versions with fixed times and ids, and the
 * tests then compare which versions remain and which purge marker (purged_at with its purged_ids)
 * the archive carries. The first tests work on a bare ItemArchive, the later ones on a whole
 * SecretsBook through Vault or Renames, where the manifest's archive is the state that each step
 * changes. Merge tests take a copy of the archive before a step, merge it both ways with the one
 * after, and expect the marker to settle what stays gone.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "book.hpp"
#include "item_history.hpp"

using namespace tb;
using namespace tb::secrets;
namespace history = tb::item_history;

namespace {

// The tests express their times as offsets from this one instant, so no result depends on the real
// clock.
const Time t0 = Time::parse("2024-05-01T08:00:00Z").value();
constexpr std::int64_t day = 86'400;

// The fixed clock makes the item's updated_at equal to `at`, the time by which the archive sorts
// and purges. The deleted flag is set afterwards, so a tombstone differs from a live version in
// that flag alone.
SecretItem version(std::string value, Time at, bool deleted = false) {
    SecretItem v = SecretItem::make(std::move(value), FixedClock(at));
    v.deleted = deleted;
    return v;
}

ItemId item_id(std::uint8_t fill) {
    ids::Raw raw;
    raw.fill(fill);
    return ItemId::from_bytes(raw);
}

// A version of the item whose id is all `id` bytes, or of one without an id.
SecretItem version_of(std::string value, Time at, std::optional<std::uint8_t> id) {
    SecretItem v = version(std::move(value), at);
    // With nullopt the item stays as SecretItem::make built it, without an id. Later tests rely on
    // that to cover versions that carry none.
    if (id) v.id = item_id(*id);
    return v;
}

std::vector<std::string> values(const std::vector<SecretItem>& vs) {
    std::vector<std::string> out;
    for (const auto& v : vs) out.emplace_back(v.value);
    return out;
}

// Counts over all environments and names, because fit picks what to drop across the whole manifest
// and not per item.
std::size_t version_count(const Manifest& m) {
    std::size_t n = 0;
    for (const auto& [env, names] : m.archive)
        for (const auto& [name, a] : names) n += a.versions.size();
    return n;
}

// A book with one vault, plus the ids needed to address its first environment. project() and
// manifest() look the project up again on each call and return references, so tests edit the
// book's own state.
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
        // 8 and 21 share no factor, so i = 0..20 gives each of 0..20 once, in the order 0, 8, 16,
        // 3, 11 and so on. The archive has to sort them itself.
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
    // v0 to v19 take seconds 1 to 20, and w and x join v0 at second 1, which makes 22 versions.
    // Newest first, the 21st has second 1, so the marker lands there and takes v0, w and x
    // together. 19 remain, one below the cap of 20, because a marker cannot split versions of one
    // time.
    for (int i = 0; i < 20; ++i) tie.versions.push_back(version("v" + std::to_string(i), t0.plus_secs(i + 1)));
    tie.versions.push_back(version("w", t0.plus_secs(1)));
    tie.versions.push_back(version("x", t0.plus_secs(1)));
    tie.normalize();
    EXPECT_EQ(tie.versions.size(), 19u);
    EXPECT_EQ(tie.purged_at, t0.plus_secs(1));
}

TEST(ItemArchive, SameTimeCollapsesOnlyOnSameContent) {
    ItemArchive a;
    // Three versions share t0. The two with value "a" collapse into one although their ids differ,
    // and at equal time the larger value comes first, hence b, a, c.
    a.versions = {version("a", t0), version("b", t0), version("a", t0), version("c", t0.plus_secs(-1))};
    a.versions[2].id = ItemId::random();  // ids are not content
    a.normalize();
    EXPECT_EQ(values(a.versions), (std::vector<std::string>{"b", "a", "c"}));
    // Collapsing a duplicate is not a purge: the same content is still there, so no marker may
    // appear.
    EXPECT_FALSE(a.purged_at);

    ItemArchive note;
    note.versions = {version("a", t0), version("a", t0)};
    // The note is part of the content, so two versions with equal time and value but different
    // notes both stay.
    note.versions[1].note = "differs";
    note.normalize();
    EXPECT_EQ(note.versions.size(), 2u);
}

TEST(ItemArchive, PurgeMarkerDropsVersionsForGood) {
    ItemArchive a;
    a.versions = {version("new", t0.plus_secs(10)), version("edge", t0), version("old", t0.plus_secs(-10))};
    // The bound is inclusive: "edge" sits exactly at t0 and goes along with "old".
    a.purge_through(t0);
    EXPECT_EQ(values(a.versions), (std::vector<std::string>{"new"}));
    EXPECT_EQ(a.purged_at, t0);
    a.purge_through(t0.plus_secs(-100));  // never moves back
    EXPECT_EQ(a.purged_at, t0);

    // Stands for a version that comes back from an older copy. normalize applies the marker again,
    // so a purged version cannot return just by being added.
    a.versions.push_back(version("stale", t0.plus_secs(-5)));
    a.normalize();
    EXPECT_EQ(values(a.versions), (std::vector<std::string>{"new"}));
}

TEST(ItemHistory, RememberSkipsTombstones) {
    Vault v;
    // A tombstone has no value worth keeping. The archive must stay wholly empty, without even an
    // entry for the environment or the name.
    history::remember(v.manifest(), v.env, "K", version("gone", t0, true));
    EXPECT_TRUE(v.manifest().archive.empty());

    history::remember(v.manifest(), v.env, "K", version("one", t0));
    history::remember(v.manifest(), v.env, "K", version("two", t0.plus_secs(5)));
    EXPECT_EQ(values(v.book.item_history(v.id, v.env, "K")), (std::vector<std::string>{"two", "one"}));
    // An unknown name, environment or project reads as an empty history and not as an error.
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

    // The two histories interleave by time: a2 at second 2, b1 at 1, a1 at 0. The old name keeps a
    // marker at the newest moved version, second 2, so that a merge with an older copy does not
    // bring the versions back under A.
    v.book.move_history(v.id, v.env, "A", "B");
    EXPECT_EQ(values(v.book.item_history(v.id, v.env, "B")), (std::vector<std::string>{"a2", "b1", "a1"}));
    const auto& old = m.archive.at(v.env).at("A");
    EXPECT_TRUE(old.versions.empty());
    EXPECT_EQ(old.purged_at, t0.plus_secs(2));

    v.book.move_history(v.id, v.env, "A", "C");  // nothing left to move
    // at() throws on a missing key, so this also requires that the move made an entry for C,
    // although A had only its marker left.
    EXPECT_TRUE(m.archive.at(v.env).at("C").versions.empty());
    EXPECT_EQ(m.archive.at(v.env).at("A").purged_at, t0.plus_secs(2));

    // A full copy, since m is a reference into the book. Moves from an unknown name, environment
    // or project must not leave even an empty entry behind.
    const auto before = m;
    v.book.move_history(v.id, v.env, "missing", "D");
    v.book.move_history(v.id, EnvId::random(), "B", "D");
    v.book.move_history(ProjectId::random(), v.env, "B", "D");
    EXPECT_EQ(m, before);
}

TEST(ItemHistory, TidyKeepsTheExactEdges) {
    Vault v;
    // 400 days after t0, so the version of LIVE stored at t0 is far beyond both the 30 day and the
    // 180 day limits.
    const Time now = t0.plus_secs(400 * day);
    auto& m = v.manifest();
    auto& data = v.project().env_data_mut(v.env);
    // tomb puts a deleted item in the environment's data, while keep puts a version in the
    // archive. tidy looks at both: the item decides whether the history is still in use, the
    // archive holds what may go.
    auto tomb = [&](const std::string& name, Time at) { data.items.insert_or_assign(name, version("", at, true)); };
    auto keep = [&](const std::string& name, Time at) { history::remember(m, v.env, name, version(name, at)); };

    // A live item keeps all, however old.
    data.items.insert_or_assign("LIVE", version("now", now));
    keep("LIVE", t0);
    // Tombstones: 30 days and a second is past, exactly 30 days is not.
    tomb("DEL_OLD", now.plus_secs(-30 * day - 1));
    // The version is 60 days old in both tombstone cases, so only the tombstone's age can make the
    // difference between them.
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
    // operator[] alone creates the entry, with no versions and no marker.
    m.archive[v.env]["BARE"];
    // History of removed and unknown slots goes at once.
    auto gone = EnvId::random();
    // This slot has an entry in the manifest, while the slot used for "Y" below has none. Both
    // histories are brand new, so age cannot be what removes them.
    m.envs[gone] = EnvMeta{"old", t0, m.envs.at(v.env).key, t0, {}, true};
    history::remember(m, gone, "X", version("x", now));
    history::remember(m, EnvId::random(), "Y", version("y", now));

    history::tidy(m, v.project().envs, now);

    // Only the environment in use may remain, so the emptied slots must lose their outer map
    // entries too.
    ASSERT_EQ(m.archive.size(), 1u);
    const auto& names = m.archive.at(v.env);
    auto count = [&](const char* name) { return names.at(name).versions.size(); };
    EXPECT_EQ(count("LIVE"), 1u);
    EXPECT_EQ(count("DEL_OLD"), 0u);
    // The marker carries the time of the newest dropped version, 60 days ago, and not the time of
    // the tombstone.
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
    // With no environment data there is no live item to protect "K". At 31 days its version is
    // past the 30 day limit and becomes a marker at t0, and at 180 days that marker expires as
    // well, which must leave no empty environment entry.
    history::tidy(lone, {}, t0.plus_secs(31 * day));
    EXPECT_TRUE(lone.archive.at(v.env).at("K").versions.empty());
    history::tidy(lone, {}, t0.plus_secs(180 * day));
    EXPECT_TRUE(lone.archive.empty());
}

TEST(ItemHistory, FitDropsTheOldestTenthPerPass) {
    const auto key = Key32::random();
    // Version j of item i gets second j * 10 + i. With five items and five versions the times are
    // 0 to 4, 10 to 14 and so on up to 44, all distinct, so the order of dropping is fully known.
    auto build = [&](int items, int per_item) {
        Vault v;
        for (int i = 0; i < items; ++i)
            for (int j = 0; j < per_item; ++j)
                history::remember(v.manifest(), v.env, "K" + std::to_string(i),
                                  version(std::string(500, 'a' + j), t0.plus_secs(j * 10 + i)));
        // The lambda returns by value, so the manifest is copied out before the local vault is
        // destroyed.
        return v.manifest();
    };
    auto sealed_size = [&](const Manifest& m) { return Manifest::seal(m, key).size(); };
    // fit compares the sealed size plus its headroom with the budget. This budget is one byte too
    // small for the manifest as it stands, which forces a pass, and one pass already frees more
    // than that byte.
    auto budget_below = [&](const Manifest& m) { return sealed_size(m) - 1 + history::fit_headroom; };
    auto oldest = [](const Manifest& m) {
        // Starts from the largest time so that the first version found replaces it.
        Time t{std::numeric_limits<std::int64_t>::max(), 0};
        for (const auto& [env, names] : m.archive)
            for (const auto& [name, a] : names)
                for (const auto& v : a.versions) t = std::min(t, v.updated_at);
        return t;
    };

    Manifest m = build(5, 5);
    ASSERT_EQ(version_count(m), 25u);
    const Manifest untouched = m;
    // Size plus headroom equal to the budget still fits, so nothing may change.
    ASSERT_TRUE(history::fit(m, key, sealed_size(m) + history::fit_headroom));
    EXPECT_EQ(m, untouched);

    // One pass drops 25 / 10 = 2 versions, those at seconds 0 and 1, so second 2 is now the
    // oldest. The next pass drops 23 / 10 = 2 more, at seconds 2 and 3.
    ASSERT_TRUE(history::fit(m, key, budget_below(m)));
    EXPECT_EQ(version_count(m), 23u);  // 25 / 10
    EXPECT_EQ(oldest(m), t0.plus_secs(2));
    ASSERT_TRUE(history::fit(m, key, budget_below(m)));
    EXPECT_EQ(version_count(m), 21u);
    EXPECT_EQ(oldest(m), t0.plus_secs(4));

    Manifest few = build(5, 1);
    // 5 / 10 rounds down to zero, yet a pass has to drop at least one version or fit could not
    // make progress. The oldest belongs to K0, which gets a marker at its time.
    ASSERT_TRUE(history::fit(few, key, budget_below(few)));
    EXPECT_EQ(version_count(few), 4u);
    EXPECT_EQ(few.archive.begin()->second.at("K0").purged_at, t0);
}

TEST(ItemHistory, FitBringsAManifestUnderTheUploadBudget) {
    const auto key = Key32::random();
    Vault v;
    // 800 versions of 600 characters make 480,000 characters of values, well over the budget.
    // Rounds are 100 seconds apart and items within a round less than 40, so each round is wholly
    // older than the next. Twenty versions per item just meet the cap, so only fit removes any.
    for (int i = 0; i < 40; ++i)
        for (int j = 0; j < 20; ++j)
            history::remember(v.manifest(), v.env, "ITEM_" + std::to_string(i),
                              version(std::string(600, 'a' + (j % 26)), t0.plus_secs(j * 100 + i)));
    Manifest& m = v.manifest();
    ASSERT_GT(Manifest::seal(m, key).size(), 262'144u);
    ASSERT_TRUE(history::fit(m, key, 262'144));
    // 245,760 is 16,384 below the budget: fit must leave room and not merely reach the limit.
    EXPECT_LE(Manifest::seal(m, key).size(), 245'760u);
    EXPECT_GT(version_count(m), 0u);
    // What remains is the newest: every item kept its latest version.
    for (const auto& [name, a] : m.archive.at(v.env)) {
        ASSERT_FALSE(a.versions.empty()) << name;
        // Round 19 wrote the latest versions at second 1900 + i, and i is read back from the name
        // after the five characters of "ITEM_".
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
        SecretItem v = version_of("b", t0, id);
        v.note = note;
        return v;
    };
    // Equal time and value order by the stored bytes: x (no id), y, then the
    // second x, which has x's content and so goes.
    ItemArchive a;
    // y sorts between the two x versions, so comparing only neighbours would miss the duplicate.
    // The first in order survives, here the one without an id, whatever order the input had.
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

namespace {

// One vault whose clock moves a second per step; renames go as the item
// commands make them: a tombstone under the old name, then a write under
// the new one.
struct Renames {
    SecretsBook book;
    FixedClock clock{t0};
    ProjectId id;
    EnvId env;

    Renames() {
        id = book.create_vault("Dev", clock).value();
        env = book.projects.at(id).store().value();
    }
    // Advances the clock before handing it out, so steps that use it get strictly later times and
    // the order of versions is never a tie.
    const Clock& tick() {
        clock.advance(1);
        return clock;
    }
    Archive& archive() { return book.projects.at(id).manifest.archive; }
    std::vector<SecretItem> history(const std::string& name) const { return book.item_history(id, env, name); }
    // Null for a missing name and for a tombstone alike. The pointer leads into the book's own
    // map, so callers copy the item before they change the book.
    const SecretItem* live(const std::string& name) const {
        const auto& items = book.projects.at(id).envs.at(env).items;
        auto it = items.find(name);
        return it == items.end() || it->second.deleted ? nullptr : &it->second;
    }
    void write(const std::string& name, std::string value) {
        ASSERT_TRUE(book.set_item(id, env, name, SecretItem::make(std::move(value), clock), tick()));
    }
    void rename(const std::string& from, const std::string& to) {
        ASSERT_TRUE(live(from));
        // The copy comes first, because after rename_copy the old name holds a tombstone and
        // live() would return null. The write then gets its own later tick, and set_item uses that
        // same time without advancing again.
        SecretItem item = *live(from);
        book.rename_copy(id, env, from, to, tick());
        item.updated_at = tick().now();
        ASSERT_TRUE(book.set_item(id, env, to, item, clock));
    }
    void remove(const std::string& name) { ASSERT_TRUE(book.delete_item(id, env, name, tick())); }
    // Written, edited, deleted and purged from the trash.
    void purged(const std::string& name) {
        write(name, name + "1");
        write(name, name + "2");
        remove(name);
        ASSERT_TRUE(book.purge(id, env, name));
    }
    // a1 and a2 in A's history, a3 live.
    void three(const std::string& name) {
        write(name, "a1");
        write(name, "a2");
        write(name, "a3");
    }
};

// Compares time and content but not ids, so a version still counts as held if its id differs.
bool holds(const std::vector<SecretItem>& versions, const SecretItem& v) {
    return std::ranges::any_of(versions, [&](const SecretItem& w) {
        return w.updated_at == v.updated_at && SecretItem::same_content(w, v);
    });
}

}  // namespace

TEST(ItemHistory, MovedVersionsSurviveEarlierMarkers) {
    struct Case {
        const char* what;
        const char* from;    // the name whose versions move
        const char* target;  // the name whose marker was set earlier
        void (*before)(Renames&);
        void (*move)(Renames&);
    };
    // Each case first leaves a marker on the target name, then moves in versions of which some are
    // older than that marker. In the first case the marker comes from the item's own departure, in
    // the others from another item.
    const Case cases[] = {
        {"rename and back", "AA", "A",
         [](Renames& f) {
             f.three("A");
             f.rename("A", "AA");
         },
         [](Renames& f) { f.rename("AA", "A"); }},
        {"rename onto a name purged from the trash", "A", "B",
         [](Renames& f) {
             f.three("A");
             f.purged("B");
         },
         [](Renames& f) { f.rename("A", "B"); }},
        {"rename onto a name whose cap set a later marker", "A", "B",
         [](Renames& f) {
             f.three("A");
             f.write("B", "b");
             // Read before the removal, after which live("B") is null. Giving the extra versions
             // this id makes B's marker list B's item and not the one coming from A.
             const ItemId other = *f.live("B")->id;
             f.remove("B");
             // Versions from two devices that share one time: the cap drops
             // all of them with the 21st, which leaves room under it.
             auto& m = f.book.projects.at(f.id).manifest;
             auto of_b = [&](std::string value, Time at) {
                 SecretItem v = version(std::move(value), at);
                 v.id = other;
                 return v;
             };
             for (int i = 0; i < 14; ++i) history::remember(m, f.env, "B", of_b("n" + std::to_string(i), t0.plus_secs(200 + i)));
             // The 14 "n" versions are newer than these seven, which all share second 100. When
             // the seventh arrives the 21st version is one of them, so the marker moves to second
             // 100 and all seven go, leaving 14. A's versions date from the first few seconds, so
             // they are all older than this marker.
             for (int i = 0; i < 7; ++i) history::remember(m, f.env, "B", of_b("t" + std::to_string(i), t0.plus_secs(100)));
             ASSERT_EQ(f.history("B").size(), 14u);
         },
         [](Renames& f) { f.rename("A", "B"); }},
        {"restore from the trash under another name", "A", "B",
         [](Renames& f) {
             f.three("A");
             f.remove("A");
             f.purged("B");
         },
         [](Renames& f) { ASSERT_EQ(f.book.restore_from_trash(f.id, f.env, "A", "B", f.tick()).value(), "B"); }},
    };
    for (const auto& c : cases) {
        for (bool stored_without_ids : {false, true}) {
            SCOPED_TRACE(::testing::Message() << c.what << (stored_without_ids ? ", stored without ids" : ""));
            Renames f;
            c.before(f);
            auto& target = f.archive().at(f.env).at(c.target);
            ASSERT_TRUE(target.purged_at);
            const Time marker = *target.purged_at;
            // An empty list next to a marker means that it binds every item, not none.
            if (stored_without_ids) target.purged_ids.clear();
            std::vector<SecretItem> moved = f.history(c.from);
            if (const SecretItem* live = f.live(c.from)) moved.push_back(*live);
            // Guards the case itself: if no moved version were at or before the marker, its
            // survival would show nothing.
            ASSERT_TRUE(std::ranges::any_of(moved, [&](const SecretItem& v) { return v.updated_at <= marker; }));

            const Archive before = f.archive();
            c.move(f);
            const Archive after = f.archive();
            // ab takes the older copy into the newer archive and ba the reverse, as two devices
            // would do when each merges the other's state.
            Archive ab = after, ba = before;
            history::merge_archives(ab, before);
            history::merge_archives(ba, after);

            const auto kept = f.history(c.target);
            for (const auto& v : moved) {
                if (stored_without_ids) {
                    // The marker binds every item, as it did.
                    EXPECT_EQ(holds(kept, v), v.updated_at > marker) << v.value.view();
                    continue;
                }
                EXPECT_TRUE(holds(kept, v)) << v.value.view();
                EXPECT_TRUE(holds(ab.at(f.env).at(c.target).versions, v)) << "merged in: " << v.value.view();
                EXPECT_TRUE(holds(ba.at(f.env).at(c.target).versions, v)) << "merged into: " << v.value.view();
            }
            if (stored_without_ids) continue;
            // Both ways give one archive, and the old name holds none of them.
            EXPECT_EQ(ab.at(f.env).at(c.target), ba.at(f.env).at(c.target));
            for (const auto& v : moved) EXPECT_FALSE(holds(ab.at(f.env).at(c.from).versions, v)) << v.value.view();
        }
    }
}

TEST(ItemHistory, MarkersStillDropWhatTheyBind) {
    // A copy from before the step still holds the versions the step dropped
    // or moved; merged either way, they stay gone from that name.
    struct Case {
        const char* what;
        const char* name;  // where the stale versions sit
        void (*before)(Renames&);
        void (*step)(Renames&);
    };
    // The last case is the hardest: B's marker must go on dropping b1 and b2 from a stale copy
    // even though the name now holds the history of another item.
    const Case cases[] = {
        {"purged from the trash", "B",
         [](Renames& f) {
             f.write("B", "b1");
             f.write("B", "b2");
             f.remove("B");
         },
         [](Renames& f) { ASSERT_TRUE(f.book.purge(f.id, f.env, "B")); }},
        {"renamed away", "A", [](Renames& f) { f.three("A"); }, [](Renames& f) { f.rename("A", "AA"); }},
        {"renamed away, then another item renamed in", "B",
         [](Renames& f) {
             f.three("A");
             f.write("B", "b1");
             f.write("B", "b2");
         },
         [](Renames& f) {
             f.rename("B", "C");
             f.rename("A", "B");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Renames f;
        c.before(f);
        const Archive before = f.archive();
        // Copied before the step runs, since these are the versions that must not come back under
        // this name.
        const auto stale = before.at(f.env).at(c.name).versions;
        ASSERT_FALSE(stale.empty());
        c.step(f);
        const Archive after = f.archive();
        Archive ab = after, ba = before;
        history::merge_archives(ab, before);
        history::merge_archives(ba, after);
        for (const Archive* merged : {&ab, &ba})
            for (const auto& v : stale) EXPECT_FALSE(holds(merged->at(f.env).at(c.name).versions, v)) << v.value.view();
        EXPECT_EQ(ab, ba);
    }

    // A rename undone with no copy taken between: the history stays whole.
    Renames f;
    f.three("A");
    const Archive before = f.archive();
    f.rename("A", "AA");
    f.rename("AA", "A");
    // Each rename writes a3 with a new time. The first a3 is the one that was live under AA, the
    // second the original from A, and their different times keep them from collapsing. The third,
    // live now, is not history.
    EXPECT_EQ(values(f.history("A")), (std::vector<std::string>{"a3", "a3", "a2", "a1"}));
    Archive ab = f.archive(), ba = before;
    history::merge_archives(ab, before);
    history::merge_archives(ba, f.archive());
    EXPECT_EQ(values(ab.at(f.env).at("A").versions), values(f.history("A")));
    EXPECT_EQ(ab, ba);
}

TEST(ItemArchive, AMarkerBindsTheItemsItDropped) {
    const auto of = version_of;
    ItemArchive a;
    // A purge through t0 drops x and "bare", so their ids are listed, the missing one as all
    // zeros. y is later than t0, stays, and its id is not listed.
    a.versions = {of("x", t0, 1), of("y", t0.plus_secs(5), 2), of("bare", t0.plus_secs(-1), std::nullopt)};
    a.purge_through(t0);
    EXPECT_EQ(values(a.versions), (std::vector<std::string>{"y"}));
    ASSERT_EQ(a.purged_ids.size(), 2u);
    EXPECT_EQ(a.purged_ids[0], ItemId{});  // versions without an id bind the all-zero one
    EXPECT_EQ(a.purged_ids[1], item_id(1));

    struct Case {
        const char* what;
        SecretItem coming;
        bool kept;
    };
    const Case cases[] = {
        {"a listed item at the marker", of("x-at", t0, 1), false},
        {"a listed item before it", of("x-old", t0.plus_secs(-9), 1), false},
        {"a listed item a nanosecond after it", of("x-after", Time{t0.secs, 1}, 1), true},
        {"another item before it", of("z-old", t0.plus_secs(-9), 3), true},
        {"no id before it", of("bare-old", t0.plus_secs(-9), std::nullopt), false},
    };
    for (const auto& c : cases) {
        ItemArchive b = a;
        b.versions.push_back(c.coming);
        b.normalize();
        EXPECT_EQ(holds(b.versions, c.coming), c.kept) << c.what;

        // Stored without the list, the marker binds everything at or before it.
        ItemArchive old = a;
        old.purged_ids.clear();
        old.versions.push_back(c.coming);
        // The marker is already later than this time, so it does not move, but it is applied again
        // to the version just added. The list must stay empty: naming ids now would narrow a
        // marker that binds everything.
        old.purge_through(t0.plus_secs(-20));
        EXPECT_EQ(holds(old.versions, c.coming), c.coming.updated_at > t0) << c.what;
        EXPECT_TRUE(old.purged_ids.empty()) << c.what;
        EXPECT_EQ(old.purged_at, t0) << c.what;
    }

    // A later purge through an earlier time keeps the marker's time, so what
    // it binds goes through that time: the archive stays normalized.
    ItemArchive c;
    c.versions = {of("z", t0.plus_secs(-3), 3), of("z-first", t0.plus_secs(-6), 3), of("y", t0.plus_secs(3), 2)};
    c.purged_at = t0;
    c.purged_ids = {item_id(1)};
    // Only z-first, at second -6, is old enough for this call. Dropping it adds id 3 to the list,
    // and the list counts up to the marker's own time t0, so z at second -3 has to go too. y at
    // second 3 is later than the marker and stays.
    c.purge_through(t0.plus_secs(-5));
    EXPECT_EQ(values(c.versions), (std::vector<std::string>{"y"}));
    EXPECT_EQ(c.purged_at, t0);
    ItemArchive again = c;
    again.normalize();
    EXPECT_EQ(again, c);
}

// Two archives of one item, each normalized, meet in a merge: the versions
// come out as from the same versions in any order, ties and copies of one
// version included.
TEST(ArchiveMerge, TheOrderDoesNotDependOnHowTheVersionsArrived) {
    // A fixed seed lets a failing round be repeated. Four times, three values and few ids and
    // notes make ties and duplicates common.
    std::mt19937 rng(7);
    for (int round = 0; round < 200; ++round) {
        auto some = [&] {
            ItemArchive a;
            // At most 11 versions, below the cap of 20, so each side on its own is only sorted and
            // collapsed and carries no marker.
            const int n = static_cast<int>(rng() % 12);
            for (int i = 0; i < n; ++i) {
                SecretItem v = version_of(std::string(1, static_cast<char>('a' + rng() % 3)), t0.plus_secs(rng() % 4),
                                          rng() % 2 ? std::optional<std::uint8_t>(1 + rng() % 2) : std::nullopt);
                if (rng() % 3 == 0) v.note = "n" + std::to_string(rng() % 2);
                a.versions.push_back(std::move(v));
            }
            a.normalize();
            return a;
        };
        // About one round in four merges an archive with an exact copy of itself, which must not
        // double any version.
        ItemArchive mine = some(), theirs = rng() % 4 == 0 ? mine : some();
        secrets::Archive local, remote;
        local[EnvId{}]["n"] = mine;
        remote[EnvId{}]["n"] = theirs;
        history::merge_archives(local, remote);

        ItemArchive shuffled;
        shuffled.versions = mine.versions;
        shuffled.versions.insert(shuffled.versions.end(), theirs.versions.begin(), theirs.versions.end());
        std::ranges::shuffle(shuffled.versions, rng);
        shuffled.normalize();
        EXPECT_EQ(local.at(EnvId{}).at("n").versions, shuffled.versions) << "round " << round;
    }
}

TEST(ArchiveMerge, MarkersJoinTheirLists) {
    const auto id = item_id;
    const auto of = version_of;
    struct Marker {
        Time at;
        std::vector<ItemId> ids;
    };
    struct Case {
        const char* what;
        // nullopt means that this side has no marker and adds nothing. That differs from a marker
        // with an empty list, which binds every item.
        std::optional<Marker> local, remote;
        Marker want;
        std::vector<std::string> kept;
    };
    const Time t1 = t0.plus_secs(1);
    // Joining takes the later time and the union of the lists: t0 with id 1 and t1 with id 2 give
    // t1 with both, so x and y go and z stays. If either marker has no list, the result has none
    // either and all three go.
    const Case cases[] = {
        {"one side's list", std::nullopt, Marker{t1, {id(1)}}, {t1, {id(1)}}, {"y", "z"}},
        {"both lists", Marker{t0, {id(1)}}, Marker{t1, {id(2)}}, {t1, {id(1), id(2)}}, {"z"}},
        {"the same list", Marker{t1, {id(2)}}, Marker{t0, {id(2)}}, {t1, {id(2)}}, {"x", "z"}},
        {"a local marker without a list", Marker{t0, {}}, Marker{t1, {id(2)}}, {t1, {}}, {}},
        {"a remote marker without a list", Marker{t1, {id(1)}}, Marker{t0, {}}, {t1, {}}, {}},
    };
    for (const auto& c : cases) {
        secrets::Archive local, remote;
        auto& mine = local[EnvId{}]["n"];
        // Left unnormalized on purpose of the case: x may sit here although the local marker
        // already binds it, and the merge has to drop it.
        mine.versions = {of("x", t0, 1), of("y", t0, 2), of("z", t0, 3)};
        if (c.local) {
            mine.purged_at = c.local->at;
            mine.purged_ids = c.local->ids;
        }
        auto& theirs = remote[EnvId{}]["n"];
        if (c.remote) {
            theirs.purged_at = c.remote->at;
            theirs.purged_ids = c.remote->ids;
        }
        history::merge_archives(local, remote);
        const auto& got = local.at(EnvId{}).at("n");
        EXPECT_EQ(got.purged_at, c.want.at) << c.what;
        EXPECT_EQ(got.purged_ids, c.want.ids) << c.what;
        auto kept = values(got.versions);
        // All three share t0, so the archive orders them by value from the largest down. Sorting
        // lets the table list them alphabetically.
        std::ranges::sort(kept);
        EXPECT_EQ(kept, c.kept) << c.what;
    }
}

TEST(ItemArchive, StoredForm) {
    const std::string x = "aeaqcaibaeaqcaibaeaqcaibae", y = "aibaeaqcaibaeaqcaibaeaqcai";
    struct Case {
        std::string in;
        std::string out;
    };
    // Absent and empty parts are not written, a null marker reads as no marker, and the output
    // puts purged_at first whatever the order of the input.
    const Case cases[] = {
        {"{}", "{}"},
        {R"({"purged_ids":[]})", "{}"},
        {R"({"purged_at":"2024-05-01T08:00:00Z"})", R"({"purged_at":"2024-05-01T08:00:00Z"})"},
        {R"({"purged_ids":[")" + x + R"(",")" + y + R"("],"purged_at":"2024-05-01T08:00:00Z"})",
         R"({"purged_at":"2024-05-01T08:00:00Z","purged_ids":[")" + x + R"(",")" + y + R"("]})"},
        {R"({"purged_at":null})", "{}"},
    };
    for (const auto& c : cases) {
        auto a = json::from_text<ItemArchive>(c.in);
        ASSERT_TRUE(a) << c.in << ": " << a.error().text();
        EXPECT_EQ(json::to_text(*a), c.out) << c.in;
    }
    // A repeated field is an error even though the second list is empty. Taking the last one would
    // silently turn the marker into one that binds everything.
    auto bad = json::from_text<ItemArchive>(R"({"purged_ids":[")" + x + R"("],"purged_ids":[]})");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().text(), "json error: duplicate field `purged_ids`");
}
