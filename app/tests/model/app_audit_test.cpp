// Password health and the breach watch, on the fake core.
#include <QCoroTask>
#include <QJsonArray>
#include <QSet>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include "app_model.hpp"
#include "fake_notifier.hpp"
#include "model_harness.hpp"
#include "task_wait.hpp"
#include "checked.hpp"

using tb::testing::element_at;

namespace app_audit_test {

using tb::app::AppModel;
using tb::app::CallLog;
using tb::app::Duplicate;
using tb::app::Entry;
using tb::app::Finding;
using tb::app::Vault;
using tb::app::VaultsByID;
using tb::testing::FakeCore;
using tb::testing::Harness;
using tb::testing::methods;
using tb::testing::sentParams;
using tb::testing::status;
using tb::testing::test_clock;
using Reply = FakeCore::Reply;
using Phase = AppModel::Phase;
using namespace std::chrono_literals;

namespace {

// One record as the duplicates call lists it. Vault and time are fixed, so two members made from
// the same id and name compare equal.
QJsonObject member(const QString& id, const QString& name) {
    return {{"id", id}, {"vault_id", "V"}, {"vault", "Work"}, {"name", name}, {"updated_at", "2026-01-02T03:04:05Z"}};
}

// Unlocked and signed in; the loop has started and the first run ended.
void signIn(Harness& h) {
    // A fallback answers call after call; a reply queued later by a test is used before it, so a
    // test can change the outcome of a single run.
    h.fake.fallback("secrets_sync", Reply::ok(QJsonObject{{"synced", true}}));
    h.fake.fallback("secrets_breach_watch_run", Reply::ok(QJsonObject{{"new", QJsonArray{}}, {"unseen", 1}}));
    h.reach(status(true, true, "a@x"));
    // The count of 1 comes from the run's reply, so waiting for it means the reply has been
    // handled, not merely that the call was sent. Tests that count runs later start from this one.
    ASSERT_TRUE(Harness::settle([&] { return h.model->breachUnseen() == 1; }));
    ASSERT_EQ(h.sent("secrets_breach_watch_run"), 1);
}

}  // namespace

TEST(Finding, ReadsAnAuditFinding) {
    struct Case {
        const char* name;
        QJsonObject in;
        std::optional<QString> id;
        Finding want;
    };
    const QJsonArray three{QJsonObject{}, QJsonObject{}, QJsonObject{}};
    // A value of the wrong type reads as absent: the text "12" is no pwned count and 1 is no flag.
    // A fraction is cut, 12.9 to 12, and 1e12 does not fit an int, so it is dropped. An object
    // under weak marks the password weak even when empty, and its warning replaces the general
    // text only when it is a text with something in it. Without a matched item the id is vault_id,
    // a slash and the name: V/mail, or a bare slash when both are missing.
    const Case cases[] = {
        {"matched", {{"vault_id", "V"}, {"name", "mail"}, {"vault", "Work"}}, "I1",
         {.id = "I1", .name = "mail", .place = "Work"}},
        {"unmatched", {{"vault_id", "V"}, {"name", "mail"}}, std::nullopt, {.id = "V/mail", .name = "mail"}},
        {"nothing", {}, std::nullopt, {.id = "/"}},
        {"weak {}", {{"weak", QJsonObject{}}}, "x", {.id = "x", .weak = "Easy to guess"}},
        {"weak with warning", {{"weak", QJsonObject{{"warning", "A common word"}}}}, "x", {.id = "x", .weak = "A common word"}},
        {"weak, empty warning", {{"weak", QJsonObject{{"warning", ""}}}}, "x", {.id = "x", .weak = "Easy to guess"}},
        {"weak, warning not text", {{"weak", QJsonObject{{"warning", 3}}}}, "x", {.id = "x", .weak = "Easy to guess"}},
        {"weak null", {{"weak", QJsonValue::Null}}, "x", {.id = "x"}},
        {"weak text", {{"weak", "yes"}}, "x", {.id = "x"}},
        {"weak true", {{"weak", true}}, "x", {.id = "x"}},
        {"reused by three", {{"reused_with", three}}, "x", {.id = "x", .reused = 3}},
        {"reused not a list", {{"reused_with", "abc"}}, "x", {.id = "x"}},
        {"pwned", {{"pwned", 12}}, "x", {.id = "x", .pwned = 12}},
        {"pwned fraction", {{"pwned", 12.9}}, "x", {.id = "x", .pwned = 12}},
        {"pwned text", {{"pwned", "12"}}, "x", {.id = "x"}},
        {"pwned past int", {{"pwned", 1e12}}, "x", {.id = "x"}},
        {"flags", {{"insecure_url", true}, {"missing_totp", true}}, "x", {.id = "x", .insecure = true, .missingTOTP = true}},
        {"flags as texts", {{"insecure_url", "true"}, {"missing_totp", 1}}, "x", {.id = "x"}},
        {"expires", {{"expires_in_days", -1}}, "x", {.id = "x", .expiresIn = -1}},
        {"expires today", {{"expires_in_days", 0}}, "x", {.id = "x", .expiresIn = 0}},
        {"expires text", {{"expires_in_days", "5"}}, "x", {.id = "x"}},
    };
    for (const auto& c : cases) EXPECT_EQ(Finding::from(c.in, c.id), c.want) << c.name;
}

TEST(Finding, ExpiryTexts) {
    EXPECT_EQ(Finding::expiry(-1), "Expired");
    EXPECT_EQ(Finding::expiry(-400), "Expired");
    EXPECT_EQ(Finding::expiry(0), "Expires today");
    EXPECT_EQ(Finding::expiry(5), "Expires in 5 days");
}

TEST(Duplicate, ReadsAGroupMember) {
    const auto full = Duplicate::from(member("I1", "mail"));
    EXPECT_EQ(full.id, "I1");
    EXPECT_EQ(full.vaultID, "V");
    EXPECT_EQ(full.vault, "Work");
    EXPECT_EQ(full.name, "mail");
    EXPECT_EQ(full.updatedAt, QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5), Qt::UTC));
    // A text that is no date, a number and null all leave the time unset rather than invalid.
    for (const QJsonValue at : {QJsonValue("yesterday"), QJsonValue(5), QJsonValue(QJsonValue::Null)}) {
        QJsonObject o = member("I1", "mail");
        o.insert("updated_at", at);
        EXPECT_EQ(Duplicate::from(o).updatedAt, std::nullopt);
    }
    // An id that is a number is not converted; with nothing else given, the record equals an empty
    // one.
    EXPECT_EQ(Duplicate::from({{"id", 5}}), Duplicate{});
    // Equal records hash alike; a set keeps one.
    EXPECT_EQ(QSet<Duplicate>({full, Duplicate::from(member("I1", "mail")), Duplicate{}}).size(), 2);
    // An empty weak text is not the same as none: the two plain findings collapse into one and the
    // third stays, which makes 2.
    EXPECT_EQ(QSet<Finding>({Finding{.id = "a"}, Finding{.id = "a"}, Finding{.id = "a", .weak = ""}}).size(), 2);
}

