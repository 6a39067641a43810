// The emergency window's browser state on the fake core: the owner text,
// the subtitle, the reactions to search and section, the selection rule,
// the files note and the copy menu.
#include <QJsonArray>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include "emergency_browser.hpp"
#include "model_harness.hpp"
#include "checked.hpp"

using tb::testing::element_at;

namespace emergency_browser_test {

using tb::app::EmergencyBrowser;
using tb::app::EmergencySection;
using tb::app::EmergencyVault;
using tb::app::Entry;
using tb::app::kit::ItemFilter;
using tb::testing::FakeCore;
using tb::testing::Harness;

// The extra fields come by value, so inserting here leaves the caller's object alone. The three
// fixed keys go in last and win over the same keys in the extras.
QJsonObject item(const QString& id, const QString& name, const QString& kind = "password",
                 QJsonObject more = {}) {
    more.insert("id", id);
    more.insert("name", name);
    more.insert("kind", kind);
    return more;
}

// Two vaults that both list "b" (filed in both), and one bucket with two
// files and one without.
const QJsonObject shared = item("b", "Bank", "password",
                                {{"vaults", QJsonArray{QJsonObject{{"id", "v1"}}, QJsonObject{{"id", "v2"}}}}});
// Five rows but four distinct ids, because "b" stands in both vaults. The tests count on 4 items
// and on the order a, b, c, n, which differs from the order of the rows here (a, b, n, then b, c).
const QJsonObject reply{
    {"owner_email", "ann@example.com"},
    {"vaults",
     QJsonArray{QJsonObject{{"id", "v1"},
                            {"name", "Home"},
                            {"items", QJsonArray{item("a", "Alarm"), shared, item("n", "Notes", "note")}}},
                QJsonObject{{"id", "v2"}, {"name", "Work"}, {"items", QJsonArray{shared, item("c", "Cloud")}}}}}};
// There is no "ready" key here, and the files note still has to be empty with this reply. "k1"
// lists f1 first, which is the file a test expects to be selected on entering the bucket.
const QJsonObject files{
    {"buckets",
     QJsonArray{QJsonObject{{"id", "k1"},
                            {"name", "Trips"},
                            {"files", QJsonArray{QJsonObject{{"id", "f1"}, {"name", "one.jpg"}},
                                                 QJsonObject{{"id", "f2"}, {"name", "two.jpg"}}}}},
                QJsonObject{{"id", "k2"}, {"name", "Empty"}, {"files", QJsonArray{}}}}}};

// The browser gets plain pointers to the vault and the model. Members are destroyed in reverse
// order, so declaring the browser last makes it go first, while both pointers are still valid.
struct Browsing {
    Harness h;
    EmergencyVault vault{{"grant-1", "who@example.com"}};
    EmergencyBrowser browser;

