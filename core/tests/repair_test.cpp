#include <gtest/gtest.h>

#include <functional>

#include "b64.hpp"
#include "item_ops_fixture.hpp"

namespace tb::items_test {

namespace {

const ProjectId shop = pid(0x51);
const EnvId prod = eid(0x10), dev = eid(0x20);
// Worked out by hand: SHA-256 over the length-framed parts, first 16 bytes.
const char* const split_vault_id = "m632bf35dq6ottopjz4pzjyqre";
const char* const split_slot_id = "ekapknum26e3mfphhzia465uze";

PushTarget target_on(const EnvId& env) {
    return PushTarget{env, Provider{Github{"octo/site", std::nullopt}}, std::nullopt, t0, false, std::nullopt, {}};
}

TokenMeta token_on(const EnvId& env) { return TokenMeta{"ci", env, "wrap", t0, std::nullopt, false}; }

// A vault from the days of several storage slots: Shop with prod and dev.
SecretsBook old_shop(bool dev_live = true) {
    SecretsBook book;
    Project p;
    Manifest& m = p.manifest;
    m.id = shop;
    m.name = "Shop";
    m.name_updated_at = m.created_at = t0;
    m.envs.emplace(prod, EnvMeta{"prod", t0, key_text(1), t0, {}, false});
    m.envs.emplace(dev, EnvMeta{"dev", t0, key_text(2), t0, {{"0011223344556677", key_text(3)}}, false});
    m.tokens.emplace(TokenId::from_bytes(pid(0x61).bytes), token_on(prod));
    m.tokens.emplace(TokenId::from_bytes(pid(0x62).bytes), token_on(dev));
    m.push_targets.emplace("site", target_on(prod));
    m.push_targets.emplace("preview", target_on(dev));
    m.archive[dev]["API"].versions.push_back(item("api-old", t0.plus_secs(-10), iid(0x33)));
    p.env_data_mut(prod).items.emplace("DB", item("db", t0));  // no id: an old item
    SecretItem api = item("api", t0);
    api.deleted = !dev_live;
    p.env_data_mut(dev).items.emplace("API", api);
    book.projects.emplace(shop, std::move(p));
    return book;
}

ProjectId split_id() { return ProjectId::parse(split_vault_id).value(); }
EnvId split_slot() { return EnvId::parse(split_slot_id).value(); }

}  // namespace

TEST(Repair, LegacyItemIdsAreDerived) {
    ThreeVaults f;
    f.put(f.home, "Mail", item("a"));
    SecretItem dead = item("", t0);
    dead.deleted = true;
    f.put(f.work, "Gone", dead);
    f.put(f.work, "Kept", item("k", t0, iid(5)));
    f.book.normalize_vaults(f.clock);
    EXPECT_EQ(f.at(f.home, "Mail")->id->to_string(), "jrmskp5z55rgzff7d236lgvg5y");
    EXPECT_EQ(f.at(f.work, "Gone")->id,
              ItemId::from_bytes(derived_id({"tambrel/legacy-item-id/v1", f.work.bytes, f.env(f.work).bytes, "Gone"})));
    EXPECT_EQ(f.at(f.work, "Kept")->id, iid(5));
}

TEST(Repair, SplitsAVaultOfSeveralSlots) {
    SecretsBook book = old_shop();
    FixedClock clock(t0.plus_secs(3600));
    auto report = book.normalize_vaults(clock);
    EXPECT_EQ(report.created_vaults, std::vector<std::string>{"Shop dev"});

    const Project& old = book.projects.at(shop);
    EXPECT_EQ(old.manifest.name, "Shop prod");
    EXPECT_EQ(old.manifest.name_updated_at, ms(t0, 1));
    EXPECT_EQ(old.manifest.envs.at(prod).name, "prod");
    EXPECT_TRUE(old.manifest.envs.at(dev).deleted);
    EXPECT_EQ(old.manifest.envs.at(dev).updated_at, ms(t0, 1));
    EXPECT_FALSE(old.envs.contains(dev));
    EXPECT_EQ(old.manifest.tokens.size(), 1u);
    EXPECT_EQ(old.manifest.tokens.begin()->second.env, prod);
    EXPECT_EQ(old.manifest.push_targets.size(), 1u);
    EXPECT_TRUE(old.manifest.push_targets.contains("site"));
    EXPECT_TRUE(old.manifest.archive.contains(dev));  // kept with the retired slot

    ASSERT_TRUE(book.projects.contains(split_id()));
    const Project& split = book.projects.at(split_id());
    const Manifest& m = split.manifest;
    EXPECT_EQ(m.name, "Shop dev");
    EXPECT_EQ(m.name_updated_at, ms(t0, 1));
    EXPECT_EQ(m.created_at, t0);
    EXPECT_EQ(m.split_from, (SplitFrom{shop, dev, false}));
    ASSERT_EQ(m.envs.size(), 1u);
    EXPECT_EQ(m.envs.begin()->first, split_slot());
    const EnvMeta& slot = m.envs.begin()->second;
    EXPECT_EQ(slot.name, "default");
    EXPECT_EQ(slot.key, key_text(2));
    EXPECT_EQ(slot.old_keys.size(), 1u);
    EXPECT_FALSE(slot.deleted);
    ASSERT_EQ(m.tokens.size(), 1u);
    EXPECT_EQ(m.tokens.begin()->first, TokenId::from_bytes(pid(0x62).bytes));
    EXPECT_EQ(m.tokens.begin()->second.env, split_slot());
    ASSERT_EQ(m.push_targets.size(), 1u);
    EXPECT_EQ(m.push_targets.at("preview").env, split_slot());
    EXPECT_EQ(m.archive.at(split_slot()).at("API").versions.front().value, "api-old");
    const EnvData& data = split.envs.at(split_slot());
    EXPECT_EQ(data.project_name, "Shop dev");
    EXPECT_EQ(data.env_name, "default");
    // The item keeps the id derived in its old place.
    EXPECT_EQ(data.items.at("API").id,
              ItemId::from_bytes(derived_id({"tambrel/legacy-item-id/v1", shop.bytes, dev.bytes, "API"})));
    EXPECT_EQ(split.remote_version, 0);
}

TEST(Repair, ASlotWithoutLiveItemsIsRetiredInPlace) {
    SecretsBook book = old_shop(false);
    auto report = book.normalize_vaults();
    EXPECT_TRUE(report.created_vaults.empty());
    EXPECT_EQ(book.projects.size(), 1u);
    const Manifest& m = book.projects.at(shop).manifest;
    EXPECT_EQ(m.name, "Shop");
    EXPECT_TRUE(m.envs.at(dev).deleted);
    EXPECT_TRUE(m.tokens.at(TokenId::from_bytes(pid(0x62).bytes)).revoked);
    EXPECT_FALSE(m.tokens.at(TokenId::from_bytes(pid(0x61).bytes)).revoked);
    EXPECT_EQ(m.push_targets.size(), 2u);
}

TEST(Repair, SplitNamesAvoidOtherVaults) {
    SecretsBook book = old_shop();
    book.insert_vault(pid(0x70), eid(0x70), "Shop dev", false, FixedClock(t0));
    auto report = book.normalize_vaults();
    EXPECT_EQ(report.created_vaults, std::vector<std::string>{"Shop dev 2"});
    EXPECT_EQ(book.projects.at(pid(0x70)).manifest.name, "Shop dev");
}

TEST(Repair, SharedVaultsSplitOnlyForAnAdmin) {
    struct Case {
        std::optional<TeamRole> role;
        bool split;
    };
    const Case cases[] = {{TeamRole::read, false}, {TeamRole::write, false}, {TeamRole::admin, true},
                          {std::nullopt, true}};
    for (const auto& c : cases) {
        SecretsBook book = old_shop();
        Project& p = book.projects.at(shop);
        p.team = TeamId::from_bytes(pid(9).bytes);
        p.team_role = c.role;
        book.normalize_vaults();
        EXPECT_EQ(book.projects.contains(split_id()), c.split);
        if (c.split) EXPECT_EQ(book.projects.at(split_id()).team, p.team);
        else EXPECT_FALSE(book.projects.at(shop).manifest.envs.at(dev).deleted);
    }
}

TEST(Repair, TwoDevicesSplitIntoOneVault) {
    FixedClock clock(t0.plus_secs(3600));
    SecretsBook one = old_shop(), two = old_shop();
    one.normalize_vaults(clock);
    // The second device edited dev's item before it repaired.
    two.projects.at(shop).envs.at(dev).items.at("API").value = "api-2";
    two.projects.at(shop).envs.at(dev).items.at("API").updated_at = t0.plus_secs(5);
    two.normalize_vaults(clock);
    ASSERT_EQ(one.projects.size(), 2u);
    ASSERT_EQ(two.projects.size(), 2u);
    EXPECT_EQ(one.projects.at(split_id()).manifest, two.projects.at(split_id()).manifest);

    // Sync the split-off vault both ways: one vault, the newer item.
    Project a = one.projects.at(split_id()), b = two.projects.at(split_id());
    Manifest::merge(a.manifest, b.manifest);
    EnvData::merge(a.envs.at(split_slot()), b.envs.at(split_slot()));
    EXPECT_EQ(a.envs.at(split_slot()).items.at("API").value, "api-2");
    EXPECT_EQ(a.manifest, one.projects.at(split_id()).manifest);
}

TEST(Repair, MergesIntoASplitThatArrivedBySync) {
    FixedClock clock(t0.plus_secs(3600));
    SecretsBook one = old_shop();
    one.normalize_vaults(clock);
    // The other device still has the old vault and received the split one.
    SecretsBook two = old_shop();
    two.projects.emplace(split_id(), one.projects.at(split_id()));
    two.projects.at(split_id()).envs.at(split_slot()).items.emplace("New", item("n", t0, iid(0x44)));
    two.projects.at(split_id()).manifest.split_from->adopted = true;
    auto report = two.normalize_vaults(clock);
    EXPECT_EQ(report.created_vaults, std::vector<std::string>{"Shop dev"});
    ASSERT_EQ(two.projects.size(), 2u);
    const Project& split = two.projects.at(split_id());
    EXPECT_TRUE(split.manifest.split_from->adopted);
    EXPECT_EQ(split.envs.at(split_slot()).items.size(), 2u);
    EXPECT_EQ(two.projects.at(shop).manifest.name, "Shop prod");
}

TEST(Repair, ASecondRunChangesNothing) {
    FixedClock clock(t0.plus_secs(3600));
    SecretsBook book = old_shop();
    book.insert_vault(pid(1), eid(0x81), "Home", false, FixedClock(t0));
    book.projects.at(pid(1)).env_data_mut(eid(0x81)).items.emplace("x", item("x", t0));
    book.normalize_vaults(clock);
    const SecretsBook once = book;
    clock.advance(60);
    auto report = book.normalize_vaults(clock);
    EXPECT_TRUE(report.created_vaults.empty());
    EXPECT_EQ(report.copies_repaired, 0u);
    EXPECT_EQ(book, once);
}

TEST(Repair, StaleTokensOfAnotherVaultGo) {
    SecretsBook book;
    book.insert_vault(pid(1), eid(1), "A", false, FixedClock(t0));
    book.insert_vault(pid(2), eid(2), "B", false, FixedClock(t0));
    const TokenId moved = TokenId::from_bytes(pid(0x61).bytes), lone = TokenId::from_bytes(pid(0x62).bytes);
    // A still lists a token of a slot it lost; B owns it now.
    book.projects.at(pid(1)).manifest.envs.emplace(eid(9), EnvMeta{"old", t0, key_text(1), t0, {}, true});
    book.projects.at(pid(1)).manifest.tokens.emplace(moved, token_on(eid(9)));
    book.projects.at(pid(1)).manifest.tokens.emplace(lone, token_on(eid(9)));
    book.projects.at(pid(2)).manifest.tokens.emplace(moved, token_on(eid(2)));
    book.normalize_vaults();
    EXPECT_FALSE(book.projects.at(pid(1)).manifest.tokens.contains(moved));
    EXPECT_TRUE(book.projects.at(pid(1)).manifest.tokens.contains(lone));
    EXPECT_TRUE(book.projects.at(pid(2)).manifest.tokens.contains(moved));
}

TEST(Repair, CopiesAreBroughtInStep) {
    ThreeVaults f;
    // Two live copies in one vault: the older becomes a tombstone.
    f.put(f.home, "Twin", item("new", t0.plus_secs(2), iid(1)));
    f.put(f.home, "Twin old", item("old", t0, iid(1)));
    // Filed in two vaults with different content; Work uses the newer name
    // for another item, so the copy keeps its own name.
    f.put(f.home, "Mail", item("newer", t0.plus_secs(5), iid(2)));
    f.put(f.work, "Post", item("older", t0, iid(2)));
    f.put(f.work, "Mail", item("unrelated", t0, iid(3)));
    // A read-only copy is left as it is.
    f.put(f.team, "Mail", item("stale", t0, iid(2)));
    // Same content under another name takes the newest name.
    f.put(f.home, "Key", item("k", t0.plus_secs(1), iid(4)));
    f.put(f.work, "Old key", item("k", t0, iid(4)));

    auto report = f.book.normalize_vaults(f.clock);
    EXPECT_EQ(report.copies_repaired, 3u);
    EXPECT_TRUE(f.at(f.home, "Twin old")->deleted);
    EXPECT_EQ(f.at(f.home, "Twin")->value, "new");
    EXPECT_EQ(f.at(f.work, "Post")->value, "newer");
    EXPECT_EQ(f.at(f.work, "Post")->updated_at, t0.plus_secs(5));
    EXPECT_EQ(f.at(f.work, "Mail")->value, "unrelated");
    EXPECT_EQ(f.at(f.team, "Mail")->value, "stale");
    EXPECT_TRUE(f.at(f.work, "Old key")->deleted);
    EXPECT_EQ(f.at(f.work, "Key")->value, "k");
}

}  // namespace tb::items_test

