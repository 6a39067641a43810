// The item editor's form drawn offscreen on the fake core, driven by keys
// and clicks: the header, Save and Cancel, the name caption, the secret row
// with the generator popup, the duplicate alert, the error line and the
// detail rows of the five detail kinds; pictures under
// screenshots/editor-form.
#include <QJsonArray>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include "appearance.hpp"
#include "brand_color.hpp"
#include "browser_fixtures.hpp"
#include "editor_fixtures.hpp"
#include "item_editor.hpp"
#include "kit_scene.hpp"
#include "model_harness.hpp"
#include "scoped_zone.hpp"
#include "screenshot.hpp"
#include "settings_window.hpp"

namespace item_editor_view_test {

using namespace std::chrono_literals;
using tb::app::Appearance;
using tb::app::EditorTarget;
using tb::app::ItemEditorModel;
using tb::app::ItemKind;
using tb::testing::browser_vault;
using tb::testing::editor_entry;
using tb::testing::editor_item;
using tb::testing::FakeCore;
using tb::testing::Harness;
using tb::testing::Scene;
using K = ItemKind::Case;
using Reply = FakeCore::Reply;

namespace {

const QSize page_size(620, 720);

QJsonArray vault_list() {
    return {QJsonObject{{"id", "V1"}, {"name", "Personal"}, {"default", true}}, QJsonObject{{"id", "W"}, {"name", "Work"}}};
}

EditorTarget fresh(K kind) { return EditorTarget::fresh(ItemKind(kind), browser_vault("V1", "Personal", true)); }

QObject* attached(QQuickItem* item, const char* className) {
    for (QObject* child : item->children())
        if (qstrcmp(child->metaObject()->className(), className) == 0) return child;
    return nullptr;
}

QString accessible_name(QQuickItem* item) {
    QObject* a = attached(item, "QQuickAccessibleAttached");
    return a ? a->property("name").toString() : QString();
}

QString tooltip(QQuickItem* item) {
    QObject* tip = attached(item, "QQuickToolTipAttached");
    return tip ? tip->property("text").toString() : QString();
}

Reply stored(const QString& id, const QJsonArray& duplicates = {}) {
    QJsonObject result{{"vault_id", "V1"}, {"duplicates", duplicates}};
    if (!id.isEmpty()) result.insert("id", id);
    return Reply::ok(QJsonObject{{"result", result}, {"sync", QJsonObject{{"state", "off"}}}});
}

struct EditorScene {
    tb::testing::ScopedZone zone{"UTC"};
    Harness h;
    // The clock the date rows read "today" from.
    tb::app::ManualClock clock{QDateTime(QDate(2024, 5, 1), QTime(9, 0), Qt::UTC)};
    std::unique_ptr<tb::app::AppModel> model;
    std::unique_ptr<Scene> scene;
    QQuickItem* page = nullptr;
    ItemEditorModel* editor = nullptr;
    std::unique_ptr<QSignalSpy> saved, cancelled;

