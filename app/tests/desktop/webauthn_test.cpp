// The AutoFill snapshot's strict decoder and the identity list it gives.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

#include "webauthn.hpp"

namespace webauthn_test {

using tb::app::CredentialIdentity;
using tb::app::Snapshot;
using Kind = CredentialIdentity::Kind;

namespace {

QJsonObject login(const QString& title, const QString& username, const QStringList& sites,
                  QJsonValue totp = QJsonValue::Undefined) {
    QJsonObject o{{"id", "v/s/" + title}, {"title", title},           {"username", username},
                  {"password", "pw"},     {"urls", QJsonArray{"https://x"}}, {"sites", QJsonArray::fromStringList(sites)}};
    if (!totp.isUndefined()) o.insert("totp", totp);
    return o;
}

QJsonObject code() { return {{"secret", "JBSWY3DP"}, {"algorithm", "SHA1"}, {"digits", 6}, {"period", 30}}; }

QJsonObject passkey(const QString& id, const QString& name = "ann", const QString& display = "Ann") {
    return {{"credential_id", id}, {"rp_id", "a.example"}, {"user_handle", "AQID"},
            {"user_name", name},   {"user_display_name", display}, {"private_key", "k"}};
}

QByteArray bytes(const QJsonArray& logins, const QJsonArray& passkeys, QJsonObject extra = {}) {
    extra.insert("logins", logins);
    extra.insert("passkeys", passkeys);
    return QJsonDocument(extra).toJson(QJsonDocument::Compact);
}

QList<CredentialIdentity> listed(const QByteArray& json) {
    const auto s = Snapshot::decode(json);
    EXPECT_TRUE(s.has_value()) << json.toStdString();
    return s ? tb::app::identities(*s) : QList<CredentialIdentity>{};
}

}  // namespace

TEST(SnapshotDecode, TakesOnlyWhatHasEveryKeyOfItsType) {
    const QJsonObject good = login("Mail", "ann", {"a.example"});
    auto without = [&](QJsonObject o, const char* key) {
        o.remove(key);
        return o;
    };
    auto with = [&](QJsonObject o, const char* key, QJsonValue v) {
        o.insert(key, v);
        return o;
    };
    QJsonObject code_without_digits = code();
    code_without_digits.remove("digits");
    struct Case {
        const char* name;
        QByteArray json;
        bool decodes;
    };
    const Case cases[] = {
        {"empty", bytes({}, {}), true},
        {"extra keys", bytes({with(good, "colour", "red")}, {}, {{"version", 1}, {"generated_at", "x"}}), true},
        {"no totp", bytes({good}, {}), true},
        {"null totp", bytes({with(good, "totp", QJsonValue::Null)}, {}), true},
        {"totp", bytes({with(good, "totp", code())}, {}), true},
        {"no sites", bytes({without(good, "sites")}, {}), false},
        {"no username", bytes({without(good, "username")}, {}), false},
        {"no password", bytes({without(good, "password")}, {}), false},
        {"urls not a list", bytes({with(good, "urls", "https://x")}, {}), false},
        {"a site not a text", bytes({with(good, "sites", QJsonArray{1})}, {}), false},
        {"title a number", bytes({with(good, "title", 1)}, {}), false},
        {"totp a text", bytes({with(good, "totp", "JBSWY3DP")}, {}), false},
        {"totp without digits", bytes({with(good, "totp", code_without_digits)}, {}), false},
        {"digits fractional", bytes({with(good, "totp", with(code(), "digits", 6.5))}, {}), false},
        {"period a text", bytes({with(good, "totp", with(code(), "period", "30"))}, {}), false},
        {"period past 64 bits", bytes({with(good, "totp", with(code(), "period", 1e19))}, {}), false},
        {"period negative, whole", bytes({with(good, "totp", with(code(), "period", -30))}, {}), true},
        {"passkey without rp_id", bytes({}, {without(passkey("AQID"), "rp_id")}), false},
        {"passkey with a numeric id", bytes({}, {with(passkey("AQID"), "credential_id", 1)}), false},
        {"a login not an object", bytes({QJsonValue("x")}, {}), false},
        {"no passkeys", QJsonDocument(QJsonObject{{"logins", QJsonArray{}}}).toJson(), false},
        {"logins an object", QJsonDocument(QJsonObject{{"logins", QJsonObject{}}, {"passkeys", QJsonArray{}}}).toJson(), false},
        {"an array", "[]", false},
        {"not JSON", "{", false},
    };
    for (const auto& c : cases) EXPECT_EQ(Snapshot::decode(c.json).has_value(), c.decodes) << c.name;

    const auto s = Snapshot::decode(bytes({with(good, "totp", code())}, {passkey("AQID")}));
    ASSERT_TRUE(s);
    ASSERT_EQ(s->logins.size(), 1);
    EXPECT_EQ(s->logins[0].sites, QStringList{"a.example"});
    ASSERT_TRUE(s->logins[0].totp);
    EXPECT_EQ(s->logins[0].totp->digits, 6);
    EXPECT_EQ(s->logins[0].totp->period, 30);
    EXPECT_EQ(s->passkeys[0].rp_id, "a.example");
}

TEST(SnapshotIdentities, PasswordsThenCodesThenPasskeys) {
    EXPECT_TRUE(listed(bytes({}, {})).isEmpty());
    EXPECT_TRUE(listed(bytes({login("A", "ann", {}), login("B", "bo", {"androidapp://x"})}, {})).isEmpty());

    const auto mail = listed(bytes({login("Mail", "ann", {"a.example", "b.example"}, code()),
                                    login("Shop", "", {"AndroidApp://x", "androidapp://y", "c.example"}, code())},
                                   {}));
    const QList<CredentialIdentity> expected{
        {Kind::Password, "a.example", "ann", "v/s/Mail", {}, {}, {}},
        {Kind::Password, "b.example", "ann", "v/s/Mail", {}, {}, {}},
        {Kind::Password, "AndroidApp://x", "", "v/s/Shop", {}, {}, {}},
        {Kind::Password, "c.example", "", "v/s/Shop", {}, {}, {}},
        {Kind::OneTimeCode, "a.example", "Mail (ann)", "v/s/Mail", {}, {}, {}},
        {Kind::OneTimeCode, "b.example", "Mail (ann)", "v/s/Mail", {}, {}, {}},
        {Kind::OneTimeCode, "AndroidApp://x", "Shop", "v/s/Shop", {}, {}, {}},
        {Kind::OneTimeCode, "c.example", "Shop", "v/s/Shop", {}, {}, {}},
    };
    EXPECT_EQ(mail, expected);
    // A null code is none.
    EXPECT_EQ(listed(bytes({login("Mail", "ann", {"a.example"}, QJsonValue::Null)}, {})).size(), 1);
}

TEST(SnapshotIdentities, PasskeysDecodeTheirIdsStrictly) {
    struct Case {
        const char* id;
        std::optional<QByteArray> credential;
    };
    const Case cases[] = {
        {"AQID", QByteArray("\x01\x02\x03", 3)},
        {"AQI", QByteArray("\x01\x02", 2)},
        {"-_8", QByteArray("\xfb\xff", 2)},
        {"AQ ID", std::nullopt},
        {"AQ\nID", std::nullopt},
        {"AQ*D", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto got = listed(bytes({}, {passkey(c.id), passkey("BBBB")}));
        ASSERT_EQ(got.size(), c.credential ? 2 : 1) << c.id;
        EXPECT_EQ(got.last().recordIdentifier, "BBBB") << c.id;
        if (!c.credential) continue;
        EXPECT_EQ(got[0].kind, Kind::Passkey);
        EXPECT_EQ(got[0].credentialID, *c.credential) << c.id;
        EXPECT_EQ(got[0].userHandle, QByteArray("\x01\x02\x03", 3));
        EXPECT_EQ(got[0].recordIdentifier, c.id);
        EXPECT_EQ(got[0].relyingParty, "a.example");
    }
    QJsonObject bad_handle = passkey("AQID");
    bad_handle.insert("user_handle", "A A");
    EXPECT_TRUE(listed(bytes({}, {bad_handle})).isEmpty());

    const std::tuple<const char*, const char*, const char*> names[] = {
        {"ann", "Ann", "ann"}, {"", "Ann", "Ann"}, {"", "", ""}};
    for (const auto& [name, display, shown] : names)
        EXPECT_EQ(listed(bytes({}, {passkey("AQID", name, display)})).value(0).user, shown) << display;
}

}  // namespace webauthn_test
