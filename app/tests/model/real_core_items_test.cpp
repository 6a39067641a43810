// The item records and the model's items, health report, breach watch and
// item operations over the real libtambrel. The core starts once per
// process, so each case runs in a process of its own.
#include <QCoroTask>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <gtest/gtest.h>

#include "app_model.hpp"
#include "call_log.hpp"
#include "category.hpp"
#include "core.hpp"
#include "fake_key_store.hpp"
#include "fake_notifier.hpp"
#include "model_harness.hpp"
#include "qt_testing.hpp"
#include "range_server.hpp"
#include "real_core_calls.hpp"
#include "records.hpp"
#include "task_wait.hpp"
#include "test_server.hpp"
#include "vault_key.hpp"

namespace real_core_items_test {

using tb::app::AppModel;
using tb::app::CallLog;
using tb::app::Category;
using tb::app::Core;
using tb::app::Duplicate;
using tb::app::Entry;
using tb::app::Finding;
using tb::app::ItemKind;
using tb::app::SidebarItem;
using tb::app::Trashed;
using tb::app::Vault;
using tb::app::VaultsByID;

using tb::testing::call;
using tb::testing::text;
using tb::testing::fresh_vault;

namespace {

// A missing or non-object "result" becomes an empty object here, so a value read from it is an
// empty string. That is why the cases assert that the ids they get back are not empty.
QJsonObject result(const char* method, const QJsonObject& params) {
    return call(method, params).toObject().value("result").toObject();
}

// Signed in as a@example.com on the loopback service.
bool signed_in(const tb::testing::TestServer& server) {
    // The login is awaited to its end, so a caller that gets true can go on to signed-in steps at
    // once. The text streamed from error() is evaluated just when the expectation fails, so a good
    // result is never asked for its error.
    const auto login =
        tb::testing::waitFor(Core::call("login_dev", {{"server", text(server.base())}, {"email", "a@example.com"}}));
    EXPECT_TRUE(login.has_value()) << login.error().message.toStdString();
    // ASSERT macros need a void function, so the outcome goes back as a bool and the caller
    // asserts on it in its own body.
    return login.has_value();
}

// The id of an item written with "secrets_set".
QString added(const QJsonObject& item) { return result("secrets_set", item).value("id").toString(); }

// A model on the real core with a settings file of its own, the test
// clock, and the loopback range service for every leak check: a new
// vault's watch is on, and a signed-in refresh runs it.
struct RealModel {
    // Member order matters. vaultKey is built from store and presence, and model from desk and
    // vaultKey, so each must follow what it uses. Destruction runs in reverse: the model goes
    // first, while the range service, stores and alerts still exist.
    tb::testing::RangeServer range;
    tb::testing::FakeKeyStore store;
    tb::testing::FakePresence presence;
    tb::app::VaultKey vaultKey{store, presence};
    tb::testing::Desk desk;
    tb::testing::FakeBreachAlerts alerts;
    AppModel model{desk.platform(vaultKey), nullptr};

