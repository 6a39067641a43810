#include "app_model.hpp"
#include "task_wait.hpp"

#include <QBuffer>
#include <QCoroSignal>
#include <QCoroTask>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "account.hpp"
#include "app_activity.hpp"
#include "app_parts.hpp"
#include "call_log.hpp"
#include "clipboard.hpp"
#include "clock.hpp"
#include "core.hpp"
#include "fake_app_activity.hpp"
#include "fake_clipboard.hpp"
#include "fake_core.hpp"
#include "fake_key_store.hpp"
#include "files_model.hpp"
#include "thumbnails.hpp"
#include "model_harness.hpp"
#include "qt_testing.hpp"
#include "settings.hpp"
#include "site_icons.hpp"
#include "startup.hpp"
#include "vault_key.hpp"
#include "checked.hpp"

using tb::testing::element_at;

namespace app_model_test {

using Phase = tb::app::AppModel::Phase;
using tb::app::AppModel;
using tb::app::CallLog;
using tb::app::Clipboard;
using tb::app::FilesModel;
using tb::app::ItemPrefs;
using tb::app::ManualClock;
using tb::app::Settings;
using tb::app::Sync;
using tb::app::VaultKey;
using tb::testing::FakeAppActivity;
using tb::testing::FakeClipboardLayer;
using tb::testing::FakeCore;
using tb::testing::FakeKeyStore;
using tb::testing::FakePresence;
using Reply = FakeCore::Reply;
using tb::testing::Harness;
using tb::testing::methods;
using tb::testing::status;
using tb::testing::test_clock;
using namespace std::chrono_literals;

namespace {

// A presence prompt that stays up until released.
class HeldPresence final : public tb::app::Presence {
    Q_OBJECT
public:
    using Presence::Presence;
    // Counts the prompts shown, which is how a test tells a shared prompt from a second one.
    int prompts = 0;
    bool answer = true;
    // The answer is read after the signal, so a test may still change it while the prompt is up. A
    // release with no prompt waiting is lost, because the wait only begins inside this call.
    QCoro::Task<bool> confirm(QString) override {
        ++prompts;
        co_await qCoro(this, &HeldPresence::released);
        co_return answer;
    }
signals:
    // A signal declared in a .cpp file needs the .moc included at the end of that file; without it
    // the signal has no definition.
    void released();
};

}  // namespace

TEST(AppModelRefresh, StatusGivesThePhase) {
    struct Case {
        const char* name;
        Reply status;
        Phase phase;
        std::optional<QString> account;
    };
    // The flags count only as real booleans, so the text "true" and the number 1 read as false.
    // Without a vault the phase is Onboarding whatever "unlocked" says, and a reply that is no
    // object reads like one without fields. An e-mail that is not text means no account.
    const Case cases[] = {
        {"no vault", Reply::ok(QJsonObject{{"has_vault", false}, {"unlocked", false}}), Phase::Onboarding, {}},
        {"vault, no unlocked", Reply::ok(QJsonObject{{"has_vault", true}}), Phase::Locked, {}},
        {"locked", Reply::ok(QJsonObject{{"has_vault", true}, {"unlocked", false}}), Phase::Locked, {}},
        {"unlocked with account", Reply::ok(status(true, true, "a@example.com")), Phase::Unlocked, "a@example.com"},
        {"unlocked, account null", Reply::ok(QJsonObject{{"has_vault", true}, {"unlocked", true}, {"account", QJsonValue::Null}}),
         Phase::Unlocked, {}},
        {"e-mail not text", Reply::ok(QJsonObject{{"has_vault", true}, {"unlocked", true}, {"account", QJsonObject{{"email", 5}}}}),
         Phase::Unlocked, {}},
        {"unlocked without vault", Reply::ok(QJsonObject{{"has_vault", false}, {"unlocked", true}}), Phase::Onboarding, {}},
        {"flags that are not flags", Reply::ok(QJsonObject{{"has_vault", "true"}, {"unlocked", 1}}), Phase::Onboarding, {}},
        {"not an object", Reply::ok(QJsonArray{1}), Phase::Onboarding, {}},
        {"null", Reply::ok(), Phase::Onboarding, {}},
    };
    for (const auto& c : cases) {
        Harness h;
        h.fake.reply("status", c.status);
        h.fake.fallback("secrets_sync", Reply::ok(QJsonObject{{"synced", true}}));
        // The clock is shared between tests, so only the growth in sleepers counts. An unlocked
        // refresh adds one, the loop of the breach watch.
        const auto sleepers = test_clock().sleepers();
        tb::testing::waitFor(h.model->refresh());
        EXPECT_EQ(h.model->phase(), c.phase) << c.name;
        EXPECT_EQ(h.model->account(), c.account) << c.name;
        // Compares the exact request text, so that the call is known to carry an empty parameter
        // object.
        EXPECT_EQ(element_at(h.fake.calls(), 0).request, R"({"method":"status","params":{}})") << c.name;
        // "unlocked": a reload, with a sync only for an account; an account
        // load afterwards; the breach watch's loop, and its run for an
        // account. Every refresh ends with the desktop services.
        const bool unlocked = c.status.value.toObject().value("unlocked") == QJsonValue(true);
        // This follows the reply's flag and not the phase: "unlocked without vault" ends in
        // Onboarding and still reads the items once. With an account there are two readings,
        // because the model is not loaded yet and reads both before and after the sync.
        EXPECT_EQ(h.sent("secrets_items"), unlocked ? (c.account ? 2 : 1) : 0) << c.name;
        EXPECT_EQ(methods(h.fake).contains("secrets_sync"), unlocked && c.account) << c.name;
        EXPECT_EQ(test_clock().sleepers() - sleepers, unlocked ? 1u : 0u) << c.name;
        EXPECT_EQ(CallLog::shared().entries.last(), "Services.apply") << c.name;
        const int signed_in = unlocked && c.account ? 1 : 0;
        // These two calls go out after refresh() has returned, so they are awaited rather than
        // checked at once.
        EXPECT_TRUE(Harness::settle([&] {
            return h.sent("me") == signed_in && h.sent("secrets_breach_watch_run") == signed_in;
        }));
        // Where 0 is expected the condition above holds immediately. The extra turn of the event
        // loop gives an unwanted call the chance to appear before the exact counts.
        QTest::qWait(1);
        EXPECT_EQ(h.sent("me"), signed_in) << c.name;
        EXPECT_EQ(h.sent("secrets_breach_watch_run"), signed_in) << c.name;
    }
}

TEST(AppModelRefresh, NotifiesOnlyOnChange) {
    Harness h;
    h.fake.fallback("secrets_sync", Reply::ok(QJsonObject{{"synced", true}}));
    QSignalSpy phase(h.model.get(), &AppModel::phaseChanged);
    QSignalSpy account(h.model.get(), &AppModel::accountChanged);
    // The same status twice: the second refresh does all its work but changes neither value, so
    // each spy stays at 1.
    h.reach(status(true, true, "a@x"));
    h.reach(status(true, true, "a@x"));
    EXPECT_EQ(phase.count(), 1);
    EXPECT_EQ(account.count(), 1);
    // Each unlocked refresh checks for leaks once.
    ASSERT_TRUE(Harness::settle([&] { return h.sent("secrets_breach_watch_run") == 2; }));
    // A lock: the core reports no account while locked.
    h.reach(status(true, false));
    EXPECT_EQ(h.model->phase(), Phase::Locked);
    EXPECT_EQ(h.model->account(), std::nullopt);
    EXPECT_EQ(phase.count(), 2);
    EXPECT_EQ(account.count(), 2);
}

TEST(AppModelRefresh, AnotherAccountEmptiesWorkspacesAndInvitations) {
    struct Case {
        std::optional<QString> before, after;
        bool emptied;
    };
    // Accounts are compared exactly, so "A@x" is another account than "a@x". Gaining or losing an
    // account counts as a change too, as the lists belong to whoever was signed in.
    const Case cases[] = {
        {"a@x", "a@x", false}, {std::nullopt, std::nullopt, false}, {"a@x", "b@x", true},
        {"a@x", std::nullopt, true}, {std::nullopt, "a@x", true}, {"a@x", "A@x", true},
    };
    for (const auto& c : cases) {
        Harness h;
        // The status stays locked in both refreshes, so no reload runs that could fill or empty
        // the lists by itself.
        h.reach(status(true, false, c.before));
        // Set after the first refresh and before the second, so that only the change from before
        // to after can empty them.
        h.model->setWorkspaces({tb::app::Workspace{.id = "w"}});
        h.model->setInvitations({tb::app::TeamInvite{}});
        h.reach(status(true, false, c.after));
        EXPECT_EQ(h.model->workspaces().isEmpty(), c.emptied) << c.before.value_or("none").toStdString();
        EXPECT_EQ(h.model->invitations().isEmpty(), c.emptied) << c.after.value_or("none").toStdString();
    }
}

// Everything that was read out of the vault goes, while the findings and the favourites stay.
TEST(AppModelRefresh, ALockedVaultEmptiesTheItemsButNotThePreferences) {
    Harness h;
    h.model->setVaults({tb::app::Vault{.id = "v"}});
    h.model->setEntries({tb::app::Entry{}});
    h.model->setPasskeys({tb::app::Passkey{.id = "p"}});
    h.model->setTrash({tb::app::Trashed{}});
    h.model->setLoaded(true);
    h.model->setFindings({tb::app::Finding{.id = "f"}});
    h.model->prefs()->toggleFavorite("e");
    QSignalSpy loaded(h.model.get(), &AppModel::loadedChanged);
    h.reach(status(true, false));
    EXPECT_TRUE(h.model->vaults().isEmpty());
    EXPECT_TRUE(h.model->entries().isEmpty());
    EXPECT_TRUE(h.model->passkeys().isEmpty());
    EXPECT_TRUE(h.model->trash().isEmpty());
    EXPECT_FALSE(h.model->loaded());
    // The flag went to true before the spy was made, so the single notification is the fall back
    // to false.
    EXPECT_EQ(loaded.count(), 1);
    EXPECT_EQ(h.model->findings().size(), 1);
    EXPECT_TRUE(h.model->prefs()->isFavorite("e"));
}

TEST(AppModelRefresh, AFailedStatusSetsTheErrorAndChangesNothing) {
    Harness h;
    h.reach(status(true, false));
    h.fake.reply("status", Reply::fail("no answer", "error"));
    tb::testing::waitFor(h.model->refresh());
    EXPECT_EQ(h.model->error(), "no answer");
    EXPECT_EQ(h.model->phase(), Phase::Locked);
    // The one entry is from the first refresh. A refresh whose status fails stops there and does
    // not reach the desktop services.
    EXPECT_EQ(h.count("Services.apply"), 1);
}

TEST(AppModelReload, ReadsSyncsAndSetsTheSyncState) {
    const QString unreachable = "Couldn't reach the server.";
    // The fake clock moves only when a test advances it, so the time of the sync can be compared
    // for equality.
    const QDateTime now = test_clock().wall();
    struct Case {
        const char* name;
        bool account, sync, loaded;
        std::optional<Reply> reply;  // none: "secrets_sync" is not sent
        // How often the items are read. A loaded model reads once, after the sync; one that is not
        // loaded reads before it as well, which makes 2. Without a sync there is just the one
        // reading.
        int reads;
        Sync after;
    };
    // Only a real true in "synced" is a success. Anything else is offline, with the core's "error"
    // if that is a text and the general sentence otherwise. A sync that fails outright ends the
    // same way and does not keep the items from being read.
    const Case cases[] = {
        {"no account", false, true, false, {}, 1, Sync::off()},
        {"no sync asked", true, false, false, {}, 1, Sync::syncing()},
        {"loaded", true, true, true, Reply::ok(QJsonObject{{"synced", true}}), 1, Sync::synced(now)},
        {"not loaded", true, true, false, Reply::ok(QJsonObject{{"synced", true}}), 2, Sync::synced(now)},
        {"signed out", true, true, true, Reply::ok(QJsonObject{{"synced", false}, {"reason", "signed_out"}}), 1,
         Sync::offline(unreachable)},
        {"offline with text", true, true, true,
         Reply::ok(QJsonObject{{"synced", false}, {"reason", "offline"}, {"error", "http transport error: refused"}}), 1,
         Sync::offline("http transport error: refused")},
        {"error not text", true, true, true, Reply::ok(QJsonObject{{"synced", false}, {"error", 3}}), 1,
         Sync::offline(unreachable)},
        {"synced not a flag", true, true, true, Reply::ok(QJsonObject{{"synced", "true"}}), 1, Sync::offline(unreachable)},
        {"not an object", true, true, true, Reply::ok(QJsonArray{}), 1, Sync::offline(unreachable)},
        {"failed", true, true, true, Reply::fail("unknown method secrets_sync"), 1, Sync::offline(unreachable)},
    };
    for (const auto& c : cases) {
        Harness h;
        // Sets the account without unlocking: an unlocked refresh would reload by itself and spoil
        // the counts below.
        h.reach(status(true, false, c.account ? std::optional<QString>("a@x") : std::nullopt));
        // Planted so that a change is visible: "no sync asked" has to leave it as it is, while "no
        // account" has to turn it off.
        h.model->setSync(Sync::syncing());
        h.model->setLoaded(c.loaded);
        if (c.reply) h.fake.reply("secrets_sync", *c.reply);
        CallLog::shared().entries.clear();
        tb::testing::waitFor(h.model->reload(c.sync));
        EXPECT_EQ(methods(h.fake).contains("secrets_sync"), c.reply.has_value()) << c.name;
        EXPECT_EQ(h.sent("secrets_items"), c.reads) << c.name;
        // The workspaces are looked up exactly when a sync is sent, whether or not that sync
        // succeeds.
        EXPECT_EQ(h.sent("team_workspaces"), c.reply ? 1 : 0) << c.name;
        EXPECT_EQ(h.model->sync(), c.after) << c.name;
        // The items are read after the sync.
        if (c.reply) { EXPECT_GT(methods(h.fake).lastIndexOf("secrets_items"), methods(h.fake).indexOf("secrets_sync")) << c.name; }
    }
}

TEST(AppModelReload, TheWorkspaceCheckRunsWhileTheSyncIsOpen) {
    Harness h;
    h.reach(status(true, false, "a@x"));
    // A held reply keeps the sync open until release(), which leaves time to look at the state in
    // between.
    h.fake.reply("secrets_sync", Reply::ok(QJsonObject{{"synced", true}}).hold());
    QSignalSpy sync(h.model.get(), &AppModel::syncChanged);
    CallLog::shared().entries.clear();
    // The task is kept and not awaited here, since it cannot finish before the release below.
    auto reload = h.model->reload(true);
    ASSERT_TRUE(Harness::settle([&] { return methods(h.fake).contains("secrets_sync"); }));
    // Waits until the core is really holding the reply; releasing before that could miss it.
    ASSERT_TRUE(h.fake.waitHeld(1));
    // Seen while the sync is still held, so the two run side by side. If the check waited for the
    // sync, the count would stay at 0.
    EXPECT_TRUE(Harness::settle([&] { return h.sent("team_workspaces") == 1; }));
    EXPECT_EQ(h.model->sync(), Sync::syncing());
    h.fake.release();
    tb::testing::waitFor(std::move(reload));
    EXPECT_EQ(h.model->sync(), Sync::synced(test_clock().wall()));
    // One change to syncing and one to synced; nothing in between may announce another state.
    EXPECT_EQ(sync.count(), 2);
}

TEST(AppModelError, TheLockedTextIsDropped) {
    Harness h;
    QSignalSpy changed(h.model.get(), &AppModel::errorChanged);
    // Exactly this text is dropped, without even a notification, because a locked vault shows in
    // the phase. The four texts below differ from it by case, a space or more words and are kept.
    h.model->setError("locked");
    EXPECT_EQ(h.model->error(), std::nullopt);
    EXPECT_EQ(changed.count(), 0);
    for (QString kept : {"locked out", "Locked", "locked ", "wrong key: x"}) {
        h.model->setError(kept);
        EXPECT_EQ(h.model->error(), kept);
    }
    // The error still holds the last text of the loop, so this shows that an empty text clears it.
    h.model->setErrorText("");
    EXPECT_EQ(h.model->error(), std::nullopt);
    // A "locked" reply of any command reaches the error as that text too.
    h.fake.reply("status", Reply::fail("locked", "locked"));
    tb::testing::waitFor(h.model->refresh());
    EXPECT_EQ(h.model->error(), std::nullopt);
}

TEST(AppModelParts, TheServedAccountIsTheModelsChildAndLoadsAfterAnUnlockedRefresh) {
    Harness h;
    tb::app::Account& account = h.model->accountModel();
    // As a child object the account is deleted together with the model. Asking again has to give
    // the same object, or a listener would be connected to another one than the model loads.
    EXPECT_EQ(account.parent(), h.model.get());
    EXPECT_EQ(&h.model->accountModel(), &account);
    // Has to exist before the refresh, which starts the loading that it listens for.
    QSignalSpy info(&account, &tb::app::Account::infoChanged);
    h.fake.fallback("secrets_sync", Reply::ok(QJsonObject{{"synced", true}}));
    h.fake.reply("me", Reply::ok(QJsonObject{{"email", "a@example.com"}}));
    h.reach(status(true, true, "a@example.com"));
    // The account is loaded after the refresh has returned, so its data is awaited separately.
    ASSERT_TRUE(Harness::settle([&] { return info.count() > 0; }));
    EXPECT_EQ(account.info(), (QJsonObject{{"email", "a@example.com"}}));
}

// Serves nothing for the test's time, then the program's parts again.
struct NothingServed {
    // What is served applies to the whole process. The destructor puts the parts back even when a
    // failed ASSERT leaves the test early, so later tests find them again.
    NothingServed() { tb::app::AppParts::serve({}); }
    ~NothingServed() { tb::app::serve_model_parts(); }
};

TEST(AppModelParts, AModelWhereNothingIsServedRefreshesWithoutAnAccount) {
    // Declared before the harness and so destroyed after it: the model is both made and deleted
    // while nothing is served.
    NothingServed nothing;
    Harness h;
    h.fake.fallback("secrets_sync", Reply::ok(QJsonObject{{"synced", true}}));
    h.reach(status(true, true, "a@example.com"));
    EXPECT_EQ(h.model->phase(), Phase::Unlocked);
    EXPECT_EQ(h.model->account(), "a@example.com");
    // Time for a call that must not come; an account load would otherwise start only after the
    // refresh.
    QTest::qWait(20);
    EXPECT_EQ(h.sent("me"), 0);
    // Nor AutoFill nor the desktop services were driven.
    EXPECT_FALSE(CallLog::shared().entries.contains("Services.apply"));
}

TEST(AppModelStart, StartsTheCoreReadsTheStatusThenWatches) {
    tb::testing::TempDir home;
    // Points the data directory at the temporary one. It has to be in place before start(), which
    // uses that directory, or the test would work on the user's own files.
    tb::testing::ScopedDataHome data_home(home.path());
    Harness h;
    h.fake.reply("status", Reply::ok(status(false, false)));
    tb::testing::waitFor(h.model->start());
    EXPECT_EQ(h.fake.inits().size(), 1u);
    EXPECT_EQ(h.model->phase(), Phase::Onboarding);
    // The order shows the course of a start: the refresh, which ends with the desktop services,
    // comes first and the watching of AutoFill after it.
    EXPECT_EQ(CallLog::shared().entries, (QStringList{"Services.apply", "Autofill.watch"}));
    EXPECT_NE(h.model->watchers(), nullptr);
    EXPECT_EQ(h.model->error(), std::nullopt);
}

TEST(AppModelStart, LoadsTheItemPreferencesFromTheDataDirectory) {
    tb::testing::TempDir home;
    tb::testing::ScopedDataHome data_home(home.path());
    const auto dir = home.path() / "io.tambrel.Tambrel" / "tambrel";
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "item-prefs.json") << R"({"favorites":["f"],"recent":["r"],"pins":[]})";
    Harness h;
    h.fake.reply("status", Reply::ok(QJsonObject{{"has_vault", false}}));
    // Taken before the start and compared after it: loading fills the existing object, so whoever
    // already holds it sees the stored favourites and need not fetch it again.
    ItemPrefs* prefs = h.model->prefs();
    tb::testing::waitFor(h.model->start());
    EXPECT_EQ(h.model->prefs(), prefs);
    EXPECT_EQ(prefs->favoriteList(), QStringList{"f"});
    EXPECT_EQ(prefs->recent(), QStringList{"r"});
    // Later changes go to the same file.
    prefs->used("n");
    // Reads the file right after the change, with no wait: used() has written it by the time it
    // returns. The new id goes in front, so ["r"] becomes ["n","r"].
    std::ifstream in(dir / "item-prefs.json");
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(text.find(R"("recent":["n","r"])"), std::string::npos) << text;
}

