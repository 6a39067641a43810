#include <gtest/gtest.h>

#include <set>

#include "item_ops_fixture.hpp"
#include "checked.hpp"

using tb::testing::error_in;

namespace tb::items_test {

TEST(WriteCopy, TimesAndHistoryFollowTheStoredVersion) {
    const Time later = t0.plus_secs(60);
    const Time vct = t0.plus_secs(-100);
    struct Case {
        const char* what;
        Time new_at;
        const char* new_value;
        std::optional<Time> new_vct;
        const char* new_note;
        Time want_at;
        Time want_vct;
        std::size_t want_history;
    };
    const Case cases[] = {
        {"clock behind the stored version", t0.plus_secs(-5), "v2", std::nullopt, nullptr, ms(t0, 1), ms(t0, 1), 1},
        {"clock equal to the stored version", t0, "v2", std::nullopt, nullptr, ms(t0, 1), ms(t0, 1), 1},
        {"same value keeps its change time", later, "v1", later, "changed", later, vct, 1},
        {"new value takes its own change time", later, "v2", t0.plus_secs(30), nullptr, later, t0.plus_secs(30), 1},
        {"new value without change time takes its time", later, "v2", std::nullopt, nullptr, later, later, 1},
        {"same content adds no history", later, "v1", std::nullopt, nullptr, later, vct, 0},
    };
    for (const auto& c : cases) {
        ThreeVaults f;
        SecretItem old = item("v1", t0, iid(7));
        old.value_changed_at = vct;
        f.put(f.home, "Mail", old);
        SecretItem next = item(c.new_value, c.new_at, iid(7));
        next.value_changed_at = c.new_vct;
        if (c.new_note) next.note = c.new_note;
        auto stored = f.book.write_copy(f.home, f.env(f.home), "Mail", next);
        ASSERT_TRUE(stored) << c.what;
        EXPECT_EQ(stored->updated_at, c.want_at) << c.what;
        EXPECT_EQ(stored->value_changed_at, c.want_vct) << c.what;
        EXPECT_EQ(*f.at(f.home, "Mail"), *stored) << c.what;
        auto h = f.history(f.home, "Mail");
        ASSERT_EQ(h.size(), c.want_history) << c.what;
        if (!h.empty()) {
            EXPECT_EQ(h.front(), old) << c.what;
        }
    }
}

TEST(WriteCopy, OverATombstoneKeepsItsTimeAsFloorAndNoHistory) {
    ThreeVaults f;
    SecretItem dead = item("", t0, iid(7));
    dead.deleted = true;
    f.put(f.home, "Mail", dead);
    auto stored = f.book.write_copy(f.home, f.env(f.home), "Mail", item("new", t0.plus_secs(-1), iid(7)));
    ASSERT_TRUE(stored);
    EXPECT_FALSE(stored->deleted);
    EXPECT_EQ(stored->updated_at, ms(t0, 1));
    EXPECT_EQ(stored->value_changed_at, ms(t0, 1));
    EXPECT_TRUE(f.history(f.home, "Mail").empty());
}

TEST(WriteCopy, RefusalsChangeNothing) {
    ThreeVaults f;
    Project& home = f.book.projects.at(f.home);
    home.manifest.envs.emplace(eid(0x99), EnvMeta{"old", t0, "k", t0, {}, true});
    const SecretsBook before = f.book;
    struct Case {
        ProjectId vault;
        EnvId env;
        const char* error;
    };
    const Case cases[] = {
        {pid(0x55), f.env(f.home), "not found: vault"},
        {f.team, f.env(f.team), "permission denied: Team is a shared vault and your role (read) cannot do that; ask an admin"},
        {f.home, eid(0x42), "not found: vault storage"},
        {f.home, eid(0x99), "not found: vault storage"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(err(f.book.write_copy(c.vault, c.env, "Mail", item("x"))), c.error);
        EXPECT_EQ(f.book, before) << c.error;
    }
}

// One item filed in Home, Work and the read-only Team vault.
struct Filed : ThreeVaults {
    const ItemId id = iid(7);
    Filed() {
        for (auto v : {home, work, team}) put(v, "Mail", item("old", t0, id));
    }
};

TEST(SetItem, KeepsCopiesInStep) {
    struct Case {
        const char* what;
        const char* new_name;
        bool work_uses_new_name;  // Work has another live item under the new name
        const char* want_work_name;
    };
    const Case cases[] = {
        {"same name", "Mail", false, "Mail"},
        {"new name free in Work", "Post", false, "Post"},
        {"new name taken in Work", "Post", true, "Mail"},
    };
    for (const auto& c : cases) {
        Filed f;
        if (c.work_uses_new_name) f.put(f.work, "Post", item("other", t0, iid(8)));
        const SecretItem team_before = *f.at(f.team, "Mail");
        SecretItem edit = item("new", t0.plus_secs(10), f.id);
        if (std::string(c.new_name) != "Mail") f.book.rename_copy(f.home, f.env(f.home), "Mail", c.new_name, f.clock);
        ASSERT_TRUE(f.book.set_item(f.home, f.env(f.home), c.new_name, edit, f.clock)) << c.what;

        const SecretItem* in_work = f.at(f.work, c.want_work_name);
        ASSERT_TRUE(in_work && !in_work->deleted) << c.what;
        EXPECT_EQ(in_work->value, "new") << c.what;
        EXPECT_EQ(in_work->id, f.id) << c.what;
        EXPECT_EQ(in_work->updated_at, f.at(f.home, c.new_name)->updated_at) << c.what;
        if (std::string(c.want_work_name) != "Mail") {
            EXPECT_TRUE(f.at(f.work, "Mail")->deleted) << c.what;
            // The version from before the rename travels to the new name.
            auto h = f.history(f.work, c.want_work_name);
            ASSERT_EQ(h.size(), 1u) << c.what;
            EXPECT_EQ(h.front().value, "old") << c.what;
        }
        if (c.work_uses_new_name) {
            EXPECT_EQ(f.at(f.work, "Post")->value, "other") << c.what;
        }
        // The read-only copy is left alone and the edit still succeeded.
        EXPECT_EQ(*f.at(f.team, "Mail"), team_before) << c.what;
    }
}

TEST(SetItem, UnchangedCopiesAreNotRewritten) {
    Filed f;
    const SecretItem work_before = *f.at(f.work, "Mail");
    SecretItem edit = item("old", t0.plus_secs(10), f.id);
    ASSERT_TRUE(f.book.set_item(f.home, f.env(f.home), "Mail", edit, f.clock));
    EXPECT_EQ(*f.at(f.work, "Mail"), work_before);
}

TEST(SetItem, IdComesFromTheLiveItemOrIsFresh) {
    ThreeVaults f;
    f.put(f.home, "Live", item("a", t0, iid(7)));
    SecretItem dead = item("", t0, iid(8));
    dead.deleted = true;
    f.put(f.home, "Dead", dead);
    ASSERT_TRUE(f.book.set_item(f.home, f.env(f.home), "Live", item("b", t0.plus_secs(1))));
    EXPECT_EQ(f.at(f.home, "Live")->id, iid(7));
    ASSERT_TRUE(f.book.set_item(f.home, f.env(f.home), "Dead", item("c", t0.plus_secs(1))));
    ASSERT_TRUE(f.at(f.home, "Dead")->id);
    EXPECT_NE(f.at(f.home, "Dead")->id, iid(8));
    ASSERT_TRUE(f.book.set_item(f.home, f.env(f.home), "New", item("d")));
    EXPECT_TRUE(f.at(f.home, "New")->id);
}

TEST(SetItem, NameAndItemChecksComeFirst) {
    ThreeVaults f;
    const SecretsBook before = f.book;
    SecretItem bad_card = item("4111 1111 1111 1111");
    bad_card.kind = ItemKind::card;
    bad_card.card = CardInfo{};
    bad_card.card->exp_month = 13;
    EXPECT_EQ(err(f.book.set_item(f.home, f.env(f.home), " Mail", item("x"))),
              "invalid format: invalid secret name \" Mail\": 1\u2013200 characters, no '/', no leading or trailing spaces");
    EXPECT_EQ(err(f.book.set_item(f.home, f.env(f.home), "Card", bad_card)), "invalid format: expiry month is 1\u201312");
    EXPECT_EQ(err(f.book.set_item(pid(0x55), f.env(f.home), "Mail", item("x"))), "not found: vault");
    EXPECT_EQ(f.book, before);
    // Names already stored with "#" keep working.
    EXPECT_TRUE(f.book.set_item(f.home, f.env(f.home), "a#b", item("x")));
}

TEST(CreateItem, RefusesALiveNameAndKeepsAGivenId) {
    ThreeVaults f;
    f.put(f.home, "Mail", item("a", t0, iid(7)));
    auto taken = f.book.create_item(f.home, f.env(f.home), "Mail", item("b"));
    ASSERT_FALSE(taken);
    EXPECT_EQ(taken.error().kind(), Error::Kind::NameTaken);
    EXPECT_EQ(taken.error().vault(), "Home");
    EXPECT_EQ(taken.error().name(), "Mail");
    EXPECT_EQ(err(f.book.create_item(pid(0x55), f.env(f.home), "X", item("b"))), "not found: vault");
    EXPECT_EQ(f.book.create_item(f.home, f.env(f.home), "Other", item("b", t0, iid(9))).value(), iid(9));
}

TEST(RenameCopy, LeavesATombstoneAndMovesHistory) {
    ThreeVaults f;
    SecretItem old = item("a", t0.plus_secs(7200), iid(7));  // later than the clock
    f.put(f.home, "Mail", old);
    f.book.projects.at(f.home).manifest.archive[f.env(f.home)]["Mail"].versions.push_back(item("older", t0, iid(7)));
    f.book.rename_copy(f.home, f.env(f.home), "Mail", "Post", f.clock);

    const SecretItem* t = f.at(f.home, "Mail");
    ASSERT_TRUE(t);
    EXPECT_EQ(*t, tb::item_ops::tombstone(iid(7), ms(old.updated_at, 1)));
    auto h = f.history(f.home, "Post");
    ASSERT_EQ(h.size(), 2u);
    EXPECT_EQ(h[0].value, "a");
    EXPECT_EQ(h[1].value, "older");
    EXPECT_TRUE(f.history(f.home, "Mail").empty());

    // Nothing to retire: nothing happens.
    const SecretsBook before = f.book;
    f.book.rename_copy(f.home, f.env(f.home), "Mail", "X", f.clock);
    f.book.rename_copy(pid(0x55), f.env(f.home), "Mail", "X", f.clock);
    EXPECT_EQ(f.book, before);
}

TEST(DeleteCopy, TombstoneAndHistoryOrAnError) {
    ThreeVaults f;
    SecretItem old = item("a", t0, iid(7));
    old.note = "n";
    f.put(f.home, "Mail", old);
    ASSERT_TRUE(f.book.delete_item(f.home, f.env(f.home), "Mail", f.clock));
    const SecretItem* t = f.at(f.home, "Mail");
    EXPECT_EQ(*t, tb::item_ops::tombstone(iid(7), f.clock.now()));
    EXPECT_TRUE(t->extra.empty());
    ASSERT_EQ(f.history(f.home, "Mail").size(), 1u);
    EXPECT_EQ(f.history(f.home, "Mail").front(), old);

    struct Case {
        ProjectId vault;
        const char* name;
        const char* error;
    };
    f.put(f.team, "Mail", item("t", t0, iid(7)));
    const SecretsBook with_team = f.book;
    const Case cases[] = {
        {f.home, "Mail", "not found: item Mail"},  // already deleted
        {f.home, "Absent", "not found: item Absent"},
        {f.work, "Mail", "not found: item Mail"},  // no items for the slot yet
        {pid(0x55), "Mail", "not found: vault"},
        {f.team, "Mail", "permission denied: Team is a shared vault and your role (read) cannot do that; ask an admin"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(err(f.book.delete_item(c.vault, f.env(c.vault == pid(0x55) ? f.home : c.vault), c.name)), c.error);
        EXPECT_EQ(f.book, with_team) << c.error;
    }
}

TEST(DeleteEverywhere, CountsTheCopiesItCouldDelete) {
    Filed f;
    f.clock.set(Time::parse("2024-05-02T10:00:00.250Z").value());
    EXPECT_EQ(f.book.delete_everywhere(f.id, f.clock).value(), 2u);
    for (auto v : {f.home, f.work}) {
        const SecretItem* t = f.at(v, "Mail");
        ASSERT_TRUE(t->deleted);
        EXPECT_EQ(t->extra.value("deleted_everywhere", ""), "2024-05-02T10:00:00.250+00:00");
    }
    EXPECT_FALSE(f.at(f.team, "Mail")->deleted);
    EXPECT_EQ(err(f.book.delete_everywhere(iid(0x55))), "not found: item");
}

TEST(AddToVault, FilesTheNewestCopyOnce) {
    ThreeVaults f;
    SecretItem it = item("a", t0, iid(7));
    it.value_changed_at = t0.plus_secs(-9);
    f.put(f.home, "Mail", it);
    EXPECT_EQ(f.book.add_to_vault(iid(7), f.work, f.clock).value(), "Mail");
    const SecretItem* copy = f.at(f.work, "Mail");
    EXPECT_EQ(copy->updated_at, f.clock.now());
    EXPECT_EQ(copy->value_changed_at, t0.plus_secs(-9));
    EXPECT_EQ(copy->id, iid(7));

    // Already there, under any name: that name, and no change.
    f.put(f.work, "Renamed", *copy);
    f.put(f.work, "Mail", tb::item_ops::tombstone(iid(7), f.clock.now()));
    const SecretsBook before = f.book;
    EXPECT_EQ(f.book.add_to_vault(iid(7), f.work, f.clock).value(), "Renamed");
    EXPECT_EQ(f.book, before);
}

TEST(AddToVault, Refusals) {
    ThreeVaults f;
    f.put(f.home, "Mail", item("a", t0, iid(7)));
    f.put(f.work, "Mail", item("b", t0, iid(8)));
    const ProjectId gone = pid(4), bare = pid(5);
    f.book.insert_vault(gone, eid(0x84), "Gone", false, FixedClock(t0));
    f.book.projects.at(gone).manifest.deleted = true;
    f.book.insert_vault(bare, eid(0x85), "Bare", false, FixedClock(t0));
    f.book.projects.at(bare).manifest.envs.begin()->second.deleted = true;
    const SecretsBook before = f.book;
    struct Case {
        ItemId item;
        ProjectId target;
        const char* error;
    };
    const Case cases[] = {
        {iid(0x55), f.work, "not found: item"},
        {iid(7), pid(0x55), "not found: vault"},
        {iid(7), gone, "not found: vault"},
        {iid(7), f.team, "permission denied: Team is a shared vault and your role (read) cannot do that; ask an admin"},
        {iid(7), bare, "not found: vault Bare has no storage"},
        {iid(7), f.work, "Work already has an item named Mail; open it to edit it, or use another name"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(err(f.book.add_to_vault(c.item, c.target, f.clock)), c.error);
        EXPECT_EQ(f.book, before) << c.error;
    }
}

TEST(DuplicateItem, MakesAnIndependentItemUnderAFreeName) {
    ThreeVaults f;
    SecretItem it = item("a", t0, iid(7));
    it.value_changed_at = t0;
    f.put(f.home, "Mail", it);
    auto first = f.book.duplicate_item(iid(7), f.home, std::nullopt, f.clock).value();
    auto second = f.book.duplicate_item(iid(7), f.home, std::nullopt, f.clock).value();
    auto named = f.book.duplicate_item(iid(7), f.home, "  Spare \n", f.clock).value();
    auto blank = f.book.duplicate_item(iid(7), f.work, "   ", f.clock).value();
    EXPECT_EQ(first.second, "Mail copy");
    EXPECT_EQ(second.second, "Mail copy 2");
    EXPECT_EQ(named.second, "Spare");
    EXPECT_EQ(blank.second, "Mail copy");
    std::set<ItemId> ids{iid(7), first.first, second.first, named.first, blank.first};
    EXPECT_EQ(ids.size(), 5u);
    const SecretItem* copy = f.at(f.home, "Mail copy");
    EXPECT_EQ(copy->id, first.first);
    EXPECT_EQ(copy->value, "a");
    EXPECT_EQ(copy->updated_at, f.clock.now());
    EXPECT_EQ(copy->value_changed_at, f.clock.now());

    EXPECT_EQ(err(f.book.duplicate_item(iid(0x55), f.home)), "not found: item");
    EXPECT_EQ(err(f.book.duplicate_item(iid(7), pid(0x55))), "not found: vault");
    EXPECT_EQ(error_in(f.book.duplicate_item(iid(7), f.home, "Mail", f.clock)).kind(), Error::Kind::NameTaken);
}

TEST(ItemById, NewestCopyWithItsTies) {
    struct Case {
        const char* what;
        Time home_at;
        const char* home_value;
        Time work_at;
        const char* work_value;
        const char* want_vault;
    };
    const Case cases[] = {
        {"later time", t0.plus_secs(1), "a", t0, "b", "Home"},
        {"equal times, greater value", t0, "a", t0, "b", "Work"},
        {"equal times, prefix is smaller", t0, "ab", t0, "a", "Home"},
        {"complete equality, later record", t0, "a", t0, "a", "Work"},
    };
    for (const auto& c : cases) {
        ThreeVaults f;
        f.put(f.home, "Mail", item(c.home_value, c.home_at, iid(7)));
        f.put(f.work, "Mail", item(c.work_value, c.work_at, iid(7)));
        auto found = f.book.item_by_id(iid(7));
        ASSERT_TRUE(found) << c.what;
        EXPECT_EQ(found->first.vault, c.want_vault) << c.what;
        EXPECT_EQ(found->first.item_id, iid(7)) << c.what;
    }
    ThreeVaults f;
    EXPECT_FALSE(f.book.item_by_id(iid(7)));
}

TEST(Copies, LiveCopiesOfLiveStorageSlotsInOrder) {
    ThreeVaults f;
    f.put(f.work, "b", item("x", t0, iid(7)));
    f.put(f.work, "a", item("x", t0, iid(7)));
    f.put(f.home, "z", item("x", t0, iid(7)));
    SecretItem dead = item("x", t0, iid(7));
    dead.deleted = true;
    f.put(f.team, "dead", dead);
    f.put(f.team, "other", item("x", t0, iid(8)));
    // A second slot of Home is never a copy.
    Project& home = f.book.projects.at(f.home);
    home.manifest.envs.emplace(eid(0xf0), EnvMeta{"dev", t0, "k", t0, {}, false});
    home.env_data_mut(eid(0xf0)).items.emplace("y", item("x", t0, iid(7)));

    std::vector<std::pair<std::string, std::string>> got;
    for (const auto& c : f.book.copies(iid(7))) got.emplace_back(f.book.projects.at(c.vault).manifest.name, c.name);
    EXPECT_EQ(got, (std::vector<std::pair<std::string, std::string>>{{"Home", "z"}, {"Work", "a"}, {"Work", "b"}}));
    auto locs = f.book.item_vaults(iid(7));
    ASSERT_EQ(locs.size(), 3u);
    EXPECT_EQ(locs[1], (ItemLoc{f.work, "Work", "a", iid(7), t0}));
}

// After each step the indexed book answers every id as a walk of a copy of
// it (a copy carries no index) does.
TEST(Copies, TheIndexAnswersAsTheWalkDoes) {
    ThreeVaults f;
    f.put(f.home, "Old", item("o", t0));  // no id yet: the repair derives one
    const IndexedCopies indexed(f.book);
    auto same = [&](const char* step) {
        const SecretsBook walked = f.book;
        std::set<ItemId> ids;
        for_each_live_item(walked, [&](auto&&, auto&&, auto&&, auto&&, auto&&, const SecretItem& it) {
            if (it.id) ids.insert(*it.id);
        });
        for (const auto& id : ids) {
            auto a = f.book.item_vaults(id), b = walked.item_vaults(id);
            EXPECT_EQ(a, b) << step << " " << id.to_string();
        }
    };
    ASSERT_TRUE(f.book.set_item(f.home, f.env(f.home), "Mail", item("m1", t0, iid(7)), f.clock));
    ASSERT_TRUE(f.book.add_to_vault(iid(7), f.work, f.clock));
    same("filed twice");
    ASSERT_TRUE(f.book.set_item(f.work, f.env(f.work), "Mail", item("m2", t0.plus_secs(5), iid(7)), f.clock));
    same("changed in one vault");
    f.book.rename_copy(f.home, f.env(f.home), "Mail", "Post", f.clock);
    ASSERT_TRUE(f.book.set_item(f.home, f.env(f.home), "Post", item("m3", t0.plus_secs(9), iid(7)), f.clock));
    same("renamed");
    auto dup = f.book.duplicate_item(iid(7), f.work, std::nullopt, f.clock);
    ASSERT_TRUE(dup);
    same("duplicated");
    ASSERT_EQ(f.book.delete_everywhere(iid(7), f.clock).value(), 2u);
    EXPECT_TRUE(f.book.item_vaults(iid(7)).empty());
    same("deleted everywhere");
    ASSERT_TRUE(f.book.restore_from_trash(f.home, f.env(f.home), "Post", std::nullopt, f.clock));
    EXPECT_FALSE(f.book.item_vaults(iid(7)).empty());
    same("restored");
    (void)f.book.normalize_vaults(f.clock);
    ASSERT_TRUE(f.book.personal());
    EXPECT_FALSE(f.at(f.home, "Old")->id == std::nullopt);
    same("repaired");
    ASSERT_TRUE(f.book.delete_project(f.work.to_string()));
    same("vault deleted");
}

}  // namespace tb::items_test
