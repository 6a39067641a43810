/*
 * Runs AppModel against a scripted core and checks the phase, the account and the preferences it
 * ends up with. Each test queues replies in a FakeCore, runs refresh or start to its end with
 * QCoro::waitFor, then reads the model and, in some tests, the calls the fake recorded. Replies
 * queued for the same method are used up in order, so their sequence is the story of the test. The
 * tests of start also need a temporary data home in place before the model starts, since start
 * works with files there.
 */
#include "app_model.hpp"

#include <QCoroTask>
#include <QJsonArray>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "fake_core.hpp"
#include "qt_testing.hpp"

using Phase = tb::app::AppModel::Phase;
using tb::app::AppModel;
using tb::app::ItemPrefs;
using tb::testing::FakeCore;
using Reply = FakeCore::Reply;

TEST(AppModelRefresh, StatusGivesThePhase) {
    struct Case {
        const char* name;
        Reply status;
        Phase phase;
        // Empty means that no account may be reported, which is different from an account with an
        // empty name.
        std::optional<QString> account;
    };
    // A flag counts only if it is a real JSON boolean, and has_vault is decisive: without it the
    // phase is Onboarding whatever unlocked says. For example, has_vault "true" with unlocked 1
    // gives Onboarding, while has_vault true with no unlocked gives Locked. An account that is
    // null, or whose e-mail is not text, leaves the account empty without affecting the phase.
    const Case cases[] = {
        {"no vault", Reply::ok(QJsonObject{{"has_vault", false}, {"unlocked", false}}), Phase::Onboarding, {}},
        {"vault, no unlocked", Reply::ok(QJsonObject{{"has_vault", true}}), Phase::Locked, {}},
        {"locked", Reply::ok(QJsonObject{{"has_vault", true}, {"unlocked", false}}), Phase::Locked, {}},
        {"unlocked with account",
         Reply::ok(QJsonObject{{"has_vault", true}, {"unlocked", true},
                               {"account", QJsonObject{{"email", "a@example.com"}, {"server", "s"}}}}),
         Phase::Unlocked, "a@example.com"},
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
        // Each row gets its own fake and model, so no phase or account is carried over from the
        // row before.
        FakeCore fake;
        fake.reply("status", c.status);
        AppModel model(nullptr);
        QCoro::waitFor(model.refresh());
        EXPECT_EQ(model.phase(), c.phase) << c.name;
        EXPECT_EQ(model.account(), c.account) << c.name;
        ASSERT_EQ(fake.calls().size(), 1u);
        // The request is compared as text, so the empty params object has to be sent too.
        EXPECT_EQ(fake.calls()[0].request, R"({"method":"status","params":{}})");
    }
}

TEST(AppModelRefresh, NotifiesOnlyOnChange) {
    FakeCore fake;
    const auto unlocked = Reply::ok(QJsonObject{{"has_vault", true}, {"unlocked", true}, {"account", QJsonObject{{"email", "a@x"}}}});
    fake.reply("status", unlocked);
    fake.reply("status", unlocked);
    fake.reply("status", Reply::ok(QJsonObject{{"has_vault", true}}));
    AppModel model(nullptr);
    // The spies are attached before the first refresh, so the change from the initial phase to
    // Unlocked is the one signal counted. The second, identical reply must add none.
    QSignalSpy phase(&model, &AppModel::phaseChanged);
    QSignalSpy account(&model, &AppModel::accountChanged);
    QCoro::waitFor(model.refresh());
    QCoro::waitFor(model.refresh());
    EXPECT_EQ(phase.count(), 1);
    EXPECT_EQ(account.count(), 1);
    // A lock: the core reports no account while locked.
    QCoro::waitFor(model.refresh());
    EXPECT_EQ(model.phase(), Phase::Locked);
    EXPECT_EQ(model.account(), std::nullopt);
    EXPECT_EQ(phase.count(), 2);
    EXPECT_EQ(account.count(), 2);
}

