// The Password Health page's rules, on a model filled by hand: counts,
// marks and reasons, the avatars and vault lines, the filter, and the
// leak service's host.
#include <QJsonArray>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include "browser_fixtures.hpp"
#include "item_kind.hpp"
#include "model_harness.hpp"
#include "password_health_page.hpp"
#include "checked.hpp"

using tb::testing::element_at;

namespace password_health_page_test {

using tb::app::Duplicate;
using tb::app::Finding;
using tb::app::ItemKind;
using tb::app::PasswordHealthPage;
using tb::testing::Harness;
using Check = PasswordHealthPage::Check;

namespace {

// The numbers stand in the order of all_checks: leaked, weak, reused, unsecured, two-factor,
// expiring. So {0, 1, 2, 0, 0, 0} means one weak and two reused.
QList<int> counts(const PasswordHealthPage& page) {
    QList<int> out;
    for (Check c : PasswordHealthPage::all_checks) out << page.count(c);
    return out;
}

// Keeps order and repeats, so comparing the result checks both the sorting and that nothing is
// listed twice.
QStringList ids(const QList<Finding>& findings) {
    QStringList out;
    for (const Finding& f : findings) out << f.id;
    return out;
}

}  // namespace

// Fixes the order of the checks, which the lists from counts() in the other tests depend on. A
// check added or moved changes those lists too.
TEST(PasswordHealthPage, ChecksInOrderWithTitlesAndSymbols) {
    QStringList titles, symbols;
    for (Check c : PasswordHealthPage::all_checks) {
        titles << PasswordHealthPage::title(c);
        symbols << PasswordHealthPage::symbol(c);
    }
    EXPECT_EQ(titles, (QStringList{"Leaked Passwords", "Weak Passwords", "Reused Passwords", "Unsecured Websites",
                                   "Two-Factor Code Available", "Expiring Items"}));
    EXPECT_EQ(symbols, (QStringList{"exclamationmark.triangle", "key", "arrow.triangle.2.circlepath", "lock.open",
                                    "lock.rotation", "calendar.badge.exclamationmark"}));
}

TEST(PasswordHealthPage, NoFindingsNeedNothing) {
    Harness h;
    PasswordHealthPage page;
    // The page is declared after the harness in these tests, so it is gone before the model it
    // points to.
    page.setModel(h.model.get());
    EXPECT_TRUE(page.clean());
    EXPECT_EQ(page.summary(), "Nothing needs attention");
    EXPECT_EQ(counts(page), (QList<int>{0, 0, 0, 0, 0, 0}));
    for (const QVariant& row : page.checkRows()) EXPECT_EQ(row.toMap().value("count"), 0);
    QSignalSpy filtered(&page, &PasswordHealthPage::onlyChanged);
    // A check with a count of zero can't become the filter, so pressing all six leaves no filter
    // and sends no signal.
    for (Check c : PasswordHealthPage::all_checks) page.press(int(c));
    EXPECT_EQ(page.only(), std::nullopt);
    EXPECT_EQ(filtered.count(), 0);
    EXPECT_TRUE(page.shownRows().isEmpty());
    EXPECT_EQ(page.heading(), "Needs Attention");
}

TEST(PasswordHealthPage, AFindingFailingTwoChecksCountsUnderBothAndIsListedOnce) {
    Harness h;
    // Item a fails two checks and b one. The counts by check add up to three, while the list and
    // the summary speak of two items.
    h.model->setFindings({Finding{.id = "a", .name = "mail", .weak = "A common word", .reused = 2},
                          Finding{.id = "b", .name = "forum", .reused = 2}});
    h.model->setAuditChecked(7);
    PasswordHealthPage page;
    page.setModel(h.model.get());
    EXPECT_EQ(counts(page), (QList<int>{0, 1, 2, 0, 0, 0}));
    EXPECT_EQ(ids(page.shown()), (QStringList{"a", "b"}));
    // The mark names a single check, here weak before reused, while the reasons below name both.
    EXPECT_EQ(PasswordHealthPage::mark(element_at(h.model->findings(), 0)), "Weak");
    EXPECT_EQ(PasswordHealthPage::reasons(element_at(h.model->findings(), 0)), "A common word \u00b7 Also used by 2 other items");
    EXPECT_FALSE(page.clean());
    EXPECT_EQ(page.summary(), "2 items need attention");
    EXPECT_EQ(page.checkedLine(), "7 passwords checked on this device.");
    // Before any leak check the leak row waits for one.
    EXPECT_TRUE(page.pending(Check::Leaked));
    EXPECT_FALSE(page.pending(Check::Weak));
    // A leak count of zero means nothing until a check has run, so the row is pending until this
    // flag is set. The weak check doesn't wait for it.
    h.model->setBreachesChecked(true);
    EXPECT_FALSE(page.pending(Check::Leaked));
}

// Fields left out of a finding raise neither mark nor reason, so each single-field case shows one
// rule alone. The combined cases then show which mark wins and how the reasons are joined.
TEST(PasswordHealthPage, MarksAndReasonsTakeTheirOrder) {
    struct Case {
        Finding finding;
        const char* mark;
        const char* reasons;
    };
    const char* http = "The website uses http://, so what you type there isn't encrypted";
    const char* totp = "The website offers two-factor codes. Add one here";
    // expiresIn counts days: 0 is still "Expiring" and reads as today, and only a negative number
    // is "Expired". The counts also cover singular and plural, such as 1 leak against 3 leaks.
    const Case cases[] = {
        {{.expiresIn = 0}, "Expiring", "Expires today"},
        {{.expiresIn = -3}, "Expired", "Expired"},
        {{.expiresIn = 5}, "Expiring", "Expires in 5 days"},
        {{.pwned = 3}, "Leaked", "Seen in 3 leaks"},
        {{.weak = "Easy to guess"}, "Weak", "Easy to guess"},
        {{.reused = 1}, "Reused", "Also used by 1 other item"},
        {{.insecure = true}, "Not HTTPS", http},
        {{.missingTOTP = true}, "Add 2FA", totp},
        // Each mark wins over those after it; the reasons keep their order.
        {{.weak = "Short", .reused = 4, .pwned = 9, .insecure = true, .missingTOTP = true, .expiresIn = -1}, "Expired",
         "Expired \u00b7 Seen in 9 leaks \u00b7 Short \u00b7 Also used by 4 other items \u00b7 The website uses http://, so "
         "what you type there isn't encrypted \u00b7 The website offers two-factor codes. Add one here"},
        {{.reused = 2, .insecure = true}, "Reused", "Also used by 2 other items \u00b7 The website uses http://, so what "
                                                   "you type there isn't encrypted"},
        {{.weak = "Short", .pwned = 1}, "Leaked", "Seen in 1 leak \u00b7 Short"},
    };
    // Each check prints the other column on failure, as the cases have no names of their own.
    for (const auto& c : cases) {
        EXPECT_EQ(PasswordHealthPage::mark(c.finding), c.mark) << c.reasons;
        EXPECT_EQ(PasswordHealthPage::reasons(c.finding), c.reasons) << c.mark;
    }
}

TEST(PasswordHealthPage, AvatarsAndVaultLines) {
    Harness h;
    using tb::testing::browser_item;
    using tb::testing::browser_vault;
    // The model knows two vaults and two items. Every other id used below is deliberately unknown
    // to it, to reach the page's fallbacks.
    tb::testing::fill(*h.model, {browser_vault("P", "Personal", true), browser_vault("W", "Work")},
                      {browser_item("i1", "mail"), browser_item("i2", "bank", {{"vault_id", "W"}})});
    // Only i1 matches an item of the model; the other two findings have to be drawn from what they
    // carry themselves.
    h.model->setFindings({Finding{.id = "i1", .name = "mail", .reused = 1},
                          Finding{.id = "P/passport", .name = "passport", .expiresIn = 3},
                          Finding{.id = "P/gone", .name = "gone", .insecure = true}});
    // One group of two copies. The first has an item in the model but an outdated vault name, the
    // second has neither its item nor its vault there.
    h.model->setDuplicates({{Duplicate{.id = "i2", .vaultID = "W", .vault = "Old name", .name = "bank"},
                             Duplicate{.id = "x9", .vaultID = "Z", .vault = "Shared", .name = "token"}}});
    PasswordHealthPage page;
    page.setModel(h.model.get());

    const QVariantList rows = page.shownRows();
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0].toMap().value("entry").value<tb::app::Entry>().id(), "i1");
    // Without a matching item the row has no entry, and the kind checked next is what is left to
    // choose an avatar by.
    for (int i : {1, 2}) EXPECT_FALSE(rows[i].toMap().value("entry").isValid()) << i;
    // The fallback kind differs by finding: the passport is an identity document, while the other
    // one is a plain password.
    EXPECT_EQ(rows[1].toMap().value("kind").value<ItemKind>(), ItemKind(ItemKind::idDocument));
    EXPECT_EQ(rows[2].toMap().value("kind").value<ItemKind>(), ItemKind(ItemKind::password));

    const QVariantList groups = page.groupRows();
    ASSERT_EQ(groups.size(), 1);
    // The group takes the id of its first member.
    EXPECT_EQ(groups[0].toMap().value("id"), "i2");
    const QVariantList members = groups[0].toMap().value("members").toList();
    ASSERT_EQ(members.size(), 2);
    const QVariantMap matched = members[0].toMap(), unmatched = members[1].toMap();
    EXPECT_EQ(matched.value("entry").value<tb::app::Entry>().id(), "i2");
    // The vault's name comes from the model's vaults, so "Work" replaces the "Old name" stored in
    // the duplicate.
    EXPECT_EQ(matched.value("vault"), "Work");
    EXPECT_EQ(matched.value("newest"), true);
    EXPECT_FALSE(unmatched.value("entry").isValid());
    EXPECT_EQ(unmatched.value("kind").value<ItemKind>(), ItemKind(ItemKind::apiKey));
    // Vault Z is not in the model, so the name carried by the duplicate is used as it is.
    EXPECT_EQ(unmatched.value("vault"), "Shared");
    // Only the first member of the group is marked as the newest.
    EXPECT_EQ(unmatched.value("newest"), false);
}

