// The slot's item map: it reads as std::map does, its copies share entries
// without ever reaching into each other, and its kept record texts are
// always what a fresh write of the same items gives.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <thread>

#include <fmt/format.h>

#include "item_ops_fixture.hpp"
#include "record_codec.hpp"
#include "checked.hpp"

using tb::testing::error_in;

namespace tb::items_test {
namespace {

using Plain = std::map<std::string, SecretItem, std::less<>>;

// Where the map and the plain one first differ, or nothing.
std::string first_difference(const Items& items, const Plain& model) {
    auto a = items.begin();
    auto b = model.begin();
    for (; a != items.end() && b != model.end(); ++a, ++b) {
        if (a->first != b->first) return fmt::format("key {} where {} should be", a->first, b->first);
        if (!(a->second == b->second))
            return fmt::format("the item of {}: {} where {} should be", a->first, json::to_text(a->second),
                               json::to_text(b->second));
    }
    if (a != items.end()) return fmt::format("{} past the end", a->first);
    if (b != model.end()) return fmt::format("{} missing at the end", b->first);
    if (items.size() != model.size()) return fmt::format("size {}, not {}", items.size(), model.size());
    return "";
}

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

// Thousands of entries, so many runs: every change made to a copy and to a
// plain map alike, the copies taken on the way reading and writing as they
// did when taken, and each_changed naming exactly the entries a copy no
// longer shares with the one it was taken from.
TEST(Items, ManyRunsReadAsAMapAndCopiesKeepTheirEntries) {
    Items items;
    Plain model;
    std::mt19937 random(7);
    auto key = [&] { return fmt::format("item {:05}", random() % 6000); };
    for (int i = 0; i < 3000; ++i) {
        const std::string k = key();
        items.emplace(k, item("v" + k));
        model.emplace(k, item("v" + k));
    }
    ASSERT_GT(items.size(), 2 * Items::run_max);
    ASSERT_EQ(first_difference(items, model), "");

    struct Snapshot {
        Items items;
        Plain model;
        std::string text;
    };
    std::vector<Snapshot> snapshots;
    for (int round = 0; round < 12; ++round) {
        snapshots.push_back({items, model, json::to_text(items)});
        ASSERT_EQ(snapshots.back().text, json::to_text(model)) << round;
        // As an edit starts: a copy of what is kept, then a copy of that.
        items = Items(std::as_const(items));
        const Items taken = items;
        std::set<std::string> touched;
        for (int i = 0; i < 40; ++i) {
            const std::string k = key();
            const bool touched_before = !touched.insert(k).second;
            const auto op = random() % 6;
            switch (op) {
                case 0:
                    items.insert_or_assign(k, item(fmt::format("r{} {}", round, i)));
                    model.insert_or_assign(k, item(fmt::format("r{} {}", round, i)));
                    break;
                case 1:
                    items[k].note = fmt::format("note {}", round);
                    model[k].note = fmt::format("note {}", round);
                    // A new item is stamped when it is made.
                    model[k].updated_at = std::as_const(items).at(k).updated_at;
                    break;
                case 2:
                    items.erase(k);
                    model.erase(k);
                    touched.erase(k);
                    break;
                case 3:
                    if (auto it = items.find(k); it != items.end()) {
                        it->second.url = "https://example.com";
                        model.at(k).url = "https://example.com";
                    }
                    break;
                case 4: {
                    // Erasing through the iterator that erase hands back.
                    auto it = items.find(k);
                    auto m = model.find(k);
                    ASSERT_EQ(it == items.end(), m == model.end()) << k;
                    if (it == items.end()) break;
                    it = items.erase(it);
                    m = model.erase(m);
                    touched.erase(k);
                    ASSERT_EQ(it == items.end(), m == model.end()) << k;
                    // Read through a fixed position: a changeable one takes the entry for change.
                    if (it != items.end()) {
                        EXPECT_EQ(Items::const_iterator(it)->first, m->first);
                    }
                    break;
                }
                default:
                    items.emplace(k, item("emplaced"));
                    if (model.emplace(k, item("emplaced")).second) break;
                    if (!touched_before) touched.erase(k);  // already there: nothing changed
                    break;
            }
            // The changed key at once, the whole map after the round.
            ASSERT_EQ(items.size(), model.size()) << "round " << round << ", change " << op << " of " << k;
            ASSERT_EQ(items.contains(k), model.contains(k)) << "round " << round << ", change " << op << " of " << k;
            if (model.contains(k)) {
                ASSERT_EQ(std::as_const(items).at(k), model.at(k)) << "round " << round << ", change " << op;
            }
        }
        if (round % 4 == 3) {
            const auto drop = [](const auto& e) { return e.second.note.has_value(); };
            for (const auto& e : model)
                if (drop(e)) touched.erase(e.first);
            EXPECT_EQ(erase_if(items, drop), std::erase_if(model, drop));
        }
        ASSERT_EQ(first_difference(items, model), "") << round;
        EXPECT_EQ(json::to_text(items), json::to_text(model)) << round;
        EXPECT_EQ(items == taken, model == plain(taken)) << round;

        std::set<std::string> changed;
        Items::each_changed(items, &taken, [&](const std::string& k, const SecretItem&) { changed.insert(k); });
        // Only written entries: an assign that wrote the same item is still a change.
        for (const auto& k : changed) EXPECT_TRUE(touched.contains(k)) << round << " " << k;
        for (const auto& k : touched) {
            if (model.contains(k)) {
                EXPECT_TRUE(changed.contains(k)) << round << " " << k;
            }
        }
        // Going backwards reads the same keys.
        std::vector<std::string> backwards;
        for (auto it = items.end(); it != items.begin();) backwards.push_back((--it)->first);
        ASSERT_EQ(backwards.size(), model.size());
        EXPECT_TRUE(std::equal(backwards.rbegin(), backwards.rend(), model.begin(), model.end(),
                               [](const std::string& k, const auto& e) { return k == e.first; }));
    }
    for (std::size_t i = 0; i < snapshots.size(); ++i) {
        EXPECT_EQ(first_difference(snapshots[i].items, snapshots[i].model), "") << i;
        EXPECT_EQ(json::to_text(snapshots[i].items), snapshots[i].text) << i;
        EXPECT_EQ(snapshots[i].items == items, snapshots[i].model == model) << i;
    }
    std::set<std::string> all;
    Items::each_changed(items, nullptr, [&](const std::string& k, const SecretItem&) { all.insert(k); });
    EXPECT_EQ(all.size(), model.size());
}

// The entries of one id, found through the runs' kept id indexes, are
// always those a look at every entry finds: after reads that kept the
// indexes, changes in place, inserts, erases and in a copy that shares them.
TEST(Items, WithIdFindsWhatALookAtEveryEntryFinds) {
    auto id_of = [](int i) { return iid(static_cast<std::uint8_t>(1 + i % 37)); };
    Items made;
    for (int i = 0; i < 1500; ++i) made.emplace(fmt::format("item {:04}", i), item("v", t0, id_of(i)));
    made.emplace("no id", item("v"));
    Items items = json::from_text<Items>(json::to_text(made)).value();
    auto expect_found = [](const Items& m, const ItemId& id, std::string_view step) {
        std::vector<std::string> want, got;
        for (const auto& [k, it] : m)
            if (it.id == id) want.push_back(k);
        for (const auto* e : m.with_id(id)) got.push_back(e->first);
        EXPECT_EQ(got, want) << step << " " << id.to_string();
        return want.size();
    };
    for (int i = 0; i < 37; ++i) EXPECT_GT(expect_found(items, id_of(i), "read"), 30u);
    const Items copy = items;
    items.at("item 0000").id = id_of(5);
    items.find("item 0700")->second.id.reset();
    items.insert_or_assign("item 0701", item("w", t0, id_of(9)));
    items.emplace("item 0700a", item("w", t0, id_of(1)));
    items.erase("item 1400");
    erase_if(items, [](const auto& e) { return e.first.ends_with("99"); });
    for (int i = 0; i < 37; ++i) {
        expect_found(items, id_of(i), "changed");
        expect_found(copy, id_of(i), "the copy");
    }
    EXPECT_EQ(copy.with_id(id_of(0)).size(), 41u);
    EXPECT_TRUE(items.with_id(iid(0xee)).empty());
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
