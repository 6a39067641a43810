// The AI Agents tab's local sections and the allow-agents sheet in the
// Settings window, on the fake core: the time-left and description lines,
// when agents can be allowed, the recent commands, the refresh while on
// screen, ending grants, and the sheet's choices, with pictures.
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>

#include "agent_access.hpp"
#include "agent_settings.hpp"
#include "appearance.hpp"
#include "brand_color.hpp"
#include "fake_tambrel_cli.hpp"
#include "model_harness.hpp"
#include "screenshot.hpp"
#include "settings_model.hpp"
#include "settings_window.hpp"
#include "checked.hpp"

using tb::testing::element_at;

namespace local_agents_view_test {

using tb::app::AgentAccess;
using tb::app::AgentGrant;
using tb::app::AgentRun;
using tb::app::AgentSettingsModel;
using tb::app::Appearance;
using tb::app::AppModel;
using tb::testing::FakeTambrelCli;
using tb::testing::Harness;
using tb::testing::status;
using tb::testing::test_clock;

namespace {

// Handed to every picture Tab::shoot takes, light and dark alike.
const QSize tab_size(540, 520);

// The Settings window on the agents tab, on the harness's model and the
// shared local-agent model.
struct Tab {
    // Declaration order matters: parts is built from h and settings refers into parts, so h comes
    // first and is destroyed last. The engine stands before the window for the same reason, as the
    // window's items live in it.
    Harness h;
    tb::testing::SettingsParts parts{h};
    tb::app::SettingsModel& settings = parts.settings;
    // A reference to the shared object, not a copy: what a test sets here is what the window
    // shows, and what a refresh fetches can be read back here.
    AgentAccess& agents = AgentAccess::shared();
    QQmlEngine engine;
    std::unique_ptr<QQuickWindow> window;

