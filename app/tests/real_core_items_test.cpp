// The item records over what the real libtambrel lists. The core starts
// once per process, so the case runs in a process of its own.
#include <QCoroTask>
#include <QJsonArray>
#include <gtest/gtest.h>

#include "core.hpp"
#include "qt_testing.hpp"
#include "records.hpp"

using tb::app::Core;
using tb::app::Entry;
using tb::app::Vault;
using tb::app::VaultsByID;

namespace {

// Blocks the case until the core has answered. A failed call is recorded as a failure but does not
// stop the case: it yields a null value, which toObject() and toArray() turn into empty ones, so
// callers can chain lookups without a check.
QJsonValue call(const char* method, const QJsonObject& params = {}) {
    const QString name = QString::fromLatin1(method);
    auto reply = QCoro::waitFor(Core::call(name, params));
    EXPECT_TRUE(reply.has_value()) << method << ": " << reply.error().message.toStdString();
    return reply.value_or(QJsonValue());
}

// For the commands that wrap their answer in "result". A missing wrapper gives an empty object, so
// an id read from it is empty; the cases assert on the ids they go on to use.
QJsonObject result(const char* method, const QJsonObject& params) {
    return call(method, params).toObject().value("result").toObject();
}

}  // namespace

TEST(RealCoreItems, RecordsReadWhatTheCoreLists) {
    if (tb::testing::ran_in_child_process()) return;
    ASSERT_TRUE(Core::start().has_value());
    ASSERT_TRUE(QCoro::waitFor(Core::call("create_vault", {{"vault_key", QString(43, QLatin1Char('A'))}})).has_value());
    const auto probe = QCoro::waitFor(Core::call("secrets_vaults"));
    // Only this exact text skips the case. Any other error falls through to the assertion below
    // and fails it.
    if (!probe && probe.error().raw == "unknown method secrets_vaults") GTEST_SKIP() << "the core has no secrets commands";
    ASSERT_TRUE(probe.has_value()) << probe.error().message.toStdString();

    // Work has to exist before the items below name it as their vault.
    const QString work_id = result("secrets_vault_create", {{"name", "Work"}}).value("id").toString();
    ASSERT_FALSE(work_id.isEmpty());
    // No "vault" is given here, so the item goes to the default vault. Its id is kept to put the
    // same item in Work as well.
    const QString mail_id = result("secrets_set", {{"name", "mail"}, {"kind", "password"}, {"value", "hunter2"},
                                                   {"username", "ann@example.com"}})
                                .value("id")
                                .toString();
    ASSERT_FALSE(mail_id.isEmpty());
    result("secrets_set", {{"name", "home"}, {"kind", "wifi"}, {"value", "wifipass"},
                           {"details", QJsonObject{{"ssid", "NetGear-5G"}, {"security", "wpa3"}}}});
    // An item may have an empty value: here the details carry everything.
    result("secrets_set", {{"name", "passport"}, {"kind", "id_document"}, {"value", ""},
                           {"details", QJsonObject{{"doc_type", "passport"}, {"expires", "2026-05-01"}}}});
    result("secrets_set", {{"name", "DB_URL"}, {"kind", "text"}, {"value", "postgres://x"}, {"vault", "Work"}});
    // Afterwards mail is one item in two vaults, not two items.
    EXPECT_EQ(result("secrets_vault_add", {{"id", mail_id}, {"vault", "Work"}}).value("name"), "mail");

    // Filled before any Entry is built, because the entries take their vaults from this map.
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

    // Keyed by name, so the order in which the core lists items does not matter, and mail gives
    // one key however often it is listed.
    QMap<QString, Entry> entries;
    for (const auto& item : call("secrets_items").toArray()) {
        Entry e(item.toObject(), byID);
        entries.insert(e.raw().value("name").toString(), e);
    }
    // Sorted by character code, so capitals come before small letters. It is an assertion because
    // entries[...] below would quietly insert an empty Entry for a missing name.
    ASSERT_EQ(entries.keys(), (QStringList{"DB_URL", "home", "mail", "passport"}));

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
    // Qt's JSON objects are handed out as copies, so removing "reference" from one leaves the
    // array unchanged. The stripped copies are gathered in a new array that replaces "vaults" in
    // bare, while mail.raw() keeps the core's references to compare with.
    QJsonArray places;
    for (const auto& v : bare.value("vaults").toArray()) {
        QJsonObject o = v.toObject();
        o.remove("reference");
        places.append(o);
    }
    bare.insert("vaults", places);
    for (const auto& v : mail.raw().value("vaults").toArray()) {
        const QJsonObject o = v.toObject();
        EXPECT_EQ(Entry(bare, byID).referenceIn(o.value("id").toString()), o.value("reference").toString());
    }
    EXPECT_EQ(mail.subtitle(), "ann@example.com");
    // The search finds an item by its vault's name and ignores case, but the stored password does
    // not match.
    EXPECT_TRUE(mail.matches("WORK"));
    EXPECT_FALSE(mail.matches("hunter2"));

    const Entry& home = entries["home"];
    EXPECT_EQ(home.vault().id, personal_id);
    EXPECT_EQ(home.place(), "Personal");
    // Found through the ssid in the details, "NetGear-5G"; the item's name is only "home".
    EXPECT_TRUE(home.matches("netgear"));
    EXPECT_EQ(home.kind(), tb::app::ItemKind::wifi);

    const Entry& passport = entries["passport"];
    EXPECT_EQ(passport.subtitle(), QString::fromUtf8("Passport \u00B7 Expires May 1, 2026"));
    // Just the presence of a number is checked, as its value depends on the day the test runs.
    EXPECT_EQ(passport.expiresInDays().has_value(), true);

    const Entry& setting = entries["DB_URL"];
    EXPECT_EQ(setting.vault().id, work_id);
    EXPECT_EQ(setting.vault().name, "Work");
    EXPECT_TRUE(setting.isDeveloper());
    EXPECT_EQ(setting.referenceIn(work_id), "tb://Work/DB_URL");
    EXPECT_TRUE(setting.updatedAt().has_value());
}
