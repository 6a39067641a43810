// The cloud-agent sections of the AI Agents tab: the texts of a recent
// row by the answered record; then the tab in the Settings window on the
// fake core and the manual clock: signed out, the first load and its
// failure, claiming by code, ending an approval, a new address, copying,
// the refresh that stops with the tab or the window; with pictures.
#include <QClipboard>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

#include "account.hpp"
#include "appearance.hpp"
#include "cloud_agent_sections.hpp"
#include "model_harness.hpp"
#include "scoped_zone.hpp"
#include "screenshot.hpp"
#include "settings_window.hpp"
#include "sheet_fixtures.hpp"
#include "task_wait.hpp"
#include "qt_children.hpp"

using tb::testing::child_named;

namespace cloud_agent_sections_test {

using tb::app::AppError;
using tb::app::CloudAgentAnswer;
using tb::app::CloudAgents;
using tb::app::CloudAgentsSections;
using tb::testing::FakeCore;
using tb::testing::Harness;
using tb::testing::sentParams;
using tb::testing::sheet_request;
using tb::testing::sheet_request_json;
using tb::testing::status;
using tb::testing::test_clock;
using Reply = FakeCore::Reply;
using namespace std::chrono_literals;

namespace {

const QSize tab_size(540, 520);
const QString script = "curl -fsSL https://tambrel.io/install.sh | sh && tambrel agent setup claude-code";

// The address goes into the env line as well, so a test can tell from that one line which address
// the tab holds.
QJsonObject address_reply(const QString& address) {
    return {{"address", address},
            {"setup", QJsonObject{{"script", script}, {"domain", "tambrel.io"}, {"env", "TAMBREL_ACCOUNT=" + address}}}};
}

const QString first_address = "tba_aaaaaaaaaaaaaaaaaaaaaaaaaa";
const QString second_address = "tba_bbbbbbbbbbbbbbbbbbbbbbbbbb";

// An answered request as the core lists it.
QJsonObject answered_json(const QString& id, const QString& status, bool active, std::optional<qint64> untilIn) {
    // Only the id, the status, the active flag and the end vary; the rest is the same for every
    // row. The answer lies an hour before the manual clock's present.
    QJsonObject o{{"id", id},
                  {"client_name", "Codex"},
                  {"status", status},
                  {"active", active},
                  {"vault", "Personal"},
                  {"keys", QJsonArray{"GITHUB_TOKEN", "NPM_TOKEN"}},
                  {"device_name", "desk"},
                  {"ip_city", "Berlin"},
                  {"ip_country", "DE"},
                  {"answered_at", test_clock().wall().addSecs(-3600).toString(Qt::ISODate)}};
    // The end is given in seconds from now, so 7200 is two hours ahead. Without a value the key is
    // left out, not sent as null.
    if (untilIn) o.insert("grant_expires_at", test_clock().wall().addSecs(*untilIn).toString(Qt::ISODate));
    return o;
}

// Both keys are present even when a list is empty.
QJsonObject lists(const QJsonArray& pending, const QJsonArray& recent) { return {{"pending", pending}, {"recent", recent}}; }

// The Settings window on the agents tab, on the harness's model.
struct Tab {
    // First, since the parts below take the model, settings and clipboard from it and must not
    // outlive it.
    Harness h;
    tb::testing::SettingsParts parts{*h.model, h.settings, h.clipboard, test_clock()};
    QQmlEngine engine;
    std::unique_ptr<QQuickWindow> window;

