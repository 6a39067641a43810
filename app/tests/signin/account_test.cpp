// The account model on the fake core: the error texts, loading the
// account's record, the service address, signing out and deleting, and
// replies that come too late.
#include <QCoroTask>
#include <QJsonArray>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include "account.hpp"
#include "model_harness.hpp"
#include "records.hpp"
#include "settings.hpp"
#include "task_wait.hpp"

namespace account_test {

using tb::app::Account;
using tb::app::AppError;
using tb::app::Workspace;
using tb::testing::FakeCore;
using tb::testing::Harness;
using tb::testing::status;
using Reply = FakeCore::Reply;
using Kind = AppError::Kind;

namespace {

// The sentences that several rows share. A change of wording in the program has to be made here as
// well.
const QString network = "Couldn't reach Tambrel. Check your internet connection and try again.";
const QString unavailable = "Tambrel's sign-in isn't available right now. Try again later.";
const QString trouble = "Tambrel is having trouble right now. Try again in a moment.";
const QString retry = "That didn't work. Try again.";

// The default code "error" is none of the workspace codes, so such an error is judged by its
// message alone.
AppError core(QString message, QString code = "error") { return AppError{std::move(message), std::move(code), {}, Kind::Core}; }
// For errors that don't come from the core. Their message is still judged, but their code is not,
// and rows with another kind show that difference.
AppError other(QString message, Kind kind, QString code = "error") {
    return AppError{std::move(message), std::move(code), {}, kind};
}

// n graphemes of an e and a combining acute accent each.
QString accented(int n) { return QString("e\u0301").repeated(n); }

}  // namespace

TEST(AccountExplain, EachFailureGetsItsSentence) {
    Workspace owned{.id = "w", .ownerEmail = QString("ann@example.com")};
    // Has no owner's address, so the sentence has to do without one. It must read the same as when
    // no workspace is given at all.
    Workspace unowned{.id = "w"};
    struct Case {
        const char* name;
        AppError error;
        // The workspace the error is about, or null when there is none. It matters only for the
        // owner's sentence.
        const Workspace* in;
        QString text;
    };
    // The order of the checks is part of the rule, and some rows match two of them. Markup with
    // "network" in it is a network failure, not a page, and "api error (404): offline mode" is one
    // too, not a service error. The length is counted in graphemes: 300 accented letters are 600
    // UTF-16 units and still pass, and 301 don't. A service message loses its prefix and the
    // blanks around it, gets a capital and, unless it has one, a full stop: "api error (409):
    // \tin use\t " becomes "In use." From 500 up the message is not shown.
    const Case cases[] = {
        // Workspace codes of the core come first, whatever the message.
        {"workspace gone", core("Connection refused", "workspace_not_found"), nullptr, "You're no longer in that workspace."},
        {"owner known", core("not yours", "not_owner"), &owned, "Only the workspace's owner, ann@example.com, can do that."},
        {"owner not known", core("not yours", "not_owner"), &unowned, "Only the workspace's owner can do that."},
        {"no workspace", core("not yours", "not_owner"), nullptr, "Only the workspace's owner can do that."},
        {"code of another case", core("not yours", "Not_owner"), &owned, "not yours"},
        // Only a core error has a code to judge.
        {"keyring error", other("not yours", Kind::Keyring, "not_owner"), &owned, "not yours"},
        // Network failures, by fragment, ignoring case.
        {"refused", core("Connection refused"), nullptr, network},
        {"timed out", core("request timed out"), nullptr, network},
        {"TLS", core("TLS handshake failed"), nullptr, network},
        {"disconnected", core("the peer DISCONNECTED"), nullptr, network},
        {"offline", core("You are offline"), nullptr, network},
        {"markup and network", core("<html><body>network down</body></html>"), nullptr, network},
        {"fragment in a service error", core("api error (404): offline mode"), nullptr, network},
        {"platform text", other("Host unreachable", Kind::File), nullptr, network},
        // The core's transport failures, whatever libcurl said.
        {"transfer", core("http error: Could not resolve host: tambrel.invalid"), nullptr, network},
        {"transfer, other case", core("HTTP error: Could not resolve host"), nullptr, "HTTP error: Could not resolve host"},
        {"transfer not first", core("an http error: bad"), nullptr, "an http error: bad"},
        // Pages instead of answers, and texts too long to be a sentence.
        {"html", core("<HTML><p>Bad gateway</p>"), nullptr, unavailable},
        {"doctype", core("<!DOCTYPE html>"), nullptr, unavailable},
        {"300 graphemes", core(accented(300)), nullptr, accented(300)},
        {"301 graphemes", core(accented(301)), nullptr, unavailable},
        // Service errors.
        {"503", core("api error (503): busy"), nullptr, trouble},
        {"500, empty", core("api error (500): "), nullptr, trouble},
        {"499", core("api error (499): no such item"), nullptr, "No such item."},
        {"full stop kept", core("api error (404): done."), nullptr, "Done."},
        {"blanks only", core("api error (400):  \t  "), nullptr, retry},
        {"empty", core("api error (400):"), nullptr, retry},
        {"no blank after the colon", core("api error (422):name taken"), nullptr, "Name taken."},
        {"blanks around", core("api error (409):   \tin use\t "), nullptr, "In use."},
        {"full upper-casing", core("api error (400): ßtraße"), nullptr, "SStraße."},
        {"first grapheme", core("api error (400): e\u0301t\u00e9"), nullptr, "E\u0301t\u00e9."},
        {"two digits", core("api error (40): x"), nullptr, "api error (40): x"},
        {"four digits", core("api error (4000): x"), nullptr, "api error (4000): x"},
        {"other digits", core("api error (\u0664\u0660\u0664): x"), nullptr, "api error (\u0664\u0660\u0664): x"},
        {"not at the start", core("an api error (404): x"), nullptr, "an api error (404): x"},
        {"blank before the colon", core("api error (404) : x"), nullptr, "api error (404) : x"},
        // Anything else as it is.
        {"cancelled", other("cancelled", Kind::Cancelled), nullptr, "cancelled"},
        {"core sentence", core("the vault changed meanwhile; try again"), nullptr, "the vault changed meanwhile; try again"},
        {"nothing", core(""), nullptr, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(Account::explain(c.error, c.in), c.text) << c.name;
    // The form for a bare text has no code and no workspace to go by, so only the rules for
    // messages apply.
    EXPECT_EQ(Account::explain(QString("cancelled")), "cancelled");
    EXPECT_EQ(Account::explain(QString("Connection refused")), network);
}

// The member form takes no workspace: it looks up the model's current one at the time of the call,
// so the same error reads differently once a workspace is chosen.
TEST(AccountExplain, WorkspaceCodesSpeakOfTheModelsWorkspace) {
    Harness h;
    Account& account = h.model->accountModel();
    EXPECT_EQ(account.explain(core("x", "not_owner")), "Only the workspace's owner can do that.");
    // The list is set before the choice, so that the id "team" names a workspace the model knows.
    h.model->setWorkspaces({Workspace{.id = "own", .isDefault = true},
                            Workspace{.id = "team", .ownerEmail = QString("ann@example.com")}});
    h.model->setCurrentWorkspace("team");
    EXPECT_EQ(account.explain(core("x", "not_owner")), "Only the workspace's owner, ann@example.com, can do that.");
    // Errors without a workspace code go through the same rules as in the static form.
    EXPECT_EQ(account.explain(core("api error (404): no such item")), "No such item.");
}

TEST(AccountLoad, WithoutAnAccountSendsNothingAndEmpties) {
    Harness h;
    Account& account = h.model->accountModel();
    // An old record is put in first, so that the empty info below is the work of load() and not
    // just the starting state.
    account.setInfo(QJsonObject{{"email", "old@example.com"}});
    tb::testing::waitFor(account.load());
    EXPECT_EQ(account.info(), std::nullopt);
    EXPECT_TRUE(h.fake.calls().empty());
}

TEST(AccountLoad, TheReplyBecomesTheInfo) {
    // The record held before each load. Its travel flag is true, so a reply that should replace it
    // can't pass by leaving it alone.
    const QJsonObject before{{"email", "before@example.com"}, {"travel_mode", true}};
    struct Case {
        const char* name;
        Reply reply;
        // What info() must be afterwards. An empty object and no value are different: the first
        // means that a reply came, though without a usable record.
        std::optional<QJsonObject> info;
        bool traveling;
    };
    // A successful reply replaces the whole record and isn't merged into it: {"travel_mode": true}
    // leaves no email behind. A reply that is null or a list becomes an empty object. Only the
    // JSON value true means travelling, not the text "true" or the number 1. After a failure the
    // old record and its flag stay.
    const Case cases[] = {
        {"record", Reply::ok(QJsonObject{{"email", "ann@example.com"}, {"travel_mode", false}}),
         QJsonObject{{"email", "ann@example.com"}, {"travel_mode", false}}, false},
        {"travelling", Reply::ok(QJsonObject{{"travel_mode", true}}), QJsonObject{{"travel_mode", true}}, true},
        {"flag as text", Reply::ok(QJsonObject{{"travel_mode", "true"}}), QJsonObject{{"travel_mode", "true"}}, false},
        {"flag as number", Reply::ok(QJsonObject{{"travel_mode", 1}}), QJsonObject{{"travel_mode", 1}}, false},
        {"no flag", Reply::ok(QJsonObject{{"email", "a@x"}}), QJsonObject{{"email", "a@x"}}, false},
        {"null", Reply::ok(), QJsonObject{}, false},
        {"list", Reply::ok(QJsonArray{QJsonObject{{"travel_mode", true}}}), QJsonObject{}, false},
        // Offline: what was there stays, and nobody is told.
        {"failure", Reply::fail("http error: Could not resolve host: x"), before, true},
    };
    for (const auto& c : cases) {
        Harness h;
        // load() sends nothing without an account, so the model has to be signed in first.
        h.reach(status(true, false, QString("ann@example.com")));
        Account& account = h.model->accountModel();
        account.setInfo(before);
        h.fake.reply("me", c.reply);
        tb::testing::waitFor(account.load());
        EXPECT_EQ(account.info(), c.info) << c.name;
        EXPECT_EQ(account.traveling(), c.traveling) << c.name;
        // A failed load must leave no message on the account or on the model.
        EXPECT_EQ(account.problem(), std::nullopt) << c.name;
        EXPECT_EQ(h.model->error(), std::nullopt) << c.name;
        // Comparing the whole list also checks that me was sent exactly once.
        ASSERT_EQ(tb::testing::sentParams(h.fake, "me"), QList<QJsonValue>{QJsonObject{}}) << c.name;
        // A loaded account brings AutoFill up to date.
        EXPECT_EQ(h.count("Autofill.refresh"), QString(c.name) == "failure" ? 0 : 1) << c.name;
    }
}

TEST(AccountServer, CleanFormAndEveryAssignmentStored) {
    Harness h;
    Account& account = h.model->accountModel();
    const QString fallback = Account::defaultServer();
    EXPECT_EQ(fallback, "https://api.tambrel.io");
    EXPECT_EQ(account.server(), fallback);
    EXPECT_EQ(Account::site(), QUrl(fallback));
    // The default is only an answer to a read. The settings have no entry until something is
    // assigned.
    EXPECT_EQ(h.settings.value("server"), std::nullopt);
    struct Case {
        QString server, clean;
    };
    const Case cases[] = {
        {" \t ", fallback},
        {"", fallback},
        {"\thttps://x.example ", "https://x.example"},
        {"https://x.example\n", "https://x.example\n"},
        {"\u00a0https://x.example", "https://x.example"},
    };
    for (const auto& c : cases) {
        account.setServer(c.server);
        EXPECT_EQ(account.cleanServer(), c.clean) << c.server.toStdString();
        // The settings keep the text as it was typed. Only cleanServer() gives the cleaned form.
        EXPECT_EQ(h.settings.text("server"), c.server) << c.server.toStdString();
    }
    // An equal assignment signals nothing and is stored all the same.
    account.setServer(fallback);
    // Removes the stored value, so that finding it again below proves that the equal assignment
    // wrote it.
    h.settings.remove("server");
    // Made after the assignment above, which is a real change from the last row and would be
    // counted.
    QSignalSpy server(&account, &Account::serverChanged);
    account.setServer(fallback);
    EXPECT_EQ(server.count(), 0);
    EXPECT_EQ(h.settings.text("server"), fallback);
    // Nothing reads it back: a new model starts on the default.
    auto again = h.make();
    EXPECT_EQ(again->accountModel().server(), fallback);
}

TEST(AccountFields, EqualAssignmentsSignalNothing) {
    Harness h;
    Account& account = h.model->accountModel();
    QSignalSpy busy(&account, &Account::busyChanged);
    QSignalSpy code(&account, &Account::codeChanged);
    QSignalSpy problem(&account, &Account::problemChanged);
    QSignalSpy info(&account, &Account::infoChanged);
    const Account::DeviceCode device{"ABCD-EFGH", QUrl("https://x.example/device")};
    // The first round changes each field from its starting value and the second assigns the same
    // again, so a field that signals only changes ends at one signal.
    for (int i = 0; i < 2; ++i) {
        account.setBusy(true);
        account.setCode(device);
        account.setProblem(QString("No such item."));
        account.setInfo(QJsonObject{});
    }
    EXPECT_EQ(busy.count(), 1);
    EXPECT_EQ(code.count(), 1);
    EXPECT_EQ(problem.count(), 1);
    // Every assignment of the record is news.
    EXPECT_EQ(info.count(), 2);
    // Only the page differs, which is enough to make it another code: both parts are compared.
    account.setCode(Account::DeviceCode{"ABCD-EFGH", QUrl("https://x.example/other")});
    EXPECT_EQ(code.count(), 2);
}

TEST(AccountSignOut, ForgetsAndRefreshesWhateverTheServiceSays) {
    // The service may refuse or be out of reach. The account is forgotten on this side either way,
    // and the failure is not shown as a problem.
    for (const Reply& logout : {Reply::ok(), Reply::fail("http error: Couldn't connect to server")}) {
        Harness h;
        // Sends a status request of its own, which is why the list of methods below is compared
        // from the second entry on.
        h.reach(status(true, false, QString("ann@example.com")));
        Account& account = h.model->accountModel();
        account.setInfo(QJsonObject{{"email", "ann@example.com"}});
        h.fake.reply("logout", logout);
        // After signing out the model asks for the status again, and this answer, with no account
        // in it, is what empties the model's account.
        h.fake.reply("status", Reply::ok(status(true, false)));
        tb::testing::waitFor(account.signOut());
        EXPECT_EQ(account.info(), std::nullopt);
        EXPECT_EQ(h.model->account(), std::nullopt);
        // The order is checked too: a status asked for before the logout could still name the
        // account.
        EXPECT_EQ(tb::testing::methods(h.fake).mid(1), (QStringList{"logout", "status"}));
        EXPECT_EQ(tb::testing::sentParams(h.fake, "logout"), QList<QJsonValue>{QJsonObject{}});
        EXPECT_EQ(account.problem(), std::nullopt);
        EXPECT_EQ(h.count("Autofill.refresh"), 1);
    }
}

TEST(AccountDelete, TrueOnlyWhenDeleted) {
    struct Case {
        const char* name;
        Reply reply;
        bool deleted;
        std::optional<QString> problem;
    };
    // Only a successful reply counts as deleted. The failures go through the same rewriting as
    // other errors: "api error (404): no such account" becomes "No such account."
    const Case cases[] = {
        {"deleted", Reply::ok(), true, std::nullopt},
        {"service error", Reply::fail("api error (404): no such account"), false, QString("No such account.")},
        {"offline", Reply::fail("http error: Could not resolve host: x"), false, network},
        // The core's text in the English sentence of the translation.
        {"signed out", Reply::fail("sign in first"), false, QString("Sign in under Account first.")},
    };
    for (const auto& c : cases) {
        Harness h;
        h.reach(status(true, false, QString("ann@example.com")));
        Account& account = h.model->accountModel();
        const QJsonObject record{{"email", "ann@example.com"}};
        account.setInfo(record);
        h.fake.reply("delete_account", c.reply);
        // Used only after a deletion, when the model asks for the status again. A failed deletion
        // leaves it unasked.
        h.fake.fallback("status", Reply::ok(status(true, false)));
        EXPECT_EQ(tb::testing::waitFor(account.deleteAccount()), c.deleted) << c.name;
        EXPECT_EQ(account.problem(), c.problem) << c.name;
        // A failure leaves the record and the account as they were, so the user is still signed in
        // and can try again.
        EXPECT_EQ(account.info(), c.deleted ? std::nullopt : std::optional(record)) << c.name;
        EXPECT_EQ(h.model->account(), c.deleted ? std::nullopt : std::optional<QString>("ann@example.com")) << c.name;
        // One request comes from reaching the signed-in state. The second is the refresh after the
        // deletion.
        EXPECT_EQ(h.sent("status"), c.deleted ? 2 : 1) << c.name;
        EXPECT_EQ(h.count("Autofill.refresh"), c.deleted ? 1 : 0) << c.name;
    }
}

TEST(AccountDelete, AnEarlierProblemStaysUntilTheFailureReplaces) {
    Harness h;
    h.reach(status(true, false, QString("ann@example.com")));
    Account& account = h.model->accountModel();
    account.setProblem(QString("earlier"));
    // Holding the reply keeps the deletion under way, so the problem can be looked at before the
    // outcome is known.
    h.fake.reply("delete_account", Reply::fail("api error (503): down").hold());
    // The task runs up to its first wait as soon as it is called, so the request goes out before
    // anything awaits it.
    auto deleting = account.deleteAccount();
    ASSERT_TRUE(h.fake.waitHeld(1));
    EXPECT_EQ(account.problem(), "earlier");
    h.fake.release();
    // The task can't be copied, so it is moved into the wait, which gives back its result.
    EXPECT_FALSE(tb::testing::waitFor(std::move(deleting)));
    // 503 is in the range that gets the general sentence, so the service's own "down" is not
    // shown.
    EXPECT_EQ(account.problem(), trouble);
}

// Replies count in the order they arrive, not the order they were asked for: the load that started
// first finishes last, and its record is the one that stays.
TEST(AccountLoad, OverlappingLoadsOfOneAccountBothCount) {
    Harness h;
    h.reach(status(true, false, QString("ann@example.com")));
    Account& account = h.model->accountModel();
    const QJsonObject first{{"email", "ann@example.com"}}, second{{"email", "ann@example.com"}, {"travel_mode", true}};
    h.fake.reply("me", Reply::ok(first).hold());
    auto earlier = account.load();
    ASSERT_TRUE(h.fake.waitHeld(1));
    // Scripted only once the first load has reached the fake. Otherwise the two loads could take
    // each other's replies.
    h.fake.reply("me", Reply::ok(second));
    tb::testing::waitFor(account.load());
    EXPECT_EQ(account.info(), second);
    // The earlier reply is no less true: it is kept, and its caller sees it.
    h.fake.release();
    tb::testing::waitFor(std::move(earlier));
    EXPECT_EQ(account.info(), first);
}

// A "me" reply held at the service while something else happens.
TEST(AccountLoad, ALateReplyIsDroppedAfterTheAccountMoved) {
    enum class Meanwhile { nothing, signOut, otherAccount, signedOutElsewhere, deletion, failedDeletion };
    struct Case {
        const char* name;
        Meanwhile meanwhile;
        // Whether the held reply still becomes the record once it is let go.
        bool stored;
    };
    // The reply is kept as long as the account it was asked for is still signed in. A failed
    // deletion changes nothing about that. Signing out, a deletion and a status with another
    // account or none each make it stale.
    const Case cases[] = {
        {"nothing", Meanwhile::nothing, true},
        {"sign-out", Meanwhile::signOut, false},
        {"another account", Meanwhile::otherAccount, false},
        {"signed out elsewhere", Meanwhile::signedOutElsewhere, false},
        {"deletion", Meanwhile::deletion, false},
        {"failed deletion", Meanwhile::failedDeletion, true},
    };
    const QJsonObject late{{"email", "ann@example.com"}, {"travel_mode", true}};
    for (const auto& c : cases) {
        Harness h;
        h.reach(status(true, false, QString("ann@example.com")));
        Account& account = h.model->accountModel();
        // No record is set before this, so a dropped reply leaves info without a value.
        h.fake.reply("me", Reply::ok(late).hold());
        auto loading = account.load();
        ASSERT_TRUE(h.fake.waitHeld(1)) << c.name;
        switch (c.meanwhile) {
            case Meanwhile::nothing: break;
            case Meanwhile::signOut:
                h.fake.reply("logout", Reply::ok());
                h.fake.reply("status", Reply::ok(status(true, false)));
                tb::testing::waitFor(account.signOut());
                break;
            // Only the model's status changes here, with no call to the account model. The late
            // reply must be noticed as stale all the same.
            case Meanwhile::otherAccount: h.reach(status(true, false, QString("bob@example.com"))); break;
            case Meanwhile::signedOutElsewhere: h.reach(status(true, false)); break;
            case Meanwhile::deletion:
            case Meanwhile::failedDeletion:
                h.fake.reply("delete_account", c.meanwhile == Meanwhile::deletion ? Reply::ok() : Reply::fail("no"));
                // The status still names ann after the deletion as well. Comparing the account's
                // name before and after would therefore not be enough to drop the reply; the
                // deletion itself has to count.
                h.fake.fallback("status", Reply::ok(status(true, false, QString("ann@example.com"))));
                tb::testing::waitFor(account.deleteAccount());
                break;
        }
        h.fake.release();
        // Awaits the load to its end, so the checks see what it did with the reply and don't run
        // ahead of it.
        tb::testing::waitFor(std::move(loading));
        EXPECT_EQ(account.info(), c.stored ? std::optional(late) : std::nullopt) << c.name;
        // The late record has the travel flag set and there was none before, so travelling is true
        // exactly when the reply was stored.
        EXPECT_EQ(account.traveling(), c.stored) << c.name;
    }
}

}  // namespace account_test