TEST(AppModelStart, AFailedStartInstallsNothing) {
    tb::testing::TempDir home;
    tb::testing::ScopedDataHome data_home(home.path());
    std::filesystem::create_directories(home.path() / "io.tambrel.Tambrel");
    // A plain file lies where the data directory should be, so the directory cannot be made and
    // the start ends before the core is set up.
    std::ofstream(home.path() / "io.tambrel.Tambrel" / "tambrel") << "x";
    Harness h;  // no "status" scripted: asking for it would fail the test
    tb::testing::waitFor(h.model->start());
    EXPECT_TRUE(h.model->error().value_or("").contains("io.tambrel.Tambrel/tambrel"));
    // Starting is the phase before any status has been read, and a failed start does not leave it.
    EXPECT_EQ(h.model->phase(), Phase::Starting);
    EXPECT_TRUE(h.fake.inits().empty());
    EXPECT_TRUE(h.model->prefs()->favorites().isEmpty());
    // The core's own refusal stops it too.
    std::filesystem::remove(home.path() / "io.tambrel.Tambrel" / "tambrel");
    h.fake.initReply(Reply::fail("Not a directory (os error 20)", "error"));
    tb::testing::waitFor(h.model->start());
    EXPECT_EQ(h.model->error(), "Not a directory (os error 20)");
    EXPECT_EQ(h.model->phase(), Phase::Starting);
    // After a refused set-up no status is asked for, nothing is watched and nothing is logged.
    EXPECT_TRUE(h.fake.calls().empty());
    EXPECT_EQ(h.model->watchers(), nullptr);
    EXPECT_TRUE(CallLog::shared().entries.isEmpty());
    // No subscription: a locked notification in the unlocked phase locks
    // nothing; no idle tick either.
    h.reach(status(true, true));
    emit tb::app::CoreEvents::shared().lockedNotification();
    // An hour, well past the ten minutes that apply without a setting, so an idle watch would have
    // locked by now.
    test_clock().advance(3600s);
    QTest::qWait(20);
    // Exactly the calls of the one unlocked refresh. A "lock" at the end would betray a
    // subscription that outlived the failed start.
    EXPECT_EQ(methods(h.fake), (QStringList{"status", "secrets_vaults", "secrets_items", "autofill_passkeys"}));
    EXPECT_EQ(h.model->phase(), Phase::Unlocked);
}

