// The service tokens page on the real libtambrel and the loopback service:
// a token made through the sheet shows once and lists, is revoked on
// the service through the confirmation, and the core's refusals (signed
// out, 50 active tokens) read as the vault texts. The core starts once per
// process, so each case runs in a process of its own.
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QTest>
#include <gtest/gtest.h>

#include "app_id.hpp"
#include "qt_testing.hpp"
#include "real_core_calls.hpp"
#include "real_desk.hpp"
#include "secrets_server.hpp"
#include "task_wait.hpp"
#include "test_server.hpp"
#include "tokens_scene.hpp"
#include "vault_developer.hpp"
#include "checked.hpp"

using tb::testing::element_at;

namespace real_core_service_tokens_test {

using tb::app::VaultDeveloper;
using tb::testing::RealDesk;
using tb::testing::TokensScene;
using tb::testing::text;

namespace {

// The account key for lookups through server.secrets(). It is the sign-in address with u- in
// front, so it has to change together with the signIn calls below.
const std::string user = "u-ana@example.com";

// Whether any file under dir holds the bytes.
bool written(const QString& dir, const QByteArray& bytes) {
    // Hidden files are listed too, so a dot file holding the bytes is found as well.
    QDirIterator files(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile f(files.next());
        // Raw bytes are compared, so the caller passes the text in the encoding to look for, here
        // UTF-8. The first match ends the search.
        if (f.open(QIODevice::ReadOnly) && f.readAll().contains(bytes)) return true;
    }
    return false;
}

}  // namespace

TEST(RealCoreServiceTokens, ATokenShowsOnceListsAndIsRevokedOnTheService) {
    // True means the case has run in a child process; this process then returns before it would
    // start the core itself.
    if (tb::testing::ran_in_child_process()) return;
    tb::testing::TestServer server;
    RealDesk r;
    r.signIn(text(server.base()), "ana@example.com");
    VaultDeveloper dev(tb::testing::first_vault_id(), &r.model);
    TokensScene s(r.model, dev, true);
    s.loaded();
    EXPECT_TRUE(s.visible("noTokens"));

    // The blanks around the name are there to be trimmed: the row checked below must read deploy
    // alone.
    s.create("  deploy ");
    const QString secret = s.label("secretText");
    // The 5 characters of tbst_ and 70 more make 75.
    EXPECT_EQ(secret.size(), 75) << secret.toStdString();
    EXPECT_TRUE(secret.startsWith("tbst_"));
    ASSERT_EQ(s.rows().size(), 1);
    EXPECT_EQ(TokensScene::in(s.rows()[0], "tokenName"), "deploy");
    EXPECT_EQ(TokensScene::in(s.rows()[0], "tokenStatus"), "Never used");
    s.click("secretCopy");
    EXPECT_EQ(r.desk.layer.text(), secret);
    s.click("secretDone");
    ASSERT_TRUE(s.settle([&] { return !s.shown("secretSheet"); }));
    // Checked only after the sheet has gone, because closing it is what makes the page drop the
    // secret.
    EXPECT_FALSE(s.page()->hasShown());
    // The core keeps it sealed; no file holds its text.
    EXPECT_FALSE(written(tb::app::data_dir(), secret.toUtf8()));
    EXPECT_FALSE(written(QString::fromStdString(r.desk.dir.path().string()), secret.toUtf8()));

    // The id is taken before the revocation: afterwards the list is empty, and the lookup on the
    // service still needs it.
    const QString id = element_at(dev.tokens(), 0).id;
    s.scene->click(s.rows()[0], Qt::RightButton);
    QObject* menu = s.rows()[0]->findChild<QObject*>("tokenMenu");
    ASSERT_TRUE(s.settle([&] { return menu->property("opened").toBool(); }));
    s.scene->click(menu->findChild<QQuickItem*>("revokeItem"));
    ASSERT_TRUE(s.settle([&] { return s.opened("revokeDialog"); }));
    EXPECT_EQ(s.object("revokeDialog")->property("title").toString(), "Revoke “deploy”?");
    s.click("confirmAction");
    // The list empties only once the service has accepted the revocation and the page has caught
    // up; a refusal would show as the problem text in the failure message.
    ASSERT_TRUE(s.settle([&] { return dev.tokens().isEmpty(); })) << dev.problemText().toStdString();
    // The service keeps the record of a revoked token and marks it with a time. The proof is
    // therefore a revoked_at that is set, not a record that is gone.
    const auto kept = server.secrets().token(user, id.toStdString());
    ASSERT_TRUE(kept);
    EXPECT_FALSE((*kept)["revoked_at"].is_null());
    EXPECT_TRUE(s.rows().isEmpty());
    EXPECT_TRUE(s.visible("noTokens"));
    EXPECT_FALSE(dev.hasProblem());
    QTest::qWait(200);
}

TEST(RealCoreServiceTokens, SignedOutCreatingAsksForASignIn) {
    if (tb::testing::ran_in_child_process()) return;
    // With no service started and no sign-in, the creation below is refused for want of an
    // account.
    RealDesk r;
    VaultDeveloper dev(tb::testing::first_vault_id(), &r.model);
    TokensScene s(r.model, dev, true);
    s.loaded();
    s.submit("ci");
    // Both conditions are needed: a problem may be set while the request is still winding up, and
    // the sheet is looked at only when the page is idle again.
    ASSERT_TRUE(s.settle([&] { return dev.hasProblem() && !s.page()->busy(); }));
    EXPECT_EQ(dev.problemText(), "Sign in under Account first.");
    EXPECT_TRUE(s.opened("newTokenPopup"));
    EXPECT_EQ(s.item("sheetProblem", "problemText")->property("text").toString(), "Sign in under Account first.");
    EXPECT_FALSE(s.page()->hasShown());
    QTest::qWait(200);
}

TEST(RealCoreServiceTokens, TheFiftyFirstTokenReachesTheVaultsLimit) {
    if (tb::testing::ran_in_child_process()) return;
    tb::testing::TestServer server;
    RealDesk r;
    r.signIn(text(server.base()), "ana@example.com");
    const QString vault = tb::testing::first_vault_id();
    // The tokens t0 to t49 are made by direct core calls before the page exists, so its first load
    // already lists all 50 and the next creation is the 51st.
    for (int i = 0; i < 50; ++i)
        tb::testing::call("secrets_token_create", {{"vault", vault}, {"name", QString("t%1").arg(i)}});
    VaultDeveloper dev(vault, &r.model);
    TokensScene s(r.model, dev, true);
    s.loaded();
    EXPECT_EQ(dev.tokens().size(), 50);
    s.submit("one-more");
    ASSERT_TRUE(s.settle([&] { return dev.hasProblem() && !s.page()->busy(); }));
    EXPECT_EQ(dev.problemText(), "This vault has reached its limit.");
    EXPECT_TRUE(s.opened("newTokenPopup"));
    EXPECT_FALSE(s.page()->hasShown());
    // The refused token must not have slipped into the list: 50 before, 50 after.
    EXPECT_EQ(dev.tokens().size(), 50);
    QTest::qWait(200);
}

}  // namespace real_core_service_tokens_test