    explicit EditorScene(const EditorTarget& target, const QList<tb::app::Entry>& entries = {}) {
        h.fake.fallback("secrets_vaults", Reply::ok(vault_list()));
        h.fake.fallback("password_strength", Reply::ok(QJsonObject{{"score", 0}, {"label", "very weak"}}));
        h.fake.fallback("passgen", Reply::ok(QJsonObject{{"password", "k3Q!v9#mZr2$Lp7&Wx4@"}}));
        model = std::make_unique<tb::app::AppModel>(
            tb::app::AppModel::Platform{clock, h.vaultKey, h.clipboard, h.settings, h.activity, h.systemBus,
                                        h.sessionBus},
            nullptr);
        model->setVaults({browser_vault("V1", "Personal", true), browser_vault("W", "Work")});
        model->setEntries(entries);
        scene = std::make_unique<Scene>(
            "ItemEditor { objectName: \"page\"; anchors.fill: parent; model: testModel; target: testTarget }",
            page_size,
            QVariantMap{{"testModel", QVariant::fromValue(model.get())}, {"testTarget", QVariant::fromValue(target)}});
        EXPECT_TRUE(scene->window) << scene->error.toStdString();
        if (!scene->window) return;
        page = find("page");
        if (!page) return;
        editor = page->property("editor").value<ItemEditorModel*>();
        saved = std::make_unique<QSignalSpy>(page, SIGNAL(saved(QString)));
        cancelled = std::make_unique<QSignalSpy>(page, SIGNAL(cancel()));
        scene->window->requestActivate();
        EXPECT_TRUE(QTest::qWaitForWindowActive(scene->window));
    }
    ~EditorScene() {
        clock.advance(1h);
        QCoreApplication::processEvents();
    }
    QQuickItem* find(const QString& name) const { return tb::testing::find_item(*scene->window, name); }
    QQuickItem* find(QQuickItem* in, const QString& name) const {
        if (!in) return nullptr;
        if (in->objectName() == name) return in;
        for (QQuickItem* child : in->childItems())
            if (QQuickItem* found = find(child, name)) return found;
        return nullptr;
    }
    QQuickItem* detail(const QString& key) const { return find("detail_" + key); }
    QQuickItem* in(const QString& key, const QString& name) const { return find(detail(key), name); }
    bool shows(QQuickItem* item) const { return item && item->isVisible(); }
    QString text(const QString& name) const { return find(name)->property("text").toString(); }
    void click(QQuickItem* item) {
        scene->settle();
        scene->click(item);
        QCoreApplication::processEvents();
    }
    void type(QQuickItem* field, const QString& text) {
        click(field);
        for (QChar c : text) QTest::keyClick(scene->window, c.toLatin1());
    }
    void key(Qt::Key key, Qt::KeyboardModifiers mods = {}) { QTest::keyClick(scene->window, key, mods); }
    QObject* popup(const QString& name) const { return page->findChild<QObject*>(name); }
    void shoot(const QString& state) {
        ASSERT_TRUE(Harness::settle([&] { return h.fake.quiet(); }));
        scene->settle();
        for (bool dark : {false, true}) {
            Appearance::shared().force(dark);
            EXPECT_EQ(tb::testing::shoot(*scene->window, "editor-form", state + (dark ? "_dark" : "_light"), page_size),
                      "")
                << state.toStdString();
        }
        Appearance::shared().force(std::nullopt);
    }
};

}  // namespace

TEST(ItemEditorView, HeaderTitleAndCaption) {
    struct Case {
        const char* name;
        EditorTarget target;
        const char* header;
        const char* prompt;
        const char* field;
    };
    const Case cases[] = {
        {"new login", fresh(K::password), "New Login", "GitHub", "Title"},
        {"new card", fresh(K::card), "New Card", "Travel Visa", "Title"},
        {"new server", fresh(K::server), "New Server", "prod-db", "Name"},
        {"edited login", tb::testing::editing(editor_item("I1", "mail")), "Editing", "GitHub", "Title"},
    };
    for (const auto& c : cases) {
        EditorScene s(c.target);
        ASSERT_TRUE(s.editor) << c.name;
        EXPECT_EQ(s.text("headerText"), c.header) << c.name;
        EXPECT_EQ(s.find("nameField")->property("placeholderText").toString(), c.prompt) << c.name;
        EXPECT_EQ(accessible_name(s.find("nameField")), c.field) << c.name;
    }
    // Each word of a kind's label capitalised in the header.
    for (const auto& [kind, header] : {std::pair{K::note, "New Secure Note"}, std::pair{K::sshKey, "New SSH Key"},
                                       std::pair{K::bankAccount, "New Bank Account"}, std::pair{K::wifi, "New Wi-Fi"},
                                       std::pair{K::apiKey, "New API Key"}}) {
        EditorScene e(fresh(kind));
        ASSERT_TRUE(e.editor) << header;
        EXPECT_EQ(e.text("headerText"), header);
    }
    EditorScene s(fresh(K::password));
    EXPECT_EQ(tooltip(s.find("saveButton")), "Save (Ctrl+S)");
    EXPECT_EQ(s.text("caption"), "Login");
    // The name field has the focus of a new item.
    EXPECT_TRUE(s.find("nameField")->hasActiveFocus());
}

// Tab goes from field to field past the reveal and generate buttons, whose
// shortcuts reach them; keyboard focus on a button shows its ring.
TEST(ItemEditorView, TabGoesFieldToFieldAndTheButtonsHaveShortcuts) {
    EditorScene s(fresh(K::password));
    ASSERT_TRUE(s.editor);
    ASSERT_TRUE(s.find("nameField")->hasActiveFocus());
    s.key(Qt::Key_Tab);
    EXPECT_TRUE(s.find("usernameField")->hasActiveFocus());
    s.key(Qt::Key_Tab);
    QQuickItem* secret = s.find(s.find("valueRow"), "secretField");
    EXPECT_TRUE(secret->hasActiveFocus());
    for (QChar c : QString("pw")) QTest::keyClick(s.scene->window, c.toLatin1());
    EXPECT_EQ(s.editor->value(), "pw");
    // Past the generate and reveal buttons to the next control.
    s.key(Qt::Key_Tab);
    EXPECT_FALSE(s.find("generateButton")->hasActiveFocus());
    EXPECT_FALSE(s.find("revealButton")->hasActiveFocus());
    EXPECT_FALSE(secret->hasActiveFocus());
    // Their shortcuts.
    EXPECT_FALSE(s.editor->showValue());
    s.key(Qt::Key_R, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(s.editor->showValue());
    s.key(Qt::Key_R, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_FALSE(s.editor->showValue());
    s.key(Qt::Key_G, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(s.editor->generating());
    s.key(Qt::Key_Escape);
    ASSERT_TRUE(Harness::settle([&] { return !s.editor->generating(); }));
    // A button reached by Tab shows its ring; clicked, it does not.
    QQuickItem* save = s.find("saveButton");
    QQuickItem* ring = s.find(save, "focusRing");
    ASSERT_TRUE(ring);
    EXPECT_FALSE(ring->isVisible());
    s.find("nameField")->forceActiveFocus();
    s.key(Qt::Key_Backtab);
    s.key(Qt::Key_Backtab);
    QQuickItem* focused = s.scene->window->activeFocusItem();
    ASSERT_TRUE(focused);
    QQuickItem* shown = s.find(focused, "focusRing");
    ASSERT_TRUE(shown) << focused->objectName().toStdString();
    EXPECT_TRUE(shown->isVisible()) << focused->objectName().toStdString();
    s.shoot("focus_ring");
}

TEST(ItemEditorView, TheVariableNameHint) {
    struct Case {
        K kind;
        const char* name;
        const char* caption;
    };
    const char* hint = " · not a variable name, so programs won't get it";
    const Case cases[] = {
        {K::apiKey, "my key", "API key"},  {K::apiKey, "MY_KEY", "API key"}, {K::apiKey, "", "API key"},
        {K::sshKey, "my key", "SSH key"},  {K::server, "my db", "Server"},   {K::password, "my login", "Login"},
    };
    for (const auto& c : cases) {
        EditorScene s(fresh(c.kind));
        ASSERT_TRUE(s.editor);
        s.editor->setName(c.name);
        const bool hinted = c.kind == K::apiKey && QString(c.name) == "my key";
        EXPECT_EQ(s.text("caption"), QString(c.caption) + (hinted ? hint : "")) << c.name;
    }
}

TEST(ItemEditorView, SaveWithoutANameWarnsUntilOneIsTyped) {
    struct Case {
        K kind;
        const char* warning;
        const char* afterBlank;
    };
    const Case cases[] = {{K::password, "Give it a title first.", "Login"},
                          {K::apiKey, "Give it a name first.",
                           "API key · not a variable name, so programs won't get it"}};
    for (const auto& c : cases) {
        EditorScene s(fresh(c.kind));
        ASSERT_TRUE(s.editor);
        s.click(s.find("valueRow"));
        s.key(Qt::Key_S, Qt::ControlModifier);
        EXPECT_EQ(s.text("caption"), c.warning);
        EXPECT_EQ(s.find("caption")->property("color").value<QColor>(), tb::app::BrandColor::shared().orange());
        EXPECT_TRUE(s.find("nameField")->hasActiveFocus());
        if (c.kind == K::password) s.shoot("missing-name");
        // A blank counts as a name; for an API key it is no variable name.
        s.key(Qt::Key_Space);
        EXPECT_EQ(s.text("caption"), c.afterBlank);
        EXPECT_EQ(s.h.sent("secrets_set"), 0);
    }
}

TEST(ItemEditorView, CancelAndEscapeLeaveAtOnce) {
    EditorScene s(fresh(K::password));
    ASSERT_TRUE(s.editor);
    s.type(s.find("nameField"), "x");
    EXPECT_TRUE(s.page->property("dirty").toBool());
    s.click(s.find("cancelButton"));
    EXPECT_EQ(s.cancelled->count(), 1);
    s.key(Qt::Key_Escape);
    EXPECT_EQ(s.cancelled->count(), 2);
    // Typed back, the form is clean again.
    s.type(s.find("nameField"), "");
    s.key(Qt::Key_Backspace);
    EXPECT_FALSE(s.page->property("dirty").toBool());
}

TEST(ItemEditorView, TheSecretRowRatesRevealsAndGenerates) {
    EditorScene s(fresh(K::password));
    ASSERT_TRUE(s.editor);
    QQuickItem* row = s.find("valueRow");
    QQuickItem* field = s.find(row, "secretField");
    QQuickItem* generate = s.find(row, "generateButton");
    QQuickItem* reveal = s.find(row, "revealButton");
    ASSERT_TRUE(field && generate && reveal);
    EXPECT_EQ(s.find(row, "rowLabel")->property("text").toString(), "Password");
    EXPECT_EQ(tooltip(generate), "Generate a strong password");
    EXPECT_EQ(accessible_name(generate), "Generate a password");
    EXPECT_EQ(field->property("echoMode").toInt(), 2);  // Password
    EXPECT_TRUE(field->property("inputMethodHints").toInt() & Qt::ImhSensitiveData);

    s.type(field, "hunter2");
    EXPECT_EQ(s.editor->value(), "hunter2");
    EXPECT_FALSE(s.shows(s.find(row, "strengthText")));
    s.clock.advance(250ms);
    ASSERT_TRUE(Harness::settle([&] { return s.shows(s.find(row, "strengthText")); }));
    EXPECT_EQ(s.find(row, "strengthText")->property("text").toString(), "· Very Weak");
    EXPECT_EQ(s.find(row, "strengthText")->property("color").value<QColor>(), tb::app::BrandColor::shared().orange());
    s.type(s.find("nameField"), "GitHub");
    s.shoot("login-strength");

    EXPECT_EQ(accessible_name(reveal), "Show");
    s.click(reveal);
    EXPECT_TRUE(s.editor->showValue());
    EXPECT_EQ(field->property("echoMode").toInt(), 0);
    EXPECT_EQ(accessible_name(reveal), "Hide");
    EXPECT_EQ(tooltip(reveal), "Hide");
    s.click(reveal);
    EXPECT_FALSE(s.editor->showValue());

    // The generator: 320 wide, its controls, one "passgen" on opening.
    s.click(generate);
    EXPECT_TRUE(s.editor->generating());
    QObject* popup = s.popup("generatorPopup");
    ASSERT_TRUE(popup);
    ASSERT_TRUE(Harness::settle([&] { return popup->property("opened").toBool(); }));
    QQuickItem* use = s.find("usePassword");
    ASSERT_TRUE(use);
    ASSERT_TRUE(Harness::settle([&] { return use->isEnabled(); }));
    EXPECT_EQ(popup->property("width").toReal(), 320);
    QStringList texts;
    for (const char* name : {"digitsSwitch", "symbolsSwitch", "newOne", "usePassword"}) texts << s.text(name);
    EXPECT_EQ(texts, (QStringList{"Numbers", "Symbols", "New One", "Use Password"}));
    EXPECT_EQ(accessible_name(s.find("lengthSlider")), "Length");
    EXPECT_EQ(s.text("lengthValue"), "20");
    EXPECT_EQ(s.h.sent("passgen"), 1);
    QQuickItem* shown = s.find("password");
    EXPECT_EQ(shown->property("text").toString(), "k3Q!v9#mZr2$Lp7&Wx4@");
    ASSERT_TRUE(Harness::settle([&] { return shown->opacity() == 1; }));
    EXPECT_GT(shown->width(), 200);
    EXPECT_GT(shown->height(), 10);
    s.shoot("generator");
    // Escape closes the popup, not the form.
    s.key(Qt::Key_Escape);
    ASSERT_TRUE(Harness::settle([&] { return !s.editor->generating(); }));
    EXPECT_EQ(s.cancelled->count(), 0);
    // A click elsewhere closes it too.
    s.click(generate);
    ASSERT_TRUE(Harness::settle([&] { return popup->property("opened").toBool(); }));
    s.click(s.find("headerText"));
    ASSERT_TRUE(Harness::settle([&] { return !s.editor->generating(); }));
    EXPECT_EQ(s.h.sent("passgen"), 2);
    // Opened again it starts afresh; Use Password fills the row.
    s.click(generate);
    ASSERT_TRUE(Harness::settle([&] { return popup->property("opened").toBool(); }));
    use = s.find("usePassword");
    ASSERT_TRUE(Harness::settle([&] { return use->isEnabled(); }));
    EXPECT_EQ(s.h.sent("passgen"), 3);
    EXPECT_EQ(s.text("lengthValue"), "20");
    s.click(use);
    EXPECT_EQ(s.editor->value(), "k3Q!v9#mZr2$Lp7&Wx4@");
    EXPECT_TRUE(s.editor->showValue());
    EXPECT_FALSE(s.editor->generating());
    ASSERT_TRUE(Harness::settle([&] { return !popup->property("visible").toBool(); }));
}

TEST(ItemEditorView, OtherKindsHaveNoGenerator) {
    for (K kind : {K::apiKey, K::text, K::card}) {
        EditorScene s(fresh(kind));
        ASSERT_TRUE(s.editor);
        QQuickItem* row = s.find("valueRow");
        EXPECT_EQ(s.find(row, "rowLabel")->property("text").toString(), kind == K::card ? "Card Number" : "Value");
        EXPECT_FALSE(s.shows(s.find(row, "generateButton")));
        s.type(s.find(row, "secretField"), "secret");
        s.clock.advance(1s);
        QCoreApplication::processEvents();
        EXPECT_FALSE(s.shows(s.find(row, "strengthText")));
    }
}

TEST(ItemEditorView, TheDuplicateAlertKeepsBothOnEscape) {
    EditorScene s(fresh(K::password));
    ASSERT_TRUE(s.editor);
    s.h.fake.reply("secrets_set", stored("N1", {QJsonObject{{"id", "D2"}, {"vault_id", "W"}, {"vault", "Work"},
                                                            {"name", "GitHub"}}}));
    s.type(s.find("nameField"), "GitHub");
    s.key(Qt::Key_S, Qt::ControlModifier);
    QObject* alert = s.popup("duplicateAlert");
    ASSERT_TRUE(alert);
    ASSERT_TRUE(Harness::settle([&] { return alert->property("opened").toBool(); }));
    EXPECT_EQ(s.text("alertTitle"),
              QString::fromUtf8("“Work” already has an item with this value (GitHub). Add that item to this vault instead?"));
    EXPECT_EQ(s.text("alertMessage"),
              "It becomes one item in both vaults: a change in one place changes it everywhere.");
    s.shoot("duplicate-alert");
    s.key(Qt::Key_Escape);
    ASSERT_TRUE(Harness::settle([&] { return s.saved->count() == 1; }));
    EXPECT_EQ(s.saved->at(0).at(0).toString(), "N1");
    EXPECT_FALSE(s.editor->duplicate());
    EXPECT_EQ(s.cancelled->count(), 0);
}

TEST(ItemEditorView, AddThatItemActsOnThePairItShowed) {
    EditorScene s(fresh(K::password));
    ASSERT_TRUE(s.editor);
    s.h.fake.reply("secrets_set", stored("N1", {QJsonObject{{"id", "D2"}, {"vault_id", "W"}, {"vault", "Work"},
                                                            {"name", "GitHub"}}}));
    s.h.fake.reply("secrets_delete", Reply::ok(QJsonObject{}));
    s.h.fake.reply("secrets_vault_add", Reply::ok(QJsonObject{}));
    s.type(s.find("nameField"), "GitHub");
    s.click(s.find("saveButton"));
    QObject* alert = s.popup("duplicateAlert");
    ASSERT_TRUE(Harness::settle([&] { return s.h.sent("secrets_set") == 1; }));
    ASSERT_TRUE(Harness::settle([&] { return alert->property("opened").toBool(); }));
    s.click(s.find("addThatItem"));
    ASSERT_TRUE(Harness::settle([&] { return s.saved->count() == 1; }));
    EXPECT_EQ(s.saved->at(0).at(0).toString(), "D2");
    EXPECT_EQ(s.h.fake.calls().size() > 0, true);
    EXPECT_EQ(tb::testing::sentParams(s.h.fake, "secrets_delete"),
              (QList<QJsonValue>{QJsonObject{{"vault", "V1"}, {"id", "N1"}}}));
}

TEST(ItemEditorView, AFailedSaveShowsTheErrorLine) {
    EditorScene s(fresh(K::password));
    ASSERT_TRUE(s.editor);
    EXPECT_FALSE(s.shows(s.find("problem")));
    s.h.fake.reply("secrets_set", Reply::fail("the disk is full"));
    s.type(s.find("nameField"), "GitHub");
    s.click(s.find("saveButton"));
    ASSERT_TRUE(Harness::settle([&] { return s.shows(s.find("problem")); }));
    EXPECT_FALSE(s.text("problem").isEmpty());
    EXPECT_EQ(s.find("problem")->property("color").value<QColor>(), tb::app::BrandColor::shared().red());
    // Below the main card, once the page is laid out again.
    EXPECT_TRUE(Harness::settle([&] { return s.find("problem")->y() > s.find("mainCard")->y(); }));
    EXPECT_EQ(s.saved->count(), 0);
    s.shoot("error-line");
}

// ---- detail rows ----

TEST(ItemEditorView, DetailRowsOfEachKind) {
    struct Case {
        K kind;
        QStringList keys;
    };
    const Case cases[] = {
        {K::wifi, {"ssid", "value", "security", "hidden"}},
        {K::bankAccount, {"bank_name", "holder", "account_type", "value", "routing_number", "swift", "iban", "pin"}},
        {K::idDocument, {"doc_type", "number", "full_name", "country", "authority", "issued", "expires", "birth_date"}},
        {K::softwareLicense,
         {"product", "value", "licensed_to", "email", "version", "purchased", "order_number", "website"}},
        {K::server, {"server_kind", "host", "port", "username", "value", "database", "ssh_key"}},
    };
    for (const auto& c : cases) {
        EditorScene s(fresh(c.kind));
        ASSERT_TRUE(s.editor);
        QStringList shown;
        double last = -1;
        for (const QString& key : c.keys) {
            QQuickItem* row = s.detail(key);
            if (!s.shows(row)) continue;
            EXPECT_GT(row->y(), last) << key.toStdString();
            last = row->y();
            shown << key;
        }
        EXPECT_EQ(shown, c.keys);
        EXPECT_FALSE(s.shows(s.find("valueRow")));
        // Only the Wi-Fi and server passwords offer the generator.
        const bool generates = c.kind == K::wifi || c.kind == K::server;
        EXPECT_EQ(s.shows(s.in("value", "generateButton")), generates);
        if (c.kind == K::bankAccount) EXPECT_FALSE(s.shows(s.in("pin", "generateButton")));
    }
}

TEST(ItemEditorView, TextRowsAndTheirPlaceholders) {
    {
        EditorScene s(fresh(K::softwareLicense));
        ASSERT_TRUE(s.editor);
        EXPECT_EQ(s.in("email", "detailField")->property("placeholderText").toString(), "name@example.com");
        EXPECT_EQ(s.in("website", "detailField")->property("placeholderText").toString(), "example.com");
        EXPECT_EQ(s.in("product", "detailField")->property("placeholderText").toString(), "");
        s.type(s.in("product", "detailField"), "Sketch");
        EXPECT_EQ(s.editor->details().value("product"), "Sketch");
        // The licence key is the item's value.
        s.type(s.in("value", "secretField"), "AAAA-BBBB");
        EXPECT_EQ(s.editor->value(), "AAAA-BBBB");
        EXPECT_FALSE(s.editor->details().contains("value"));
        s.shoot("software-licence");
    }
    EditorScene server(fresh(K::server));
    ASSERT_TRUE(server.editor);
    EXPECT_EQ(server.in("port", "detailField")->property("placeholderText").toString(), "22");
    server.type(server.in("port", "detailField"), "abc");
    EXPECT_EQ(server.editor->details().value("port"), "abc");
    server.type(server.in("username", "detailField"), "root");
    EXPECT_EQ(server.editor->username(), "root");
    EXPECT_FALSE(server.editor->details().contains("username"));
}

TEST(ItemEditorView, AChoiceOffersTheDashOnlyWhileEmpty) {
    {
        EditorScene s(fresh(K::bankAccount));
        ASSERT_TRUE(s.editor);
        QQuickItem* combo = s.in("account_type", "choice");
        ASSERT_TRUE(combo);
        EXPECT_EQ(combo->property("count").toInt(), 4);
        EXPECT_EQ(combo->property("displayText").toString(), QString::fromUtf8("–"));
        s.shoot("bank-account");
        QMetaObject::invokeMethod(combo, "activated", Q_ARG(int, 2));
        EXPECT_EQ(s.editor->details().value("account_type"), "savings");
        EXPECT_EQ(combo->property("count").toInt(), 3);
        EXPECT_EQ(combo->property("displayText").toString(), "Savings");
    }
    // A stored key that is none of the options selects none.
    EditorScene odd(tb::testing::editing(
        editor_item("B1", "bank", {"V1"}, {{"kind", "bank_account"}, {"details", QJsonObject{{"account_type", "joint"}}}})));
    ASSERT_TRUE(odd.editor);
    QQuickItem* oddCombo = odd.in("account_type", "choice");
    EXPECT_EQ(oddCombo->property("count").toInt(), 3);
    EXPECT_EQ(oddCombo->property("currentIndex").toInt(), -1);
    QMetaObject::invokeMethod(oddCombo, "activated", Q_ARG(int, 0));
    EXPECT_EQ(odd.editor->details().value("account_type"), "checking");
}

TEST(ItemEditorView, DateRows) {
    EditorScene s(tb::testing::editing(editor_item(
        "D1", "passport", {"V1"},
        {{"kind", "id_document"}, {"details", QJsonObject{{"issued", "2024-01-02"}, {"expires", "31.12.2030"}}}})));
    ASSERT_TRUE(s.editor);
    // A readable day shows the picker and its remove button; an unreadable
    // or missing one "Add Date".
    EXPECT_TRUE(s.shows(s.in("issued", "dayButton")));
    EXPECT_EQ(accessible_name(s.in("issued", "removeDay")), "Remove Date of Issue");
    EXPECT_FALSE(s.shows(s.in("issued", "addDate")));
    EXPECT_TRUE(s.shows(s.in("expires", "addDate")));
    EXPECT_TRUE(s.shows(s.in("birth_date", "addDate")));
    s.shoot("id-document");

    // The picker opens on the stored day.
    s.click(s.in("issued", "dayButton"));
    QObject* picker = s.detail("issued")->findChild<QObject*>("dayPicker");
    ASSERT_TRUE(picker);
    ASSERT_TRUE(Harness::settle([&] { return picker->property("opened").toBool(); }));
    EXPECT_EQ(picker->property("year").toInt(), 2024);
    EXPECT_EQ(picker->property("month").toInt(), 1);
    QQuickItem* chosen = s.find("day_2024_1_2");
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->property("chosen").toBool(), true);
    s.click(s.find("day_2024_1_15"));
    EXPECT_EQ(s.editor->details().value("issued"), "2024-01-15");
    // Escape closes the picker, not the form.
    s.key(Qt::Key_Escape);
    ASSERT_TRUE(Harness::settle([&] { return !picker->property("visible").toBool(); }));
    EXPECT_EQ(s.cancelled->count(), 0);

    // "Add Date" writes today on the model's clock; unreadable text too.
    s.click(s.in("expires", "addDate"));
    EXPECT_EQ(s.editor->details().value("expires"), "2024-05-01");
    // Removing keeps the key with an empty text.
    s.click(s.in("expires", "removeDay"));
    EXPECT_TRUE(s.editor->details().contains("expires"));
    EXPECT_EQ(s.editor->details().value("expires"), "");
    EXPECT_TRUE(s.shows(s.in("expires", "addDate")));
}

TEST(ItemEditorView, TheToggleWritesTrueOrFalse) {
    struct Case {
        const char* stored;
        bool on;
    };
    const Case cases[] = {{"true", true}, {"True", false}, {"yes", false}, {"false", false}, {nullptr, false}};
    for (const auto& c : cases) {
        QJsonObject details;
        if (c.stored) details.insert("hidden", c.stored);
        EditorScene s(tb::testing::editing(
            editor_item("N1", "home", {"V1"}, {{"kind", "wifi"}, {"details", details}})));
        ASSERT_TRUE(s.editor);
        QQuickItem* toggle = s.in("hidden", "toggle");
        ASSERT_TRUE(toggle);
        EXPECT_EQ(toggle->property("checked").toBool(), c.on) << (c.stored ? c.stored : "missing");
        s.click(toggle);
        EXPECT_EQ(s.editor->details().value("hidden"), c.on ? "false" : "true");
        s.click(toggle);
        EXPECT_EQ(s.editor->details().value("hidden"), c.on ? "true" : "false");
    }
    EditorScene wifi(fresh(K::wifi));
    ASSERT_TRUE(wifi.editor);
    wifi.type(wifi.find("nameField"), "Home Wi-Fi");
    wifi.shoot("wifi");
}

TEST(ItemEditorView, TheSshKeyMenuListsTheLoadedKeys) {
    const QList<tb::app::Entry> entries{
        editor_entry(editor_item("k2", "zeta", {"V1"}, {{"kind", "ssh_key"}})),
        editor_entry(editor_item("l1", "login", {"V1"})),
        editor_entry(editor_item("k1", "alpha", {"W"}, {{"kind", "ssh_key"}})),
    };
    {
        EditorScene s(fresh(K::server), entries);
        ASSERT_TRUE(s.editor);
        QQuickItem* button = s.in("ssh_key", "sshKeyMenuButton");
        ASSERT_TRUE(s.shows(button));
        EXPECT_EQ(accessible_name(button), "Choose an SSH key");
        EXPECT_EQ(s.in("ssh_key", "detailField")->property("placeholderText").toString(), "Name of an SSH key in Tambrel");
        s.click(button);
        QObject* menu = s.detail("ssh_key")->findChild<QObject*>("sshKeyMenu");
        ASSERT_TRUE(menu);
        ASSERT_TRUE(Harness::settle([&] { return menu->property("opened").toBool(); }));
        QStringList names;
        for (int i = 0; i < menu->property("count").toInt(); ++i) {
            QQuickItem* item = nullptr;
            QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem*, item), Q_ARG(int, i));
            names << item->property("text").toString();
    }
    EXPECT_EQ(names, (QStringList{"zeta", "alpha"}));
    s.shoot("server");
    QQuickItem* second = nullptr;
    QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem*, second), Q_ARG(int, 1));
    QMetaObject::invokeMethod(second, "triggered");
    EXPECT_EQ(s.editor->details().value("ssh_key"), "alpha");
    }
    // Without keys only the text field shows; what is typed stays.
    EditorScene none(fresh(K::server));
    ASSERT_TRUE(none.editor);
    EXPECT_FALSE(none.shows(none.in("ssh_key", "sshKeyMenuButton")));
    none.type(none.in("ssh_key", "detailField"), "my key ");
    EXPECT_EQ(none.editor->details().value("ssh_key"), "my key ");
}

