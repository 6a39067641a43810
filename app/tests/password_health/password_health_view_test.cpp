// The Password Health page on the fake core: what it asks on arrival, the
// single-flight leak check and merge, their failures, the filter, the
// help text's host; with pictures.
#include <QDeadlineTimer>
#include <QJsonArray>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

#include "account.hpp"
#include "appearance.hpp"
#include "browser_fixtures.hpp"
#include "kit_scene.hpp"
#include "model_harness.hpp"
#include "password_health_page.hpp"
#include "screenshot.hpp"
#include "settings_window.hpp"
#include "task_wait.hpp"
#include "checked.hpp"

using tb::testing::element_at;

namespace password_health_view_test {

using tb::app::Appearance;
using tb::app::PasswordHealthPage;
using tb::testing::FakeCore;
using tb::testing::Harness;
using tb::testing::methods;
using tb::testing::Scene;
using tb::testing::sentParams;
using Reply = FakeCore::Reply;
using Check = PasswordHealthPage::Check;

namespace {

const QSize window_size(460, 1000);

// The one vault argument fills both vault fields with the id, such as P. Where a test expects the
// row to read Personal, that name can only come from the vaults Page fills into the model.
QJsonObject member(const QString& id, const QString& vault, const QString& name, const char* at) {
    return {{"id", id}, {"vault_id", vault}, {"vault", vault}, {"name", name}, {"updated_at", at}};
}

// A report with a weak login reused twice, a leaked one, a plain-http
// site and an expiring passport; the leak check ran when breaches is set.
QJsonObject report(bool breaches) {
    // Order matters here. Tests expect the rows as mail, forum, router, passport, and change
    // findings by index. Mail counts as weak and as reused, so the checks' counts add up to more
    // than the four items.
    QJsonArray findings{
        QJsonObject{{"vault_id", "P"}, {"name", "mail"}, {"weak", QJsonObject{{"warning", "This is a top-10 common password"}}},
                    {"reused_with", QJsonArray{QJsonObject{}, QJsonObject{}}}},
        QJsonObject{{"vault_id", "P"}, {"name", "forum"}, {"reused_with", QJsonArray{QJsonObject{}}}},
        QJsonObject{{"vault_id", "P"}, {"name", "router"}, {"insecure_url", true}},
        QJsonObject{{"vault_id", "P"}, {"name", "passport"}, {"expires_in_days", 12}},
    };
    // QJsonArray hands out a copy of the object, so the changed forum entry has to be put back.
    // Forum is already listed as reused, so the leak adds to a count but not to the number of
    // items.
    if (breaches) {
        QJsonObject leaked = findings[1].toObject();
        leaked.insert("pwned", 3);
        findings[1] = leaked;
    }
    return {{"checked", 5}, {"breaches_checked", breaches}, {"findings", findings}};
}

// Both groups list the member with the later updated_at first: d1 before d2, e1 before e2. The
// vaults run P, W and then W, P, so a row that took its vault from the wrong group or place would
// show up in the expected texts.
const QJsonArray two_groups{
    QJsonArray{member("d1", "P", "github", "2026-03-01T00:00:00Z"), member("d2", "W", "github", "2026-01-01T00:00:00Z")},
    QJsonArray{member("e1", "W", "aws", "2026-02-01T00:00:00Z"), member("e2", "P", "aws", "2025-12-01T00:00:00Z")},
};

// Owns the fake core with its model and the scene that shows the page. The scene holds a bare
// pointer to the model, so h is declared first and outlives it.
struct Page {
    Harness h;
    std::unique_ptr<Scene> scene;