namespace tb::items_test {

TEST(Repair, CopiesInStepAreLeftAndANearMissIsWritten) {
    ThreeVaults f;
    // In step: same name and content in two vaults, times apart.
    f.put(f.home, "Same", item("s", t0.plus_secs(3), iid(7)));
    f.put(f.work, "Same", item("s", t0, iid(7)));
    // One byte off in content under the same name.
    f.put(f.home, "Near", item("v1", t0.plus_secs(3), iid(8)));
    f.put(f.work, "Near", item("v2", t0, iid(8)));
    // An id that sorts first by its bytes, met last in the walk's order.
    f.put(f.work, "Zed", item("z", t0.plus_secs(1), iid(0)));
    f.put(f.home, "Zed old", item("z", t0, iid(0)));

    auto report = f.book.normalize_vaults(f.clock);
    EXPECT_EQ(report.copies_repaired, 2u);
    EXPECT_EQ(f.at(f.work, "Same")->updated_at, t0);
    EXPECT_EQ(f.at(f.work, "Near")->value, "v1");
    EXPECT_TRUE(f.at(f.home, "Zed old")->deleted);
    EXPECT_EQ(f.at(f.home, "Zed")->value, "z");
    EXPECT_EQ(f.book.normalize_vaults(f.clock).copies_repaired, 0u);
}

}  // namespace tb::items_test