    RealModel() {
        tb::testing::CoreCalls::count();
        // The call log is shared by the whole process, so what the setup calls left in it before
        // the model was built is dropped, and no observer set earlier stays attached.
        CallLog::shared().entries.clear();
        CallLog::shared().observer = nullptr;
        // The address is set before a case can call the model, so even the first leak check goes
        // to the loopback service.
        model.setLeakService(text(range.base()));
    }
    // A destructor's body runs before its members are destroyed, so replies that arrive during
    // this wait still find the model and the loopback service alive.
    ~RealModel() {
        // Tasks spawned by the last step reach their replies first.
        tb::testing::CoreCalls::settle();
    }
};

// Reads the name the core stored, straight from the raw record, so comparisons do not depend on
// any display text.
QString name_of(const Entry& e) { return e.raw().value("name").toString(); }

QStringList names(const QList<Entry>& entries) {
    QStringList out;
    for (const Entry& e : entries) out << name_of(e);
    return out;
}

// The match is exact and case-sensitive, so "Mail" and "mail" are different items here. The entry
// comes back as a copy: it does not follow later changes in the model, so the cases look an item
// up again after each operation.
std::optional<Entry> named(const AppModel& model, const QString& name) {
    for (const Entry& e : model.entries())
        if (name_of(e) == name) return e;
    return std::nullopt;
}

// Compares title(), the text shown for a vault, and returns a copy of the first match.
std::optional<Vault> vault_named(const AppModel& model, const QString& title) {
    for (const Vault& v : model.vaults())
        if (v.title() == title) return v;
    return std::nullopt;
}

// Writes each trashed row as "vault/name", for example "Work/mail copy", and keeps the model's
// order, which the newest-first check relies on.
QStringList trash_names(const AppModel& model) {
    QStringList out;
    for (const Trashed& t : model.trash()) out << t.raw.value("vault").toString() + "/" + t.raw.value("name").toString();
    return out;
}

}  // namespace

// Builds Vault and Entry records directly from the core's JSON, with no model in between, so a
// failure here points at the records or the core's replies.
TEST(RealCoreItems, RecordsReadWhatTheCoreLists) {
    // On true the case has already run elsewhere, so this process returns before it starts the
    // core.
    if (tb::testing::ran_in_child_process()) return;
    ASSERT_TRUE(Core::start().has_value());
    ASSERT_TRUE(
        tb::testing::waitFor(Core::call("create_vault", {{"vault_key", QString(43, QLatin1Char('A'))}})).has_value());
    // The probe uses Core::call itself to keep the error readable. Just the exact "unknown method"
    // reply skips the case; any other error fails it at the assertion below.
    const auto probe = tb::testing::waitFor(Core::call("secrets_vaults"));
    if (!probe && probe.error().raw == "unknown method secrets_vaults") GTEST_SKIP() << "the core has no secrets commands";
    ASSERT_TRUE(probe.has_value()) << probe.error().message.toStdString();

    const QString work_id = result("secrets_vault_create", {{"name", "Work"}}).value("id").toString();
    ASSERT_FALSE(work_id.isEmpty());
    // No vault is named, so the item lands in the default vault, while DB_URL below names "Work",
    // which therefore has to be created first.
    const QString mail_id = result("secrets_set", {{"name", "mail"}, {"kind", "password"}, {"value", "hunter2"},
                                                   {"username", "ann@example.com"}})
                                .value("id")
                                .toString();
    ASSERT_FALSE(mail_id.isEmpty());
    result("secrets_set", {{"name", "home"}, {"kind", "wifi"}, {"value", "wifipass"},
                           {"details", QJsonObject{{"ssid", "NetGear-5G"}, {"security", "wpa3"}}}});
    result("secrets_set", {{"name", "passport"}, {"kind", "id_document"}, {"value", ""},
                           {"details", QJsonObject{{"doc_type", "passport"}, {"expires", "2026-05-01"}}}});
    result("secrets_set", {{"name", "DB_URL"}, {"kind", "text"}, {"value", "postgres://x"}, {"vault", "Work"}});
    // Files the same item in a second vault by its id. It stays one item, so the list read below
    // has four entries, not five.
    EXPECT_EQ(result("secrets_vault_add", {{"id", mail_id}, {"vault", "Work"}}).value("name"), "mail");

    // The vaults are read before the items because Entry resolves its vaults through this map. The
    // personal vault is recognised by isDefault, not by its name.
    VaultsByID byID;
    QString personal_id;
    for (const auto& v : call("secrets_vaults").toArray()) {
        auto vault = Vault::from(v.toObject());
        byID.insert(vault.id, vault);
        if (vault.isDefault) personal_id = vault.id;
    }
    ASSERT_EQ(byID.size(), 2);
    EXPECT_EQ(byID.value(personal_id).title(), "Personal");
    EXPECT_EQ(byID.value(work_id).title(), "Work");

    // QMap keeps its keys sorted by character code, so "DB_URL" comes before the lowercase names
    // whatever order the core lists the items in.
    QMap<QString, Entry> entries;
    for (const auto& item : call("secrets_items").toArray()) {
        Entry e(item.toObject(), byID);
        entries.insert(e.raw().value("name").toString(), e);
    }
    ASSERT_EQ(entries.keys(), (QStringList{"DB_URL", "home", "mail", "passport"}));

    // operator[] would insert a blank Entry for a missing key, so this lookup and the ones below
    // rely on the assertion on the keys just above.
    const Entry& mail = entries["mail"];
    EXPECT_EQ(mail.id(), mail_id);
    ASSERT_EQ(mail.vaults().size(), 2);
    // Primary first: whichever copy the core listed.
    EXPECT_EQ(mail.place(), mail.vault().id == personal_id ? "Personal, Work" : "Work, Personal");
    EXPECT_TRUE(mail.isIn(personal_id));
    EXPECT_TRUE(mail.isIn(work_id));
    for (const auto& v : mail.raw().value("vaults").toArray()) {
        const QJsonObject o = v.toObject();
        EXPECT_EQ(mail.referenceIn(o.value("id").toString()), o.value("reference").toString());
    }
    // The reference the front end builds when the core gives none.
    QJsonObject bare = mail.raw();
    // toObject() hands out copies, so removing "reference" from one does not change the array it
    // came from. The edited objects are collected in a new array, which then replaces the old one
    // in bare.
    QJsonArray places;
    for (const auto& v : bare.value("vaults").toArray()) {
        QJsonObject o = v.toObject();
        o.remove("reference");
        places.append(o);
    }
    bare.insert("vaults", places);
    // The loop walks the untouched record because it still holds the core's references, the values
    // that the built ones must equal.
    for (const auto& v : mail.raw().value("vaults").toArray()) {
        const QJsonObject o = v.toObject();
        EXPECT_EQ(Entry(bare, byID).referenceIn(o.value("id").toString()), o.value("reference").toString());
    }
    EXPECT_EQ(mail.subtitle(), "ann@example.com");
    // "WORK" occurs in neither the name nor the username, so the match comes from the vault's
    // name, ignoring case. The password itself must not be searchable.
    EXPECT_TRUE(mail.matches("WORK"));
    EXPECT_FALSE(mail.matches("hunter2"));

    const Entry& home = entries["home"];
    EXPECT_EQ(home.vault().id, personal_id);
    EXPECT_EQ(home.place(), "Personal");
    // "netgear" appears just in the ssid detail "NetGear-5G", so this shows that the search covers
    // details and ignores case.
    EXPECT_TRUE(home.matches("netgear"));
    EXPECT_EQ(home.kind(), tb::app::ItemKind::wifi);

    const Entry& passport = entries["passport"];
    // The subtitle is put together from two details: doc_type "passport" gives "Passport", and
    // expires "2026-05-01" gives "May 1, 2026".
    EXPECT_EQ(passport.subtitle(), QString::fromUtf8("Passport \u00B7 Expires May 1, 2026"));
    // Just the presence of a number is checked, since the number itself changes with the day the
    // test runs.
    EXPECT_EQ(passport.expiresInDays().has_value(), true);

    const Entry& setting = entries["DB_URL"];
    EXPECT_EQ(setting.vault().id, work_id);
    EXPECT_EQ(setting.vault().name, "Work");
    EXPECT_TRUE(setting.isDeveloper());
    // The reference is made of the vault's name and the item's name, not their ids.
    EXPECT_EQ(setting.referenceIn(work_id), "tb://Work/DB_URL");
    EXPECT_TRUE(setting.updatedAt().has_value());
}

// The items are written to the core before the model exists, so what the model shows must come
// from reading the core. Two logins share "password1", which gives the report something weak,
// something reused and one group to merge.
TEST(RealCoreItems, TheModelSortsFilesAuditsAndMergesWhatTheCoreHolds) {
    if (tb::testing::ran_in_child_process()) return;
    if (!fresh_vault()) GTEST_SKIP() << "the core has no secrets commands";
    const QString mail_id =
        added({{"name", "mail"}, {"kind", "password"}, {"value", "password1"}, {"username", "ann@example.com"}});
    const QString forum_id =
        added({{"name", "Forum"}, {"kind", "password"}, {"value", "password1"}, {"username", "ann"}});
    result("secrets_set", {{"name", "bank card"}, {"kind", "card"}, {"value", "4111111111111111"},
                           {"card", QJsonObject{{"holder", "Ann Example"}, {"expiry", "12/40"}}}});
    result("secrets_set", {{"name", "Diary"}, {"kind", "note"}, {"value", "dear diary"}});
    ASSERT_FALSE(mail_id.isEmpty());
    ASSERT_FALSE(forum_id.isEmpty());

    RealModel real;
    AppModel& model = real.model;
    tb::testing::waitFor(model.readItems());
    ASSERT_EQ(model.error(), std::nullopt) << model.error().value_or("").toStdString();
    // None saved yet.
    EXPECT_TRUE(model.loaded());
    EXPECT_TRUE(model.passkeys().isEmpty());
    // By name, ignoring case: a byte order would put "bank card" third.
    EXPECT_EQ(names(model.entries()), (QStringList{"bank card", "Diary", "Forum", "mail"}));
    EXPECT_EQ(named(model, "mail")->id(), mail_id);

    // Expected names for each category. The empty lists matter too: "dev" and "passkeys" must show
    // nothing here and must also be missing from Category::withItems() below.
    const QMap<QString, QStringList> filed{
        {"logins", {"Forum", "mail"}}, {"cards", {"bank card"}}, {"notes", {"Diary"}}, {"dev", {}}, {"passkeys", {}}};
    for (auto it = filed.begin(); it != filed.end(); ++it)
        EXPECT_EQ(names(model.entries(SidebarItem::category(it.key()))), it.value()) << it.key().toStdString();
    QStringList shown;
    for (const Category& c : Category::withItems(model)) shown << c.id;
    // Compared as a list, so the order of the categories counts as well as which ones appear.
    EXPECT_EQ(shown, (QStringList{"logins", "cards", "notes"}));

    // With false the report is made without asking about leaks, hence breachesChecked() is false
    // and pwned is 0 in the findings. Two items are counted as checked: the logins, not the card
    // or the note.
    tb::testing::waitFor(model.loadAudit(false));
    EXPECT_EQ(model.auditProblem(), std::nullopt) << model.auditProblem().value_or("").toStdString();
    EXPECT_FALSE(model.breachesChecked());
    EXPECT_EQ(model.auditChecked(), 2);
    ASSERT_EQ(model.findings().size(), 2);
    QSet<QString> found;
    for (const Finding& f : model.findings()) {
        found.insert(f.id);
        // reused counts the other items with the same password, not the item itself, so a pair
        // gives 1 for each of the two.
        EXPECT_EQ(f.reused, 1) << f.name.toStdString();
        EXPECT_TRUE(f.weak.has_value()) << f.name.toStdString();
        EXPECT_EQ(f.pwned, 0);
    }
    // Mapped to the loaded items, not to "vault_id/name".
    EXPECT_EQ(found, (QSet<QString>{mail_id, forum_id}));
    // duplicates() is a list of groups. The two logins form a single group, which is passed whole
    // to merge() below.
    ASSERT_EQ(model.duplicates().size(), 1);
    QSet<QString> grouped;
    for (const Duplicate& d : model.duplicates()[0]) grouped.insert(d.id);
    EXPECT_EQ(grouped, (QSet<QString>{mail_id, forum_id}));

    const auto merged = tb::testing::waitFor(model.merge(model.duplicates()[0]));
    ASSERT_TRUE(merged.has_value()) << merged.error().message.toStdString();
    const QList<Entry> logins = model.entries(SidebarItem::category("logins"));
    ASSERT_EQ(logins.size(), 1);
    // Either login may survive the merge, so both ids are accepted. With one of the pair gone, the
    // four entries become three.
    EXPECT_TRUE(logins[0].id() == mail_id || logins[0].id() == forum_id);
    EXPECT_EQ(model.entries().size(), 3);
    // Signed out, a change leaves the sync off.
    EXPECT_EQ(model.sync(), tb::app::Sync::off());

    // The survivor is still weak but no longer reused, and no group is left.
    tb::testing::waitFor(model.loadAudit(false));
    ASSERT_EQ(model.findings().size(), 1);
    EXPECT_EQ(model.findings()[0].id, logins[0].id());
    EXPECT_EQ(model.findings()[0].reused, 0);
    EXPECT_TRUE(model.findings()[0].weak.has_value());
    EXPECT_TRUE(model.duplicates().isEmpty());
}

TEST(RealCoreItems, TheLeakCheckAndTheBreachWatchAskOnlyTheLoopbackRangeService) {
    if (tb::testing::ran_in_child_process()) return;
    // Declared before the model, so it is destroyed after it, and calls that finish while the
    // model is torn down still have a server to reach.
    tb::testing::TestServer server;
    if (!fresh_vault()) GTEST_SKIP() << "the core has no secrets commands";
    ASSERT_TRUE(signed_in(server));
    const QString mail_id = added({{"name", "mail"}, {"kind", "password"}, {"value", "password1"}});
    const QString forum_id = added({{"name", "forum"}, {"kind", "password"}, {"value", "password1"}});
    // This password is never added to the range service. It is the control: the later checks
    // expect two leaked passwords and two findings, not three.
    result("secrets_set", {{"name", "bank"}, {"kind", "password"}, {"value", "c0rrect-h0rse-battery-staple-42"}});

    RealModel real;
    AppModel& model = real.model;
    auto& range = real.range;
    // The count must be in place before refresh(), because the refresh starts the watch and the
    // watch asks this service.
    range.add("password1", 4242);

    // A new vault has the watch on: the signed-in refresh runs it at once
    // and alerts once for both logins.
    tb::testing::waitFor(model.refresh());
    ASSERT_EQ(model.phase(), AppModel::Phase::Unlocked);
    ASSERT_EQ(model.account(), "a@example.com");
    // A reference to the live list, so the wait below and the later size checks see posts made
    // after this line.
    const auto& posted = real.alerts.notifier.posts;
    // The alert may come after refresh() has returned, so the case waits for the first post
    // instead of expecting it at once.
    ASSERT_TRUE(tb::testing::Harness::settle([&] { return !posted.empty(); }));
    // A further pause gives a second alert time to show up; without it, one alert per login could
    // slip past the check.
    QTest::qWait(100);
    EXPECT_EQ(real.alerts.notifier.titles(), (QStringList{"2 passwords were found in leaks"}));
    EXPECT_EQ(model.breachUnseen(), 2);
    ASSERT_FALSE(range.requests().empty());
    for (const auto& seen : range.requests()) EXPECT_TRUE(seen.target.starts_with("/range/")) << seen.target;
    tb::testing::waitFor(model.loadBreachWatch());
    EXPECT_TRUE(model.breachWatchOn());
    EXPECT_EQ(model.breachUnseen(), 2);

    // The next run is not due for a day, nor after switching off and on.
    tb::testing::waitFor(model.runBreachWatch());
    tb::testing::waitFor(model.setBreachWatch(false));
    EXPECT_FALSE(model.breachWatchOn());
    // Asks the core directly, so the switch is shown to be stored there and not just in the
    // model's own state.
    EXPECT_EQ(tb::testing::waitFor(Core::call("secrets_breach_watch"))->toObject().value("enabled"), false);
    tb::testing::waitFor(model.setBreachWatch(true));
    EXPECT_TRUE(model.breachWatchOn());
    EXPECT_EQ(tb::testing::waitFor(Core::call("secrets_breach_watch"))->toObject().value("enabled"), true);
    // Still the one post from the first refresh: the extra run and the switching off and on added
    // no alert.
    EXPECT_EQ(posted.size(), 1u);

    tb::testing::waitFor(model.loadAudit(true));
    EXPECT_EQ(model.auditProblem(), std::nullopt) << model.auditProblem().value_or("").toStdString();
    EXPECT_TRUE(model.breachesChecked());
    QMap<QString, int> pwned;
    for (const Finding& f : model.findings()) pwned.insert(f.id, f.pwned);
    // Both logins hold the same password, so both get its count of 4242. Comparing the whole map
    // also proves that "bank" has no finding.
    EXPECT_EQ(pwned, (QMap<QString, int>{{mail_id, 4242}, {forum_id, 4242}}));

    // Looking at the findings reloads them with the check and clears the count.
    EXPECT_EQ(model.breachUnseen(), 2);
    // The number of requests is noted first, so that a rise after breachesSeen() shows the range
    // service was really asked again.
    const std::size_t asked = range.requests().size();
    tb::testing::waitFor(model.breachesSeen());
    EXPECT_EQ(model.breachUnseen(), 0);
    EXPECT_GT(range.requests().size(), asked);
    // The fallback of -1 makes a missing or non-numeric "unseen" fail the check; the usual
    // fallback of 0 would let it pass.
    EXPECT_EQ(tb::testing::waitFor(Core::call("secrets_breach_watch"))->toObject().value("unseen").toInt(-1), 0);

    // A range service that fails lands in auditProblem; the rest of the
    // report stays.
    range.set_status(503);
    tb::testing::waitFor(model.loadAudit(true));
    EXPECT_NE(model.auditProblem(), std::nullopt);
    EXPECT_FALSE(model.breachesChecked());
    // Both logins are weak and share a password, so they keep their findings without an answer
    // from the range service.
    EXPECT_EQ(model.findings().size(), 2);
    EXPECT_EQ(posted.size(), 1u);
}

// One item is followed by its id through a chain of steps, and each step starts from the vaults,
// trash and favorite mark the last one left. Adding or moving a step changes the names and counts
// expected further down.
TEST(RealCoreItems, AnItemSavedMovedCopiedDeletedUndoneRestoredAndPurged) {
    if (tb::testing::ran_in_child_process()) return;
    tb::testing::TestServer server;
    if (!fresh_vault()) GTEST_SKIP() << "the core has no secrets commands";
    ASSERT_TRUE(signed_in(server));

    RealModel real;
    AppModel& model = real.model;
    // Advancing this clock moves the undo offer's deadline without real waiting.
    auto& clock = tb::testing::test_clock();
    tb::testing::waitFor(model.refresh());
    ASSERT_EQ(model.phase(), AppModel::Phase::Unlocked);

    // A login goes to the personal vault, an API key to another private one.
    const auto personal = tb::testing::waitFor(model.home(ItemKind(ItemKind::password)));
    ASSERT_TRUE(personal.has_value()) << personal.error().message.toStdString();
    EXPECT_TRUE(personal->isDefault);
    const auto made = tb::testing::waitFor(model.createNamedVault("Work"));
    ASSERT_TRUE(made.has_value()) << made.error().message.toStdString();
    const std::optional<Vault> work = vault_named(model, "Work");
    ASSERT_TRUE(work);
    const auto dev_home = tb::testing::waitFor(model.home(ItemKind(ItemKind::apiKey)));
    ASSERT_TRUE(dev_home.has_value());
    EXPECT_EQ(dev_home->id, work->id);
    EXPECT_EQ(tb::testing::waitFor(model.home(ItemKind(ItemKind::password)))->id, personal->id);

    const auto saved = tb::testing::waitFor(model.save({{"name", "mail"},
                                                        {"kind", "password"},
                                                        {"value", "password1"},
                                                        {"username", "ann@example.com"},
                                                        {"vault", personal->id}}));
    ASSERT_TRUE(saved.has_value()) << saved.error().message.toStdString();
    // A save can succeed and still carry no id, so the optional is checked before it is read.
    ASSERT_TRUE(saved->id);
    const QString id = *saved->id;
    ASSERT_TRUE(named(model, "mail"));
    EXPECT_EQ(named(model, "mail")->id(), id);
    EXPECT_EQ(named(model, "mail")->vault().id, personal->id);
    // The mark is kept by item id, so it can be followed through the move, the deletion and the
    // undo below.
    model.prefs()->toggleFavorite(id);

    auto done = tb::testing::waitFor(model.move(*named(model, "mail"), *personal, *work));
    ASSERT_TRUE(done.has_value()) << done.error().message.toStdString();
    // A move takes the item out of the first vault, so one vault is left; addToVault() below keeps
    // the old one and makes it two.
    ASSERT_EQ(named(model, "mail")->vaults().size(), 1);
    EXPECT_EQ(named(model, "mail")->vault().id, work->id);

    done = tb::testing::waitFor(model.addToVault(*named(model, "mail"), *personal));
    ASSERT_TRUE(done.has_value()) << done.error().message.toStdString();
    EXPECT_EQ(named(model, "mail")->vaults().size(), 2);
    EXPECT_TRUE(named(model, "mail")->isIn(personal->id));
    EXPECT_EQ(named(model, "mail")->id(), id);
    // Filed twice, it is still one item: weak, reused with nothing.
    tb::testing::waitFor(model.loadAudit(false));
    ASSERT_EQ(model.findings().size(), 1);
    EXPECT_EQ(model.findings()[0].id, id);
    EXPECT_EQ(model.findings()[0].reused, 0);
    EXPECT_TRUE(model.findings()[0].weak);
    EXPECT_TRUE(model.duplicates().isEmpty());

    // Copies take the first free name in the vault they go to.
    const auto copy = tb::testing::waitFor(model.duplicate(*named(model, "mail"), *work));
    ASSERT_TRUE(copy.has_value()) << copy.error().message.toStdString();
    const auto copy2 = tb::testing::waitFor(model.duplicate(*named(model, "mail"), *work));
    ASSERT_TRUE(copy2.has_value()) << copy2.error().message.toStdString();
    EXPECT_EQ(names(model.entries()), (QStringList{"mail", "mail copy", "mail copy 2"}));
    // Each result has two layers: the outer one says whether the copy succeeded, the inner
    // optional holds the new id. Both must be checked before the double dereference below.
    ASSERT_TRUE(*copy && *copy2);
    EXPECT_EQ(named(model, "mail copy")->id(), **copy);
    EXPECT_EQ(named(model, "mail copy 2")->id(), **copy2);
    EXPECT_NE(**copy, id);
    EXPECT_EQ(named(model, "mail copy")->vault().id, work->id);

    // Names differing in case do not block a copy's name.
    const auto upper = tb::testing::waitFor(
        model.save({{"name", "Mail"}, {"kind", "password"}, {"value", "password1"}, {"vault", work->id}}));
    ASSERT_TRUE(upper.has_value()) << upper.error().message.toStdString();
    // The save names the items already holding that password.
    QSet<QString> same;
    for (const Duplicate& d : upper->duplicates) same.insert(d.id);
    EXPECT_EQ(same, (QSet<QString>{id, **copy, **copy2}));
    // "mail copy" already exists, but "Mail copy" differs in case and counts as free, so this copy
    // gets no number.
    const auto upper_copy = tb::testing::waitFor(model.duplicate(*named(model, "Mail"), std::nullopt));
    ASSERT_TRUE(upper_copy.has_value()) << upper_copy.error().message.toStdString();
    // Names equal but for case keep the core's order.
    QStringList listed = names(model.entries());
    // Sorting by case gives a fixed order to compare with: uppercase names come first, so the
    // check does not depend on how the core orders "Mail" and "mail".
    listed.sort(Qt::CaseSensitive);
    EXPECT_EQ(listed, (QStringList{"Mail", "Mail copy", "mail", "mail copy", "mail copy 2"}));
    for (const char* name : {"Mail", "Mail copy"})
        tb::testing::waitFor(model.deleteItem(*named(model, name), std::nullopt));
    // Empties the trash, so the rows counted after the next deletion come from that deletion
    // alone.
    tb::testing::waitFor(model.purge(std::nullopt));
    ASSERT_EQ(names(model.entries()), (QStringList{"mail", "mail copy", "mail copy 2"}));
    // Drops any offer left by the two deletions above, so the one seen next belongs to "mail".
    model.setUndoDelete(std::nullopt);

    // Deleted everywhere: gone, its mark forgotten, offered back.
    tb::testing::waitFor(model.deleteItem(*named(model, "mail"), std::nullopt));
    EXPECT_EQ(model.error(), std::nullopt) << model.error().value_or("").toStdString();
    EXPECT_FALSE(named(model, "mail"));
    EXPECT_FALSE(model.prefs()->isFavorite(id));
    ASSERT_TRUE(model.undoDelete());
    EXPECT_EQ(model.undoDelete()->entryID, id);
    // The preferences have already forgotten the mark, so the offer itself must remember it for
    // undo() to set it again.
    EXPECT_TRUE(model.undoDelete()->favorite);
    // The trash holds one row per vault, so this single item, filed in two vaults, makes two rows.
    EXPECT_EQ(trash_names(model).size(), 2) << trash_names(model).join(", ").toStdString();

    // Undone within the five seconds: back in both vaults, marked again.
    clock.advance(std::chrono::seconds(4));
    ASSERT_TRUE(model.undoDelete());
    const auto selected = tb::testing::waitFor(model.undo(*model.undoDelete()));
    // undo() gives back the id of the restored item, the same one it had before the deletion.
    EXPECT_EQ(selected, id);
    EXPECT_EQ(model.undoDelete(), std::nullopt);
    ASSERT_TRUE(named(model, "mail"));
    EXPECT_EQ(named(model, "mail")->id(), id);
    EXPECT_EQ(named(model, "mail")->vaults().size(), 2);
    EXPECT_TRUE(model.prefs()->isFavorite(id));
    EXPECT_TRUE(model.trash().isEmpty()) << trash_names(model).join(", ").toStdString();

    // Deleted from one of its two vaults: kept elsewhere, mark kept, no offer.
    tb::testing::waitFor(model.deleteItem(*named(model, "mail"), *personal));
    ASSERT_TRUE(named(model, "mail"));
    EXPECT_EQ(named(model, "mail")->vaults().size(), 1);
    EXPECT_TRUE(model.prefs()->isFavorite(id));
    EXPECT_EQ(model.undoDelete(), std::nullopt);
    EXPECT_EQ(trash_names(model), (QStringList{"Personal/mail"}));

    // An offer not taken lapses after its five seconds.
    tb::testing::waitFor(model.deleteItem(*named(model, "mail copy 2"), std::nullopt));
    ASSERT_TRUE(model.undoDelete());
    clock.advance(std::chrono::milliseconds(4999));
    EXPECT_TRUE(model.undoDelete());
    // 4999 ms plus 1 ms makes exactly five seconds: the offer stands just before that moment and
    // is gone once it is reached.
    clock.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(model.undoDelete(), std::nullopt);

    // Restored under another name.
    std::optional<Trashed> trashed;
    // The row is copied out of the list, so it stays usable while restore() changes the trash.
    for (const Trashed& t : model.trash())
        if (t.raw.value("name") == "mail copy 2") trashed = t;
    ASSERT_TRUE(trashed) << trash_names(model).join(", ").toStdString();
    EXPECT_EQ(model.place(*trashed), "Work");
    // The item returns to the vault it was deleted from under the new name, and its own row alone
    // leaves the trash.
    done = tb::testing::waitFor(model.restore(*trashed, QString("mail spare")));
    ASSERT_TRUE(done.has_value()) << done.error().message.toStdString();
    ASSERT_TRUE(named(model, "mail spare"));
    EXPECT_EQ(named(model, "mail spare")->vault().id, work->id);
    EXPECT_FALSE(named(model, "mail copy 2"));
    EXPECT_EQ(trash_names(model), (QStringList{"Personal/mail"}));

    // Newest first; a second apart, so the stamps differ in whole seconds.
    QTest::qWait(1100);
    tb::testing::waitFor(model.deleteItem(*named(model, "mail copy"), std::nullopt));
    EXPECT_EQ(trash_names(model), (QStringList{"Work/mail copy", "Personal/mail"}));

    // Purged: the trash is empty here and in the core.
    tb::testing::waitFor(model.purge(std::nullopt));
    EXPECT_EQ(model.error(), std::nullopt) << model.error().value_or("").toStdString();
    EXPECT_TRUE(model.trash().isEmpty());
    // The core is asked as well, since a model that merely cleared its own list would pass the
    // check above.
    EXPECT_TRUE(call("secrets_trash").toArray().isEmpty());
    EXPECT_EQ(names(model.entries()), (QStringList{"mail", "mail spare"}));

    // A passkey the browser saved lists and deletes; an unknown one is
    // refused and touches nothing else.
    const QJsonObject options{{"rp", QJsonObject{{"id", "example.com"}, {"name", "Example"}}},
                              {"user", QJsonObject{{"id", "dXNlci0x"}, {"name", "ann"}, {"displayName", "Ann"}}},
                              {"challenge", "Y2hhbGxlbmdlLTE"},
                              {"pubKeyCredParams", QJsonArray{QJsonObject{{"type", "public-key"}, {"alg", -7}}}}};
    // The passkey is created by a direct core call, past the model, so the model lists it just
    // after the readItems() that follows.
    const auto created = call("browser_host", {{"request", QJsonObject{{"type", "passkey_create"},
                                                                       {"origin", "https://example.com"},
                                                                       {"options", options}}}});
    ASSERT_TRUE(created.toObject().contains("ok")) << QJsonDocument(created.toObject()).toJson().toStdString();
    tb::testing::waitFor(model.readItems());
    ASSERT_EQ(model.passkeys().size(), 1);
    // A copy of the real passkey with just the id changed, so the refusal can come from nothing
    // but the id.
    tb::app::Passkey unknown = model.passkeys().front();
    unknown.id = "pk-1";
    tb::testing::waitFor(model.deletePasskey(unknown));
    EXPECT_NE(model.error(), std::nullopt);
    EXPECT_EQ(model.passkeys().size(), 1);
    EXPECT_EQ(names(model.entries()), (QStringList{"mail", "mail spare"}));
    // Clears the error from the refused deletion, so the check after the next one speaks for that
    // deletion alone.
    model.setError(std::nullopt);
    tb::testing::waitFor(model.deletePasskey(model.passkeys().front()));
    EXPECT_EQ(model.error(), std::nullopt) << model.error().value_or("").toStdString();
    EXPECT_TRUE(model.passkeys().isEmpty());
    EXPECT_TRUE(call("autofill_passkeys").toArray().isEmpty());
}

}  // namespace real_core_items_test