TEST(AppModelStart, TheLockedNotificationLocksOnlyWhileUnlocked) {
    tb::testing::TempDir home;
    tb::testing::ScopedDataHome data_home(home.path());
    Harness h;
    h.fake.fallback("lock", Reply::ok());
    h.fake.reply("status", Reply::ok(status(true, false)));
    tb::testing::waitFor(h.model->start());
    // The vault is already locked, so the notification must not lead to a lock call; the short
    // wait gives a wrong one time to appear.
    emit tb::app::CoreEvents::shared().lockedNotification();
    QTest::qWait(20);
    EXPECT_FALSE(methods(h.fake).contains("lock"));
    h.reach(status(true, true));
    // Consumed by the refresh that follows the lock. The failing reply for the items is queued
    // after reach() as well, since reach() reads the items itself and would use it up.
    h.fake.reply("status", Reply::ok(status(true, false)));
    // A "locked" reply of any command posts the notification.
    h.fake.reply("secrets_items", Reply::fail("locked", "locked"));
    (void)tb::testing::waitFor(tb::app::Core::call("secrets_items"));
    ASSERT_TRUE(Harness::settle([&] { return h.model->phase() == Phase::Locked; }));
    EXPECT_TRUE(h.model->lockedHere());
    // filter() matches parts of names, so an "unlock" would be counted as well; neither a second
    // lock nor any unlock may have been sent.
    EXPECT_EQ(methods(h.fake).filter("lock").size(), 1);
}