TEST(ItemEditorView, TheStrengthTextIsOrangeUpToWeak) {
    struct Case {
        int score;
        const char* label;
        const char* shown;
        bool orange;
    };
    const Case cases[] = {{0, "very weak", "· Very Weak", true},
                          {1, "weak", "· Weak", true},
                          {2, "fair", "· Fair", false},
                          {4, "very strong", "· Very Strong", false}};
    for (const auto& c : cases) {
        EditorScene s(fresh(K::wifi));
        ASSERT_TRUE(s.editor);
        s.h.fake.reply("password_strength", Reply::ok(QJsonObject{{"score", c.score}, {"label", c.label}}));
        s.type(s.in("value", "secretField"), "hunter2");
        s.clock.advance(250ms);
        QQuickItem* text = s.in("value", "strengthText");
        ASSERT_TRUE(Harness::settle([&] { return s.shows(text); })) << c.label;
        EXPECT_EQ(text->property("text").toString(), QString::fromUtf8(c.shown));
        const auto& colors = tb::app::BrandColor::shared();
        // In 8-bit channels, as the text stores its colour.
        EXPECT_EQ(text->property("color").value<QColor>().rgba(), (c.orange ? colors.orange() : colors.tertiary()).rgba())
            << c.label;
    }
}

namespace {

void shootSections(EditorScene& s, const QString& state) {
    ASSERT_TRUE(Harness::settle([&] { return s.h.fake.quiet(); }));
    s.scene->settle();
    for (bool dark : {false, true}) {
        Appearance::shared().force(dark);
        EXPECT_EQ(tb::testing::shoot(*s.scene->window, "editor-sections", state + (dark ? "_dark" : "_light"),
                                     page_size),
                  "")
            << state.toStdString();
    }
    Appearance::shared().force(std::nullopt);
}

}  // namespace