TEST(LoadAudit, AsksForTheLeakCheckOnlyWhenAsked) {
    struct Case {
        bool breaches;
        std::optional<QString> service;
        QJsonObject sent;
    };
    // The address goes out only together with the leak check: the last row sets one with breaches
    // false, and the parameters stay empty.
    const Case cases[] = {
        {false, std::nullopt, {}},
        {true, std::nullopt, {{"breaches", true}}},
        {true, "http://127.0.0.1:9/range/", {{"breaches", true}, {"pwned_url", "http://127.0.0.1:9/range/"}}},
        {false, "http://127.0.0.1:9/range/", {}},
    };
    for (const auto& c : cases) {
        Harness h;
        if (c.service) h.model->setLeakService(*c.service);
        h.fake.reply("secrets_audit", Reply::ok(QJsonObject{{"checked", 0}, {"findings", QJsonArray{}}}));
        h.fake.reply("secrets_duplicates", Reply::ok(QJsonArray{}));
        tb::testing::waitFor(h.model->loadAudit(c.breaches));
        EXPECT_EQ(methods(h.fake), (QStringList{"secrets_audit", "secrets_duplicates"}));
        EXPECT_EQ(element_at(h.fake.calls(), 0).params, c.sent) << c.breaches;
        EXPECT_EQ(element_at(h.fake.calls(), 1).params, QJsonObject{});
    }
}