TEST(PasswordHealthPage, CheckRowsSwitchTheFilter) {
    Harness h;
    // Item c fails both checks, so it has to show under either filter: weak gives a and c, reused
    // gives b and c.
    h.model->setFindings({Finding{.id = "a", .weak = "Short"}, Finding{.id = "b", .reused = 1},
                          Finding{.id = "c", .weak = "Short", .reused = 1}});
    PasswordHealthPage page;
    page.setModel(h.model.get());
    // Set up after setModel, so a signal from binding the model is not counted at the end.
    QSignalSpy rows(&page, &PasswordHealthPage::rowsChanged);
    // The steps share one page, and each starts from the filter the step before left behind.
    // Reordering them changes what they expect.
    struct Step {
        const char* name;
        std::function<void()> act;
        std::optional<Check> only;
        QStringList shown;
        const char* heading;
    };
    // Pressing the active check clears the filter, and pressing another with findings replaces it
    // directly. A check without findings, or a number that is no check, leaves the filter as it
    // was.
    const Step steps[] = {
        {"weak", [&] { page.press(int(Check::Weak)); }, Check::Weak, {"a", "c"}, "Weak Passwords"},
        {"weak again clears", [&] { page.press(int(Check::Weak)); }, std::nullopt, {"a", "b", "c"}, "Needs Attention"},
        {"weak", [&] { page.press(int(Check::Weak)); }, Check::Weak, {"a", "c"}, "Weak Passwords"},
        {"reused switches", [&] { page.press(int(Check::Reused)); }, Check::Reused, {"b", "c"}, "Reused Passwords"},
        {"none leaked: kept", [&] { page.press(int(Check::Leaked)); }, Check::Reused, {"b", "c"}, "Reused Passwords"},
        {"out of range: kept", [&] { page.press(17); }, Check::Reused, {"b", "c"}, "Reused Passwords"},
        {"show all", [&] { page.showAll(); }, std::nullopt, {"a", "b", "c"}, "Needs Attention"},
    };
    for (const auto& s : steps) {
        s.act();
        EXPECT_EQ(page.only(), s.only) << s.name;
        EXPECT_EQ(ids(page.shown()), s.shown) << s.name;
        EXPECT_EQ(page.heading(), s.heading) << s.name;
        QStringList active;
        for (const QVariant& row : page.checkRows())
            if (row.toMap().value("active").toBool()) active << row.toMap().value("title").toString();
        // At most one row is active, and it is the one whose check is the filter; without a filter
        // none is.
        EXPECT_EQ(active, s.only ? QStringList{PasswordHealthPage::title(*s.only)} : QStringList{}) << s.name;
    }
    // Of the seven steps, the two marked as kept change nothing and must not signal, which leaves
    // five.
    EXPECT_EQ(rows.count(), 5);
}

TEST(PasswordHealthPage, TheHelpTextNamesTheLeakServicesHost) {
    Harness h;
    PasswordHealthPage page;
    page.setModel(h.model.get());
    // This part stays the same whichever service is set, so the two checks differ only in the
    // host.
    const QString tail =
        " about the first five characters of each password's fingerprint. Your passwords never leave this device.";
    EXPECT_EQ(page.leakHelp(), "The leak check asks api.pwnedpasswords.com" + tail);
    // Changed while the page is already bound, so the text must follow the model. Scheme, port and
    // closing slash are dropped, leaving the bare host.
    h.model->setLeakService("http://127.0.0.1:9/");
    EXPECT_EQ(page.leakHelp(), "The leak check asks 127.0.0.1" + tail);
}

}  // namespace password_health_page_test
