/*
 * Feeds literal JSON to the value types that wrap the core's records and checks what their readers
 * give back, above all where a field is missing, empty or of the wrong JSON type. An item carries
 * little more than the ids of its vaults, so it is read together with a fixed map of three vaults,
 * which supplies titles, references and places. Much of the checking runs through tables of JSON
 * and expected result, with the JSON printed on failure to name the row. The last case reads the
 * same records through QML expressions, which reach them by property name. The cases share no
 * mutable state, so their order does not matter.
 */
#include "records.hpp"

#include <QJsonArray>
#include <QJsonDocument>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlExpression>
#include <gtest/gtest.h>

#include "team_records.hpp"
#include "checked.hpp"

using tb::testing::element_at;
using tb::testing::first_of;

namespace records_test {

using namespace tb::app;

namespace {

// Bad JSON fails the case but does not stop it: the object comes back empty, and the readers under
// test take that for missing fields. When this expectation fails, later failures in the same case
// may only follow from it.
QJsonObject parse(const char* json) {
    QJsonParseError error{};
    auto doc = QJsonDocument::fromJson(QByteArray(json), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << json;
    return doc.object();
}

// The vaults an item can be filed in, as the core lists them.
VaultsByID vaults() {
    // P and T are both default vaults, but T belongs to a team, and W is a plain vault of one's
    // own. Ids such as X, Y and Z in the cases below are left out here on purpose, to stand for
    // vaults the program does not know.
    VaultsByID out;
    for (const char* v : {
             R"({"id": "P", "name": "personal", "default": true, "count": 3})",
             R"({"id": "W", "name": "Work", "count": 1})",
             R"({"id": "T", "name": "Personal", "default": true, "team": "Acme", "team_id": "A", "role": "write"})",
         }) {
        auto vault = Vault::from(parse(v));
        out.insert(vault.id, vault);
    }
    return out;
}

// The map is built anew for each entry, so two entries compare equal by their contents and not by
// sharing one map.
Entry entry(const char* json) { return Entry(parse(json), vaults()); }

// Filed in Personal as "mail" and in Work as "work mail".
const char* two_vaults = R"({
  "id": "I1", "name": "mail", "kind": "password", "vault_id": "P", "vault": "personal",
  "username": "ann", "value": "hunter2",
  "vaults": [
    {"id": "P", "item_name": "mail", "name": "personal", "reference": "tb://personal/mail"},
    {"id": "W", "item_name": "work mail", "name": "Work"}
  ]})";

}  // namespace

// The capital P is given when three things hold: "default" is the JSON boolean true, there is no
// team, and the name is "personal" in any letter case. The string "true" does not count as true,
// and a trailing space makes it another name, shown as stored.
TEST(Vault, TitleNamesOnlyTheOwnDefaultVaultPersonal) {
    struct Case {
        const char* json;
        const char* title;
    };
    const Case cases[] = {
        {R"({"id": "P", "name": "personal", "default": true})", "Personal"},
        {R"({"id": "P", "name": "PERSONAL", "default": true})", "Personal"},
        {R"({"id": "P", "name": "Home", "default": true})", "Home"},
        {R"({"id": "P", "name": "personal"})", "personal"},
        {R"({"id": "P", "name": "personal", "default": "true"})", "personal"},
        {R"({"id": "T", "name": "personal", "default": true, "team": "Acme"})", "personal"},
        {R"({"id": "P", "name": "personal ", "default": true})", "personal "},
    };
    for (const auto& c : cases) EXPECT_EQ(Vault::from(parse(c.json)).title(), c.title) << c.json;
}

TEST(Vault, ReadsWithFallbacks) {
    // A value of the wrong type is not converted: the id 5 reads as empty, not "5", and the count
    // "3" as 0, not 3. A null team is the same as no team, which matters because a team changes
    // the title.
    auto v = Vault::from(parse(R"({"id": 5, "name": "X", "count": "3", "team": null, "role": "read"})"));
    EXPECT_EQ(v.id, "");
    EXPECT_EQ(v.count, 0);
    EXPECT_FALSE(v.isDefault);
    EXPECT_EQ(v.team, std::nullopt);
    EXPECT_EQ(v.role, "read");
    EXPECT_EQ(Vault::from(parse(R"({"count": 7})")).count, 7);
}