TEST(AppModelUnlock, OneAttemptByPhaseKeyAndCore) {
    struct Case {
        const char* name;
        QJsonObject before;
        bool keyStored, confirmed;
        std::optional<Reply> unlock;  // none: "unlock" is not sent
        bool result;
        int prompts;
        std::optional<QString> error;
        Phase after;
    };
    // The checks run in this order: phase, presence, key, core. An unlocked vault gives true and a
    // missing one false, both without a prompt. "no key" shows one prompt, so the key is looked
    // for only after the user has confirmed. Giving up at the prompt and a missing key set no
    // error; only the core's refusal does.
    const Case cases[] = {
        {"unlocked", status(true, true), true, true, {}, true, 0, {}, Phase::Unlocked},
        {"onboarding", status(false, false), true, true, {}, false, 0, {}, Phase::Onboarding},
        {"cancelled", status(true, false), true, false, {}, false, 1, {}, Phase::Locked},
        {"no key", status(true, false), false, true, {}, false, 1, {}, Phase::Locked},
        {"wrong key", status(true, false), true, true, Reply::fail("wrong key: crypto error: decryption failed"), false,
         1, "wrong key: crypto error: decryption failed", Phase::Locked},
        {"opens", status(true, false), true, true, Reply::ok(), true, 1, {}, Phase::Unlocked},
    };
    for (const auto& c : cases) {
        Harness h;
        h.reach(c.before);
        if (c.keyStored) h.store.items.insert(VaultKey::key_account, "the-key");
        h.presence.answer = c.confirmed;
        if (c.unlock) h.fake.reply("unlock", *c.unlock);
        // From here on the core would report an unlocked vault. An attempt that fails must
        // therefore not refresh, or the phase would not stay Locked.
        h.fake.fallback("status", Reply::ok(status(true, true)));
        const auto before = h.fake.calls().size();
        EXPECT_EQ(tb::testing::waitFor(h.model->unlock()), c.result) << c.name;
        EXPECT_EQ(h.presence.reasons.size(), c.prompts) << c.name;
        if (c.prompts) { EXPECT_EQ(h.presence.reasons[0], "unlock your Tambrel vault"); }
        EXPECT_EQ(h.model->error(), c.error) << c.name;
        EXPECT_EQ(h.model->phase(), c.after) << c.name;
        const auto calls = h.fake.calls();
        if (!c.unlock) {
            EXPECT_EQ(calls.size(), before) << c.name;
        } else {
            // The line below reads the call at this position, so the test has to stop here if
            // there is none.
            ASSERT_GT(calls.size(), before) << c.name;
            // The stored key is passed on as it is, in the one parameter the call has.
            EXPECT_EQ(calls[before].request, R"({"method":"unlock","params":{"vault_key":"the-key"}})") << c.name;
        }
    }
}