TEST(AppModelRefresh, AFailedStatusChangesNothing) {
    FakeCore fake;
    fake.reply("status", Reply::ok(QJsonObject{{"has_vault", true}}));
    fake.reply("status", Reply::fail("no answer", "error"));
    AppModel model(nullptr);
    QCoro::waitFor(model.refresh());
    ::testing::internal::CaptureStderr();
    // Only this refresh is captured, because the whole of stderr is compared. Locked came from the
    // first reply, so finding it afterwards shows that the failure reset nothing.
    QCoro::waitFor(model.refresh());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "tambrel: no answer\n");
    EXPECT_EQ(model.phase(), Phase::Locked);
}

TEST(AppModelStart, StartsTheCoreThenReadsTheStatus) {
    tb::testing::TempDir home;
    tb::testing::ScopedDataHome data_home(home.path());
    FakeCore fake;
    fake.reply("status", Reply::ok(QJsonObject{{"has_vault", false}, {"unlocked", false}}));
    AppModel model(nullptr);
    QCoro::waitFor(model.start());
    EXPECT_EQ(fake.inits().size(), 1u);
    EXPECT_EQ(model.phase(), Phase::Onboarding);
}

TEST(AppModelStart, LoadsTheItemPreferencesFromTheDataDirectory) {
    tb::testing::TempDir home;
    tb::testing::ScopedDataHome data_home(home.path());
    const auto dir = home.path() / "io.tambrel.Tambrel" / "tambrel";
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "item-prefs.json") << R"({"favorites":["f"],"recent":["r"],"pins":[]})";
    FakeCore fake;
    fake.reply("status", Reply::ok(QJsonObject{{"has_vault", false}}));
    AppModel model(nullptr);
    // The pointer is taken before start, which has to load into this same object: anyone already
    // holding it would otherwise miss the loaded lists.
    ItemPrefs* prefs = model.prefs();
    QCoro::waitFor(model.start());
    EXPECT_EQ(model.prefs(), prefs);
    EXPECT_EQ(prefs->favoriteList(), QStringList{"f"});
    EXPECT_EQ(prefs->recent(), QStringList{"r"});
    // Later changes go to the same file.
    prefs->used("n");
    // The file is read straight after the change, with no event loop in between, so the save must
    // be finished when used returns. The newest name goes first: "r" becomes "n", "r".
    std::ifstream in(dir / "item-prefs.json");
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(text.find(R"("recent":["n","r"])"), std::string::npos) << text;
}

TEST(AppModelStart, AFailedStartStaysStarting) {
    tb::testing::TempDir home;
    tb::testing::ScopedDataHome data_home(home.path());
    std::filesystem::create_directories(home.path() / "io.tambrel.Tambrel");
    // A plain file stands where the data directory belongs, so the directory can't be created and
    // start fails before it reaches the core.
    std::ofstream(home.path() / "io.tambrel.Tambrel" / "tambrel") << "x";
    FakeCore fake;  // no "status" scripted: asking for it would fail the test
    AppModel model(nullptr);
    ::testing::internal::CaptureStderr();
    QCoro::waitFor(model.start());
    // Only the prefix is checked, as the rest of the message depends on the failure met.
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("tambrel: "), std::string::npos);
    EXPECT_EQ(model.phase(), Phase::Starting);
    EXPECT_TRUE(fake.inits().empty());
    EXPECT_TRUE(model.prefs()->favorites().isEmpty());
    // The core's own refusal stops it too.
    std::filesystem::remove(home.path() / "io.tambrel.Tambrel" / "tambrel");
    // With the obstacle gone, the same model starts again and gets as far as the core, which now
    // refuses. The phase must still be Starting, and no status may have been asked for in either
    // attempt.
    fake.initReply(Reply::fail("Not a directory (os error 20)", "error"));
    ::testing::internal::CaptureStderr();
    QCoro::waitFor(model.start());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "tambrel: Not a directory (os error 20)\n");
    EXPECT_EQ(model.phase(), Phase::Starting);
    EXPECT_TRUE(fake.calls().empty());
}
