// Stored passkeys: the row's second line, the page's rows and dialog
// texts, the deletion on the fake core, and the row and page drawn
// offscreen; pictures under screenshots/picker-passkeys.
#include <QJsonArray>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include "appearance.hpp"
#include "kit_scene.hpp"
#include "model_harness.hpp"
#include "passkey_views.hpp"
#include "scoped_zone.hpp"
#include "screenshot.hpp"
#include "settings_window.hpp"
#include "qt_children.hpp"

using tb::testing::child_named;

namespace passkey_views_test {

using tb::app::Appearance;
using tb::app::Passkey;
using tb::app::PasskeyDetailModel;
using tb::testing::FakeCore;
using tb::testing::Harness;
using tb::testing::Scene;
using Reply = FakeCore::Reply;
namespace text = tb::app::passkey_text;

namespace {

// Late enough in the day that the zone decides the date: 18:05 UTC is still Sep 3 in UTC but 03:05
// on Sep 4 in Tokyo.
const QDateTime made = QDateTime(QDate(2024, 9, 3), QTime(18, 5), Qt::UTC);

// The id is made from the site, so a test can tell what a deletion must send: example.com gives
// "V/slot/example.com". The initialisers have to stay in the order in which Passkey declares its
// fields.
Passkey passkey(const QString& site, const QString& user, const QString& display, std::optional<QDateTime> created) {
    return Passkey{.id = "V/slot/" + site, .site = site, .userName = user, .displayName = display, .createdAt = created};
}

QStringList lines(const QList<text::Row>& rows) {
    QStringList out;
    for (const auto& r : rows) out << r.label + ": " + r.value + (r.link.isEmpty() ? "" : " -> " + r.link);
    return out;
}

}  // namespace

TEST(PasskeyText, TheRowsSecondLine) {
    // Dates are shown in local time, so the zone is pinned, or the expected day would depend on
    // the machine.
    tb::testing::ScopedZone zone("UTC");
    struct Case {
        const char* name;
        Passkey key;
        QString subtitle;
    };
    // The first key has the display name "Ann" and still an empty line, as only the user name and
    // the date count here. The separating dot comes with both parts and not with one.
    const Case cases[] = {
        {"neither", passkey("example.com", "", "Ann", std::nullopt), ""},
        {"user name only", passkey("example.com", "ann", "", std::nullopt), "ann"},
        {"date only", passkey("example.com", "", "", made), "Created Sep 3, 2024"},
        {"both", passkey("example.com", "ann", "", made), "ann · Created Sep 3, 2024"},
    };
    for (const Case& c : cases) EXPECT_EQ(text::subtitle(c.key), c.subtitle) << c.name;
    // The day is the one of the local zone.
    tb::testing::ScopedZone tokyo("Asia/Tokyo");
    EXPECT_EQ(text::subtitle(passkey("x", "", "", QDateTime(QDate(2024, 9, 3), QTime(18, 5), Qt::UTC))),
              "Created Sep 4, 2024");
}

TEST(PasskeyText, ThePagesRows) {
    tb::testing::ScopedZone zone("UTC");
    struct Case {
        const char* name;
        Passkey key;
        QStringList rows;
    };
    const Case cases[] = {
        {"an empty user name and no date", passkey("example.com", "", "", std::nullopt),
         {"Website: example.com -> https://example.com"}},
        {"a display name equal to the user name", passkey("example.com", "ann", "ann", std::nullopt),
         {"Website: example.com -> https://example.com", "User Name: ann"}},
        {"an empty user name with a display name", passkey("example.com", "", "Ann Lee", std::nullopt),
         {"Website: example.com -> https://example.com", "Display Name: Ann Lee"}},
        {"a display name differing in case only", passkey("example.com", "ann", "Ann", std::nullopt),
         {"Website: example.com -> https://example.com", "User Name: ann", "Display Name: Ann"}},
        {"everything", passkey("example.com", "ann", "Ann Lee", made),
         {"Website: example.com -> https://example.com", "User Name: ann", "Display Name: Ann Lee",
          QString::fromUtf8("Created: Sep 3, 2024, 6:05\u202FPM")}},
        {"an empty site", passkey("", "ann", "", std::nullopt), {"User Name: ann"}},
    };
    for (const Case& c : cases) EXPECT_EQ(lines(text::rows(c.key)), c.rows) << c.name;
}

TEST(PasskeyText, TheDialogsTexts) {
    EXPECT_EQ(text::deleteTitle("example.com"), "Delete the passkey for example.com?");
    EXPECT_EQ(text::deleteMessage("example.com"),
              "You won't be able to sign in to example.com with it from any of your devices. This can't be undone.");
    // Nothing where the site goes.
    EXPECT_EQ(text::deleteTitle(""), "Delete the passkey for ?");
    // The two spaces after "sign in to" are what an empty site leaves in the sentence; they belong
    // to the expected text.
    EXPECT_EQ(text::deleteMessage(""),
              "You won't be able to sign in to  with it from any of your devices. This can't be undone.");
    // A site holding "%1" stays as it is.
    EXPECT_EQ(text::deleteTitle("%1.example"), "Delete the passkey for %1.example?");
}

TEST(PasskeyDetailModel, DeletesThenTellsThePageWhateverTheOutcome) {
    struct Case {
        const char* name;
        Reply reply;
        std::optional<QString> error;
        int reloads;
    };
    // The three outcomes differ in what the model does, not in whether the page is told. Success
    // reloads the items once and leaves no error. A plain failure puts its message in the model's
    // error and reloads nothing. A locked reply reloads nothing either, but its message is kept
    // out of error.
    const Case cases[] = {
        {"deleted", Reply::ok(), std::nullopt, 1},
        {"failed", Reply::fail("bad item id"), QString("bad item id"), 0},
        {"locked", Reply::fail("locked", "locked"), std::nullopt, 0},
    };
    for (const Case& c : cases) {
        Harness h;
        h.fake.reply("autofill_delete_passkey", c.reply);
        PasskeyDetailModel page;
        page.setModel(h.model.get());
        page.setPasskeyValue(QVariant::fromValue(passkey("example.com", "ann", "", std::nullopt)));
        page.setConfirmDelete(true);
        // Connected before remove(), as a spy counts nothing that was emitted earlier. The signal
        // may come some time after the call, so the test waits for it, while the dialog's flag is
        // checked without waiting.
        QSignalSpy deleted(&page, &PasskeyDetailModel::deleted);
        page.remove();
        // The dialog closes at once.
        EXPECT_FALSE(page.confirmDelete()) << c.name;
        ASSERT_TRUE(Harness::settle([&] { return deleted.count() == 1; })) << c.name;
        EXPECT_EQ(tb::testing::sentParams(h.fake, "autofill_delete_passkey"),
                  (QList<QJsonValue>{QJsonObject{{"id", "V/slot/example.com"}}}))
            << c.name;
        EXPECT_EQ(h.model->error(), c.error) << c.name;
        // Told after the model's reload, not before.
        EXPECT_EQ(h.sent("secrets_items"), c.reloads) << c.name;
    }
}

TEST(PasskeyDetailModel, AnythingButAPasskeyReadsAsAnEmptyOne) {
    PasskeyDetailModel page;
    page.setPasskeyValue(QVariant::fromValue(passkey("example.com", "ann", "", std::nullopt)));
    EXPECT_EQ(page.site(), "example.com");
    EXPECT_EQ(page.rowList().size(), 2);
    // An invalid variant must clear the previous passkey and not leave it in place, or the dialog
    // would still name example.com.
    page.setPasskeyValue(QVariant());
    EXPECT_EQ(page.site(), "");
    EXPECT_TRUE(page.rowList().isEmpty());
    EXPECT_EQ(page.deleteTitle(), "Delete the passkey for ?");
    // With no model it still tells the page.
    QSignalSpy deleted(&page, &PasskeyDetailModel::deleted);
    // setModel() was not called on this page, so there is nothing to send the deletion through.
    // The signal still has to come, or whoever waits for it would wait in vain.
    page.remove();
    ASSERT_TRUE(Harness::settle([&] { return deleted.count() == 1; }));
}

namespace {

const QSize page_size(620, 560);

// Member order counts: the zone is set before anything formats a date, and the harness is declared
// before the scene, so the scene is destroyed first and does not outlive the model it points to. A
// failed window leaves page and detail null, so a test asserts page before it goes on.
struct PageScene {
    tb::testing::ScopedZone zone{"UTC"};
    Harness h;
    std::unique_ptr<Scene> scene;
    QQuickItem* page = nullptr;
    PasskeyDetailModel* detail = nullptr;