namespace tb::items_test {

// Among thousands of items filed once, the few ids filed more than once are
// each found and brought in step, whatever their order.
TEST(Repair, RepeatedIdsAmongManyLoneOnesAreAllFound) {
    ThreeVaults f;
    for (int i = 0; i < 3000; ++i) f.put(f.home, fmt::format("Lone {:04}", i), item("v", t0, ItemId::random()));
    std::vector<ItemId> filed_twice, twins;
    for (int i = 0; i < 50; ++i) {
        filed_twice.push_back(ItemId::random());
        f.put(f.home, fmt::format("Both {:02}", i), item("newer", t0.plus_secs(5), filed_twice.back()));
        f.put(f.work, fmt::format("Both {:02}", i), item("older", t0, filed_twice.back()));
    }
    for (int i = 0; i < 10; ++i) {
        twins.push_back(ItemId::random());
        f.put(f.work, fmt::format("Twin {:02}", i), item("t", t0.plus_secs(2), twins.back()));
        f.put(f.work, fmt::format("Twin {:02} old", i), item("t", t0, twins.back()));
    }
    EXPECT_EQ(f.book.normalize_vaults(f.clock).copies_repaired, 60u);
    for (int i = 0; i < 50; ++i) EXPECT_EQ(f.at(f.work, fmt::format("Both {:02}", i))->value, "newer") << i;
    for (int i = 0; i < 10; ++i) EXPECT_TRUE(f.at(f.work, fmt::format("Twin {:02} old", i))->deleted) << i;
    EXPECT_EQ(f.at(f.home, "Lone 0000")->value, "v");
    EXPECT_EQ(f.book.normalize_vaults(f.clock).copies_repaired, 0u);
}

}  // namespace tb::items_test

