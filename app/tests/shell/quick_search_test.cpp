// The quick-search panel on the fake core with the manual clock and a fake
// desktop layer: ranking, keys, copies and their messages, the hot key.
#include <QJsonArray>
#include <QJsonObject>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSet>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>

#include "entry_fixtures.hpp"
#include "fake_panel_layer.hpp"
#include "item_prefs.hpp"
#include "model_harness.hpp"
#include "quick_search.hpp"
#include "records.hpp"
#include "screenshot.hpp"
#include "vault_key.hpp"
#include "checked.hpp"

using tb::testing::element_at;
using tb::testing::first_of;

namespace quick_search_test {

using namespace std::chrono_literals;
using tb::app::Entry;
using tb::app::QuickSearch;
using tb::app::VaultKey;
using tb::testing::entry_ids;
using tb::testing::entry_item;
using tb::testing::FakeCore;
using tb::testing::FakePanelLayer;
using tb::testing::Harness;
using tb::testing::status;
using tb::testing::test_clock;
using Part = QuickSearch::Part;
using Phase = tb::app::AppModel::Phase;
using Reply = FakeCore::Reply;

namespace {

// Members are destroyed in reverse order, so the search goes before the harness and the layer it
// was given references to. Keep it declared last.
struct Panel {
    Harness h;
    FakePanelLayer layer;
    std::unique_ptr<QuickSearch> search;