TEST(LoadAudit, MapsFindingsToLoadedItemsAndKeepsGroupsOfTwoOrMore) {
    Harness h;
    VaultsByID byID;
    byID.insert("V", Vault{.id = "V", .name = "Work"});
    // The one loaded item, in vault V under the name mail. The findings below carry no item id, so
    // they are matched to it by vault id and name.
    h.model->setEntries({Entry(QJsonObject{{"id", "I1"}, {"name", "mail"}, {"vault_id", "V"}}, byID)});
    // The first finding matches the item and takes its id, I1. The second differs in case and the
    // third names no vault, so they fall back to V/Mail and /mail.
    h.fake.reply("secrets_audit",
                 Reply::ok(QJsonObject{{"checked", 7},
                                       {"breaches_checked", true},
                                       {"findings", QJsonArray{QJsonObject{{"vault_id", "V"}, {"name", "mail"}},
                                                               QJsonObject{{"vault_id", "V"}, {"name", "Mail"}},
                                                               QJsonObject{{"name", "mail"}}}}}));
    // Groups of two, one and none: one record alone duplicates nothing, so just the first group is
    // kept.
    h.fake.reply("secrets_duplicates",
                 Reply::ok(QJsonArray{QJsonArray{member("a", "one"), member("b", "two")}, QJsonArray{member("c", "lone")},
                                      QJsonArray{}}));
    h.model->setAuditProblem("an earlier failure");
    tb::testing::waitFor(h.model->loadAudit(false));
    QStringList ids;
    for (const auto& f : h.model->findings()) ids << f.id;
    EXPECT_EQ(ids, (QStringList{"I1", "V/Mail", "/mail"}));
    ASSERT_EQ(h.model->duplicates().size(), 1);
    EXPECT_EQ(h.model->duplicates()[0], (QList<Duplicate>{Duplicate::from(member("a", "one")),
                                                          Duplicate::from(member("b", "two"))}));
    EXPECT_EQ(h.model->auditChecked(), 7);
    EXPECT_TRUE(h.model->breachesChecked());
    EXPECT_EQ(h.model->auditProblem(), std::nullopt);
}

