// The vault settings sheet and the access log page, offscreen on the fake
// core: the role rule and what each role sees, signed in and out, counts,
// rename and delete with their failures, a deletion that outlives the
// sheet; the log's titles, symbols and details and its loading states;
// with pictures.
#include <QJsonArray>
#include <QQuickItem>
#include <QTest>
#include <gtest/gtest.h>

#include "brand_color.hpp"
#include "browser_fixtures.hpp"
#include "browser_view.hpp"
#include "model_harness.hpp"
#include "page_scene.hpp"
#include "vault_developer.hpp"
#include "vault_settings.hpp"
#include "qt_children.hpp"

using tb::testing::child_named;

namespace vault_settings_view_test {

using tb::app::AccessEvent;
using tb::app::Vault;
using tb::app::VaultDeveloper;
using tb::app::VaultSettings;
using tb::testing::FakeCore;
using tb::testing::Harness;
using Reply = FakeCore::Reply;

namespace {

// Goes through Vault::from with a JSON object, so the cases meet the same parsing as a listed
// vault. A missing role leaves the key out altogether instead of writing null, and a team vault
// gets both the workspace name and its id.
Vault vault(const QString& id, const QString& name, bool isDefault, std::optional<QString> role, bool team,
            int count = 3) {
    QJsonObject o{{"id", id}, {"name", name}, {"default", isDefault}, {"count", count}};
    if (role) o.insert("role", *role);
    if (team) {
        o.insert("team", "Acme");
        o.insert("team_id", "t-1");
    }
    return Vault::from(o);
}

// The sheet over a model listing the vaults; developer lists answer empty.
struct Sheet : tb::testing::PageScene {
    // Looks the object up by type in the loaded scene, since the view creates its own. The pointer
    // is good only while that scene lives.
    VaultSettings* settings() const { return scene->window->findChild<VaultSettings*>(); }
    // The id is spliced into the QML source between quotes, so it must hold no quote or backslash.
    // PageScene wants a developer, but the sheet works with the one from settings()->developer();
    // the one passed here only fills the parameter.
    Sheet(Harness& h, VaultDeveloper& unused, const QString& id)
        : PageScene(*h.model, unused,
                    "VaultSettingsView { objectName: \"view\"; anchors.fill: parent; model: appModel; vaultID: \"" +
                        id.toUtf8() + "\" }",
                    "eventRow", "vault_settings") {}
};

// The model and standing answers that a page needs before it is built. Fallbacks answer any call
// that has no queued reply, so a test queues only the replies it cares about. h is declared before
// the developer because the developer is built from h.model.
struct OnFakeCore {
    Harness h;
    VaultDeveloper unused{"none", h.model.get()};
    OnFakeCore(const QList<Vault>& vaults, bool signedIn) {
        h.fake.fallback("secrets_sync", Reply::ok(QJsonObject{{"synced", true}}));
        h.fake.fallback("secrets_tokens", Reply::ok(QJsonArray{}));
        h.fake.fallback("secrets_webhooks", Reply::ok(QJsonArray{}));
        // Signing in comes before the vaults are filled in. The address given here is the one that
        // later appears in the privacy text of a private vault.
        if (signedIn) h.reach(tb::testing::status(true, true, QString("ann@example.com")));
        tb::testing::fill(*h.model, vaults, {});
    }
};

// Base classes are built in the order listed here, so the model is signed in and filled before
// Sheet loads the QML against it. A reply queued in a test body therefore comes after the sheet
// has been created; a test that must shape the first load builds the two parts itself.
struct Screen : OnFakeCore, Sheet {
    Screen(const QList<Vault>& vaults, const QString& id, bool signedIn = false)
        : OnFakeCore(vaults, signedIn), Sheet(h, unused, id) {}
};

// The activity page needs a developer for a real vault, and that is a member, which is built only
// after the bases. PageScene therefore starts with a blank Item, and the body replaces it with the
// real view once dev exists.
struct Activity : OnFakeCore, tb::testing::PageScene {
    VaultDeveloper dev{"v-1", h.model.get()};
    explicit Activity(Reply first)
        : OnFakeCore({}, true),
          PageScene(*h.model, unused, "Item { anchors.fill: parent }", "eventRow", "activity") {
        // Queued before the view is created, because showing the view is what asks for the log.
        // Queued later, the first load could miss this reply.
        h.fake.reply("secrets_log", first);
        // Assigning the new scene destroys the blank one. The QML name developer is bound to dev
        // here, not to the unused developer handed to PageScene.
        scene = std::make_unique<tb::testing::Scene>(
            "VaultActivityView { objectName: \"view\"; anchors.fill: parent; dev: developer }", size,
            QVariantMap{{"developer", QVariant::fromValue<QObject*>(&dev)}});
        // An EXPECT, because the ASSERT macros return from the function and so can't be used in a
        // constructor. A QML error is printed with the failure.
        EXPECT_TRUE(scene->window) << scene->error.toStdString();
    }
};

// One log line as the core sends it. Token and address are written as explicit nulls when not
// given, and a null time makes an undated entry.
QJsonObject entry(const QString& action, const QJsonValue& at, const QJsonValue& token = QJsonValue::Null,
                  const QJsonValue& ip = QJsonValue::Null) {
    return {{"action", action}, {"at", at}, {"token", token}, {"ip", ip}};
}

}  // namespace

// The last column asks for a right that doesn't exist, and its result equals the admin column in
// each row: an unknown right is granted only to those who may do everything. A private vault has
// no role and grants it all, while a team vault without a role grants reading only.
TEST(VaultSettings, TheRoleRule) {
    struct Case {
        std::optional<QString> role;
        bool team;
        bool read, write, admin, unknown;
    };
    const Case cases[] = {
        {std::nullopt, false, true, true, true, true},    // private
        {"read", true, true, false, false, false},
        {"write", true, true, true, false, false},
        {"admin", true, true, true, true, true},
        {"owner", true, true, false, false, false},        // outside the table: 0
        {std::nullopt, true, true, false, false, false},   // missing: read
    };
    for (const auto& c : cases) {
        const Vault v = vault("v", "V", false, c.role, c.team);
        const std::string name = c.role.value_or("none").toStdString();
        EXPECT_EQ(VaultSettings::can(v, "read"), c.read) << name;
        EXPECT_EQ(VaultSettings::can(v, "write"), c.write) << name;
        EXPECT_EQ(VaultSettings::can(v, "admin"), c.admin) << name;
        EXPECT_EQ(VaultSettings::can(v, "superuser"), c.unknown) << name;
    }
}

// The flags follow from the rights: the pencil and new webhooks need write, new tokens need admin.
// Deleting needs admin too, and a private default vault can't be deleted although its user holds
// every right. For a team vault being the default is no bar. For example, write gives pencil yes,
// delete no, tokens no, webhooks yes.
TEST(VaultSettingsView, WhatEachRoleSees) {
    struct Case {
        const char* what;
        Vault v;
        bool pencil, deletes, tokens, webhooks;
    };
    const Case cases[] = {
        {"private default", vault("v", "Personal", true, std::nullopt, false), true, false, true, true},
        {"private", vault("v", "Work", false, std::nullopt, false), true, true, true, true},
        {"read", vault("v", "Shared", false, "read", true), false, false, false, false},
        {"write", vault("v", "Shared", false, "write", true), true, false, false, true},
        {"admin", vault("v", "Shared", false, "admin", true), true, true, true, true},
        {"owner", vault("v", "Shared", false, "owner", true), false, false, false, false},
        {"no role", vault("v", "Shared", false, std::nullopt, true), false, false, false, false},
        {"team default, admin", vault("v", "Shared", true, "admin", true), true, true, true, true},
    };
    for (const auto& c : cases) {
        // A new model and sheet for each case, so nothing carries over from the role before.
        Screen s({c.v}, "v", true);
        s.scene->settle();
        EXPECT_EQ(s.visible("nameButton"), c.pencil) << c.what;
        // The editable button and the plain row stand in for each other: exactly one of them is
        // shown.
        EXPECT_EQ(s.visible("nameRow"), !c.pencil) << c.what;
        EXPECT_EQ(s.visible("deleteSection"), c.deletes) << c.what;
        EXPECT_EQ(s.settings()->tokensCreate(), c.tokens) << c.what;
        EXPECT_EQ(s.settings()->webhooksCreate(), c.webhooks) << c.what;
        // Copied into a std::string so that the comparisons below go by content; comparing two
        // char pointers with == would compare addresses.
        const std::string what = c.what;
        if (what == "read") {
            EXPECT_EQ(s.label("roleValue"), "Can view");
            EXPECT_EQ(s.label("workspaceValue"), "Acme");
            // The lookup names the section first because several sections have an item called
            // footer.
            EXPECT_EQ(s.item("sharingSection", "footer")->property("text").toString(),
                      "Everyone in this workspace sees this vault's items.");
            s.shoot("shared_read");
        }
        if (what == "private default")
            EXPECT_EQ(s.item("nameSection", "footer")->property("text").toString(),
                      "Your default vault: new items go here unless you choose another. It can't be deleted.");
    }
}

// Without an account the three developer links stay on the page but are disabled, and the sheet
// must not ask the core for lists it can't have. The same private vault is described as kept on
// this device, where the signed-in test expects it to sync.
TEST(VaultSettingsView, SignedOutTheDeveloperRowsWaitForAnAccount) {
    Screen s({vault("P", "Personal", true, std::nullopt, false)}, "P", false);
    // Gives an unwanted load time to go out. Checked at once, the count of zero webhook calls
    // below would prove nothing.
    QTest::qWait(100);
    s.scene->settle();
    EXPECT_EQ(s.label("pageTitle"), "Vault Settings");
    EXPECT_EQ(s.item("developerSection", "footer")->property("text").toString(),
              "Service tokens, webhooks and activity need a Tambrel account. Sign in under Settings › Account.");
    for (const char* link : {"tokensLink", "webhooksLink", "activityLink"})
        EXPECT_FALSE(s.item(link)->isEnabled()) << link;
    EXPECT_EQ(s.h.sent("secrets_webhooks"), 0);
    EXPECT_EQ(s.label("privacyText"), "Only you can see this vault. It is kept on this device.");
    EXPECT_FALSE(s.visible("teamsLink"));
    s.shoot("private_default_signed_out");
}

// Follows one count from before the load to after it. A count is hidden while its list is unknown
// and also when the list turns out empty, so 0 and not yet loaded look alike on the row.
TEST(VaultSettingsView, SignedInCountsShowOnlyAfterALoadAndFromOne) {
    // The core and the sheet are built separately, not as a Screen, so that the held token reply
    // can be queued between them. A Screen would have loaded its tokens from the empty fallback.
    OnFakeCore base({vault("W", "Work", false, "admin", true, 12345)}, true);
    base.h.fake.reply("secrets_tokens", Reply::ok(QJsonArray{QJsonObject{{"id", "t"}, {"name", "ci"}}}).hold());
    Sheet s(base.h, base.unused, "W");
    // Waits until the token request has reached the core and is being held; only then is the
    // hidden count known to belong to a load under way.
    ASSERT_TRUE(base.h.fake.waitHeld(1));
    s.scene->settle();
    // The number is shown plain, without a grouping mark: 12345, not 12,345.
    EXPECT_EQ(s.label("itemsValue"), "12345");
    EXPECT_FALSE(s.item("tokensLink", "count")->isVisible()) << "not before the load";
    base.h.fake.release();
    // Both lists are awaited. The webhooks come from the fallback and aren't held, but without
    // waiting for them the hidden webhook count below could just mean that their load was still
    // running.
    ASSERT_TRUE(s.settle([&] { return s.settings()->developer()->tokensLoaded() &&
                                      s.settings()->developer()->webhooksLoaded(); }));
    s.scene->settle();
    EXPECT_TRUE(s.item("tokensLink", "count")->isVisible());
    EXPECT_EQ(s.item("tokensLink", "count")->property("text").toString(), "1");
    EXPECT_FALSE(s.item("webhooksLink", "count")->isVisible()) << "0 shows nothing";
    // One call so far: the sheet loads this list once on opening and doesn't repeat it when the
    // tokens arrive.
    EXPECT_EQ(base.h.sent("secrets_webhooks"), 1);
    for (const char* link : {"tokensLink", "webhooksLink", "activityLink"})
        EXPECT_TRUE(s.item(link)->isEnabled()) << link;
    EXPECT_EQ(s.item("developerSection", "footer")->property("text").toString(),
              "For programs and servers that read this vault's items, and for what they did.");
    s.shoot("shared_admin_counts");
}

// The address in the text comes from the account that OnFakeCore signs in with.
TEST(VaultSettingsView, SignedInThePrivateVaultSyncs) {
    Screen p({vault("P", "Personal", true, std::nullopt, false)}, "P", true);
    p.scene->settle();
    EXPECT_EQ(p.label("privacyText"),
              "Only you can see this vault. It syncs to your devices signed in to ann@example.com.");
}

// Where the workspace shows members, a private vault other than the default
// offers "Share with Others…" and a shared one "Manage Members"; either
// stores the Members tab, opens Settings and closes the sheet. A personal
// workspace of one, and the default vault, offer neither.
TEST(VaultSettingsView, TheMembersLinkWhereTheWorkspaceShowsMembers) {
    // An empty link text means that no link is expected, so the one string gives both the wording
    // and whether the row is visible.
    struct Case {
        const char* name;
        Vault shown;
        const char* plan;
        QString link;
    };
    const Case cases[] = {
        {"private, team plan", vault("W", "Work", false, std::nullopt, false), "team", "Share with Others…"},
        {"shared, team plan", vault("S", "Shared", false, QString("admin"), true), "team", "Manage Members"},
        {"default, team plan", vault("P", "Personal", true, std::nullopt, false), "team", ""},
        {"private, personal plan", vault("W", "Work", false, std::nullopt, false), "personal", ""},
    };
    for (const auto& c : cases) {
        Screen s({c.shown}, c.shown.id, true);
        // The workspace is the same in each case but for its plan: one member and no invites. So
        // it is the plan, not the number of members, that separates the first case from the last.
        const QJsonObject workspace{{"id", "D"},      {"default", true},   {"current", true},  {"name", ""},
                                    {"role", "owner"}, {"plan", c.plan},    {"state", "active"}, {"members", 1},
                                    {"pending_invites", 0}};
        s.h.fake.reply("team_workspaces", Reply::ok(QJsonObject{{"workspaces", QJsonArray{workspace}},
                                                                 {"default", "D"}, {"current", "D"}}));
        // The sheet is already open when the workspaces arrive, so this also shows that the link
        // appears or stays away in answer to a later change in the model.
        tb::testing::waitFor(s.h.model->loadWorkspaces());
        s.scene->settle();
        EXPECT_EQ(s.settings()->teamsLink(), c.link) << c.name;
        EXPECT_EQ(s.visible("teamsLink"), !c.link.isEmpty()) << c.name;
        // The cases without a link end here, as there is nothing to click.
        if (c.link.isEmpty()) continue;
        int dismissed = 0;
        QObject::connect(s.settings(), &VaultSettings::dismiss, [&] { ++dismissed; });
        s.click("teamsLink");
        // The sheet only signals that it wants to close; its host does the closing. By the time
        // the signal is seen, the chosen tab must already be stored, which the next check reads
        // from the settings.
        ASSERT_TRUE(s.settle([&] { return dismissed == 1; })) << c.name;
        EXPECT_EQ(s.h.settings.text("settingsTab"), std::optional<QString>("teams")) << c.name;
    }
}

// Two ways through the same rename. Confirming the name as it stands must end without a call, and
// a real change that the core refuses must free the form again and show a readable reason.
TEST(VaultSettingsView, RenameSendsOnlyAChangeAndShowsAFailure) {
    Screen s({vault("W", "Work", false, std::nullopt, false)}, "W", true);
    s.scene->settle();
    s.click("nameButton");
    ASSERT_TRUE(s.settle([&] { return s.opened("renameAlert"); }));
    EXPECT_EQ(s.item("alertField")->property("text").toString(), "Work");
    s.click("alertConfirm");
    ASSERT_TRUE(s.settle([&] { return !s.shown("renameAlert"); }));
    // Leaves time for a rename to be sent by mistake before the calls are counted.
    QTest::qWait(30);
    EXPECT_EQ(s.h.sent("secrets_vault_rename"), 0) << "unchanged";
    EXPECT_FALSE(s.settings()->busy());
    EXPECT_FALSE(s.settings()->problem());

    // Held, so that the busy state between sending and answer can be looked at. With an immediate
    // reply it could be over before the checks run.
    s.h.fake.reply("secrets_vault_rename", Reply::fail("a vault with that name already exists").hold());
    // Called directly, past the alert, to show that the trimming is done in rename itself: " Home
    // " is sent as "Home".
    s.settings()->rename(" Home ");
    ASSERT_TRUE(s.h.fake.waitHeld(1));
    s.scene->settle();
    EXPECT_TRUE(s.settings()->busy());
    EXPECT_FALSE(s.item("nameButton")->isEnabled()) << "the form waits";
    s.h.fake.release();
    ASSERT_TRUE(s.settle([&] { return !s.settings()->busy(); }));
    s.scene->settle();
    // The list holds all rename calls of the test, so its single entry also confirms that the
    // unchanged name was not sent.
    EXPECT_EQ(tb::testing::sentParams(s.h.fake, "secrets_vault_rename"),
              (QList<QJsonValue>{QJsonObject{{"vault", "W"}, {"name", "Home"}}}));
    // The core's own wording is replaced by a sentence for the user and isn't shown as it came.
    EXPECT_EQ(s.item("problemSection", "problemText")->property("text").toString(), "That name is already taken.");
    // Read as a QColor, so the comparison is between colours and not between their text forms.
    EXPECT_EQ(s.item("problemSection", "problemText")->property("color").value<QColor>(),
              tb::app::BrandColor::shared().red());
    EXPECT_TRUE(s.item("nameButton")->isEnabled());
}

// The first attempt goes through the dialog and is refused; the second is called directly and
// succeeds. The deleted signal must come only with success, and only once, as whoever listens
// closes or moves pages on it.
TEST(VaultSettingsView, DeleteAsksThenDeletesOnceOrShowsTheProblem) {
    Screen s({vault("W", "Work", false, std::nullopt, false)}, "W", true);
    int deleted = 0;
    QObject::connect(s.settings(), &VaultSettings::deleted, [&] { ++deleted; });
    s.scene->settle();
    s.click("deleteVault");
    ASSERT_TRUE(s.settle([&] { return s.opened("deleteVaultDialog"); }));
    EXPECT_EQ(s.object("deleteVaultDialog")->property("title").toString(), "Delete “Work”?");
    EXPECT_EQ(s.label("confirmMessage"), "Its items are deleted from all your devices. They don't go to Recently "
                                         "Deleted, and its service tokens stop working. This can't be undone.");
    s.shoot("delete_confirmation");
    s.h.fake.reply("secrets_vault_delete", Reply::fail("permission denied", "forbidden"));
    s.click("confirmAction");
    // Waits for the problem and for the end of the call together, since either alone might hold in
    // the middle of the attempt. Only then does a zero count of deleted mean that a refusal sends
    // no signal.
    ASSERT_TRUE(s.settle([&] { return s.settings()->problem().has_value() && !s.settings()->busy(); }));
    EXPECT_EQ(deleted, 0);
    s.scene->settle();
    EXPECT_TRUE(s.visible("problemSection"));

    // Taken as a starting point because earlier steps may already have read the items. The check
    // after the deletion then asks for more than this, not for a fixed number.
    const int reads = s.h.sent("secrets_items");
    s.h.fake.reply("secrets_vault_delete", Reply::ok());
    s.settings()->deleteVault();
    ASSERT_TRUE(s.settle([&] { return deleted == 1; }));
    // The problem from the refused attempt must not survive the one that worked.
    EXPECT_FALSE(s.settings()->problem());
    EXPECT_GT(s.h.sent("secrets_items"), reads) << "the items were read again";
    // Only the last call is compared, because the refused attempt is in the list as well, with the
    // same parameters.
    EXPECT_EQ(tb::testing::sentParams(s.h.fake, "secrets_vault_delete").last(), (QJsonObject{{"vault", "W"}}));
    s.scene->settle();
    // Nothing in this test closes the sheet on the deleted signal, so it stays up and must cope
    // with a vault id that the model no longer has.
    EXPECT_TRUE(s.visible("vaultGone"));
    EXPECT_EQ(s.item("vaultGone")->property("title").toString(), "This Vault Is Gone");
    s.shoot("gone");
    // A second signal, say from the reload after the deletion, would arrive in this time and raise
    // the count to 2.
    QTest::qWait(50);
    EXPECT_EQ(deleted, 1);
}

// Works on the classes without a scene. The reply to the deletion arrives when the settings object
// is destroyed and the browser has moved on to another vault's sheet. The browser must still leave
// the deleted vault, but must not close a sheet that isn't the deleted vault's.
TEST(VaultSettingsView, ADeletionOutlivesTheSheetAndClosesOnlyItsOwn) {
    OnFakeCore base({vault("W", "Work", false, std::nullopt, false), vault("X", "Other", false, std::nullopt, false)},
                    true);
    // Declared before the settings object, which gets a plain pointer to it, so that the browser
    // outlives it.
    tb::app::BrowserViewModel browser;
    browser.setModel(base.h.model.get());
    // Both the list behind and the sheet start on W. The deletion should move the first; the
    // second is changed by hand before the reply comes.
    browser.setSection(tb::app::SidebarItem::vault("W"));
    browser.setSettingsVault("W");
    auto settings = std::make_unique<VaultSettings>();
    settings->setModel(base.h.model.get());
    settings->setBrowser(&browser);
    settings->setVaultID("W");
    // Held so that the object can be destroyed while its request is still open.
    base.h.fake.reply("secrets_vault_delete", Reply::ok().hold());
    settings->deleteVault();
    ASSERT_TRUE(base.h.fake.waitHeld(1));
    // Destroys the caller in the middle of the deletion. What has to happen afterwards can't
    // depend on any of its members.
    settings.reset();
    browser.setSettingsVault("X");
    base.h.fake.release();
    // The section leaving W is the sign that the deletion has run to its end. Checked before that,
    // the sheet still being on X would say nothing.
    ASSERT_TRUE(tb::testing::until([&] { return browser.section() != tb::app::SidebarItem::vault("W"); }));
    EXPECT_EQ(browser.settingsVault(), "X") << "another vault's sheet stays";
}

// Vault and project deletions read the same, as do vault and environment writes. The match is
// exact and minds case: "Token_read" with a capital falls to the general entry, just as an empty
// action does, so an action the app doesn't know still gets a title and a symbol.
TEST(VaultActivity, TitlesSymbolsAndDetails) {
    struct Case {
        const char* action;
        const char* title;
        const char* symbol;
    };
    const Case cases[] = {
        {"token_read", "Read by a service token", "key"},
        {"token_denied", "Service token refused", "exclamationmark.shield"},
        {"token_create", "Service token created", "key.horizontal"},
        {"token_revoke", "Service token revoked", "key.horizontal"},
        {"vault_write", "Items changed", "pencil"},
        {"env_write", "Items changed", "pencil"},
        {"vault_delete", "Vault deleted", "trash"},
        {"project_delete", "Vault deleted", "trash"},
        {"webhook_create", "Webhook added", "paperplane"},
        {"webhook_delete", "Webhook deleted", "trash"},
        {"Token_read", "Other activity", "clock"},
        {"", "Other activity", "clock"},
    };
    for (const auto& c : cases) {
        AccessEvent e;
        e.action = c.action;
        EXPECT_EQ(e.title(), c.title) << c.action;
        EXPECT_EQ(e.symbol(), c.symbol) << c.action;
    }
    AccessEvent e;
    // The detail is built from the parts that are there: the token in quotes, then the address,
    // with a dot between them only when both exist.
    EXPECT_EQ(e.detail(), "");
    e.ip = "10.0.0.1";
    EXPECT_EQ(e.detail(), "10.0.0.1");
    e.token = "ci";
    EXPECT_EQ(e.detail(), "“ci” · 10.0.0.1");
    // An empty token still counts as present and gives an empty pair of quotes. Whether the value
    // is set decides, not whether it has text.
    e.ip.reset();
    e.token = "";
    EXPECT_EQ(e.detail(), "“”");
}

// The entries are sent out of order, with the undated one first. The rows must come out newest
// first and undated last: token_read, env_write, token_denied. The second half makes a reload fail
// and expects the problem to join these rows, not replace them.
TEST(VaultActivityView, LoadsShowsAndKeepsRowsOnALaterFailure) {
    Activity a(Reply::ok(QJsonArray{entry("token_denied", QJsonValue::Null, "ci", "10.0.0.1"),
                                    entry("env_write", "2026-03-04T10:30:00Z"),
                                    entry("token_read", "2026-03-05T10:30:00Z", "ci")})
                   .hold());
    // The reply is held from here to the release, which is the only time when the spinner should
    // show and the empty text should not.
    ASSERT_TRUE(a.h.fake.waitHeld(1));
    a.scene->settle();
    EXPECT_EQ(a.label("pageTitle"), "Activity");
    EXPECT_TRUE(a.visible("logSpinner")) << "only the spinner at first";
    EXPECT_FALSE(a.visible("noEvents"));
    EXPECT_EQ(a.label("logFooter"), "The last 100 times this vault was read by a service token or changed on the server.");
    a.shoot("loading");
    a.h.fake.release();
    ASSERT_TRUE(a.settle([&] { return a.rows().size() == 3; }));
    a.scene->settle();
    EXPECT_FALSE(a.visible("logSpinner"));
    // Taken once for the checks on the loaded rows. After the later failure the rows are asked for
    // afresh.
    const auto rows = a.rows();
    EXPECT_EQ(tb::testing::PageScene::in(rows[0], "eventTitle"), "Read by a service token");
    EXPECT_EQ(tb::testing::PageScene::in(rows[1], "eventTitle"), "Items changed");
    EXPECT_EQ(tb::testing::PageScene::in(rows[2], "eventTitle"), "Service token refused");
    EXPECT_EQ(tb::testing::PageScene::in(rows[2], "eventDetail"), "“ci” · 10.0.0.1");
    EXPECT_FALSE(child_named<QQuickItem*>(rows[2], "eventDate")->isVisible()) << "undated, last, no date line";
    EXPECT_TRUE(child_named<QQuickItem*>(rows[1], "eventDate")->isVisible());
    // This entry has neither token nor address, so its detail is empty and the line is hidden
    // instead of leaving a gap.
    EXPECT_FALSE(child_named<QQuickItem*>(rows[1], "eventDetail")->isVisible());
    // The refused token is marked in red; an ordinary read is not.
    const QColor red = tb::app::BrandColor::shared().red();
    EXPECT_EQ(child_named<QQuickItem*>(rows[2], "eventSymbol")->property("color").value<QColor>(), red);
    EXPECT_NE(child_named<QQuickItem*>(rows[0], "eventSymbol")->property("color").value<QColor>(), red);
    a.shoot("loaded");

    a.h.fake.reply("secrets_log", Reply::fail("can't reach the server right now; try again when online"));
    // Hiding and showing the view makes it load again, as coming back to the page does. The
    // failing reply has to be queued before this.
    a.item("view")->setVisible(false);
    a.item("view")->setVisible(true);
    ASSERT_TRUE(a.settle([&] { return a.dev.hasProblem(); }));
    a.scene->settle();
    EXPECT_EQ(a.rows().size(), 3) << "a later failure keeps the rows";
    EXPECT_TRUE(a.visible("problemSection"));
}

// A first load that failed must not pass for an empty log: neither the spinner nor "Nothing yet."
// may show, as nothing is known about the events. Only a successful load with no entries brings
// that text.
TEST(VaultActivityView, AFailedFirstLoadShowsOnlyTheProblemUntilShownAgain) {
    Activity a(Reply::fail("can't reach the server right now; try again when online"));
    ASSERT_TRUE(a.settle([&] { return a.dev.hasProblem(); }));
    a.scene->settle();
    EXPECT_FALSE(a.visible("logSpinner"));
    EXPECT_FALSE(a.visible("noEvents"));
    EXPECT_TRUE(a.visible("problemSection"));
    // Held, so that the state between the new attempt and its answer can be seen: the old problem
    // has to be gone by then, not just once the load succeeds.
    a.h.fake.reply("secrets_log", Reply::ok(QJsonArray{}).hold());
    a.item("view")->setVisible(false);
    a.item("view")->setVisible(true);
    ASSERT_TRUE(a.h.fake.waitHeld(1));
    EXPECT_FALSE(a.dev.hasProblem()) << "cleared before the new attempt";
    a.h.fake.release();
    ASSERT_TRUE(a.settle([&] { return a.dev.eventsLoaded(); }));
    a.scene->settle();
    EXPECT_TRUE(a.visible("noEvents"));
    EXPECT_EQ(a.label("noEvents"), "Nothing yet.");
}

}  // namespace vault_settings_view_test
