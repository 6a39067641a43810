// The field cards drawn: the one-time code row's caption, copy and
// "Copied", where the headed sections and "Show QR Code" stand, links
// opening through the opener, and a page of every kind in both appearances
// under screenshots/field-cards.
#include <QJsonArray>
#include <QJsonDocument>
#include <QQuickItem>
#include <QTest>
#include <algorithm>
#include <gtest/gtest.h>

#include "appearance.hpp"
#include "detail_cards.hpp"
#include "entry_fixtures.hpp"
#include "fake_core.hpp"
#include "kit_scene.hpp"
#include "screenshot.hpp"
#include "scoped_zone.hpp"
#include "settings_window.hpp"
#include "task_wait.hpp"
#include "totp_row.hpp"
#include "checked.hpp"

using tb::testing::first_of;

namespace detail_cards_view_test {

using tb::app::Appearance;
using tb::app::Entry;
using tb::app::TotpRowModel;
using tb::app::Vault;
using tb::app::VaultsByID;
using tb::testing::FakeCore;
using tb::testing::Scene;
using Reply = FakeCore::Reply;

namespace {

const QSize page_size(620, 720);

QJsonObject parse(const char* json) { return QJsonDocument::fromJson(json).object(); }

QJsonObject code(const char* code, int remaining) {
    return {{"code", code}, {"remaining", remaining}, {"period", 30}};
}

tb::testing::FakeClipboardLayer& scene_layer() {
    static auto* layer = new tb::testing::FakeClipboardLayer(nullptr);
    return *layer;
}
tb::app::ManualClock& scene_clock() {
    static auto* clock = new tb::app::ManualClock;
    return *clock;
}
tb::app::Clipboard& scene_clipboard() {
    static auto* clipboard = new tb::app::Clipboard(scene_layer(), scene_clock(), nullptr);
    return *clipboard;
}
struct ResetServices {
    ~ResetServices() {
        TotpRowModel::use({});
        scene_clock().advance(std::chrono::hours(1));
    }
};

// The cards of one item on a page, on the fake core, with the code row's
// clock and clipboard those of the scene.
struct Page {
    FakeCore fake;
    std::unique_ptr<Scene> scene;
    QQuickItem* view = nullptr;