    // The layer has to know which kind of view to make before the search exists and can ask for
    // one. The final step brings the model to the unlocked state, so a test that wants it locked
    // must call reach again.
    explicit Panel(bool realView = false) {
        layer.realView = realView;
        search = std::make_unique<QuickSearch>(QuickSearch::Platform{*h.model, test_clock(), h.clipboard, layer}, nullptr);
        h.reach(status(true, true));
    }
    // Puts the list straight into the model, with no request to the fake core, so a test's counts
    // of sent requests are not disturbed.
    void items(const QList<Entry>& entries) { h.model->setEntries(entries); }
    QStringList rows() const { return entry_ids(search->results()); }
    QString message() const { return search->messageText(); }
    // Waits for the spawned copy to show its message.
    bool messaged() const { return Harness::settle([&] { return search->message().has_value(); }); }
    // Reads the harness's own layer, the one behind its clipboard, and not the panel layer
    // declared above. Empty text stands for nothing copied.
    QString copied() const { return h.layer.text(); }
};

// Eleven entries, of which ten match "bank": three by the start of their name and seven by
// username. The eleventh, x1, matches neither way. The same list has exactly seven names with
// "Mail", u0 to u6, which puts the row limit to the test from both sides.
QList<Entry> ten_for_bank() {
    QList<Entry> out;
    // Model order; the ones named "bank…" in any case come first.
    for (int i = 0; i < 5; ++i)
        out << entry_item(QString("u%1").arg(i), "password",
                          {{"name", QString("Mail %1").arg(i)}, {"username", "bank-user"}});
    // The two inserts mix name matches in among the username matches. The model order becomes u0,
    // n1, u1, n2, u2, u3, u4, n3, x1, u5, u6, so a search that merely kept model order would fail
    // the ranking test.
    out.insert(1, entry_item("n1", "password", {{"name", "BANK one"}}));
    out.insert(3, entry_item("n2", "password", {{"name", "bankers"}}));
    out << entry_item("n3", "note", {{"name", "Bank three"}});
    out << entry_item("x1", "password", {{"name", "Other"}});
    out << entry_item("u5", "password", {{"name", "Mail 5"}, {"username", "bank-user"}});
    out << entry_item("u6", "password", {{"name", "Mail 6"}, {"username", "bank-user"}});
    return out;
}

}  // namespace

// A query of nothing but blanks counts as empty. The recent items come first, latest use first,
// then the favourites that are not among them. Here e was made a favourite before b, yet b is
// listed first, so the order of toggling does not decide.
TEST(QuickSearchRanking, BlankQueriesListRecentThenFavourites) {
    Panel p;
    p.items({entry_item("a", "password"), entry_item("b", "password"), entry_item("c", "password"),
             entry_item("d", "password"), entry_item("e", "password")});
    auto* prefs = p.h.model->prefs();
    prefs->used("c");
    prefs->used("a");  // most recent first: a, c
    prefs->toggleFavorite("e");
    prefs->toggleFavorite("a");  // both recent and favourite: once, among the recent
    prefs->toggleFavorite("b");
    prefs->used("gone");  // an item no longer listed shows nothing
    for (const char* query : {"", "   ", "\t "}) {
        p.search->setQuery(query);
        EXPECT_EQ(p.rows(), (QStringList{"a", "c", "b", "e"})) << query;
    }
}

TEST(QuickSearchRanking, SevenRowsNamePrefixFirst) {
    Panel p;
    p.items(ten_for_bank());
    // Surrounding blanks and letter case must not matter. The three name matches move ahead of u0
    // although n3 stands eighth in the model; within each group the model order holds. That leaves
    // four places for username matches, so u4, u5 and u6 drop off.
    p.search->setQuery(" bAnK ");
    EXPECT_EQ(p.rows(), (QStringList{"n1", "n2", "n3", "u0", "u1", "u2", "u3"}));
    // Seven exactly stays seven; six stays six.
    p.search->setQuery("mail");
    EXPECT_EQ(p.rows().size(), 7);
    p.search->setQuery("other");
    EXPECT_EQ(p.rows(), QStringList{"x1"});
    p.search->setQuery("nothing like it");
    EXPECT_TRUE(p.rows().isEmpty());
}

TEST(QuickSearchKeys, ArrowsStayInsideAndTypingSelectsTheFirst) {
    Panel p;
    p.items({entry_item("a1", "password"), entry_item("a2", "password"), entry_item("a3", "password")});
    p.search->setQuery("a");
    // An arrow at the end of the list is still consumed, though the selection cannot move, so it
    // does not travel on to the text field.
    EXPECT_TRUE(p.search->key(Qt::Key_Up, Qt::NoModifier));
    EXPECT_EQ(p.search->index(), 0);
    // One step more than needed: with three rows the index goes 1, 2, 2, 2 and does not wrap round
    // to the top.
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(p.search->key(Qt::Key_Down, Qt::NoModifier));
    EXPECT_EQ(p.search->index(), 2);
    p.search->setQuery("a");  // the same text again still goes to the top
    EXPECT_EQ(p.search->index(), 0);
    p.search->key(Qt::Key_Down, Qt::NoModifier);
    p.search->setQuery("a2");
    EXPECT_EQ(p.search->index(), 0);
    // No rows: Down keeps 0.
    p.search->setQuery("zzz");
    EXPECT_TRUE(p.search->key(Qt::Key_Down, Qt::NoModifier));
    EXPECT_EQ(p.search->index(), 0);
    // A letter is left unconsumed, so it can go on to the field and become part of the query.
    EXPECT_FALSE(p.search->key(Qt::Key_A, Qt::NoModifier));
}

// Return alone copies the value and Shift+Return the username. The keypad's modifier is ignored,
// since its Enter key carries it by itself. Control, Meta and the combinations listed are
// declined, not treated as the nearest known shortcut.
TEST(QuickSearchKeys, ReturnWithModifiers) {
    struct Case {
        const char* name;
        int key;
        Qt::KeyboardModifiers mods;
        bool consumed;
        QString copied;  // empty: nothing copied
    };
    const Case cases[] = {
        {"return", Qt::Key_Return, Qt::NoModifier, true, "pw"},
        {"keypad enter", Qt::Key_Enter, Qt::KeypadModifier, true, "pw"},
        {"shift", Qt::Key_Return, Qt::ShiftModifier, true, "me"},
        {"shift keypad", Qt::Key_Enter, Qt::ShiftModifier | Qt::KeypadModifier, true, "me"},
        {"control", Qt::Key_Return, Qt::ControlModifier, false, ""},
        {"meta", Qt::Key_Return, Qt::MetaModifier, false, ""},
        {"shift and control", Qt::Key_Return, Qt::ShiftModifier | Qt::ControlModifier, false, ""},
        {"shift and alt", Qt::Key_Return, Qt::ShiftModifier | Qt::AltModifier, false, ""},
        {"alt and meta", Qt::Key_Enter, Qt::AltModifier | Qt::MetaModifier, false, ""},
    };
    for (const auto& c : cases) {
        // A fresh panel for each case, so text or a message left by one case cannot pass for the
        // result of the next.
        Panel p;
        p.items({entry_item("site", "password", {{"value", "pw"}, {"username", "me"}})});
        p.search->setQuery("site");
        EXPECT_EQ(p.search->key(c.key, c.mods), c.consumed) << c.name;
        // The copy runs as a spawned task, so the event loop needs a turn. For the declined keys
        // this also gives a wrongly started copy the time to show itself.
        QTest::qWait(5);
        EXPECT_EQ(p.copied(), c.copied) << c.name;
        EXPECT_EQ(p.search->message().has_value(), !c.copied.isEmpty()) << c.name;
    }
}

// With the vault locked the modifiers no longer choose an action: combinations that are declined
// in the unlocked panel, such as Control+Return, start the unlock too.
TEST(QuickSearchKeys, WhileLockedAnyReturnUnlocks) {
    for (auto mods : {Qt::KeyboardModifiers(Qt::NoModifier), Qt::KeyboardModifiers(Qt::ControlModifier),
                      Qt::ShiftModifier | Qt::AltModifier}) {
        Panel p;
        p.h.reach(status(true, false));
        // Everything the unlock needs is in place before the key is pressed: a stored key, a
        // presence check that says yes, and core answers for the unlock and for the status asked
        // afterwards.
        p.h.store.items.insert(VaultKey::key_account, "the-key");
        p.h.presence.answer = true;
        p.h.fake.reply("unlock", Reply::ok());
        p.h.fake.fallback("status", Reply::ok(status(true, true)));
        EXPECT_TRUE(p.search->key(Qt::Key_Return, mods));
        EXPECT_TRUE(Harness::settle([&] { return p.h.model->phase() == Phase::Unlocked; }));
        // One key press makes one unlock request, and the same press must not go on to copy
        // something once the vault is open.
        EXPECT_EQ(p.h.sent("unlock"), 1);
        EXPECT_TRUE(p.copied().isEmpty());
    }
}

// The kind chooses the noun in the message: password, wifi and server say "password", card says
// "card number", and the rest, unknown kinds included, say "value". A field that is missing, empty
// or not text, such as the number 5, counts as absent and leaves the clipboard alone.
TEST(QuickSearchCopy, MessagesByKindAndPart) {
    struct Case {
        const char* kind;
        QJsonObject more;
        Part part;
        QString message;
        QString copied;
    };
    const Case cases[] = {
        {"password", {{"value", "s3"}}, Part::value, "Password of it copied", "s3"},
        {"wifi", {{"value", "s3"}}, Part::value, "Password of it copied", "s3"},
        {"server", {{"value", "s3"}}, Part::value, "Password of it copied", "s3"},
        {"card", {{"value", "4111"}}, Part::value, "Card number of it copied", "4111"},
        {"note", {{"value", "text"}}, Part::value, "Value of it copied", "text"},
        {"nonsense", {{"value", "v"}}, Part::value, "Value of it copied", "v"},
        {"password", {{"username", "me"}}, Part::username, "Username of it copied", "me"},
        {"password", {}, Part::value, "it has no password", ""},
        {"card", {{"value", ""}}, Part::value, "it has no card number", ""},
        {"note", {{"value", 5}}, Part::value, "it has no value", ""},
        {"password", {{"value", "s3"}}, Part::username, "it has no username", ""},
        {"password", {{"value", "s3"}, {"has_totp", "true"}}, Part::code, "it has no two-factor code", ""},
    };
    for (const auto& c : cases) {
        Panel p;
        QJsonObject more = c.more;
        // One shared name keeps the expected messages comparable; only the noun and the outcome
        // vary.
        more.insert("name", "it");
        p.items({entry_item("i", c.kind, more)});
        // Passing the entry itself bypasses query and selection, so the case tests the copy alone.
        p.search->act(c.part, first_of(p.h.model->entries()));
        ASSERT_TRUE(p.messaged()) << c.kind;
        EXPECT_EQ(p.message(), c.message) << c.kind;
        EXPECT_EQ(p.search->messageSymbol(), "checkmark.circle.fill");
        EXPECT_EQ(p.copied(), c.copied) << c.kind;
        // Only a successful copy counts as use. A failed one must not push the item into the
        // recent list that a blank query shows.
        EXPECT_EQ(p.h.model->prefs()->recent(), c.copied.isEmpty() ? QStringList{} : QStringList{"i"}) << c.kind;
        // The flag in the last case is the text "true", not a boolean, so the core is not even
        // asked for a code.
        EXPECT_EQ(p.h.sent("secrets_totp"), 0) << c.kind;
    }
}

// The application in front is remembered at show and activated again at close, unless its id is
// among the program's own. In that second run 42 is still remembered, but nothing is activated.
TEST(QuickSearchCopy, ACopyClosesLaterAndHandsFocusBack) {
    for (bool oursInFront : {false, true}) {
        Panel p;
        p.layer.front = 42;
        if (oursInFront) p.layer.mine << 42;
        p.items({entry_item("site", "password", {{"value", "pw"}})});
        p.search->show();
        EXPECT_EQ(p.search->previousApp(), 42u);
        p.search->setQuery("site");
        EXPECT_TRUE(p.search->key(Qt::Key_Return, Qt::NoModifier));
        ASSERT_TRUE(p.messaged());
        EXPECT_EQ(p.message(), "Password of site copied");
        EXPECT_EQ(p.copied(), "pw");
        EXPECT_TRUE(p.h.clipboard.change() >= 0);
        // The two steps pin the delay at exactly 700 ms: still open at 699, closed at 700.
        test_clock().advance(699ms);
        EXPECT_TRUE(p.search->visible());
        test_clock().advance(1ms);
        EXPECT_FALSE(p.search->visible());
        EXPECT_EQ(p.layer.activated, oursInFront ? QList<quint64>{} : QList<quint64>{42});
        // The remembered application is dropped at close, so a later close cannot bring a stale
        // one to the front.
        EXPECT_FALSE(p.search->previousApp());
        // The success message stays until the next show.
        test_clock().advance(5s);
        EXPECT_EQ(p.message(), "Password of site copied");
        p.search->show();
        EXPECT_FALSE(p.search->message());
        EXPECT_TRUE(p.search->query().isEmpty());
    }
}

// A failure message lasts 1400 ms and leaves the panel open, while a copy closes it after 700 ms.
// On the test's clock the first message appears at 0 and the second at 700, so the second must
// last until 2100.
TEST(QuickSearchCopy, FailureFlashesForItsTimeOnly) {
    Panel p;
    p.items({entry_item("a", "password"), entry_item("b", "note")});
    p.search->show();
    p.search->act(Part::value, element_at(p.h.model->entries(), 0));
    ASSERT_TRUE(p.messaged());
    EXPECT_EQ(p.message(), "a has no password");
    test_clock().advance(700ms);
    // The second failure's timer starts here; the first must not cut it.
    p.search->act(Part::value, element_at(p.h.model->entries(), 1));
    // Waiting for any message would return at once, as the first one is still up. The wait has to
    // be for the new text.
    ASSERT_TRUE(Harness::settle([&] { return p.message() == "b has no value"; }));
    test_clock().advance(700ms);
    // The time is now 1400, when the first message's timer would have run out. The second message
    // surviving here shows that the old timer no longer acts.
    EXPECT_EQ(p.message(), "b has no value");
    EXPECT_TRUE(p.search->visible());
    test_clock().advance(699ms);
    EXPECT_EQ(p.message(), "b has no value");
    test_clock().advance(1ms);
    EXPECT_FALSE(p.search->message());
    EXPECT_TRUE(p.search->visible());
    EXPECT_TRUE(p.copied().isEmpty());
}

// A code is asked for only when the flag is a real boolean true, and copied only when the reply is
// an object with non-empty text under "code". The other replies listed, a refusal among them, end
// in the same "no two-factor code" message. The entry also has a value, which must not be copied
// in the code's place.
TEST(QuickSearchCopy, OneTimeCodes) {
    struct Case {
        const char* name;
        std::optional<Reply> reply;  // none: not asked
        QJsonValue hasTotp;
        QString message;
        QString copied;
    };
    const Case cases[] = {
        {"a code", Reply::ok(QJsonObject{{"code", "123456"}, {"period", 30}}), true, "Code of Mail copied", "123456"},
        {"empty code", Reply::ok(QJsonObject{{"code", ""}}), true, "Mail has no two-factor code", ""},
        {"code not text", Reply::ok(QJsonObject{{"code", 123456}}), true, "Mail has no two-factor code", ""},
        {"not an object", Reply::ok(QJsonArray{"123456"}), true, "Mail has no two-factor code", ""},
        {"refused", Reply::fail("no one-time code", "not_found"), true, "Mail has no two-factor code", ""},
        {"no code set", std::nullopt, false, "Mail has no two-factor code", ""},
        {"flag as text", std::nullopt, "true", "Mail has no two-factor code", ""},
    };
    for (const auto& c : cases) {
        Panel p;
        if (c.reply) p.h.fake.reply("secrets_totp", *c.reply);
        p.items({entry_item("m", "password", {{"name", "Mail"}, {"value", "pw"}, {"has_totp", c.hasTotp}})});
        p.search->show();
        p.search->setQuery("mail");
        EXPECT_TRUE(p.search->key(Qt::Key_Return, Qt::AltModifier));
        ASSERT_TRUE(p.messaged()) << c.name;
        EXPECT_EQ(p.message(), c.message) << c.name;
        EXPECT_EQ(p.copied(), c.copied) << c.name;
        const auto sent = tb::testing::sentParams(p.h.fake, "secrets_totp");
        if (c.reply) {
            ASSERT_EQ(sent.size(), 1) << c.name;
            // The request identifies the item by vault and name; the entry's id "m" is not sent.
            EXPECT_EQ(sent[0].toObject(), QJsonObject({{"vault", "V"}, {"name", "Mail"}})) << c.name;
        } else {
            EXPECT_TRUE(sent.isEmpty()) << c.name;
        }
        // A failure keeps the panel; a copy closes it.
        test_clock().advance(1400ms);
        EXPECT_EQ(p.search->visible(), c.copied.isEmpty()) << c.name;
        if (c.copied.isEmpty()) {
            EXPECT_FALSE(p.search->message()) << c.name;
        }
    }
}

TEST(QuickSearchCopy, AClickCopiesItsRowAndKeepsTheSelection) {
    Panel p;
    p.items({entry_item("a1", "password", {{"value", "one"}}), entry_item("a2", "note", {{"value", "two"}}),
             entry_item("a3", "password", {{"value", "three"}})});
    p.search->setQuery("a");
    p.search->key(Qt::Key_Down, Qt::NoModifier);
    // Row 2 is clicked while row 1 is selected. The click must take its own row, "three", and
    // leave the selection where the keyboard put it.
    p.search->actOn(2);
    ASSERT_TRUE(p.messaged());
    EXPECT_EQ(p.copied(), "three");
    EXPECT_EQ(p.search->index(), 1);
}

// Rows can vanish between a key press or click and its handling, so an index past the end is met
// quietly: no copy, no message. Row 3 is tried through a click, then index 5 through the
// selection, with a single row in the list.
TEST(QuickSearchCopy, NoRowThereCopiesNothing) {
    Panel p;
    p.items({entry_item("a1", "password", {{"value", "one"}})});
    p.search->setQuery("a");
    p.search->actOn(3);
    p.search->setIndex(5);
    p.search->act(Part::value);
    QTest::qWait(5);
    EXPECT_FALSE(p.search->message());
    EXPECT_TRUE(p.copied().isEmpty());
}

TEST(QuickSearchPanel, MadeOnceAndHiddenWhenItLosesTheKeyboard) {
    Panel p;
    p.layer.front = 7;
    EXPECT_EQ(p.search->panel(), nullptr);
    p.search->show();
    QWindow* panel = p.search->panel();
    ASSERT_NE(panel, nullptr);
    // The panel must really hold the keyboard first; otherwise there is nothing to lose and the
    // hiding would not be tested.
    ASSERT_TRUE(QTest::qWaitForWindowActive(panel));
    QWindow other;
    other.resize(100, 100);
    other.show();
    other.requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    EXPECT_TRUE(Harness::settle([&] { return !p.search->visible(); }));
    // Here focus has already gone to a window of the user's choice. Activating application 7 would
    // take it away again, so it is forgotten without being activated.
    EXPECT_TRUE(p.layer.activated.isEmpty());
    EXPECT_FALSE(p.search->previousApp());
    // Escape on a hidden panel changes nothing; shown again it is the same window.
    p.search->show();
    EXPECT_EQ(p.search->panel(), panel);
    EXPECT_EQ(p.search->previousApp(), 7u);
    // Escape closes with Shift held too, and unlike a loss of focus it hands the keyboard back to
    // application 7.
    EXPECT_TRUE(p.search->key(Qt::Key_Escape, Qt::ShiftModifier));
    EXPECT_FALSE(p.search->visible());
    EXPECT_EQ(p.layer.activated, QList<quint64>{7});
    // Closing an already hidden panel must not activate the application a second time; the list
    // still holds one 7.
    p.search->close(true);
    EXPECT_EQ(p.layer.activated, QList<quint64>{7});
}

TEST(QuickSearchPanel, TheHotKeyToggles) {
    Panel p;
    p.layer.front = 9;
    p.search->setHotKey(true);
    ASSERT_NE(p.search->hotKey(), nullptr);
    // Held is the number of registrations now in force, while grabs counts those made so far.
    // Together they tell a replaced registration from one left behind: after a second switch-on,
    // grabs is 2 and held is still 1.
    EXPECT_EQ(p.layer.held, 1);
    p.layer.press();
    ASSERT_TRUE(p.search->visible());
    p.search->setQuery("typed");
    p.layer.press();
    EXPECT_FALSE(p.search->visible());
    // Closing by the hot key returns focus just as Escape does, and the next opening starts with
    // an empty query, not with "typed".
    EXPECT_EQ(p.layer.activated, QList<quint64>{9});
    p.layer.press();
    EXPECT_TRUE(p.search->visible());
    EXPECT_TRUE(p.search->query().isEmpty());
    // Again: one registration replaces the other; off releases it.
    p.search->setHotKey(true);
    EXPECT_EQ(p.layer.grabs, 2);
    EXPECT_EQ(p.layer.held, 1);
    p.search->setHotKey(false);
    EXPECT_EQ(p.layer.held, 0);
    EXPECT_EQ(p.search->hotKey(), nullptr);
    // A refused grab leaves none, and says nothing.
    p.layer.refuse = true;
    p.search->setHotKey(true);
    EXPECT_EQ(p.search->hotKey(), nullptr);
    EXPECT_FALSE(p.search->message());
}

namespace {

// Searches by QObject parent, so it finds hidden items as well but not rows made by a Repeater.
// Gives null if the window is not a Quick window or has no such item.
QQuickItem* find(QWindow* window, const char* name) {
    auto* view = qobject_cast<QQuickWindow*>(window);
    return view ? view->contentItem()->findChild<QQuickItem*>(name) : nullptr;
}

// Repeater rows have no QObject parent: walk the item tree.
void walk(QQuickItem* item, const char* name, QList<QQuickItem*>& out) {
    // Visibility includes that of the ancestors, so items inside a hidden part are left out too.
    if (item->objectName() == QLatin1String(name) && item->isVisible()) out << item;
    for (QQuickItem* child : item->childItems()) walk(child, name, out);
}

// The window must be a Quick window, as the cast's result is used without a check. Use this for
// what the user can see, and find for items that may be hidden.
QList<QQuickItem*> shown(QWindow* window, const char* name) {
    QList<QQuickItem*> out;
    walk(qobject_cast<QQuickWindow*>(window)->contentItem(), name, out);
    return out;
}

// Returns the whole list, so a comparison also proves that no second hint is visible at the same
// time.
QStringList hints(QWindow* window) {
    QStringList out;
    for (auto* item : shown(window, "hint")) out << item->property("text").toString();
    return out;
}

// Chosen for the queries below: "example" matches all five through their usernames, "ar" only
// "Bank card" and "Garage code", and "garage" only the note.
QList<Entry> five() {
    return {entry_item("github", "password", {{"name", "GitHub"}, {"username", "octo@example.com"}, {"has_totp", true}}),
            entry_item("bank", "card", {{"name", "Bank card"}, {"value", "4111"}, {"username", "ann@example.com"}}),
            entry_item("wifi", "wifi", {{"name", "Home Wi-Fi"}, {"username", "ann@example.com"}}),
            entry_item("notes", "note", {{"name", "Garage code"}, {"value", "1234"}, {"username", "ann@example.com"}}),
            entry_item("server", "server", {{"name", "Build server"}, {"username", "root@example.com"}})};
}

}  // namespace

// Without a compositor the panel's clear part would be drawn black: the
// window is cut to its card's rounded outline, and follows the card.
TEST(QuickSearchView, WithoutACompositorTheWindowIsCutToItsCard) {
    Harness h;
    QuickSearch search(nullptr);
    // Declared after the search and the harness, so the view is destroyed before the objects it
    // was made on.
    std::unique_ptr<QWindow> panel(QuickSearch::makeView(search, *h.model));
    ASSERT_TRUE(panel);
    EXPECT_TRUE(panel->mask().isEmpty()) << "a compositor blends the clear part";
    QuickSearch::clipToCard(panel.get());
    auto* card = panel->findChild<QQuickItem*>("card");
    ASSERT_TRUE(card);
    // The card may lie on fractions of a pixel, while a mask has whole ones. The aligned rectangle
    // is the smallest whole-pixel one that contains it.
    const QRect outline = QRectF(card->x(), card->y(), card->width(), card->height()).toAlignedRect();
    const QRegion mask = panel->mask();
    EXPECT_EQ(mask.boundingRect(), outline);
    EXPECT_TRUE(mask.contains(outline.center()));
    EXPECT_FALSE(mask.contains(outline.topLeft())) << "the corner is round";
    EXPECT_FALSE(mask.contains(QPoint(outline.center().x(), outline.bottom() + 12))) << "the shadow's clear part";
    // There is no second call to clipToCard: the mask has to follow the card's height by itself,
    // or a longer list would be cut off.
    card->setHeight(card->height() + 120);
    EXPECT_EQ(panel->mask().boundingRect().height(), outline.height() + 120);
}

TEST(QuickSearchView, StatesInPictures) {
    Panel p(true);
    p.items(five());
    // Used first, so github ends up as the most recent and takes the selected top row. Its kind
    // gives the password hint checked below.
    p.h.model->prefs()->used("wifi");
    p.h.model->prefs()->used("github");
    p.search->show();
    QWindow* panel = p.search->panel();
    auto* view = qobject_cast<QQuickWindow*>(panel);
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(panel->flags().testFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint));
    EXPECT_EQ(view->color(), QColor(Qt::transparent));
    EXPECT_EQ(panel->size(), QSize(640, 470));
    const QSize size(640, 470);
    // Unlocked, blank query: the recent items with the password hint.
    ASSERT_TRUE(Harness::settle([&] { return shown(panel, "row").size() == 2; }));
    EXPECT_EQ(hints(panel), QStringList{"↩ Copy password    Shift+↩ Username    Alt+↩ 2FA code    esc Close"});
    EXPECT_EQ(tb::testing::shoot(*view, "quick_search", "recent", size), "");
    // Five rows, the card selected: the value hint.
    p.search->setQuery("example");
    ASSERT_EQ(p.rows().size(), 5);
    // All five match by username alone, so they keep the model order and one step down lands on
    // the bank card.
    p.search->key(Qt::Key_Down, Qt::NoModifier);
    EXPECT_EQ(hints(panel), QStringList{"↩ Copy value    Shift+↩ Username    Alt+↩ 2FA code    esc Close"});
    EXPECT_EQ(tb::testing::shoot(*view, "quick_search", "five_rows", size), "");
    // No matches.
    p.search->setQuery("qqqq");
    EXPECT_EQ(hints(panel), QStringList{"No matches"});
    EXPECT_EQ(tb::testing::shoot(*view, "quick_search", "no_matches", size), "");
    // The success message replaces the list.
    p.search->setQuery("garage");
    p.search->key(Qt::Key_Return, Qt::NoModifier);
    ASSERT_TRUE(p.messaged());
    EXPECT_TRUE(shown(panel, "row").isEmpty());
    EXPECT_TRUE(hints(panel).isEmpty());
    EXPECT_EQ(tb::testing::shoot(*view, "quick_search", "copied", size), "");
    // Lets the copy's delay run out, so the panel is closed and the next show starts without the
    // success message.
    test_clock().advance(700ms);
    // Locked.
    p.h.reach(status(true, false));
    p.search->show();
    EXPECT_EQ(hints(panel), QStringList{"Press ↩ to unlock with your password"});
    // Looked up with find because a hidden field would be missing from the visible items. With the
    // vault locked there is nothing to type into.
    EXPECT_FALSE(find(panel, "field")->isVisible());
    EXPECT_EQ(tb::testing::shoot(*view, "quick_search", "locked", size), "");
}