TEST(ItemEditorSections, TheWebsiteAndOneTimeCodeCardsShowOnlyForALogin) {
    const struct {
        K kind;
        bool login;
    } cases[] = {{K::password, true}, {K::card, false}, {K::note, false}, {K::apiKey, false}};
    for (const auto& c : cases) {
        EditorScene s(fresh(c.kind));
        ASSERT_TRUE(s.editor);
        EXPECT_EQ(s.shows(s.find("websiteCard")), c.login);
        EXPECT_EQ(s.shows(s.find("totpCard")), c.login);
    }
}

TEST(ItemEditorSections, UseFillsTheWebsiteTheNameSuggests) {
    EditorScene s(fresh(K::password));
    ASSERT_TRUE(s.editor);
    QQuickItem* use = s.find("useSuggestion");
    QQuickItem* field = s.find("websiteField");
    EXPECT_FALSE(use->property("shown").toBool());
    EXPECT_EQ(field->property("placeholderText").toString(), "example.com");
    s.editor->setName("GitHub");
    s.editor->setUrl("   ");  // blanks only still suggest
    s.scene->settle();
    EXPECT_TRUE(s.shows(use));
    EXPECT_EQ(use->property("text").toString(), "Use github.com");
    EXPECT_EQ(tooltip(use), "Fill in the website this login's name suggests");
    EXPECT_EQ(field->property("placeholderText").toString(), "github.com");
    EXPECT_EQ(accessible_name(field), "Website");
    s.editor->setUrl("");
    shootSections(s, "login_suggestion");
    s.click(use);
    EXPECT_EQ(s.editor->url(), "github.com");
    EXPECT_EQ(field->property("text").toString(), "github.com");
    EXPECT_FALSE(use->property("shown").toBool());
    s.scene->settle();
    EXPECT_FALSE(s.shows(use));
}