    // The stored tab is written before open(), so the window comes up on the agents tab. With
    // unlocked false the model is left as the harness made it; a test that wants a locked vault
    // still has to reach that state itself.
    explicit Tab(bool unlocked = true) {
        h.settings.set("settingsTab", "agents");
        if (unlocked) h.reach(status(true, true));
    }
    // Drops the window while the engine, the settings and the harness still exist, then releases
    // any forced appearance, which is shared state and would outlast this test.
    ~Tab() {
        window.reset();
        Appearance::shared().force(std::nullopt);
    }
    // Call this once the model and the client are set up, and before any lookup, since item()
    // dereferences the window. It returns void because the ASSERT_ macros leave by a plain return.
    void open() {
        window = tb::testing::open_settings(engine, *h.model, settings);
        ASSERT_TRUE(window);
        ASSERT_TRUE(item("localAgents"));
        // The first refresh has run when the lines count from now.
        ASSERT_TRUE(Harness::settle([&] { return controller().now().isValid(); }));
    }
    // Looked up inside the local sections first: General, which stays
    // made, has names of its own.
    QQuickItem* item(const QString& name) const {
        // Searched for on each call, because leaving the tab removes the section and coming back
        // makes a new one, so a kept pointer could dangle. When the section is gone, in() returns
        // null and the search of the whole window still finds names such as "tab_general".
        QQuickItem* local = tb::testing::find_item(*window, "localAgents");
        if (name == QLatin1String("localAgents")) return local;
        if (QQuickItem* found = in(local, name)) return found;
        return tb::testing::find_item(*window, name);
    }
    // Depth first: a child's name is tested, then everything beneath it, before the next sibling.
    // The outer item itself is not tested. A null outer gives null, so calls can be chained, as in
    // in(item("grant_Work"), "end"), without a check in between.
    static QQuickItem* in(QQuickItem* outer, const QString& name) {
        if (!outer) return nullptr;
        for (QQuickItem* child : outer->childItems()) {
            if (child->objectName() == name) return child;
            if (auto* found = in(child, name)) return found;
        }
        return nullptr;
    }
    // A missing item reads "(none)" rather than an empty string, so it can't pass for a line that
    // is there but blank; one case of TheDescriptionLine expects exactly "".
    QString text(QQuickItem* outer, const QString& name) const {
        QQuickItem* found = in(outer, name);
        return found ? found->property("text").toString() : QStringLiteral("(none)");
    }
    // isVisible() also takes the parents into account, so an item inside a hidden section counts
    // as not shown. A missing item gives false too: EXPECT_FALSE(shows(...)) holds whether the
    // item is hidden or was not made.
    bool shows(const QString& name) const {
        QQuickItem* found = item(name);
        return found && found->isVisible();
    }
    // Fetches the model behind the section through its QML property. Nothing is checked here, so
    // the section must be on screen; after a switch to another tab this must not be called.
    AgentSettingsModel& controller() const {
        return *item("localAgents")->property("controller").value<AgentSettingsModel*>();
    }
    QQuickItem* sheet() const { return item("localAgents")->property("sheet").value<QQuickItem*>(); }
    // False both when the sheet is closed and when the property holds no object, so it can be
    // polled at any time while the tab is up.
    bool sheetUp() const {
        QObject* popup = item("localAgents")->property("sheet").value<QObject*>();
        return popup && popup->property("visible").toBool();
    }
    // The sheet as a plain object, whose "options", "choice" and "hours" the tests read by name.
    QObject* popup() const { return item("localAgents")->property("sheet").value<QObject*>(); }
    // The search starts at the sheet's contentItem instead of the local sections, and needs
    // popup() to be non-null.
    QQuickItem* inSheet(const QString& name) const {
        return in(popup()->property("contentItem").value<QQuickItem*>(), name);
    }
    // The rows of the recent commands, top to bottom.
    QList<QQuickItem*> runRows() const {
        // Layout has to finish first, since the rows are ordered by position below. EXPECT is used
        // because an ASSERT_ macro can't return from a function that has a value to give.
        EXPECT_TRUE(tb::testing::settle(*window));
        QList<QQuickItem*> rows;
        QQuickItem* recent = item("recentSection");
        // A std::function, because the lambda calls itself by name. It captures by reference and
        // is used only inside this call.
        std::function<void(QQuickItem*)> walk = [&](QQuickItem* at) {
            for (QQuickItem* child : at->childItems()) {
                if (child->objectName().startsWith("run_") && child->isVisible()) rows << child;
                walk(child);
            }
        };
        if (recent) walk(recent);
        // The order of childItems() need not be the order on screen, so the rows are sorted by y.
        // That coordinate is relative to the parent item, so the result is right for rows that
        // share a parent.
        std::sort(rows.begin(), rows.end(), [](QQuickItem* a, QQuickItem* b) { return a->y() < b->y(); });
        return rows;
    }
    void click(QQuickItem* target) { tb::testing::click(*window, target); }
    // Takes each state twice: "empty" yields "empty_light", then "empty_dark". An empty string
    // from the inner shoot means success; otherwise the returned text appears in the failure. The
    // forced appearance is released at the end, so later checks don't run in the dark one.
    void shoot(const QString& state) {
        for (bool dark : {false, true}) {
            Appearance::shared().force(dark);
            EXPECT_EQ(tb::testing::shoot(*window, "agents", state + (dark ? "_dark" : "_light"), tab_size), "")
                << state.toStdString();
        }
        Appearance::shared().force(std::nullopt);
    }
    // The time of the model's last refresh, not the system's. The time left is counted from it, so
    // expiries built as now plus some seconds give exact lines.
    QDateTime now() const { return controller().now(); }
};

// An expiry of {} makes an invalid date, which suits tests that only look at the buttons. Without
// names the row hides its names line.
AgentGrant grant(const QString& vault, QDateTime expires, int runs, QStringList names = {}) {
    AgentGrant g;
    g.vault = vault;
    g.expires = std::move(expires);
    g.runs = runs;
    g.names = std::move(names);
    return g;
}

// An exit of nullopt is a run with no exit code, which differs from 0: the description then says
// nothing about the outcome. An empty place is left out of that line as well.
AgentRun run(int id, QString event, std::optional<int> exit, QString at = "2026-05-01T10:00:00Z",
             QString client = "claude-code", QString place = {}, QString command = "npm test") {
    AgentRun r;
    r.id = id;
    r.event = std::move(event);
    r.exit = exit;
    r.at = std::move(at);
    r.client = std::move(client);
    r.place = std::move(place);
    r.command = std::move(command);
    return r;
}

// The id differs from the name ("Work" gets "v-Work"), so a grant command carrying "-p Work" shows
// that the name was passed and not the id.
tb::app::Vault vault(const QString& name, int count, bool isDefault = false) {
    tb::app::Vault v;
    v.id = "v-" + name;
    v.name = name;
    v.count = count;
    v.isDefault = isDefault;
    return v;
}

}  // namespace

TEST(LocalAgentsTab, WithNothingAllowedOrRunEachSectionSaysSo) {
    Tab t;
    t.open();
    EXPECT_TRUE(t.shows("noGrants"));
    EXPECT_TRUE(t.shows("noRuns"));
    EXPECT_FALSE(t.shows("endAll"));
    EXPECT_FALSE(t.shows("problem"));
    EXPECT_FALSE(t.shows("cliAppOff"));
    EXPECT_EQ(t.item("noGrants")->property("text").toString(), "No agent can use your secrets right now.");
    // The footer names the command in the fixed font, as plain words.
    const QString footer = t.text(t.item("allowedNowSection"), "footer");
    // The match begins at the closing bracket of the font tag, so it doesn't depend on the tag's
    // attributes; the face has its own check. No backtick may be left, or the name would show with
    // its raw marks.
    EXPECT_TRUE(footer.contains(">tambrel run</font>")) << footer.toStdString();
    EXPECT_TRUE(footer.contains("face=\"DejaVu Sans Mono\"")) << footer.toStdString();
    EXPECT_FALSE(footer.contains("`"));
    // The switch shows the stored setting and stores a change.
    QQuickItem* lockSwitch = Tab::in(t.item("endOnLock"), "switch");
    ASSERT_TRUE(lockSwitch);
    EXPECT_TRUE(lockSwitch->property("checked").toBool());
    t.shoot("empty");
    // Clicked only after the picture, which therefore shows the switch on. Each click is checked
    // in the store, and the first also through the settings model.
    t.click(lockSwitch);
    EXPECT_EQ(t.h.settings.value("agentEndOnLock"), QJsonValue(false));
    EXPECT_FALSE(t.settings.agentEndOnLock());
    t.click(lockSwitch);
    EXPECT_EQ(t.h.settings.value("agentEndOnLock"), QJsonValue(true));
}

TEST(LocalAgentsTab, GrantsShowTheirTimeLeftAndRunsNewestFirst) {
    Tab t;
    t.open();
    const QDateTime now = t.now();
    // Seconds are dropped: 7 h 59 min 30 s reads "7h 59m". The second grant, 2 days, 3 hours and
    // 50 seconds, reads "2d 3h", and its three runs replace "not used yet".
    t.agents.setGrants({grant("Work", now.addSecs(7 * 3600 + 59 * 60 + 30), 0),
                        grant("Side Project", now.addSecs(2 * 86400 + 3 * 3600 + 50), 3, {"API_KEY", "DATABASE_URL"})});
    t.agents.setRuns({run(4, "run", 0, "2026-05-01T10:04:00Z", "claude-code", "dev", "npm run deploy -- --env staging"),
                      run(2, "refused", 2, "2026-05-01T10:02:00Z", "codex", "", "cat .env"),
                      run(0, "run", 1, "2026-05-01T10:00:00Z", "claude-code", "dev, test", "pytest -x")});
    ASSERT_TRUE(Harness::settle([&] { return t.item("grant_Work") && t.item("grant_Side Project"); }));
    EXPECT_EQ(t.text(t.item("grant_Work"), "left"), "7h 59m left · not used yet");
    EXPECT_EQ(t.text(t.item("grant_Side Project"), "left"), "2d 3h left · commands run: 3");
    EXPECT_EQ(t.text(t.item("grant_Side Project"), "names"), "API_KEY, DATABASE_URL");
    // The names item exists even for a grant without names and is merely hidden, so in() finds it
    // and isVisible() can be asked.
    EXPECT_FALSE(Tab::in(t.item("grant_Work"), "names")->isVisible());
    EXPECT_FALSE(t.shows("noGrants"));
    EXPECT_TRUE(t.shows("endAll"));
    const auto rows = t.runRows();
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0]->objectName(), "run_4");
    EXPECT_EQ(rows[2]->objectName(), "run_0");
    EXPECT_EQ(t.text(rows[1], "command"), "cat .env");
    // Eliding in the middle keeps both the start and the end of a long command readable.
    EXPECT_EQ(Tab::in(rows[0], "command")->property("elide").toInt(), int(Qt::ElideMiddle));
    t.shoot("grants");
    // Scrolled to the commands.
    tb::testing::reveal(*t.window, t.item("recentSection"));
    t.shoot("grants_runs");

    // The failed grant's reason in red, then the notice while the command
    // line may not use the vault.
    t.agents.setProblem(QString("That vault is locked in the client."));
    tb::testing::reveal(*t.window, t.item("allowedNowSection"));
    ASSERT_TRUE(t.shows("problem"));
    EXPECT_EQ(t.item("problem")->property("color").value<QColor>(), tb::app::BrandColor::shared().red());
    t.shoot("problem");
    t.agents.setProblem(std::nullopt);
    t.settings.setCliApp(false);
    ASSERT_TRUE(t.shows("cliAppOff"));
    EXPECT_EQ(t.item("cliAppOff")->property("text").toString(),
              "Turn on “Let the tambrel command use this vault” under General first.");
    EXPECT_FALSE(t.shows("problem"));
    t.shoot("cli_off");

    // One grant: no End All.
    t.agents.setGrants({grant("Work", now.addSecs(3600), 0)});
    ASSERT_TRUE(Harness::settle([&] { return !t.shows("endAll"); }));
    EXPECT_TRUE(t.shows("allow"));
}