    // Replies scripted before the page comes, so its arrival takes them.
    explicit Page(const std::function<void(Harness&)>& before = {}) {
        using tb::testing::browser_item;
        using tb::testing::browser_vault;
        tb::testing::fill(*h.model, {browser_vault("P", "Personal", true), browser_vault("W", "Work")},
                          {browser_item("mail", "mail"), browser_item("forum", "forum"), browser_item("d1", "github"),
                           browser_item("e1", "aws", {{"vault_id", "W"}})});
        // This runs after the vaults and items are in and before the view exists, so it can also
        // set model state the page reads on arrival, such as the unseen leaks or the leak service.
        if (before) before(h);
        // The select handler writes the id into the view's own selected property, which is where a
        // test reads back what a click on a row chose.
        scene = std::make_unique<Scene>(
            "PasswordHealthView { objectName: \"view\"; anchors.fill: parent; model: appModel; titleInPage: true\n"
            "  onSelect: id => selected = id }",
            window_size, QVariantMap{{"appModel", QVariant::fromValue<QObject*>(h.model.get())}});
        // A constructor cannot use the ASSERT macros, since they return. A scene that fails to
        // load is reported here and the code runs on, so settleCalls has to cope with a null
        // window.
        EXPECT_TRUE(scene->window) << scene->error.toStdString();
        settleCalls();
    }
    // Replies still held are let go first, so that their continuations end while the page and the
    // model are alive. Only then is the scene dropped, ahead of the harness.
    ~Page() {
        h.fake.release();
        settleCalls();
        scene.reset();
    }
    // Until what the test waits for holds, the page's actions have ended
    // and the fake has been quiet for a while: a reply's continuation
    // may still send the next call.
    void settleCalls(const std::function<bool()>& also = {}) {
        // Without a loaded page only the fake's calls count. merging() is an optional, so negating
        // it asks whether no merge runs, whatever id it would hold.
        const auto idle = [&] {
            const PasswordHealthPage* p = scene && scene->window ? page() : nullptr;
            return h.fake.quiet() && (!p || (!p->checking() && !p->merging())) && (!also || also());
        };
        QDeadlineTimer most(std::chrono::duration_cast<std::chrono::milliseconds>(tb::testing::wait_limit));
        // The calm has to last 150 ms without a break. If a reply ends at 40 ms and its
        // continuation sends a call at 60 ms, the timer starts over and the wait ends no sooner
        // than about 210 ms. The other timer caps the whole wait, so a page that keeps calling
        // fails the test and does not hang it.
        QDeadlineTimer calm(150);
        while (!most.hasExpired()) {
            QTest::qWait(5);
            if (!idle()) calm.setRemainingTime(150);
            else if (calm.hasExpired()) return;
        }
        ADD_FAILURE() << "the page was still busy after " << tb::testing::wait_limit.count() << " s";
    }
    QQuickItem* item(const QString& name) const { return tb::testing::find_item(*scene->window, name); }
    // Hidden items are in this list too, which is why the callers that care test isVisible
    // themselves or go through visibleTexts.
    QList<QQuickItem*> all(const QString& name) const { return Scene::all(scene->window->contentItem(), name); }
    PasswordHealthPage* page() const { return scene->window->findChild<PasswordHealthPage*>(); }
    QQuickItem* view() const { return item("view"); }
    // A failed ASSERT leaves only this method; the calling test runs on to its next check. The
    // short wait runs the event loop so the click's handlers can act.
    void click(QQuickItem* target) {
        ASSERT_TRUE(target);
        scene->click(target);
        QTest::qWait(20);
    }
    // isVisible also takes the parents into account, so a text inside a hidden section is left
    // out. The order of the rows is kept, and the tests compare it.
    QStringList visibleTexts(const QString& name) const {
        QStringList out;
        for (QQuickItem* i : all(name))
            if (i->isVisible()) out << i->property("text").toString();
        return out;
    }
    void shoot(const QString& state, QSize size = window_size) {
        scene->window->resize(size);
        for (bool dark : {false, true}) {
            Appearance::shared().force(dark);
            scene->settle();
            EXPECT_EQ(tb::testing::shoot(*scene->window, "password_health", state + (dark ? "_dark" : "_light"), size),
                      "")
                << state.toStdString();
        }
        // The appearance is shared by the whole process, so the forced one is lifted here or later
        // tests would run in dark.
        Appearance::shared().force(std::nullopt);
    }
};

}  // namespace

TEST(PasswordHealthView, ArrivalLoadsTheReportAndTheLeaksOnlyWhenUnseen) {
    for (int unseen : {0, 2}) {
        QList<bool> spinning;
        Page p([&](Harness& h) {
            h.model->setBreachUnseen(unseen);
            h.fake.reply("secrets_audit", Reply::ok(report(false)));
            h.fake.reply("secrets_duplicates", Reply::ok(QJsonArray{}));
            // This second pair is taken only in the round with two unseen leaks. With none unseen,
            // the page stops after the first audit and duplicates.
            h.fake.reply("secrets_audit", Reply::ok(report(true)));
            h.fake.reply("secrets_duplicates", Reply::ok(QJsonArray{}));
            h.fake.fallback("secrets_breach_watch_seen", Reply::ok());
        });
        const QStringList first{"secrets_audit", "secrets_duplicates"};
        if (unseen == 0) {
            EXPECT_EQ(methods(p.h.fake), first);
            EXPECT_EQ(sentParams(p.h.fake, "secrets_audit"), (QList<QJsonValue>{QJsonObject{}}));
            EXPECT_TRUE(p.item("checkButton")->isVisible());
        } else {
            // The seen call comes last, after the second load, so the wait names it. Calm alone
            // could fall just before it is sent.
            p.settleCalls([&] { return p.h.sent("secrets_breach_watch_seen") == 1; });
            EXPECT_EQ(methods(p.h.fake), first + first + QStringList{"secrets_breach_watch_seen"});
            EXPECT_EQ(sentParams(p.h.fake, "secrets_audit"),
                      (QList<QJsonValue>{QJsonObject{}, QJsonObject{{"breaches", true}}}));
            EXPECT_EQ(sentParams(p.h.fake, "secrets_breach_watch_seen"), (QList<QJsonValue>{QJsonObject{}}));
            EXPECT_FALSE(p.item("checkButton")->isVisible());
            EXPECT_TRUE(p.item("checkAgain")->isVisible());
        }
        // The leak check the page itself starts never ran.
        EXPECT_FALSE(p.page()->checking()) << unseen;
        // The leak row shows a count only once the check has run, hence six numbers against five.
        // The six add up to 6 for 4 items, because mail is weak and reused and forum is leaked and
        // reused.
        EXPECT_EQ(p.visibleTexts("checkCount"), unseen ? (QStringList{"1", "1", "2", "1", "0", "1"})
                                                       : (QStringList{"1", "2", "1", "0", "1"}))
            << unseen;
        EXPECT_EQ(p.item("summaryTitle")->property("text"), "4 items need attention");
        EXPECT_EQ(p.visibleTexts("findingName"), (QStringList{"mail", "forum", "router", "passport"}));
    }
}

TEST(PasswordHealthView, CheckPressedTwiceRunsOneLeakCheck) {
    Page p([](Harness& h) { h.fake.reply("secrets_audit", Reply::ok(report(false))); });
    // Held, so the first check is still running when the second press comes. It is scripted after
    // the arrival, whose own audit would otherwise be a candidate for it.
    p.h.fake.reply("secrets_audit", Reply::ok(report(true)).hold());
    QQuickItem* check = p.item("checkButton");
    p.click(check);
    ASSERT_TRUE(p.h.fake.waitHeld(1));
    EXPECT_TRUE(p.page()->checking());
    EXPECT_TRUE(p.item("checkSpinner")->isVisible());
    p.click(check);
    // Gives a second call time to be sent while the first is still held; the list of sent
    // parameters below would then have a third entry.
    QTest::qWait(30);
    p.h.fake.release();
    p.settleCalls();
    EXPECT_EQ(sentParams(p.h.fake, "secrets_audit"), (QList<QJsonValue>{QJsonObject{}, QJsonObject{{"breaches", true}}}));
    EXPECT_FALSE(p.page()->checking());
    EXPECT_FALSE(p.item("checkNow")->isVisible());
    EXPECT_EQ(p.item("checkAgain")->property("text"), "Check for Leaks Again");
    EXPECT_EQ(p.visibleTexts("checkCount").first(), "1");
}

TEST(PasswordHealthView, AFailedLeakCheckShowsItsTextAndOffersCheckAgain) {
    Page p([](Harness& h) { h.fake.reply("secrets_audit", Reply::ok(report(false))); });
    // The call itself succeeds. The failure travels inside the report as breach_error, with
    // breaches_checked still false, so the first-time button stays and the one for a repeat does
    // not appear.
    QJsonObject failed = report(false);
    failed.insert("breach_error", "api error (503): leaked-password service");
    p.h.fake.reply("secrets_audit", Reply::ok(failed));
    p.click(p.item("checkButton"));
    p.settleCalls();
    QQuickItem* problem = p.item("auditProblem");
    EXPECT_TRUE(problem->isVisible());
    EXPECT_EQ(problem->property("text"), "api error (503): leaked-password service");
    EXPECT_TRUE(p.item("checkButton")->isVisible());
    EXPECT_FALSE(p.item("checkAgain")->isVisible());
    p.shoot("leak_check_failed");
}

TEST(PasswordHealthView, MergeSendsTheGroupThenReloadsTheReport) {
    Page p([](Harness& h) { h.fake.reply("secrets_duplicates", Reply::ok(two_groups)); });
    EXPECT_TRUE(p.item("duplicates")->isVisible());
    EXPECT_EQ(p.visibleTexts("memberName"), (QStringList{"github", "github", "aws", "aws"}));
    EXPECT_EQ(p.visibleTexts("memberVault"), (QStringList{"Personal", "Work", "Work", "Personal"}));
    EXPECT_EQ(p.visibleTexts("newest"), (QStringList{"Newest", "Newest"}));
    // Marks where the arrival's calls end. The six calls awaited below are the merge and the five
    // of the reload.
    const auto before = p.h.fake.calls().size();
    p.h.fake.reply("secrets_merge", Reply::ok(QJsonObject{{"result", QJsonObject{{"id", "e1"}}}}));
    // The reload takes this reply, with only the github group left; that is what removes the aws
    // rows, as the merge's own reply lists no groups.
    p.h.fake.reply("secrets_duplicates", Reply::ok(QJsonArray{two_groups[0]}));
    const QList<QQuickItem*> merges = p.all("merge");
    ASSERT_EQ(merges.size(), 2);
    p.click(merges[1]);
    // The merge, then the whole reload: a calm moment alone could fall
    // between them on a busy machine.
    p.settleCalls([&] { return p.h.fake.calls().size() >= before + 6; });
    QStringList after;
    for (auto i = before; i < p.h.fake.calls().size(); ++i) after << p.h.fake.calls()[i].method;
    EXPECT_EQ(after, (QStringList{"secrets_merge", "secrets_vaults", "secrets_items", "autofill_passkeys",
                                  "secrets_audit", "secrets_duplicates"}));
    EXPECT_EQ(sentParams(p.h.fake, "secrets_merge"), (QList<QJsonValue>{QJsonObject{{"ids", QJsonArray{"e1", "e2"}}}}));
    // The reload audits with empty parameters, so a merge does not start a leak check.
    EXPECT_EQ(sentParams(p.h.fake, "secrets_audit").last(), QJsonObject{});
    EXPECT_EQ(p.visibleTexts("memberName"), (QStringList{"github", "github"}));
    EXPECT_EQ(p.page()->merging(), std::nullopt);
}

TEST(PasswordHealthView, AHeldMergeSpinsItsButtonAndDisablesEveryMerge) {
    Page p([](Harness& h) {
        h.fake.reply("secrets_audit", Reply::ok(report(false)));
        h.fake.reply("secrets_duplicates", Reply::ok(two_groups));
    });
    p.h.fake.reply("secrets_merge", Reply::ok(QJsonObject{}).hold());
    // The groups' rows may still be on their way after the calls went quiet.
    QList<QQuickItem*> merges;
    ASSERT_TRUE(tb::testing::until([&] {
        merges = p.all("merge");
        return merges.size() == 2;
    })) << merges.size();
    p.click(merges[0]);
    ASSERT_TRUE(p.h.fake.waitHeld(1));
    // A running merge is known by the id of its group's first member, here d1 for the first group.
    EXPECT_EQ(p.page()->merging(), "d1");
    const QList<QQuickItem*> spinners = p.all("mergeSpinner");
    // Both groups have a spinner item; only the running one's is visible.
    ASSERT_EQ(spinners.size(), 2);
    EXPECT_TRUE(spinners[0]->isVisible());
    EXPECT_FALSE(spinners[1]->isVisible());
    for (QQuickItem* m : merges) EXPECT_FALSE(m->isEnabled());
    // A press on the other group while it runs sends nothing.
    p.page()->mergeGroup(1);
    p.shoot("merging");
    p.h.fake.release();
    p.settleCalls();
    // Counted after the release and the calm, so a merge queued behind the held one would be seen
    // too.
    EXPECT_EQ(p.h.sent("secrets_merge"), 1);
    for (QQuickItem* m : p.all("merge")) EXPECT_TRUE(m->isEnabled());
}

TEST(PasswordHealthView, AFailedMergeSetsTheErrorAndKeepsTheGroups) {
    Page p([](Harness& h) { h.fake.reply("secrets_duplicates", Reply::ok(two_groups)); });
    p.h.fake.reply("secrets_merge", Reply::fail("no such item", "not_found"));
    p.click(element_at(p.all("merge"), 0));
    p.settleCalls();
    ASSERT_TRUE(p.h.model->error().has_value());
    EXPECT_EQ(*p.h.model->error(), p.h.model->accountModel().explain(tb::app::AppError{"no such item", "not_found", "no such item"}));
    // The one audit is the arrival's: a failed merge does not reload, and the groups already shown
    // stay.
    EXPECT_EQ(p.h.sent("secrets_audit"), 1);
    EXPECT_EQ(p.page()->groupRows().size(), 2);
    EXPECT_EQ(p.page()->merging(), std::nullopt);
}

// The two arrival calls fail apart from each other: losing the duplicates hides their section
// only, and the audit's findings still show.
TEST(PasswordHealthView, FailingDuplicatesShowNoSection) {
    Page p([](Harness& h) {
        h.fake.reply("secrets_audit", Reply::ok(report(false)));
        h.fake.reply("secrets_duplicates", Reply::fail("couldn't read the vault"));
    });
    EXPECT_FALSE(p.item("duplicates")->isVisible());
    EXPECT_TRUE(p.item("needsAttention")->isVisible());
}

TEST(PasswordHealthView, TheHelpTextNamesTheConfiguredHost) {
    for (bool seam : {false, true}) {
        Page p([&](Harness& h) {
            if (seam) h.model->setLeakService("http://127.0.0.1:9/");
        });
        const QString help = p.item("leakHelp")->property("text").toString();
        // The service is set as a full URL with a port, yet the text must go straight from the
        // host to the next word, so scheme, port and path are left out.
        EXPECT_TRUE(help.startsWith(seam ? "The leak check asks 127.0.0.1 about" : "The leak check asks api.pwnedpasswords.com about"))
            << help.toStdString();
    }
}

TEST(PasswordHealthView, RowsFilterSelectAndShowAll) {
    Page p([](Harness& h) { h.fake.reply("secrets_audit", Reply::ok(report(false))); });
    // No chevron and no filter for a check without findings.
    QQuickItem* none = p.item("check:4");
    p.click(none);
    EXPECT_EQ(p.page()->only(), std::nullopt);
    p.click(p.item("check:1"));
    EXPECT_EQ(p.page()->only(), Check::Weak);
    EXPECT_EQ(p.item("listHeading")->property("text"), "Weak Passwords");
    EXPECT_TRUE(p.item("showAll")->isVisible());
    EXPECT_EQ(p.visibleTexts("findingName"), (QStringList{"mail"}));
    EXPECT_EQ(p.visibleTexts("findingMark"), (QStringList{"Weak"}));
    // The reasons are joined with a middle dot, and the 2 is the length of mail's reused_with
    // array. The filter narrows the rows, not the reasons: the reuse still shows under Weak.
    EXPECT_EQ(p.visibleTexts("findingReasons"),
              (QStringList{"This is a top-10 common password \u00b7 Also used by 2 other items"}));
    p.shoot("filtered_weak");
    p.click(p.item("showAll"));
    EXPECT_EQ(p.item("listHeading")->property("text"), "Needs Attention");
    EXPECT_FALSE(p.item("showAll")->isVisible());
    // A row selects its item.
    p.click(element_at(p.all("finding"), 1));
    EXPECT_EQ(p.view()->property("selected"), "forum");
}

// A row's reasons show whole, however long, in the page's width.
TEST(PasswordHealthView, AReasonIsNeverCutOff) {
    Page p([](Harness& h) {
        // Objects and arrays are copied on the way down, so the changes go back in reverse: mail
        // into findings, findings into the report. With reuse already there, mail now has four
        // reasons.
        QJsonObject r = report(false);
        QJsonArray findings = r["findings"].toArray();
        QJsonObject mail = findings[0].toObject();
        mail["weak"] = QJsonObject{{"warning", "Names and details tied to this account are easy to guess."}};
        mail["insecure_url"] = true;
        mail["expires_in_days"] = 3;
        findings[0] = mail;
        r["findings"] = findings;
        h.fake.reply("secrets_audit", Reply::ok(r));
    });
    QQuickItem* reasons = nullptr;
    for (QQuickItem* i : p.all("findingReasons"))
        if (i->isVisible() && i->property("text").toString().contains("easy to guess")) reasons = i;
    ASSERT_TRUE(reasons) << p.visibleTexts("findingReasons").join(" | ").toStdString();
    // More than two lines shows that the text really wrapped at this width; otherwise the check
    // for truncation would prove little.
    EXPECT_GT(reasons->property("lineCount").toInt(), 2);
    EXPECT_FALSE(reasons->property("truncated").toBool());
    p.shoot("long_reasons");
}

TEST(PasswordHealthView, Pictures) {
    {
        // No replies are scripted, so the page shows what the fake's defaults give. The inner
        // scope ends this page before the next one is built.
        Page p;
        EXPECT_EQ(p.item("summaryTitle")->property("text"), "Nothing needs attention");
        EXPECT_FALSE(p.item("needsAttention")->isVisible());
        EXPECT_EQ(p.visibleTexts("checkChevron"), QStringList{});
        p.shoot("nothing_found");
    }
    Page p([](Harness& h) {
        h.fake.reply("secrets_audit", Reply::ok(report(false)));
        h.fake.reply("secrets_duplicates", Reply::ok(two_groups));
    });
    p.view()->setProperty("selected", "forum");
    p.shoot("findings_leak_check_pending");
    // As narrow as the browser window's list column gets.
    p.shoot("findings_narrow", QSize(280, 1000));
}

}  // namespace password_health_view_test
