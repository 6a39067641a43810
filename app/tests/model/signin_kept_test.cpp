// The sign-in kept in the keyring between signing in and making the vault,
// on the fake core: kept only with no vault, given back to the core at the
// next start before anything is shown, and gone once a vault exists or the
// user signs out.
#include <QJsonDocument>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include "account.hpp"
#include "model_harness.hpp"
#include "qt_testing.hpp"
#include "task_wait.hpp"

namespace signin_kept_test {

using tb::app::AppModel;
using tb::testing::Harness;
using tb::testing::methods;
using tb::testing::sentParams;
using tb::testing::status;
using Phase = AppModel::Phase;
using Reply = tb::testing::FakeCore::Reply;

const QString kept_account = QLatin1String(AppModel::kept_signin_account);
const QJsonObject session{{"server", "http://127.0.0.1:9"}, {"token", "the-token"}};

QJsonObject stored(const Harness& h) { return QJsonDocument::fromJson(h.store.items.value(kept_account)).object(); }

// A model about to start, in a data folder of its own, with the session
// kept by an earlier run and the core's status given.
struct KeptAtStart {
    explicit KeptAtStart(const QJsonObject& st) {
        h.store.items.insert(kept_account, QJsonDocument(session).toJson());
        h.fake.fallback("status", Reply::ok(st));
    }
    tb::testing::TempDir home;
    tb::testing::ScopedDataHome data_home{home.path()};
    Harness h;
};

// Signed in with no vault yet: keeps the core's session.
void keep(Harness& h) {
    h.reach(status(false, false));
    h.fake.fallback("login_kept", Reply::ok(session));
    tb::testing::waitFor(h.model->keepSignIn());
}

TEST(SignInKept, OnlyASignInWithoutAVaultIsKept) {
    struct Case {
        const char* name;
        QJsonObject status;
        bool kept;
    };
    const Case cases[] = {
        {"no vault", status(false, false), true},
        {"locked", status(true, false), false},
        {"unlocked", status(true, true), false},
    };
    for (const Case& c : cases) {
        Harness h;
        h.reach(c.status);
        h.fake.fallback("login_kept", Reply::ok(session));
        tb::testing::waitFor(h.model->keepSignIn());
        EXPECT_EQ(h.sent("login_kept"), c.kept ? 1 : 0) << c.name;
        EXPECT_EQ(h.store.items.contains(kept_account), c.kept) << c.name;
        if (c.kept) EXPECT_EQ(stored(h), session) << c.name;
    }
    // A core with no session keeps nothing.
    Harness h;
    h.reach(status(false, false));
    h.fake.fallback("login_kept", Reply::ok());
    tb::testing::waitFor(h.model->keepSignIn());
    EXPECT_FALSE(h.store.items.contains(kept_account));
}

// The session goes back before the first status the model shows: the
// onboarding's first look already finds someone signed in.
TEST(SignInKept, AStartGivesTheSessionBackBeforeTheOnboardingShows) {
    KeptAtStart start(status(false, false));
    Harness& h = start.h;
    h.fake.fallback("login_resume", Reply::ok(QJsonObject{{"email", "ana@example.com"}, {"has_vault", false}}));
    int resumed_when_shown = -1;
    QObject::connect(h.model.get(), &AppModel::phaseChanged, [&] {
        if (h.model->phase() == Phase::Onboarding) resumed_when_shown = h.sent("login_resume");
    });
    QSignalSpy resumed(h.model.get(), &AppModel::signInResumed);
    tb::testing::waitFor(h.model->start());
    EXPECT_EQ(h.model->phase(), Phase::Onboarding);
    EXPECT_EQ(resumed_when_shown, 1);
    // A view that looked before (the onboarding looks as it is made) is
    // told to look again.
    EXPECT_EQ(resumed.count(), 1);
    const auto params = sentParams(h.fake, "login_resume");
    ASSERT_EQ(params.size(), 1);
    EXPECT_EQ(params[0].toObject(), session);
    // Still kept: the vault is not made yet.
    EXPECT_TRUE(h.store.items.contains(kept_account));
}

TEST(SignInKept, AVaultOrASignOutEndsIt) {
    {
        // A vault made meanwhile holds the account: nothing is resumed.
        KeptAtStart start(status(true, false));
        Harness& h = start.h;
        tb::testing::waitFor(h.model->start());
        EXPECT_EQ(h.sent("login_resume"), 0);
        EXPECT_FALSE(h.store.items.contains(kept_account));
    }
    {
        // Kept, then the vault is made: the next refresh removes it.
        Harness h;
        keep(h);
        ASSERT_TRUE(h.store.items.contains(kept_account));
        h.reach(status(true, true));
        EXPECT_FALSE(h.store.items.contains(kept_account));
    }
    {
        Harness h;
        keep(h);
        ASSERT_TRUE(h.store.items.contains(kept_account));
        h.fake.fallback("logout", Reply::ok());
        h.fake.fallback("status", Reply::ok(status(false, false)));
        tb::testing::waitFor(h.model->accountModel().signOut());
        EXPECT_FALSE(h.store.items.contains(kept_account));
    }
}

}  // namespace signin_kept_test