TEST(LocalAgentsTab, TheTimeLeftLine) {
    Tab t;
    t.open();
    const QDateTime now = t.now();
    struct Case {
        QDateTime expires;
        int runs;
        const char* line;
    };
    // The rules behind the lines: whole minutes, rounded down, and never less than 1m, so 59
    // seconds, an expiry ten minutes ago and the distant past all read "1m left". At most two
    // units are shown and zero ones are skipped: 3661 seconds give "1h 1m", and 2 days 5 minutes
    // give "2d 5m" with no hours.
    const Case cases[] = {
        {now.addSecs(-600), 0, "1m left · not used yet"},
        {AgentGrant::distantPast(), 0, "1m left · not used yet"},
        {now.addSecs(59), 0, "1m left · not used yet"},
        {now.addSecs(119), 3, "1m left · commands run: 3"},
        {now.addSecs(3600), 0, "1h left · not used yet"},
        {now.addSecs(3600 + 61), 1, "1h 1m left · commands run: 1"},
        {now.addSecs(7 * 3600 + 59 * 60 + 59), 0, "7h 59m left · not used yet"},
        {now.addSecs(2 * 86400 + 3 * 3600 + 59 * 60), 12, "2d 3h left · commands run: 12"},
        // Two units that are not zero, the largest first.
        {now.addSecs(2 * 86400 + 5 * 60), 0, "2d 5m left · not used yet"},
        {now.addSecs(7 * 86400), 0, "7d left · not used yet"},
    };
    for (const auto& c : cases) {
        t.agents.setGrants({grant("Work", c.expires, c.runs)});
        ASSERT_TRUE(Harness::settle([&] { return t.item("grant_Work"); }));
        EXPECT_EQ(t.text(t.item("grant_Work"), "left"), c.line);
        // The same line computed directly with the same now, so a mismatch tells whether the
        // function or its display is off.
        EXPECT_EQ(AgentSettingsModel::left(element_at(t.agents.grants(), 0), now), c.line);
        // Every case uses the vault name "Work". Emptying the list and waiting for the row to go
        // ensures that the next pass reads a new row, not the one from the case before.
        t.agents.setGrants({});
        ASSERT_TRUE(Harness::settle([&] { return !t.item("grant_Work"); }));
    }
}

