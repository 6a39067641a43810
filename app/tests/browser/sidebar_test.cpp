// The sidebar's model on the fake core: badges, headings, rows and groups,
// bucket symbols, the sync states, renaming (Vault::renamed, renameVault
// and the commit), the vault error texts, and the lifecycle (buckets by
// phase, the audit once, the vanished vault).
#include <QJsonArray>
#include <QQmlEngine>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include "account.hpp"
#include "browser_fixtures.hpp"
#include "browser_view.hpp"
#include "file_records.hpp"
#include "files_model.hpp"
#include "main_window.hpp"
#include "model_harness.hpp"
#include "sidebar.hpp"
#include "task_wait.hpp"
#include "vault_errors.hpp"
#include "checked.hpp"

using tb::testing::element_at;

namespace sidebar_test {

using tb::app::AppError;
using tb::app::BrowserViewModel;
using tb::app::FileBucket;
using tb::app::Finding;
using tb::app::SidebarItem;
using tb::app::SidebarModel;
using tb::app::Sync;
using tb::app::Vault;
using tb::app::Workspace;
using tb::testing::browser_item;
using tb::testing::browser_vault;
using tb::testing::FakeCore;
using tb::testing::Harness;
using tb::testing::sentParams;
using tb::testing::status;
using Reply = FakeCore::Reply;
using Section = SidebarItem::Case;
namespace VaultErrors = tb::app::VaultErrors;

namespace {

// Builds the vault through its JSON reader and derives team_id from the team name: "Acme" gives
// "T-Acme", the id the workspace in the heading test must carry to match. A nullopt role leaves
// the key out altogether instead of sending an empty one.
Vault team_vault(const QString& id, const QString& name, const QString& team, std::optional<QString> role) {
    QJsonObject o{{"id", id}, {"name", name}, {"team", team}, {"team_id", "T-" + team}};
    if (role) o.insert("role", *role);
    return Vault::from(o);
}

// Takes the vault by value, so the caller's own copy keeps its count.
Vault counted(Vault v, int count) {
    v.count = count;
    return v;
}

// The member order matters: the browser holds the harness's model and the sidebar holds the
// browser, so they are destroyed in reverse, sidebar first and harness last.
struct Side {
    Harness h;
    BrowserViewModel browser;
    SidebarModel side;