    // Signed out is a status without an account address. The sync gets a standing answer, so it
    // needs no queued reply in each test.
    explicit Tab(bool signedIn = true) {
        h.fake.fallback("secrets_sync", Reply::ok(QJsonObject{{"synced", true}}));
        h.reach(status(true, true, signedIn ? std::optional<QString>("ann@example.com") : std::nullopt));
        // Stored before the window is made, so that it opens on the agents tab and no other tab is
        // shown first.
        h.settings.set("settingsTab", "agents");
    }
    // The window goes before the engine and the parts it was opened with.
    ~Tab() { window.reset(); }
    // Apart from the constructor because the load starts as soon as the tab shows: a test must
    // queue its replies before calling this. A failed assertion here leaves only this function,
    // not the calling test.
    void open() {
        window = tb::testing::open_settings(engine, *h.model, parts.settings);
        ASSERT_TRUE(window);
        ASSERT_TRUE(Harness::settle([&] { return item("cloudAgents"); }));
    }
    // Gives null for an item that isn't there, which tests use to tell that a row or the whole tab
    // is gone. The window must have been opened.
    QQuickItem* item(const QString& name) const { return tb::testing::find_item(*window, name); }
    QQuickItem* in(const QString& outer, const QString& name) const {
        return tb::testing::find_under(*window, outer, name);
    }
    bool shows(const QString& name) const { return tb::testing::shows(*window, name); }
    // The item must exist; its pointer is used unchecked. Wait for it with shows() or item()
    // first.
    QString text(const QString& name) const { return item(name)->property("text").toString(); }
    // Each set-up line has a child of the same name "value", so the search is limited to the line.
    QString lineValue(const QString& line) const { return in(line, "value")->property("text").toString(); }
    void click(const QString& name) {
        QQuickItem* target = item(name);
        ASSERT_TRUE(target) << name.toStdString();
        tb::testing::click(*window, target);
        // Time for the handlers of the click, and for what they open or close, before the next
        // step looks.
        QTest::qWait(20);
    }
    void click(QQuickItem* target) {
        ASSERT_TRUE(target);
        tb::testing::click(*window, target);
        QTest::qWait(20);
    }
    // Looked up anew on each call because leaving the tab destroys the view. A pointer kept across
    // a tab change would dangle, and during the change this gives null.
    CloudAgentsSections* sections() const {
        QQuickItem* view = item("cloudAgents");
        return view ? view->property("controller").value<CloudAgentsSections*>() : nullptr;
    }
    // Popups are found through the object tree, since they are not visual items of the window
    // themselves.
    QObject* popup(const QString& name) const { return window->findChild<QObject*>(name); }
    // A Qt Quick popup counts as opened only when no transition is running, so this is false while
    // it is still coming up. Tests therefore wait for it before they type or click. Null counts as
    // closed.
    bool opened(QObject* popup) const { return popup && popup->property("opened").toBool(); }
    void type(const QString& typed) {
        // The keys go to the window's focused item, and only Latin-1 characters survive the
        // conversion.
        for (QChar c : typed) QTest::keyClick(window.get(), c.toLatin1());
        QTest::qWait(20);
    }
    // Turns of the loop: a task spawned by a click has had its chance.
    static void turns() { QTest::qWait(60); }
    void shoot(const QString& state) {
        // Each state is taken twice, light and then dark, and an empty result means the picture
        // was made without a complaint.
        for (bool dark : {false, true}) {
            tb::app::Appearance::shared().force(dark);
            QTest::qWait(30);
            EXPECT_EQ(tb::testing::shoot(*window, "cloud_agent_settings", state + (dark ? "_dark" : "_light"),
                                         tab_size),
                      "")
                << state.toStdString();
        }
        // The forced appearance belongs to the whole process, so it is handed back for the tests
        // that follow.
        tb::app::Appearance::shared().force(std::nullopt);
    }
    // Scrolls the form so the item is near its top.
    void reveal(const QString& name) {
        tb::testing::reveal(*window, item(name));
        QTest::qWait(30);
    }
};

}  // namespace

// ---- the texts of a recent row ----

TEST(CloudAgentSectionsTexts, TheStatusByTheRecord) {
    // The texts show local times, so the zone is fixed; on a machine elsewhere the expected
    // strings would not match.
    tb::testing::ScopedZone zone("America/New_York");
    // 14:05 in New York on 2024-09-03.
    const QDateTime now(QDate(2024, 9, 3), QTime(18, 5), Qt::UTC);
    struct Case {
        const char* name;
        QString status;
        bool active;
        std::optional<QDateTime> until;
        std::optional<QDateTime> answeredAt;
        std::optional<QString> vault;
        QStringList keys;
        const char* shown;
    };
    // 21:05 UTC is 17:05 in New York, still the same local day, so the time stands alone as 5:05
    // PM. A day on, the date has to be shown too.
    const auto later_today = now.addSecs(3 * 3600);
    const auto tomorrow = now.addDays(1);
    // Order decides. Expired without an answer is "Not answered" whatever else is set, and denied
    // wins over active. Then active with an end gives "Allowed until", even for an expired status,
    // and what is left is "Ran out". Vault and keys are added to the turned down and ended texts.
    // The gap before PM is a narrow no-break space, U+202F.
    const Case cases[] = {
        {"expired, never answered", "expired", false, {}, {}, {}, {}, "Not answered"},
        {"expired, unanswered even with an end", "expired", true, later_today, {}, {}, {}, "Not answered"},
        {"expired once answered", "expired", false, later_today, now, {}, {}, "Ran out"},
        {"expired but active with an end", "expired", true, later_today, now, {}, {}, "Allowed until 5:05\u202FPM"},
        {"active without an end", "approved", true, {}, now, {}, {}, "Ran out"},
        {"approved, no longer active", "approved", false, later_today, now, {}, {}, "Ran out"},
        {"active until later today", "approved", true, later_today, now, {}, {}, "Allowed until 5:05\u202FPM"},
        {"active until another day", "approved", true, tomorrow, now, {}, {},
         "Allowed until Sep 4, 2024, 2:05\u202FPM"},
        {"denied with a vault and two keys", "denied", false, {}, now, QString("Personal"), {"A", "B"},
         "Turned down · Personal · 2 keys"},
        {"denied alone", "denied", false, {}, now, {}, {}, "Turned down"},
        {"denied even while active", "denied", true, later_today, now, {}, {}, "Turned down"},
        {"revoked with one key", "revoked", false, {}, now, {}, {"A"}, "Ended early · 1 key"},
        {"an unknown status", "odd", false, {}, {}, {}, {}, "Ran out"},
    };
    for (const Case& c : cases) {
        CloudAgentAnswer a;
        a.id = "a";
        a.status = c.status;
        a.active = c.active;
        a.until = c.until;
        a.answeredAt = c.answeredAt;
        a.vault = c.vault;
        a.keys = c.keys;
        // The present is passed in, so whether an end falls today does not depend on the day the
        // test runs.
        EXPECT_EQ(CloudAgentsSections::status(a, now), QString::fromUtf8(c.shown)) << c.name;
    }
}

TEST(CloudAgentSectionsTexts, TheDetailByTheRecord) {
    tb::testing::ScopedZone zone("America/New_York");
    const QDateTime now(QDate(2024, 9, 3), QTime(18, 5), Qt::UTC);
    // shown without a value means that the row has no detail at all, which is not the same as an
    // empty text.
    struct Case {
        const char* name;
        std::optional<QString> device;
        std::optional<QString> vault;
        std::optional<QString> city;
        std::optional<QString> country;
        std::optional<QDateTime> answeredAt;
        std::optional<const char*> shown;
    };
    // "Approved on" needs both the device and the vault; with one of them missing the device is
    // left out and the other parts remain. The country code turns into its name, DE into Germany,
    // and an answer two days back carries its date.
    const Case cases[] = {
        {"everything", QString("desk"), QString("Personal"), QString("Berlin"), QString("DE"), now,
         "Approved on desk · Berlin · Germany · 2:05\u202FPM"},
        {"a device without a vault", QString("desk"), {}, QString("Berlin"), {}, now.addDays(-2),
         "Berlin · Sep 1, 2024, 2:05\u202FPM"},
        {"a vault without a device", {}, QString("Personal"), {}, QString("FR"), {}, "France"},
        {"only the answer's time", {}, {}, {}, {}, now, "2:05\u202FPM"},
        {"a device alone", QString("desk"), {}, {}, {}, {}, std::nullopt},
        {"nothing", {}, {}, {}, {}, {}, std::nullopt},
    };
    for (const Case& c : cases) {
        CloudAgentAnswer a;
        a.id = "a";
        a.status = "approved";
        a.device = c.device;
        a.vault = c.vault;
        a.city = c.city;
        a.country = c.country;
        a.answeredAt = c.answeredAt;
        const auto shown = CloudAgentsSections::detail(a, now);
        // No value must come back as no value, so that a row with nothing to say can do without
        // the line.
        if (c.shown)
            EXPECT_EQ(shown, QString::fromUtf8(*c.shown)) << c.name;
        else
            EXPECT_EQ(shown, std::nullopt) << c.name << ": " << shown.value_or("").toStdString();
    }
    // A waiting row's second line: place, machine and when, as far as known.
    auto r = sheet_request();
    // One minute before 14:05 local time gives the 2:04 expected below.
    r.createdAt = now.addSecs(-60);
    EXPECT_EQ(CloudAgentsSections::detail(r, now), QString::fromUtf8("Berlin · Germany · ci-3 · 2:04\u202FPM"));
    // With place and machine gone the time stands alone, without separators left over from the
    // missing parts.
    r.city.reset();
    r.country.reset();
    r.machine.reset();
    EXPECT_EQ(CloudAgentsSections::detail(r, now), QString::fromUtf8("2:04\u202FPM"));
}

// ---- the tab on the fake core ----

TEST(CloudAgentSettings, SignedOutShowsOnlyTheSignInNoteAndSendsNothing) {
    Tab t(false);
    t.open();
    // A load started by mistake would go out from a spawned task, so it gets its chance before the
    // checks.
    Tab::turns();
    EXPECT_TRUE(t.shows("signInNote"));
    EXPECT_EQ(t.text("signInNote"), "Sign in to use cloud agents.");
    // The code entry is hidden too when signed out, unlike during the first load, where it is
    // offered already.
    for (const char* hidden : {"scriptLine", "setupSpinner", "loadProblem", "tryAgain", "enterCode", "newAddress"})
        EXPECT_FALSE(t.shows(hidden)) << hidden;
    EXPECT_FALSE(t.in("cloudSetup", "footer")->isVisible());
    EXPECT_TRUE(t.shows("nothingWaiting"));
    EXPECT_FALSE(t.shows("cloudRecent"));
    // Twice the refresh's pause of 15 seconds, so a refresh that was running would have sent its
    // request by now.
    test_clock().advance(30s);
    Tab::turns();
    // The prefix covers the address, the lists, the claim, the revoke and the rotation at once.
    for (const QString& m : tb::testing::methods(t.h.fake)) EXPECT_FALSE(m.startsWith("agent_")) << m.toStdString();
    EXPECT_FALSE(t.sections()->refreshing());
    t.shoot("signed_out");
}

TEST(CloudAgentSettings, TheFirstLoadShowsTheSpinnerThenTheLinesWithTheFooter) {
    Tab t;
    // The reply is held back until release(), which keeps the tab in its loading state for as long
    // as the checks and the picture need.
    t.h.fake.reply("agent_address", Reply::ok(address_reply(first_address)).hold());
    t.open();
    // Past this point the request has reached the fake core, so the spinner seen next belongs to a
    // load under way.
    ASSERT_TRUE(t.h.fake.waitHeld(1));
    EXPECT_TRUE(t.shows("setupSpinner"));
    for (const char* hidden : {"signInNote", "scriptLine", "loadProblem", "tryAgain", "newAddress"})
        EXPECT_FALSE(t.shows(hidden)) << hidden;
    // A code can be entered without the set-up record, so this button does not wait for the load.
    EXPECT_TRUE(t.shows("enterCode"));
    EXPECT_EQ(sentParams(t.h.fake, "agent_address"), (QList<QJsonValue>{QJsonObject{{"lang", "en"}}}));
    t.shoot("first_load");
    t.h.fake.release();
    // The env line appears with the record, so its showing marks the end of the load.
    ASSERT_TRUE(Harness::settle([&] { return t.shows("envLine"); }));
    // The lists follow the set-up record.
    ASSERT_TRUE(Harness::settle([&] { return t.h.sent("agent_requests") == 1; }));
    EXPECT_FALSE(t.shows("setupSpinner"));
    EXPECT_EQ(t.lineValue("scriptLine"), script);
    EXPECT_EQ(t.lineValue("domainLine"), "tambrel.io");
    EXPECT_EQ(t.lineValue("envLine"), "TAMBREL_ACCOUNT=" + first_address);
    EXPECT_EQ(t.in("scriptLine", "title")->property("text").toString(), "Set-up script");
    EXPECT_TRUE(t.in("cloudSetup", "footer")->isVisible());
    EXPECT_TRUE(t.shows("newAddress"));
    t.shoot("setup");
}

TEST(CloudAgentSettings, AFailedFirstLoadOffersTryAgainAndAFailureWithARecordKeepsItsLines) {
    Tab t;
    t.h.fake.reply("agent_address", Reply::fail("api error (503): down", "api"));
    t.open();
    ASSERT_TRUE(Harness::settle([&] { return t.shows("tryAgain"); }));
    // The expected text comes from the account model's own wording of the error, so a change of
    // wording does not break this test; what counts is that the tab shows that explanation.
    const QString explained =
        t.h.model->accountModel().explain(AppError{"api error (503): down", "api", QString("api error (503): down")});
    EXPECT_EQ(t.text("loadProblem"), explained);
    EXPECT_TRUE(t.shows("loadProblem"));
    EXPECT_FALSE(t.shows("setupSpinner"));
    EXPECT_FALSE(t.shows("scriptLine"));
    // The refresh runs after a failure too.
    ASSERT_TRUE(Harness::settle([&] { return t.h.sent("agent_requests") == 1; }));
    t.shoot("load_failed");

    // Queued before the click, since the retry asks at once.
    t.h.fake.reply("agent_address", Reply::ok(address_reply(first_address)));
    t.click("tryAgain");
    ASSERT_TRUE(Harness::settle([&] { return t.shows("envLine"); }));
    // A load that works clears the problem in the controller, not just on the screen.
    EXPECT_EQ(t.sections()->loadProblem(), std::nullopt);
    EXPECT_FALSE(t.shows("tryAgain"));

    // Back on the tab with the record held: a failure leaves the lines.
    t.h.fake.reply("agent_address", Reply::fail("api error (503): down", "api"));
    // Leaving and coming back makes a new view and a new load. It is the third request for the
    // address, after the failure and the retry.
    t.click("tab_general");
    t.click("tab_agents");
    // The controller is asked for as well because the view is built anew and may not be there yet.
    ASSERT_TRUE(Harness::settle([&] { return t.h.sent("agent_address") == 3 && t.sections(); }));
    // The failure must have arrived before the lines are checked. Otherwise they could still be
    // standing simply because no answer had come.
    ASSERT_TRUE(Harness::settle([&] { return t.sections()->loadProblem().has_value(); }));
    EXPECT_TRUE(t.shows("envLine"));
    EXPECT_EQ(t.lineValue("envLine"), "TAMBREL_ACCOUNT=" + first_address);
    // The controller holds the problem all the same; the tab just doesn't show it while it has a
    // record to show.
    EXPECT_FALSE(t.shows("loadProblem"));
    EXPECT_FALSE(t.shows("tryAgain"));
}

TEST(CloudAgentSettings, ACodeIsSentTrimmedAndABlankOneNotAtAll) {
    Tab t;
    t.h.fake.fallback("agent_address", Reply::ok(address_reply(first_address)));
    t.open();
    // Waits for the load and the first refresh, so that neither is still on its way when the code
    // is entered.
    ASSERT_TRUE(Harness::settle([&] { return t.shows("envLine") && t.h.sent("agent_requests") == 1; }));
    EXPECT_TRUE(t.shows("nothingWaiting"));
    EXPECT_EQ(t.text("nothingWaiting"), "Nothing is waiting.");
    ASSERT_TRUE(t.shows("enterCode"));

    // The alert exists while closed, so it and its field can be looked up once and used for both
    // entries.
    QObject* alert = t.popup("codeAlert");
    ASSERT_TRUE(alert);
    QQuickItem* field = alert->findChild<QQuickItem*>("alertField");
    ASSERT_TRUE(field);
    EXPECT_EQ(field->property("placeholderText").toString(), "KX4F-9QPT");
    // Compared for equality, so a further hint would fail too. The two keep an input method from
    // completing the code or changing its case.
    EXPECT_EQ(field->property("inputMethodHints").toInt(), int(Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase));
    // Blanks and line breaks: nothing goes out, nothing shows.
    t.click("enterCode");
    ASSERT_TRUE(Harness::settle([&] { return t.opened(alert); }));
    // Set as a property because line breaks can't be typed into the field: Return would confirm
    // the alert.
    field->setProperty("text", "  \n\t \r\n ");
    t.click(alert->findChild<QQuickItem*>("alertConfirm"));
    ASSERT_TRUE(Harness::settle([&] { return !t.opened(alert); }));
    // The claim would leave from a spawned task, so a count of zero means something only after
    // some turns of the loop.
    Tab::turns();
    EXPECT_EQ(t.h.sent("agent_request_claim"), 0);
    EXPECT_FALSE(t.opened(t.popup("codeProblem")));
    EXPECT_FALSE(t.sections()->entering());

    // The code around blanks: sent bare, and its sheet opens over the tab.
    auto request = sheet_request("r9");
    // The reply to a claim is the whole request, so the sheet can open without another read of the
    // lists.
    t.h.fake.reply("agent_request_claim", Reply::ok(sheet_request_json(request)));
    t.click("enterCode");
    ASSERT_TRUE(Harness::settle([&] { return t.opened(alert); }));
    EXPECT_EQ(field->property("text").toString(), "") << "each entry starts empty";
    // The click gives the field the focus that the typed keys need.
    t.click(field);
    t.type("KX4F-9QPT");
    // The controller follows the field while it is typed in, before anything is confirmed.
    EXPECT_EQ(t.sections()->code(), "KX4F-9QPT");
    t.shoot("enter_code");
    // Replaces the typed text by the same code with a blank before it and a line break after it;
    // the call below must carry the bare nine characters.
    field->setProperty("text", " KX4F-9QPT\n");
    t.click(alert->findChild<QQuickItem*>("alertConfirm"));
    ASSERT_TRUE(Harness::settle([&] { return t.h.sent("agent_request_claim") == 1; }));
    EXPECT_EQ(sentParams(t.h.fake, "agent_request_claim"), (QList<QJsonValue>{QJsonObject{{"code", "KX4F-9QPT"}}}));
    // The sheet follows the shared model, so a claim made in this tab is looked for there and not
    // in the tab's controller.
    ASSERT_TRUE(Harness::settle([&] { return CloudAgents::shared().reviewing().has_value(); }));
    EXPECT_EQ(CloudAgents::shared().reviewing()->id, "r9");
    QObject* sheet = t.popup("reviewSheet");
    ASSERT_TRUE(Harness::settle([&] { return t.opened(sheet); }));
    EXPECT_FALSE(t.opened(t.popup("codeProblem")));
}

TEST(CloudAgentSettings, AFailedClaimShowsItsAlertUntilOK) {
    Tab t;
    t.h.fake.fallback("agent_address", Reply::ok(address_reply(first_address)));
    t.open();
    ASSERT_TRUE(Harness::settle([&] { return t.shows("envLine"); }));
    // A reply without a request is a code that matched none.
    t.h.fake.reply("agent_request_claim", Reply::ok(QJsonObject{}));
    t.click("enterCode");
    QObject* alert = t.popup("codeAlert");
    ASSERT_TRUE(Harness::settle([&] { return t.opened(alert); }));
    t.type("ZZZZ-0000");
    // Return in the field confirms just as the button does.
    QTest::keyClick(t.window.get(), Qt::Key_Return);
    QObject* problem = t.popup("codeProblem");
    ASSERT_TRUE(Harness::settle([&] { return t.opened(problem); }));
    EXPECT_EQ(problem->property("title").toString(), "Couldn't Find the Request");
    EXPECT_EQ(child_named<QQuickItem*>(problem, "codeProblemText")->property("text").toString(),
              "No request with that code is waiting. Codes last 10 minutes: ask the agent to send a new one.");
    // A code that matched nothing must not leave a request under review.
    EXPECT_FALSE(CloudAgents::shared().reviewing());
    t.shoot("code_problem");
    t.click(problem->findChild<QQuickItem*>("codeProblemOk"));
    ASSERT_TRUE(Harness::settle([&] { return !t.opened(problem); }));
    // Closing the alert has to clear the controller's problem as well, or the two would disagree
    // about whether one is showing.
    EXPECT_EQ(t.sections()->codeProblem(), std::nullopt);

    // Escape closes it as well, and clears it.
    t.h.fake.reply("agent_request_claim", Reply::fail("api error (404): no such code", "not_found"));
    t.click("enterCode");
    ASSERT_TRUE(Harness::settle([&] { return t.opened(alert); }));
    t.type("ZZZZ-0001");
    QTest::keyClick(t.window.get(), Qt::Key_Return);
    ASSERT_TRUE(Harness::settle([&] { return t.opened(problem); }));
    QTest::keyClick(t.window.get(), Qt::Key_Escape);
    ASSERT_TRUE(Harness::settle([&] { return !t.opened(problem); }));
    // Escape goes past the OK button, so the clearing must hang on the alert's closing and not on
    // that button alone.
    EXPECT_EQ(t.sections()->codeProblem(), std::nullopt);
}

TEST(CloudAgentSettings, WaitingRowsReviewAndOnlyActiveRecentRowsEnd) {
    Tab t;
    auto first = sheet_request("w1");
    first.clientName = "Claude Code";
    auto second = sheet_request("w2");
    second.clientName = "Codex";
    second.machine.reset();
    auto gone = sheet_request("w3");
    // One second past its end, yet still in the core's list: the tab has to drop it by its own
    // look at the clock.
    gone.expiresAt = test_clock().wall().addSecs(-1);
    const QJsonObject listed = lists(QJsonArray{sheet_request_json(first), sheet_request_json(second), sheet_request_json(gone)},
                                     QJsonArray{answered_json("a1", "approved", true, 7200),
                                                answered_json("a2", "revoked", false, std::nullopt)});
    t.h.fake.fallback("agent_address", Reply::ok(address_reply(first_address)));
    // A standing answer, so that each refresh during the test brings the same lists and the rows
    // stay where they are.
    t.h.fake.fallback("agent_requests", Reply::ok(listed));
    t.open();
    // These are the last rows expected in their sections, so both lists have been read and built
    // once they are there.
    ASSERT_TRUE(Harness::settle([&] { return t.item("waitingRow_w2") && t.item("recentRow_a2"); }));
    EXPECT_FALSE(t.item("waitingRow_w3")) << "expired";
    EXPECT_FALSE(t.shows("nothingWaiting"));
    EXPECT_EQ(t.in("waitingRow_w1", "name")->property("text").toString(), "Claude Code (cloud)");
    // The time is formatted by the same function the row uses, because it depends on the zone of
    // the machine and none is fixed here.
    EXPECT_EQ(t.in("waitingRow_w1", "detail")->property("text").toString(),
              QString::fromUtf8("ci-3 · ") + CloudAgentsSections::when(first.createdAt, test_clock().wall()));
    EXPECT_EQ(t.in("waitingRow_w2", "name")->property("text").toString(), "Codex (cloud)");
    // Scrolled into view for the picture; the window is too low for all sections at once.
    t.reveal("cloudWaiting");
    t.shoot("waiting");

    EXPECT_TRUE(t.in("recentRow_a1", "end")->isVisible());
    // The button exists in each row and is merely hidden in an inactive one, so its visibility is
    // checked and not its presence.
    EXPECT_FALSE(t.in("recentRow_a2", "end")->isVisible());
    // Only the beginning is compared, since the hour that follows depends on the local zone.
    EXPECT_TRUE(t.in("recentRow_a1", "status")->property("text").toString().startsWith(
        QString::fromUtf8("Allowed until ")));
    EXPECT_EQ(t.in("recentRow_a2", "status")->property("text").toString(),
              QString::fromUtf8("Ended early · Personal · 2 keys"));
    EXPECT_TRUE(t.in("recentRow_a2", "detail")->property("text").toString().startsWith(
        QString::fromUtf8("Approved on desk · Berlin · Germany · ")));
    EXPECT_EQ(t.in("cloudRecent", "footer")->property("text").toString(), "The last 30 days.");
    t.reveal("cloudRecent");
    t.shoot("recent");

    // End, then the dialog's End: one revoke of that row.
    t.h.fake.reply("agent_request_revoke", Reply::ok(QJsonObject{{"ok", true}}));
    t.click(t.in("recentRow_a1", "end"));
    // The dialog is searched under its row. Another row may have one of the same name, and a
    // search from the window could find that.
    QObject* confirm = t.item("recentRow_a1")->findChild<QObject*>("confirmEnd");
    ASSERT_TRUE(Harness::settle([&] { return t.opened(confirm); }));
    EXPECT_EQ(confirm->property("title").toString(), "End this approval?");
    t.click(confirm->findChild<QQuickItem*>("confirmAction"));
    ASSERT_TRUE(Harness::settle([&] { return t.h.sent("agent_request_revoke") == 1; }));
    // Gives a second revoke the time to go out, so that the list of calls below really shows a
    // single one.
    Tab::turns();
    EXPECT_EQ(sentParams(t.h.fake, "agent_request_revoke"), (QList<QJsonValue>{QJsonObject{{"id", "a1"}}}));
    EXPECT_EQ(t.h.model->error(), std::nullopt);

    // A failed revoke goes to the model's error; the row stays.
    t.h.fake.reply("agent_request_revoke", Reply::fail("api error (500): boom", "api"));
    // The dialog from the first round must be gone before the next click, or it could take the
    // click meant for the row's button.
    ASSERT_TRUE(Harness::settle([&] { return !t.opened(confirm); }));
    t.click(t.in("recentRow_a1", "end"));
    ASSERT_TRUE(Harness::settle([&] { return t.opened(confirm); }));
    t.click(confirm->findChild<QQuickItem*>("confirmAction"));
    ASSERT_TRUE(Harness::settle([&] { return t.h.model->error().has_value(); }));
    EXPECT_EQ(t.h.model->error(),
              t.h.model->accountModel().explain(AppError{"api error (500): boom", "api", QString("api error (500): boom")}));
    // The failed call was sent once and not tried again: one success and one failure make two.
    EXPECT_EQ(t.h.sent("agent_request_revoke"), 2);
    EXPECT_TRUE(t.item("recentRow_a1"));

    // Review opens the waiting request's sheet over the tab.
    t.h.model->setError(std::nullopt);
    // The form was scrolled to the recent rows for the picture. The button has to be in view again
    // for the click to land on it.
    t.reveal("review_w2");
    t.click("review_w2");
    ASSERT_TRUE(Harness::settle([&] { return t.opened(t.popup("reviewSheet")); }));
    EXPECT_EQ(CloudAgents::shared().reviewing()->id, "w2");
}

TEST(CloudAgentSettings, ANewAddressWaitsForItsReplyAndAFailureKeepsTheOld) {
    Tab t;
    t.h.fake.fallback("agent_address", Reply::ok(address_reply(first_address)));
    t.open();
    ASSERT_TRUE(Harness::settle([&] { return t.shows("envLine"); }));
    QObject* confirm = t.popup("confirmNewAddress");
    ASSERT_TRUE(confirm);
    // Held, so that the state between the confirmation and the reply can be looked at.
    t.h.fake.reply("agent_address_rotate", Reply::ok(address_reply(second_address)).hold());
    t.click("newAddress");
    ASSERT_TRUE(Harness::settle([&] { return t.opened(confirm); }));
    EXPECT_EQ(confirm->property("title").toString(), "Get a new address?");
    EXPECT_EQ(child_named<QQuickItem*>(confirm, "confirmAction")->property("text").toString(), "Get a New Address");
    t.click(confirm->findChild<QQuickItem*>("confirmAction"));
    ASSERT_TRUE(t.h.fake.waitHeld(1));
    // Disabled while the request is out, so a second press can't ask for yet another address
    // before the first has come.
    EXPECT_FALSE(t.item("newAddress")->isEnabled());
    EXPECT_TRUE(t.sections()->busy());
    EXPECT_EQ(sentParams(t.h.fake, "agent_address_rotate"), (QList<QJsonValue>{QJsonObject{{"lang", "en"}}}));
    t.h.fake.release();
    // The line changes through the reply alone, with no new load: the rotation answers with a full
    // set-up record like the load's.
    ASSERT_TRUE(Harness::settle([&] { return t.lineValue("envLine") == "TAMBREL_ACCOUNT=" + second_address; }));
    EXPECT_TRUE(t.item("newAddress")->isEnabled());

    t.h.fake.reply("agent_address_rotate", Reply::fail("api error (500): boom", "api"));
    t.click("newAddress");
    ASSERT_TRUE(Harness::settle([&] { return t.opened(confirm); }));
    t.click(confirm->findChild<QQuickItem*>("confirmAction"));
    // The failure goes to the model's error, not to the load problem beside the lines, so this is
    // the sign that the call has ended.
    ASSERT_TRUE(Harness::settle([&] { return t.h.model->error().has_value(); }));
    // A failure has to end the busy state too, or the button would stay disabled.
    EXPECT_FALSE(t.sections()->busy());
    // The address from the last rotation that worked is kept, not the one from the first load.
    EXPECT_EQ(t.lineValue("envLine"), "TAMBREL_ACCOUNT=" + second_address);
    EXPECT_TRUE(t.item("newAddress")->isEnabled());
}

TEST(CloudAgentSettings, CopyPutsTheValueAloneAndSaysCopiedForOnePause) {
    Tab t;
    t.h.fake.fallback("agent_address", Reply::ok(address_reply(first_address)));
    t.open();
    ASSERT_TRUE(Harness::settle([&] { return t.shows("envLine"); }));
    // Other text goes in first, so that finding the value afterwards proves this press put it
    // there.
    QGuiApplication::clipboard()->setText("something else");
    // Each line has a copy button of the same name, so it is taken from under its line and kept
    // for the label checks.
    QQuickItem* copy = t.in("envLine", "copy");
    t.click(copy);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "TAMBREL_ACCOUNT=" + first_address);
    EXPECT_EQ(copy->property("text").toString(), "Copied");
    EXPECT_EQ(t.in("domainLine", "copy")->property("text").toString(), "Copy") << "only the line pressed";
    // The value goes to the system clipboard directly; the layer that the harness's clipboard
    // writes through has seen no change.
    EXPECT_EQ(t.h.layer.changeCount(), 0) << "not the vault's clipboard";
    // The second press comes at 1000 ms, while the label from the first still stands. It must not
    // lengthen that pause.
    test_clock().advance(1000ms);
    t.click(copy);
    EXPECT_EQ(copy->property("text").toString(), "Copied");
    // 1000 + 499 is 1499 ms after the first press, one short of the end.
    test_clock().advance(499ms);
    Tab::turns();
    EXPECT_EQ(copy->property("text").toString(), "Copied");
    // At 1500 ms the label goes back, though the second press is only 500 ms old. A pause
    // restarted by that press would have lasted until 2500 ms.
    test_clock().advance(1ms);
    ASSERT_TRUE(Harness::settle([&] { return copy->property("text").toString() == "Copy"; }))
        << "1.5 s after the first press";
    // The label's return leaves the copied value on the clipboard.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "TAMBREL_ACCOUNT=" + first_address);
}