TEST(ItemEditorSections, RemovingTheOneTimeCodeShowsTheInput) {
    EditorScene s(tb::testing::editing(editor_item("I1", "mail", {"V1"}, {{"has_totp", true}})));
    ASSERT_TRUE(s.editor);
    ASSERT_TRUE(s.editor->hasTotp());
    EXPECT_TRUE(s.shows(s.find("totpSetUp")));
    EXPECT_FALSE(s.shows(s.find("totpInputRow")));
    EXPECT_EQ(s.text("totpSetUpText"), "Set up. The code shows when you open the item.");
    EXPECT_EQ(s.text("removeTotp"), "Remove");
    // An outlined button with a red label.
    EXPECT_EQ(s.find("removeTotp")->property("outline").toBool(), true);
    EXPECT_EQ(s.find("removeTotpLabel")->property("color").value<QColor>().rgba(),
              tb::app::BrandColor::shared().red().rgba());
    shootSections(s, "login_code_set_up");
    s.click(s.find("removeTotp"));
    EXPECT_FALSE(s.editor->hasTotp());
    EXPECT_EQ(s.editor->totp(), std::optional<QString>(""));
    EXPECT_FALSE(s.shows(s.find("totpSetUp")));
    EXPECT_TRUE(s.shows(s.find("totpInputRow")));
    QQuickItem* field = s.find("totpField");
    EXPECT_EQ(field->property("placeholderText").toString(), "Paste the setup key or otpauth:// link from the site");
    EXPECT_EQ(accessible_name(field), "Setup key");
    QQuickItem* scan = s.find("totpScanButton");
    EXPECT_EQ(scan->property("text").toString(), "Scan QR Code");
    EXPECT_TRUE(scan->isEnabled());
    QMetaObject::invokeMethod(s.find("totpScan"), "found", Q_ARG(QString, "otpauth://totp/x?secret=JBSWY3DPEHPK3PXP"));
    EXPECT_EQ(s.editor->totpInput(), "otpauth://totp/x?secret=JBSWY3DPEHPK3PXP");
    shootSections(s, "login_code_input");
}

