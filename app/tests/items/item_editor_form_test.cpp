// The editor form's tasks on the manual clock and the fake core: the
// strength rating after 0.25 s, the site icon after 0.7 s, the name
// warning, the generator's hand-back and the "passgen" runs, with the
// replies of replaced runs dropped; the date rows' days and the SSH names.
#include <QJsonArray>
#include <QJsonObject>
#include <gtest/gtest.h>

#include "editor_fixtures.hpp"
#include "password_generator.hpp"
#include "scoped_zone.hpp"

namespace item_editor_form_test {

using namespace std::chrono_literals;
using tb::app::EditorStrength;
using tb::app::ItemKind;
using tb::app::PasswordGeneratorModel;
using tb::testing::editing;
using tb::testing::editor_item;
using tb::testing::EditorBench;
using tb::testing::FakeCore;
using tb::testing::Harness;
using tb::testing::new_item;
using tb::testing::test_clock;
using K = ItemKind::Case;
using Reply = FakeCore::Reply;

namespace {

int sent(const EditorBench& b, const QString& method) { return int(b.sent(method).size()); }

// A new login named and typed into, its tasks following.
struct Rating {
    EditorBench b;

    explicit Rating(K kind = K::password) : b(new_item(kind)) {
        b.editor->setName("GitHub");
        b.editor->setUsername("ann");
        b.editor->follow();
    }
    // This is true as soon as there is a rating at all, so it can wait for the first one only.
    // Once a label stands it returns at once, and a test of a second rating has to count the calls
    // instead.
    bool rated() { return Harness::settle([&] { return b.editor->strength().has_value(); }); }
};

}  // namespace

// The three changes come at 0, 200 and 400 ms, and each starts the quarter second again. At 649 ms
// nothing has gone out, though the first change is long past its own 250 ms; at 650 ms one request
// leaves with the last text.
TEST(ItemEditorForm, RatesOnceAQuarterSecondAfterTheLastChange) {
    Rating r;
    r.b.h.fake.reply("password_strength", Reply::ok(QJsonObject{{"score", 0}, {"label", "very weak"}}));
    r.b.editor->setValue("h");
    test_clock().advance(200ms);
    r.b.editor->setValue("hu");
    test_clock().advance(200ms);
    r.b.editor->setValue("hunter2");
    test_clock().advance(249ms);
    QCoreApplication::processEvents();
    EXPECT_EQ(sent(r.b, "password_strength"), 0);
    test_clock().advance(1ms);
    ASSERT_TRUE(r.rated());
    EXPECT_EQ(r.b.sent("password_strength"),
              (QList<QJsonValue>{QJsonObject{{"password", "hunter2"}, {"inputs", QJsonArray{"ann", "GitHub"}}}}));
    EXPECT_EQ(*r.b.editor->strength(), (EditorStrength{0, "Very Weak"}));
    // Emptied, the text goes at once and nothing is asked.
    r.b.editor->setValue("");
    EXPECT_FALSE(r.b.editor->strength());
    // A second is four times the pause, so a rating still scheduled for the empty text would have
    // been sent by now.
    test_clock().advance(1s);
    QCoreApplication::processEvents();
    EXPECT_EQ(sent(r.b, "password_strength"), 1);
}

// Each successful reply here counts as a rating, whatever its shape: a member that is absent or of
// the wrong type reads as 0 or empty text. The score "3" as text therefore gives 0, not 3, and the
// extra warning has no effect.
TEST(ItemEditorForm, ReadsTheRatingsReply) {
    struct Case {
        const char* name;
        Reply reply;
        EditorStrength shown;
    };
    const Case cases[] = {
        {"very weak", Reply::ok(QJsonObject{{"score", 0}, {"label", "very weak"}}), {0, "Very Weak"}},
        {"weak", Reply::ok(QJsonObject{{"score", 1}, {"label", "weak"}}), {1, "Weak"}},
        {"fair", Reply::ok(QJsonObject{{"score", 2}, {"label", "fair"}}), {2, "Fair"}},
        {"very strong", Reply::ok(QJsonObject{{"score", 4}, {"label", "very strong"}, {"warning", "x"}}),
         {4, "Very Strong"}},
        {"empty", Reply::ok(QJsonObject{}), {0, ""}},
        {"not a dictionary", Reply::ok(QJsonArray{3}), {0, ""}},
        {"score as text, label as number", Reply::ok(QJsonObject{{"score", "3"}, {"label", 3}}), {0, ""}},
    };
    for (const auto& c : cases) {
        Rating r;
        r.b.h.fake.reply("password_strength", c.reply);
        r.b.editor->setValue("hunter2");
        test_clock().advance(250ms);
        ASSERT_TRUE(r.rated()) << c.name;
        EXPECT_EQ(*r.b.editor->strength(), c.shown) << c.name;
    }
}

TEST(ItemEditorForm, AFailedRatingKeepsTheLastLabel) {
    Rating r;
    r.b.h.fake.reply("password_strength", Reply::ok(QJsonObject{{"score", 3}, {"label", "strong"}}));
    r.b.editor->setValue("correct horse");
    test_clock().advance(250ms);
    ASSERT_TRUE(r.rated());
    r.b.h.fake.reply("password_strength", Reply::fail("busy"));
    r.b.editor->setValue("correct horse battery");
    test_clock().advance(250ms);
    // rated() would pass on the old label, so the wait is for the second call to be counted and
    // answered; the events after it let the failure reach the form before the label is checked.
    ASSERT_TRUE(Harness::settle([&] { return sent(r.b, "password_strength") == 2 && r.b.h.fake.quiet(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(*r.b.editor->strength(), (EditorStrength{3, "Strong"}));
}

// An unrated kind gets the same typing and the same pause as a rated one, and is judged both by
// its empty strength and by the zero calls: a request whose reply was ignored would fail too.
TEST(ItemEditorForm, OnlyLoginsWifiAndServersAreRated) {
    struct Case {
        K kind;
        bool rated;
    };
    const Case cases[] = {{K::password, true}, {K::wifi, true},         {K::server, true},
                          {K::card, false},    {K::apiKey, false},      {K::text, false},
                          {K::passkey, false}, {K::bankAccount, false}, {K::softwareLicense, false}};
    for (const auto& c : cases) {
        Rating r(c.kind);
        r.b.h.fake.fallback("password_strength", Reply::ok(QJsonObject{{"score", 2}, {"label", "fair"}}));
        r.b.editor->setValue("hunter2");
        test_clock().advance(250ms);
        if (c.rated) {
            ASSERT_TRUE(r.rated()) << ItemKind(c.kind).rawValue().toStdString();
        } else {
            QCoreApplication::processEvents();
            EXPECT_FALSE(r.b.editor->strength()) << ItemKind(c.kind).rawValue().toStdString();
            EXPECT_EQ(sent(r.b, "password_strength"), 0) << ItemKind(c.kind).rawValue().toStdString();
        }
    }
}

TEST(ItemEditorForm, AnOlderRatingArrivingLastIsDropped) {
    Rating r;
    r.b.h.fake.reply("password_strength", Reply::ok(QJsonObject{{"score", 0}, {"label", "very weak"}}).hold());
    r.b.h.fake.reply("password_strength", Reply::ok(QJsonObject{{"score", 4}, {"label", "very strong"}}));
    r.b.editor->setValue("abc");
    test_clock().advance(250ms);
    // The first request has to reach the fake before the text changes, so that it takes the held
    // reply and the second takes the free one.
    ASSERT_TRUE(r.b.h.fake.waitHeld(1));
    r.b.editor->setValue("a much longer passphrase");
    test_clock().advance(250ms);
    ASSERT_TRUE(r.rated());
    // The label already has the newer score 4 when the older reply, with score 0, is let go; it
    // must leave the label alone.
    r.b.h.fake.release();
    ASSERT_TRUE(Harness::settle([&] { return r.b.h.fake.quiet(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(*r.b.editor->strength(), (EditorStrength{4, "Very Strong"}));
}

TEST(ItemEditorForm, TheSiteIconFollowsTheWebsiteAfterAPause) {
    {
        EditorBench b(new_item(K::password));
        b.editor->follow();
        b.editor->setUrl("https://github.com/login");
        // One millisecond short of the pause. The new host then restarts it, so at 1398 ms from
        // the first address there is still no icon, and one more millisecond brings gitlab.com;
        // the first host is passed over.
        test_clock().advance(699ms);
        EXPECT_FALSE(b.editor->iconHost());
        // Typing on starts the wait again.
        b.editor->setUrl("https://gitlab.com/login");
        test_clock().advance(699ms);
        EXPECT_FALSE(b.editor->iconHost());
        test_clock().advance(1ms);
        EXPECT_EQ(b.editor->iconHost(), "gitlab.com");
        // The same host changes nothing; no host clears it at once.
        b.editor->setUrl("https://gitlab.com/other");
        EXPECT_EQ(b.editor->iconHost(), "gitlab.com");
        b.editor->setUrl("");
        EXPECT_FALSE(b.editor->iconHost());
    }
    // An edited login starts with its site and keeps it.
    EditorBench edited(editing(editor_item("I1", "mail", {"P"}, {{"url", "https://mail.example.com"}})));
    edited.editor->follow();
    // This goes past the 0.7 s pause to show that following the address does not clear or replace
    // the host the form began with.
    test_clock().advance(1s);
    EXPECT_EQ(edited.editor->iconHost(), "mail.example.com");
}

// The warning goes with the typing, not with a usable name: one space clears it too, although a
// save refuses such a name and raises the warning again.
TEST(ItemEditorForm, TypingANameClearsTheWarning) {
    const char* names[] = {" ", "a"};
    for (const char* name : names) {
        EditorBench b(new_item(K::password));
        b.editor->follow();
        EXPECT_FALSE(b.editor->nameGiven());
        EXPECT_TRUE(b.editor->needsName());
        b.editor->setName(name);
        EXPECT_FALSE(b.editor->needsName()) << name;
    }
}

// One call sets the value, uncovers it so the user sees what was filled in, closes the generator
// and marks the form changed, as typing would.
TEST(ItemEditorForm, AGeneratedPasswordIsShownAndClosesThePopup) {
    EditorBench b(new_item(K::wifi));
    b.editor->setGenerating(true);
    b.editor->useGenerated("Zx9!Zx9!");
    EXPECT_EQ(b.editor->value(), "Zx9!Zx9!");
    EXPECT_TRUE(b.editor->showValue());
    EXPECT_FALSE(b.editor->generating());
    EXPECT_TRUE(b.editor->dirty());
}

// day() wants the ten-character form with leading zeros and a real date: one digit for the month,
// another order, 30 February or a trailing space all give an invalid QVariant rather than a guess.
// dayText() is the way back and answers an impossible date with empty text.
TEST(ItemEditorForm, DaysOfTheDateRows) {
    EditorBench b(new_item(K::idDocument));
    EXPECT_EQ(b.editor->day("2024-01-02").toMap(), (QVariantMap{{"year", 2024}, {"month", 1}, {"day", 2}}));
    for (const char* unread : {"", "2024-1-2", "02.01.2024", "2024-02-30", "2024-01-02 "})
        EXPECT_FALSE(b.editor->day(unread).isValid()) << unread;
    EXPECT_EQ(b.editor->dayText(2024, 12, 31), "2024-12-31");
    EXPECT_EQ(b.editor->dayText(2024, 2, 30), "");
}

// 23:30 UTC on 30 April is 07:30 on 1 May in Taipei, eight hours ahead, and 19:30 still on 30
// April in New York, four hours behind in summer time. The day must therefore come from the
// clock's instant put into the local zone, not from the UTC date.
TEST(ItemEditorForm, TodayIsTheClocksDayInTheDevicesZone) {
    struct Case {
        const char* zone;
        const char* today;
    };
    const Case cases[] = {{"Asia/Taipei", "2024-05-01"}, {"UTC", "2024-04-30"}, {"America/New_York", "2024-04-30"}};
    for (const auto& c : cases) {
        tb::testing::ScopedZone zone(c.zone);
        Harness h;
        tb::app::ManualClock clock(QDateTime(QDate(2024, 4, 30), QTime(23, 30), Qt::UTC));
        tb::app::AppModel model({clock, h.vaultKey, h.clipboard, h.settings, h.activity, h.systemBus, h.sessionBus},
                                nullptr);
        tb::app::ItemEditorModel editor;
        editor.setModel(&model);
        EXPECT_EQ(editor.today(), c.today) << c.zone;
    }
}

TEST(ItemEditorForm, SshKeyNamesAreTheLoadedKeysInOrder) {
    EditorBench b(new_item(K::server));
    EXPECT_TRUE(b.editor->sshKeyNames().isEmpty());
    // In the model's order, neither sorted nor de-duplicated; a key without
    // a name gives the empty text; a text item named "ssh_key" is no key.
    b.h.model->setEntries({
        tb::testing::editor_entry(editor_item("k2", "zeta", {"P"}, {{"kind", "ssh_key"}})),
        tb::testing::editor_entry(editor_item("l1", "login", {"P"})),
        tb::testing::editor_entry(editor_item("k1", "alpha", {"W"}, {{"kind", "ssh_key"}})),
        tb::testing::editor_entry(editor_item("k3", "zeta", {"W"}, {{"kind", "ssh_key"}})),
        tb::testing::editor_entry(QJsonObject{{"id", "k4"}, {"kind", "ssh_key"}, {"vault_id", "P"}}),
        tb::testing::editor_entry(editor_item("t1", "ssh_key", {"P"}, {{"kind", "text"}})),
    });
    EXPECT_EQ(b.editor->sshKeyNames(), (QStringList{"zeta", "alpha", "zeta", ""}));
}

// ---- the generator ----

namespace {

// The full set of parameters, compared as a whole: the tests vary length, digits and symbols,
// while mode, both letter cases and avoid_ambiguous stay the same in each request. replyFor also
// takes it, to tie a reply to one choice of settings.
QJsonObject passgen(int length, bool digits, bool symbols) {
    return {{"mode", "chars"}, {"length", length},   {"lower", true},           {"upper", true},
            {"digits", digits}, {"symbols", symbols}, {"avoid_ambiguous", false}};
}

struct Generator {
    Harness h;
    PasswordGeneratorModel gen;
    int calls() const { return h.sent("passgen"); }
    // Waits for the text and for a core with nothing left to answer. It cannot tell two equal
    // passwords apart, so the test whose replies are all "x" waits on the number of calls after
    // the first.
    bool shows(const QString& password) {
        return Harness::settle([&] { return gen.password() == password && h.fake.quiet(); });
    }
};

}  // namespace

TEST(PasswordGenerator, AsksOncePerChangeWithTheSettings) {
    Generator g;
    g.h.fake.fallback("passgen", Reply::ok(QJsonObject{{"password", "x"}}));
    // The key is made of length, digits, symbols and how often newOne() was called; here it shows
    // the starting settings with no such call.
    EXPECT_EQ(g.gen.key(), "20-true-true-0");
    QCoreApplication::processEvents();
    EXPECT_EQ(g.calls(), 0);
    g.gen.setActive(true);
    ASSERT_TRUE(g.shows("x"));
    EXPECT_EQ(sentParams(g.h.fake, "passgen"), (QList<QJsonValue>{passgen(20, true, true)}));
    g.gen.setLength(8);
    ASSERT_TRUE(Harness::settle([&] { return g.calls() == 2 && g.h.fake.quiet(); }));
    g.gen.setDigits(false);
    ASSERT_TRUE(Harness::settle([&] { return g.calls() == 3 && g.h.fake.quiet(); }));
    g.gen.setSymbols(false);
    ASSERT_TRUE(Harness::settle([&] { return g.calls() == 4 && g.h.fake.quiet(); }));
    g.gen.newOne();
    ASSERT_TRUE(Harness::settle([&] { return g.calls() == 5 && g.h.fake.quiet(); }));
    EXPECT_EQ(g.gen.key(), "8-false-false-1");
    // Setting what is already set asks nothing; nor does a length between
    // whole numbers that rounds to the same.
    g.gen.setSymbols(false);
    // 8.2 rounds to 8, the length already set, so the key is unchanged and the count stays at
    // five.
    g.gen.setLength(8.2);
    QCoreApplication::processEvents();
    EXPECT_EQ(sentParams(g.h.fake, "passgen"),
              (QList<QJsonValue>{passgen(20, true, true), passgen(8, true, true), passgen(8, false, true),
                                 passgen(8, false, false), passgen(8, false, false)}));
}

TEST(PasswordGenerator, RepliesWithoutAPasswordChangeNothing) {
    struct Case {
        const char* name;
        Reply reply;
    };
    const Case cases[] = {
        {"no password", Reply::ok(QJsonObject{{"length", 20}})},
        {"password not a text", Reply::ok(QJsonObject{{"password", 7}})},
        {"not a dictionary", Reply::ok(QJsonArray{"abc"})},
        {"failed", Reply::fail("no generator")},
    };
    // A first password is shown before the odd reply, so that "nothing changed" can be told from
    // "nothing was ever there". A number such as 7 is not turned into text, and a failure does not
    // blank the field.
    for (const auto& c : cases) {
        Generator g;
        g.h.fake.reply("passgen", Reply::ok(QJsonObject{{"password", "first"}}));
        g.gen.setActive(true);
        ASSERT_TRUE(g.shows("first")) << c.name;
        g.h.fake.reply("passgen", c.reply);
        g.gen.newOne();
        ASSERT_TRUE(Harness::settle([&] { return g.calls() == 2 && g.h.fake.quiet(); })) << c.name;
        QCoreApplication::processEvents();
        EXPECT_EQ(g.gen.password(), "first") << c.name;
    }
}

TEST(PasswordGenerator, AReplyForOlderSettingsArrivingLastIsDropped) {
    Generator g;
    // Tied to the parameters, not to the order of arrival: the held reply belongs to length 20 and
    // the free one to length 8.
    g.h.fake.replyFor("passgen", passgen(20, true, true),
                      Reply::ok(QJsonObject{{"password", "aaaaaaaaaaaaaaaaaaaa"}}).hold());
    g.h.fake.replyFor("passgen", passgen(8, true, true), Reply::ok(QJsonObject{{"password", "bbbbbbbb"}}));
    g.gen.setActive(true);
    ASSERT_TRUE(g.h.fake.waitHeld(1));
    g.gen.setLength(8);
    // shows() would also wait for a quiet core, and the reply for length 20 is still held back at
    // this point.
    ASSERT_TRUE(Harness::settle([&] { return g.gen.password() == "bbbbbbbb"; }));
    g.h.fake.release();
    ASSERT_TRUE(g.shows("bbbbbbbb"));
    QCoreApplication::processEvents();
    EXPECT_EQ(g.gen.password(), "bbbbbbbb");
}

}  // namespace item_editor_form_test