TEST(CloudAgentSettings, TheRefreshRunsOnlyWhileTheTabIsShown) {
    Tab t;
    t.h.fake.fallback("agent_address", Reply::ok(address_reply(first_address)));
    // The first refresh is held so that it waits for its reply and not on the clock, which lets
    // the next count leave it out.
    t.h.fake.reply("agent_requests", Reply::ok(lists({}, {})).hold());
    t.open();
    ASSERT_TRUE(t.h.fake.waitHeld(1));
    // The sleepers besides the refresh's own.
    const std::size_t others = test_clock().sleepers();
    t.h.fake.release();
    // A refresh is at rest when its request is answered and it sleeps again, one sleeper more than
    // the others. Each advance has to wait for this: a sleep begun after the clock moved would
    // count from the later time and the next step would miss it.
    const auto resting = [&](int refreshes) {
        return Harness::settle([&] {
            return t.h.sent("agent_requests") == refreshes && t.h.fake.quiet() && test_clock().sleepers() == others + 1;
        });
    };
    ASSERT_TRUE(resting(1));
    // One second short of the pause, so no second request may go out yet.
    test_clock().advance(14s);
    Tab::turns();
    EXPECT_EQ(t.h.sent("agent_requests"), 1);
    test_clock().advance(1s);
    ASSERT_TRUE(resting(2));
    test_clock().advance(15s);
    ASSERT_TRUE(resting(3));

    t.click("tab_general");
    // The view is gone after a tab change, not just hidden, and its refresh has to end with it.
    ASSERT_FALSE(t.item("cloudAgents"));
    // Two steps with turns between them: the first wakes a sleep left over from the old view, the
    // second would catch a loop that had gone back to sleep.
    test_clock().advance(15s);
    Tab::turns();
    test_clock().advance(15s);
    Tab::turns();
    EXPECT_EQ(t.h.sent("agent_requests"), 3);
    // No address was asked for while another tab was shown either.
    EXPECT_EQ(t.h.sent("agent_address"), 1);

    // Back: a new load, then its own refreshes alone.
    t.click("tab_agents");
    ASSERT_TRUE(Harness::settle([&] { return t.h.sent("agent_address") == 2; }));
    ASSERT_TRUE(Harness::settle([&] { return t.h.sent("agent_requests") == 4 && t.h.fake.quiet(); }));
    // Taken at rest and compared after one more round. An equal count means the refresh went back
    // to sleep and nothing was added beside it.
    const std::size_t after = test_clock().sleepers();
    test_clock().advance(15s);
    ASSERT_TRUE(Harness::settle([&] {
        // A loop left from the first visit would have sent as well and brought the count to 6.
        return t.h.sent("agent_requests") == 5 && t.h.fake.quiet() && test_clock().sleepers() == after;
    }));
    Tab::turns();
    EXPECT_EQ(t.h.sent("agent_requests"), 5);

    // Closing the window stops it too; opening it loads again.
    t.window->hide();
    // Hiding keeps the view, unlike a tab change, so the controller is still there and can be
    // asked directly.
    ASSERT_TRUE(Harness::settle([&] { return !t.sections()->refreshing(); }));
    test_clock().advance(15s);
    Tab::turns();
    EXPECT_EQ(t.h.sent("agent_requests"), 5);
    t.window->show();
    // Showing the window does what a return to the tab does: a third load, then a refresh at once
    // without waiting out a pause.
    ASSERT_TRUE(Harness::settle([&] { return t.h.sent("agent_address") == 3 && t.h.sent("agent_requests") == 6; }));
    EXPECT_TRUE(t.sections()->refreshing());
}

}  // namespace cloud_agent_sections_test