TEST(LocalAgentsTab, TheDescriptionLine) {
    Tab t;
    t.open();
    struct Case {
        AgentRun run;
        const char* line;
    };
    // The parts are time, client, place and outcome, and an empty part disappears together with
    // its separator. "refused" wins over an exit code, as the first case with exit 3 shows.
    // Otherwise 0 reads "finished", any other code "exit N", negative ones included, and no code
    // adds nothing, so a run with all parts empty gives an empty line.
    const Case cases[] = {
        {run(0, "refused", 3, "10:00", "codex", "dev"), "10:00 · codex · dev · refused"},
        {run(0, "run", std::nullopt, "10:00", "codex", "dev"), "10:00 · codex · dev"},
        {run(0, "run", 2, "10:00", "codex"), "10:00 · codex · exit 2"},
        {run(0, "run", -1, "10:00", "codex"), "10:00 · codex · exit -1"},
        {run(0, "run", 0, "10:00", "codex", "dev, ci"), "10:00 · codex · dev, ci · finished"},
        {run(0, "run", 0, "", "", ""), "finished"},
        {run(0, "refused", std::nullopt, "", "", ""), "refused"},
        {run(0, "run", std::nullopt, "", "", ""), ""},
    };
    for (const auto& c : cases) {
        t.agents.setRuns({c.run});
        ASSERT_TRUE(Harness::settle([&] { return t.runRows().size() == 1; }));
        EXPECT_EQ(t.text(element_at(t.runRows(), 0), "description"), c.line);
        // The rows all have id 0, so the list is emptied before the next case to keep the old row
        // from satisfying its wait.
        t.agents.setRuns({});
        ASSERT_TRUE(Harness::settle([&] { return t.runRows().isEmpty(); }));
    }
}