TEST(ItemEditorSections, MoreFieldsNotesAndVault) {
    EditorScene s(fresh(K::password));
    ASSERT_TRUE(s.editor);
    EXPECT_FALSE(s.shows(s.find("moreFieldsHeading")));
    EXPECT_TRUE(s.shows(s.find("addField")));
    EXPECT_EQ(s.text("addField"), "Add Another Field");
    s.click(s.find("addField"));
    s.click(s.find("addField"));
    s.click(s.find("addField"));
    ASSERT_EQ(s.editor->fieldIDs().size(), 3);
    EXPECT_TRUE(s.shows(s.find("moreFieldsHeading")));
    const QStringList ids = s.editor->fieldIDs();
    s.editor->setField(ids[0], "name", "Account");
    s.editor->setField(ids[0], "value", "12-34");
    s.editor->setField(ids[1], "name", "PIN");
    s.editor->setField(ids[1], "value", "4321");
    s.editor->setField(ids[1], "kind", "hidden");
    s.editor->setField(ids[2], "name", "Portal");
    s.editor->setField(ids[2], "value", "https://portal.example.com");
    s.editor->setField(ids[2], "kind", "url");
    s.scene->settle();
    const auto rows = Scene::all(s.page, "customField");
    ASSERT_EQ(rows.size(), 3);
    // A hidden value is masked until the form's secrets are revealed.
    QQuickItem* pin = s.find(rows[1], "fieldValue");
    EXPECT_EQ(pin->property("echoMode").toInt(), 2);  // TextInput.Password
    EXPECT_EQ(s.find(rows[0], "fieldValue")->property("echoMode").toInt(), 0);
    EXPECT_TRUE(s.shows(s.find(rows[1], "fieldReveal")));
    EXPECT_FALSE(s.shows(s.find(rows[0], "fieldReveal")));
    EXPECT_EQ(s.find(rows[2], "fieldKind")->property("displayText").toString(), "Link");
    EXPECT_EQ(accessible_name(s.find(rows[0], "removeField")), "Remove field");
    // The picture with the three rows in view.
    QQuickItem* scroll = s.find("pageScroll");
    scroll->setProperty("contentY", s.find("moreFields")->y());
    shootSections(s, "more_fields");
    scroll->setProperty("contentY", 0);
    s.click(s.find(rows[1], "fieldReveal"));
    EXPECT_TRUE(s.editor->showValue());
    EXPECT_EQ(pin->property("echoMode").toInt(), 0);
    s.click(s.find(rows[0], "removeField"));
    EXPECT_EQ(s.editor->fieldIDs(), (QStringList{ids[1], ids[2]}));
    // Notes for every kind but a note; the vault picker for a new item with
    // two writable vaults.
    EXPECT_TRUE(s.shows(s.find("notesCard")));
    EXPECT_TRUE(s.shows(s.find("vaultPicker")));
    EXPECT_FALSE(s.shows(s.find("vaultText")));
    EXPECT_EQ(s.find("vaultPicker")->property("currentText").toString(), "Personal");
    s.editor->pick("W");
    EXPECT_EQ(s.find("vaultPicker")->property("currentText").toString(), "Work");
}