TEST(LoadAudit, Failures) {
    const QJsonObject report{{"checked", 4}, {"findings", QJsonArray{QJsonObject{{"vault_id", "V"}, {"name", "new"}}}}};
    QJsonObject leak_failed = report;
    leak_failed.insert("breach_error", "api error (503): leaked-password service");
    const QJsonArray group{QJsonArray{member("a", "one"), member("b", "two")}};
    struct Case {
        const char* name;
        Reply audit;
        std::optional<Reply> duplicates;  // none: not sent
        bool replaced;                    // findings and counters
        int groups;
        std::optional<QString> problem;
    };
    // A failed audit stops the load: duplicates are not asked for and the old results stay, with
    // the message as the problem. Failed or malformed duplicates clear the groups without a
    // problem; one member that is not an object, the 5, discards the good group beside it too. A
    // failed leak check still brings in its findings and groups. An array in place of the report
    // counts as an empty one, with 0 findings and 0 checked.
    const Case cases[] = {
        {"audit fails", Reply::fail("this device holds part of the vault"), {}, false, 1,
         "this device holds part of the vault"},
        {"duplicates fail", Reply::ok(report), Reply::fail("boom"), true, 0, {}},
        {"leak check fails", Reply::ok(leak_failed), Reply::ok(group), true, 1, "api error (503): leaked-password service"},
        {"groups not lists", Reply::ok(report), Reply::ok(QJsonArray{member("a", "one"), member("b", "two")}), true, 0, {}},
        {"one bad group", Reply::ok(report), Reply::ok(QJsonArray{group[0], QJsonArray{member("c", "x"), 5}}), true, 0, {}},
        {"groups an object", Reply::ok(report), Reply::ok(QJsonObject{{"0", group}}), true, 0, {}},
        {"report not an object", Reply::ok(QJsonArray{report}), Reply::ok(group), true, 1, {}},
    };
    for (const auto& c : cases) {
        Harness h;
        // The first load leaves values that the second can be told apart from: 9 checked, breaches
        // checked, a finding named old and one group.
        h.fake.reply("secrets_audit", Reply::ok(QJsonObject{{"checked", 9},
                                                            {"breaches_checked", true},
                                                            {"findings", QJsonArray{QJsonObject{{"name", "old"}}}}}));
        h.fake.reply("secrets_duplicates", Reply::ok(group));
        tb::testing::waitFor(h.model->loadAudit(true));
        h.fake.reply("secrets_audit", c.audit);
        if (c.duplicates) h.fake.reply("secrets_duplicates", *c.duplicates);
        tb::testing::waitFor(h.model->loadAudit(false));
        // One request belongs to the first load; a second is sent only if the audit got through.
        EXPECT_EQ(h.sent("secrets_duplicates"), c.duplicates ? 2 : 1) << c.name;
        const bool empty_report = c.audit.value.isArray();
        ASSERT_EQ(h.model->findings().size(), empty_report ? 0 : 1) << c.name;
        if (!empty_report) EXPECT_EQ(h.model->findings()[0].name, c.replaced ? "new" : "old") << c.name;
        EXPECT_EQ(h.model->auditChecked(), c.replaced ? (empty_report ? 0 : 4) : 9) << c.name;
        // The second reports have no breaches_checked field, so taking one in turns the flag off.
        EXPECT_EQ(h.model->breachesChecked(), !c.replaced) << c.name;
        EXPECT_EQ(h.model->duplicates().size(), c.groups) << c.name;
        EXPECT_EQ(h.model->auditProblem(), c.problem) << c.name;
    }
}

TEST(Merge, SendsTheGroupAndRereadsTheItems) {
    Harness h;
    // Starts as syncing, so the later off shows that the merge refreshed the state.
    h.model->setSync(tb::app::Sync::syncing());
    h.fake.reply("secrets_merge", Reply::ok(QJsonObject{{"result", QJsonObject{{"id", "b"}}}}));
    // The ids go out in the order given, b before a; they are not sorted.
    auto merged = tb::testing::waitFor(
        h.model->merge({Duplicate::from(member("b", "two")), Duplicate::from(member("a", "one"))}));
    EXPECT_TRUE(merged.has_value());
    // After the merge the vaults, the items and the passkeys are read again, so the lists no
    // longer rest on the records from before.
    EXPECT_EQ(methods(h.fake), (QStringList{"secrets_merge", "secrets_vaults", "secrets_items", "autofill_passkeys"}));
    EXPECT_EQ(element_at(h.fake.calls(), 0).params, (QJsonObject{{"ids", QJsonArray{"b", "a"}}}));
    // No account: the sync state is off.
    EXPECT_EQ(h.model->sync(), tb::app::Sync::off());
    // The report is the caller's to reload.
    EXPECT_EQ(h.sent("secrets_audit"), 0);

    h.fake.reply("secrets_merge", Reply::fail("no such item", "not_found"));
    merged = tb::testing::waitFor(h.model->merge({Duplicate::from(member("a", "one"))}));
    ASSERT_FALSE(merged.has_value());
    EXPECT_EQ(merged.error().code, "not_found");
    EXPECT_EQ(merged.error().raw, "no such item");
    // Still the one read from the successful merge: after a failure nothing is reread, and the
    // error goes to the caller instead of the model.
    EXPECT_EQ(h.sent("secrets_items"), 1);
    EXPECT_EQ(h.model->error(), std::nullopt);
}

