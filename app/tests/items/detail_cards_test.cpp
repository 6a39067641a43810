// The detail page's field cards as data: the rows of every kind, the
// details card, the sections and when each shows, and which addresses get
// a link.
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include "detail_cards.hpp"
#include "entry_fixtures.hpp"

namespace detail_cards_test {

using tb::app::DetailCard;
using tb::app::DetailCards;
using tb::app::DetailInputs;
using tb::app::DetailRow;
using tb::app::Entry;
using tb::app::Vault;
using tb::app::VaultsByID;

namespace {

QJsonObject parse(const char* json) { return QJsonDocument::fromJson(json).object(); }

// An item of the kind in vault "V" with the members of the JSON text.
Entry item(const char* kind, const char* more = "{}") { return tb::testing::entry_item("x", kind, parse(more)); }

// "Label=value" and its flags, or "<code>" for the one-time code row.
QString line(const DetailRow& r) {
    QString s = r.isCode() ? QStringLiteral("<code>") : r.label + "=" + r.value;
    if (r.secret) s += " secret";
    if (r.mono) s += " mono";
    if (!r.link.isEmpty()) s += " link " + r.link.toString();
    if (!r.remark.isEmpty()) s += (r.remarkIsWarning ? " warn " : " note ") + r.remark;
    return s;
}

QStringList lines(const DetailCard& c) {
    QStringList out;
    for (const DetailRow& r : c.rows) out << line(r);
    return out;
}

QStringList ids(const QList<DetailCard>& cards) {
    QStringList out;
    for (const DetailCard& c : cards) out << c.id;
    return out;
}

const DetailCard* find(const QList<DetailCard>& cards, const QString& id) {
    for (const DetailCard& c : cards)
        if (c.id == id) return &c;
    return nullptr;
}

}  // namespace

TEST(DetailCards, ClassicRowsPerKind) {
    struct Case {
        const char* name;
        const char* kind;
        const char* more;
        QStringList rows;
        std::optional<DetailInputs::Strength> strength = std::nullopt;
        const char* ssh = nullptr;
    };
    const Case cases[] = {
        {"login", "password", R"({"username": "ann", "value": "pw", "has_totp": true})",
         {"Username=ann", "Password=pw secret", "<code>"}},
        {"login with a provider", "password",
         R"({"username": "ann", "value": "pw", "has_totp": true, "details": {"sign_in_with": "google"}})",
         {"Sign in with=Google", "Username=ann", "Password=pw secret", "<code>"}},
        {"weak password", "password", R"({"value": "pw"})", {"Password=pw secret warn Very Weak"}, {{"Very Weak", true}}},
        {"strong password", "password", R"({"value": "pw"})", {"Password=pw secret note Strong"}, {{"Strong", false}}},
        {"rating without a value", "password", R"({"username": "ann"})", {"Username=ann"}, {{"Weak", true}}},
        {"blank username", "password", R"({"username": " \t", "value": "pw"})", {"Password=pw secret"}},
        {"has_totp as text", "password", R"({"value": "pw", "has_totp": "true"})", {"Password=pw secret"}},
        {"api key", "api_key", R"({"username": "svc", "value": "k1"})", {"Username=svc", "Value=k1 secret"}},
        {"setting", "text", R"({"value": "v", "has_totp": true})", {"Value=v secret", "<code>"}},
        {"unknown kind", "gizmo", R"({"value": "v"})", {"Value=v secret"}},
        {"passkey", "passkey", R"({"username": "ann", "value": "v"})", {"Username=ann", "Value=v secret"}},
        {"sign_in_with only for logins", "api_key", R"({"value": "k", "details": {"sign_in_with": "google"}})",
         {"Value=k secret"}},
        {"card", "card",
         R"({"value": "4111", "card": {"holder": "Ann", "exp_month": 3, "exp_year": 2027, "cvv": "123", "pin": "9"}})",
         {"Card Number=4111 secret", "Name on Card=Ann", "Expiry=03/27", "Security Code=123 secret", "PIN=9 secret"}},
        {"expired card", "card", R"({"card": {"exp_month": 1, "exp_year": 2020, "expired": true}})",
         {"Expiry=01/20 warn Expired"}},
        {"expired as text", "card", R"({"card": {"exp_month": 1, "exp_year": 2020, "expired": "true"}})",
         {"Expiry=01/20"}},
        {"empty card", "card", "{}", {}},
        {"card members of the wrong type", "card", R"({"card": {"holder": 7, "cvv": true, "pin": ["1"]}})", {}},
        {"identity with an email", "identity", R"({"identity": {"email": "ann@example.com"}})",
         {"Email=ann@example.com"}},
        {"identity in list order", "identity",
         R"({"identity": {"birthday": "1990-01-02", "first_name": "Ann", "title": "Dr", "address2": "Flat 2", "city": 5}})",
         {"Title=Dr", "First Name=Ann", "Address Line 2=Flat 2", "Birthday=1990-01-02"}},
        {"SSH key before its facts", "ssh_key", R"({"value": "-----BEGIN"})", {"Private Key=-----BEGIN secret"}},
        {"SSH key with its facts", "ssh_key", R"({"value": "-----BEGIN"})",
         {"Public Key=ssh-ed25519 AAAA mono", "Fingerprint=SHA256:abc mono", "Type=ed25519",
          "Private Key=-----BEGIN secret"},
         std::nullopt, R"({"public": "ssh-ed25519 AAAA", "fingerprint": "SHA256:abc", "algorithm": "ed25519"})"},
        {"SSH facts of the wrong type", "ssh_key", R"({"value": "k"})", {"Type=rsa", "Private Key=k secret"},
         std::nullopt, R"({"public": 5, "fingerprint": null, "algorithm": "rsa"})"},
    };
    for (const Case& c : cases) {
        DetailInputs in{item(c.kind, c.more), false, c.strength, std::nullopt};
        if (c.ssh) in.ssh = parse(c.ssh);
        const DetailCard main = DetailCards::main(in);
        EXPECT_EQ(main.id, "main") << c.name;
        EXPECT_EQ(main.kind, DetailCard::Kind::rows) << c.name;
        EXPECT_EQ(lines(main), c.rows) << c.name;
    }
}

TEST(DetailCards, TheCodeRowInEachMode) {
    struct Case {
        const char* more;
        bool readOnly;
        bool shown;
    };
    const Case cases[] = {
        {R"({"has_totp": true})", false, true},
        {R"({"has_totp": true, "totp": "otpauth://totp/x?secret=A"})", false, true},
        {R"({"totp": "otpauth://totp/x?secret=A"})", false, false},
        {R"({"has_totp": 1})", false, false},
        {R"({"has_totp": false})", false, false},
        {R"({"totp": "otpauth://totp/x?secret=A"})", true, true},
        {R"({"has_totp": true})", true, false},
        {R"({"has_totp": true, "totp": ""})", true, false},
        {R"({"totp": 7})", true, false},
    };
    for (const Case& c : cases) {
        const Entry e = item("password", c.more);
        EXPECT_EQ(DetailCards::showsCode(e, c.readOnly), c.shown) << c.more << " " << c.readOnly;
        DetailInputs in{e, c.readOnly, std::nullopt, std::nullopt};
        EXPECT_EQ(lines(DetailCards::main(in)).contains("<code>"), c.shown) << c.more << " " << c.readOnly;
    }
}

TEST(DetailCards, ANoteShowsItsTextInTheMainCard) {
    for (const char* more : {R"({"value": "Gate code 1234", "note": "other"})", "{}"}) {
        const QList<DetailCard> cards = DetailCards::cards({item("note", more), false, {}, {}});
        ASSERT_EQ(ids(cards), QStringList{"main"}) << more;
        EXPECT_EQ(cards[0].kind, DetailCard::Kind::text) << more;
        EXPECT_EQ(cards[0].text, Entry(item("note", more)).raw().value("value").toString()) << more;
    }
}

TEST(DetailCards, DetailsRowsFollowTheSpecs) {
    struct Case {
        const char* name;
        const char* kind;
        const char* more;
        QStringList rows;
    };
    const Case cases[] = {
        {"wifi", "wifi", R"({"value": "pw", "details": {"ssid": "Home", "security": "wpa3", "hidden": "true"}})",
         {"Network Name=Home", "Password=pw secret", "Security=WPA3", "Hidden Network=Yes"}},
        {"wifi not hidden", "wifi", R"({"details": {"ssid": "Home", "hidden": "yes", "security": "tkip"}})",
         {"Network Name=Home", "Security=tkip"}},
        {"bank account", "bank_account",
         R"({"value": "12345678", "details": {"bank_name": "Bank", "account_type": "savings", "iban": "GB00", "pin": "1"}})",
         {"Bank=Bank", "Account Type=Savings", "Account Number=12345678 secret", "IBAN=GB00", "PIN=1 secret"}},
        {"server", "server",
         R"({"username": "root", "value": "pw", "details": {"server_kind": "ssh", "host": "db", "port": "22"}})",
         {"Kind=SSH Server", "Host=db", "Port=22 mono", "Username=root", "Password=pw secret"}},
        {"id document dates", "id_document",
         R"({"details": {"doc_type": "passport", "issued": "2020-02-29", "expires": "soon"}})",
         {"Document Type=Passport", "Date of Issue=February 29, 2020", "Expiry Date=soon"}},
        {"expiring in 30 days", "id_document", R"({"expires_in_days": 30, "details": {"expires": "2031-01-01"}})",
         {"Expiry Date=January 1, 2031 warn Expires in 30 days"}},
        {"expiring in 90 days", "id_document", R"({"expires_in_days": 90, "details": {"expires": "2031-01-01"}})",
         {"Expiry Date=January 1, 2031 warn Expires in 90 days"}},
        {"expiring in 120 days", "id_document", R"({"expires_in_days": 120, "details": {"expires": "2031-01-01"}})",
         {"Expiry Date=January 1, 2031"}},
        {"expiring today", "id_document", R"({"expires_in_days": 0, "details": {"expires": "2031-01-01"}})",
         {"Expiry Date=January 1, 2031 warn Expires today"}},
        {"expired", "id_document", R"({"expires_in_days": -3, "details": {"expires": "2020-01-01"}})",
         {"Expiry Date=January 1, 2020 warn Expired"}},
        {"days without a date", "id_document", R"({"expires_in_days": 5, "details": {"number": "X1"}})",
         {"Number=X1"}},
        {"licence with a site", "software_license",
         R"({"value": "K-1", "details": {"product": "Editor", "email": "ann@example.com", "website": "example.com/buy"}})",
         {"Product=Editor", "Licence Key=K-1 secret", "Registered Email=ann@example.com",
          "Website=example.com/buy link https://example.com/buy"}},
    };
    for (const Case& c : cases) {
        const DetailCard main = DetailCards::main({item(c.kind, c.more), false, {}, {}});
        EXPECT_EQ(lines(main), c.rows) << c.name;
    }
    // Rows are named by their spec's key.
    const DetailCard server = DetailCards::detailsCard(item("server", R"({"details": {"host": "db", "port": "5432"}})"));
    ASSERT_EQ(server.rows.size(), 2);
    EXPECT_EQ(server.rows[0].id, "host");
    EXPECT_EQ(server.rows[1].id, "port");
}

TEST(DetailCards, LinksOnlyToWebAddresses) {
    struct Case {
        const char* text;
        const char* website;  // the Website card and url details: "https://" added without "://"
        const char* field;    // a custom "url" field: the text as it is
    };
    const Case cases[] = {
        {"https://example.com", "https://example.com", "https://example.com"},
        {"http://example.com/a?b=1", "http://example.com/a?b=1", "http://example.com/a?b=1"},
        {"example.com", "https://example.com", nullptr},
        {"HTTPS://Example.com/x", "https://example.com/x", "https://example.com/x"},
        {"file:///etc/passwd", nullptr, nullptr},
        {"smb://nas/share", nullptr, nullptr},
        {"javascript:alert(1)", nullptr, nullptr},
        // A user part before "@" leaves the host a web address.
        {"mailto:ann@example.com", "https://mailto:ann@example.com", nullptr},
        {"ftp://example.com", nullptr, nullptr},
        {"https://", nullptr, nullptr},
        {"https:///path", nullptr, nullptr},
        {"exa mple.com", nullptr, nullptr},
        {"/etc/passwd", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        auto web = DetailCards::webLink(c.text);
        EXPECT_EQ(web ? web->toString() : QString(), c.website ? QString(c.website) : QString()) << c.text;
        auto plain = DetailCards::link(c.text);
        EXPECT_EQ(plain ? plain->toString() : QString(), c.field ? QString(c.field) : QString()) << c.text;
    }
    // As the rows give them: shown and copied, opened only when linked.
    for (const char* bad : {"file:///etc/passwd", "smb://nas/share"}) {
        const QJsonObject details{{"website", bad}};
        const DetailCard main = DetailCards::main(
            {tb::testing::entry_item("x", "software_license", {{"details", details}}), false, {}, {}});
        EXPECT_EQ(lines(main), QStringList{QString("Website=") + bad}) << bad;
    }
    const auto website = [](const char* url) {
        return DetailCards::websiteCard(tb::testing::entry_item("x", "password", {{"url", url}}));
    };
    EXPECT_EQ(lines(*website("javascript:alert(1)")), QStringList{"Website=javascript:alert(1)"});
    EXPECT_EQ(lines(*website("https://example.com")), QStringList{"Website=https://example.com link https://example.com"});
    EXPECT_EQ(lines(*website("example.com")), QStringList{"Website=example.com link https://example.com"});
}

TEST(DetailCards, SectionsAndWhenEachShows) {
    struct Case {
        const char* name;
        const char* kind;
        const char* more;
        bool readOnly;
        QStringList cards;
    };
    const Case cases[] = {
        {"bare login", "password", "{}", false, {"main"}},
        {"login with everything", "password",
         R"({"url": "example.com", "note": "hi", "fields": [{"name": "PIN", "value": "1"}]})", false,
         {"main", "website", "fields", "notes"}},
        {"blank url and note", "password", R"({"url": " ", "note": "\t", "fields": []})", false, {"main"}},
        {"api key", "api_key", "{}", false, {"main", "reference"}},
        {"api key read-only", "api_key", "{}", true, {"main"}},
        {"setting", "text", "{}", false, {"main", "reference"}},
        {"ssh key", "ssh_key", "{}", false, {"main", "reference"}},
        {"server", "server", "{}", false, {"main", "reference"}},
        {"passkey", "passkey", "{}", false, {"main"}},
        {"card", "card", "{}", false, {"main"}},
        {"wifi with a name", "wifi", R"({"details": {"ssid": "Home"}})", false, {"main", "wifiQR"}},
        {"wifi read-only", "wifi", R"({"details": {"ssid": "Home"}})", true, {"main", "wifiQR"}},
        {"wifi without a name", "wifi", R"({"details": {"ssid": " "}})", false, {"main"}},
        {"server with a note", "server", R"({"note": "rack 4"})", true, {"main", "notes"}},
        {"note item", "note", R"({"note": "hi", "url": "example.com"})", false, {"main", "website"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ids(DetailCards::cards({item(c.kind, c.more), c.readOnly, {}, {}})), c.cards) << c.name;

    const QList<DetailCard> cards = DetailCards::cards({item("password", R"({"note": "line 1\nline 2"})"), false, {}, {}});
    const DetailCard* notes = find(cards, "notes");
    ASSERT_TRUE(notes);
    EXPECT_EQ(notes->heading, "Notes");
    EXPECT_EQ(notes->kind, DetailCard::Kind::text);
    EXPECT_EQ(notes->text, "line 1\nline 2");
    const DetailCard qr = *DetailCards::wifiQRCard(item("wifi", R"({"details": {"ssid": "Home"}})"));
    EXPECT_EQ(qr.kind, DetailCard::Kind::qrButton);
    EXPECT_EQ(qr.text, "Show QR Code");
}

TEST(DetailCards, ReferenceRowsPerVault) {
    const VaultsByID byID{
        {"P", Vault::from(parse(R"({"id": "P", "name": "personal", "default": true})"))},
        {"W", Vault::from(parse(R"({"id": "W", "name": "Work"})"))},
    };
    const Entry two(parse(R"({"id": "k", "name": "STRIPE_KEY", "kind": "api_key", "vault_id": "W",
                              "vaults": [{"id": "W", "reference": "tb://Work/STRIPE_KEY"}, {"id": "P", "item_name": "stripe"}]})"),
                    byID);
    const auto card = DetailCards::referenceCard({two, false, {}, {}});
    ASSERT_TRUE(card);
    EXPECT_EQ(card->heading, "Reference");
    EXPECT_EQ(lines(*card), (QStringList{"Work=tb://Work/STRIPE_KEY mono", "Personal=tb://personal/stripe mono"}));
    EXPECT_EQ(card->rows[0].id, "W");
    EXPECT_EQ(card->rows[1].id, "P");

    const Entry one(parse(R"({"id": "k", "name": "STRIPE_KEY", "kind": "api_key", "vault_id": "W"})"), byID);
    EXPECT_EQ(lines(*DetailCards::referenceCard({one, false, {}, {}})),
              QStringList{"Use in place of the value=tb://Work/STRIPE_KEY mono"});
    EXPECT_FALSE(DetailCards::referenceCard({one, true, {}, {}}));
    EXPECT_FALSE(DetailCards::referenceCard({item("password"), false, {}, {}}));
}

TEST(DetailCards, CustomFieldRows) {
    const Entry e = item("password", R"({"fields": [
        {"name": "Recovery", "value": "r-1", "kind": "hidden"},
        {"name": "Empty", "value": ""},
        {"name": "Portal", "value": "example.com", "kind": "url"},
        {"name": "Site", "value": "https://example.com/a", "kind": "url"},
        {"name": "Share", "value": "smb://nas/share", "kind": "url"},
        {"name": "Mail", "value": "ann@example.com", "kind": "email"},
        {"name": "Since", "value": "2020-01-01", "kind": "date"},
        "not a field"]})");
    const auto card = DetailCards::fieldsCard(e);
    ASSERT_TRUE(card);
    EXPECT_EQ(lines(*card), (QStringList{"Recovery=r-1 secret", "Empty=", "Portal=example.com",
                                         "Site=https://example.com/a link https://example.com/a",
                                         "Share=smb://nas/share", "Mail=ann@example.com", "Since=2020-01-01"}));
    for (const DetailRow& r : card->rows) EXPECT_FALSE(r.id.isEmpty()) << r.label.toStdString();
    // The same text gets "https://" in the Website card.
    EXPECT_EQ(lines(*DetailCards::websiteCard(item("password", R"({"url": "example.com"})"))),
              QStringList{"Website=example.com link https://example.com"});
}

TEST(DetailCards, FourteenIdentityKeys) {
    QStringList pairs;
    for (const auto& k : DetailCards::identityKeys()) pairs << QString("%1 %2").arg(k.key, k.label);
    EXPECT_EQ(pairs, (QStringList{"title Title", "first_name First Name", "middle_name Middle Name",
                                  "last_name Last Name", "company Company", "email Email", "phone Phone",
                                  "address1 Address", "address2 Address Line 2", "city City",
                                  "state State or Province", "postal_code Postal Code", "country Country",
                                  "birthday Birthday"}));
    DetailCards object;
    ASSERT_EQ(object.identityKeyList().size(), 14);
    EXPECT_EQ(object.identityKeyList()[7].toMap().value("key").toString(), "address1");
}

TEST(DetailCards, TheObjectRebuildsOnlyOnChange) {
    DetailCards object;
    QSignalSpy changed(&object, &DetailCards::cardsChanged);
    const Entry login = item("password", R"({"value": "pw"})");
    object.setEntry(login);
    EXPECT_EQ(changed.count(), 1);
    object.setEntry(login);
    object.setReadOnly(false);
    object.setStrength(QVariant());
    EXPECT_EQ(changed.count(), 1);
    object.setStrength(QVariantMap{{"label", "Weak"}, {"weak", true}});
    EXPECT_EQ(changed.count(), 2);
    const auto main = object.cardList().value(0).value<DetailCard>();
    EXPECT_EQ(lines(main), QStringList{"Password=pw secret warn Weak"});
    // The rating only changes login rows: a note stays as it was.
    object.setEntry(item("note", R"({"value": "text"})"));
    EXPECT_EQ(changed.count(), 3);
    object.setStrength(QVariantMap{{"label", "Strong"}, {"weak", false}});
    EXPECT_EQ(changed.count(), 3);
    object.setEntry(item("ssh_key", R"({"value": "k"})"));
    object.setSsh(QVariantMap{{"algorithm", "ed25519"}});
    EXPECT_EQ(lines(object.cardList().value(0).value<DetailCard>()), (QStringList{"Type=ed25519", "Private Key=k secret"}));
}

}  // namespace detail_cards_test