TEST(AppModelUnlock, TwoUnlocksDuringOnePromptShareIt) {
    HeldPresence prompt;
    Harness h(&prompt);
    h.reach(status(true, false));
    h.store.items.insert(VaultKey::key_account, "the-key");
    h.fake.reply("unlock", Reply::ok());
    h.fake.reply("status", Reply::ok(status(true, true)));
    // The task starts running at the call and stops at the prompt, so the second unlock finds the
    // first one waiting and joins it.
    auto first = h.model->unlock();
    auto second = h.model->unlock();
    EXPECT_EQ(prompt.prompts, 1);
    // A single release has to finish both tasks, since both wait for the same attempt.
    emit prompt.released();
    EXPECT_TRUE(tb::testing::waitFor(std::move(first)));
    EXPECT_TRUE(tb::testing::waitFor(std::move(second)));
    EXPECT_EQ(methods(h.fake).count("unlock"), 1);
    // The next unlock is a new run, already unlocked.
    EXPECT_TRUE(tb::testing::waitFor(h.model->unlock()));
    // Still 1: an unlock of an open vault succeeds without asking.
    EXPECT_EQ(prompt.prompts, 1);
    // A refused prompt is shared too.
    h.reach(status(true, false));
    // The refusal reaches both callers, and the count of 2 shows that the third and fourth unlock
    // brought up one new prompt between them.
    prompt.answer = false;
    auto third = h.model->unlock();
    auto fourth = h.model->unlock();
    emit prompt.released();
    EXPECT_FALSE(tb::testing::waitFor(std::move(third)));
    EXPECT_FALSE(tb::testing::waitFor(std::move(fourth)));
    EXPECT_EQ(prompt.prompts, 2);
}

TEST(AppModelLock, ClearsClipboardFilesAndServicesBeforeTheCore) {
    Harness h;
    h.reach(status(true, true));
    QByteArray png;
    {
        // The inner block closes the buffer before the bytes are used. The picture only has to be
        // a valid PNG, so that it is decoded and kept.
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        QImage(2, 2, QImage::Format_RGB32).save(&buffer, "PNG");
    }
    h.fake.reply("thumbnail", Reply::ok(QJsonObject{{"data", QString::fromLatin1(png.toBase64())}}));
    ASSERT_TRUE(tb::testing::waitFor(tb::app::Thumbnails::shared().get("b", "f")));
    // Marks the end of the preparation; mid(read) below then shows only what the lock sends.
    const auto read = qsizetype(h.fake.calls().size());
    // A copy made by the program itself, which is the kind that a lock has to take back.
    h.clipboard.copy("s3cret");
    FilesModel::shared().setBuckets({*tb::app::FileBucket::from({{"id", "b"}, {"name", "B"}})});
    FilesModel::shared().setFiles({{"b", {*tb::app::VaultFile::from({{"id", "f"}})}}});
    FilesModel::shared().setLoaded(true);
    h.fake.reply("lock", Reply::ok());
    h.fake.reply("status", Reply::ok(status(true, false)));
    QStringList seen;
    // Looks at the state in the very moment Services.locked is logged. Checking after lock() has
    // returned would show that everything was cleared, but not that it was cleared in time.
    CallLog::shared().observer = [&](const QString& call) {
        if (call != "Services.locked") return;
        seen << (h.layer.text().isEmpty() ? "clipboard cleared" : "clipboard kept");
        seen << (FilesModel::shared().buckets().isEmpty() && FilesModel::shared().files().isEmpty() &&
                         !FilesModel::shared().loaded()
                     ? "files emptied"
                     : "files kept");
        seen << (tb::app::Thumbnails::shared().count() == 0 ? "thumbnails emptied" : "thumbnails kept");
        // Adds the core calls sent so far. The expected list ends after the thumbnails, so there
        // must be none yet: a slow or failing core cannot delay the clearing.
        seen << methods(h.fake).mid(read);
    };
    CallLog::shared().entries.clear();
    tb::testing::waitFor(h.model->lock());
    EXPECT_EQ(seen, (QStringList{"clipboard cleared", "files emptied", "thumbnails emptied"}));
    EXPECT_EQ(CallLog::shared().entries, (QStringList{"Services.locked", "Services.apply"}));
    EXPECT_EQ(methods(h.fake).mid(read), (QStringList{"lock", "status"}));
    EXPECT_EQ(h.fake.calls()[read].request, R"({"method":"lock","params":{}})");
    EXPECT_EQ(h.model->phase(), Phase::Locked);
    EXPECT_TRUE(h.model->lockedHere());
    // -1 stands for no copy of the program's own to clear.
    EXPECT_EQ(h.clipboard.change(), -1);
    // Another program's copy survives the next lock, whose failure is
    // ignored.
    h.layer.foreignCopy("theirs");
    // The lock fails in the core, yet the status is asked for all the same and decides the phase,
    // and no error is shown.
    h.fake.reply("lock", Reply::fail("no answer"));
    h.fake.reply("status", Reply::ok(status(true, false)));
    tb::testing::waitFor(h.model->lock());
    EXPECT_EQ(h.layer.text(), "theirs");
    EXPECT_EQ(h.model->phase(), Phase::Locked);
    EXPECT_EQ(h.model->error(), std::nullopt);
}