    explicit PageScene(const Passkey& key) {
        scene = std::make_unique<Scene>(
            "PasskeyDetailView { objectName: \"page\"; anchors.fill: parent; model: testModel; passkey: testPasskey }",
            page_size,
            QVariantMap{{"testModel", QVariant::fromValue(h.model.get())}, {"testPasskey", QVariant::fromValue(key)}});
        EXPECT_TRUE(scene->window) << scene->error.toStdString();
        if (!scene->window) return;
        page = find("page");
        detail = page->property("detail").value<PasskeyDetailModel*>();
    }
    QQuickItem* find(const QString& name) const { return tb::testing::find_item(*scene->window, name); }
    QString text(const QString& name) const { return find(name)->property("text").toString(); }
    QStringList fields() const {
        QStringList out;
        // Hidden fields are skipped, so the result is what a reader of the card sees. The link is
        // not part of it and has to be checked apart.
        for (QQuickItem* f : Scene::all(find("card"), "field"))
            if (f->isVisible()) out << f->property("label").toString() + ": " + f->property("value").toString();
        return out;
    }
    QObject* dialog() const { return page->findChild<QObject*>("confirmDelete"); }
    void shoot(const QString& state) {
        // Waits for the fake core to be quiet, as a late reply could change the page between the
        // light and the dark picture. A failing ASSERT leaves shoot() alone, not the test that
        // called it.
        ASSERT_TRUE(Harness::settle([&] { return h.fake.quiet(); }));
        scene->settle();
        for (bool dark : {false, true}) {
            Appearance::shared().force(dark);
            EXPECT_EQ(tb::testing::shoot(*scene->window, "picker-passkeys", state + (dark ? "_dark" : "_light"), page_size),
                      "")
                << state.toStdString();
        }
        Appearance::shared().force(std::nullopt);
    }
};

}  // namespace

TEST(PasskeyDetailView, HeaderCardFootnoteAndDelete) {
    PageScene s(passkey("example.com", "ann", "Ann Lee", made));
    ASSERT_TRUE(s.page && s.detail);
    EXPECT_EQ(s.text("site"), "example.com");
    EXPECT_EQ(s.text("kindLabel"), "Passkey");
    EXPECT_EQ(s.fields(), (QStringList{"Website: example.com", "User Name: ann", "Display Name: Ann Lee",
                                       QString::fromUtf8("Created: Sep 3, 2024, 6:05\u202FPM")}));
    // value(0) gives null for an empty list instead of failing, and the ASSERT below catches it.
    // The website is the first row; its link is a full URL while the shown value is the bare site.
    QQuickItem* website = Scene::all(s.find("card"), "field").value(0);
    ASSERT_TRUE(website);
    EXPECT_EQ(website->property("link").toUrl(), QUrl("https://example.com"));
    EXPECT_FALSE(website->property("secret").toBool());
    EXPECT_EQ(s.text("footnote"),
              "Websites make passkeys when you sign up or add one in their settings. Signing in with it goes through "
              "the browser extension.");
    EXPECT_EQ(s.text("deletePasskey"), QString::fromUtf8("Delete Passkey…"));
    // The page colour lies behind it.
    EXPECT_NE(s.page->property("color").value<QColor>().alpha(), 0);

    s.scene->settle();
    s.scene->click(s.find("deletePasskey"));
    EXPECT_TRUE(s.detail->confirmDelete());
    QObject* dialog = s.dialog();
    ASSERT_TRUE(dialog);
    // confirmDelete turns true with the click, while the dialog's "opened" may follow later. A
    // click on its buttons before that could miss them.
    ASSERT_TRUE(Harness::settle([&] { return dialog->property("opened").toBool(); }));
    EXPECT_EQ(dialog->property("title").toString(), "Delete the passkey for example.com?");
    EXPECT_EQ(s.text("deleteMessage"),
              "You won't be able to sign in to example.com with it from any of your devices. This can't be undone.");
    // Cancel changes nothing.
    s.scene->click(s.find("cancelDelete"));
    ASSERT_TRUE(Harness::settle([&] { return !s.detail->confirmDelete(); }));
    // The count is taken before the second round, so a request sent by Cancel would show here and
    // not be mixed with the real one.
    EXPECT_EQ(s.h.sent("autofill_delete_passkey"), 0);

    // "Delete Passkey" sends the id, then the page signals deleted.
    s.h.fake.reply("autofill_delete_passkey", Reply::ok());
    QSignalSpy deleted(s.page, SIGNAL(deleted()));
    s.detail->setConfirmDelete(true);
    ASSERT_TRUE(Harness::settle([&] { return dialog->property("opened").toBool(); }));
    s.scene->settle();
    s.scene->click(s.find("confirmDeletePasskey"));
    ASSERT_TRUE(Harness::settle([&] { return deleted.count() == 1; }));
    EXPECT_EQ(tb::testing::sentParams(s.h.fake, "autofill_delete_passkey"),
              (QList<QJsonValue>{QJsonObject{{"id", "V/slot/example.com"}}}));
    EXPECT_FALSE(s.detail->confirmDelete());
}

TEST(PasskeyDetailView, AnEmptySiteAndAFailedDeletion) {
    PageScene s(passkey("", "", "", std::nullopt));
    ASSERT_TRUE(s.page && s.detail);
    EXPECT_EQ(s.text("site"), "");
    EXPECT_EQ(s.fields(), QStringList{});
    s.h.fake.reply("autofill_delete_passkey", Reply::fail("bad item id"));
    QSignalSpy deleted(s.page, SIGNAL(deleted()));
    // Calls the model directly, with no dialog open. The page's own deleted signal has to follow
    // even after a failure, while the message ends up in the model's error.
    s.detail->remove();
    ASSERT_TRUE(Harness::settle([&] { return deleted.count() == 1; }));
    EXPECT_EQ(s.h.model->error(), "bad item id");
}

TEST(PasskeyDetailView, ALongSiteWrapsOnceThenIsCut) {
    QString site;
    // Ten parts of 9 characters and fourteen of 10 make 230, and the ending brings the name to
    // 241, more than two lines of the title hold at this page width.
    for (int i = 0; i < 24; ++i) site += "account" + QString::number(i) + ".";
    site += "example.org";
    PageScene s(passkey(site, "ann", "", std::nullopt));
    ASSERT_TRUE(s.page);
    QQuickItem* title = s.find("site");
    // Both checks are needed: a shorter name could also take two lines, and a title cut after one
    // line would also be truncated.
    EXPECT_EQ(title->property("lineCount").toInt(), 2);
    EXPECT_TRUE(title->property("truncated").toBool());
}

TEST(PasskeyViews, Screenshots) {
    {
        tb::testing::ScopedZone zone("UTC");
        // One key for each form of the second line, in the order of the rows: both parts, date
        // only, user name only with a site too long for the width, and neither.
        const QList<Passkey> keys{passkey("example.com", "ann@example.com", "", made),
                                  passkey("github.com", "", "", made),
                                  passkey("a-very-long-relying-party-name.accounts.example.org", "someone", "", std::nullopt),
                                  passkey("nobody.example", "", "", std::nullopt)};
        QVariantList list;
        for (const Passkey& k : keys) list << QVariant::fromValue(k);
        Scene scene("Column { x: 12; y: 8; width: 360; spacing: 4\n"
                    "  Repeater { model: testKeys; PasskeyRow { objectName: \"passkeyRow\"; width: 360; passkey: modelData } } }",
                    QSize(384, 220), QVariantMap{{"testKeys", list}});
        ASSERT_TRUE(scene.window) << scene.error.toStdString();
        QList<QQuickItem*> rows = Scene::all(scene.window->contentItem(), "passkeyRow");
        ASSERT_EQ(rows.size(), 4);
        auto line = [&](int i, const char* name) { return child_named<QQuickItem*>(rows[i], name)->property("text").toString(); };
        EXPECT_EQ(line(0, "site"), "example.com");
        EXPECT_EQ(line(0, "subtitle"), "ann@example.com · Created Sep 3, 2024");
        EXPECT_EQ(line(1, "subtitle"), "Created Sep 3, 2024");
        EXPECT_EQ(line(3, "subtitle"), "");
        // The row's title is cut after one line.
        EXPECT_TRUE(child_named<QQuickItem*>(rows[2], "site")->property("truncated").toBool());
        EXPECT_EQ(child_named<QQuickItem*>(rows[2], "site")->property("lineCount").toInt(), 1);
        // The kind's own symbol, never the site's icon.
        QQuickItem* badge = rows[0]->findChild<QQuickItem*>("badge");
        EXPECT_EQ(badge->property("host").toString(), "");
        EXPECT_EQ(badge->property("symbol").toString(), "person.badge.key.fill");
        EXPECT_EQ(badge->property("size").toReal(), 36);
        scene.settle();
        for (bool dark : {false, true}) {
            Appearance::shared().force(dark);
            EXPECT_EQ(tb::testing::shoot(*scene.window, "picker-passkeys", dark ? "passkey_rows_dark" : "passkey_rows_light",
                                         QSize(384, 220)),
                      "");
        }
        Appearance::shared().force(std::nullopt);
    }
    PageScene s(passkey("example.com", "ann@example.com", "Ann Lee", made));
    ASSERT_TRUE(s.page);
    s.shoot("passkey_page");
    s.detail->setConfirmDelete(true);
    // The picture waits for "opened", or it could catch the dialog half way through its opening.
    ASSERT_TRUE(Harness::settle([&] { return s.dialog()->property("opened").toBool(); }));
    s.shoot("passkey_confirm");
}

}  // namespace passkey_views_test