TEST(LocalAgentsTab, OnlyTheTwentyNewestRunsAreListed) {
    Tab t;
    t.open();
    QList<AgentRun> runs;
    // Twenty-five runs, ids 24 down to 0, already newest first. A limit of twenty keeps 24 to 5
    // and drops the five oldest, 4 to 0.
    for (int id = 24; id >= 0; --id) runs << run(id, "run", 0, {}, {}, {}, QString("step %1").arg(id));
    t.agents.setRuns(runs);
    ASSERT_TRUE(Harness::settle([&] { return !t.runRows().isEmpty(); }));
    const auto rows = t.runRows();
    ASSERT_EQ(rows.size(), 20);
    EXPECT_EQ(rows.first()->objectName(), "run_24");
    EXPECT_EQ(rows.last()->objectName(), "run_5");
}

// "Allow Agents…" needs the client, the command line's switch, an open
// vault and no grant under way; it goes off at once when the vault locks.
TEST(LocalAgentsTab, AllowingNeedsAllFourConditions) {
    struct Case {
        const char* name;
        bool client, cliApp, unlocked, granting, enabled;
    };
    // The first row meets every condition; each of the others breaks exactly one, so a failure
    // points at that condition.
    const Case cases[] = {
        {"all", true, true, true, false, true},      {"no client", false, true, true, false, false},
        {"switch off", true, false, true, false, false}, {"locked", true, true, false, false, false},
        {"granting", true, true, true, true, false},
    };
    for (const auto& c : cases) {
        // Declared before the Tab, so the fake outlives it, and made anew for each case. The empty
        // replies keep a refresh from bringing in grants or runs.
        FakeTambrelCli cli;
        cli.reply("status", "[]");
        cli.reply("log", "[]");
        Tab t(c.unlocked);
        // A vault that exists but is locked, as opposed to a model that has not been told anything
        // yet.
        if (!c.unlocked) t.h.reach(status(true, false));
        if (c.client) t.agents.setClient(FakeTambrelCli::path());
        t.settings.setCliApp(c.cliApp);
        // Set by hand, so the state of a grant under way is there without a grant command running.
        t.agents.setGranting(c.granting);
        t.open();
        EXPECT_EQ(t.item("allow")->isEnabled(), c.enabled) << c.name;
        EXPECT_EQ(t.shows("cliAppOff"), !c.cliApp) << c.name;
        if (c.enabled) {
            // No settle follows: the button has to be off as soon as the model is locked, not
            // after a later turn of the event loop.
            t.h.reach(status(true, false));
            EXPECT_FALSE(t.item("allow")->isEnabled()) << "locked while shown";
        }
        t.agents.setGranting(false);
        // End and End All stay enabled in every case.
        t.agents.setGrants({grant("A", {}, 0), grant("B", {}, 0)});
        ASSERT_TRUE(Harness::settle([&] { return t.shows("endAll"); }));
        EXPECT_TRUE(t.item("endAll")->isEnabled()) << c.name;
        EXPECT_TRUE(Tab::in(t.item("grant_A"), "end")->isEnabled()) << c.name;
    }
}