TEST(BreachWatch, OneRunAsksOnlyWhileUnlockedAndSignedIn) {
    struct Case {
        const char* name;
        QJsonObject status;
    };
    // Each row lacks something a run needs: the first has an account but is locked, the second is
    // unlocked without one, the third has no vault at all.
    const Case cases[] = {
        {"locked", status(true, false, "a@x")},
        {"unlocked, signed out", status(true, true)},
        {"no vault", status(false, false)},
    };
    for (const auto& c : cases) {
        Harness h;
        h.fake.fallback("secrets_sync", Reply::ok(QJsonObject{{"synced", true}}));
        h.reach(c.status);
        const auto before = h.fake.calls().size();
        tb::testing::waitFor(h.model->runBreachWatch());
        QTest::qWait(5);
        EXPECT_EQ(h.sent("secrets_breach_watch_run"), 0) << c.name;
        EXPECT_EQ(h.fake.calls().size(), before) << c.name;
    }
}

TEST(BreachWatch, ARunSetsTheUnseenCountAndAnnouncesNewLeaks) {
    const QJsonObject leak{{"name", "mail"}, {"pwned", 3}, {"vault", "Work"}, {"vault_id", "V"}};
    struct Case {
        const char* name;
        Reply reply;
        int unseen;
        std::optional<int> alert;
    };
    // The count comes from unseen and the alert from the length of new, each on its own: a missing
    // unseen reads as 0 while its one leak is still announced. One entry that is not an object
    // silences the alert but leaves the count. A reply that is no object reads as 0; a failed call
    // keeps the 5 set below.
    const Case cases[] = {
        {"two new", Reply::ok(QJsonObject{{"checked", true}, {"new", QJsonArray{leak, leak}}, {"unseen", 2}}), 2, 2},
        {"none new", Reply::ok(QJsonObject{{"checked", true}, {"new", QJsonArray{}}, {"unseen", 3}}), 3, {}},
        {"not due", Reply::ok(QJsonObject{{"checked", false}, {"new", QJsonArray{}}, {"reason", "not_due"}, {"unseen", 1}}),
         1, {}},
        {"no unseen", Reply::ok(QJsonObject{{"new", QJsonArray{leak}}}), 0, 1},
        {"new not objects", Reply::ok(QJsonObject{{"new", QJsonArray{leak, "x"}}, {"unseen", 2}}), 2, {}},
        {"not an object", Reply::ok(QJsonArray{leak}), 0, {}},
        {"fails", Reply::fail("http transport error: refused"), 5, {}},
    };
    for (const auto& c : cases) {
        Harness h;
        signIn(h);
        // A value that no reply carries, so a kept count can be told from one reset to 0.
        h.model->setBreachUnseen(5);
        h.model->setLeakService("http://127.0.0.1:9/");
        h.fake.reply("secrets_breach_watch_run", c.reply);
        tb::testing::FakeBreachAlerts alerts;
        tb::testing::waitFor(h.model->runBreachWatch());
        EXPECT_EQ(sentParams(h.fake, "secrets_breach_watch_run").last(), (QJsonObject{{"pwned_url", "http://127.0.0.1:9/"}}))
            << c.name;
        EXPECT_EQ(h.model->breachUnseen(), c.unseen) << c.name;
        const QStringList want = c.alert ? QStringList{tb::app::BreachAlert::title(*c.alert)} : QStringList{};
        EXPECT_EQ(alerts.notifier.titles(), want) << c.name;
        // The first run, before the seam, sent no address.
        EXPECT_EQ(sentParams(h.fake, "secrets_breach_watch_run").first(), QJsonObject{}) << c.name;
    }
}