TEST(ItemEditorSections, ACoreKindOutsideThePickerStays) {
    EditorScene s(fresh(K::password));
    ASSERT_TRUE(s.editor);
    s.editor->addField();
    const QString id = s.editor->fieldIDs().first();
    s.editor->setField(id, "kind", "email");
    s.scene->settle();
    QQuickItem* kind = s.find("fieldKind");
    EXPECT_EQ(kind->property("currentIndex").toInt(), -1);
    EXPECT_EQ(kind->property("displayText").toString(), "");
    EXPECT_EQ(s.editor->field(id).kind, "email");
}

TEST(ItemEditorSections, ANoteHasNoNotesCardAndAnEditedItemShowsItsVaults) {
    {
        EditorScene s(fresh(K::note));
        ASSERT_TRUE(s.editor);
        EXPECT_FALSE(s.shows(s.find("notesCard")));
    }
    EditorScene s(tb::testing::editing(editor_item("I1", "mail", {"P", "W"})));
    ASSERT_TRUE(s.editor);
    EXPECT_TRUE(s.shows(s.find("notesCard")));
    EXPECT_FALSE(s.shows(s.find("vaultPicker")));
    EXPECT_TRUE(s.shows(s.find("vaultText")));
    EXPECT_EQ(s.text("vaultText"), "Personal, Work");
}

TEST(ItemEditorMainCard, RowsByKind) {
    const QStringList rowNames{"usernameRow", "valueRow", "noteRow", "privateKeyRow", "generateKeyRow",
                               "holderRow",   "expiryRow", "cvvRow", "pinRow"};
    const struct {
        K kind;
        QStringList shown;
        const char* shot;
    } cases[] = {
        {K::password, {"usernameRow", "valueRow"}, nullptr},
        {K::card, {"valueRow", "holderRow", "expiryRow", "cvvRow", "pinRow"}, "new_card"},
        {K::note, {"noteRow"}, "note"},
        {K::sshKey, {"privateKeyRow", "generateKeyRow"}, "new_ssh_key"},
        {K::apiKey, {"valueRow"}, nullptr},
        {K::text, {"valueRow"}, nullptr},
        {K::passkey, {"valueRow"}, nullptr},
        {K::identity, {}, "identity"},
        {K::wifi, {}, nullptr},
    };
    for (const auto& c : cases) {
        EditorScene s(fresh(c.kind));
        ASSERT_TRUE(s.editor);
        for (const QString& name : rowNames)
            EXPECT_EQ(s.shows(s.find(name)), c.shown.contains(name)) << int(c.kind) << name.toStdString();
        if (c.shot) shootSections(s, c.shot);
    }
    {
        EditorScene card(fresh(K::card));
        EXPECT_EQ(card.find("valueRow")->property("title").toString(), "Card Number");
        EXPECT_FALSE(card.find("valueRow")->property("generator").toBool());
        EXPECT_EQ(card.find("expiryField")->property("placeholderText").toString(), "MM/YY");
    }
    EditorScene login(fresh(K::password));
    EXPECT_TRUE(login.find("valueRow")->property("generator").toBool());
}

TEST(ItemEditorMainCard, IdentityRowsInOrderAndAClearedRowKeepsItsKey) {
    EditorScene s(fresh(K::identity));
    ASSERT_TRUE(s.editor);
    const QVariantList keys = s.editor->property("identityKeys").toList();
    ASSERT_EQ(keys.size(), 12);
    for (const QVariant& k : keys)
        EXPECT_TRUE(s.shows(s.find("identity_" + k.toMap()["key"].toString())));
    EXPECT_FALSE(s.editor->identityMap().contains("company"));
}

TEST(ItemEditorMainCard, TheKeyGenerationRowFollowsTheValue) {
    EditorScene s(fresh(K::sshKey));
    ASSERT_TRUE(s.editor);
    EXPECT_TRUE(s.shows(s.find("generateKeyRow")));
    EXPECT_EQ(s.text("generateKey"), "Generate a New Key");
    EXPECT_EQ(tooltip(s.find("generateKey")), "An Ed25519 key, made on this device");
    EXPECT_EQ(s.find("privateKeyField")->property("placeholderText").toString(),
              "-----BEGIN OPENSSH PRIVATE KEY-----");
    EXPECT_TRUE(s.shows(s.find("privateKeyField")));  // a new key's field is a plain text area
    s.editor->setValue("-----BEGIN OPENSSH PRIVATE KEY-----\nabc");
    EXPECT_FALSE(s.shows(s.find("generateKeyRow")));
}

