// The slot's item map: it reads as std::map does, its copies share entries
// without ever reaching into each other, and its kept record texts are
// always what a fresh write of the same items gives.
#include <gtest/gtest.h>

#include <map>
#include <thread>

#include <fmt/format.h>

#include "item_ops_fixture.hpp"
#include "record_codec.hpp"
#include "checked.hpp"

using tb::testing::error_in;

namespace tb::items_test {
namespace {

using Plain = std::map<std::string, SecretItem, std::less<>>;

// The items as a plain map, and the same text its codec writes: what a write
// that keeps no text gives.
Plain plain(const Items& items) { return Plain(items.begin(), items.end()); }
std::string fresh_text(const Items& items) { return json::to_text(plain(items)); }

// The book with every slot's items rebuilt entry by entry, none sharing or
// keeping a text.
SecretsBook rebuilt(const SecretsBook& book) {
    SecretsBook out = book;
    for (auto& [id, p] : out.projects)
        for (auto& [env, data] : p.envs) {
            Items fresh;
            for (const auto& [name, item] : std::as_const(data.items)) fresh.insert_or_assign(name, item);
            data.items = std::move(fresh);
        }
    return out;
}

// The book's text, written twice (the second from kept texts), and a fresh
// write of the same book: all three the same.
void expect_text_fresh(const SecretsBook& book) {
    const std::string first = json::to_text(book);
    EXPECT_EQ(json::to_text(book), first);
    EXPECT_EQ(json::to_text(rebuilt(book)), first);
}

TEST(Items, ReadsAsAMapOfItems) {
    Items items;
    Plain model;
    auto both = [&](auto&& op) {
        op(items);
        op(model);
        ASSERT_EQ(plain(items), model);
        ASSERT_EQ(fresh_text(items), json::to_text(model));
    };
    // Byte order: upper case first, then lower case, then UTF-8.
    both([](auto& m) { m.emplace("b", item("2")); });
    both([](auto& m) { m.emplace("B", item("1")); });
    both([](auto& m) { m.emplace("\xc3\xa9t\xc3\xa9", item("3")); });
    both([](auto& m) { m.insert({std::string("a"), item("0")}); });
    both([](auto& m) { m.emplace("b", item("not taken")); });  // a key already there stays
    both([](auto& m) { m.insert_or_assign("b", item("2b")); });
    both([](auto& m) { m["c"] = item("4"); });
    both([](auto& m) { m.at("a").username = "someone"; });
    both([](auto& m) { m.find("B")->second.deleted = true; });
    both([](auto& m) { m.erase("b"); });
    both([](auto& m) { m.erase(m.find("c")); });
    both([](auto& m) { m.erase("missing"); });
    both([](auto& m) { erase_if(m, [](const auto& e) { return e.second.deleted; }); });

    // A list with a repeated key keeps its first, as a map does.
    const Items listed{{"k", item("first")}, {"k", item("second")}};
    EXPECT_EQ(plain(listed), (Plain{{"k", item("first")}, {"k", item("second")}}));

    EXPECT_TRUE(items.contains("a"));
    EXPECT_EQ(items.count("B"), 0u);
    EXPECT_TRUE(std::as_const(items).find("zz") == items.end());
    EXPECT_THROW((void)items.at("zz"), std::out_of_range);
    EXPECT_THROW((void)std::as_const(items).at("zz"), std::out_of_range);
    EXPECT_EQ(items.begin()->first, "a");
    EXPECT_EQ(std::prev(items.end())->first, "\xc3\xa9t\xc3\xa9");
}

TEST(Items, ACopyNeverChangesWithTheOriginal) {
    const Items made{{"a", item("1")}, {"b", item("2")}};
    Items items = made;
    SecretItem& kept = items.at("a");  // handed out before the copy
    const Items copy = items;
    kept.value = crypto::SecretString("changed in the original");
    items.at("b").note = "a note";
    items["c"] = item("3");
    EXPECT_EQ(copy.at("a").value.view(), "1");
    EXPECT_EQ(copy.at("b").note, std::nullopt);
    EXPECT_FALSE(copy.contains("c"));

    // And the other way round: changing the copy leaves the original.
    Items second = copy;
    second.at("a").value = crypto::SecretString("changed in the copy");
    for (auto& [name, it] : second) it.url = "https://example.com";
    EXPECT_EQ(copy.at("a").value.view(), "1");
    EXPECT_EQ(copy.at("a").url, std::nullopt);
    EXPECT_EQ(second.at("b").url, "https://example.com");
    EXPECT_EQ(json::to_text(copy), json::to_text(Plain{{"a", copy.at("a")}, {"b", copy.at("b")}}));
}

TEST(Items, ReadBackTheSameAndTheLastOfARepeatedKey) {
    const std::string text = R"({"b":{"value":"2","kind":"text","updated_at":"2024-05-01T08:00:00Z"},)"
                             R"("a":{"value":"1","kind":"password","updated_at":"2024-05-01T08:00:00Z","x":[1]},)"
                             R"("b":{"value":"3","kind":"text","updated_at":"2024-05-01T08:00:00Z"}})";
    auto read = json::from_text<Items>(text);
    ASSERT_TRUE(read) << read.error().text();
    auto model = json::from_text<Plain>(text).value();
    EXPECT_EQ(plain(*read), model);
    EXPECT_EQ(json::to_text(*read), json::to_text(model));
    EXPECT_EQ(json::to_text(*read), json::to_text(*read));
    // The same faults as a map of items.
    for (std::string_view bad : {R"([])", R"({"a":1})", R"({"a":{"value":"1"}})"}) {
        auto items = json::from_text<Items>(bad);
        auto map = json::from_text<Plain>(bad);
        ASSERT_FALSE(items) << bad;
        EXPECT_EQ(items.error().text(), error_in(map).text()) << bad;
    }
}

// Items read from text keep their texts from the first write; every way of
// changing one in place drops its text.
TEST(Items, AChangeInPlaceDropsTheKeptText) {
    const std::string text = R"({"a":{"value":"1","kind":"text","updated_at":"2024-05-01T08:00:00Z"},)"
                             R"("b":{"value":"2","kind":"text","updated_at":"2024-05-01T08:00:00Z"}})";
    const std::vector<std::pair<std::string_view, void (*)(Items&)>> changes = {
        {"at", [](Items& m) { m.at("a").value = crypto::SecretString("x"); }},
        {"operator[]", [](Items& m) { m["b"].note = "n"; }},
        {"find", [](Items& m) { m.find("a")->second.username = "u"; }},
        {"iteration", [](Items& m) {
             for (auto& [name, it] : m) it.url = "https://" + name;
         }},
        {"emplace", [](Items& m) { m.emplace("a", item("not taken")).first->second.deleted = true; }},
        {"insert_or_assign", [](Items& m) { m.insert_or_assign("b", item("3")); }},
    };
    for (const auto& [how, change] : changes) {
        Items items = json::from_text<Items>(text).value();
        ASSERT_EQ(json::to_text(items), text) << how;
        change(items);
        EXPECT_EQ(json::to_text(items), fresh_text(items)) << how;
        EXPECT_NE(json::to_text(items), text) << how;
        // Twice: a reference handed out may change the item again later.
        auto& kept = items.at("a");
        EXPECT_EQ(json::to_text(items), fresh_text(items)) << how;
        kept.note = "later";
        EXPECT_EQ(json::to_text(items), fresh_text(items)) << how;
    }
}

// Each change through the book's operations and straight into the items,
// on a copy of a book whose texts were all kept: the copy writes as a fresh
// write of itself, the original as it did before.
TEST(Items, KeptTextsFollowEveryKindOfChange) {
    ThreeVaults v;
    FixedClock later(t0.plus_secs(7200));
    v.book.projects.at(v.team).team_role = TeamRole::write;
    v.put(v.home, "Mail", item("pw-1", t0, iid(1)));
    v.put(v.home, "Bank", item("pw-2", t0, iid(2)));
    v.put(v.work, "Mail", item("pw-1", t0, iid(1)));
    v.put(v.work, "Legacy", item("no id"));
    v.put(v.home, "Gone", item("pw-3", t0, iid(3)));
    (void)v.book.delete_item(v.home, v.env(v.home), "Gone", v.clock);
    expect_text_fresh(v.book);

    auto edit = [&](auto&& change) {
        const SecretsBook before = v.book;
        const std::string before_text = json::to_text(before);
        SecretsBook next = before;
        change(next);
        expect_text_fresh(next);
        EXPECT_EQ(json::to_text(before), before_text);
        EXPECT_EQ(json::to_text(rebuilt(before)), before_text);
        v.book = std::move(next);
    };
    auto home_items = [&](SecretsBook& b) -> Items& { return b.projects.at(v.home).envs.at(v.env(v.home)).items; };

    // Every member of an item, straight into the slot.
    edit([&](SecretsBook& b) { home_items(b).at("Mail").value = crypto::SecretString("pw-new"); });
    edit([&](SecretsBook& b) { home_items(b).at("Mail").kind = ItemKind::password; });
    edit([&](SecretsBook& b) { home_items(b).at("Mail").username = "me@example.com"; });
    edit([&](SecretsBook& b) { home_items(b).at("Mail").url = "https://mail.example.com"; });
    edit([&](SecretsBook& b) { home_items(b).at("Mail").note = "line one\nline \"two\""; });
    edit([&](SecretsBook& b) { home_items(b).at("Mail").totp = crypto::SecretString("otpauth://totp/x?secret=AB"); });
    edit([&](SecretsBook& b) { home_items(b).at("Mail").updated_at = ms(t0, 5); });
    edit([&](SecretsBook& b) { home_items(b).at("Mail").rotate_days = 30; });
    edit([&](SecretsBook& b) { home_items(b).at("Mail").value_changed_at = ms(t0, 7); });
    edit([&](SecretsBook& b) { home_items(b).at("Mail").fields.push_back({"pin", "1234", FieldKind::hidden}); });
    edit([&](SecretsBook& b) {
        auto& it = home_items(b).at("Bank");
        it.kind = ItemKind::card;
        CardInfo card;
        card.holder = "A Person";
        card.exp_month = 3;
        card.cvv = crypto::SecretString("123");
        it.card = card;
    });
    edit([&](SecretsBook& b) { home_items(b).at("Bank").card->holder = "B Person"; });
    edit([&](SecretsBook& b) {
        auto& it = home_items(b).at("Bank");
        it.kind = ItemKind::identity;
        it.card = std::nullopt;
        IdentityInfo who;
        who.first_name = "Ada";
        it.identity = who;
    });
    edit([&](SecretsBook& b) { home_items(b).at("Bank").details["branch"] = "north"; });
    edit([&](SecretsBook& b) { home_items(b).at("Bank").extra = json::Value{{"later", 1}}; });
    edit([&](SecretsBook& b) { home_items(b).at("Bank").id = iid(4); });
    edit([&](SecretsBook& b) { home_items(b).find("Bank")->second.deleted = true; });
    edit([&](SecretsBook& b) {
        for (auto& [name, it] : home_items(b)) it.note = "all of them";
    });
    edit([&](SecretsBook& b) { home_items(b)["Fresh"] = item("pw-5", t0, iid(5)); });
    edit([&](SecretsBook& b) { home_items(b).erase("Fresh"); });

    // The book's operations: writes with copies kept in step, renames,
    // deletes, moves, restores, merges and the repair.
    edit([&](SecretsBook& b) { ASSERT_TRUE(b.set_item(v.home, v.env(v.home), "Mail", item("pw-6", t0, iid(1)), later)); });
    edit([&](SecretsBook& b) { ASSERT_TRUE(b.create_item(v.work, v.env(v.work), "Wifi", item("pw-7"), later)); });
    edit([&](SecretsBook& b) {
        const SecretItem wifi = std::as_const(b).projects.at(v.work).envs.at(v.env(v.work)).items.at("Wifi");
        b.rename_copy(v.work, v.env(v.work), "Wifi", "Home wifi", later);
        ASSERT_TRUE(b.write_copy(v.work, v.env(v.work), "Home wifi", wifi));
    });
    edit([&](SecretsBook& b) { (void)b.add_to_vault(iid(1), v.team, later); });
    edit([&](SecretsBook& b) { (void)b.duplicate_item(iid(1), v.work, "Mail 2", later); });
    edit([&](SecretsBook& b) { ASSERT_TRUE(b.delete_item(v.home, v.env(v.home), "Mail", later)); });
    edit([&](SecretsBook& b) { (void)b.restore_from_trash(v.home, v.env(v.home), "Mail", std::nullopt, later); });
    edit([&](SecretsBook& b) { (void)b.delete_everywhere(iid(1), later); });
    edit([&](SecretsBook& b) { (void)b.normalize_vaults(later); });
    edit([&](SecretsBook& b) { (void)b.rename_project("Work", "Office", later); });
    edit([&](SecretsBook& b) { (void)b.delete_project("Office"); });
    edit([&](SecretsBook& b) { b.empty_trash(); });
}

// Writers of two copies at once share the kept texts of their common entries.
TEST(Items, WritersAtOnceWriteTheSame) {
    Items items;
    for (int i = 0; i < 200; ++i) items.emplace(fmt::format("item {:03}", i), item(fmt::format("pw {}", i)));
    const Items shared = Items(items);  // read-only from here on, entries not handed out
    const std::string want = fresh_text(shared);
    std::vector<std::string> got(4);
    std::vector<std::thread> writers;
    for (std::size_t t = 0; t < got.size(); ++t)
        writers.emplace_back([&, t] {
            Items mine = shared;
            got[t] = json::to_text(mine);
        });
    for (auto& w : writers) w.join();
    for (const auto& text : got) EXPECT_EQ(text, want);
    EXPECT_EQ(json::to_text(shared), want);
}

}  // namespace
}  // namespace tb::items_test