// The vault named by vault_id comes first even when the map lacks it; the others follow in list
// order if the map has them. In the second row the list P, W, X, P becomes W, P, P: W moves to the
// front, X is dropped, and the repeated P stays. An element that is no object, like the 7,
// discards the whole list, while an object with a mistyped id drops out alone.
TEST(Entry, VaultsPrimaryFirstAndOnlyKnownOnes) {
    struct Case {
        const char* json;
        QStringList ids;
        const char* primary_name;
    };
    const Case cases[] = {
        {two_vaults, {"P", "W"}, "personal"},
        {R"({"vault_id": "W", "vaults": [{"id": "P"}, {"id": "W"}, {"id": "X"}, {"id": "P"}]})", {"W", "P", "P"}, "Work"},
        {R"({"vault_id": "W", "vaults": [{"id": "P"}, 7]})", {"W"}, "Work"},
        {R"({"vault_id": "W", "vaults": [{"id": 5}, {"id": "P"}]})", {"W", "P"}, "Work"},
        {R"({"vault_id": "Z", "vault": "Gone", "vaults": [{"id": "Y"}]})", {"Z"}, "Gone"},
        {R"({"vault_id": 3, "vault": 4})", {""}, ""},
    };
    for (const auto& c : cases) {
        auto e = entry(c.json);
        QStringList ids;
        for (const auto& v : e.vaults()) ids.append(v.id);
        EXPECT_EQ(ids, c.ids) << c.json;
        EXPECT_EQ(e.vault().name, c.primary_name) << c.json;
        EXPECT_EQ(e.vault(), first_of(e.vaults()));
    }
    // A primary vault missing from the map is made up from the item's own vault_id and "vault"
    // text, with the remaining fields at their defaults.
    auto unknown = entry(R"({"vault_id": "Z", "vault": "Gone"})").vault();
    EXPECT_FALSE(unknown.isDefault);
    EXPECT_EQ(unknown.count, 0);
    EXPECT_EQ(unknown.team, std::nullopt);
}

TEST(Entry, IdentityAndNamesInVaults) {
    auto e = entry(two_vaults);
    EXPECT_EQ(e.id(), "I1");
    EXPECT_EQ(e.itemID(), "I1");
    EXPECT_EQ(e.nameIn("W"), "work mail");
    EXPECT_EQ(e.nameIn("P"), "mail");
    // The item is not in T, so its own name is the answer, not an empty string.
    EXPECT_EQ(e.nameIn("T"), "mail");
    EXPECT_TRUE(e.isIn("W"));
    EXPECT_FALSE(e.isIn("T"));
    EXPECT_EQ(e.place(), "Personal, Work");

    // Without a usable id, the vault id and the name joined by a slash identify the item. A slash
    // inside the name is not escaped, so this text cannot be split back reliably. itemID stays
    // empty, which tells a stored id from a made-up one.
    auto no_id = entry(R"({"id": "", "name": "a/b", "vault_id": "W"})");
    EXPECT_EQ(no_id.id(), "W/a/b");
    EXPECT_EQ(no_id.itemID(), std::nullopt);
    EXPECT_EQ(entry(R"({"id": 12, "name": "n", "vault_id": "P"})").id(), "P/n");
    // An empty item_name falls through to a later element, then the name.
    EXPECT_EQ(entry(R"({"name": "n", "vaults": [{"id": "W", "item_name": ""}, {"id": "W", "item_name": "m"}]})")
                  .nameIn("W"),
              "m");
}

TEST(Entry, References) {
    auto e = entry(two_vaults);
    EXPECT_EQ(e.referenceIn("P"), "tb://personal/mail");
    // Without "reference": the vault's stored name, not its title.
    EXPECT_EQ(e.referenceIn("W"), "tb://Work/work mail");
    // A vault the item is not in: the primary vault and the item's name.
    EXPECT_EQ(e.referenceIn("T"), "tb://personal/mail");
    EXPECT_EQ(entry(R"({"name": "k", "vault_id": "W", "vaults": [{"id": "W", "reference": ""},
                      {"id": "W", "reference": "tb://Work/k2"}]})")
                  .referenceIn("W"),
              "tb://Work/k2");
}

