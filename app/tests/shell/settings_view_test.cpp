// The Settings window on the fake core and a settings file of its own: the
// tabs and their sizes, the General tab's switches and what each change
// starts, the command-line rows, AutoFill and erasing, with pictures.
#include <QJSValue>
#include <QJsonArray>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

#include "appearance.hpp"
#include "command_line_tool.hpp"
#include "desktop_services.hpp"
#include "recording_autofill.hpp"
#include "fake_panel_layer.hpp"
#include "menu_bar_item.hpp"
#include "model_harness.hpp"
#include "quick_search.hpp"
#include "screenshot.hpp"
#include "settings_model.hpp"
#include "teams_view.hpp"
#include "workspace_views.hpp"
#include "settings_window.hpp"
#include "site_icons.hpp"
#include "task_wait.hpp"

namespace settings_view_test {

using tb::app::AppModel;
using tb::app::Appearance;
using tb::app::Autofill;
using tb::app::CallLog;
using tb::app::CommandLineTool;
using tb::app::MenuBarItem;
using tb::app::QuickSearch;
using tb::app::Services;
using tb::app::SettingsModel;
using tb::app::SiteIcons;
using tb::testing::FakeCore;
using tb::testing::Harness;
using tb::testing::status;
using Reply = FakeCore::Reply;
namespace fs = std::filesystem;

namespace {

// General is taller than the other tabs; the width is the same, so switching tabs changes the
// window's height alone.
const QSize general_size(540, 740);
const QSize other_size(540, 520);

QString q(const fs::path& p) { return QString::fromStdString(p.string()); }

// A program folder with an executable client, and the link's folder.
struct LinkDesk {
    tb::testing::TempDir dir;
    fs::path client = dir.path() / "app" / "helpers" / "tambrel";
    fs::path bin = dir.path() / "bin";
    fs::path link = bin / "tambrel";
    LinkDesk() {
        fs::create_directories(client.parent_path());
        fs::create_directories(bin);
        std::ofstream(client) << "#!/bin/sh\n";
        // Without the execute bit the tool would take the client as Missing and the row would be
        // gone. bin exists and the link does not, so a fresh LinkDesk starts as "Not installed".
        fs::permissions(client, fs::perms::owner_all);
    }
};

// The window on the harness's model, with every part it drives its own.
struct Pane {
    // The order of the members matters: search, icons and settings are built from the harness's
    // model and settings, so h comes first and is destroyed last. desk stands before cli, which
    // takes its paths.
    Harness h;
    tb::testing::FakePanelLayer layer;
    QuickSearch search{{*h.model, tb::testing::test_clock(), h.clipboard, layer}, nullptr};
    LinkDesk desk;
    QStringList scripts;
    CommandLineTool::Outcome outcome{126, {}};
    // Unlike in the tool's own tests, no answer is passed for whether the folder may be changed.
    // The tool decides from the real one: with bin in place it acts itself, with bin gone it calls
    // this runner.
    CommandLineTool cli{{q(desk.client), q(desk.link), q(desk.bin)},
                        [this](const QString& script) {
                            scripts << script;
                            return outcome;
                        },
                        nullptr};
    SiteIcons icons{h.settings, nullptr};
    tb::testing::RecordedServices services;
    tb::testing::RecordingAutofill autofill;
    SettingsModel settings{{h.settings, search, cli, icons, services, autofill}, nullptr};
    QQmlEngine engine;
    // Declared after engine and settings, so the window is destroyed before either of them.
    std::unique_ptr<QQuickWindow> window;