TEST(QuickSearchView, TheFieldTakesTheKeyboardAndClicksCopyTheirRow) {
    Panel p(true);
    p.items(five());
    p.h.reach(status(true, false));
    // The entries are set again after each change of state, so the rows do not depend on what that
    // change does to the list.
    p.h.model->setEntries(five());
    p.search->show();
    QWindow* panel = p.search->panel();
    ASSERT_TRUE(QTest::qWaitForWindowActive(panel));
    // Unlocked while shown: the field appears with the keyboard.
    p.h.reach(status(true, true));
    p.h.model->setEntries(five());
    QQuickItem* field = find(panel, "field");
    ASSERT_TRUE(Harness::settle([&] { return field->isVisible() && field->hasActiveFocus(); }));
    // Typing goes through the field into the query; arrows and Return
    // reach the panel's keys.
    QTest::keyClick(panel, Qt::Key_A);
    QTest::keyClick(panel, Qt::Key_R);
    EXPECT_EQ(p.search->query(), "ar");
    EXPECT_EQ(p.rows(), (QStringList{"bank", "notes"}));
    QTest::keyClick(panel, Qt::Key_Down);
    EXPECT_EQ(p.search->index(), 1);
    // A click on the first row copies it; the selection stays. The click
    // waits until the new rows are laid out and stay where they are.
    QPointF centre, last(-1, -1);
    ASSERT_TRUE(Harness::settle([&] {
        // Positions are assigned when the column is polished, normally just before a frame.
        // Forcing it here avoids reading rows that still lie on top of each other, which the test
        // on the second row's top edge also rules out.
        if (QQuickItem* column = find(panel, "rows")) column->ensurePolished();
        const QList<QQuickItem*> rows = shown(panel, "row");
        if (rows.size() != 2 || rows[1]->y() < rows[0]->y() + rows[0]->height()) return false;
        const QPointF now = rows[0]->mapToScene(QPointF(rows[0]->width() / 2, rows[0]->height() / 2));
        const bool still = now == last;
        last = now;
        centre = now;
        return still;
    }));
    QTest::mouseClick(panel, Qt::LeftButton, {}, centre.toPoint());
    ASSERT_TRUE(p.messaged());
    EXPECT_EQ(p.message(), "Card number of Bank card copied");
    EXPECT_EQ(p.copied(), "4111");
    // Row 0 was clicked and row 1 had been selected with the arrow key, so an index of 1 shows
    // that the mouse did not move the selection.
    EXPECT_EQ(p.search->index(), 1);
    test_clock().advance(700ms);
    EXPECT_FALSE(p.search->visible());
    // Shown again, the field has the keyboard at once.
    p.search->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(panel));
    EXPECT_TRUE(Harness::settle([&] { return field->hasActiveFocus(); }));
    // The field must be emptied along with the query; otherwise old text would stand above a list
    // made for a blank query.
    EXPECT_EQ(field->property("text").toString(), "");
    QTest::keyClick(panel, Qt::Key_Escape);
    EXPECT_FALSE(p.search->visible());
}

}  // namespace quick_search_test
