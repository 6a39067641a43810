// Workspaces and invitations, and the account's workspace error texts, on
// the fake core.
#include <QCoroTask>
#include <QJsonArray>
#include <QSignalSpy>
#include <QTranslator>
#include <gtest/gtest.h>

#include "account.hpp"
#include "app_model.hpp"
#include "model_harness.hpp"
#include "records.hpp"
#include "task_wait.hpp"

namespace app_workspaces_test {

using tb::app::Account;
using tb::app::AppError;
using tb::app::AppModel;
using tb::app::TeamInvite;
using tb::app::Vault;
using tb::app::VaultGroup;
using tb::app::Workspace;
using tb::testing::FakeCore;
using tb::testing::Harness;
using tb::testing::methods;
using tb::testing::sentParams;
using tb::testing::status;
using tb::testing::test_clock;
using Reply = FakeCore::Reply;
using Phase = AppModel::Phase;
using namespace std::chrono_literals;

namespace {

// One row of the core's workspace list. The defaults describe a person alone in a personal
// workspace, with one member and no invitations, which on its own shows no members. A case
// therefore spells out only the field it is about. Changing a default shifts the meaning of the
// cases that leave it out.
struct Ws {
    QString id;
    bool isDefault = false;
    bool current = false;
    QString plan = "personal";
    int members = 1;
    int invites = 0;
    QString state = "active";  // empty in the core's offline list
    QString name = "";
};

// Writes every key, also for empty values, so a missing key can't be made here. The role is fixed
// to "owner". Cases about missing or mistyped keys work on the outer object instead.
QJsonObject ws(const Ws& w) {
    return {{"id", w.id},           {"default", w.isDefault}, {"current", w.current},
            {"name", w.name},       {"role", "owner"},        {"plan", w.plan},
            {"state", w.state},     {"members", w.members},   {"pending_invites", w.invites}};
}

// Leaving out `def` or `current` leaves the key out of the reply, while passing "" sends the key
// with an empty text. The load tests use both forms, because the model has to treat a missing and
// an empty value alike.
QJsonObject listing(const QList<Ws>& list, std::optional<QString> def = std::nullopt,
                    std::optional<QString> current = std::nullopt) {
    QJsonArray out;
    for (const auto& w : list) out.append(ws(w));
    QJsonObject o{{"workspaces", out}};
    if (def) o.insert("default", *def);
    if (current) o.insert("current", *current);
    return o;
}

// Queues one reply and runs a whole load. The result says whether the model moved off a workspace
// it already knew, not whether the load worked: a first successful load returns false.
bool load(Harness& h, const QJsonObject& reply) {
    h.fake.reply("team_workspaces", Reply::ok(reply));
    return tb::testing::waitFor(h.model->loadWorkspaces());
}

// Signed in as a@x, vault locked: enough for the workspace list.
void signIn(Harness& h, const QString& email = "a@x") { h.reach(status(true, false, email)); }

// Signed in and unlocked, with every read the reset makes answered.
void signInUnlocked(Harness& h) {
    // The answers are in place before `reach`, so requests that the unlocked state sends on
    // arrival already find them. Tests that expect a reset start here; those that expect none can
    // make do with the locked sign-in.
    h.fake.fallback("secrets_sync", Reply::ok(QJsonObject{{"synced", true}}));
    h.fake.fallback("secrets_audit", Reply::ok(QJsonObject{{"checked", 0}, {"findings", QJsonArray{}}}));
    h.fake.fallback("secrets_duplicates", Reply::ok(QJsonArray{}));
    h.fake.fallback("secrets_trash", Reply::ok(QJsonArray{}));
    h.reach(status(true, true, "a@x"));
}

// What the workspace reset sends after its own re-reading starts.
bool resetRan(const Harness& h) {
    // The log reaches back to the start of the harness, so this holds for one reset only: a second
    // `list_buckets` makes it false. A test that causes two resets needs a check of its own.
    const QStringList m = methods(h.fake);
    return m.contains("secrets_sync") && m.contains("secrets_audit") && m.contains("secrets_trash") &&
           m.count("list_buckets") == 1;
}

// The name repeats the id, so a vault can be told by either. Team id and team name are set apart
// because a vault may carry an id without a name, which leads to an empty title in the grouping
// test.
Vault vault(const QString& id, std::optional<QString> teamID = std::nullopt, std::optional<QString> team = std::nullopt,
            bool isDefault = false) {
    return Vault{.id = id, .name = id, .isDefault = isDefault, .team = team, .teamID = teamID};
}

// Keeps the order of the vaults, so comparing with a list of ids checks the sorting as well as the
// selection.
QStringList ids(const QList<Vault>& vaults) {
    QStringList out;
    for (const auto& v : vaults) out << v.id;
    return out;
}

}  // namespace

// The lookup gives no text for a code it doesn't know, rather than a general one. Only not_owner
// uses the workspace passed in: with an owner's address it names the owner, and without an address
// or without a workspace it falls back to the shorter sentence. The other codes accept a null
// workspace.
TEST(WorkspaceProblem, TheSevenCodesAndNothingElse) {
    Workspace with_owner{.id = "T", .ownerEmail = "boss@example.com"};
    Workspace without{.id = "T"};
    struct Case {
        QString code;
        const Workspace* in;
        std::optional<QString> text;
    };
    const Case cases[] = {
        {"not_owner", &with_owner, "Only the workspace's owner, boss@example.com, can do that."},
        {"not_owner", &without, "Only the workspace's owner can do that."},
        {"not_owner", nullptr, "Only the workspace's owner can do that."},
        {"default_workspace", nullptr, "Your own workspace goes with your account: it can't be left or deleted."},
        {"owner_cannot_leave", &with_owner, "You own this workspace, so you can't leave it. Delete it instead."},
        {"too_many_workspaces", nullptr, "You can own up to 20 workspaces besides your own."},
        {"role_needed", nullptr, "Your role in this workspace doesn't allow that. Ask one of its admins."},
        {"workspace_not_found", nullptr, "You're no longer in that workspace."},
        {"vault_needed", nullptr,
         "This workspace has no vault you can add items to. Make a vault first, or ask an admin for a role that can "
         "edit."},
        // Exact codes only.
        {"Not_owner", &with_owner, std::nullopt},
        {"not_owner ", &with_owner, std::nullopt},
        {"vault", nullptr, std::nullopt},
        {"", nullptr, std::nullopt},
        {"error", nullptr, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(Account::workspaceProblem(c.code, c.in), c.text) << c.code.toStdString();
}

// Answers only the account's texts, marked.
struct MarkedAccountTexts final : QTranslator {
    // A null string tells Qt that this translator has no entry, and the lookup goes on to the
    // source text. A text looked up under a different context therefore stays unmarked, and that
    // is how the test notices a wrong context.
    QString translate(const char* context, const char* source, const char*, int) const override {
        if (QByteArray(context) != "tb::app::Account") return {};
        return QStringLiteral("<%1>").arg(QString::fromUtf8(source));
    }
};

TEST(WorkspaceProblem, TheModelsTextsAreTranslatedAsTheAccounts) {
    const Workspace with_owner{.id = "T", .ownerEmail = "boss@example.com"};
    const QString codes[] = {"not_owner",   "default_workspace",   "owner_cannot_leave", "too_many_workspaces",
                             "role_needed", "workspace_not_found", "vault_needed"};
    QStringList plain;
    for (const QString& code : codes) plain << tb::app::workspace_problem(code, &with_owner).value_or("none");
    MarkedAccountTexts translation;
    QCoreApplication::installTranslator(&translation);
    QStringList marked, forwarded;
    for (const QString& code : codes) {
        // Both ways to the text are asked while the translator is active: the model's free
        // function and the account's static method. They have to agree on the translated text, not
        // just on the source.
        marked << tb::app::workspace_problem(code, &with_owner).value_or("none");
        forwarded << Account::workspaceProblem(code, &with_owner).value_or("none");
    }
    // An installed translator affects the whole process. It comes out as soon as the texts are
    // gathered, ahead of the ASSERTs, which can leave the test early.
    QCoreApplication::removeTranslator(&translation);
    ASSERT_EQ(plain.size(), qsizetype(std::size(codes)));
    ASSERT_EQ(marked.size(), plain.size());
    for (qsizetype i = 0; i < plain.size(); ++i)
        EXPECT_EQ(marked[i].toStdString(), ("<" + plain[i] + ">").toStdString()) << codes[i].toStdString();
    EXPECT_EQ(forwarded.join("\n").toStdString(), marked.join("\n").toStdString());
}

TEST(LoadWorkspaces, WithoutAccountSendsNothing) {
    Harness h;
    // The memory's key is the account, a bar and the workspace, so "|" is what an empty account
    // and an empty workspace would make. Even this seeming match must not show members while
    // nobody is signed in.
    h.model->setMembersShownFor("|");
    EXPECT_FALSE(tb::testing::waitFor(h.model->loadWorkspaces()));
    EXPECT_TRUE(h.fake.calls().empty());
    EXPECT_FALSE(h.model->showsMembers());
}

TEST(LoadWorkspaces, FindsTheOwnAndTheCurrentWorkspace) {
    struct Case {
        const char* name;
        QJsonValue reply;
        QString own, current;
    };
    // Two entries are marked as default on purpose, D before E. A reply naming E shows that the
    // name wins over the marks, and a reply without a usable name shows that the first marked
    // entry, D, is taken.
    const QList<Ws> two{{.id = "T"}, {.id = "D", .isDefault = true}, {.id = "E", .isDefault = true}};
    // The own workspace is the reply's "default" if that is a non-empty text, else the first
    // marked entry, else empty. The current one is the reply's "current" if it is listed, else the
    // own one. With no own one either, as in the reply that is not an object, the previous current
    // workspace stays.
    const Case cases[] = {
        {"named", listing(two, "E", "T"), "E", "T"},
        {"default missing", listing(two, std::nullopt, "T"), "D", "T"},
        {"default empty", listing(two, "", "T"), "D", "T"},
        {"default not text", [&] { auto o = listing(two, std::nullopt, "T"); o.insert("default", 5); return o; }(), "D",
         "T"},
        {"none marked", listing({{.id = "T"}}, std::nullopt, "T"), "", "T"},
        {"current missing", listing(two, "D"), "D", "D"},
        {"current not listed", listing(two, "D", "gone"), "D", "D"},
        {"current empty", listing(two, "D", ""), "D", "D"},
        {"not an object", QJsonArray{}, "", "before"},
        {"workspaces not a list", QJsonObject{{"workspaces", "x"}, {"default", "D"}, {"current", "D"}}, "D", "D"},
    };
    for (const auto& c : cases) {
        Harness h;
        signIn(h);
        // A known current workspace is needed for the return value to mean anything, since finding
        // the first one doesn't count as a change. The id is in none of the replies, so it
        // survives only where the load finds nothing to put in its place.
        h.model->setCurrentWorkspace("before");
        h.fake.reply("team_workspaces", Reply::ok(c.reply));
        // Moving off a known workspace is a change.
        EXPECT_EQ(tb::testing::waitFor(h.model->loadWorkspaces()), c.current != "before") << c.name;
        EXPECT_EQ(h.model->ownWorkspace(), c.own) << c.name;
        EXPECT_EQ(h.model->currentWorkspace(), c.current) << c.name;
        // Written after every assignment, the empty text included.
        EXPECT_EQ(h.settings.text("ownWorkspace"), c.own) << c.name;
        // The setter changes the model alone and leaves the settings untouched. In the row that
        // keeps "before", nothing was assigned by the load, so nothing is saved.
        EXPECT_EQ(h.settings.text("currentWorkspace"),
                  c.current == "before" ? std::nullopt : std::optional(c.current)) << c.name;
        // The invitations are asked for after the workspace list, and also when that list came
        // back in an unusable form.
        EXPECT_EQ(methods(h.fake).filter("team_").join(","), "team_workspaces,team_list") << c.name;
    }
}

TEST(LoadWorkspaces, TellsWhenAnotherWorkspaceBecameCurrent) {
    Harness h;
    signIn(h);
    const QList<Ws> list{{.id = "D", .isDefault = true}, {.id = "T", .plan = "team"}};
    QSignalSpy current(h.model.get(), &AppModel::currentWorkspaceChanged);
    // The first load after installation only finds the current workspace.
    EXPECT_FALSE(load(h, listing(list, "D", "D")));
    EXPECT_EQ(h.model->currentWorkspace(), "D");
    EXPECT_FALSE(load(h, listing(list, "D", "D")));
    // The second load found the same workspace, and assigning an equal value sends no signal. The
    // first load did send one, although it returned false: the signal and the return value answer
    // different questions.
    EXPECT_EQ(current.count(), 1);
    EXPECT_TRUE(load(h, listing(list, "D", "T")));
    EXPECT_EQ(h.model->currentWorkspace(), "T");
    EXPECT_EQ(h.model->workspace()->id, "T");
    // The current one gone: back to the own workspace, and that is a change.
    EXPECT_TRUE(load(h, listing({{.id = "D", .isDefault = true}}, "D", "T")));
    EXPECT_EQ(h.model->currentWorkspace(), "D");
}

TEST(LoadWorkspaces, AFailedListKeepsTheWorkspacesAndStillReadsInvitations) {
    Harness h;
    signIn(h);
    load(h, listing({{.id = "D", .isDefault = true}}, "D", "D"));
    h.fake.reply("team_workspaces", Reply::fail("offline"));
    h.fake.reply("team_list",
                 Reply::ok(QJsonObject{{"invites", QJsonArray{QJsonObject{{"invite_id", "i1"}, {"team_name", "Acme"}}}}}));
    // False here means that the current workspace didn't move. The two requests stand or fall
    // apart: the failed workspace list neither empties the model nor stops the invitations from
    // being read.
    EXPECT_FALSE(tb::testing::waitFor(h.model->loadWorkspaces()));
    EXPECT_EQ(h.model->workspaces().size(), 1);
    EXPECT_EQ(h.model->currentWorkspace(), "D");
    ASSERT_EQ(h.model->invitations().size(), 1);
    EXPECT_EQ(h.model->invitations()[0].id, "i1");
    // A failed invitation list keeps the last one.
    h.fake.reply("team_list", Reply::fail("offline"));
    tb::testing::waitFor(h.model->loadWorkspaces());
    EXPECT_EQ(h.model->invitations().size(), 1);
}

TEST(LoadWorkspaces, TheTeamListNamesTheTeamsWhoseOwnerIsNotConfirmed) {
    Harness h;
    signIn(h);
    load(h, listing({{.id = "D", .isDefault = true}}, "D", "D"));
    const QJsonArray teams{QJsonObject{{"id", "T1"}, {"name", "Acme"}, {"confirmed", false}},
                           QJsonObject{{"id", "T2"}, {"name", "Kin"}, {"confirmed", true}},
                           // A list that says nothing counts as confirmed.
                           QJsonObject{{"id", "T3"}, {"name", "Old"}},
                           QJsonObject{{"id", "T4"}, {"name", "Bee"}, {"confirmed", false}}};
    h.fake.reply("team_list", Reply::ok(QJsonObject{{"teams", teams}}));
    tb::testing::waitFor(h.model->loadWorkspaces());
    EXPECT_EQ(h.model->unconfirmedTeams(), (QStringList{"T1", "T4"}));
    // A failed list keeps the last verdict; a new one replaces it.
    h.fake.reply("team_list", Reply::fail("offline"));
    tb::testing::waitFor(h.model->loadWorkspaces());
    EXPECT_EQ(h.model->unconfirmedTeams(), (QStringList{"T1", "T4"}));
    // T4 is missing from this list and T1 is now confirmed. The result is empty, so a new list
    // replaces the old verdict as a whole and is not merged into it.
    h.fake.reply("team_list", Reply::ok(QJsonObject{{"teams", QJsonArray{QJsonObject{{"id", "T1"}, {"confirmed", true}}}}}));
    tb::testing::waitFor(h.model->loadWorkspaces());
    EXPECT_EQ(h.model->unconfirmedTeams(), QStringList());
    // Another account starts with none.
    h.fake.reply("team_list", Reply::ok(QJsonObject{{"teams", teams}}));
    tb::testing::waitFor(h.model->loadWorkspaces());
    ASSERT_EQ(h.model->unconfirmedTeams().size(), 2);
    // Only the account changes here and no load follows, so the change of account itself has to
    // clear the list.
    signIn(h, "b@x");
    EXPECT_EQ(h.model->unconfirmedTeams(), QStringList());
}

TEST(LoadWorkspaces, AReplyForAnotherAccountChangesNothing) {
    Harness h;
    signIn(h);
    // The held reply keeps the load waiting while the account changes. The team plan matters: were
    // the late reply applied, it would also leave a members memory behind, which the checks below
    // would see.
    h.fake.reply("team_workspaces", Reply::ok(listing({{.id = "D", .isDefault = true, .plan = "team"}}, "D", "D")).hold());
    auto loading = h.model->loadWorkspaces();
    // The request must be on its way before the account changes. Otherwise the load could start
    // under the second account, and its reply would rightly count.
    ASSERT_TRUE(h.fake.waitHeld(1));
    signIn(h, "b@x");
    h.fake.release();
    EXPECT_FALSE(tb::testing::waitFor(std::move(loading)));
    EXPECT_TRUE(h.model->workspaces().isEmpty());
    EXPECT_EQ(h.model->currentWorkspace(), "");
    EXPECT_EQ(h.model->membersShownFor(), std::nullopt);
    // The account is compared before the second request, so a load that has lost its account stops
    // there and asks for no invitations.
    EXPECT_EQ(h.sent("team_list"), 0);
}

TEST(Members, ShowForFamiliesTeamsAndSharedWorkspaces) {
    struct Case {
        Ws w;
        bool shows;
    };
    // Any one sign is enough: a family or team plan, a second member or a pending invitation. The
    // plan is compared exactly, so "Team" with a capital letter counts as no shared plan.
    const Case cases[] = {
        {{.id = "D", .isDefault = true}, false},
        {{.id = "D", .isDefault = true, .plan = "family"}, true},
        {{.id = "D", .isDefault = true, .plan = "team"}, true},
        {{.id = "D", .isDefault = true, .plan = "Team"}, false},
        {{.id = "D", .isDefault = true, .members = 2}, true},
        {{.id = "D", .isDefault = true, .invites = 1}, true},
    };
    for (const auto& c : cases) {
        Harness h;
        signIn(h);
        load(h, listing({c.w}, "D", "D"));
        EXPECT_EQ(h.model->showsMembers(), c.shows) << c.w.plan.toStdString() << c.w.members << c.w.invites;
        // The memory is one text, the account and the workspace joined by a bar, and it exists
        // only while members show. Model and settings must agree on it, since the next start reads
        // it from the settings.
        EXPECT_EQ(h.model->membersShownFor(), c.shows ? std::optional<QString>("a@x|D") : std::nullopt);
        EXPECT_EQ(h.settings.text("membersShownFor"), h.model->membersShownFor());
    }
}

// A workspace other than the own one is a family's or a team's even when
// the list names no kind and it has one member and no invitations yet: a
// team just made.
TEST(Members, ShowForEveryWorkspaceButTheOwn) {
    struct Case {
        QString current;
        QString plan;
        bool shows;
    };
    // Both workspaces are in each list with the same plan, one member and no invitations. Only
    // which of them is current differs, so the verdict for T can come from nothing but its not
    // being the own one.
    const Case cases[] = {{"T", "", true}, {"T", "personal", true}, {"O", "", false}, {"O", "personal", false}};
    for (const auto& c : cases) {
        Harness h;
        signIn(h);
        load(h, listing({{.id = "O", .isDefault = true, .plan = c.plan}, {.id = "T", .plan = c.plan}}, "O", c.current));
        EXPECT_EQ(h.model->showsMembers(), c.shows) << c.current.toStdString() << " " << c.plan.toStdString();
    }
}

TEST(Members, TheMemoryFollowsOnlyTheServersList) {
    Harness h;
    signIn(h);
    const Ws alone{.id = "D", .isDefault = true};
    const Ws team{.id = "D", .isDefault = true, .plan = "team"};
    // Differs from `alone` in its empty state and nothing else. The same figures thus clear the
    // memory when they come from the server and leave it when they come from the core's offline
    // list.
    Ws offline = alone;
    offline.state = "";

    load(h, listing({team}, "D", "D"));
    EXPECT_EQ(h.model->membersShownFor(), "a@x|D");
    // The core's offline list gives no verdict: the memory stays.
    load(h, listing({offline}, "D", "D"));
    // The offline row by itself has a personal plan and one member, which would hide the members.
    // They still show because the memory matches this account and workspace.
    EXPECT_TRUE(h.model->showsMembers());
    EXPECT_EQ(h.settings.text("membersShownFor"), "a@x|D");
    // The server's list without members clears it.
    load(h, listing({alone}, "D", "D"));
    EXPECT_FALSE(h.model->showsMembers());
    EXPECT_EQ(h.model->membersShownFor(), std::nullopt);
    // Asked through `value` to make sure that the entry is gone from the settings, not merely
    // saved as an empty text.
    EXPECT_EQ(h.settings.value("membersShownFor"), std::nullopt);

    // A failed load applies the kept list's verdict again.
    load(h, listing({team}, "D", "D"));
    // Wiping the memory by hand makes the next step visible: the failed load brings no new list,
    // so the text can only come back from the team workspace still held by the model.
    h.model->setMembersShownFor(std::nullopt);
    h.fake.reply("team_workspaces", Reply::fail("offline"));
    tb::testing::waitFor(h.model->loadWorkspaces());
    EXPECT_EQ(h.model->membersShownFor(), "a@x|D");

    // Another account's or workspace's memory is left alone.
    h.model->setMembersShownFor("b@x|D");
    load(h, listing({alone}, "D", "D"));
    EXPECT_EQ(h.model->membersShownFor(), "b@x|D");
    EXPECT_FALSE(h.model->showsMembers());
}

TEST(Members, BeforeTheFirstLoadTheRememberedVerdictHolds) {
    struct Case {
        const char* remembered;
        bool shows;
    };
    // The key is compared as a whole. Another account, another workspace or even a trailing space
    // makes the memory count for nothing.
    const Case cases[] = {{"a@x|W", true}, {"b@x|W", false}, {"a@x|V", false}, {"a@x|W ", false}};
    for (const auto& c : cases) {
        Harness h;
        h.settings.set("currentWorkspace", QString("W"));
        h.settings.set("membersShownFor", QString(c.remembered));
        // The model takes the saved texts when it is made, so the settings are filled first and
        // the harness's earlier model is replaced by a new one.
        h.model = h.make();
        EXPECT_FALSE(h.model->showsMembers()) << "no account yet";
        signIn(h);
        // With no list loaded, the memory is the only source for the verdict checked next.
        EXPECT_TRUE(h.model->workspaces().isEmpty());
        EXPECT_EQ(h.model->showsMembers(), c.shows) << c.remembered;
    }
}

TEST(CheckWorkspace, AsksAtMostOnceIn20Seconds) {
    Harness h;
    signInUnlocked(h);
    const int before = h.sent("team_workspaces");
    tb::testing::waitFor(h.model->checkWorkspace());
    tb::testing::waitFor(h.model->checkWorkspace());
    EXPECT_EQ(h.sent("team_workspaces"), before + 1);
    const auto first = h.model->workspaceChecked();
    ASSERT_TRUE(first);
    // One millisecond short of the limit nothing is sent, and at exactly 20 seconds the next check
    // goes out. The clock moves only when the test moves it, so both sides of the limit can be hit
    // exactly.
    test_clock().advance(19999ms);
    tb::testing::waitFor(h.model->checkWorkspace());
    EXPECT_EQ(h.sent("team_workspaces"), before + 1);
    // A skipped check must not renew the time. If it did, frequent calls could put off the next
    // real check without end.
    EXPECT_EQ(h.model->workspaceChecked(), first);
    test_clock().advance(1ms);
    tb::testing::waitFor(h.model->checkWorkspace());
    EXPECT_EQ(h.sent("team_workspaces"), before + 2);
}

TEST(CheckWorkspace, CountsFromTheStartOfTheLastCheck) {
    Harness h;
    signInUnlocked(h);
    // The check starts at 0 s, its reply arrives at 15 s and the next check comes at 20 s. Counted
    // from the start the limit is reached; counted from the reply only 5 s would have passed and
    // nothing would be sent.
    h.fake.reply("team_workspaces", Reply::fail("offline").hold());
    auto checking = h.model->checkWorkspace();
    ASSERT_TRUE(h.fake.waitHeld(1));
    test_clock().advance(15s);
    h.fake.release();
    tb::testing::waitFor(std::move(checking));
    const int before = h.sent("team_workspaces");
    test_clock().advance(5s);
    tb::testing::waitFor(h.model->checkWorkspace());
    EXPECT_EQ(h.sent("team_workspaces"), before + 1);
}

TEST(CheckWorkspace, SendsNothingWhileLockedOrSignedOut) {
    // Each status lacks one of the two conditions: the first has an account but a locked vault,
    // the second an unlocked vault but no account.
    for (auto s : {status(true, false, "a@x"), status(true, true)}) {
        Harness h;
        h.fake.fallback("secrets_sync", Reply::ok(QJsonObject{{"synced", true}}));
        h.reach(s);
        const int before = h.sent("team_workspaces");
        tb::testing::waitFor(h.model->checkWorkspace());
        EXPECT_EQ(h.sent("team_workspaces"), before);
        // The time stays unset, so the 20 seconds don't begin with a check that was never sent.
        EXPECT_EQ(h.model->workspaceChecked(), std::nullopt);
    }
}

TEST(CheckWorkspace, AChangeFoundElsewhereResetsTheModel) {
    Harness h;
    signInUnlocked(h);
    // Makes D the known current workspace. Without this load, finding T would be a first find
    // rather than a change, and no reset would follow.
    load(h, listing({{.id = "D", .isDefault = true}, {.id = "T"}}, "D", "D"));
    // Leftovers of the old workspace, chosen to differ from both an empty model and the prepared
    // replies, which hold no trash and a count of 0. If they are still there afterwards, the reset
    // missed them.
    h.model->setTrash({tb::app::Trashed{{{"name", "old"}}}});
    h.model->setAuditChecked(4);
    h.fake.reply("team_workspaces", Reply::ok(listing({{.id = "D", .isDefault = true}, {.id = "T"}}, "D", "T")));
    // Signing in and the first load have already filled the log. The order below is judged only on
    // the calls made from here on.
    const auto sent = h.fake.calls().size();
    tb::testing::waitFor(h.model->checkWorkspace());
    EXPECT_EQ(h.model->currentWorkspace(), "T");
    EXPECT_TRUE(resetRan(h));
    EXPECT_EQ(h.model->auditChecked(), 0);
    EXPECT_TRUE(h.model->trash().isEmpty());
    const QStringList after = methods(h.fake).mid(qsizetype(sent));
    // The list, then the reset's reload, then the audit and the trash.
    EXPECT_EQ(after.first(), "team_workspaces");
    EXPECT_GT(after.indexOf("secrets_trash"), after.indexOf("secrets_audit"));
    EXPECT_GT(after.indexOf("secrets_audit"), after.lastIndexOf("secrets_items"));
}

TEST(Vaults, PrivateOwnAndSharedGroups) {
    Harness h;
    // Team A's vaults are scattered and the default vault stands between private ones. Private
    // vaults keep the order of the list, own vaults put the default first and leave the rest in
    // order, and a group gathers its vaults from anywhere in the list.
    h.model->setVaults({vault("a1", "A", "Team A"), vault("p1"), vault("a2", "A", "Team A"), vault("d", {}, {}, true),
                        vault("b1", "B", "Team B"), vault("p2"), vault("a3", "A", "Team A"), vault("c1", "C"),
                        vault("x1", "X", "Xteam"), vault("z1", "Z")});
    EXPECT_EQ(ids(h.model->privateVaults()), (QStringList{"p1", "d", "p2"}));
    EXPECT_EQ(ids(h.model->ownVaults()), (QStringList{"d", "p1", "p2"}));
    // A is listed with a name and C with an empty one, while B, X and Z are not listed. A title
    // comes from the listed workspace first, then from the team name on the vault, and is empty if
    // there is neither, as for Z.
    h.model->setWorkspaces({Workspace{.id = "D", .isDefault = true}, Workspace{.id = "A", .name = "Acme"},
                            Workspace{.id = "C", .name = ""}});
    h.model->setCurrentWorkspace("D");
    const auto groups = h.model->sharedVaultGroups();
    ASSERT_EQ(groups.size(), 5);
    EXPECT_EQ(groups[0].id, "A");
    EXPECT_EQ(groups[0].title, "Acme");
    EXPECT_EQ(ids(groups[0].vaults), (QStringList{"a1", "a2", "a3"}));
    // Unlisted: its team name; listed without a name: "Personal".
    EXPECT_EQ(groups[1].title, "Team B");
    EXPECT_EQ(ids(groups[1].vaults), (QStringList{"b1"}));
    EXPECT_EQ(groups[2].title, "Personal");
    EXPECT_EQ(groups[3].title, "Xteam");
    EXPECT_EQ(groups[4].title, "");

    EXPECT_EQ(h.model->vaultPlace(vault("p1")), "Private");
    EXPECT_EQ(h.model->vaultPlace(vault("a1", "A", "Team A")), "Acme");
    EXPECT_EQ(h.model->vaultPlace(vault("c1", "C")), "Personal");
    EXPECT_EQ(h.model->vaultPlace(vault("b1", "B", "Team B")), "Team B");
    EXPECT_EQ(h.model->vaultPlace(vault("z1", "Z")), "");
    // No title is given without an id or for an unlisted workspace, as opposed to the empty text
    // that `vaultPlace` returns for Z. Callers can tell "unknown" from "nameless" here.
    EXPECT_EQ(h.model->workspaceTitle(std::nullopt), std::nullopt);
    EXPECT_EQ(h.model->workspaceTitle("Z"), std::nullopt);

    // Inside a team workspace no shared groups show.
    h.model->setCurrentWorkspace("A");
    EXPECT_TRUE(h.model->sharedVaultGroups().isEmpty());
}

TEST(Workspace, TheCurrentFallsBackToTheOwnThenTheFirstDefault) {
    Harness h;
    EXPECT_EQ(h.model->workspace(), std::nullopt);
    // D is marked as default and O isn't, so each step below has one possible answer: D while no
    // ids are set, O once it is named as the own one although unmarked, and A once it is current.
    h.model->setWorkspaces({Workspace{.id = "A"}, Workspace{.id = "D", .isDefault = true}, Workspace{.id = "O"}});
    EXPECT_EQ(h.model->workspace()->id, "D");
    h.model->setOwnWorkspace("O");
    EXPECT_EQ(h.model->workspace()->id, "O");
    h.model->setCurrentWorkspace("A");
    EXPECT_EQ(h.model->workspace()->id, "A");
}

TEST(SwitchWorkspace, ToTheCurrentOneSendsNothing) {
    Harness h;
    signIn(h);
    h.model->setCurrentWorkspace("D");
    const auto sent = h.fake.calls().size();
    EXPECT_TRUE(tb::testing::waitFor(h.model->switchWorkspace("D")).has_value());
    // Counts calls of every kind, so the shortcut may neither send the switch nor reload anything.
    EXPECT_EQ(h.fake.calls().size(), sent);
}

TEST(SwitchWorkspace, MakesItCurrentAndResets) {
    Harness h;
    signInUnlocked(h);
    h.model->setCurrentWorkspace("D");
    h.fake.reply("team_switch", Reply::ok(QJsonObject{{"current", "T"}}));
    EXPECT_TRUE(tb::testing::waitFor(h.model->switchWorkspace("T")).has_value());
    EXPECT_EQ(sentParams(h.fake, "team_switch"), (QList<QJsonValue>{QJsonObject{{"workspace", "T"}}}));
    EXPECT_EQ(h.model->currentWorkspace(), "T");
    // Unlike the plain setter, a switch also saves the new workspace, so the next start begins
    // there.
    EXPECT_EQ(h.settings.text("currentWorkspace"), "T");
    EXPECT_TRUE(resetRan(h));
}

TEST(SwitchWorkspace, FailuresKeepTheCurrentWorkspace) {
    struct Case {
        QString code;
        // How many workspace lists the failure causes. Only workspace_not_found, matched exactly,
        // shows that the held list is out of date and has it read again; after other codes the
        // list still stands.
        int reloads;
    };
    for (const auto& c : {Case{"workspace_not_found", 1}, Case{"forbidden", 0}, Case{"Workspace_not_found", 0}}) {
        Harness h;
        signIn(h);
        h.model->setCurrentWorkspace("D");
        h.fake.reply("team_switch", Reply::fail("no such workspace", c.code));
        const int before = h.sent("team_workspaces");
        const auto switched = tb::testing::waitFor(h.model->switchWorkspace("T"));
        ASSERT_FALSE(switched.has_value());
        EXPECT_EQ(switched.error().code, c.code);
        EXPECT_EQ(switched.error().message, "no such workspace");
        EXPECT_EQ(h.sent("team_workspaces") - before, c.reloads) << c.code.toStdString();
        EXPECT_EQ(h.model->currentWorkspace(), "D");
        // Signing in with a locked vault reads no items, so a single read here would mean that a
        // failed switch had started the reset.
        EXPECT_EQ(h.sent("secrets_items"), 0);
    }
}

TEST(CreateWorkspace, TheNewIdBecomesCurrent) {
    struct Case {
        const char* name;
        QJsonValue reply;
        QString current;
    };
    // The id is looked for at the top level and then under "result". A value that isn't text
    // counts as missing, so 5 at the top level still lets "R" be found. With no id at all the call
    // succeeds and the current workspace stays D.
    const Case cases[] = {
        {"top level", QJsonObject{{"id", "N"}}, "N"},
        {"under result", QJsonObject{{"result", QJsonObject{{"id", "R"}}}}, "R"},
        {"top level first", QJsonObject{{"id", "N"}, {"result", QJsonObject{{"id", "R"}}}}, "N"},
        {"id not text", QJsonObject{{"id", 5}, {"result", QJsonObject{{"id", "R"}}}}, "R"},
        {"none", QJsonObject{}, "D"},
        {"not an object", QJsonValue("N"), "D"},
    };
    for (const auto& c : cases) {
        Harness h;
        signInUnlocked(h);
        h.model->setCurrentWorkspace("D");
        h.fake.reply("team_create", Reply::ok(c.reply));
        h.fake.fallback("secrets_vault_create", Reply::ok(QJsonObject{{"id", "V"}}));
        EXPECT_TRUE(tb::testing::waitFor(h.model->createWorkspace("Acme", "family")).has_value()) << c.name;
        EXPECT_EQ(sentParams(h.fake, "team_create"), (QList<QJsonValue>{QJsonObject{{"name", "Acme"}, {"plan", "family"}}}));
        EXPECT_EQ(h.model->currentWorkspace(), c.current) << c.name;
        // The new workspace gets its first vault; without an id nothing
        // says which workspace the core shows.
        const auto vaults = sentParams(h.fake, "secrets_vault_create");
        const QList<QJsonValue> wanted =
            c.current == "D" ? QList<QJsonValue>{} : QList<QJsonValue>{QJsonObject{{"name", "Shared"}}};
        EXPECT_EQ(vaults, wanted) << c.name;
        if (c.current != "D") {
            const QStringList m = methods(h.fake);
            // The vault is made before the reset reads the items for the last time, so the reload
            // already takes place with the first vault there. The last read is looked for because
            // signing in may have read items too.
            EXPECT_LT(m.indexOf("secrets_vault_create"), m.lastIndexOf("secrets_items")) << c.name;
        }
        // The reset runs also when no id was found.
        EXPECT_TRUE(resetRan(h)) << c.name;
    }
}

TEST(CreateWorkspace, AFailureChangesNothing) {
    Harness h;
    signInUnlocked(h);
    h.model->setCurrentWorkspace("D");
    h.fake.reply("team_create", Reply::fail("a new workspace is on Family or Team", "bad_plan"));
    // Counted after signing in, since an unlocked start may make such reads itself. Only a
    // difference from here on would point to a reset.
    const int reads = h.sent("secrets_items"), lists = h.sent("team_workspaces");
    const auto made = tb::testing::waitFor(h.model->createWorkspace("Acme", "solo"));
    ASSERT_FALSE(made.has_value());
    EXPECT_EQ(made.error().code, "bad_plan");
    EXPECT_EQ(h.sent("secrets_items"), reads);
    EXPECT_EQ(h.sent("team_workspaces"), lists);
    EXPECT_EQ(h.model->currentWorkspace(), "D");
}

TEST(CreateWorkspace, AFailedFirstVaultKeepsTheWorkspaceAndSaysWhy) {
    Harness h;
    signInUnlocked(h);
    h.model->setCurrentWorkspace("D");
    h.fake.reply("team_create", Reply::ok(QJsonObject{{"id", "N"}}));
    h.fake.reply("secrets_vault_create", Reply::fail("api error (503): busy"));
    // The workspace exists once team_create has answered, so a failed vault doesn't turn the
    // result into an error. The reason is found in the model's error text alone, and the reset
    // that still runs must not wipe it.
    EXPECT_TRUE(tb::testing::waitFor(h.model->createWorkspace("Acme", "team")).has_value());
    EXPECT_EQ(h.model->currentWorkspace(), "N");
    EXPECT_EQ(h.model->error(), "api error (503): busy");
    EXPECT_TRUE(resetRan(h));
}

TEST(LeaveWorkspace, OnlyTheCurrentOneFallsBackToTheOwn) {
    struct Case {
        bool remove;
        QString id, method, current;
    };
    // The flag picks the method, team_delete or team_leave. Leaving T, the current one, leads back
    // to D; leaving U keeps T. The reset runs in each of these cases, also when the current
    // workspace stays.
    const Case cases[] = {
        {false, "T", "team_leave", "D"},
        {true, "T", "team_delete", "D"},
        {false, "U", "team_leave", "T"},
    };
    for (const auto& c : cases) {
        Harness h;
        signInUnlocked(h);
        // The way back leads to the own workspace, so it has to be known before leaving.
        h.model->setOwnWorkspace("D");
        h.model->setCurrentWorkspace("T");
        h.fake.reply(c.method, Reply::ok());
        EXPECT_TRUE(tb::testing::waitFor(h.model->leaveWorkspace(c.id, c.remove)).has_value());
        EXPECT_EQ(sentParams(h.fake, c.method), (QList<QJsonValue>{QJsonObject{{"workspace", c.id}}}));
        EXPECT_EQ(h.model->currentWorkspace(), c.current) << c.id.toStdString();
        EXPECT_TRUE(resetRan(h)) << c.id.toStdString();
    }
}

TEST(LeaveWorkspace, AFailureChangesNothing) {
    Harness h;
    signIn(h);
    h.model->setOwnWorkspace("D");
    h.model->setCurrentWorkspace("T");
    h.fake.reply("team_leave", Reply::fail("you own it", "owner_cannot_leave"));
    const auto left = tb::testing::waitFor(h.model->leaveWorkspace("T", false));
    ASSERT_FALSE(left.has_value());
    EXPECT_EQ(left.error().code, "owner_cannot_leave");
    EXPECT_EQ(h.model->currentWorkspace(), "T");
    // With the vault locked at sign-in no items have been read, so zero shows that the failure
    // stopped before the reset.
    EXPECT_EQ(h.sent("secrets_items"), 0);
}

TEST(AnswerInvitation, ReloadsOnlyTheInvitations) {
    struct Case {
        bool accept;
        QJsonValue reply;
        std::optional<QString> safety;
    };
    // The result has two layers: whether the answer went through, and a safety number if the reply
    // has one as text. The number 12345 is not turned into text, and a null reply is still a
    // success, just without a safety number.
    const Case cases[] = {
        {true, QJsonObject{{"safety_number", "12345 67890"}}, "12345 67890"},
        {true, QJsonObject{{"safety_number", 12345}}, std::nullopt},
        {true, QJsonValue::Null, std::nullopt},
        {false, QJsonValue::Null, std::nullopt},
    };
    for (const auto& c : cases) {
        Harness h;
        signIn(h);
        TeamInvite invite;
        invite.id = "inv-1";
        h.model->setInvitations({invite});
        const QString method = c.accept ? "team_accept" : "team_decline";
        h.fake.reply(method, Reply::ok(c.reply));
        const int lists = h.sent("team_workspaces");
        const auto answered = tb::testing::waitFor(h.model->answerInvitation(invite, c.accept));
        ASSERT_TRUE(answered.has_value());
        EXPECT_EQ(*answered, c.safety);
        EXPECT_EQ(sentParams(h.fake, method), (QList<QJsonValue>{QJsonObject{{"invite_id", "inv-1"}}}));
        // The invitations are read again after the answer is sent, as the last request. The
        // workspace list is left alone, so callers that want to see a joined workspace need a load
        // of their own.
        EXPECT_EQ(methods(h.fake).last(), "team_list");
        EXPECT_EQ(h.sent("team_workspaces"), lists);
        EXPECT_TRUE(h.model->invitations().isEmpty());
    }
}

TEST(AnswerInvitation, AFailureKeepsTheInvitation) {
    Harness h;
    signIn(h);
    TeamInvite invite;
    invite.id = "inv-1";
    h.model->setInvitations({invite});
    h.fake.reply("team_accept", Reply::fail("no such invitation", "not_found"));
    const auto answered = tb::testing::waitFor(h.model->answerInvitation(invite, true));
    ASSERT_FALSE(answered.has_value());
    EXPECT_EQ(answered.error().code, "not_found");
    EXPECT_EQ(h.model->invitations().size(), 1);
    // The error returns before the reload, so the invitation stays and can be answered again.
    EXPECT_EQ(h.sent("team_list"), 0);
}

TEST(CheckWorkspace, RunsWhenTheProgramBecomesActive) {
    // Both are declared ahead of the harness because locals are destroyed in reverse order: the
    // model is gone before its data folder is.
    tb::testing::TempDir home;
    tb::testing::ScopedDataHome data_home(home.path());
    Harness h;
    h.fake.fallback("secrets_sync", Reply::ok(QJsonObject{{"synced", true}}));
    h.fake.reply("status", Reply::ok(status(true, true, "a@x")));
    tb::testing::waitFor(h.model->start());
    // Starting the program doesn't count as a check. Were the time already set, the 20-second
    // limit would swallow the one that activation asks for below.
    ASSERT_EQ(h.model->workspaceChecked(), std::nullopt);
    const int before = h.sent("team_workspaces");
    // The check ends with the invitations; waiting for them lets it finish.
    h.fake.reply("team_list", Reply::ok(QJsonObject{{"invites", QJsonArray{QJsonObject{{"invite_id", "i1"}}}}}));
    h.activity.setActive(true);
    // Activation starts the check without handing back anything to wait for, so the test waits for
    // its last visible effect.
    EXPECT_TRUE(Harness::settle([&] { return h.model->invitations().size() == 1; }));
    EXPECT_EQ(h.sent("team_workspaces"), before + 1);
    // The test clock stands still unless moved, so the time noted at the start of the check equals
    // the time read here.
    EXPECT_EQ(h.model->workspaceChecked(), test_clock().monotonic());
}

}  // namespace app_workspaces_test