    // Apart from the constructor, so that a test can store settings, set up the link or bring the
    // model to a phase before the window first shows. It returns void because ASSERT_TRUE needs
    // that.
    void open() {
        window = tb::testing::open_settings(engine, *h.model, settings);
        ASSERT_TRUE(window);
    }
    QQuickItem* item(const QString& name) const { return tb::testing::find_item(*window, name); }
    // Several rows have a child called "switch", and sections a "footer", so a name alone is not
    // enough; the outer item picks out the right one.
    QQuickItem* in(const QString& outer, const QString& name) const {
        return tb::testing::find_under(*window, outer, name);
    }
    bool shows(const QString& name) const { return tb::testing::shows(*window, name); }
    QString text(const QString& name) const { return item(name)->property("text").toString(); }
    QString footer(const QString& section) const { return in(section, "footer")->property("text").toString(); }
    // The view's tags are a JavaScript array, which the property hands to C++ as a QJSValue. It
    // becomes a variant and then a string list so that tests can compare it whole.
    QStringList tags() const { return item("settingsView")->property("tags").value<QJSValue>().toVariant().toStringList(); }
    void click(QQuickItem* target) { tb::testing::click(*window, target); }
    void reveal(QQuickItem* target) { tb::testing::reveal(*window, target); }
    void toggle(const QString& row) { click(in(row, "switch")); }
    bool on(const QString& row) const { return in(row, "switch")->property("checked").toBool(); }
    // Both appearances.
    void shoot(const QString& state, QSize size) {
        for (bool dark : {false, true}) {
            // The appearance is one shared object, so the forced value would carry over into the
            // next test if it were not reset after the loop.
            Appearance::shared().force(dark);
            EXPECT_EQ(tb::testing::shoot(*window, "settings", state + (dark ? "_dark" : "_light"), size), "") << state.toStdString();
        }
        Appearance::shared().force(std::nullopt);
    }
};

// Gives a status reply with n complete grants. All four fields are filled in because an entry with
// just a session does not count as a grant.
QJsonObject grants(int n) {
    QJsonArray list;
    for (int i = 0; i < n; ++i) list.append(QJsonObject{{"session", QString::number(i)}, {"scope", "shell"},
                                                        {"program", "/usr/bin/bash"}, {"minutes_left", 9}});
    return {{"listening", true}, {"grants", list}};
}

}  // namespace

TEST(SettingsTabs, TeamsWaitsForTheSignInAndEachTabHasItsHeight) {
    Pane p;
    p.h.settings.set("settingsTab", "teams");
    p.h.reach(status(true, false));
    p.open();
    EXPECT_EQ(p.window->size(), general_size);
    EXPECT_EQ(p.window->title(), "General");
    EXPECT_EQ(p.tags(), (QStringList{"general", "account", "agents", "emergency", "data"}));
    EXPECT_TRUE(p.shows("general"));
    // Falling back to General does not overwrite the stored choice. That is why the sign-in below
    // brings up Members without a click.
    EXPECT_EQ(p.h.settings.text("settingsTab"), "teams");
    p.shoot("general_locked", general_size);

    // Signing in adds Members and shows it, as stored.
    p.h.reach(status(true, false, QString("ann@example.com")));
    ASSERT_TRUE(Harness::settle([&] { return p.window->title() == "Members"; }));
    EXPECT_EQ(p.tags(), (QStringList{"general", "account", "teams", "agents", "emergency", "data"}));
    EXPECT_EQ(p.window->size(), other_size);
    EXPECT_FALSE(p.shows("general"));
    ASSERT_TRUE(p.item("page"));
    // The members tab refreshes: no workspace from the server, so the
    // spinner turns into the note.
    QQuickItem* members = p.item("teamsView");
    ASSERT_TRUE(members);
    ASSERT_TRUE(Harness::settle([&] { return !members->property("loading").toBool(); }));
    ASSERT_TRUE(Harness::settle([&] { return p.shows("unreachable"); }));
    p.shoot("members", other_size);

    // The agents tab loads the account's agent address.
    p.h.fake.fallback("agent_address", Reply::ok(QJsonObject{
        {"address", "tba_abcdefghijklmnopqrstuvwxyz"},
        {"setup", QJsonObject{{"script", "curl -fsSL https://tambrel.io/install.sh | sh && tambrel agent setup claude-code"},
                              {"domain", "tambrel.io"},
                              {"env", "TAMBREL_ACCOUNT=tba_abcdefghijklmnopqrstuvwxyz"}}}}));
    // A click selects and stores the tab; the window follows its height.
    const std::tuple<const char*, const char*, QSize> clicks[] = {
        {"agents", "AI Agents", other_size}, {"account", "Account", other_size}, {"emergency", "Emergency", other_size},
        {"data", "Import & Export", other_size}, {"general", "General", general_size}};
    // The window stands on Members here, so each click is a real change of tab. General comes
    // last, where the height has to grow back from 520 to 740.
    for (const auto& [tag, title, size] : clicks) {
        p.click(p.item(QString("tab_") + tag));
        EXPECT_EQ(p.h.settings.text("settingsTab"), tag);
        EXPECT_EQ(p.window->title(), title);
        EXPECT_EQ(p.window->size(), size) << tag;
        if (QString(tag) == "agents") {
            // envLine appears once agent_address is answered, so waiting for it keeps a
            // half-loaded page out of the picture.
            ASSERT_TRUE(Harness::settle([&] { return p.shows("envLine"); }));
            p.shoot("agents", other_size);
        }
        // The emergency tab reads the window's model: signed in, it loads.
        if (QString(tag) == "emergency") EXPECT_TRUE(Harness::settle([&] { return p.h.sent("emergency_list") == 1; }));
    }
    // Signing out again falls back to General only while "teams" is stored.
    p.click(p.item("tab_teams"));
    EXPECT_EQ(p.window->title(), "Members");
    p.h.reach(status(true, false));
    ASSERT_TRUE(Harness::settle([&] { return p.window->title() == "General"; }));
    EXPECT_EQ(p.window->size(), general_size);
    EXPECT_EQ(p.h.settings.text("settingsTab"), "teams");
}

// With the window already open: "Manage Members" of the switcher shows the
// Members tab, the members tab's sign-in button the Account tab.
TEST(SettingsTabs, TheSwitcherAndTheMembersTabChooseTheShownTab) {
    Pane p;
    p.h.reach(status(true, false, QString("ann@example.com")));
    tb::app::Workspace team;
    team.id = "w-acme";
    team.name = "Acme";
    team.plan = "team";
    team.role = "admin";
    p.h.model->setWorkspaces({team});
    p.h.model->setCurrentWorkspace("w-acme");
    p.open();
    EXPECT_EQ(p.window->title(), "General");
    // This menu and the TeamsViewModel below are the test's own, not the window's. What ties them
    // to the window is the AppModel they are all given.
    tb::app::WorkspaceMenuModel menu;
    menu.setModel(p.h.model.get());
    ASSERT_TRUE(menu.showsMembers());
    menu.manageMembers();
    ASSERT_TRUE(Harness::settle([&] { return p.window->title() == "Members"; }));
    tb::app::TeamsViewModel members;
    members.setModel(p.h.model.get());
    members.signIn();
    ASSERT_TRUE(Harness::settle([&] { return p.window->title() == "Account"; }));
}

TEST(SettingsTabs, AnUnknownTagShowsGeneral) {
    struct Case {
        const char* stored;
        bool signedIn;
        const char* shown;
    };
    const Case cases[] = {{"general", false, "general"}, {"teams", false, "general"}, {"teams", true, "teams"},
                          {"data", false, "data"},       {"Data", false, "general"},  {"", true, "general"},
                          {"agents ", true, "general"}};
    // Tags match exactly: "Data" and "agents " with its blank are unknown and give General, as the
    // empty string does. "teams" counts only with signedIn true.
    for (const auto& c : cases) EXPECT_EQ(SettingsModel::shownTab(c.stored, c.signedIn), c.shown) << c.stored;
    Pane p;
    p.h.settings.set("settingsTab", 3);
    EXPECT_EQ(p.settings.tab(), "general") << "a number is no tag";
}

TEST(SettingsGeneral, TheCommandLineSwitchHidesItsRowsAndKeepsTheirValues) {
    Pane p;
    p.h.fake.reply("desktop_cli_status", Reply::ok(grants(2)));
    p.h.settings.set("commandLineShellAuto", true);
    p.h.reach(status(true, false));
    p.open();
    ASSERT_TRUE(Harness::settle([&] { return p.shows("allowedNow"); }));
    EXPECT_EQ(p.text("grants"), "2 terminal approvals");
    EXPECT_TRUE(p.on("cliApp"));
    EXPECT_TRUE(p.shows("cliShellAuto") && p.on("cliShellAuto"));
    EXPECT_TRUE(p.shows("cliAllowOther") && !p.on("cliAllowOther"));
    // Opening the window may already have applied the services; the log starts empty here so that
    // the clicks below can be counted.
    CallLog::shared().entries.clear();

    p.toggle("cliApp");
    EXPECT_EQ(p.h.settings.value("commandLineApp"), QJsonValue(false));
    for (const char* row : {"cliShellAuto", "cliAllowOther", "allowedNow"}) EXPECT_FALSE(p.shows(row)) << row;
    EXPECT_TRUE(p.shows("cliApp"));
    EXPECT_EQ(p.h.settings.value("commandLineShellAuto"), QJsonValue(true));
    // The socket's problem shows with the switch off too.
    p.services.setCliProblem(QString("address in use"));
    EXPECT_TRUE(p.shows("cliProblem"));
    EXPECT_EQ(p.text("cliProblem"), "address in use");

    p.toggle("cliApp");
    for (const char* row : {"cliShellAuto", "cliAllowOther", "allowedNow"}) EXPECT_TRUE(p.shows(row)) << row;
    EXPECT_TRUE(p.on("cliShellAuto"));
    p.toggle("cliAllowOther");
    EXPECT_EQ(p.h.settings.value("commandLineAllowOther"), QJsonValue(true));
    // Each change of the three applies the services.
    ASSERT_TRUE(Harness::settle([&] { return p.h.count("Services.apply") == 3; }));

    // Revoke All revokes, re-reads, and the row goes with the grants.
    p.h.fake.reply("desktop_cli_revoke", Reply::ok());
    // Showing General has already read the status, so the test compares with the count before the
    // click: one read more, made by Revoke All.
    const int read = p.h.sent("desktop_cli_status");
    p.click(p.item("revokeAll"));
    ASSERT_TRUE(Harness::settle([&] { return !p.shows("allowedNow"); }));
    EXPECT_EQ(p.h.sent("desktop_cli_revoke"), 1);
    EXPECT_EQ(p.h.sent("desktop_cli_status"), read + 1);
    EXPECT_TRUE(p.services.cliGrants().isEmpty());
}

TEST(SettingsGeneral, GrantsAreWhatTheCoreListsOrNone) {
    const std::pair<Reply, int> cases[] = {
        {Reply::ok(grants(3)), 3},
        {Reply::ok(QJsonObject{{"grants", QJsonArray{QJsonObject{{"session", "a"}}, "b", 3}}}), 0},
        {Reply::ok(QJsonObject{{"listening", false}}), 0},
        {Reply::ok(QJsonObject{{"grants", "all"}}), 0},
        {Reply::ok(QJsonArray{}), 0},
        {Reply::fail("no socket"), 0},
    };
    for (const auto& [reply, count] : cases) {
        Harness h;
        tb::testing::RecordedServices services;
        // Starting with two grants makes the zeros mean something: a failed or malformed reply has
        // to empty the list, not leave the old one standing. No case ends with two, so each is a
        // change and gives one signal.
        services.setCliGrants(grants(2).value("grants").toArray());
        // Made after setCliGrants, so the signal of the setup is not counted.
        QSignalSpy changed(&services, &Services::cliGrantsChanged);
        h.fake.reply("desktop_cli_status", reply);
        tb::testing::waitFor(services.refreshCliGrants());
        EXPECT_EQ(services.cliGrants().size(), count);
        EXPECT_EQ(changed.size(), 1);
    }
}

TEST(SettingsGeneral, TheCommandLineRowByLinkState) {
    struct Case {
        const char* name;
        std::function<void(LinkDesk&)> setup;
        const char* status;  // empty: no row
        const char* button;  // empty: none
    };
    const Case cases[] = {
        {"missing", [](LinkDesk& d) { fs::remove(d.client); }, "", ""},
        {"not_installed", [](LinkDesk&) {}, "Not installed", "Install"},
        {"installed", [](LinkDesk& d) { fs::create_symlink(d.client, d.link); }, "In /usr/local/bin", "Remove"},
        {"stale", [](LinkDesk& d) { fs::create_symlink("/opt/old/helpers/tambrel", d.link); },
         "Points to an older copy of Tambrel", "Update"},
        {"other", [](LinkDesk& d) { fs::create_symlink("/usr/bin/env", d.link); }, "Another tambrel is in /usr/local/bin", ""},
    };
    for (const auto& c : cases) {
        Pane p;
        // cli was built with the Pane, before this changes the link or the client. The row is
        // right because General reads the state again when open() shows it.
        c.setup(p.desk);
        p.h.reach(status(true, false));
        p.open();
        // The first character of an empty C string is 0, so "" stands for no row here and for no
        // button below.
        const bool row = *c.status != 0;
        EXPECT_EQ(p.shows("cliRow"), row) << c.name;
        EXPECT_TRUE(p.shows("cliApp")) << c.name;
        if (row) {
            EXPECT_EQ(p.text("cliStatus"), c.status);
            EXPECT_EQ(p.shows("cliButton"), *c.button != 0) << c.name;
            if (*c.button) EXPECT_EQ(p.text("cliButton"), c.button);
            p.reveal(p.item("commandLine"));
            p.shoot(QString("command_line_") + c.name, general_size);
        }
    }
    // The buttons act on the link; the row follows.
    Pane p;
    p.h.reach(status(true, false));
    p.open();
    p.click(p.item("cliButton"));
    // The text names /usr/local/bin although the link lies in the test's folder: the row shows a
    // fixed sentence for the state, not the tool's path.
    EXPECT_EQ(p.text("cliStatus"), "In /usr/local/bin");
    EXPECT_EQ(q(fs::read_symlink(p.desk.link)), q(p.desk.client));
    p.click(p.item("cliButton"));
    EXPECT_EQ(p.text("cliStatus"), "Not installed");
    EXPECT_FALSE(fs::exists(fs::symlink_status(p.desk.link)));
    // The link state is read again whenever General shows.
    fs::create_symlink(p.desk.client, p.desk.link);
    p.click(p.item("tab_data"));
    p.click(p.item("tab_general"));
    EXPECT_EQ(p.text("cliStatus"), "In /usr/local/bin");
    EXPECT_TRUE(p.scripts.isEmpty());
    // Without the folder pkexec is asked; its refusal shows under the row.
    fs::remove(p.desk.link);
    fs::remove(p.desk.bin);
    // General is already showing, so no change of tab reads the folder again; without this call
    // the row would still offer Remove for a link that is gone.
    p.cli.refresh();
    p.outcome = {127, "Error executing command as another user: Not authorized"};
    EXPECT_FALSE(p.shows("cliToolProblem"));
    p.click(p.item("cliButton"));
    EXPECT_EQ(p.scripts.size(), 1);
    EXPECT_TRUE(p.shows("cliToolProblem"));
    EXPECT_EQ(p.text("cliToolProblem"), "Error executing command as another user: Not authorized");
    EXPECT_EQ(p.text("cliStatus"), "Not installed");
}

TEST(SettingsGeneral, EraseIsOfferedOnceThereIsAVault) {
    Pane p;
    p.h.reach(status(false, false));
    p.open();
    EXPECT_FALSE(p.item("eraseButton")->isEnabled());
    p.h.reach(status(true, false));
    ASSERT_TRUE(Harness::settle([&] { return p.item("eraseButton")->isEnabled(); }));
    // A Qt Quick popup is a QObject and not a QQuickItem, so it is looked up with findChild; the
    // buttons inside it are items and can be clicked.
    QObject* confirm = p.window->findChild<QObject*>("confirmErase");
    ASSERT_TRUE(confirm);
    p.click(p.item("eraseButton"));
    // opened turns true once the opening transition is over, so the click that follows meets a
    // button at rest. After closing, visible is the property to wait for.
    ASSERT_TRUE(Harness::settle([&] { return confirm->property("opened").toBool(); }));
    EXPECT_EQ(confirm->property("title"), "Erase this vault?");
    p.shoot("erase_confirm", general_size);
    // Cancel only closes.
    p.click(confirm->findChild<QQuickItem*>("cancelErase"));
    ASSERT_TRUE(Harness::settle([&] { return !confirm->property("visible").toBool(); }));
    // There is no event to wait for when nothing should happen, so a reset sent by mistake gets 20
    // ms to show up in the count.
    QTest::qWait(20);
    EXPECT_EQ(p.h.sent("reset"), 0);
    // Erase resets the core and ends in onboarding.
    p.h.fake.reply("reset", Reply::ok());
    // The model learns the outcome by asking for the status after the reset. With no vault in that
    // answer it goes to Onboarding, so the reply must be in place before the click.
    p.h.fake.fallback("status", Reply::ok(status(false, false)));
    p.click(p.item("eraseButton"));
    ASSERT_TRUE(Harness::settle([&] { return confirm->property("opened").toBool(); }));
    p.click(confirm->findChild<QQuickItem*>("eraseConfirmed"));
    ASSERT_TRUE(Harness::settle([&] { return p.h.model->phase() == AppModel::Phase::Onboarding; }));
    EXPECT_EQ(p.h.sent("reset"), 1);
    EXPECT_EQ(p.h.count("Autofill.clear"), 1);
    EXPECT_FALSE(confirm->property("visible").toBool());
    EXPECT_FALSE(p.item("eraseButton")->isEnabled());
}

TEST(SettingsGeneral, SwitchesTakeEffectAtOnce) {
    Pane p;
    MenuBarItem tray(*p.h.model, p.h.settings, [] { return true; }, nullptr);
    tray.install();
    // Registers the key up front: with held at 1, the 0 after the click is a real release.
    p.search.setHotKey(true);
    ASSERT_EQ(p.layer.held, 1);
    p.h.reach(status(true, false));
    p.open();
    // No switch has been touched and nothing stored yet, so these are the defaults: four on, ssh
    // and autofillShare off.
    for (const char* row : {"menuBarItem", "hotKey", "browser", "siteIcons"}) EXPECT_TRUE(p.on(row)) << row;
    for (const char* row : {"ssh", "autofillShare"}) EXPECT_FALSE(p.on(row)) << row;

    // The hot key goes and comes back with the click, not later.
    p.toggle("hotKey");
    EXPECT_EQ(p.layer.held, 0);
    EXPECT_EQ(p.h.settings.value("quickSearchHotKey"), QJsonValue(false));
    EXPECT_FALSE(p.on("hotKey"));
    p.toggle("hotKey");
    EXPECT_EQ(p.layer.held, 1);
    // The tray item too.
    p.toggle("menuBarItem");
    EXPECT_FALSE(tray.item());
    EXPECT_EQ(p.h.settings.value("menuBarItem"), QJsonValue(false));
    p.toggle("menuBarItem");
    EXPECT_TRUE(tray.item());
    // Website icons off forget the icons.
    p.icons.request("example.com");
    ASSERT_FALSE(p.icons.tried().isEmpty());
    p.toggle("siteIcons");
    EXPECT_FALSE(p.icons.enabled());
    EXPECT_TRUE(p.icons.tried().isEmpty());
    EXPECT_EQ(p.h.settings.value("siteIcons"), QJsonValue(false));
    // The browser and SSH switches apply the services, once per change.
    CallLog::shared().entries.clear();
    p.toggle("browser");
    p.toggle("ssh");
    ASSERT_TRUE(Harness::settle([&] { return p.h.count("Services.apply") == 2; }));
    EXPECT_EQ(p.h.settings.value("browserExtension"), QJsonValue(false));
    EXPECT_EQ(p.h.settings.value("sshAgent"), QJsonValue(true));
    // Their problems show under each.
    EXPECT_FALSE(p.shows("browserProblem"));
    p.services.setBrowserProblem(QString("tambrel-bridge is missing from the app (development build?)."));
    p.services.setSshProblem(QString("agent socket in use"));
    EXPECT_TRUE(p.shows("browserProblem"));
    EXPECT_EQ(p.text("sshProblem"), "agent socket in use");
    // A setting changed elsewhere shows at once; no apply for that.
    p.h.settings.set("sshAgent", false);
    EXPECT_FALSE(p.on("ssh"));
    QTest::qWait(20);
    EXPECT_EQ(p.h.count("Services.apply"), 2);
}

TEST(SettingsGeneral, TheAutofillSwitchAndItsFooters) {
    const QString off = "This computer has no system AutoFill. Turn this on only for a program that fills from "
                        "Tambrel's AutoFill folder.";
    const QString on = "Tambrel keeps a sealed copy of your logins, passkeys and one-time codes in its AutoFill folder "
                       "and saves what those programs send back.";
    // Only a stored JSON true turns sharing on. "yes" and 1 are not converted, so a value of the
    // wrong type leaves the logins unshared.
    const std::pair<std::optional<QJsonValue>, bool> cases[] = {
        {std::nullopt, false}, {QJsonValue("yes"), false}, {QJsonValue(1), false},
        {QJsonValue(false), false}, {QJsonValue(true), true}};
    for (const auto& [stored, shown] : cases) {
        Pane p;
        if (stored) p.h.settings.set("autofillShare", *stored);
        p.h.reach(status(true, false));
        p.open();
        EXPECT_EQ(p.on("autofillShare"), shown);
        EXPECT_EQ(p.footer("autofill"), shown ? on : off);
    }
    Pane p;
    p.h.reach(status(true, false));
    p.open();
    p.reveal(p.item("autofill"));
    p.shoot("autofill_off", general_size);
    p.toggle("autofillShare");
    EXPECT_EQ(p.h.settings.value("autofillShare"), QJsonValue(true));
    EXPECT_TRUE(p.on("autofillShare"));
    EXPECT_EQ(p.footer("autofill"), on);
    EXPECT_FALSE(p.shows("autofillProblem"));
    p.shoot("autofill_on", general_size);
    p.autofill.setProblem(Autofill::failureText());
    EXPECT_TRUE(p.shows("autofillProblem"));
    EXPECT_EQ(p.text("autofillProblem"), "Couldn't update the logins other apps fill. Tambrel tries again shortly.");
    p.shoot("autofill_problem", general_size);
    // AutoFill refreshes on the first showing only.
    ASSERT_TRUE(Harness::settle([&] { return p.h.count("Autofill.refresh") == 1; }));
    // Leaving General and returning shows it a second time; the 20 ms give a second refresh the
    // chance to appear before the count is read.
    p.click(p.item("tab_data"));
    p.click(p.item("tab_general"));
    QTest::qWait(20);
    EXPECT_EQ(p.h.count("Autofill.refresh"), 1);
}

TEST(SettingsGeneral, TheSecurityRows) {
    // The stored number must be one of the choices: 1800 gives 30 minutes, while 42 and the string
    // "3600" fall back to 10 minutes, the value shown when nothing is stored.
    const std::pair<std::optional<QJsonValue>, const char*> cases[] = {
        {std::nullopt, "After 10 minutes"}, {QJsonValue(1800), "After 30 minutes"}, {QJsonValue(60), "After 1 minute"},
        {QJsonValue(42), "After 10 minutes"}, {QJsonValue("3600"), "After 10 minutes"}};
    for (const auto& [stored, shown] : cases) {
        Pane p;
        if (stored) p.h.settings.set("autoLockSeconds", *stored);
        p.open();
        EXPECT_EQ(p.item("autoLock")->property("displayText").toString(), shown);
    }
    Pane p;
    p.open();
    QStringList names;
    for (const auto& choice : SettingsModel::autoLockChoices()) names << choice.toMap().value("name").toString();
    EXPECT_EQ(names, (QStringList{"After 1 minute", "After 5 minutes", "After 10 minutes", "After 30 minutes", "After 1 hour"}));
    // Set through the model, not the box, so the check after it shows the box following the
    // setting: 3600 seconds reads "After 1 hour".
    p.settings.setAutoLock(3600);
    EXPECT_EQ(p.h.settings.number("autoLockSeconds"), 3600);
    EXPECT_EQ(p.item("autoLock")->property("displayText").toString(), "After 1 hour");
    bool clipboard = false;
    // The sentence is looked up by its text, so the section's items are all searched. An item
    // without a text property gives an invalid variant, which does not match.
    for (auto* text : p.item("security")->findChildren<QQuickItem*>())
        clipboard |= text->property("text") == "Cleared 90 seconds after copying";
    EXPECT_TRUE(clipboard);
}

}  // namespace settings_view_test