TEST(LocalAgentsTab, ItRefreshesEveryFifteenSecondsWhileShown) {
    FakeTambrelCli cli;
    cli.reply("status", R"([{"vault": "Work", "expires_at": "2030-01-01T00:00:00Z"}])");
    cli.reply("log", R"([{"event": "run", "command": "ls"}])");
    Tab t;
    t.agents.setClient(FakeTambrelCli::path());
    t.open();
    // A refresh has completed, and the loop sleeps, once the tab's time is
    // the clock's.
    const auto refreshed = [&] { return t.controller().now() == test_clock().wall(); };
    ASSERT_TRUE(Harness::settle(refreshed));
    ASSERT_TRUE(Harness::settle([&] { return t.item("grant_Work") && t.runRows().size() == 1; }));
    EXPECT_EQ(cli.count("status"), 1);
    EXPECT_EQ(cli.count("log"), 1);
    // One millisecond short of the interval. The step of 1 ms below completes the 15,000, which
    // pins the interval from both sides.
    test_clock().advance(std::chrono::milliseconds(14'999));
    // That nothing happens can't be waited for with settle, so real time passes here to give a
    // refresh that came too early the chance to be counted.
    QTest::qWait(20);
    EXPECT_EQ(cli.count("status"), 1);
    test_clock().advance(std::chrono::milliseconds(1));
    // Both conditions must hold before the clock moves again. If it advanced before the loop was
    // asleep, the next fifteen seconds would be counted from the later time and the third refresh
    // would not come.
    ASSERT_TRUE(Harness::settle([&] { return refreshed() && cli.count("log") == 2; }));
    test_clock().advance(std::chrono::seconds(15));
    ASSERT_TRUE(Harness::settle([&] { return refreshed() && cli.count("log") == 3; }));
    EXPECT_EQ(cli.count("status"), 3);
    // Another tab: the tab's model goes, and no refresh follows.
    t.click(t.item("tab_general"));
    ASSERT_TRUE(Harness::settle([&] { return !tb::testing::find_item(*t.window, "localAgents"); }));
    // Three separate steps, each long enough to set off a refresh if the loop were still running.
    for (int i = 0; i < 3; ++i) test_clock().advance(std::chrono::seconds(15));
    QTest::qWait(50);
    EXPECT_EQ(cli.count("status"), 3);
    // Back again: a refresh at once.
    t.click(t.item("tab_agents"));
    // The clock is not advanced here, so the fourth refresh can only come from the tab being shown
    // again.
    ASSERT_TRUE(Harness::settle([&] { return cli.count("log") == 4; }));
}

// A refresh under way when the tab is left completes; none starts after.
TEST(LocalAgentsTab, HiddenMidRefreshTheRefreshCompletes) {
    FakeTambrelCli cli;
    cli.reply("status", R"([{"vault": "Work"}])");
    cli.reply("log", "[]");
    Harness h;
    h.reach(status(true, true));
    AgentAccess::shared().setClient(FakeTambrelCli::path());
    // The model is built by hand, without a window, so the test decides when it is shown, hidden
    // and destroyed.
    auto model = std::make_unique<AgentSettingsModel>();
    model->setModel(h.model.get());
    model->shown();
    // Called right after shown(), with no turn of the event loop in between, so the refresh has
    // started but can't have finished. Its grants must still arrive in the shared object.
    model->hidden();
    ASSERT_TRUE(Harness::settle([&] { return AgentAccess::shared().grants().size() == 1; }));
    ASSERT_TRUE(Harness::settle([&] { return cli.count("log") == 1; }));
    // Twice the interval, so a loop that survived hidden() would raise the count.
    test_clock().advance(std::chrono::seconds(30));
    QTest::qWait(50);
    EXPECT_EQ(cli.count("status"), 1);
    // Gone counts as hidden.
    model->shown();
    ASSERT_TRUE(Harness::settle([&] { return cli.count("log") == 2; }));
    // Destroyed without a call to hidden(); the final count of 2 is one refresh for each shown()
    // and none after.
    model.reset();
    test_clock().advance(std::chrono::seconds(30));
    QTest::qWait(50);
    EXPECT_EQ(cli.count("status"), 2);
}

TEST(LocalAgentsTab, EndAndEndAllRevoke) {
    FakeTambrelCli cli;
    cli.reply("status", R"([{"vault": "Work"}, {"vault": "Home"}])");
    cli.reply("log", "[]");
    Tab t;
    t.agents.setClient(FakeTambrelCli::path());
    t.open();
    ASSERT_TRUE(Harness::settle([&] { return t.item("grant_Home") && t.shows("endAll"); }));
    // The second grant in the list, so a button that always ended the first one would be noticed.
    t.click(Tab::in(t.item("grant_Home"), "end"));
    ASSERT_TRUE(Harness::settle([&] { return cli.count("revoke") == 1; }));
    // The fake goes on answering status with both vaults after a revoke, as its reply was fixed at
    // the start.
    t.click(t.item("endAll"));
    ASSERT_TRUE(Harness::settle([&] { return cli.count("revoke") == 2; }));
    QList<QStringList> revokes;
    // Element 0 is "agent" and element 1 the subcommand. value(1) gives an empty string for a
    // shorter list instead of going out of bounds.
    for (const QStringList& r : cli.runs())
        if (r.value(1) == "revoke") revokes << r;
    // End names its vault with -p; End All sends no vault at all.
    EXPECT_EQ(revokes, (QList<QStringList>{{"agent", "revoke", "-p", "Home"}, {"agent", "revoke"}}));
}

// The sheet on a tab whose client is the fake one.
struct SheetTab : Tab {
    // A member of the derived class, so it is made after the Tab and destroyed before it. The
    // client is therefore set in the constructor body, when the fake exists, and still ahead of
    // open(), whose first refresh uses it.
    FakeTambrelCli fake;
    SheetTab() {
        fake.reply("status", "[]");
        fake.reply("log", "[]");
        agents.setClient(FakeTambrelCli::path());
    }
    // Needs open() first and a vault that is unlocked with no grant under way, since a disabled
    // button would not bring the sheet up.
    void present() {
        ASSERT_TRUE(item("allow")->isEnabled());
        click(item("allow"));
        ASSERT_TRUE(Harness::settle([&] { return sheetUp(); }));
    }
    QStringList listed() const {
        QStringList out;
        for (const QVariant& v : popup()->property("options").toList()) out << v.toMap().value("title").toString();
        return out;
    }
    QString shownVault() const { return inSheet("vault")->property("displayText").toString(); }
    QString shownHours() const { return inSheet("hours")->property("displayText").toString(); }
    // Setting currentIndex from code doesn't emit activated, which a combo box sends only when the
    // user picks. The signal is therefore raised by hand, after the index, so that the sheet's
    // handler sees the new choice.
    void choose(const char* combo, int index) {
        QQuickItem* box = inSheet(combo);
        box->setProperty("currentIndex", index);
        QMetaObject::invokeMethod(box, "activated", Q_ARG(int, index));
    }
    QList<QStringList> grants() const {
        QList<QStringList> out;
        for (const QStringList& r : fake.runs())
            if (r.value(1) == "grant") out << r;
        return out;
    }
};

TEST(AllowAgentsSheet, ListsTheVaultsWithItemsAndPicksTheFirst) {
    SheetTab t;
    // The vault without items comes first in the model, so the default choice must be the first
    // one listed, Work, and not simply the first vault.
    t.h.model->setVaults({vault("Empty", 0), vault("Work", 4), vault("Home", 2)});
    t.open();
    t.present();
    EXPECT_EQ(t.listed(), (QStringList{"Work", "Home"}));
    EXPECT_EQ(t.popup()->property("choice").toString(), "Work");
    EXPECT_EQ(t.shownVault(), "Work");
    EXPECT_EQ(t.shownHours(), "8 hours");
    EXPECT_EQ(t.popup()->property("width").toInt(), 420);
    EXPECT_EQ(t.inSheet("explanation")->property("text").toString(),
              "Agents on this computer can run commands with these secrets until the time is up. They get the "
              "output with values masked.");
    t.shoot("sheet");
    // Untouched: eight hours of the first vault, and the sheet is gone
    // before the grant ends.
    t.fake.hang("grant");
    t.click(t.inSheet("continue"));
    // The pid appears once the command has started, so the checks below run during the grant and
    // not before it.
    ASSERT_TRUE(Harness::settle([&] { return t.fake.pid("grant").has_value(); }));
    EXPECT_FALSE(t.sheetUp());
    EXPECT_TRUE(t.agents.granting());
    EXPECT_FALSE(t.item("allow")->isEnabled());
    ::kill(pid_t(*t.fake.pid("grant")), SIGKILL);
    ASSERT_TRUE(Harness::settle([&] { return !t.agents.granting(); }));
    EXPECT_EQ(t.grants(), (QList<QStringList>{{"agent", "grant", "-p", "Work", "--ttl", "8h"}}));
    // The killed command gives no reason of its own, so the general sentence is shown, and the
    // button is free for another try.
    EXPECT_EQ(t.agents.problemText(), "Agents weren't allowed.");
    EXPECT_TRUE(t.item("allow")->isEnabled());
    EXPECT_TRUE(t.shows("problem"));
}

TEST(AllowAgentsSheet, TheChoicesReachTheGrant) {
    SheetTab t;
    // The default vault is titled "Personal" in the sheet, while the command must carry its real
    // name, "personal".
    t.h.model->setVaults({vault("personal", 3, true), vault("Work", 4)});
    t.open();
    t.present();
    EXPECT_EQ(t.listed(), (QStringList{"Personal", "Work"}));
    EXPECT_EQ(t.shownVault(), "Personal");
    t.choose("hours", 3);
    EXPECT_EQ(t.shownHours(), "7 days");
    // The sheet holds the time in hours: 7 days are 7 × 24 = 168, which become "168h" in the
    // command.
    EXPECT_EQ(t.popup()->property("hours").toInt(), 168);
    // Return continues.
    QTest::keyClick(t.window.get(), Qt::Key_Return);
    ASSERT_TRUE(Harness::settle([&] { return !t.sheetUp(); }));
    // granting() is false before a grant starts as well as after it ends, so the wait also asks
    // for a recorded command.
    ASSERT_TRUE(Harness::settle([&] { return !t.grants().isEmpty() && !t.agents.granting(); }));
    EXPECT_EQ(t.grants(), (QList<QStringList>{{"agent", "grant", "-p", "personal", "--ttl", "168h"}}));
    EXPECT_EQ(t.agents.problem(), std::nullopt);

    // Each showing starts afresh; the second vault for a day.
    t.present();
    EXPECT_EQ(t.shownHours(), "8 hours");
    t.choose("vault", 1);
    t.choose("hours", 2);
    t.click(t.inSheet("continue"));
    // The first grant is still in the fake's record, so the second one is there when the size
    // reaches 2.
    ASSERT_TRUE(Harness::settle([&] { return t.grants().size() == 2 && !t.agents.granting(); }));
    EXPECT_EQ(element_at(t.grants(), 1), (QStringList{"agent", "grant", "-p", "Work", "--ttl", "24h"}));
}

TEST(AllowAgentsSheet, EscapeCancelsAndAVanishedOrMissingVaultSendsNothing) {
    SheetTab t;
    t.h.model->setVaults({vault("Work", 4), vault("Home", 1)});
    t.open();
    t.present();
    QTest::keyClick(t.window.get(), Qt::Key_Escape);
    ASSERT_TRUE(Harness::settle([&] { return !t.sheetUp(); }));
    // Cancel does the same.
    t.present();
    t.click(t.inSheet("cancel"));
    ASSERT_TRUE(Harness::settle([&] { return !t.sheetUp(); }));

    // The chosen vault leaves the model while the sheet is up.
    t.present();
    t.choose("vault", 1);
    // Home, the chosen vault, is gone, so neither Return nor Continue may send a grant, for Home
    // or for Work in its place. The sheet stays up for a new choice.
    t.h.model->setVaults({vault("Work", 4)});
    QTest::keyClick(t.window.get(), Qt::Key_Return);
    t.click(t.inSheet("continue"));
    QTest::qWait(50);
    EXPECT_TRUE(t.sheetUp());
    // No vault holds items: nothing to choose, Continue stays off.
    t.h.model->setVaults({vault("Work", 0)});
    t.click(t.inSheet("cancel"));
    ASSERT_TRUE(Harness::settle([&] { return !t.sheetUp(); }));
    t.present();
    EXPECT_TRUE(t.listed().isEmpty());
    EXPECT_EQ(t.popup()->property("choice").toString(), "");
    EXPECT_FALSE(t.inSheet("continue")->isEnabled());
    // Return is a way to continue that doesn't pass through the button, so it is tried separately
    // from the button's disabled state.
    QTest::keyClick(t.window.get(), Qt::Key_Return);
    QTest::qWait(50);
    EXPECT_TRUE(t.sheetUp());
    // Covers the whole test: neither the two cancelled sheets, nor the vanished vault, nor the
    // empty list sent a grant.
    EXPECT_TRUE(t.grants().isEmpty());
    EXPECT_EQ(t.fake.count("grant"), 0);
}

}  // namespace local_agents_view_test