TEST(AppModelLock, BecomingActiveEndsLockedHere) {
    tb::testing::TempDir home;
    tb::testing::ScopedDataHome data_home(home.path());
    Harness h;
    h.fake.reply("status", Reply::ok(status(true, true)));
    tb::testing::waitFor(h.model->start());
    h.fake.reply("lock", Reply::ok());
    h.fake.reply("status", Reply::ok(status(true, false)));
    // The lock sets lockedHere, and it lasts until the program becomes active again.
    tb::testing::waitFor(h.model->lock());
    ASSERT_TRUE(h.model->lockedHere());
    h.activity.setActive(true);
    EXPECT_FALSE(h.model->lockedHere());
}

TEST(AppModelAutoLock, TheDelayComesFromTheSetting) {
    struct Case {
        QJsonValue stored;
        double delay;
    };
    // Only the delays on offer are taken. 120 and 7200 are proper numbers but no choices, so they
    // fall back to 600 like 0, a text, a flag, a fraction or no value at all. The fallback is ten
    // minutes and not "never", so a damaged setting cannot switch the lock off.
    const Case cases[] = {
        {QJsonValue::Undefined, 600}, {0, 600},     {120, 600},   {7200, 600}, {60, 60},     {300, 300},
        {1800, 1800},                 {3600, 3600}, {"1800", 600}, {true, 600}, {1800.5, 600},
    };
    tb::testing::TempDir dir;
    Settings settings(QString::fromStdString((dir.path() / "settings.json").string()), nullptr);
    for (const auto& c : cases) {
        settings.set("autoLockSeconds", c.stored);
        EXPECT_EQ(AppModel::idleLock(settings), c.delay) << c.stored.toVariant().toString().toStdString();
    }
}

TEST(AppModelAutoLock, ChoiceNames) {
    // Minutes are rounded down, so 150 seconds give 2. Only exactly 3600 is named as an hour; 7200
    // stays "120 minutes".
    const std::pair<double, const char*> cases[] = {
        {60, "After 1 minute"},    {300, "After 5 minutes"},  {600, "After 10 minutes"},
        {1800, "After 30 minutes"}, {3600, "After 1 hour"},    {150, "After 2 minutes"},
        {7200, "After 120 minutes"}, {0, "After 0 minutes"},
    };
    for (const auto& [seconds, name] : cases) EXPECT_EQ(AppModel::autoLockName(seconds), name) << seconds;
}

TEST(AppModelAutoLock, LocksOnTheFirstTickPastTheDelay) {
    tb::testing::TempDir home;
    tb::testing::ScopedDataHome data_home(home.path());
    Harness h;
    h.settings.set("autoLockSeconds", 300);
    h.fake.reply("status", Reply::ok(status(true, true)));
    tb::testing::waitFor(h.model->start());
    // Set after the start, whose own status had to report an unlocked vault. As fallbacks they
    // answer however often they are asked, so a second lock would show in the count rather than
    // run out of replies.
    h.fake.fallback("lock", Reply::ok());
    h.fake.fallback("status", Reply::ok(status(true, false)));
    // Advancing the clock only wakes the sleeping watch; the short wait lets the event loop run
    // what follows from it.
    auto tick = [&] {
        test_clock().advance(AppModel::idle_tick);
        QTest::qWait(5);
    };
    // The delay has to be exceeded and not just reached, so the lock comes with the eleventh tick,
    // at 330 s.
    for (int i = 0; i < 10; ++i) tick();  // 300 s: at the delay, not past it
    EXPECT_FALSE(methods(h.fake).contains("lock"));
    tick();
    ASSERT_TRUE(Harness::settle([&] { return h.model->phase() == Phase::Locked; }));
    EXPECT_EQ(methods(h.fake).count("lock"), 1);
    EXPECT_TRUE(h.model->lockedHere());
    // Ticks while locked do nothing.
    for (int i = 0; i < 20; ++i) tick();
    EXPECT_EQ(methods(h.fake).count("lock"), 1);
}