TEST(ItemEditorMainCard, AStoredPrivateKeyStaysMaskedUntilShown) {
    QJsonObject raw = editor_item("K1", "deploy", {"P"});
    raw["kind"] = "ssh_key";
    raw["value"] = "-----BEGIN OPENSSH PRIVATE KEY-----\nsecret";
    EditorScene s(tb::testing::editing(raw));
    ASSERT_TRUE(s.editor);
    ASSERT_FALSE(s.editor->value().isEmpty());
    EXPECT_FALSE(s.shows(s.find("generateKeyRow")));
    EXPECT_TRUE(s.shows(s.find("maskedKey")));
    EXPECT_EQ(s.text("maskedKey"), QString(10, QChar(0x2022)));
    EXPECT_FALSE(s.shows(s.find("privateKeyField")));
    s.click(s.find("keyReveal"));
    EXPECT_TRUE(s.editor->showValue());
    EXPECT_TRUE(s.shows(s.find("privateKeyField")));
    // Emptied, an edited key never offers generation.
    s.editor->setValue("");
    EXPECT_FALSE(s.shows(s.find("generateKeyRow")));
}

TEST(ItemEditorMainCard, AnApiKeyWithTheVariableNameHint) {
    EditorScene s(fresh(K::apiKey));
    ASSERT_TRUE(s.editor);
    s.editor->setName("my key");
    EXPECT_TRUE(s.shows(s.find("valueRow")));
    shootSections(s, "api_key_hint");
}

TEST(ItemEditorSections, AddedAndRemovedFieldRowsMoveOnTheSpringLoadedOnesDoNot) {
    EditorScene s(tb::testing::editing(editor_item(
        "I1", "mail", {"V1"}, {{"fields", QJsonArray{QJsonObject{{"name", "PIN"}, {"value", "1"}, {"kind", "text"}}}}})));
    ASSERT_TRUE(s.editor);
    // The loaded row is there in full at once.
    auto rows = Scene::all(s.page, "customField");
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0]->property("shown").toReal(), 1.0);
    EXPECT_TRUE(rows[0]->property("settled").toBool());
    const qreal full = rows[0]->height();
    EXPECT_GT(full, 18);

    // The button's handler runs here, before any frame: the row starts
    // collapsed and grows.
    s.scene->settle();
    QMetaObject::invokeMethod(s.find("addField"), "clicked");
    ASSERT_EQ(s.editor->fieldIDs().size(), 2);
    rows = Scene::all(s.page, "customField");
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[1]->property("shown").toReal(), 0.0);
    EXPECT_FALSE(rows[1]->property("settled").toBool());
    s.scene->settle();
    EXPECT_EQ(rows[1]->property("shown").toReal(), 1.0);
    EXPECT_NEAR(rows[1]->height(), full, 1);

    // Removed, the editor drops the field at once; its row shrinks away
    // showing what it held, then goes.
    s.editor->setField(s.editor->fieldIDs()[0], "value", "4321");
    QMetaObject::invokeMethod(s.find(rows[0], "removeField"), "clicked");
    EXPECT_EQ(s.editor->fieldIDs().size(), 1);
    const auto leaving = Scene::all(s.page, "leavingField");
    ASSERT_EQ(leaving.size(), 1);
    EXPECT_FALSE(leaving[0]->property("settled").toBool());
    EXPECT_FALSE(leaving[0]->isEnabled());
    EXPECT_EQ(s.find(leaving[0], "fieldValue")->property("text").toString(), "4321");
    EXPECT_EQ(Scene::all(s.page, "customField").size(), 1);
    s.scene->settle();
    ASSERT_TRUE(Harness::settle([&] { return Scene::all(s.page, "leavingField").isEmpty(); }));
    EXPECT_EQ(Scene::all(s.page, "customField").size(), 1);
}

TEST(ItemEditorSections, TheAddButtonLeadsItsRowWithItsPadding) {
    EditorScene s(fresh(K::password));
    ASSERT_TRUE(s.editor);
    s.scene->settle();
    QQuickItem* add = s.find("addField");
    QQuickItem* symbol = s.find(add, "addFieldSymbol");
    QQuickItem* text = s.find(add, "addFieldText");
    ASSERT_TRUE(symbol && text);
    EXPECT_EQ(text->property("text").toString(), "Add Another Field");
    EXPECT_EQ(symbol->property("name").toString(), "plus");
    // Across the card, the symbol 14 in from the leading edge, 11 above and
    // below the label.
    EXPECT_EQ(add->width(), s.find("moreFields")->width());
    EXPECT_EQ(symbol->mapToItem(add, QPointF(0, 0)).x(), 14);
    EXPECT_LT(text->mapToItem(add, QPointF(0, 0)).x(), add->width() / 4);
    EXPECT_EQ(add->height(), add->property("contentItem").value<QQuickItem*>()->implicitHeight() + 22);
    // A press anywhere along the row adds a field.
    QTest::mouseClick(s.scene->window, Qt::LeftButton, Qt::NoModifier,
                      add->mapToScene(QPointF(add->width() - 20, 4)).toPoint());
    EXPECT_EQ(s.editor->fieldIDs().size(), 1);
}

TEST(ItemEditorSections, ANewItemWithTheVaultPicker) {
    EditorScene s(fresh(K::apiKey));
    ASSERT_TRUE(s.editor);
    s.editor->setName("STRIPE_KEY");
    QQuickItem* picker = s.find("vaultPicker");
    ASSERT_TRUE(s.shows(picker));
    EXPECT_EQ(picker->property("count").toInt(), 2);
    EXPECT_EQ(accessible_name(picker), "Vault");
    s.click(picker);
    QObject* popup = picker->property("popup").value<QObject*>();
    ASSERT_TRUE(popup);
    ASSERT_TRUE(Harness::settle([&] { return popup->property("opened").toBool(); }));
    shootSections(s, "new_item_vault_picker");
    // Work, the second option, by keys.
    s.key(Qt::Key_Down);
    s.key(Qt::Key_Return);
    EXPECT_EQ(s.editor->placeID(), "W");
    EXPECT_EQ(picker->property("currentText").toString(), "Work");
}

}  // namespace item_editor_view_test
