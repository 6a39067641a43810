/*
 * Checks how a SecretsBook finds items that share a value and merges them into one. Each test
 * fills a three-vault fixture, calls the book, and compares places written as vault/name. Items
 * are told apart by id: one id in two vaults is a single item with two copies, while equal values
 * under different ids are duplicates. The merge tests start from AB, which holds a pair ready to
 * merge.
 */
#include <gtest/gtest.h>

#include "item_ops_fixture.hpp"
#include "checked.hpp"

using tb::testing::first_of;

namespace tb::items_test {

namespace {

// Keeps the order of the locations, so the comparisons below check the sorting as well as the
// members.
std::vector<std::string> places(const std::vector<ItemLoc>& locs) {
    std::vector<std::string> out;
    for (const auto& l : locs) out.push_back(l.vault + "/" + l.name);
    return out;
}

using Places = std::vector<std::string>;

}  // namespace

// The book mixes matches with near misses. A search for "pw" leaves out the passkey C, D without
// an id, the deleted E, F in capitals and G with its trailing space.
TEST(DuplicatesOf, OnePlacePerItemAndVault) {
    ThreeVaults f;
    f.put(f.home, "A", item("pw", t0, iid(1)));
    f.put(f.work, "A", item("pw", t0, iid(1)));
    f.put(f.work, "A2", item("pw", t0, iid(1)));  // a second name of one item: reported once
    f.put(f.home, "B", item("pw", t0, iid(2)));
    SecretItem passkey = item("pw", t0, iid(3));
    passkey.kind = ItemKind::passkey;
    f.put(f.home, "C", passkey);
    f.put(f.home, "D", item("pw", t0));  // no id
    SecretItem dead = item("pw", t0, iid(4));
    dead.deleted = true;
    f.put(f.home, "E", dead);
    f.put(f.home, "F", item("PW", t0, iid(5)));
    f.put(f.home, "G", item("pw ", t0, iid(6)));

    EXPECT_EQ(places(f.book.duplicates_of("pw")), (Places{"Home/A", "Home/B", "Work/A"}));
    // Passing an id leaves that item out in both vaults: Home/A and Work/A go, Home/B remains.
    EXPECT_EQ(places(f.book.duplicates_of("pw", iid(1))), (Places{"Home/B"}));
    EXPECT_EQ(places(f.book.duplicates_of("PW")), (Places{"Home/F"}));
    EXPECT_TRUE(f.book.duplicates_of(" \t\u3000").empty());
    EXPECT_TRUE(f.book.duplicates_of("").empty());
}

TEST(DuplicateGroups, SharedValuesOfDifferentItems) {
    ThreeVaults f;
    // One item in two vaults is not a group.
    f.put(f.home, "Solo", item("one", t0, iid(1)));
    f.put(f.work, "Solo", item("one", t0, iid(1)));
    // Equal times go by vault name, then item name.
    f.put(f.work, "a", item("two", t0, iid(2)));
    f.put(f.home, "b", item("two", t0, iid(3)));
    f.put(f.home, "a", item("two", t0, iid(4)));
    // Five seconds newer, so Team/new leads its group although Home sorts before Team by name.
    f.put(f.team, "new", item("two", t0.plus_secs(5), iid(5)));
    // Passkeys and blank values never group.
    SecretItem passkey = item("three", t0, iid(6));
    passkey.kind = ItemKind::passkey;
    f.put(f.home, "p", passkey);
    f.put(f.work, "p", item("three", t0, iid(7)));
    f.put(f.home, "blank", item("  ", t0, iid(8)));
    f.put(f.work, "blank", item("  ", t0, iid(9)));
    // Like Solo, one name and one value in two vaults, but the ids 10 and 11 differ, so these two
    // do form a group.
    f.put(f.home, "c", item("a", t0, iid(10)));
    f.put(f.work, "c", item("a", t0, iid(11)));

    auto groups = f.book.duplicate_groups();
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(places(groups[0]), (Places{"Home/c", "Work/c"}));  // value "a" sorts first
    EXPECT_EQ(places(groups[1]), (Places{"Team/new", "Home/a", "Home/b", "Work/a"}));
}

// A in Home and Work, B in Work and newer.
struct AB : ThreeVaults {
    AB() {
        put(home, "A", item("pa", t0, iid(1)));
        put(work, "A", item("pa", t0, iid(1)));
        put(work, "B", item("pb", t0.plus_secs(10), iid(2)));
    }
};

// Home starts with A but no B. If the name B is free there, Home/A is deleted and Home/B appears;
// if an unrelated item holds B, the entry keeps the name A and takes over the value and id of the
// newer item.
TEST(MergeDuplicates, TheNewestRemainsOnceInEveryVault) {
    struct Case {
        const char* what;
        bool home_uses_b;  // Home holds another live item named B
        const char* want_home_name;
    };
    const Case cases[] = {{"B free in Home", false, "B"}, {"B taken in Home", true, "A"}};
    for (const auto& c : cases) {
        AB f;
        if (c.home_uses_b) f.put(f.home, "B", item("unrelated", t0, iid(9)));
        const std::vector<ItemId> chosen{iid(1), iid(2)};
        ASSERT_EQ(f.book.merge_duplicates(chosen, f.clock).value(), iid(2)) << c.what;

        EXPECT_TRUE(f.at(f.work, "A")->deleted) << c.what;
        EXPECT_EQ(f.at(f.work, "B")->value, "pb") << c.what;
        const SecretItem* in_home = f.at(f.home, c.want_home_name);
        ASSERT_TRUE(in_home && !in_home->deleted) << c.what;
        EXPECT_EQ(in_home->value, "pb") << c.what;
        EXPECT_EQ(in_home->id, iid(2)) << c.what;
        // The copy in Home carries the time of the merge, not the t0 plus 10 seconds of the item
        // it came from.
        EXPECT_EQ(in_home->updated_at, f.clock.now()) << c.what;
        if (c.home_uses_b) EXPECT_EQ(f.at(f.home, "B")->value, "unrelated") << c.what;
        else EXPECT_TRUE(f.at(f.home, "A")->deleted) << c.what;
        // A's versions can be restored from the history.
        EXPECT_EQ(first_of(f.history(f.work, "A")).value, "pa") << c.what;
        EXPECT_EQ(first_of(f.history(f.home, c.want_home_name)).value, "pa") << c.what;
        EXPECT_EQ(f.book.copies(iid(1)).size(), 0u) << c.what;
        EXPECT_EQ(f.book.copies(iid(2)).size(), 2u) << c.what;
    }
}

TEST(MergeDuplicates, AnIdGivenTwiceCountsOnce) {
    AB f;
    const std::vector<ItemId> chosen{iid(1), iid(1), iid(2), iid(2)};
    ASSERT_EQ(f.book.merge_duplicates(chosen, f.clock).value(), iid(2));
    EXPECT_EQ(f.book.copies(iid(2)).size(), 2u);
}

// Comparing the whole book would reveal a merge that stopped halfway. Repeated ids and ids not in
// the book, such as 0x55, do not count towards the two needed. The last case has two real items,
// but C lies in Team, where the role is read.
TEST(MergeDuplicates, RefusalsChangeNothing) {
    AB f;
    f.put(f.team, "C", item("pc", t0, iid(3)));
    const SecretsBook before = f.book;
    struct Case {
        std::vector<ItemId> ids;
        const char* error;
    };
    const Case cases[] = {
        {{iid(1), iid(1)}, "pick at least two different items to merge"},
        {{iid(1), iid(0x55)}, "pick at least two different items to merge"},
        {{}, "pick at least two different items to merge"},
        {{iid(1), iid(3)}, "permission denied: Team is a shared vault and your role (read) cannot do that; ask an admin"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(err(f.book.merge_duplicates(c.ids, f.clock)), c.error);
        EXPECT_EQ(f.book, before) << c.error;
    }
}

}  // namespace tb::items_test