TEST(AppModelAutoLock, ActivityPostponesTheLock) {
    // Events 570 s after start; ticks every 30 s.
    struct Case {
        const char* name;
        std::function<std::unique_ptr<QEvent>()> event;
        // With no setting stored the delay is 600 s. Without activity the first tick past it is
        // number 21, at 630 s. An event at 570 s moves the limit to 1170 s, which tick 39 only
        // reaches, so tick 40 locks. A right press or a key release leaves the lock at 21.
        int lockTick;  // the tick that locks
    };
    const Case cases[] = {
        {"key press", [] { return std::make_unique<QKeyEvent>(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier); }, 40},
        {"left press",
         [] {
             return std::make_unique<QMouseEvent>(QEvent::MouseButtonPress, QPointF(1, 1), QPointF(1, 1),
                                                  Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
         },
         40},
        {"mouse move",
         [] {
             return std::make_unique<QMouseEvent>(QEvent::MouseMove, QPointF(1, 1), QPointF(1, 1), Qt::NoButton,
                                                  Qt::NoButton, Qt::NoModifier);
         },
         40},
        {"wheel",
         [] {
             return std::make_unique<QWheelEvent>(QPointF(1, 1), QPointF(1, 1), QPoint(), QPoint(0, 120), Qt::NoButton,
                                                  Qt::NoModifier, Qt::NoScrollPhase, false);
         },
         40},
        {"right press",
         [] {
             return std::make_unique<QMouseEvent>(QEvent::MouseButtonPress, QPointF(1, 1), QPointF(1, 1),
                                                  Qt::RightButton, Qt::RightButton, Qt::NoModifier);
         },
         21},
        {"key release", [] { return std::make_unique<QKeyEvent>(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier); }, 21},
    };
    // Receives the event and counts it. The watch may look at input but must not swallow it, or
    // the program would stop reacting to the user.
    struct Target : QObject {
        int seen = 0;
        bool event(QEvent*) override { return ++seen, true; }
    };
    for (const auto& c : cases) {
        tb::testing::TempDir home;
        tb::testing::ScopedDataHome data_home(home.path());
        Harness h;
        h.fake.reply("status", Reply::ok(status(true, true)));
        tb::testing::waitFor(h.model->start());
        h.fake.fallback("lock", Reply::ok());
        h.fake.fallback("status", Reply::ok(status(true, false)));
        for (int tick = 1; tick <= c.lockTick; ++tick) {
            test_clock().advance(AppModel::idle_tick);
            QTest::qWait(5);
            // Tick 19 is the 570 s of the table, two ticks before the lock that would come without
            // activity.
            if (tick == 19) {
                Target target;
                auto event = c.event();
                // Delivered at once, through the application's event filters and then to the
                // target, so the activity is noted before the next tick.
                QCoreApplication::sendEvent(&target, event.get());
                EXPECT_EQ(target.seen, 1) << c.name;
            }
            // Checked at each tick before the expected one, so a lock that comes too early is
            // reported with its tick.
            if (tick < c.lockTick) { EXPECT_FALSE(methods(h.fake).contains("lock")) << c.name << " " << tick; }
        }
        EXPECT_TRUE(Harness::settle([&] { return h.model->phase() == Phase::Locked; })) << c.name;
    }
}

TEST(AppModelErase, EndsInOnboardingWithoutTheKeyAndKeepsThePreferences) {
    struct Case {
        const char* name;
        Reply reset;
    };
    // The key, AutoFill and the icons go and the refresh runs even when the core's reset fails.
    const Case cases[] = {{"reset", Reply::ok()}, {"reset fails", Reply::fail("storage error: busy")}};
    for (const auto& c : cases) {
        tb::testing::TempDir home;
        tb::testing::ScopedDataHome data_home(home.path());
        const auto dir = home.path() / "io.tambrel.Tambrel" / "tambrel";
        std::filesystem::create_directories(dir);
        // Kept as text because the file is compared byte for byte at the end: erasing must not
        // even rewrite it.
        const std::string prefs = R"({"favorites":["f"],"recent":[],"pins":[]})";
        std::ofstream(dir / "item-prefs.json") << prefs;
        Harness h;
        // Both the key and the marker are stored, since erasing has to remove the two of them; the
        // store is checked for being empty.
        h.store.items.insert(VaultKey::key_account, "k");
        h.store.items.insert(VaultKey::marker_account, "1");
        h.fake.reply("status", Reply::ok(status(true, false)));
        tb::testing::waitFor(h.model->start());
        h.fake.reply("reset", c.reset);
        h.fake.reply("status", Reply::ok(status(false, false)));
        CallLog::shared().entries.clear();
        // The website icons are cleared after AutoFill, before the refresh.
        auto& icons = tb::app::SiteIcons::shared();
        // One icon is put in, so that its absence later shows that the icons were cleared.
        icons.setIcons({{"example.com", tb::app::SiteIcon{QImage(32, 32, QImage::Format_ARGB32), 32, "example.com"}}});
        QStringList seen;
        // Notes for each logged call whether the icons are still there, which places their
        // clearing between the two calls.
        CallLog::shared().observer = [&](const QString& call) {
            seen << call + (icons.icons().isEmpty() ? " without icons" : " with icons");
        };
        tb::testing::waitFor(h.model->eraseVault());
        CallLog::shared().observer = nullptr;
        EXPECT_EQ(h.model->phase(), Phase::Onboarding) << c.name;
        EXPECT_FALSE(h.vaultKey.exists()) << c.name;
        EXPECT_TRUE(h.store.items.isEmpty()) << c.name;
        // The first call is the status of start(). Afterwards come only the reset and the status
        // that leads to Onboarding.
        EXPECT_EQ(methods(h.fake).mid(1), (QStringList{"reset", "status"})) << c.name;
        EXPECT_EQ(seen, (QStringList{"Autofill.clear with icons", "Services.apply without icons"})) << c.name;
        std::ifstream in(dir / "item-prefs.json");
        EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), prefs) << c.name;
    }
}

TEST(AppModelCreate, ReturnsTheKitWithoutARefresh) {
    Harness h;
    h.fake.reply("status", Reply::ok(status(false, false)));
    h.fake.reply("create_vault", Reply::ok(QJsonObject{{"recovery_code", "TBR1-AAAAAA-BBBBBB"}}));
    auto kit = tb::testing::waitFor(h.model->createVault());
    ASSERT_TRUE(kit.has_value()) << kit.error().message.toStdString();
    EXPECT_EQ(kit->code, "TBR1-AAAAAA-BBBBBB");
    // The code split at its hyphens, the prefix included as a group of its own.
    EXPECT_EQ(kit->groups(), (QStringList{"TBR1", "AAAAAA", "BBBBBB"}));
    EXPECT_EQ(methods(h.fake), (QStringList{"status", "create_vault"}));
    const auto params = element_at(h.fake.calls(), 1).params.toObject();
    // What the core gets and what the keyring keeps must be the same key, or the vault could not
    // be opened again.
    EXPECT_EQ(params.value("vault_key").toString().toUtf8(), h.store.items.value(VaultKey::key_account));
    EXPECT_EQ(params.value("vault_key").toString().size(), 43);
    EXPECT_TRUE(params.value("device_name").toString().endsWith(" (Linux)"));
    EXPECT_TRUE(h.vaultKey.exists());
    // The vault exists by now, but the model has not moved on: the caller still has to show the
    // kit, and a refresh would change the phase under it.
    EXPECT_EQ(h.model->phase(), Phase::Starting);
    // A reply without a code gives an empty kit.
    h.fake.reply("status", Reply::ok(status(false, false)));
    h.fake.reply("create_vault", Reply::ok(QJsonObject{{"recovery_code", QJsonValue::Null}}));
    // The vault has been made at this point, so a reply without a code is no failure; the caller
    // gets an empty kit with no groups.
    kit = tb::testing::waitFor(h.model->createVault());
    ASSERT_TRUE(kit.has_value());
    EXPECT_EQ(kit->code, "");
    EXPECT_TRUE(kit->groups().isEmpty());
}

