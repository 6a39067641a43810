#include <gtest/gtest.h>

#include <fmt/format.h>

#include <functional>

#include "b64.hpp"
#include "devtools/push.hpp"
#include "item_ops_fixture.hpp"

namespace tb::items_test {

namespace {

std::string kid(std::string_view text) { return key_id(dec_key(text).value()); }

// Slot data merged the way a sync does it, with the losing versions kept.
EnvData sync_slot(Manifest& m, const EnvId& env, const EnvData& local, const EnvData& remote) {
    EnvData merged = local;
    EnvData::merge(merged, remote);
    item_history::remember_overwritten(m, env, local, merged);
    item_history::remember_overwritten(m, env, remote, merged);
    return merged;
}

EnvData slot_with(const std::string& name, SecretItem it) {
    EnvData d;
    d.items.emplace(name, std::move(it));
    return d;
}

Manifest base_manifest() {
    Manifest m;
    m.id = pid(1);
    m.name = "Shop";
    m.name_updated_at = m.created_at = t0;
    m.envs.emplace(eid(0x10), EnvMeta{"default", t0, key_text(1), t0, {}, false});
    return m;
}

PushTarget target(Time at, bool deleted, std::string project = "web") {
    return PushTarget{eid(0x10), Provider{Vercel{std::move(project), std::nullopt, {"production"}}}, std::nullopt, at,
                      deleted, std::nullopt, {}};
}

}  // namespace

TEST(SlotMerge, BothDirectionsAgree) {
    struct Case {
        const char* what;
        SecretItem a;
        SecretItem b;
        const char* want_value;
        bool want_deleted;
    };
    SecretItem dead = item("", t0, iid(1));
    dead.deleted = true;
    const Case cases[] = {
        {"tombstone beats a live copy of the same time", item("a", t0, iid(1)), dead, "", true},
        {"greater value on a tie", item("b", t0, iid(1)), item("a", t0, iid(1)), "b", false},
        {"longer value on a tie with a prefix", item("a", t0, iid(1)), item("ab", t0, iid(1)), "ab", false},
        {"later time", item("a", t0.plus_secs(1), iid(1)), item("z", t0, iid(1)), "a", false},
    };
    for (const auto& c : cases) {
        EnvData x = slot_with("Mail", c.a), y = slot_with("Mail", c.b);
        x.project_name = "mine";
        EnvData::merge(x, slot_with("Mail", c.b));
        EnvData::merge(y, slot_with("Mail", c.a));
        EXPECT_EQ(x.items, y.items) << c.what;
        EXPECT_EQ(x.items.at("Mail").value, c.want_value) << c.what;
        EXPECT_EQ(x.items.at("Mail").deleted, c.want_deleted) << c.what;
        EXPECT_EQ(x.project_name, "mine") << c.what;
    }
}

TEST(SlotMerge, LosingVersionsLandInHistory) {
    const Time later = t0.plus_secs(5);
    SecretItem dead = item("", t0, iid(1));
    dead.deleted = true;
    SecretItem touched = item("a", later, iid(1));
    touched.value_changed_at = later;
    struct Case {
        const char* what;
        SecretItem local;
        SecretItem remote;
        std::vector<std::string> want_history;
        const char* want_value;
    };
    const Case cases[] = {
        {"remote loses", item("a", later, iid(1)), item("old", t0, iid(1)), {"old"}, "a"},
        {"remote wins", item("a", t0, iid(1)), item("new", later, iid(1)), {"a"}, "new"},
        {"only times differ", item("a", t0, iid(1)), touched, {}, "a"},
        {"deleted local replaced", dead, item("new", later, iid(1)), {}, "new"},
        {"merge with itself", item("a", t0, iid(1)), item("a", t0, iid(1)), {}, "a"},
    };
    for (const auto& c : cases) {
        Manifest m = base_manifest();
        EnvData merged = sync_slot(m, eid(0x10), slot_with("Mail", c.local), slot_with("Mail", c.remote));
        EXPECT_EQ(merged.items.at("Mail").value, c.want_value) << c.what;
        std::vector<std::string> got;
        if (m.archive.contains(eid(0x10)))
            for (const auto& v : m.archive.at(eid(0x10)).at("Mail").versions) got.emplace_back(v.value.view());
        EXPECT_EQ(got, c.want_history) << c.what;
    }
    // Items only on one side stay; nothing is removed.
    EnvData local = slot_with("Mine", item("m"));
    EnvData::merge(local, slot_with("Theirs", item("t")));
    EXPECT_EQ(local.items.size(), 2u);
}

TEST(ManifestMerge, BothDirectionsAgree) {
    const Time t1 = t0.plus_secs(1), t2 = t0.plus_secs(2);
    using Edit = std::function<void(Manifest&)>;
    struct Case {
        const char* what;
        Edit local;
        Edit remote;
        std::function<void(const Manifest&)> check;
    };
    auto tok = [](Time at, bool revoked) { return TokenMeta{"ci", eid(0x10), "wrap", at, std::nullopt, revoked}; };
    const Case cases[] = {
        {"names of one time: the greater", [](Manifest& m) { m.name = "Alpha"; }, [](Manifest& m) { m.name = "Beta"; },
         [](const Manifest& m) { EXPECT_EQ(m.name, "Beta"); }},
        {"deleted here, renamed there", [](Manifest& m) { m.deleted = true; },
         [&](Manifest& m) {
             m.name = "Later";
             m.name_updated_at = t1;
         },
         [&](const Manifest& m) {
             EXPECT_TRUE(m.deleted);
             EXPECT_EQ(m.name, "Later");
             EXPECT_EQ(m.name_updated_at, t1);
         }},
        {"default flag survives", [](Manifest& m) { m.is_default = true; }, [](Manifest&) {},
         [](const Manifest& m) { EXPECT_TRUE(m.is_default); }},
        {"key rotated on both", [&](Manifest& m) {
             auto& e = m.envs.begin()->second;
             e.old_keys.emplace(kid(e.key), e.key);
             e.key = key_text(2);
             e.key_created_at = t1;
         },
         [&](Manifest& m) {
             auto& e = m.envs.begin()->second;
             e.old_keys.emplace(kid(e.key), e.key);
             e.key = key_text(3);
             e.key_created_at = t2;
         },
         [&](const Manifest& m) {
             const auto& e = m.envs.begin()->second;
             EXPECT_EQ(e.key, key_text(3));
             EXPECT_EQ(e.key_created_at, t2);
             EXPECT_EQ(e.old_keys, (decltype(e.old_keys){
                                       {kid(key_text(1)), key_text(1)}, {kid(key_text(2)), key_text(2)}}));
         }},
        {"keys of one time: the greater key id", [&](Manifest& m) { m.envs.begin()->second.key = key_text(2); },
         [&](Manifest& m) { m.envs.begin()->second.key = key_text(3); },
         [&](const Manifest& m) {
             const auto& e = m.envs.begin()->second;
             auto high = std::max(kid(key_text(2)), kid(key_text(3)));
             EXPECT_EQ(kid(e.key), high);
             EXPECT_EQ(e.old_keys.size(), 1u);
             EXPECT_FALSE(e.old_keys.contains(high));
         }},
        {"current key listed as old", [&](Manifest& m) { m.envs.begin()->second.old_keys.emplace(kid(key_text(1)), key_text(1)); },
         [](Manifest&) {}, [](const Manifest& m) { EXPECT_TRUE(m.envs.begin()->second.old_keys.empty()); }},
        {"slot renamed later, deleted elsewhere",
         [&](Manifest& m) {
             m.envs.begin()->second.name = "prod";
             m.envs.begin()->second.updated_at = t1;
         },
         [](Manifest& m) { m.envs.begin()->second.deleted = true; },
         [](const Manifest& m) {
             EXPECT_EQ(m.envs.begin()->second.name, "prod");
             EXPECT_TRUE(m.envs.begin()->second.deleted);
         }},
        {"slot names of one time: the greater", [](Manifest& m) { m.envs.begin()->second.name = "a"; },
         [](Manifest& m) { m.envs.begin()->second.name = "b"; },
         [](const Manifest& m) { EXPECT_EQ(m.envs.begin()->second.name, "b"); }},
        {"slot only on one side", [](Manifest&) {},
         [&](Manifest& m) { m.envs.emplace(eid(0x20), EnvMeta{"dev", t0, key_text(9), t0, {}, false}); },
         [](const Manifest& m) { EXPECT_EQ(m.envs.size(), 2u); }},
        {"token revoked on one side", [&](Manifest& m) { m.tokens.emplace(TokenId{}, tok(t0, true)); },
         [&](Manifest& m) {
             m.tokens.emplace(TokenId{}, tok(t0, false));
             m.tokens.emplace(TokenId::from_bytes(iid(2).bytes), tok(t0, false));
         },
         [](const Manifest& m) {
             EXPECT_TRUE(m.tokens.at(TokenId{}).revoked);
             EXPECT_EQ(m.tokens.size(), 2u);
         }},
        {"split adopted on one side",
         [](Manifest& m) { m.split_from = SplitFrom{pid(7), eid(7), true}; },
         [](Manifest& m) { m.split_from = SplitFrom{pid(7), eid(7), false}; },
         [](const Manifest& m) { EXPECT_TRUE(m.split_from->adopted); }},
        {"split known on one side", [](Manifest&) {},
         [](Manifest& m) { m.split_from = SplitFrom{pid(7), eid(7), false}; },
         [](const Manifest& m) { EXPECT_TRUE(m.split_from); }},
        {"target tie: the tombstone wins", [&](Manifest& m) { m.push_targets.emplace("web", target(t1, false)); },
         [&](Manifest& m) { m.push_targets.emplace("web", target(t1, true)); },
         [](const Manifest& m) { EXPECT_TRUE(m.push_targets.at("web").deleted); }},
        {"target: the later wins, removals included",
         [&](Manifest& m) { m.push_targets.emplace("web", target(t2, false, "new")); },
         [&](Manifest& m) {
             m.push_targets.emplace("web", target(t1, true));
             m.push_targets.emplace("api", target(t1, true));
         },
         [](const Manifest& m) {
             EXPECT_FALSE(m.push_targets.at("web").deleted);
             EXPECT_TRUE(m.push_targets.at("api").deleted);
         }},
    };
    for (const auto& c : cases) {
        Manifest a = base_manifest(), b = base_manifest();
        c.local(a);
        c.remote(b);
        Manifest ab = a, ba = b;
        Manifest::merge(ab, b);
        Manifest::merge(ba, a);
        EXPECT_EQ(ab, ba) << c.what;
        SCOPED_TRACE(c.what);
        c.check(ab);
        const auto& e = ab.envs.begin()->second;
        EXPECT_FALSE(e.old_keys.contains(kid(e.key)));
    }
}

TEST(ManifestMerge, KeepsItsOwnIdentity) {
    Manifest a = base_manifest(), b = base_manifest();
    b.id = pid(2);
    b.created_at = t0.plus_secs(-50);
    Manifest::merge(a, b);
    EXPECT_EQ(a.id, pid(1));
    EXPECT_EQ(a.created_at, t0);
}

TEST(ManifestMerge, AnUndecodableKeyChangesNoKey) {
    Manifest a = base_manifest(), b = base_manifest();
    a.envs.begin()->second.old_keys.emplace("aaaa", key_text(4));
    b.envs.begin()->second.key = crypto::SecretString("not a key");
    b.envs.begin()->second.key_created_at = t0.plus_secs(9);
    b.envs.begin()->second.old_keys.emplace("bbbb", key_text(5));
    b.envs.begin()->second.old_keys.emplace("aaaa", key_text(6));
    Manifest::merge(a, b);
    const auto& e = a.envs.begin()->second;
    EXPECT_EQ(e.key, key_text(1));
    EXPECT_EQ(e.key_created_at, t0);
    EXPECT_EQ(e.old_keys, (decltype(e.old_keys){{"aaaa", key_text(4)}, {"bbbb", key_text(5)}}));
}

TEST(ArchiveMerge, KeepsTheNewestTwentyOfBoth) {
    Manifest a = base_manifest(), b = base_manifest();
    for (int i = 1; i <= 15; ++i) {
        a.archive[eid(0x10)]["Mail"].versions.push_back(item(fmt::format("a{}", i), t0.plus_secs(2 * i - 1)));
        b.archive[eid(0x10)]["Mail"].versions.push_back(item(fmt::format("b{}", i), t0.plus_secs(2 * i)));
    }
    b.archive[eid(0x10)]["Other"].versions.push_back(item("o", t0));
    Manifest ab = a, ba = b;
    Manifest::merge(ab, b);
    Manifest::merge(ba, a);
    EXPECT_EQ(ab, ba);
    const auto& mail = ab.archive.at(eid(0x10)).at("Mail");
    ASSERT_EQ(mail.versions.size(), 20u);
    EXPECT_EQ(mail.versions.front().updated_at, t0.plus_secs(30));
    EXPECT_EQ(mail.versions.back().updated_at, t0.plus_secs(11));
    EXPECT_EQ(mail.purged_at, t0.plus_secs(10));
    EXPECT_EQ(ab.archive.at(eid(0x10)).at("Other").versions.size(), 1u);
}

TEST(ArchiveMerge, PurgeMarkersAndSharedVersions) {
    secrets::Archive a, b;
    a[eid(1)]["x"].versions = {item("same", t0.plus_secs(5)), item("old", t0)};
    b[eid(1)]["x"].versions = {item("same", t0.plus_secs(5))};
    b[eid(1)]["x"].purged_at = t0.plus_secs(1);
    a[eid(1)]["untouched"].versions = {item("u", t0), item("u", t0)};
    item_history::merge_archives(a, b);
    EXPECT_EQ(a.at(eid(1)).at("x").versions, (std::vector<SecretItem>{item("same", t0.plus_secs(5))}));
    EXPECT_EQ(a.at(eid(1)).at("x").purged_at, t0.plus_secs(1));
    // Names only the local side has are not normalised.
    EXPECT_EQ(a.at(eid(1)).at("untouched").versions.size(), 2u);
}

TEST(ArchiveMerge, VersionsOfOneTimeAndValueConverge) {
    // Equal time and value, different content: both devices keep one order,
    // so merging back and forth adds nothing.
    SecretItem x = item("v", t0, iid(1));
    x.note = "x";
    SecretItem y = item("v", t0, iid(2));
    y.note = "y";
    secrets::Archive a, b;
    a[eid(1)]["n"].versions = {x};
    b[eid(1)]["n"].versions = {y};
    secrets::Archive ab = a, ba = b;
    item_history::merge_archives(ab, b);
    item_history::merge_archives(ba, a);
    EXPECT_EQ(ab, ba);
    for (int round = 0; round < 3; ++round) {
        item_history::merge_archives(ab, ba);
        item_history::merge_archives(ba, ab);
    }
    EXPECT_EQ(ab, ba);
    EXPECT_EQ(ab.at(eid(1)).at("n").versions.size(), 2u);
}

TEST(PushTargets, MergeTies) {
    const Time t1 = t0.plus_secs(1);
    struct Case {
        const char* what;
        std::optional<PushTarget> local;
        PushTarget remote;
        bool want_remote;
    };
    const Case cases[] = {
        {"absent locally", std::nullopt, target(t1, true), true},
        {"remote later", target(t0, false), target(t1, false, "new"), true},
        {"remote earlier", target(t1, false), target(t0, true), false},
        {"tie: remote tombstone replaces a live record", target(t1, false), target(t1, true), true},
        {"tie: remote live leaves a local tombstone", target(t1, true), target(t1, false), false},
        {"tie: two live records keep the local one", target(t1, false), target(t1, false, "new"), false},
        {"tie to the nanosecond", target(t1, false), target(Time{t1.secs, 1}, false, "new"), true},
    };
    for (const auto& c : cases) {
        PushTargets local, remote{{"web", c.remote}};
        if (c.local) local.emplace("web", *c.local);
        devtools::push::merge_targets(local, remote);
        EXPECT_EQ(local.at("web"), c.want_remote ? c.remote : *c.local) << c.what;
    }
}

}  // namespace tb::items_test
