// AutoFill's runs on the fake core with the shared manual clock, a fake
// activity and a fake keyring: what is sent, written and kept.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <chrono>
#include <gtest/gtest.h>

#include "autofill.hpp"
#include "autofill_store.hpp"
#include "model_harness.hpp"
#include "task_wait.hpp"

namespace autofill_test {

using tb::app::Autofill;
using tb::app::AutofillStore;
using tb::testing::FakeCore;
using tb::testing::Harness;
using tb::testing::status;

namespace {

const QString snapshot_account = AutofillStore::snapshotAccount;
const QString outbox_account = AutofillStore::outboxAccount;
// An error text from the core. A run that gets it for the outbox keeps the files and shows its
// sentence, whereas "ops: unknown variant" makes the run try the entries one by one.
const QString full_vault = "autofill needs the full vault on this device";

// One login and no passkeys, in the form the store can decode. The tests compare the file's size
// with this object's compact JSON.
QJsonObject snapshot() {
    const QJsonObject login{{"id", "v/s/Mail"}, {"title", "Mail"}, {"username", "ann"}, {"password", "pw"},
                            {"urls", QJsonArray{"https://a.example"}}, {"sites", QJsonArray{"a.example"}}};
    return {{"version", 1}, {"generated_at", "2026-01-01T00:00:00Z"}, {"logins", QJsonArray{login}},
            {"passkeys", QJsonArray{}}};
}

// The smallest entry the tests hand over. Calls differ by url alone, so the parameters sent to the
// core tell which file they came from.
QJsonObject save(const QString& url) {
    return {{"op", "save_login"}, {"url", url}, {"username", "ann"}, {"password", "pw"}, {"at", 1}};
}

QByteArray read(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A model on the fake core whose AutoFill is a real one in a folder of the
// test's, put in use over the harness's recorder.
struct Rig {
    // The order of the members counts: dir comes from the harness's folder and autofill is built
    // on dir. Destruction runs the other way, so autofill goes before the harness whose model it
    // is bound to.
    Harness h;
    QString dir = QString::fromStdString((h.dir.path() / "autofill").string());
    Autofill autofill{dir, nullptr};
    // use() hands back the AutoFill it replaces. The destructor puts that one in place again
    // before this rig's own is gone.
    Autofill* before = Autofill::use(&autofill);
    // How many of the fake core's calls sent() has already gone through.
    qsizetype mark = 0;

    Rig() {
        autofill.bind(*h.model);
        // Fallbacks answer as often as they are asked, so the digest stays "d1". Once a snapshot
        // is written for it, later runs stop after the digest unless a test queues another reply
        // or an outbox entry is applied.
        h.fake.fallback("autofill_snapshot_digest", FakeCore::Reply::ok("d1"));
        h.fake.fallback("autofill_snapshot", FakeCore::Reply::ok(snapshot()));
        h.fake.fallback("autofill_apply", FakeCore::Reply::ok(QJsonObject{{"applied", 1}, {"skipped", QJsonArray{}}}));
        h.fake.fallback("secrets_sync", FakeCore::Reply::ok());
    }
    ~Rig() {
        // A run still under way would go on using autofill and the harness after their end, so
        // destruction waits for it.
        EXPECT_TRUE(Harness::settle([&] { return !autofill.running(); }));
        Autofill::use(before);
    }
    QString path(const QString& name) const { return dir + "/" + name; }
    bool exists(const QString& name) const { return QFileInfo::exists(path(name)); }
    // Changes just the setting. The run or the clearing it sets off comes by itself, so callers
    // wait for its effect.
    void share(bool on) { h.settings.set("autofillShare", on); }
    void run() { tb::testing::waitFor(autofill.refresh()); }
    // Waits for the n-th run to have asked for the digest, and ended.
    bool ran(int digests) {
        // The number counts from the start of the rig, not from the last sent(): after shared() it
        // is 1, so the next run is ran(2). As it must match exactly, one run too many makes the
        // wait fail.
        return Harness::settle([&] { return h.sent("autofill_snapshot_digest") == digests && !autofill.running(); });
    }
    // The AutoFill and item commands sent since the last call.
    QStringList sent() {
        // Other commands the model sends are left out, so the expected lists hold what a run does
        // and the reading of items. Each call also moves the mark, which is why some tests call
        // sent() just to discard what came before.
        QStringList out;
        const auto calls = h.fake.calls();
        for (std::size_t i = std::size_t(mark); i < calls.size(); ++i) {
            const QString& m = calls[i].method;
            if (m.startsWith("autofill_snapshot") || m == "autofill_apply" || m == "secrets_sync" || m == "secrets_items")
                out << m;
        }
        // Set past the calls left out as well: with 12 calls recorded and 3 of them reported, the
        // next search starts at index 12.
        mark = qsizetype(calls.size());
        return out;
    }
    // An entry as a filling program seals it into the outbox.
    void drop(const QString& name, const QJsonObject& entry) {
        // Seals to the point in outbox.pub as another program would, without touching the keyring.
        // A snapshot must have been written first, so tests call shared() before this.
        const auto sealed =
            AutofillStore::seal(QJsonDocument(entry).toJson(QJsonDocument::Compact), read(path("outbox.pub")));
        ASSERT_TRUE(sealed);
        QDir().mkpath(path("outbox"));
        QFile f(path("outbox/" + name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(*sealed);
    }
    // Names in alphabetical order, and an empty list when the folder is gone.
    QStringList outbox() const { return QDir(path("outbox")).entryList(QDir::Files); }
    // A run with a new digest whose snapshot the core holds until release().
    QCoro::Task<> heldRun() {
        // Queued replies are used once and go before the fallbacks. The digest has to differ from
        // the remembered "d1", or the run would end without asking for the snapshot that is held
        // here.
        h.fake.reply("autofill_snapshot_digest", FakeCore::Reply::ok("d2"));
        h.fake.reply("autofill_snapshot", FakeCore::Reply::ok(snapshot()).hold());
        return autofill.refresh();
    }
    // Unlocked and shared, with the first snapshot written.
    void shared() {
        // status(true, true) is the unlocked state and status(true, false) the locked one. The
        // sent() at the end drops the calls made so far, so a test's first list holds its own
        // calls alone. The assertions leave just this method.
        h.reach(status(true, true));
        share(true);
        ASSERT_TRUE(ran(1));
        ASSERT_TRUE(exists("snapshot.bin"));
        sent();
    }
};

}  // namespace

TEST(AutofillRuns, OffOrLockedNothingIsSentOrMade) {
    {
        // First unlocked with the switch off, then locked with it on. The block ends the first rig
        // before the second takes the place in use().
        Rig r;
        r.h.reach(status(true, true));
        r.run();
        EXPECT_FALSE(r.autofill.enabled());
        // This one call comes from the unlocking, which makes the model read its items; the run
        // itself sends nothing.
        EXPECT_EQ(r.sent(), QStringList{"secrets_items"});
        EXPECT_FALSE(QFileInfo::exists(r.dir));
        EXPECT_FALSE(r.h.store.items.contains(snapshot_account));
        EXPECT_FALSE(r.h.store.items.contains(outbox_account));
    }
    Rig r;
    r.h.reach(status(true, false));
    r.share(true);
    // enabled() follows the setting with a delay, so the run must wait for it. Otherwise it would
    // show the switched-off case again.
    ASSERT_TRUE(Harness::settle([&] { return r.autofill.enabled(); }));
    r.run();
    EXPECT_TRUE(r.autofill.enabled());
    EXPECT_EQ(r.sent(), QStringList{});
    EXPECT_FALSE(QFileInfo::exists(r.dir));
    // Where the switch lives.
    r.h.settings.set("settingsTab", "account");
    r.autofill.openSettings();
    EXPECT_EQ(r.h.settings.text("settingsTab"), "general");
}

TEST(AutofillRuns, RewritesWhenTheDigestOrTheSwitchChanged) {
    Rig r;
    r.h.reach(status(true, true));
    r.sent();
    // Turning the switch on starts a run, which writes both files.
    r.share(true);
    ASSERT_TRUE(r.ran(1));
    EXPECT_TRUE(r.autofill.enabled());
    EXPECT_EQ(r.sent(), (QStringList{"autofill_snapshot_digest", "autofill_snapshot"}));
    EXPECT_EQ(read(r.path("outbox.pub")).size(), 65);
    // The point of 65 bytes, the compact JSON, and 16 more bytes.
    EXPECT_EQ(read(r.path("snapshot.bin")).size(),
              65 + QJsonDocument(snapshot()).toJson(QJsonDocument::Compact).size() + 16);
    EXPECT_TRUE(r.h.store.items.contains(snapshot_account));
    EXPECT_TRUE(r.h.store.items.contains(outbox_account));
    const QByteArray written = read(r.path("snapshot.bin"));

    // The digest is "d1" again, so the run ends after asking for it. Each sealing gives other
    // bytes, so identical content proves that the file was not written anew.
    r.run();
    EXPECT_EQ(r.sent(), QStringList{"autofill_snapshot_digest"});
    EXPECT_EQ(read(r.path("snapshot.bin")), written);

    // A digest that is no text rewrites every run.
    r.h.fake.fallback("autofill_snapshot_digest", FakeCore::Reply::ok(5));
    // Twice, because the first rewrite could be due to the change from "d1" to 5. The second shows
    // that 5 is not remembered as a digest either.
    for (int i = 0; i < 2; ++i) {
        r.run();
        EXPECT_EQ(r.sent(), (QStringList{"autofill_snapshot_digest", "autofill_snapshot"})) << i;
    }
    // Two calls at once are one run.
    auto first = r.autofill.refresh();
    auto second = r.autofill.refresh();
    tb::testing::waitFor(first);
    tb::testing::waitFor(second);
    EXPECT_EQ(r.sent(), (QStringList{"autofill_snapshot_digest", "autofill_snapshot"}));
}

TEST(AutofillRuns, TheTimerAndActivationStartRuns) {
    Rig r;
    r.shared();
    // Called twice, and the end of the interval still brings a single run.
    r.autofill.watch();
    r.autofill.watch();
    // The interval is 180 seconds: at 179 nothing may be sent, and one second more starts the run.
    // The short real wait lets the event loop bring out a run that starts too early.
    tb::testing::test_clock().advance(std::chrono::seconds(179));
    QTest::qWait(20);
    EXPECT_EQ(r.sent(), QStringList{});
    tb::testing::test_clock().advance(std::chrono::seconds(1));
    ASSERT_TRUE(r.ran(2));
    EXPECT_EQ(r.sent(), QStringList{"autofill_snapshot_digest"});
    // Becoming active starts a run at once, without any step of the clock.
    r.h.activity.setActive(true);
    ASSERT_TRUE(r.ran(3));
    EXPECT_EQ(r.sent(), QStringList{"autofill_snapshot_digest"});
}

TEST(AutofillRuns, AnOutboxEntryIsAppliedSyncedReadAndRewritten) {
    Rig r;
    r.shared();
    r.drop("a", save("https://a.example"));
    r.run();
    // The entry is applied and synced and the items are read again before the digest is asked for,
    // so the new snapshot can include the change. The digest is still the remembered "d1", yet the
    // snapshot is fetched: a run that has applied something rewrites in any case.
    EXPECT_EQ(r.sent(), (QStringList{"autofill_apply", "secrets_sync", "secrets_items", "autofill_snapshot_digest",
                                     "autofill_snapshot"}));
    EXPECT_EQ(tb::testing::sentParams(r.h.fake, "autofill_apply").last(),
              QJsonValue(QJsonObject{{"ops", QJsonArray{save("https://a.example")}}}));
    EXPECT_EQ(tb::testing::sentParams(r.h.fake, "secrets_sync").last(), QJsonValue(QJsonObject{}));
    // The file goes once the core has accepted its entry. If it stayed, the next run would apply
    // it a second time.
    EXPECT_TRUE(r.outbox().isEmpty());
    EXPECT_EQ(r.h.model->sync(), tb::app::Sync::off());
    EXPECT_EQ(r.autofill.problem(), std::nullopt);
}

TEST(AutofillRuns, AFailureShowsTheSentenceUntilAGoodRun) {
    Rig r;
    r.shared();
    // Queued for one run. The run after it gets the fallback "d1" again, which equals the digest
    // remembered from shared().
    r.h.fake.reply("autofill_snapshot_digest", FakeCore::Reply::fail("disk full"));
    r.run();
    EXPECT_EQ(r.autofill.problem(), "Couldn't update the logins other apps fill. Tambrel tries again shortly.");
    // Unchanged, a run keeps the sentence; a rewrite clears it.
    r.run();
    // That run succeeded but had nothing to write, and it is the writing that clears the sentence.
    // "d2" below brings such a rewrite.
    EXPECT_TRUE(r.autofill.problem());
    r.h.fake.reply("autofill_snapshot_digest", FakeCore::Reply::ok("d2"));
    r.run();
    EXPECT_EQ(r.autofill.problem(), std::nullopt);
    r.h.fake.reply("autofill_snapshot_digest", FakeCore::Reply::fail("disk full"));
    r.run();
    // Being locked is not shown as a failure. It even clears the sentence which the run just
    // before has set.
    r.h.fake.reply("autofill_snapshot_digest", FakeCore::Reply::fail("locked", "locked"));
    r.run();
    EXPECT_EQ(r.autofill.problem(), std::nullopt);
    // The same for the snapshot.
    r.h.fake.reply("autofill_snapshot_digest", FakeCore::Reply::ok("d3"));
    r.h.fake.reply("autofill_snapshot", FakeCore::Reply::fail(full_vault));
    r.run();
    EXPECT_TRUE(r.autofill.problem());
}

// Turning the switch off does not lose saved logins: the waiting entry goes to the core before the
// folder and the keys do. Cleared first, it would be gone along with the key that opens it.
TEST(AutofillSwitch, OffWhileUnlockedHandsTheOutboxOverThenClears) {
    Rig r;
    r.shared();
    r.drop("a", save("https://a.example"));
    r.share(false);
    ASSERT_TRUE(Harness::settle([&] { return !QFileInfo::exists(r.dir); }));
    EXPECT_TRUE(Harness::settle([&] { return !r.autofill.running(); }));
    // Neither digest nor snapshot is asked for, since with the switch off no new snapshot is due.
    EXPECT_EQ(r.sent(), (QStringList{"autofill_apply", "secrets_sync", "secrets_items"}));
    EXPECT_FALSE(r.h.store.items.contains(snapshot_account));
    EXPECT_FALSE(r.h.store.items.contains(outbox_account));
    EXPECT_FALSE(r.autofill.enabled());
    // Off, runs do nothing more.
    r.run();
    EXPECT_EQ(r.sent(), QStringList{});
    EXPECT_FALSE(QFileInfo::exists(r.dir));
}

TEST(AutofillSwitch, OffWaitsForTheRunUnderWay) {
    Rig r;
    r.shared();
    auto running = r.heldRun();
    // Once the core holds the snapshot call, the run is certain to be under way. Switching off
    // earlier could meet it before it has begun.
    ASSERT_TRUE(r.h.fake.waitHeld(1));
    r.share(false);
    // Gives a clearing that does not wait for the run the time to show itself, before the file is
    // checked.
    QTest::qWait(50);
    // The run still holds the folder.
    EXPECT_TRUE(r.exists("snapshot.bin"));
    r.h.fake.release();
    tb::testing::waitFor(running);
    // After the release the run ends and the clearing follows, so neither the folder nor a key may
    // be left from the run's own write.
    ASSERT_TRUE(Harness::settle([&] { return !QFileInfo::exists(r.dir) && !r.autofill.running(); }));
    EXPECT_TRUE(r.h.store.items.isEmpty());
    EXPECT_FALSE(r.autofill.enabled());
}

// While locked the core can't take the entry, so just the snapshot, its key and outbox.pub go. The
// entry and the outbox key wait, although the switch is already off, and the next unlocking hands
// the entry over and clears the rest.
TEST(AutofillSwitch, OffWhileLockedKeepsTheOutboxForTheNextUnlockedRun) {
    Rig r;
    r.shared();
    r.drop("a", save("https://a.example"));
    r.h.reach(status(true, false));
    r.share(false);
    ASSERT_TRUE(Harness::settle([&] { return !r.exists("snapshot.bin"); }));
    // The file and its key go in separate steps, so each has a wait of its own.
    ASSERT_TRUE(Harness::settle([&] { return !r.h.store.items.contains(snapshot_account); }));
    EXPECT_FALSE(r.exists("outbox.pub"));
    EXPECT_EQ(r.outbox(), QStringList{"a"});
    EXPECT_TRUE(r.h.store.items.contains(outbox_account));
    EXPECT_EQ(r.sent(), QStringList{});

    r.h.reach(status(true, true));
    // The first secrets_items belongs to the unlocking, the second follows the sync. No digest
    // comes after it, as the switch is off.
    EXPECT_EQ(r.sent(), (QStringList{"secrets_items", "autofill_apply", "secrets_sync", "secrets_items"}));
    EXPECT_EQ(tb::testing::sentParams(r.h.fake, "autofill_apply").last(),
              QJsonValue(QJsonObject{{"ops", QJsonArray{save("https://a.example")}}}));
    EXPECT_FALSE(QFileInfo::exists(r.dir));
    EXPECT_FALSE(r.h.store.items.contains(outbox_account));
}

TEST(AutofillMends, ARefusedListKeepsOrSplits) {
    {
        // Locked meanwhile: no sentence, and the file waits.
        Rig r;
        r.shared();
        r.drop("a", save("https://a.example"));
        // Locked is a state that passes, so the run stops after this one call, without trying the
        // entries singly and without showing the sentence.
        r.h.fake.reply("autofill_apply", FakeCore::Reply::fail("locked", "locked"));
        r.run();
        EXPECT_EQ(r.autofill.problem(), std::nullopt);
        EXPECT_EQ(r.outbox(), QStringList{"a"});
        EXPECT_EQ(r.sent(), QStringList{"autofill_apply"});
    }
    {
        // A limited vault copy: the sentence, and the next good run applies
        // the file once.
        Rig r;
        r.shared();
        r.drop("a", save("https://a.example"));
        r.h.fake.reply("autofill_apply", FakeCore::Reply::fail(full_vault));
        r.run();
        EXPECT_TRUE(r.autofill.problem());
        EXPECT_EQ(r.outbox(), QStringList{"a"});
        EXPECT_EQ(r.sent(), QStringList{"autofill_apply"});
        r.run();
        EXPECT_EQ(r.autofill.problem(), std::nullopt);
        EXPECT_TRUE(r.outbox().isEmpty());
        r.run();
        // Two calls in all: the refused one and the good one. The third run found no file left to
        // send.
        EXPECT_EQ(tb::testing::sentParams(r.h.fake, "autofill_apply").size(), 2);
    }
    {
        // One malformed entry: the others one by one, and every file goes.
        Rig r;
        r.shared();
        const QJsonObject bad{{"op", "save_nothing"}};
        r.drop("a", save("https://a.example"));
        r.drop("b", bad);
        r.drop("c", save("https://c.example"));
        const QJsonArray all{save("https://a.example"), bad, save("https://c.example")};
        // These replies go by the parameters: the whole list and the bad entry alone are refused,
        // while the entries for a and c, sent alone, get the fallback and are applied.
        r.h.fake.replyFor("autofill_apply", QJsonObject{{"ops", all}}, FakeCore::Reply::fail("ops: unknown variant"));
        r.h.fake.replyFor("autofill_apply", QJsonObject{{"ops", QJsonArray{bad}}},
                          FakeCore::Reply::fail("ops: unknown variant"));
        r.run();
        // Four calls are expected: the list of three, then a, b and c alone, in the order of their
        // file names.
        QList<QJsonValue> expected{QJsonObject{{"ops", all}}};
        for (const auto& e : all) expected << QJsonObject{{"ops", QJsonArray{e}}};
        EXPECT_EQ(tb::testing::sentParams(r.h.fake, "autofill_apply"), expected);
        // The refused entry's file goes too. Kept, it would make the core refuse the whole list
        // again on each later run.
        EXPECT_TRUE(r.outbox().isEmpty());
        EXPECT_EQ(r.autofill.problem(), std::nullopt);
        // However many entries are sent alone, one sync and one rewrite follow at the end.
        EXPECT_EQ(r.sent(), (QStringList{"autofill_apply", "autofill_apply", "autofill_apply", "autofill_apply",
                                         "secrets_sync", "secrets_items", "autofill_snapshot_digest",
                                         "autofill_snapshot"}));
    }
    {
        // Locked on the way: what was applied is gone, the rest waits.
        Rig r;
        r.shared();
        r.drop("a", save("https://a.example"));
        r.drop("b", save("https://b.example"));
        r.drop("c", save("https://c.example"));
        // The three replies are used in this order: the list is refused, a alone is applied, b
        // alone finds the core locked. The run stops there, so the file of a is gone, b and c
        // remain, and c was not tried by itself.
        r.h.fake.reply("autofill_apply", FakeCore::Reply::fail("ops: unknown variant"));
        r.h.fake.reply("autofill_apply", FakeCore::Reply::ok());
        r.h.fake.reply("autofill_apply", FakeCore::Reply::fail("locked", "locked"));
        r.run();
        EXPECT_EQ(r.outbox(), (QStringList{"b", "c"}));
        EXPECT_EQ(r.sent(), (QStringList{"autofill_apply", "autofill_apply", "autofill_apply"}));
    }
}

// clear() does not wait for a run that is itself waiting for the core: the folder goes while the
// snapshot is still held. When the reply arrives, the run must not write it, or the folder and the
// keys would be back after the clearing.
TEST(AutofillMends, ClearMakesTheRunUnderWayStale) {
    Rig r;
    r.shared();
    auto running = r.heldRun();
    ASSERT_TRUE(r.h.fake.waitHeld(1));
    auto clearing = r.autofill.clear();
    ASSERT_TRUE(Harness::settle([&] { return !QFileInfo::exists(r.dir); }));
    r.h.fake.release();
    tb::testing::waitFor(running);
    tb::testing::waitFor(clearing);
    EXPECT_FALSE(QFileInfo::exists(r.dir));
    EXPECT_TRUE(r.h.store.items.isEmpty());
    r.sent();
    // Nothing was remembered: the same digest rewrites, with new keys.
    r.h.fake.reply("autofill_snapshot_digest", FakeCore::Reply::ok("d2"));
    r.run();
    EXPECT_EQ(r.sent(), (QStringList{"autofill_snapshot_digest", "autofill_snapshot"}));
    EXPECT_TRUE(r.exists("snapshot.bin"));
    EXPECT_TRUE(r.h.store.items.contains(snapshot_account));
}

// Here the run already has its snapshot and is writing it. The clearing has to come after that
// write, since files or keys written later would outlive it.
TEST(AutofillMends, ClearWaitsForAStoreWriteUnderWay) {
    Rig r;
    r.shared();
    r.h.fake.reply("autofill_snapshot_digest", FakeCore::Reply::ok("d2"));
    auto running = r.autofill.refresh();
    // Once the snapshot is in, the run is in the store's hands.
    ASSERT_TRUE(Harness::settle([&] { return r.h.sent("autofill_snapshot") == 2; }));
    // The second snapshot call is this run's, the first was made in shared(). Both tasks are
    // awaited before the checks, so what is seen is the state after the write and the clearing.
    auto clearing = r.autofill.clear();
    tb::testing::waitFor(running);
    tb::testing::waitFor(clearing);
    EXPECT_FALSE(QFileInfo::exists(r.dir));
    EXPECT_TRUE(r.h.store.items.isEmpty());
}

}  // namespace autofill_test