// An ID document shows its type and expiry date or else its kind's label, and ignores summary,
// username and subtitle. The other kinds take the first non-empty of summary, username and
// subtitle, then the label. A date not in year-month-day form is left out, and an unknown document
// type such as "visa" is shown as stored.
TEST(Entry, Subtitles) {
    struct Case {
        const char* json;
        const char* subtitle;
    };
    const Case cases[] = {
        {R"({"kind": "id_document", "details": {"doc_type": "passport", "expires": "2026-05-01"}})",
         "Passport \u00B7 Expires May 1, 2026"},
        {R"({"kind": "id_document", "details": {"doc_type": "passport"}, "summary": "S"})", "Passport"},
        {R"({"kind": "id_document", "details": {"expires": "2026-05-01"}})", "Expires May 1, 2026"},
        {R"({"kind": "id_document", "details": {"doc_type": "visa", "expires": "01/05/2026"}})", "visa"},
        {R"({"kind": "id_document", "summary": "S", "username": "U", "subtitle": "T"})", "ID document"},
        {R"({"kind": "card", "summary": "visa \u2022\u2022\u2022\u2022 4242", "username": "U"})",
         "visa \u2022\u2022\u2022\u2022 4242"},
        {R"({"kind": "password", "summary": "", "username": "ann", "subtitle": "T"})", "ann"},
        {R"({"kind": "password", "summary": null, "username": null, "subtitle": "T"})", "T"},
        {R"({"kind": "wifi"})", "Wi-Fi"},
        {R"({"kind": "mystery"})", "Setting"},
    };
    for (const auto& c : cases) EXPECT_EQ(entry(c.json).subtitle(), QString::fromUtf8(c.subtitle)) << c.json;
}

// The search ignores letter case and covers name, username, address, subtitle, vault and details
// such as the network name or host. The value must stay out, or typing a guess would reveal
// whether it is part of a password. Security type, port, summary, note and reference are not
// searched either.
TEST(Entry, SearchFindsShownTextsButNoSecret) {
    auto wifi = entry(R"({"name": "Home", "kind": "wifi", "vault_id": "P", "value": "s3cretpass",
                          "details": {"ssid": "NetGear-5G", "security": "wpa2"}})");
    auto server = entry(R"({"name": "db", "kind": "server", "vault_id": "W", "value": "pw",
                            "details": {"host": "db.example.org", "port": 5432}})");
    auto login = entry(R"({"name": "Mail", "kind": "password", "vault_id": "P", "username": "ann@x",
                           "url": "https://mail.example", "value": "Hunter2", "subtitle": "Old line",
                           "summary": "not searched", "note": "not searched"})");
    struct Case {
        const Entry& e;
        const char* query;
        bool hit;
    };
    const Case cases[] = {
        {wifi, "netgear", true}, {wifi, "PERSONAL", true}, {wifi, "s3cret", false}, {wifi, "wpa2", false},
        {server, "EXAMPLE.ORG", true}, {server, "work", true}, {server, "5432", false}, {server, "pw", false},
        {login, "mail", true}, {login, "ANN@", true}, {login, "mail.example", true}, {login, "old line", true},
        {login, "hunter", false}, {login, "searched", false}, {login, "personal", true}, {login, "tb://", false},
    };
    for (const auto& c : cases) EXPECT_EQ(c.e.matches(c.query), c.hit) << c.query;
}