    Page(const Entry& entry, bool readOnly = false, const QVariant& ssh = {}) {
        // The code row's model is made with the view.
        TotpRowModel::use({&scene_clock(), &scene_clipboard(), {}});
        fake.fallback("secrets_totp", Reply::ok(code("123456", 18)));
        fake.fallback("totp_parse", Reply::ok(code("482913", 4)));
        scene = std::make_unique<Scene>(
            "Flickable { anchors.fill: parent; contentHeight: cards.implicitHeight + 42\n"
            "  DetailCardsView { id: cards; objectName: \"cards\"; x: 28; y: 14; width: parent.width - 56\n"
            "    entry: testEntry; readOnly: testReadOnly; ssh: testSsh } }",
            page_size,
            QVariantMap{{"testEntry", QVariant::fromValue(entry)}, {"testReadOnly", readOnly}, {"testSsh", ssh}});
        EXPECT_TRUE(scene->window) << scene->error.toStdString();
        if (scene->window) view = find("cards");
    }
    ~Page() {
        scene.reset();
        tb::testing::until([&] { return fake.quiet(); });
        QCoreApplication::processEvents();
    }
    QQuickItem* find(const QString& name) const { return tb::testing::find_item(*scene->window, name); }
    QQuickItem* within(QQuickItem* outer, const QString& name) const {
        for (QQuickItem* i : Scene::all(outer, name))
            if (i->isVisible()) return i;
        return nullptr;
    }
    // The visible cards' names, top to bottom.
    QStringList cards() const {
        QList<QQuickItem*> shown;
        for (QQuickItem* child : view->childItems())
            if (child->isVisible() && child->objectName().startsWith("card_")) shown << child;
        std::sort(shown.begin(), shown.end(), [](QQuickItem* a, QQuickItem* b) { return a->y() < b->y(); });
        QStringList out;
        for (QQuickItem* c : shown) out << c->objectName().mid(5);
        return out;
    }
    QString heading(const QString& card) const {
        QQuickItem* h = within(find("card_" + card), "heading");
        return h ? h->property("text").toString() : QString();
    }
    // The labels of the card's field rows, top to bottom.
    QStringList labels(const QString& card) const {
        QList<QQuickItem*> rows;
        for (QQuickItem* row : Scene::all(find("card_" + card), "field"))
            if (row->isVisible()) rows << row;
        std::sort(rows.begin(), rows.end(),
                  [](QQuickItem* a, QQuickItem* b) { return a->mapToScene({0, 0}).y() < b->mapToScene({0, 0}).y(); });
        QStringList out;
        for (QQuickItem* row : rows) out << row->property("label").toString();
        return out;
    }
    void shoot(const QString& state) {
        scene->settle();
        for (bool dark : {false, true}) {
            Appearance::shared().force(dark);
            EXPECT_EQ(tb::testing::shoot(*scene->window, "field-cards", state + (dark ? "_dark" : "_light"), page_size),
                      "")
                << state.toStdString();
        }
        Appearance::shared().force(std::nullopt);
    }
};

VaultsByID two_vaults() {
    return {{"P", Vault::from(parse(R"({"id": "P", "name": "Personal", "default": true})"))},
            {"W", Vault::from(parse(R"({"id": "W", "name": "Work"})"))}};
}

Entry item(const char* kind, const char* more = "{}") {
    QJsonObject members = parse(more);
    members.insert("vault", "Personal");
    return tb::testing::entry_item("Item", kind, members);
}

}  // namespace

TEST(DetailCardsView, TheCodeRowCopiesItsCode) {
    ResetServices reset;
    Page page(item("password", R"({"username": "ann", "value": "pw", "has_totp": true})"));
    ASSERT_TRUE(page.view);
    QQuickItem* row = page.find("totpRow");
    ASSERT_TRUE(row);
    EXPECT_EQ(page.within(row, "caption")->property("text").toString(), "One-Time Code");
    EXPECT_EQ(page.labels("main"), (QStringList{"Username", "Password"}));
    // The code row comes last in the card.
    EXPECT_GT(row->mapToScene({0, 0}).y(), page.find("row_value")->mapToScene({0, 0}).y());
    auto* model = row->property("model").value<TotpRowModel*>();
    ASSERT_TRUE(model);
    ASSERT_TRUE(tb::testing::until([&] { return model->code() == "123456"; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(page.within(row, "code")->property("text").toString(), "123 456");
    EXPECT_EQ(row->property("accessibleValue").toString(), "123456");
    EXPECT_EQ(first_of(page.fake.calls()).params, (QJsonObject{{"vault", "V"}, {"name", "Item"}}));

    page.scene->click(row);
    EXPECT_EQ(scene_layer().text(), "123456");
    EXPECT_TRUE(scene_layer().secretHint());
    page.scene->settle();
    EXPECT_TRUE(page.within(row, "copiedLine"));
    EXPECT_TRUE(page.within(row, "checkmark"));
    EXPECT_FALSE(page.within(row, "caption"));
    scene_clock().advance(std::chrono::milliseconds(1400));
    page.scene->settle();
    EXPECT_FALSE(page.within(row, "copiedLine"));
    EXPECT_TRUE(page.within(row, "caption"));
}

TEST(DetailCardsView, RowsKeepTheirStateWhenTheirContentsChange) {
    ResetServices reset;
    Page page(item("password", R"({"username": "ann", "value": "pw", "has_totp": true})"));
    ASSERT_TRUE(page.view);
    QQuickItem* code = page.find("totpRow");
    QQuickItem* password = page.within(page.find("row_value"), "field");
    ASSERT_TRUE(code && password);
    auto* model = code->property("model").value<TotpRowModel*>();
    ASSERT_TRUE(tb::testing::until([&] { return model->code() == "123456"; }));
    password->setProperty("revealed", true);

    // The rating arrives, then the model hands the page the reloaded item.
    page.view->setProperty("strength", QVariantMap{{"label", "Weak"}, {"weak", true}});
    page.view->setProperty("entry", QVariant::fromValue(item("password", R"({"username": "ann b", "value": "pw",
        "has_totp": true, "url": "example.com", "details": {"sign_in_with": "github"}})")));
    QCoreApplication::processEvents();
    page.scene->settle();
    EXPECT_EQ(page.labels("main"), (QStringList{"Sign in with", "Username", "Password"}));
    EXPECT_EQ(page.find("totpRow"), code);
    EXPECT_EQ(page.within(page.find("row_value"), "field"), password);
    EXPECT_TRUE(password->property("revealed").toBool());
    EXPECT_EQ(password->property("remark").toString(), "Weak");
    EXPECT_EQ(page.within(page.find("row_username"), "field")->property("value").toString(), "ann b");
    EXPECT_EQ(page.cards(), (QStringList{"main", "website"}));
    // The loop that runs is the first one: no second command at once.
    EXPECT_EQ(page.fake.calls().size(), 1u);
}

TEST(DetailCardsView, SectionsStandWhereTheBuilderPutsThem) {
    ResetServices reset;
    {
        const Entry key(parse(R"({"id": "k", "name": "STRIPE_KEY", "kind": "api_key", "vault_id": "W", "value": "sk",
                                  "url": "stripe.com", "note": "Rotate yearly", "vaults": [{"id": "W"}, {"id": "P"}],
                                  "fields": [{"name": "Account", "value": "acct_1"}]})"),
                        two_vaults());
        Page page(key);
        ASSERT_TRUE(page.view);
        EXPECT_EQ(page.cards(), (QStringList{"main", "reference", "website", "fields", "notes"}));
        EXPECT_EQ(page.heading("reference"), "Reference");
        EXPECT_EQ(page.heading("notes"), "Notes");
        EXPECT_EQ(page.heading("main"), "");
        EXPECT_EQ(page.labels("reference"), (QStringList{"Work", "Personal"}));
        EXPECT_EQ(page.labels("website"), QStringList{"Website"});
        EXPECT_EQ(page.labels("fields"), QStringList{"Account"});
        EXPECT_EQ(page.within(page.find("card_notes"), "text")->property("text").toString(), "Rotate yearly");
    }
    {
        const Entry key(parse(R"({"id": "k", "name": "STRIPE_KEY", "kind": "api_key", "vault_id": "W"})"), two_vaults());
        Page page(key, true);
        EXPECT_EQ(page.cards(), QStringList{"main"});
    }
    {
        Page page(item("wifi", R"({"value": "pw", "details": {"ssid": "Home", "security": "wpa2"}})"));
        EXPECT_EQ(page.cards(), (QStringList{"main", "wifiQR"}));
        QQuickItem* button = page.within(page.find("card_wifiQR"), "showQR");
        ASSERT_TRUE(button);
        EXPECT_EQ(button->property("text").toString(), "Show QR Code");
        EXPECT_FALSE(page.view->property("showingQR").toBool());
        page.scene->click(button);
        EXPECT_TRUE(page.view->property("showingQR").toBool());
    }
}

TEST(DetailCardsView, LinkRowsOpenThroughTheOpener) {
    ResetServices reset;
    Page page(item("password", R"j({"url": "https://example.com", "fields": [{"name": "Script", "value": "javascript:alert(1)", "kind": "url"}]})j"));
    ASSERT_TRUE(page.view);
    QQuickItem* site = page.within(page.find("card_website"), "field");
    ASSERT_TRUE(site);
    page.scene->hover(site);
    QQuickItem* open = page.within(site, "open");
    ASSERT_TRUE(open);
    page.scene->click(open);
    EXPECT_EQ(page.scene->opener.opened, QList<QUrl>{QUrl("https://example.com")});

    QQuickItem* script = page.within(page.find("card_fields"), "field");
    ASSERT_TRUE(script);
    EXPECT_FALSE(script->property("hasLink").toBool());
    page.scene->hover(script);
    EXPECT_FALSE(page.within(script, "open"));
    page.scene->click(script);
    EXPECT_EQ(page.scene->opener.opened.size(), 1);
    EXPECT_EQ(page.scene->layer.text(), "javascript:alert(1)");
}

TEST(DetailCardsView, PagesOfEveryKind) {
    ResetServices reset;
    tb::testing::ScopedZone zone{"UTC"};
    const VaultsByID vaults = two_vaults();
    struct Shot {
        const char* name;
        Entry entry;
        bool readOnly = false;
        QVariant ssh = {};
    };
    const Shot shots[] = {
        {"login_with_code", item("password", R"({"username": "ann@example.com", "value": "correct-horse-42",
            "has_totp": true, "url": "github.com", "note": "Recovery codes are in the safe.",
            "details": {"sign_in_with": "google"}})")},
        {"api_key_two_vaults",
         Entry(parse(R"({"id": "k", "name": "STRIPE_KEY", "kind": "api_key", "vault_id": "W", "value": "sk_live_51Hx",
                        "username": "billing", "vaults": [{"id": "W"}, {"id": "P", "item_name": "stripe"}]})"),
               vaults)},
        {"setting", item("text", R"({"value": "postgres://db:5432/app", "fields": [{"name": "Region", "value": "eu-west-1"},
            {"name": "Token", "value": "t-93", "kind": "hidden"}]})")},
        {"expired_card", item("card", R"({"value": "4111111111111111", "card": {"holder": "Ann Example",
            "exp_month": 4, "exp_year": 2023, "expired": true, "cvv": "123", "pin": "0000"}})")},
        {"identity", item("identity", R"({"identity": {"title": "Dr", "first_name": "Ann", "last_name": "Example",
            "email": "ann@example.com", "phone": "+44 20 7946 0000", "address1": "1 High Street", "city": "London",
            "postal_code": "N1 9GU", "country": "United Kingdom", "birthday": "1990-04-01"}})")},
        {"note", item("note", R"({"value": "Gate code: 4821\nAlarm: 1234, then the key.", "note": "not shown"})")},
        {"ssh_key_with_facts", item("ssh_key", R"({"value": "-----BEGIN OPENSSH PRIVATE KEY-----"})"), false,
         QVariantMap{{"public", "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIB7 ann@laptop"},
                     {"fingerprint", "SHA256:8Z1qj3m0wqgT9cF6i2Yt"}, {"algorithm", "ssh-ed25519"}}},
        {"wifi_with_qr", item("wifi", R"({"value": "hunter2!", "details": {"ssid": "Home 5G", "security": "wpa3",
            "hidden": "true"}})")},
        {"bank_account", item("bank_account", R"({"value": "31926819", "details": {"bank_name": "Example Bank",
            "holder": "Ann Example", "account_type": "checking", "routing_number": "40-47-84", "iban": "GB29NWBK60161331926819",
            "swift": "NWBKGB2L", "pin": "4321"}})")},
        {"id_document_expiring", item("id_document", R"({"expires_in_days": 30, "details": {"doc_type": "passport",
            "number": "533380006", "full_name": "Ann Example", "country": "United Kingdom", "authority": "HMPO",
            "issued": "2016-01-31", "expires": "2026-01-17", "birth_date": "1990-04-01"}})")},
        {"software_license", item("software_license", R"({"value": "AAAA-BBBB-CCCC-DDDD", "details": {"product": "Editor Pro",
            "licensed_to": "Ann Example", "email": "ann@example.com", "version": "4", "purchased": "2024-03-02",
            "order_number": "ORD-1182", "website": "editor.example.com"}})")},
        {"server", item("server", R"({"username": "deploy", "value": "s3rv3r!", "details": {"server_kind": "ssh",
            "host": "build.example.com", "port": "2222", "database": "", "ssh_key": "deploy key"}})")},
        {"passkey", item("passkey", R"({"username": "ann", "value": "passkey-credential", "url": "example.com"})")},
        {"unknown_kind", item("gadget", R"({"username": "ann", "value": "v4lue"})")},
        {"read_only_login_with_setup", item("password", R"({"username": "ann@example.com", "value": "correct-horse-42",
            "totp": "otpauth://totp/x?secret=JBSWY3DPEHPK3PXP"})"), true},
    };
    for (const Shot& s : shots) {
        Page page(s.entry, s.readOnly, s.ssh);
        ASSERT_TRUE(page.view) << s.name;
        if (QQuickItem* row = page.find("totpRow")) {
            auto* model = row->property("model").value<TotpRowModel*>();
            EXPECT_TRUE(tb::testing::until([&] { return !model->code().isEmpty(); })) << s.name;
        }
        page.shoot(s.name);
    }
}

}  // namespace detail_cards_view_test