namespace tb::items_test {

bool same_report(const NormalizeReport& a, const NormalizeReport& b) {
    return a.created_vaults == b.created_vaults && a.copies_repaired == b.copies_repaired && a.settled == b.settled;
}

// Edits one after another on a book of many items, each repaired the way an
// edit of the stored book is: against the last settled repair, looking only
// at what changed since. Each gives exactly what the whole repair gives.
TEST(Repair, ARepairOfWhatChangedGivesWhatTheWholeRepairGives) {
    ThreeVaults f;
    for (int i = 0; i < 600; ++i) f.put(f.home, fmt::format("Lone {:04}", i), item("v", t0, ItemId::random()));
    f.put(f.home, "Mail", item("m", t0, iid(2)));
    f.put(f.work, "Mail", item("m", t0, iid(2)));
    f.put(f.team, "Mail", item("stale", t0, iid(2)));  // read-only: left out of step
    f.put(f.home, "Key", item("k", t0, iid(4)));
    ASSERT_TRUE(f.book.normalize_vaults(f.clock).settled);
    SecretsBook settled = f.book;

    auto items_of = [&](SecretsBook& b, const ProjectId& v) -> Items& {
        return b.projects.at(v).env_data_mut(b.projects.at(v).store().value()).items;
    };
    const ProjectId fresh = pid(0x44);
    struct Case {
        const char* what;
        std::function<void(SecretsBook&)> edit;
        bool repairs;  // the whole repair changes the edited book
    };
    const std::vector<Case> cases = {
        {"nothing", [](SecretsBook&) {}, false},
        {"an item without an id", [&](SecretsBook& b) { items_of(b, f.home)["Old"] = item("o"); }, true},
        {"an item without an id in a retired slot",
         [&](SecretsBook& b) {
             Project& p = b.projects.at(f.work);
             p.manifest.envs.emplace(eid(0x99), EnvMeta{"old", t0, key_text(1), t0, {}, true});
             p.env_data_mut(eid(0x99)).items.emplace("Older", item("o"));
         },
         true},
        {"one copy changed",
         [&](SecretsBook& b) { items_of(b, f.home).at("Mail") = item("m2", t0.plus_secs(5), iid(2)); }, true},
        {"one copy changed, the same content", [&](SecretsBook& b) { items_of(b, f.work).at("Mail").updated_at = ms(t0, 9); },
         false},
        {"a second copy in one vault",
         [&](SecretsBook& b) { items_of(b, f.home)["Mail twin"] = item("m2", t0, iid(2)); }, true},
        {"a copy under another name",
         [&](SecretsBook& b) { items_of(b, f.work)["Other key"] = item("k", t0, iid(4)); }, true},
        {"a lone item changed", [&](SecretsBook& b) { items_of(b, f.home).at("Lone 0300").value = "w"; }, false},
        {"a read-only vault made writable",
         [&](SecretsBook& b) { b.projects.at(f.team).team_role = TeamRole::write; }, true},
        {"a new vault holding an old copy",
         [&](SecretsBook& b) {
             b.insert_vault(fresh, eid(0x45), "Fresh", false, FixedClock(t0));
             items_of(b, fresh)["Key"] = item("k-old", t0.plus_secs(-1), iid(4));
         },
         true},
        {"a vault's storage slot moved",
         [&](SecretsBook& b) {
             Project& p = b.projects.at(fresh);
             // A slot with an id before the current one becomes the store.
             p.manifest.envs.emplace(eid(0x01), EnvMeta{"first", t0, key_text(4), t0, {}, false});
             p.manifest.envs.at(eid(0x45)).deleted = true;
             p.env_data_mut(eid(0x01)).items.emplace("Key", item("k-older", t0.plus_secs(-2), iid(4)));
         },
         true},
        {"a vault deleted", [&](SecretsBook& b) { (void)b.delete_project("Fresh"); }, false},
        {"a vault of two live slots",
         [&](SecretsBook& b) {
             Project& p = b.projects.at(f.work);
             p.manifest.envs.emplace(eid(0xf0), EnvMeta{"dev", t0, key_text(5), t0, {}, false});
             p.env_data_mut(eid(0xf0)).items.emplace("Dev item", item("d", t0, iid(0x66)));
         },
         true},
        {"an item erased", [&](SecretsBook& b) { items_of(b, f.home).erase("Lone 0001"); }, false},
    };
    for (const auto& c : cases) {
        SecretsBook edited = f.book;
        c.edit(edited);
        SecretsBook whole = edited, changed = edited;
        const auto want = whole.normalize_vaults(f.clock);
        const auto got = changed.normalize_vaults_since(settled, f.clock);
        EXPECT_EQ(whole != edited, c.repairs) << c.what;
        EXPECT_TRUE(changed == whole) << c.what;
        EXPECT_TRUE(json::to_text(changed) == json::to_text(whole)) << c.what;
        EXPECT_TRUE(same_report(got, want)) << c.what;
        ASSERT_TRUE(got.settled) << c.what;
        // The next edit compares with this repaired book.
        settled = changed;
        f.book = std::move(changed);
    }
}

// A copy left under its own name because another item holds the newest
// name is not settled: a later change of that other item lets the whole
// repair rename it, which a repair of the changes alone would not see.
TEST(Repair, ACopyLeftUnderItsOwnNameIsNotSettled) {
    ThreeVaults f;
    f.put(f.home, "Mail", item("newer", t0.plus_secs(5), iid(2)));
    f.put(f.work, "Post", item("older", t0, iid(2)));
    f.put(f.work, "Mail", item("unrelated", t0, iid(3)));
    const auto first = f.book.normalize_vaults(f.clock);
    EXPECT_FALSE(first.settled);
    EXPECT_EQ(f.at(f.work, "Post")->value, "newer");
    // Repairing it again changes nothing, and it is still not settled.
    const SecretsBook repaired = f.book;
    EXPECT_FALSE(f.book.normalize_vaults(f.clock).settled);
    EXPECT_TRUE(f.book == repaired);

    // The near miss: the same copies with the name free are settled.
    ThreeVaults g;
    g.put(g.home, "Mail", item("newer", t0.plus_secs(5), iid(2)));
    g.put(g.work, "Post", item("older", t0, iid(2)));
    g.put(g.work, "Mailbox", item("unrelated", t0, iid(3)));
    EXPECT_TRUE(g.book.normalize_vaults(g.clock).settled);
    EXPECT_EQ(g.at(g.work, "Mail")->value, "newer");
}

// The repair of the changes looks at nothing else: an item without an id
// that the settled book already held (which a settled book never does) is
// left as it was, while the changed one beside it is named.
TEST(Repair, ARepairOfWhatChangedLooksAtNothingElse) {
    ThreeVaults f;
    for (int i = 0; i < 300; ++i) f.put(f.home, fmt::format("Lone {:04}", i), item("v", t0, ItemId::random()));
    f.put(f.home, "Unnamed", item("u"));
    const SecretsBook settled = f.book;
    SecretsBook edited = settled;
    auto& items = edited.projects.at(f.home).envs.at(f.env(f.home)).items;
    items["Fresh"] = item("f");
    (void)edited.normalize_vaults_since(settled, f.clock);
    const auto& now = std::as_const(edited).projects.at(f.home).envs.at(f.env(f.home)).items;
    EXPECT_TRUE(now.at("Fresh").id.has_value());
    EXPECT_FALSE(now.at("Unnamed").id.has_value());
}

}  // namespace tb::items_test