    Side() {
        // Set before the models are attached, so a sync that starts from then on already has an
        // answer.
        h.fake.fallback("secrets_sync", Reply::ok(QJsonObject{{"synced", true}}));
        browser.setModel(h.model.get());
        side.setBrowser(&browser);
    }
    // Reads title(), not name, out of each row's "vault" value. The two can differ: a default
    // vault named "personal" is titled "Personal".
    QStringList rowTitles(const QVariantList& rows) const {
        QStringList out;
        for (const QVariant& r : rows) out << r.toMap().value("vault").value<Vault>().title();
        return out;
    }
    // Without this call a Side stays signed out, which some tests below rely on.
    void signIn() { h.reach(status(true, true, QString("me@example.com"))); }
};

// A list of n default-made findings; the badge depends only on how many there are.
QList<Finding> findings(int n) { return QList<Finding>(n); }

}  // namespace

// An absent badge is an invalid QVariant, not a zero, so the checks ask isValid() before they
// compare numbers.
TEST(Sidebar, BadgesCountItemsFavoritesAndHealth) {
    Side s;
    // Nothing at all: no badges anywhere, an empty vault none either.
    tb::testing::fill(*s.h.model, {browser_vault("P", "Personal", true)}, {});
    EXPECT_FALSE(s.side.allCount().isValid());
    EXPECT_FALSE(s.side.favoritesCount().isValid());
    EXPECT_FALSE(s.side.healthCount().isValid());
    EXPECT_FALSE(element_at(s.side.vaultRows(), 0).toMap().value("count").isValid());

    // The row's badge comes from the vault's own count and the All badge is checked against three
    // entries, so the count is set to 3 by hand to agree with them.
    tb::testing::fill(*s.h.model, {counted(browser_vault("P", "Personal", true), 3)},
                      {browser_item("a", "Alpha"), browser_item("b", "Beta"), browser_item("c", "Gamma")});
    EXPECT_EQ(s.side.allCount(), QVariant(3));
    EXPECT_EQ(element_at(s.side.vaultRows(), 0).toMap().value("count"), QVariant(3));
    // The spy is made after the fill, so only the favorite's change can satisfy it. How many
    // signals one change sends is left open.
    QSignalSpy changed(&s.side, &SidebarModel::changed);
    s.h.model->prefs()->toggleFavorite("b");
    EXPECT_GE(changed.count(), 1);
    EXPECT_EQ(s.side.favoritesCount(), QVariant(1));

    struct Case {
        int unseen, findings;
        std::optional<int> badge;
    };
    // Unseen breaches win over findings and the two are never added: 3 unseen with 10 findings
    // shows 3, not 13. Only at 0 unseen do the 10 findings show. With no findings, 0 and -1 both
    // give no badge.
    const Case cases[] = {{3, 10, 3}, {0, 10, 10}, {1, 0, 1}, {0, 0, std::nullopt}, {-1, 0, std::nullopt}};
    for (const Case& c : cases) {
        EXPECT_EQ(SidebarModel::healthBadge(c.unseen, c.findings), c.badge) << c.unseen << " " << c.findings;
        // Both inputs are overwritten in each round, so no case depends on the one before. The
        // same pair is checked on the static rule and again through the live model.
        s.h.model->setBreachUnseen(c.unseen);
        s.h.model->setFindings(findings(c.findings));
        EXPECT_EQ(s.side.healthCount(), c.badge ? QVariant(*c.badge) : QVariant()) << c.unseen << " " << c.findings;
    }
}

TEST(Sidebar, HeadingVaultsAndTeamGroupsByWorkspace) {
    Side s;
    // The vaults are given out of order and with own and team vaults mixed, so the expected rows
    // show the sorting and the grouping at work.
    tb::testing::fill(*s.h.model,
                      {browser_vault("W", "Work"), team_vault("A1", "Ops", "Acme", "write"),
                       browser_vault("P", "Personal", true), team_vault("A2", "Infra", "Acme", std::nullopt)},
                      {});
    // No workspace known: private, own vaults with the default first, then
    // the team's group.
    EXPECT_EQ(s.side.vaultHeading(), "Private");
    EXPECT_EQ(s.rowTitles(s.side.vaultRows()), (QStringList{"Personal", "Work"}));
    // Ops and Infra share the id "T-Acme", so they make one group, in the model's order. With no
    // workspace known yet, its title is the team text the vaults carry.
    ASSERT_EQ(s.side.groups().size(), 1);
    const QVariantMap group = s.side.groups()[0].toMap();
    EXPECT_EQ(group.value("title").toString(), "Acme");
    EXPECT_EQ(s.rowTitles(group.value("rows").toList()), (QStringList{"Ops", "Infra"}));

    // The own workspace reads the same.
    s.h.model->setWorkspaces({Workspace::from({{"id", "me"}, {"default", true}}),
                              Workspace::from({{"id", "T-Acme"}, {"name", "Acme Inc"}})});
    EXPECT_EQ(s.side.vaultHeading(), "Private");
    // The workspace with the id "T-Acme" is known now, so its name replaces the vaults' own team
    // text "Acme" as the title.
    EXPECT_EQ(s.side.groups()[0].toMap().value("title").toString(), "Acme Inc");

    // A team workspace: "Vaults", every vault of the model, no groups.
    QSignalSpy rows(&s.side, &SidebarModel::rowsChanged);
    // The switch has to announce itself through rowsChanged, or a view bound to the rows would
    // keep showing the private grouping.
    s.h.model->setCurrentWorkspace("T-Acme");
    EXPECT_GE(rows.count(), 1);
    EXPECT_EQ(s.side.vaultHeading(), "Vaults");
    // This is the order the vaults were filled in; the default vault is not moved to the front
    // here.
    EXPECT_EQ(s.rowTitles(s.side.vaultRows()), (QStringList{"Work", "Ops", "Personal", "Infra"}));
    EXPECT_TRUE(s.side.groups().isEmpty());
}

// A vault without a team can be renamed whatever its role says. With a team, only the exact roles
// "write" and "admin" allow it, so "Admin", "owner" and a missing role are refused.
TEST(Sidebar, RenamingIsAllowedForPrivateVaultsAndWritersOfTeamVaults) {
    struct Case {
        Vault vault;
        bool allowed;
    };
    const Case cases[] = {
        {browser_vault("P", "Personal", true), true},
        {browser_vault("W", "Work", false, QString("read")), true},  // no team: the role does not count
        {team_vault("A", "Ops", "Acme", "write"), true},
        {team_vault("A", "Ops", "Acme", "admin"), true},
        {team_vault("A", "Ops", "Acme", "read"), false},
        {team_vault("A", "Ops", "Acme", std::nullopt), false},
        {team_vault("A", "Ops", "Acme", "Admin"), false},
        {team_vault("A", "Ops", "Acme", "owner"), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SidebarModel::canRename(c.vault), c.allowed) << c.vault.roleText().toStdString();

    Side s;
    tb::testing::fill(*s.h.model, {team_vault("A", "Ops", "Acme", "read"), browser_vault("W", "Work")}, {});
    // The refusal is silent: no rename field opens and the renaming id stays empty. The private
    // vault after it shows that the same call does work when allowed.
    s.side.startRename("A");
    EXPECT_EQ(s.browser.renamingVault(), "");
    s.side.startRename("W");
    EXPECT_EQ(s.browser.renamingVault(), "W");
}

// The role is decided first: anything but the exact "owner" gets the people symbol, whatever the
// kind. For an owner the kind chooses, and a kind that isn't known falls back to the laptop.
TEST(Sidebar, BucketSymbolsByRoleAndKind) {
    struct Case {
        const char* role;
        const char* kind;
        const char* symbol;
    };
    const Case cases[] = {
        {"owner", "platform", "cloud"},
        {"owner", "s3", "externaldrive.connected.to.line.below"},
        {"owner", "local", "laptopcomputer"},
        {"owner", "other", "laptopcomputer"},
        {"reader", "platform", "person.2"},
        {"writer", "s3", "person.2"},
        {"Owner", "platform", "person.2"},
    };
    for (const Case& c : cases) {
        FileBucket b;
        b.role = c.role;
        b.kind = c.kind;
        EXPECT_EQ(SidebarModel::bucketSymbol(b), c.symbol) << c.role << " " << c.kind;
    }

    Side s;
    // The second bucket is local but has the role reader, so its row must show "person.2" and not
    // the laptop.
    FileBucket mine{"B1", "Photos", "owner", "platform", {}}, theirs{"B2", "Shared", "reader", "local", {}};
    QSignalSpy buckets(&s.side, &SidebarModel::bucketsChanged);
    // The buckets live in a files model shared by the process, not in the harness, and the sidebar
    // must pass that model's change on as its own signal.
    tb::app::FilesModel::shared().setBuckets({mine, theirs});
    EXPECT_GE(buckets.count(), 1);
    ASSERT_EQ(s.side.buckets().size(), 2);
    EXPECT_EQ(s.side.buckets()[0].toMap(),
              (QVariantMap{{"id", "B1"}, {"name", "Photos"}, {"symbol", "cloud"}}));
    EXPECT_EQ(s.side.buckets()[1].toMap().value("symbol").toString(), "person.2");
    s.side.chooseBucket("B2");
    EXPECT_EQ(s.browser.section(), SidebarItem::bucket("B2"));
    // current() is the section as text, with the id behind a prefix, so a bucket and a vault with
    // the same id stay apart.
    EXPECT_EQ(s.side.current(), "bucket:B2");
    // Cleared because the shared files model outlives this test and a later one in the same
    // process would start with these two buckets.
    tb::app::FilesModel::shared().setBuckets({});
}

TEST(Sidebar, SyncStatesAndTheirHelp) {
    struct Case {
        Sync sync;
        std::optional<QString> account;
        const char* symbol;
        const char* help;
    };
    // The help for a synced state names the account but not the time, and a missing account leaves
    // the sentence open after "as ". The offline reason "no network" does not reach the help text.
    const Case cases[] = {
        {Sync::synced(QDateTime::currentDateTimeUtc()), QString("me@example.com"), "checkmark.icloud",
         "Synced as me@example.com"},
        {Sync::synced(QDateTime::currentDateTimeUtc()), std::nullopt, "checkmark.icloud", "Synced as "},
        {Sync::offline("no network"), QString("me@example.com"), "exclamationmark.icloud",
         "Offline: using the copy on this computer"},
        {Sync::off(), std::nullopt, "icloud.slash", "Not syncing: sign in to keep your devices the same"},
        {Sync::syncing(), QString("me@example.com"), "arrow.triangle.2.circlepath.icloud", "Syncing…"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SidebarModel::syncSymbol(c.sync), c.symbol);
        EXPECT_EQ(SidebarModel::syncHelp(c.sync, c.account), QString::fromUtf8(c.help));
    }
    Side s;
    // A new model that never signed in starts in the off state, so the symbol is the slashed cloud
    // before anything is set.
    EXPECT_EQ(s.side.syncSymbol(), "icloud.slash");
    EXPECT_FALSE(s.side.syncing());
    s.h.model->setSync(Sync::syncing());
    EXPECT_TRUE(s.side.syncing());
}

TEST(Sidebar, TheSyncButtonOpensSettingsOnTheAccountPane) {
    Side s;
    QQmlEngine engine;
    // The sidebar is never handed this object, so it has to exist before the button is pressed for
    // the request to open settings to arrive.
    tb::app::Scenes scenes{engine, *s.h.model};
    EXPECT_FALSE(s.side.signedIn());
    s.side.syncButton();
    // The pane is chosen through the stored setting "settingsTab", which is how the window comes
    // up on Account.
    EXPECT_EQ(s.h.settings.text("settingsTab"), "account");
    EXPECT_TRUE(scenes.settings());
}

TEST(Sidebar, TheTravelNoteFollowsTheAccount) {
    Side s;
    EXPECT_FALSE(s.side.traveling());
    QSignalSpy changed(&s.side, &SidebarModel::changed);
    // Travel mode is read from the account's info, so replacing the info must make the sidebar
    // announce a change for the note to appear.
    s.h.model->accountModel().setInfo(QJsonObject{{"travel_mode", true}});
    EXPECT_GE(changed.count(), 1);
    EXPECT_TRUE(s.side.traveling());
    EXPECT_EQ(s.side.travelHelp(), "Only vaults marked safe for travel are on this computer. Turn Travel Mode off on " +
                                       tb::app::Account::site().host() + " to bring the others back.");
    // Only a JSON true turns the note on; the string "yes" counts as off.
    s.h.model->accountModel().setInfo(QJsonObject{{"travel_mode", "yes"}});
    EXPECT_FALSE(s.side.traveling());
}

TEST(Sidebar, RowsChooseThroughTheDiscardGuard) {
    Side s;
    tb::testing::fill(*s.h.model, {browser_vault("P", "Personal", true), browser_vault("W", "Work")},
                      {browser_item("a", "Alpha")});
    // "all" stands last on purpose: the loop leaves the browser on All Items, and the checks after
    // it expect that section as their start.
    const std::pair<const char*, SidebarItem> rows[] = {
        {"favorites", SidebarItem::section(Section::favorites)},
        {"passwordHealth", SidebarItem::section(Section::passwordHealth)},
        {"trash", SidebarItem::section(Section::trash)},
        {"all", SidebarItem::section(Section::all)},
    };
    for (const auto& [name, item] : rows) {
        s.side.chooseSection(name);
        EXPECT_EQ(s.browser.section(), item) << name;
        EXPECT_EQ(s.side.current(), name);
    }
    // The section itself exists, but the sidebar takes only the names of its own rows; another
    // name is ignored and the section stays as it was.
    s.side.chooseSection("recent");  // not a row of the sidebar
    EXPECT_EQ(s.browser.section(), SidebarItem::section(Section::all));

    // Unsaved changes: the prompt asks; Keep Editing keeps the section,
    // Discard moves on.
    s.browser.edit(element_at(s.h.model->entries(), 0));
    // The unsaved flag is what makes the next choice wait. Without it, chooseVault would move to
    // the vault at once.
    s.browser.setDirty(true);
    s.side.chooseVault("W");
    EXPECT_TRUE(s.browser.confirmDiscard());
    // Keeping the edit also drops the waiting choice, so the vault has to be chosen again before
    // Discard can lead to it.
    s.browser.keepEditing();
    EXPECT_EQ(s.browser.section(), SidebarItem::section(Section::all));
    s.side.chooseVault("W");
    // Discarding carries out the choice that was waiting, so the section becomes W without a
    // further click.
    s.browser.discardChanges();
    EXPECT_EQ(s.browser.section(), SidebarItem::vault("W"));
    EXPECT_EQ(s.side.current(), "vault:W");

    s.side.newVault();
    EXPECT_TRUE(s.browser.namingVault());
    EXPECT_EQ(s.browser.vaultName(), "");
    // Opening a vault's settings records its id in a field of its own, apart from the section.
    s.side.openSettings("W");
    EXPECT_EQ(s.browser.settingsVault(), "W");
}

// The typed text is trimmed first. What is left is sent unless it is empty or equals the name or
// the shown title, compared exactly. For the name "personal", titled "Personal", both spellings
// mean no change, while "PERSONAL" is a new name.
TEST(VaultRenamed, TrimsAndRefusesNoChange) {
    const Vault personal = browser_vault("P", "personal", true), work = browser_vault("W", "Work");
    struct Case {
        Vault vault;
        const char* typed;
        std::optional<QString> sent;
    };
    const Case cases[] = {
        {work, "  Home  ", QString("Home")},
        {work, " Home \n", QString("Home")},
        {work, "\t\r\nHome Lab\u00a0", QString("Home Lab")},
        {work, "Work", std::nullopt},
        {work, "  Work\n", std::nullopt},
        {work, "work", QString("work")},  // exact comparisons
        {work, "   ", std::nullopt},
        {work, "", std::nullopt},
        {personal, "Personal", std::nullopt},  // the shown title
        {personal, "personal", std::nullopt},  // the name
        {personal, "PERSONAL", QString("PERSONAL")},
    };
    // Decoded as UTF-8 so that the no-break space after "Home Lab" arrives as one character, which
    // the trimming then removes.
    for (const Case& c : cases)
        EXPECT_EQ(c.vault.renamed(QString::fromUtf8(c.typed)), c.sent) << c.typed;
}

TEST(RenameVault, SendsTheTrimmedNameAndReReads) {
    Harness h;
    const Vault work = browser_vault("W", "Work");
    // Set to syncing beforehand so that the change to off after the rename can be seen.
    h.model->setSync(Sync::syncing());
    h.fake.reply("secrets_vault_rename", Reply::ok(QJsonObject{}));
    // The list is read again after a successful rename, and the model's vaults are then what this
    // answer holds, one vault named Home.
    h.fake.fallback("secrets_vaults", Reply::ok(QJsonArray{QJsonObject{{"id", "W"}, {"name", "Home"}}}));
    const auto done = tb::testing::waitFor(h.model->renameVault(work, " Home \n"));
    EXPECT_TRUE(done);
    EXPECT_EQ(sentParams(h.fake, "secrets_vault_rename"),
              (QList<QJsonValue>{QJsonObject{{"vault", "W"}, {"name", "Home"}}}));
    EXPECT_EQ(h.model->sync(), Sync::off());  // signed out
    ASSERT_EQ(h.model->vaults().size(), 1);
    EXPECT_EQ(h.model->vaults()[0].name, "Home");

    // Nothing to change: nothing sent.
    for (const char* typed : {"Work", "  ", ""}) EXPECT_TRUE(tb::testing::waitFor(h.model->renameVault(work, typed)));
    // Still the one call from the first rename: a name with nothing to change counts as success
    // without reaching the core.
    EXPECT_EQ(h.sent("secrets_vault_rename"), 1);

    // The core's refusal comes back unchanged, nothing re-read.
    const int reads = h.sent("secrets_vaults");
    h.fake.reply("secrets_vault_rename", Reply::fail("a vault named Home already exists"));
    // The local copy still has the name "Work", so "Home" counts as a change and is sent, although
    // the model's list already says Home.
    const auto refused = tb::testing::waitFor(h.model->renameVault(work, "Home"));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "a vault named Home already exists");
    EXPECT_EQ(refused.error().kind, AppError::Kind::Core);
    EXPECT_EQ(h.sent("secrets_vaults"), reads);
}

// The counterpart to the signed-out case above: with an account the rename leaves the sync state
// alone instead of setting it to off.
TEST(RenameVault, SignedInKeepsTheSyncState) {
    Side s;
    s.signIn();
    s.h.model->setSync(Sync::syncing());
    s.h.fake.reply("secrets_vault_rename", Reply::ok(QJsonObject{}));
    EXPECT_TRUE(tb::testing::waitFor(s.h.model->renameVault(browser_vault("W", "Work"), "Home")));
    EXPECT_EQ(s.h.model->sync(), Sync::syncing());
}

TEST(Sidebar, TheRenameCommit) {
    Side s;
    tb::testing::fill(*s.h.model, {browser_vault("P", "personal", true), browser_vault("W", "Work")}, {});
    // Cancelled, blank, unchanged and title-equal names send nothing and
    // show nothing; each clears the field at once.
    const std::pair<const char*, QVariant> nothing[] = {
        {"W", QVariant()}, {"W", QVariant::fromValue(nullptr)}, {"W", QString("   ")}, {"W", QString("Work")},
        {"P", QString("Personal")}, {"P", QString(" personal\n")}, {"gone", QString("Other")},
    };
    for (const auto& [id, value] : nothing) {
        // The field is opened directly, not through startRename, so that it is open for the
        // unknown vault too and its clearing can be checked.
        s.browser.setRenamingVault(id);
        s.side.finishRename(id, value);
        EXPECT_EQ(s.browser.renamingVault(), "");
    }
    // Calls reach the core on threads of their own, so one started by mistake gets time to be
    // counted before the check for zero.
    QTest::qWait(20);
    EXPECT_EQ(s.h.sent("secrets_vault_rename"), 0);
    EXPECT_FALSE(s.h.model->error());

    // A real change is sent trimmed; the refusal becomes the model's error
    // in the vault texts.
    s.h.fake.reply("secrets_vault_rename", Reply::fail("a vault named Work already exists"));
    s.browser.setRenamingVault("P");
    s.side.finishRename("P", QString("  Work  "));
    // The field closes at once and does not wait for the core's answer, which is still under way
    // here.
    EXPECT_EQ(s.browser.renamingVault(), "");
    ASSERT_TRUE(Harness::settle([&] { return s.h.model->error().has_value(); }));
    EXPECT_EQ(sentParams(s.h.fake, "secrets_vault_rename"),
              (QList<QJsonValue>{QJsonObject{{"vault", "P"}, {"name", "Work"}}}));
    // renameVault hands back the core's own message; it is the commit that turns it into the
    // sentence shown to the user.
    EXPECT_EQ(*s.h.model->error(), "That name is already taken.");
}

// For a Core error an exact, lower-case code decides first. Failing that, known pieces of the
// message do, also case-sensitive, and anything else gets the generic sentence. So "forbidden"
// beats a message about a taken name, while "Forbidden" lets that message through.
TEST(VaultErrors, CodesThenFragmentsThenTheGenericSentence) {
    struct Case {
        AppError error;
        const char* text;
    };
    // The default code "error" has no text of its own, so cases that leave it out are decided by
    // the message alone.
    const auto core = [](const char* message, const char* code = "error") {
        return AppError{message, code, std::nullopt, AppError::Kind::Core};
    };
    const char* role = "Your role in this team can't do that. Ask a team admin.";
    const char* taken = "That name is already taken.";
    const char* generic = "That didn't work. Try again in a moment.";
    const Case cases[] = {
        {core("whatever", "unauthorized"), "Your sign-in has expired. Sign in again under Account."},
        {core("whatever", "forbidden"), role},
        {core("whatever", "not_found"), "It's no longer there. It may have been changed on another device."},
        {core("whatever", "locked"), "Tambrel is locked. Unlock it and try again."},
        {core("a vault named x already exists", "forbidden"), role},  // codes before fragments
        {core("whatever", "Forbidden"), generic},
        {core("a vault named x already exists", "Forbidden"), taken},
        {core("Work is a shared vault and your role (read) cannot do that; ask an admin"), role},
        {core("a vault named Work already exists"), taken},
        {core("that name is already taken"), taken},
        {core("that address is already in use"), taken},
        {core("invalid vault name x!: up to 64 letters, digits, '-', '_', '.' or spaces"),
         "Use up to 64 letters, digits, spaces, hyphens, underscores or dots."},
        {core("Invalid vault name x!: up to 64 letters, digits, '-', '_', '.' or spaces"), generic},
        {core("invalid token"), generic},  // the prefix without "name"
        {core("at most 50 active tokens per vault"), "This vault has reached its limit."},
        {core("at most 10 vaults"), "This vault has reached its limit."},
        {core("sign in first: no account"), "Sign in under Account first."},
        {core("Sign in first: no account"), generic},
        {core("can't reach the server right now; try again when online"),
         "Couldn't reach Tambrel. Check your internet connection and try again."},
        {core("Personal is your default vault and can't be deleted"), generic},
        {core("api error (500): boom"), generic},
        {core(""), generic},
        // Another kind: no codes, only its general text.
        {AppError{"a vault named x already exists", "forbidden", std::nullopt, AppError::Kind::File}, taken},
        {AppError{"disk full", "locked", std::nullopt, AppError::Kind::File}, generic},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VaultErrors::explain(c.error, nullptr), QString::fromUtf8(c.text)) << c.error.message.toStdString();
}

// These codes get their wording from the account's team texts, for which explain needs the
// workspace the error came from.
TEST(VaultErrors, WorkspaceCodesKeepTheirTeamText) {
    const Workspace team = Workspace::from({{"id", "t1"}, {"name", "Acme"}});
    const char* codes[] = {"not_owner", "role_needed", "workspace_not_found", "vault_needed"};
    int worded = 0;
    for (const char* code : codes) {
        const auto problem = tb::app::Account::workspaceProblem(code, &team);
        // A code without a team text is passed over here, so the count after the loop is what
        // proves that none was.
        if (!problem) continue;
        ++worded;
        // The message alone would give the text for a taken name, so getting the team text shows
        // that the code was looked at first.
        const AppError error{"a vault named x already exists", code, std::nullopt, AppError::Kind::Core};
        EXPECT_EQ(VaultErrors::explain(error, &team), *problem) << code;
    }
    // Without this the test would pass even if no code had a text and the loop compared nothing.
    EXPECT_EQ(worded, 4);
}

TEST(Sidebar, BucketsLoadOnlyWhileUnlockedAndAgainAfterAPhaseChange) {
    Side s;
    s.side.appeared();
    s.side.appeared();  // once only
    // Each call reaches the core on a thread of its own: wait for it.
    ASSERT_TRUE(Harness::settle([&] { return s.h.sent("secrets_audit") >= 1; }));
    // Leaves time for a second audit or an early bucket call to turn up before the exact counts
    // are checked.
    QTest::qWait(30);
    EXPECT_EQ(s.h.sent("list_buckets"), 0);  // starting
    EXPECT_EQ(s.h.sent("secrets_audit"), 1);
    EXPECT_EQ(sentParams(s.h.fake, "secrets_audit"), (QList<QJsonValue>{QJsonObject{}}));

    s.h.reach(status(true, true));
    ASSERT_TRUE(Harness::settle([&] { return s.h.sent("list_buckets") >= 1; }));
    // Unlocking may list the buckets more than once, so later checks compare with this count and
    // not with 1.
    const int unlocked = s.h.sent("list_buckets");
    // Locking is a phase change too, but it must not list the buckets; only the next unlock does.
    s.h.reach(status(true, false));
    QTest::qWait(30);
    EXPECT_EQ(s.h.sent("list_buckets"), unlocked);
    s.h.reach(status(true, true));
    ASSERT_TRUE(Harness::settle([&] { return s.h.sent("list_buckets") > unlocked; }));
    // The audit belongs to the first appearance, so going through lock and unlock doesn't repeat
    // it.
    EXPECT_EQ(s.h.sent("secrets_audit"), 1);
}

TEST(Sidebar, AVanishedVaultSectionFallsBackToAllItems) {
    Side s;
    tb::testing::fill(*s.h.model, {browser_vault("P", "Personal", true), browser_vault("W", "Work")}, {});
    // Not on first appearance: a section of an unknown vault stays.
    s.browser.setSection(SidebarItem::vault("X"));
    // Appearing doesn't check the section against the list; only a later change of the vaults
    // does.
    s.side.appeared();
    EXPECT_EQ(s.browser.section(), SidebarItem::vault("X"));

    s.browser.setSection(SidebarItem::vault("W"));
    // The list changes but still holds W, so a change by itself must not move the user away from
    // the section.
    s.h.model->setVaults({browser_vault("P", "Personal", true), browser_vault("W", "Work"), browser_vault("N", "New")});
    EXPECT_EQ(s.browser.section(), SidebarItem::vault("W"));  // still there
    s.h.model->setVaults({browser_vault("P", "Personal", true), browser_vault("N", "New")});
    EXPECT_EQ(s.browser.section(), SidebarItem::section(Section::all));

    s.browser.setSection(SidebarItem::section(Section::trash));
    // N vanishes here, but the section is not a vault, so there is nothing to fall back from and
    // the trash stays open.
    s.h.model->setVaults({browser_vault("P", "Personal", true)});
    EXPECT_EQ(s.browser.section(), SidebarItem::section(Section::trash));
}

}  // namespace sidebar_test