    // Nothing is loaded here, so a test can look at the state before the first load, then call
    // start().
    Browsing() {
        browser.setVault(&vault);
        browser.setModel(h.model.get());
    }
    // Both replies are set before the browser starts, since starting is what asks for them.
    // waitFor() then holds the test until the load is over, so the checks after it see loaded
    // data.
    void start(const QJsonValue& open = reply, const QJsonValue& listed = files) {
        h.fake.reply("emergency_open", FakeCore::Reply::ok(open));
        h.fake.reply("emergency_files", FakeCore::Reply::ok(listed));
        tb::testing::waitFor(browser.start());
    }
    // Ids in the order shown, so a comparison checks the sorting as well as the contents.
    QStringList shown() const {
        QStringList out;
        for (const Entry& e : browser.shown()) out << e.id();
        return out;
    }
};

TEST(EmergencyBrowser, OwnerTextFallsBackToWho) {
    {
        Browsing b;
        EXPECT_EQ(b.browser.owner(), "who@example.com");
        EXPECT_EQ(b.browser.windowTitle(), "who@example.com's Vault");
        // An empty address in the reply counts as none: the loaded vault goes on showing the
        // address it was made with.
        b.start(QJsonObject{{"owner_email", ""}});
        EXPECT_EQ(b.browser.owner(), "who@example.com");
    }
    Browsing c;
    c.start();
    EXPECT_EQ(c.browser.windowTitle(), "ann@example.com's Vault");
}

TEST(EmergencyBrowser, SubtitleFollowsLoadSearchFilterAndSection) {
    Browsing b;
    EXPECT_EQ(b.browser.subtitle(), "All Items");
    b.start();
    // The count is of distinct items: "b" is filed in two vaults and counts once, which gives 4
    // and not 5.
    EXPECT_EQ(b.browser.subtitle(), "All Items \u00b7 4 items");
    b.browser.setSearch("bank");
    EXPECT_EQ(b.browser.subtitle(), "All Items \u00b7 1 items");
    b.browser.setSearch("");
    b.browser.setFilter(ItemFilter::category("notes"));
    EXPECT_EQ(b.shown(), QStringList{"n"});
    EXPECT_EQ(b.browser.subtitle(), "All Items \u00b7 1 items");
    // Changing the section drops the notes filter. "Work" holds b and c, neither of them a note,
    // so with the filter still on the count would be 0 and not 2.
    b.browser.setSection(EmergencySection::vault("v2"));
    EXPECT_EQ(b.browser.subtitle(), "Work \u00b7 2 items");
    // A bucket's subtitle is its name alone, without a count.
    b.browser.setSection(EmergencySection::bucket("k1"));
    EXPECT_EQ(b.browser.subtitle(), "Trips");
}

TEST(EmergencyBrowser, LoadingSelectsTheFirstItem) {
    Browsing b;
    EXPECT_EQ(b.browser.selected(), std::nullopt);
    b.start();
    EXPECT_EQ(b.shown(), (QStringList{"a", "b", "c", "n"}));
    EXPECT_EQ(b.browser.selected(), "a");
    // Nothing to select in an empty vault.
    EmergencyVault empty{{"grant-2", "who@example.com"}};
    b.browser.setVault(&empty);
    b.h.fake.reply("emergency_open", FakeCore::Reply::ok(QJsonObject{}));
    // The reply holds no vaults at all. The browser has to react to this load, although it was
    // started on the vault and not through the browser.
    tb::testing::waitFor(empty.load());
    EXPECT_EQ(b.browser.selected(), std::nullopt);
    // "empty" is declared after b and so destroyed before it. Handing the old vault back keeps the
    // browser from holding a pointer to a vault that is gone.
    b.browser.setVault(&b.vault);
}

TEST(EmergencyBrowser, SearchInABucketGoesToAllItemsAndResetsFilterAndFile) {
    Browsing b;
    b.start();
    b.browser.setSection(EmergencySection::bucket("k1"));
    EXPECT_EQ(b.browser.selectedFile(), "f1");
    EXPECT_TRUE(b.browser.shown().isEmpty());
    // "c" is a password, so the notes filter would hide it. The search below can show it only if
    // the filter is reset too.
    b.browser.setFilter(ItemFilter::category("notes"));
    b.browser.setSearch("cl");
    EXPECT_EQ(b.browser.section(), EmergencySection::all());
    EXPECT_EQ(b.browser.filter(), ItemFilter::all());
    EXPECT_EQ(b.browser.selectedFile(), std::nullopt);
    EXPECT_EQ(b.shown(), QStringList{"c"});
    EXPECT_EQ(b.browser.selected(), "c");
    // An empty bucket, or one nobody has, selects no file.
    b.browser.setSection(EmergencySection::bucket("k2"));
    EXPECT_EQ(b.browser.selectedFile(), std::nullopt);
    // Going through "k1" first selects f1, so the unknown bucket has to clear a selection and not
    // merely leave an empty one.
    b.browser.setSection(EmergencySection::bucket("k1"));
    b.browser.setSection(EmergencySection::bucket("gone"));
    EXPECT_EQ(b.browser.selectedFile(), std::nullopt);
    // A search typed in a vault section stays there.
    b.browser.setSection(EmergencySection::vault("v1"));
    b.browser.setSearch("a");
    EXPECT_EQ(b.browser.section(), EmergencySection::vault("v1"));
}

TEST(EmergencyBrowser, BetweenVaultsTheSelectionStaysWhenStillListed) {
    Browsing b;
    b.start();
    b.browser.setSection(EmergencySection::vault("v1"));
    b.browser.setSelected(QStringLiteral("b"));
    // Only "n" passes this filter in v1. The selected "b" is no longer listed, so the selection
    // moves to the first item that is.
    b.browser.setFilter(ItemFilter::category("notes"));
    EXPECT_EQ(b.browser.selected(), "n");
    b.browser.setFilter(ItemFilter::all());
    b.browser.setSelected(QStringLiteral("b"));
    b.browser.setFilter(ItemFilter::category("logins"));
    // "b" is filed in v2 as well, so it stays selected across the change, while the filter goes
    // back to all.
    b.browser.setSection(EmergencySection::vault("v2"));
    EXPECT_EQ(b.browser.filter(), ItemFilter::all());
    EXPECT_EQ(b.browser.selected(), "b");
    b.browser.setSelected(QStringLiteral("c"));
    // "c" is only in v2. In v1 the list is a, b, n, so the selection falls to its first item, "a".
    b.browser.setSection(EmergencySection::vault("v1"));
    EXPECT_EQ(b.browser.selected(), "a");
}

TEST(EmergencyBrowser, ASearchHidingEverythingEmptiesTheSelectionAndClearingItSelectsTheFirst) {
    Browsing b;
    b.start();
    b.browser.setSelected(QStringLiteral("c"));
    b.browser.setSearch("zzz");
    EXPECT_TRUE(b.browser.shown().isEmpty());
    EXPECT_EQ(b.browser.selected(), std::nullopt);
    // The earlier selection is not remembered: "c" is listed again, but the selection starts over
    // at "a".
    b.browser.setSearch("");
    EXPECT_EQ(b.browser.selected(), "a");
}

TEST(EmergencyBrowser, ReactionsDoNotRunForUnchangedValues) {
    Browsing b;
    b.start();
    b.browser.setSelected(QStringLiteral("c"));
    b.browser.setFilter(ItemFilter::category("logins"));
    // The spy is made after the filter is set, so that change is not counted. Section and search
    // then get the values they already have; a reset of the filter to all would raise the count.
    QSignalSpy filter(&b.browser, &EmergencyBrowser::filterChanged);
    b.browser.setSection(EmergencySection::all());
    b.browser.setSearch("");
    EXPECT_EQ(filter.count(), 0);
    EXPECT_EQ(b.browser.selected(), "c");
}

TEST(EmergencyBrowser, FilesNoteInItsOrder) {
    {
        Browsing c;
        c.start();
        EXPECT_EQ(c.browser.filesNote(), "");
    }
    Browsing b;
    b.start(reply, QJsonObject{{"ready", true}, {"buckets", QJsonArray{}}});
    EXPECT_EQ(b.browser.filesNote(), "No files in Tambrel's cloud.");
    b.h.fake.reply("emergency_files", FakeCore::Reply::ok(QJsonObject{{"ready", false}}));
    // The files are loaded again on the vault itself, and the note follows the vault's latest
    // answer.
    tb::testing::waitFor(b.vault.loadFiles());
    EXPECT_EQ(b.browser.filesNote(),
              "Their files aren't ready for you yet: they are shared the next time one of their devices opens "
              "Tambrel.");
    // A failed load comes before the other notes: the text is now the vault's problem, although
    // the last good answer said the files were not ready.
    b.h.fake.reply("emergency_files", FakeCore::Reply::fail("offline"));
    tb::testing::waitFor(b.vault.loadFiles());
    EXPECT_EQ(b.browser.filesNote(), *b.vault.filesProblem());
}

TEST(EmergencyBrowser, CopyMenuByKindAndFields) {
    struct Case {
        QJsonObject raw;
        QStringList labels;
    };
    // The kind decides the label of the value: "password" gives "Copy Password", other kinds here,
    // even an unknown one, "Copy Value". A field that is missing, empty or not a string, such as
    // 42, gives no entry. The username is offered whatever the kind, after the value.
    const Case cases[] = {
        {item("1", "x", "password", {{"value", "pw"}, {"username", "ann"}}), {"Copy Password", "Copy Username"}},
        {item("2", "x", "wifi", {{"value", "pw"}}), {"Copy Value"}},
        {item("3", "x", "no such kind", {{"value", "pw"}}), {"Copy Value"}},
        {item("4", "x", "wifi", {}), {}},
        {item("5", "x", "password", {{"value", 42}, {"username", ""}}), {}},
        {item("6", "x", "note", {{"username", "ann"}}), {"Copy Username"}},
    };
    for (const Case& c : cases) {
        QStringList labels;
        for (const auto& copy : EmergencyBrowser::copies(Entry(c.raw, {}))) labels << copy.label;
        EXPECT_EQ(labels, c.labels) << c.raw.value("id").toString().toStdString();
    }
    EXPECT_EQ(element_at(EmergencyBrowser::copies(Entry(cases[0].raw, {})), 0).text, "pw");
}

}  // namespace emergency_browser_test