TEST(BreachWatch, OneLoopForTheProgramRunsHourly) {
    // Sleepers of models gone wake and end first.
    test_clock().advance(48h);
    Harness h;
    // Other sleepers may be left on the shared clock, so the loop is counted as one more than
    // this.
    const auto sleepers = test_clock().sleepers();
    signIn(h);
    EXPECT_EQ(test_clock().sleepers(), sleepers + 1);
    // A second refresh while unlocked: an immediate run, no second loop.
    h.reach(status(true, true, "a@x"));
    ASSERT_TRUE(Harness::settle([&] { return h.sent("secrets_breach_watch_run") == 2; }));
    EXPECT_EQ(test_clock().sleepers(), sleepers + 1);

    // One second short of the hour. The short real wait lets an early run surface; the next second
    // completes 3600 and the third run follows.
    test_clock().advance(3599s);
    QTest::qWait(20);
    EXPECT_EQ(h.sent("secrets_breach_watch_run"), 2);
    test_clock().advance(1s);
    ASSERT_TRUE(Harness::settle([&] { return h.sent("secrets_breach_watch_run") == 3; }));
    // The loop sleeps again; locked, its runs send nothing.
    ASSERT_TRUE(Harness::settle([&] { return test_clock().sleepers() == sleepers + 1; }));
    // Locking does not end the loop: an hour later it wakes, sends nothing and goes back to sleep,
    // so the count of sleepers is unchanged.
    h.reach(status(true, false));
    test_clock().advance(3600s);
    QTest::qWait(20);
    EXPECT_EQ(h.sent("secrets_breach_watch_run"), 3);
    EXPECT_EQ(test_clock().sleepers(), sleepers + 1);
}

TEST(BreachWatch, LoadReadsTheSettingAndTheUnseenCount) {
    struct Case {
        const char* name;
        Reply reply;
        bool on;
        int unseen;
    };
    // The watch counts as on unless enabled is a real false, and a count that is not a number
    // reads as 0. A failed call changes neither.
    const Case cases[] = {
        {"off", Reply::ok(QJsonObject{{"enabled", false}, {"every_hours", 24}, {"unseen", 4}}), false, 4},
        {"empty", Reply::ok(QJsonObject{}), true, 0},
        {"enabled not a flag", Reply::ok(QJsonObject{{"enabled", "no"}, {"unseen", "4"}}), true, 0},
        {"not an object", Reply::ok(QJsonArray{}), true, 0},
        {"fails", Reply::fail("couldn't read the configuration"), false, 7},
    };
    for (const auto& c : cases) {
        Harness h;
        // Both values differ from what an empty reply gives, on and 0, so the failing row can show
        // that they were left alone.
        h.model->setBreachWatchOn(false);
        h.model->setBreachUnseen(7);
        h.fake.reply("secrets_breach_watch", c.reply);
        tb::testing::waitFor(h.model->loadBreachWatch());
        EXPECT_EQ(element_at(h.fake.calls(), 0).params, QJsonObject{}) << c.name;
        EXPECT_EQ(h.model->breachWatchOn(), c.on) << c.name;
        EXPECT_EQ(h.model->breachUnseen(), c.unseen) << c.name;
    }
}

