#include <gtest/gtest.h>

#include "book.hpp"
#include "checked.hpp"

using tb::testing::first_of;

namespace tb::trash_test {
namespace {

using namespace tb::secrets;

const Time t0 = Time::parse("2024-05-01T08:00:00Z").value();

std::string err(const auto& r) { return r ? std::string("ok") : r.error().text(); }

ProjectId pid(std::uint8_t fill) {
    ids::Raw raw;
    raw.fill(fill);
    return ProjectId::from_bytes(raw);
}

// Three vaults of one person, each with one slot, and a clock the tests move.
struct Trash {
    SecretsBook book;
    FixedClock clock{t0};
    const ProjectId a = pid(1), b = pid(2), c = pid(3);

    Trash() {
        book.insert_vault(a, EnvId::random(), "A", true, clock);
        book.insert_vault(b, EnvId::random(), "B", false, clock);
        book.insert_vault(c, EnvId::random(), "C", false, clock);
    }
    EnvId env(const ProjectId& v) const { return book.projects.at(v).store().value(); }
    // One second later each time, so every write has its own time.
    const Clock& tick() {
        clock.advance(1);
        return clock;
    }
    ItemId create(const ProjectId& v, const std::string& name, std::string value) {
        return book.create_item(v, env(v), name, SecretItem::make(std::move(value), clock), tick()).value();
    }
    void set(const ProjectId& v, const std::string& name, std::string value) {
        ASSERT_TRUE(book.set_item(v, env(v), name, SecretItem::make(std::move(value), clock), tick()));
    }
    void del(const ProjectId& v, const std::string& name) { ASSERT_TRUE(book.delete_item(v, env(v), name, tick())); }
    // One item filed in all three vaults, deleted everywhere at once.
    ItemId everywhere(const std::string& name) {
        auto id = create(a, name, "pw");
        EXPECT_TRUE(book.add_to_vault(id, b, tick()));
        EXPECT_TRUE(book.add_to_vault(id, c, tick()));
        EXPECT_EQ(book.delete_everywhere(id, tick()).value(), 3u);
        return id;
    }
    std::optional<SecretItem> live(const ProjectId& v, const std::string& name) const {
        const auto data = book.env_data(v, env(v));
        const SecretItem* item = data.get(name);
        return item ? std::optional(*item) : std::nullopt;
    }
    const SecretItem* stored(const ProjectId& v, const std::string& name) const {
        const auto& items = book.projects.at(v).envs.at(env(v)).items;
        auto it = items.find(name);
        return it == items.end() ? nullptr : &it->second;
    }
    std::vector<std::string> listed() const {
        std::vector<std::string> out;
        for (const auto& e : book.trash()) out.push_back(e.vault + "/" + e.name);
        return out;
    }
};

// ---- listing ----

TEST(Trash, ListsDeletedItemsNewestFirstWithTheirGroups) {
    Trash t;
    t.create(t.a, "old", "1");
    t.set(t.a, "old", "2");
    t.del(t.a, "old");
    const Time old_deleted = t.clock.now();
    auto id = t.everywhere("shared");
    const Time shared_deleted = t.clock.now();
    t.create(t.b, "alive", "x");

    auto trash = t.book.trash();
    ASSERT_EQ(t.listed(), (std::vector<std::string>{"A/shared", "B/shared", "C/shared", "A/old"}));
    const TrashEntry& old = trash[3];
    EXPECT_EQ(old.item.value.view(), "2");  // as it was when deleted
    EXPECT_EQ(old.env_name, "default");
    EXPECT_EQ(old.deleted_at, old_deleted);
    EXPECT_EQ(old.purge_at, old_deleted.plus_secs(2'592'000));
    EXPECT_EQ(old.vaults, (std::vector<TrashedIn>{{"A", "old", t.a, t.env(t.a)}}));

    const std::vector<TrashedIn> all{
        {"A", "shared", t.a, t.env(t.a)}, {"B", "shared", t.b, t.env(t.b)}, {"C", "shared", t.c, t.env(t.c)}};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(trash[i].vaults, all) << i;
        EXPECT_EQ(trash[i].item.id, id);
        EXPECT_EQ(trash[i].deleted_at, shared_deleted);
    }
}

TEST(Trash, LeavesOutWhatCannotBeRestored) {
    Trash t;
    t.create(t.a, "purged", "1");
    t.del(t.a, "purged");
    t.create(t.b, "in deleted vault", "1");
    t.del(t.b, "in deleted vault");
    t.create(t.c, "in deleted slot", "1");
    t.del(t.c, "in deleted slot");
    t.create(t.a, "kept", "1");
    t.del(t.a, "kept");
    // A tombstone that came without history (from a merge) has nothing to restore.
    auto& items = t.book.projects.at(t.a).envs.at(t.env(t.a)).items;
    SecretItem bare = SecretItem::make("", t.clock);
    bare.deleted = true;
    items.emplace("bare", bare);

    ASSERT_TRUE(t.book.purge(t.a, t.env(t.a), "purged"));
    t.book.projects.at(t.b).manifest.deleted = true;
    t.book.projects.at(t.c).manifest.envs.begin()->second.deleted = true;
    EXPECT_EQ(t.listed(), std::vector<std::string>{"A/kept"});
}

TEST(Trash, DeletedTogetherWithoutAnIdAreSeparate) {
    Trash t;
    t.create(t.a, "x", "1");
    t.create(t.b, "x", "1");
    // Both copies carry the same deletion text but no item id.
    for (const auto& v : {t.a, t.b}) {
        t.book.projects.at(v).envs.at(t.env(v)).items.at("x").id.reset();
        ASSERT_TRUE(t.book.delete_copy(v, t.env(v), "x", "2024-05-01T09:00:00+00:00", t.clock));
    }
    for (const auto& e : t.book.trash()) EXPECT_EQ(e.vaults.size(), 1u) << e.vault;
}

// ---- restoring ----

TEST(RestoreFromTrash, BringsBackTheGroupExceptWhereItCannot) {
    Trash t;
    auto id = t.everywhere("login");
    // Since the deletion the person's role in C became read.
    auto& c = t.book.projects.at(t.c);
    c.team = TeamId::random();
    c.team_role = TeamRole::read;

    EXPECT_EQ(t.book.restore_from_trash(t.a, t.env(t.a), "login", std::nullopt, t.tick()).value(), "login");
    for (const auto& v : {t.a, t.b}) {
        ASSERT_TRUE(t.live(v, "login"));
        EXPECT_EQ(t.live(v, "login")->id, id);
        EXPECT_EQ(t.live(v, "login")->value.view(), "pw");
    }
    EXPECT_FALSE(t.live(t.c, "login"));
    EXPECT_EQ(t.listed(), std::vector<std::string>{"C/login"});
}

TEST(RestoreFromTrash, RefusesANameTakenByALiveItem) {
    Trash t;
    t.everywhere("login");
    t.create(t.a, "mail", "someone else");
    auto before = t.book;
    EXPECT_EQ(err(t.book.restore_from_trash(t.a, t.env(t.a), "login", "mail", t.tick())),
              "mail already exists here; restore it under another name");
    EXPECT_EQ(t.book, before);
}

TEST(RestoreFromTrash, CopiesDeletedTogetherFollowTheRestoredName) {
    Trash t;
    auto id = t.everywhere("login");
    // In C the new name is taken: that copy stays in the trash.
    t.create(t.c, "web login", "someone else");
    EXPECT_EQ(t.book.restore_from_trash(t.b, t.env(t.b), "login", "web login", t.tick()).value(), "web login");
    for (const auto& v : {t.a, t.b}) {
        ASSERT_TRUE(t.live(v, "web login")) << v.to_string();
        EXPECT_EQ(t.live(v, "web login")->id, id);
        EXPECT_FALSE(t.live(v, "login"));
        EXPECT_EQ(t.book.item_history(v, t.env(v), "login"), std::vector<SecretItem>{});
        EXPECT_EQ(t.book.item_history(v, t.env(v), "web login").size(), 1u);
    }
    EXPECT_EQ(t.live(t.c, "web login")->value.view(), "someone else");
    EXPECT_EQ(t.listed(), std::vector<std::string>{"C/login"});
}

TEST(RestoreFromTrash, UnderANewNameTheHistoryMovesAndAPurgeMarkerStays) {
    Trash t;
    t.create(t.a, "db", "v1");
    t.set(t.a, "db", "v2");
    t.del(t.a, "db");
    const Time deleted = t.clock.now();
    auto history = t.book.item_history(t.a, t.env(t.a), "db");
    ASSERT_EQ(history.size(), 2u);

    EXPECT_EQ(err(t.book.restore_from_trash(t.a, t.env(t.a), "db", "db#2", t.clock)),
              "invalid format: invalid secret name \"db#2\": no '#', which tb:// references read as the start of a field");
    EXPECT_EQ(t.book.restore_from_trash(t.a, t.env(t.a), "db", "database", t.tick()).value(), "database");
    EXPECT_EQ(t.live(t.a, "database")->value.view(), "v2");
    EXPECT_EQ(t.book.item_history(t.a, t.env(t.a), "database"), history);
    const auto& old = t.book.projects.at(t.a).manifest.archive.at(t.env(t.a)).at("db");
    EXPECT_TRUE(old.versions.empty());
    EXPECT_EQ(old.purged_at, history.front().updated_at);
    ASSERT_TRUE(t.stored(t.a, "db"));
    EXPECT_TRUE(t.stored(t.a, "db")->deleted);
    EXPECT_LE(t.stored(t.a, "db")->updated_at, deleted);
    EXPECT_TRUE(t.book.trash().empty());
}

TEST(RestoreFromTrash, OnlyWhatTheTrashHolds) {
    Trash t;
    t.create(t.a, "live", "1");
    const std::pair<std::string, const char*> cases[] = {
        {"live", "not found: live in the trash"},
        {"missing", "not found: missing in the trash"},
    };
    for (const auto& [name, text] : cases) {
        EXPECT_EQ(err(t.book.restore_from_trash(t.a, t.env(t.a), name, std::nullopt, t.clock)), text);
        EXPECT_EQ(err(t.book.purge(t.a, t.env(t.a), name)), text);
    }
}

TEST(RestoreVersion, MatchesOnlyTheExactNanosecond) {
    Trash t;
    t.clock.set(Time{t0.secs, 123'456'789});
    t.create(t.a, "key", "v1");
    t.set(t.a, "key", "v2");
    t.set(t.a, "key", "v3");
    auto history = t.book.item_history(t.a, t.env(t.a), "key");
    ASSERT_EQ(history.size(), 2u);
    const Time v1_at = history.back().updated_at;
    ASSERT_EQ(history.back().value.view(), "v1");

    for (const Time near : {Time{v1_at.secs, v1_at.nanos + 1}, Time{v1_at.secs, v1_at.nanos - 1}})
        EXPECT_EQ(err(t.book.restore_version(t.a, t.env(t.a), "key", near, t.clock)), "not found: that version of key");
    EXPECT_EQ(err(t.book.restore_version(t.a, t.env(t.a), "nothing", v1_at, t.clock)),
              "not found: that version of nothing");

    ASSERT_EQ(err(t.book.restore_version(t.a, t.env(t.a), "key", v1_at, t.tick())), "ok");
    EXPECT_EQ(t.live(t.a, "key")->value.view(), "v1");
    EXPECT_EQ(t.live(t.a, "key")->updated_at, t.clock.now());
    // The value it replaced is kept, so the restore can be undone.
    EXPECT_EQ(first_of(t.book.item_history(t.a, t.env(t.a), "key")).value.view(), "v3");
}

TEST(RestoreVersion, BringsATrashedItemBackWithItsHistory) {
    Trash t;
    auto id = t.create(t.a, "key", "v1");
    t.set(t.a, "key", "v2");
    t.del(t.a, "key");
    auto history = t.book.item_history(t.a, t.env(t.a), "key");
    ASSERT_EQ(history.size(), 2u);

    ASSERT_EQ(err(t.book.restore_version(t.a, t.env(t.a), "key", history.back().updated_at, t.tick())), "ok");
    ASSERT_TRUE(t.live(t.a, "key"));
    EXPECT_EQ(t.live(t.a, "key")->value.view(), "v1");
    EXPECT_EQ(t.live(t.a, "key")->id, id);
    EXPECT_EQ(t.book.item_history(t.a, t.env(t.a), "key"), history);
    EXPECT_TRUE(t.book.trash().empty());
}

// ---- purging ----

TEST(Purge, DropsTheHistoryAndKeepsTheTombstone) {
    Trash t;
    t.create(t.a, "one", "1");
    t.set(t.a, "one", "2");
    t.del(t.a, "one");
    const Time newest = first_of(t.book.item_history(t.a, t.env(t.a), "one")).updated_at;
    ASSERT_EQ(err(t.book.purge(t.a, t.env(t.a), "one")), "ok");
    const auto& archive = t.book.projects.at(t.a).manifest.archive.at(t.env(t.a)).at("one");
    EXPECT_TRUE(archive.versions.empty());
    EXPECT_EQ(archive.purged_at, newest);
    EXPECT_TRUE(t.stored(t.a, "one")->deleted);
    EXPECT_TRUE(t.book.trash().empty());
}

TEST(Purge, EmptyTrashCountsWhatItListed) {
    Trash t;
    t.everywhere("a");
    t.create(t.b, "b", "1");
    t.del(t.b, "b");
    t.create(t.c, "c", "1");
    EXPECT_EQ(t.book.empty_trash(), 4u);
    EXPECT_TRUE(t.book.trash().empty());
    EXPECT_TRUE(t.live(t.c, "c"));
    EXPECT_EQ(t.book.empty_trash(), 0u);
}

}  // namespace
}  // namespace tb::trash_test