TEST(AppModelCreate, TheMend) {
    struct Case {
        const char* name;
        Reply status;
        std::optional<Reply> create;  // none: "create_vault" is not sent
        const char* error;
        // Replacing the key of an existing vault would lock its owner out, so the status is asked
        // first and the keyring is touched only if there is no vault. When the creation itself
        // fails, the new key has already taken the place of the old one and stays there.
        bool newKey;  // the stored key was replaced
    };
    const Case cases[] = {
        {"a vault exists", Reply::ok(status(true, false)), {}, "a vault already exists", false},
        {"a vault exists, unlocked", Reply::ok(status(true, true)), {}, "a vault already exists", false},
        {"status fails", Reply::fail("no answer"), {}, "no answer", false},
        {"create fails", Reply::ok(status(false, false)), Reply::fail("http transport error: refused"),
         "http transport error: refused", true},
    };
    for (const auto& c : cases) {
        Harness h;
        h.store.items.insert(VaultKey::key_account, "old");
        h.store.items.insert(VaultKey::marker_account, "1");
        h.fake.reply("status", c.status);
        if (c.create) h.fake.reply("create_vault", *c.create);
        auto kit = tb::testing::waitFor(h.model->createVault());
        ASSERT_FALSE(kit.has_value()) << c.name;
        EXPECT_EQ(kit.error().message, c.error) << c.name;
        EXPECT_EQ(kit.error().code, "error") << c.name;
        EXPECT_EQ(methods(h.fake).contains("create_vault"), c.create.has_value()) << c.name;
        EXPECT_EQ(h.store.items.value(VaultKey::key_account) != "old", c.newKey) << c.name;
        // The store was not used at all, neither to read nor to write.
        if (!c.newKey) { EXPECT_EQ(h.store.calls, QStringList{}) << c.name; }
        EXPECT_TRUE(h.vaultKey.exists()) << c.name;
    }
    // A keyring that refuses: nothing is sent.
    Harness h;
    // The key has to be stored before the vault is made: if the keyring refuses, no vault may come
    // about whose key nobody has. Only the status is sent.
    h.store.refuse = tb::app::KeyStoreError{4, "locked collection"};
    h.fake.reply("status", Reply::ok(status(false, false)));
    auto kit = tb::testing::waitFor(h.model->createVault());
    ASSERT_FALSE(kit.has_value());
    EXPECT_EQ(kit.error().message, "The keyring refused: locked collection");
    EXPECT_EQ(methods(h.fake), QStringList{"status"});
}

TEST(Settings, ValuesKeepTheirTypeAndSurviveARestart) {
    tb::testing::TempDir dir;
    // The directory "app" does not exist yet; the first write has to make it.
    const QString path = QString::fromStdString((dir.path() / "app" / "settings.json").string());
    {
        Settings settings(path, nullptr);
        QSignalSpy changed(&settings, &Settings::changed);
        EXPECT_TRUE(settings.set("sshAgent", false));
        EXPECT_TRUE(settings.set("sshAgent", false));
        EXPECT_TRUE(settings.set("settingsTab", "yes"));
        EXPECT_TRUE(settings.set("autoLockSeconds", 1800));
        // The same number as the whole 1800 above, so it is no change.
        EXPECT_TRUE(settings.set("autoLockSeconds", 1800.0));
        EXPECT_TRUE(settings.set("menuBarItem", true));
        EXPECT_TRUE(settings.remove("menuBarItem"));
        EXPECT_TRUE(settings.remove("menuBarItem"));
        EXPECT_TRUE(settings.remove("never"));
        // Three first values, the menuBarItem and its removal make 5. Setting an equal value and
        // removing an absent one succeed but notify nobody.
        ASSERT_EQ(changed.count(), 5);
        EXPECT_EQ(changed[0][0].toString(), "sshAgent");
        EXPECT_EQ(changed[4][0].toString(), "menuBarItem");
        // false is a flag, not 0.
        settings.set("sshAgent", 0);
        EXPECT_EQ(changed.count(), 6);
        settings.set("sshAgent", false);
        EXPECT_EQ(changed.count(), 7);
    }
    // A second object reads the file afresh, so what it finds has really been written.
    Settings again(path, nullptr);
    EXPECT_EQ(again.value("sshAgent"), QJsonValue(false));
    EXPECT_TRUE(again.value("sshAgent")->isBool());
    EXPECT_EQ(again.value("settingsTab"), QJsonValue("yes"));
    EXPECT_EQ(again.text("settingsTab"), "yes");
    // Reading with the wrong type gives nothing; a flag is not turned into the text "false".
    EXPECT_EQ(again.text("sshAgent"), std::nullopt);
    EXPECT_EQ(again.number("autoLockSeconds"), 1800);
    EXPECT_EQ(again.value("menuBarItem"), std::nullopt);
    EXPECT_EQ(again.value("missing"), std::nullopt);
    // The mask covers the rights of the group and of others, so only the owner may read the
    // settings.
    EXPECT_EQ(QFile::permissions(path) & 0x0077, 0);
}

TEST(Settings, AFailedWriteChangesNothing) {
    struct FailingRename : tb::app::files::FileOps {
        // A write ends by renaming the new file over the old one. Failing there leaves a finished
        // new file that never takes its place.
        int rename(const char*, const char*) const override { return -1; }
    } ops;
    tb::testing::TempDir dir;
    const QString path = QString::fromStdString((dir.path() / "settings.json").string());
    {
        Settings settings(path, nullptr);
        settings.set("server", "https://a.example");
    }
    Settings settings(path, nullptr, ops);
    QSignalSpy changed(&settings, &Settings::changed);
    // A failed write returns false and keeps the old value in memory too, so that the program does
    // not go on with a setting that would be gone after a restart. No notification goes out
    // either.
    EXPECT_FALSE(settings.set("server", "https://b.example"));
    EXPECT_FALSE(settings.remove("server"));
    EXPECT_EQ(settings.text("server"), "https://a.example");
    EXPECT_EQ(changed.count(), 0);
    // A fresh object with the ordinary file operations shows that the old content is still on the
    // disk.
    EXPECT_EQ(Settings(path, nullptr).text("server"), "https://a.example");
}

TEST(Settings, AnUnreadableFileReadsAsNoSettings) {
    // An empty file, a list, a text cut off in the middle, a plain string and null: none is an
    // object, so all read as no settings. The first value set then writes a proper file in its
    // place.
    for (const char* text : {"", "[1]", "{\"a\":", "\"x\"", "null"}) {
        tb::testing::TempDir dir;
        const auto file = dir.path() / "settings.json";
        std::ofstream(file) << text;
        Settings settings(QString::fromStdString(file.string()), nullptr);
        EXPECT_EQ(settings.value("a"), std::nullopt) << text;
        EXPECT_TRUE(settings.set("a", 1)) << text;
        EXPECT_EQ(Settings(QString::fromStdString(file.string()), nullptr).number("a"), 1) << text;
    }
}

TEST(AppModelCreation, ReadsTheWorkspaceSettingsAsTexts) {
    Harness h;
    h.settings.set("ownWorkspace", "own");
    // A number where a text belongs reads as no workspace, an empty text, and is not turned into
    // "5".
    h.settings.set("currentWorkspace", 5);
    h.settings.set("membersShownFor", "t");
    // The settings are read when the model is made, so a new one is needed to see the values set
    // above.
    auto model = h.make();
    EXPECT_EQ(model->ownWorkspace(), "own");
    EXPECT_EQ(model->currentWorkspace(), "");
    EXPECT_EQ(model->membersShownFor(), "t");
    EXPECT_EQ(model->sync(), Sync::off());
    EXPECT_TRUE(model->breachWatchOn());
}

}  // namespace app_model_test

#include "app_model_test.moc"