TEST(Entry, Accessors) {
    // One record mixes good and mistyped parts: the number among the fields and the numeric detail
    // "b" are skipped singly, and an identity that is an array reads as an empty object.
    auto card = entry(R"({"kind": "card", "card": {"exp_month": 3, "exp_year": 2027}, "expires_in_days": 12,
                          "updated_at": "2024-05-01T10:00:00.250Z", "totp": "otpauth://totp/x?secret=A",
                          "fields": [{"name": "n", "value": "v"}, 3, {"name": "k", "value": "w", "kind": "hidden"}],
                          "details": {"a": "1", "b": 2}, "identity": [1]})");
    // The month is padded to two digits and the year cut to its last two, so 3 and 2027 give
    // "03/27".
    EXPECT_EQ(card.cardExpiry(), "03/27");
    EXPECT_EQ(card.expiresInDays(), 12);
    EXPECT_EQ(card.updatedAt(), QDateTime(QDate(2024, 5, 1), QTime(10, 0, 0, 250), Qt::UTC));
    EXPECT_EQ(card.totpURI(), "otpauth://totp/x?secret=A");
    EXPECT_EQ(card.details(), (QMap<QString, QString>{{"a", "1"}}));
    EXPECT_EQ(card.identity(), QJsonObject());
    EXPECT_FALSE(card.isDeveloper());
    const auto fields = card.fields();
    // Asserted rather than expected, because the lines below index into the list.
    ASSERT_EQ(fields.size(), 2);
    EXPECT_EQ(fields[0].kind, "text");
    EXPECT_EQ(fields[1].kind, "hidden");
    EXPECT_NE(fields[0].id, fields[1].id);
    // A fresh identifier on every reading.
    EXPECT_NE(element_at(card.fields(), 0), fields[0]);

    EXPECT_EQ(entry(R"({"card": {"exp_month": 3}})").cardExpiry(), "");
    EXPECT_EQ(entry(R"({"card": {"exp_month": 11, "exp_year": "2027"}})").cardExpiry(), "");
    // 2100 leaves 0 after division by 100, which must still print as two digits.
    EXPECT_EQ(entry(R"({"card": {"exp_month": 11, "exp_year": 2100}})").cardExpiry(), "11/00");
    // A null is no value at all; read as 0 it would mean that the item expires today.
    EXPECT_EQ(entry(R"({"expires_in_days": null, "updated_at": "yesterday", "totp": ""})").expiresInDays(), std::nullopt);
    EXPECT_EQ(entry(R"({"updated_at": "yesterday"})").updatedAt(), std::nullopt);
    EXPECT_EQ(entry(R"({"totp": ""})").totpURI(), std::nullopt);

    auto server = entry(R"({"kind": "server", "value": "pw", "username": "root", "details": {"host": "h", "value": "d"}})");
    EXPECT_TRUE(server.isDeveloper());
    // Both the item and its details hold a "value" here, and the item's own "pw" wins over "d".
    // The details answer for names the item itself does not supply, and an absent one gives an
    // empty text.
    EXPECT_EQ(server.detail("value"), "pw");
    EXPECT_EQ(server.detail("username"), "root");
    EXPECT_EQ(server.detail("host"), "h");
    EXPECT_EQ(server.detail("port"), "");
    // A kind the program does not know counts as a developer item too.
    for (const char* kind : {"api_key", "text", "ssh_key", "server", "unknown"})
        EXPECT_TRUE(entry(QStringLiteral(R"({"kind": "%1"})").arg(kind).toUtf8().constData()).isDeveloper()) << kind;
}