TEST(BreachWatch, SwitchingSendsTheValueAndRunsOnlyWhenSwitchedOn) {
    // The reply says enabled true in the off row as well, and the model still ends up off: it goes
    // by the value asked for.
    const QJsonObject state{{"enabled", true}, {"every_hours", 24}, {"last_checked", QJsonValue::Null}, {"unseen", 0}};
    struct Case {
        const char* name;
        bool from, to;
        Reply reply;
        bool after;
        int runs;
    };
    const Case cases[] = {
        {"off", true, false, Reply::ok(state), false, 0},
        {"on", false, true, Reply::ok(state), true, 1},
        // A failed switch goes back, and no run follows.
        {"off fails", true, false, Reply::fail("couldn't save the vault"), true, 0},
        {"on fails", false, true, Reply::fail("couldn't save the vault"), false, 0},
        {"on again", true, true, Reply::ok(state), true, 1},
    };
    for (const auto& c : cases) {
        Harness h;
        signIn(h);
        h.model->setBreachWatchOn(c.from);
        QSignalSpy changed(h.model.get(), &AppModel::breachWatchOnChanged);
        h.fake.reply("secrets_breach_watch", c.reply);
        // The call starts before it is awaited, so the new value can be checked while the reply is
        // outstanding.
        auto task = h.model->setBreachWatch(c.to);
        // The switch shows the new value at once.
        EXPECT_EQ(h.model->breachWatchOn(), c.to) << c.name;
        tb::testing::waitFor(std::move(task));
        EXPECT_EQ(sentParams(h.fake, "secrets_breach_watch"), (QList<QJsonValue>{QJsonObject{{"enabled", c.to}}})) << c.name;
        EXPECT_EQ(h.model->breachWatchOn(), c.after) << c.name;
        // One signal for the switch if the value differs and one more for going back: "off fails"
        // goes true, false, true and gives 2; "on again" gives 0.
        EXPECT_EQ(changed.count(), (c.from != c.to) + (c.to != c.after)) << c.name;
        EXPECT_EQ(h.sent("secrets_breach_watch_run"), 1 + c.runs) << c.name;
        EXPECT_EQ(h.model->error(), std::nullopt) << c.name;
    }
}

TEST(BreachWatch, ALateFailureDoesNotUndoANewerSwitch) {
    Harness h;
    // This reply is held until release, so the first switch is still waiting when the second has
    // been answered.
    h.fake.reply("secrets_breach_watch", Reply::fail("couldn't save the vault").hold());
    h.fake.reply("secrets_breach_watch", Reply::ok(QJsonObject{{"enabled", false}}));
    auto first = h.model->setBreachWatch(false);
    ASSERT_TRUE(h.fake.waitHeld(1));
    tb::testing::waitFor(h.model->setBreachWatch(false));
    EXPECT_FALSE(h.model->breachWatchOn());
    // Now the older switch fails. Putting back the value from before it would override the newer
    // switch, so the failure must leave the value alone.
    h.fake.release();
    tb::testing::waitFor(std::move(first));
    // The core holds the newer switch's value.
    EXPECT_FALSE(h.model->breachWatchOn());
}

TEST(BreachWatch, SeenReloadsWithTheLeakCheckThenTellsTheCore) {
    Harness h;
    // With nothing unseen there is nothing to mark, and the core is not called.
    tb::testing::waitFor(h.model->breachesSeen());
    EXPECT_TRUE(h.fake.calls().empty());

    h.model->setBreachUnseen(2);
    h.fake.reply("secrets_audit", Reply::ok(QJsonObject{{"checked", 3}, {"breaches_checked", true}}));
    h.fake.reply("secrets_duplicates", Reply::ok(QJsonArray{}));
    h.fake.reply("secrets_breach_watch_seen", Reply::fail("couldn't save the vault"));
    tb::testing::waitFor(h.model->breachesSeen());
    // The order matters: the findings are loaded before the leaks are marked as seen, so the mark
    // covers leaks the report already shows.
    EXPECT_EQ(methods(h.fake), (QStringList{"secrets_audit", "secrets_duplicates", "secrets_breach_watch_seen"}));
    EXPECT_EQ(element_at(h.fake.calls(), 0).params, (QJsonObject{{"breaches", true}}));
    EXPECT_EQ(element_at(h.fake.calls(), 2).params, QJsonObject{});
    EXPECT_TRUE(h.model->breachesChecked());
    // A failed mark is not shown.
    EXPECT_EQ(h.model->breachUnseen(), 0);
    EXPECT_EQ(h.model->error(), std::nullopt);
}

}  // namespace app_audit_test