// The provider is shown for the password kind alone, and an item with no kind does not pass for
// one. A provider without a known spelling, like "okta", is shown as stored.
TEST(Entry, SignInWithNamesProviders) {
    struct Case {
        const char* json;
        std::optional<QString> shown;
    };
    const Case cases[] = {
        {R"({"kind": "password", "details": {"sign_in_with": "github"}})", "GitHub"},
        {R"({"kind": "password", "details": {"sign_in_with": "linkedin"}})", "LinkedIn"},
        {R"({"kind": "password", "details": {"sign_in_with": "GitHub"}})", "GitHub"},
        {R"({"kind": "password", "details": {"sign_in_with": "okta"}})", "okta"},
        {R"({"kind": "password", "details": {}})", std::nullopt},
        {R"({"kind": "password", "details": {"sign_in_with": 1}})", std::nullopt},
        {R"({"kind": "wifi", "details": {"sign_in_with": "github"}})", std::nullopt},
        {R"({"details": {"sign_in_with": "github"}})", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(entry(c.json).signInWith(), c.shown) << c.json;
}

TEST(AvatarColor, StableHueIgnoringCase) {
    EXPECT_EQ(avatarColor("Mail"), avatarColor("mail"));
    // A composed capital É and a small e with a combining accent must give one colour, so the name
    // is normalised as well as lower-cased before hashing.
    EXPECT_EQ(avatarColor(QString::fromUtf16(u"\u00C9cole")), avatarColor(QString::fromUtf16(u"e\u0301cole")));
    // An empty name hashes to 0 and takes the first hue. Saturation and value are compared with a
    // tolerance because QColor stores its components as integers.
    const QColor empty = avatarColor("");
    EXPECT_NEAR(empty.hsvHueF(), 0.58, 1e-3);
    EXPECT_NEAR(empty.hsvSaturationF(), 0.62, 1e-3);
    EXPECT_NEAR(empty.valueF(), 0.78, 1e-3);
    EXPECT_EQ(empty.alphaF(), 1.0);
    // "a" is 97: index 7. "ab" is 97 * 31 + 98 = 3105: index 5.
    EXPECT_NEAR(avatarColor("A").hsvHueF(), 0.36, 1e-3);
    EXPECT_NEAR(avatarColor("ab").hsvHueF(), 0.05, 1e-3);
    // Long names keep only the low 31 bits at each step.
    quint64 h = 0;
    // The sum is redone here on the lower-case text, while the call below passes a capital A. With
    // h below 2^31, h * 31 plus a byte stays below 2^36, so 64 bits hold each step before the
    // mask.
    for (char c : std::string("a much longer name than thirty-one bits hold")) h = (h * 31 + quint8(c)) & 0x7FFFFFFF;
    // The order matters as much as the values, since the hash modulo 10 picks the position: 7
    // gives 0.36 and 5 gives 0.05, as above.
    const double hues[] = {0.58, 0.66, 0.74, 0.86, 0.97, 0.05, 0.09, 0.36, 0.46, 0.52};
    EXPECT_NEAR(avatarColor("A much longer name than thirty-one bits hold").hsvHueF(), hues[h % 10], 1e-3);
}

// An owner is called so on any plan. The finer roles show on the team plan, and elsewhere the
// label is "Member". Role codes match exactly, so "Admin" falls back to "Can view", the label that
// promises least.
TEST(Workspace, RoleNamesAndTitles) {
    struct Case {
        const char* role;
        const char* plan;
        const char* shown;
    };
    const Case cases[] = {
        {"owner", "team", "Owner"},   {"owner", "family", "Owner"}, {"owner", "", "Owner"},
        {"write", "team", "Can edit"}, {"admin", "team", "Admin"},  {"read", "team", "Can view"},
        {"Admin", "team", "Can view"}, {"write", "family", "Member"}, {"admin", "", "Member"},
    };
    for (const auto& c : cases) {
        auto w = Workspace::from(QJsonObject{{"role", c.role}, {"plan", c.plan}});
        EXPECT_EQ(w.roleName(), c.shown) << c.role << " " << c.plan;
    }
    auto w = Workspace::from(parse(R"({"id": "w", "default": true, "name": "", "members": 4, "pending_invites": 2,
                                       "owner_email": "", "state": "active"})"));
    // An empty name on the default workspace gives "Personal".
    EXPECT_EQ(w.title(), "Personal");
    EXPECT_EQ(w.members, 4);
    EXPECT_EQ(w.pendingInvites, 2);
    EXPECT_EQ(w.ownerEmail, std::nullopt);
    EXPECT_EQ(w.state, "active");
    EXPECT_EQ(Workspace::from(parse(R"({"name": "Acme", "owner_email": "o@x"})")).title(), "Acme");
    EXPECT_EQ(Workspace::from(parse(R"({"owner_email": "o@x"})")).ownerEmail, "o@x");
}

TEST(PasskeyAndTrash, ReadWithFallbacks) {
    auto p = Passkey::from(parse(R"({"id": "k", "rp_id": "example.com", "user_name": "ann",
                                     "user_display_name": 4, "created_at": "2024-05-01T10:00:00Z"})"));
    EXPECT_EQ(p.site, "example.com");
    EXPECT_EQ(p.userName, "ann");
    EXPECT_EQ(p.displayName, "");
    EXPECT_EQ(p.createdAt, QDateTime(QDate(2024, 5, 1), QTime(10, 0), Qt::UTC));
    // A date without a time is not taken as a timestamp, so there is no value rather than
    // midnight.
    EXPECT_EQ(Passkey::from(parse(R"({"created_at": "2024-05-01"})")).createdAt, std::nullopt);

    Trashed t{parse(R"({"vault_id": "P", "name": "old", "deleted_at": "2024-05-01T10:00:00Z",
                        "item": {"kind": "ssh_key"}})")};
    EXPECT_EQ(t.id(), "P/old/2024-05-01T10:00:00Z");
    EXPECT_EQ(t.kind(), ItemKind::sshKey);
    // Missing parts leave their slashes in place, and an "item" that is no object does no harm.
    EXPECT_EQ(Trashed{parse(R"({"name": "x", "item": "ssh_key"})")}.id(), "/x/");
    // Kinds match by exact case, and an unmatched one reads as text.
    EXPECT_EQ(Trashed{parse(R"({"item": {"kind": "SSH_KEY"}})")}.kind(), ItemKind::text);
}

TEST(TeamRecords, InvitesAndRoleLabels) {
    TeamInvite none{QJsonObject()};
    EXPECT_EQ(none.id, "");
    EXPECT_EQ(none.team, "");
    EXPECT_EQ(none.role, "read");
    EXPECT_EQ(none.by, "an admin");
    EXPECT_FALSE(none.accepted);
    TeamInvite full{parse(R"({"invite_id": "i", "team_name": "Acme", "role": "admin", "invited_by": "bo@x",
                              "accepted": true})")};
    EXPECT_EQ(full.id, "i");
    EXPECT_EQ(full.team, "Acme");
    EXPECT_EQ(full.role, "admin");
    EXPECT_EQ(full.by, "bo@x");
    EXPECT_TRUE(full.accepted);
    // Mistyped fields get the same defaults as missing ones, and the string "yes" does not accept
    // an invitation.
    TeamInvite mistyped{parse(R"({"role": 2, "invited_by": null, "accepted": "yes"})")};
    EXPECT_EQ(mistyped.role, "read");
    EXPECT_EQ(mistyped.by, "an admin");
    EXPECT_FALSE(mistyped.accepted);
    // Unlike a workspace's role name, this label knows no owner: "owner" falls to "Can view" like
    // other unknown codes.
    for (auto [code, label] : {std::pair{"admin", "Admin"}, {"write", "Can edit"}, {"read", "Can view"},
                               {"Admin", "Can view"}, {"owner", "Can view"}, {"", "Can view"}})
        EXPECT_EQ(Team::roleName(code), label) << code;
}

TEST(Records, CompareByValue) {
    EXPECT_EQ(entry(two_vaults), entry(two_vaults));
    // Equal entries must hash alike, or a QHash or QSet would keep both or fail to find one.
    EXPECT_EQ(qHash(entry(two_vaults)), qHash(entry(two_vaults)));
    EXPECT_NE(entry(two_vaults), entry(R"({"id": "I1"})"));
    EXPECT_EQ(qHash(vaults().value("W")), qHash(Vault::from(parse(R"({"id": "W", "name": "Work", "count": 1})"))));
}

TEST(Records, QmlReadsThemAsValues) {
    // The engine is declared before the context so that it is destroyed after it.
    QQmlEngine engine;
    QQmlContext context(&engine);
    context.setContextProperty("item", QVariant::fromValue(entry(two_vaults)));
    context.setContextProperty("doc", QVariant::fromValue(entry(R"({"kind": "id_document", "vault_id": "W"})")));
    struct Case {
        const char* expression;
        QVariant value;
    };
    const Case cases[] = {
        {"item.place", "Personal, Work"},
        {"item.id", "I1"},
        {"item.vault.title", "Personal"},
        {"item.vaults.length", 2},
        {"item.vaults[1].name", "Work"},
        {"item.kind.label", "Login"},
        {"item.nameIn('W')", "work mail"},
        {"item.referenceIn('W')", "tb://Work/work mail"},
        {"item.matches('ann')", true},
        {"item.matches('hunter2')", false},
        {"item.raw.username", "ann"},
        {"doc.subtitle", "ID document"},
        {"doc.kind.detailSpecs[0].label", "Document Type"},
        {"doc.kind.detailSpecs[0].choices[0].label", "Passport"},
        {"doc.kind.detailSpecs[0].display('national_id')", "National ID Card"},
        {"doc.kind.detailSpecs[1].pinKey", "detail.number"},
    };
    for (const auto& c : cases) {
        QQmlExpression expression(&context, nullptr, QString::fromUtf8(c.expression));
        const QVariant value = expression.evaluate();
        // An expression that fails gives an invalid value whose text is empty, so the error is
        // checked on its own to show the cause.
        EXPECT_FALSE(expression.hasError()) << c.expression << ": " << expression.error().toString().toStdString();
        // Compared as text, since QML may hand a number back in another numeric type than the int
        // in the table.
        EXPECT_EQ(value.toString(), c.value.toString()) << c.expression;
    }
}

}  // namespace records_test
