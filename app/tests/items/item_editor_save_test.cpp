// Saving in the item editor on the fake core: the "secrets_set" arguments
// per kind as the core receives them, the one-time-code setup, failures,
// the saved id and the preferences, the duplicate question and its Add
// That Item answer with the restore after a failed filing, and the
// sentence for a failed write.
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <functional>
#include <gtest/gtest.h>

#include "account.hpp"
#include "editor_fixtures.hpp"
#include "task_wait.hpp"
#include "checked.hpp"

using tb::testing::element_at;

namespace item_editor_save_test {

using tb::app::AppError;
using tb::app::CustomField;
using tb::app::Duplicate;
using tb::app::EditorDuplicate;
using tb::app::EditorTarget;
using tb::app::ItemEditorModel;
using tb::app::ItemKind;
using tb::app::Sync;
using tb::app::Vault;
using tb::testing::editing;
using tb::testing::editor_item;
using tb::testing::editor_personal;
using tb::testing::editor_work;
using tb::testing::EditorBench;
using tb::testing::FakeCore;
using tb::testing::new_item;
using K = ItemKind::Case;
using Reply = FakeCore::Reply;

namespace {

// An empty id leaves the member out, which is how the tests play a core that answers without one.
// vault_id is P even for items saved in W, so a result such as "W/My Mail" shows that the form's
// own vault is used, not the reply's.
Reply stored(const QString& id, const QJsonArray& duplicates = {}) {
    QJsonObject result{{"vault_id", "P"}, {"duplicates", duplicates}};
    if (!id.isEmpty()) result.insert("id", id);
    return Reply::ok(QJsonObject{{"result", result}, {"sync", QJsonObject{{"state", "off"}}}});
}

QJsonObject duplicate(const QString& id, const QString& vaultID, const QString& vault, const QString& name) {
    return {{"id", id}, {"vault_id", vaultID}, {"vault", vault}, {"name", name}, {"updated_at", "2026-01-01T00:00:00Z"}};
}

// The seven members every save sends, with more on top.
QJsonObject sent(const QString& name, const QString& kind, const QJsonObject& more = {}) {
    QJsonObject o{{"name", name}, {"value", ""}, {"kind", kind}, {"username", ""},
                  {"url", ""},    {"note", ""},  {"fields", QJsonArray{}}};
    // insert() replaces a member that is already there, so {"value", "pw"} takes the place of the
    // empty value, while a new one such as "vault" is added.
    for (auto it = more.begin(); it != more.end(); ++it) o.insert(it.key(), it.value());
    return o;
}

CustomField field(const QString& name, const QString& value, const QString& kind = "text") {
    CustomField f;
    f.name = name;
    f.value = value;
    f.kind = kind;
    return f;
}

std::string json(const QJsonValue& v) {
    // A QJsonDocument holds an object or an array; any other value would print as an empty array.
    return QJsonDocument(v.isObject() ? QJsonDocument(v.toObject()) : QJsonDocument(v.toArray())).toJson().toStdString();
}

// Runs the save to its end, so the checks after it see the final state; tests that need to act in
// the middle use startSave() and a held reply.
void save(EditorBench& b) { tb::testing::waitFor(b.editor->save()); }

}  // namespace

// Each row runs its edits on a form for its target and compares the whole object sent, so a member
// too many fails as much as one missing.
TEST(ItemEditorSave, SendsTheArgumentsOfEachKind) {
    using Edit = std::function<void(ItemEditorModel&)>;
    struct Case {
        const char* name;
        EditorTarget target;
        Edit edit;
        QJsonObject expected;
    };
    // This item is in two vaults and has an id: its save names the id and no vault.
    const QJsonObject withID = editor_item("I1", "mail", {"W", "P"},
                                           {{"value", "pw"}, {"rotate_days", 90}, {"has_totp", true},
                                            {"username", "ann"}, {"url", "example.com"}, {"note", "n"}});
    // Without an id the item is found by vault and old name. Its rotate_days is a text here, and
    // no rotation is sent for it, unlike the number 90 above.
    const QJsonObject withoutID = editor_item("", "old", {"W"}, {{"kind", "text"}, {"value", "x"}, {"rotate_days", "90"}});
    const Case cases[] = {
        {"a new login, its name trimmed",
         new_item(K::password),
         [](ItemEditorModel& e) {
             // The name loses the blanks at its ends, the no-break space and tab included, but
             // keeps the two spaces inside. The value, the user name and the note go out with
             // their blanks.
             e.setName(QString::fromUtf8("  My  Mail\u00a0\t"));
             e.setValue(" pw ");
             e.setUsername(" ann ");
             e.setUrl("example.com");
             e.setNote(" n \n");
         },
         sent("My  Mail", "password",
              {{"value", " pw "}, {"username", " ann "}, {"url", "example.com"}, {"note", " n \n"}, {"vault", "P"}})},
        {"a new card with empty texts",
         new_item(K::card, editor_work()),
         [](ItemEditorModel& e) {
             e.setName("visa");
             e.setValue("4111111111111111");
             // Of the card's details the holder alone is set; the card still goes out with all
             // four members, the other three as empty text.
             e.setHolder("Ann Example");
         },
         sent("visa", "card",
              {{"value", "4111111111111111"},
               {"vault", "W"},
               {"card", QJsonObject{{"holder", "Ann Example"}, {"expiry", ""}, {"cvv", ""}, {"pin", ""}}}})},
        {"a new Wi-Fi network",
         new_item(K::wifi),
         [](ItemEditorModel& e) {
             e.setName("home");
             // "value" goes to the item's own value and "ssid" into the details. The security
             // "wpa2" was not typed: it is what a new network starts with.
             e.binding("value")->setText("wifipass");
             e.binding("ssid")->setText("NetGear");
         },
         sent("home", "wifi",
              {{"value", "wifipass"}, {"vault", "P"}, {"details", QJsonObject{{"security", "wpa2"}, {"ssid", "NetGear"}}}})},
        {"a hidden switch turned on and off, a blank detail",
         new_item(K::wifi),
         [](ItemEditorModel& e) {
             e.setName("home");
             // A switch that was touched is sent even when it is back to false, whereas the row
             // above, where it was left alone, sends no "hidden". The blank network name is left
             // out.
             e.binding("hidden")->setText("true");
             e.binding("hidden")->setText("false");
             e.binding("ssid")->setText(" \t ");
             e.binding("security")->setText("wpa3");
         },
         sent("home", "wifi", {{"vault", "P"}, {"details", QJsonObject{{"security", "wpa3"}, {"hidden", "false"}}}})},
        {"a new server keeps its kind",
         new_item(K::server, editor_work()),
         [](ItemEditorModel& e) {
             e.setName("prod-db");
             // The host lands in the details next to the starting server_kind "ssh", but the
             // username is the item's own member, not a detail.
             e.binding("host")->setText("db.example");
             e.binding("username")->setText("admin");
         },
         sent("prod-db", "server",
              {{"username", "admin"},
               {"vault", "W"},
               {"details", QJsonObject{{"server_kind", "ssh"}, {"host", "db.example"}}}})},
        {"a new identity sends every key",
         new_item(K::identity),
         [](ItemEditorModel& e) {
             e.setName("me");
             // The empty city is sent, unlike a blank detail of a Wi-Fi network.
             e.setIdentity({{"first_name", "Ann"}, {"city", ""}});
         },
         sent("me", "identity", {{"vault", "P"}, {"identity", QJsonObject{{"first_name", "Ann"}, {"city", ""}}}})},
        {"a new API key sends no kind's keys",
         new_item(K::apiKey, editor_work()),
         [](ItemEditorModel& e) {
             e.setName("STRIPE_KEY");
             e.setValue("sk_live_1");
             // These three belong to other kinds. They are set on the form, yet the save of this
             // kind leaves them out.
             e.setHolder("ignored");
             e.setIdentity({{"first_name", "ignored"}});
             e.setDetails({{"host", "ignored"}});
         },
         sent("STRIPE_KEY", "api_key", {{"value", "sk_live_1"}, {"vault", "W"}})},
        {"custom fields without a label are dropped",
         new_item(K::note),
         [](ItemEditorModel& e) {
             e.setName("diary");
             // The label decides: one made of blanks drops the field, while an empty value is
             // kept. A label that stays is sent as typed, so " Door " keeps its spaces, unlike the
             // item's name.
             e.setFields({field(" \t", "dropped"), field("PIN", ""), field(" Door ", "1234", "hidden"),
                          field("site", "https://x.example", "url")});
         },
         sent("diary", "note",
              {{"vault", "P"},
               {"fields", QJsonArray{QJsonObject{{"name", "PIN"}, {"value", ""}, {"kind", "text"}},
                                     QJsonObject{{"name", " Door "}, {"value", "1234"}, {"kind", "hidden"}},
                                     QJsonObject{{"name", "site"}, {"value", "https://x.example"}, {"kind", "url"}}}}})},
        {"an item with an id, untouched, keeps its setup and rotation",
         editing(withID),
         [](ItemEditorModel&) {},
         sent("mail", "password",
              {{"value", "pw"}, {"username", "ann"}, {"url", "example.com"}, {"note", "n"}, {"id", "I1"}, {"rotate_days", 90}})},
        {"an item whose setup is removed",
         editing(withID),
         [](ItemEditorModel& e) {
             // An absent "totp" leaves the stored setup as it is, as in the row above; the empty
             // text sent here is what removes it.
             e.setTotp(QString());
             e.setHasTotp(false);
         },
         sent("mail", "password",
              {{"value", "pw"},
               {"username", "ann"},
               {"url", "example.com"},
               {"note", "n"},
               {"id", "I1"},
               {"rotate_days", 90},
               {"totp", ""}})},
        {"an item without an id, renamed",
         editing(withoutID),
         [](ItemEditorModel& e) { e.setName(" new "); },
         sent("new", "text", {{"value", "x"}, {"vault", "W"}, {"old_name", "old"}})},
    };
    for (const auto& c : cases) {
        EditorBench b(c.target);
        b.h.fake.reply("secrets_set", stored("N1"));
        c.edit(*b.editor);
        save(b);
        const auto calls = b.sent("secrets_set");
        ASSERT_EQ(calls.size(), 1) << c.name;
        EXPECT_EQ(calls[0], c.expected) << c.name << "\n" << json(calls[0]) << "\nwanted\n" << json(c.expected);
        // Asked again after the save, the form still gives the same arguments: in these rows a
        // save does not rewrite its texts.
        EXPECT_EQ(b.editor->saveArguments(), c.expected) << c.name;
        // The id reported is the reply's, N1, also for the item that was I1.
        EXPECT_EQ(b.savedIDs(), QStringList{"N1"}) << c.name;
        EXPECT_FALSE(b.editor->dirty()) << c.name;
        EXPECT_FALSE(b.editor->busy()) << c.name;
        EXPECT_EQ(b.editor->problem(), std::nullopt) << c.name;
    }
}

TEST(ItemEditorSave, ANameOfBlanksIsRefusedAndNothingIsSent) {
    for (const char* name : {"", "   ", "\t \u00a0"}) {
        EditorBench b(new_item(K::password));
        b.editor->setName(QString::fromUtf8(name));
        b.editor->setTitleFocused(false);
        // A setup is filled in as well: as no method at all was sent, the name is checked before
        // the setup goes to the core.
        b.editor->setTotpInput("JBFHX9CSUMMI2IFV");
        save(b);
        EXPECT_TRUE(b.editor->needsName()) << name;
        EXPECT_TRUE(b.editor->titleFocused()) << name;
        EXPECT_FALSE(b.editor->busy()) << name;
        EXPECT_EQ(b.sentMethods(), QStringList{}) << name;
        EXPECT_TRUE(b.savedIDs().isEmpty());
    }
    // A line break is not a blank.
    EditorBench b(new_item(K::note));
    b.editor->setName("\n");
    EXPECT_TRUE(b.editor->nameGiven());
    EXPECT_FALSE(b.editor->needsName());
}

TEST(ItemEditorSave, ABareSetupIsNormalisedByTheCoreBeforeTheSave) {
    EditorBench b(new_item(K::password));
    b.editor->setName("mail");
    b.editor->setTotpInput("  JBFHX9CSUMMI2IFV \t");
    const QString link = "otpauth://totp/mail?secret=JBFHX9CSUMMI2IFV&issuer=x";
    b.h.fake.reply("totp_parse", Reply::ok(QJsonObject{{"code", "123456"}, {"period", 30}, {"uri", link}}));
    b.h.fake.reply("secrets_set", stored("N1"));
    save(b);
    // The field is trimmed before it is parsed, and of the reply the "uri" is what counts: it is
    // sent with the save and kept in the form.
    EXPECT_EQ(b.sent("totp_parse"), (QList<QJsonValue>{QJsonObject{{"uri", "JBFHX9CSUMMI2IFV"}}}));
    ASSERT_EQ(b.sent("secrets_set").size(), 1);
    EXPECT_EQ(b.sent("secrets_set")[0].toObject().value("totp"), link);
    EXPECT_EQ(b.sent("secrets_set")[0].toObject().value("vault"), "P");
    // Just the first two calls are compared, since the re-read after the save adds more.
    EXPECT_EQ(b.sentMethods().mid(0, 2), (QStringList{"totp_parse", "secrets_set"}));
    EXPECT_EQ(b.editor->totp(), link);
    EXPECT_EQ(b.savedIDs(), QStringList{"N1"});
}

TEST(ItemEditorSave, TheSetupFieldCountsOnlyWithoutAStoredSetup) {
    struct Case {
        const char* name;
        bool hasTotp;
        QString input;
        std::optional<Reply> parsed;
        std::optional<QJsonValue> totp;  // sent
    };
    const Case cases[] = {
        {"a stored setup ignores the field", true, "JBFHX9CSUMMI2IFV", std::nullopt, std::nullopt},
        {"an empty field", false, " \t ", std::nullopt, std::nullopt},
        {"a reply without a link", false, "JBFHX9CSUMMI2IFV", Reply::ok(QJsonObject{{"uri", 5}}), std::nullopt},
        {"a reply that is no object", false, "JBFHX9CSUMMI2IFV", Reply::ok(QJsonArray{"otpauth://x"}), std::nullopt},
    };
    // In none of the rows does a "totp" go out. With a stored setup or a blank field the core is
    // not asked to parse; where it is asked and answers without a text link, the save goes on all
    // the same.
    for (const auto& c : cases) {
        EditorBench b(editing(editor_item("I1", "mail", {"P"}, {{"has_totp", c.hasTotp}})));
        b.editor->setTotpInput(c.input);
        if (c.parsed) b.h.fake.reply("totp_parse", *c.parsed);
        b.h.fake.reply("secrets_set", stored("I1"));
        save(b);
        EXPECT_EQ(b.sent("totp_parse").size(), c.parsed ? 1 : 0) << c.name;
        ASSERT_EQ(b.sent("secrets_set").size(), 1) << c.name;
        const QJsonObject args = b.sent("secrets_set")[0].toObject();
        EXPECT_EQ(args.contains("totp"), c.totp.has_value()) << c.name;
        EXPECT_EQ(b.editor->totp(), std::nullopt) << c.name;
    }
}

TEST(ItemEditorSave, AFailureShowsItsSentenceAndKeepsTheForm) {
    struct Case {
        const char* name;
        const char* method;
        Reply reply;
        QString problem;
    };
    // A taken name is told by its code and quotes the vault and the trimmed name; the 503 becomes
    // a general sentence; the other two texts are shown as the core gave them.
    const Case cases[] = {
        {"a counter-based setup", "totp_parse",
         Reply::fail("counter-based (HOTP) codes are not supported; only time-based codes"),
         "counter-based (HOTP) codes are not supported; only time-based codes"},
        {"a taken name", "secrets_set", Reply::fail("an item with that name exists", "name_taken"),
         QString::fromUtf8("\u201cPersonal\u201d already has an item named \u201cMy Mail\u201d. Open it to edit it, or use "
                           "another name.")},
        {"a read-only vault", "secrets_set", Reply::fail("this vault is read-only"), "this vault is read-only"},
        {"a server error", "secrets_set", Reply::fail("api error (503): down"),
         "Tambrel is having trouble right now. Try again in a moment."},
    };
    for (const auto& c : cases) {
        EditorBench b(new_item(K::password));
        b.editor->setName("  My Mail ");
        b.editor->setValue("pw");
        b.editor->setTotpInput("JBFHX9CSUMMI2IFV");
        // For a failing save the setup before it has to parse, or the failure under test would
        // never be reached.
        if (QLatin1String(c.method) == QLatin1String("secrets_set"))
            b.h.fake.reply("totp_parse", Reply::ok(QJsonObject{{"uri", "otpauth://totp/a?secret=JBFHX9CSUMMI2IFV"}}));
        b.h.fake.reply(c.method, c.reply);
        // Taken before the save, to show that a setup that failed to parse leaves the form as it
        // was.
        const QString before = b.editor->signature();
        save(b);
        EXPECT_EQ(b.editor->problem(), c.problem) << c.name;
        EXPECT_FALSE(b.editor->busy()) << c.name;
        EXPECT_TRUE(b.editor->dirty()) << c.name;
        EXPECT_TRUE(b.savedIDs().isEmpty()) << c.name;
        EXPECT_EQ(b.editor->duplicate(), std::nullopt) << c.name;
        EXPECT_EQ(b.editor->name(), "  My Mail ") << c.name;
        // Nothing is re-read after a failure.
        EXPECT_EQ(b.h.sent("secrets_items"), 1) << c.name;
        // A failed parse ends the save before secrets_set is sent; a failed write comes after the
        // parsed link was already put into the form.
        if (QLatin1String(c.method) == QLatin1String("totp_parse")) {
            EXPECT_EQ(b.h.sent("secrets_set"), 0) << c.name;
            EXPECT_EQ(b.editor->totp(), std::nullopt) << c.name;
            EXPECT_EQ(b.editor->signature(), before) << c.name;
        } else {
            // The normalised setup stays for the next try, which parses again.
            EXPECT_EQ(b.editor->totp(), "otpauth://totp/a?secret=JBFHX9CSUMMI2IFV") << c.name;
            // The link differs, totp/b for totp/a, so the second save can be seen to send what it
            // has just parsed and not the link kept from the first try.
            b.h.fake.reply("totp_parse", Reply::ok(QJsonObject{{"uri", "otpauth://totp/b?secret=JBFHX9CSUMMI2IFV"}}));
            b.h.fake.reply("secrets_set", stored("N1"));
            save(b);
            EXPECT_EQ(b.h.sent("totp_parse"), 2) << c.name;
            EXPECT_EQ(b.sent("secrets_set").last().toObject().value("totp"), "otpauth://totp/b?secret=JBFHX9CSUMMI2IFV");
            EXPECT_EQ(b.savedIDs(), QStringList{"N1"});
            // A success does not clear the line; the owner closes the form.
            EXPECT_EQ(b.editor->problem(), c.problem) << c.name;
        }
    }
}

TEST(ItemEditorSave, ASecondPressWhileSavingDoesNothing) {
    EditorBench b(new_item(K::password));
    b.editor->setName("mail");
    b.h.fake.reply("secrets_set", stored("N1").hold());
    QSignalSpy busy(b.editor.get(), &ItemEditorModel::busyChanged);
    b.editor->startSave();
    EXPECT_TRUE(b.editor->busy());
    ASSERT_TRUE(b.h.fake.waitHeld(1));
    b.editor->startSave();
    // This returns while the save is still held, since a form at work starts nothing else.
    tb::testing::waitFor(b.editor->generateKey());
    b.h.fake.release();
    ASSERT_TRUE(tb::testing::Harness::settle([&] { return !b.editor->busy(); }));
    EXPECT_EQ(b.h.sent("secrets_set"), 1);
    EXPECT_EQ(b.h.sent("devtools_ssh_generate"), 0);
    EXPECT_EQ(b.savedIDs(), QStringList{"N1"});
    // Busy went on and off once, so neither press in between changed it.
    EXPECT_EQ(busy.count(), 2);
}

TEST(ItemEditorSave, TheSavedIDAndThePreferencesThatFollowIt) {
    struct Case {
        const char* name;
        EditorTarget target;
        QString returned;
        QString saved;
        bool renamed;
    };
    const Case cases[] = {
        {"a new item with an id", new_item(K::password, editor_work()), "N1", "N1", false},
        {"a new item without one", new_item(K::password, editor_work()), "", "W/My Mail", false},
        {"an item with an id", editing(editor_item("I1", "old", {"W"})), "I1", "I1", false},
        {"an item answered without an id", editing(editor_item("I1", "old", {"W"})), "", "I1", false},
        {"an item without an id, renamed", editing(editor_item("", "old", {"W"})), "W/My Mail", "W/My Mail", true},
        {"an item without an id, answered without one", editing(editor_item("", "old", {"W"})), "", "W/old", false},
    };
    // Preferences are kept by item id, and an item without one goes by vault and name. So a rename
    // moves the favourite and the recent entry just when the old item had no id and the reply
    // gives a new one. In the last row the reply has no id, and the old "W/old" is still reported.
    for (const auto& c : cases) {
        EditorBench b(c.target);
        auto& prefs = *b.h.model->prefs();
        // In the rows with an id or a new item this entry belongs to some other item and must stay
        // untouched.
        prefs.toggleFavorite("W/old");
        prefs.used("W/old");
        b.editor->setName(" My Mail ");
        b.h.fake.reply("secrets_set", stored(c.returned));
        save(b);
        EXPECT_EQ(b.savedIDs(), QStringList{c.saved}) << c.name;
        EXPECT_EQ(prefs.isFavorite("W/old"), !c.renamed) << c.name;
        EXPECT_EQ(prefs.isFavorite("W/My Mail"), c.renamed) << c.name;
        // There is a single entry: the save by itself does not put the item among the recent ones.
        EXPECT_EQ(prefs.recent(), QStringList{c.renamed ? "W/My Mail" : "W/old"}) << c.name;
    }
}

TEST(ItemEditorSave, ANewItemsSharedValueAsksWhichToKeep) {
    struct Case {
        const char* name;
        EditorTarget target;
        QJsonArray duplicates;
        std::optional<QString> other;
    };
    const QJsonObject same1 = duplicate("D1", "P", "Personal", "old mail");
    const QJsonObject same2 = duplicate("D2", "P", "Personal", "older mail");
    const QJsonObject elsewhere = duplicate("D3", "W", "Work", "work mail");
    // The form saves into P. A copy in another vault is preferred, so D3 is chosen though D1 comes
    // first; with copies in P alone it is the first of them, D1.
    const Case cases[] = {
        {"one elsewhere after one here", new_item(K::password), {same1, elsewhere}, "D3"},
        {"only here: the first", new_item(K::password), {same1, same2}, "D1"},
        {"none", new_item(K::password), {}, std::nullopt},
        {"an edited item never asks", editing(editor_item("I1", "mail")), {same1, elsewhere}, std::nullopt},
    };
    for (const auto& c : cases) {
        EditorBench b(c.target);
        b.editor->setName("mail 2");
        b.editor->setValue("shared");
        b.h.fake.reply("secrets_set", stored("N1", c.duplicates));
        save(b);
        // The form already counts as saved while the question is open.
        EXPECT_FALSE(b.editor->dirty()) << c.name;
        EXPECT_FALSE(b.editor->busy()) << c.name;
        if (!c.other) {
            EXPECT_EQ(b.editor->duplicate(), std::nullopt) << c.name;
            EXPECT_EQ(b.savedIDs(), QStringList{"N1"}) << c.name;
            continue;
        }
        ASSERT_TRUE(b.editor->duplicate()) << c.name;
        EXPECT_EQ(b.editor->duplicate()->saved, "N1");
        EXPECT_EQ(b.editor->duplicate()->other.id, *c.other) << c.name;
        // The owner is not told until the question is answered.
        EXPECT_TRUE(b.savedIDs().isEmpty()) << c.name;
        // duplicateValue() hands the same question out as a QVariant, and an invalid QVariant
        // given back clears it.
        const QVariant shown = b.editor->duplicateValue();
        EXPECT_EQ(shown.value<EditorDuplicate>().vault(), *c.other == "D3" ? "Work" : "Personal");
        // Dismissed, it goes.
        b.editor->setDuplicateValue(QVariant());
        EXPECT_EQ(b.editor->duplicate(), std::nullopt);
    }
}

namespace {

// A new login "mail 2" saved in P as N1, whose value D2 in W holds too;
// the lists after that hold what items lists.
struct AddThatItem {
    EditorBench b{new_item(K::password)};
    Duplicate other;

    explicit AddThatItem(const QJsonArray& items) {
        b.editor->setName(" mail 2 ");
        b.editor->setValue("shared");
        // N1 is made a favourite before it exists, so the tests can see whether its removal also
        // clears the preferences.
        b.h.model->prefs()->toggleFavorite("N1");
        b.h.fake.reply("secrets_set", stored("N1", {duplicate("D2", "W", "Work", "work mail")}));
        // What the re-read at the end of the save finds.
        b.list(items);
        save(b);
        EXPECT_TRUE(b.editor->duplicate());
        // A constructor cannot use ASSERT_TRUE, which returns from the function, so the value is
        // read only if there is one.
        if (b.editor->duplicate()) other = b.editor->duplicate()->other;
        // Set after the save, so that the change to off which the tests look for comes from the
        // answer and not from the save.
        b.h.model->setSync(Sync::synced(QDateTime::fromSecsSinceEpoch(1)));
    }
    // The re-reads since the save's.
    int rereads() const { return b.h.sent("secrets_items") - 2; }
};

}  // namespace

// The saved N1 is removed from P first, then D2 is filed there; when the list already shows D2 in
// P, the second step is skipped. D2 is the item reported in the end.
TEST(ItemEditorDuplicate, AddThatItemFilesTheOtherItemHereInstead) {
    struct Case {
        const char* name;
        QStringList otherIn;  // as the save's re-read lists it
        bool filed;
    };
    const Case cases[] = {
        {"filed elsewhere only", {"W"}, true},
        {"already filed here", {"W", "P"}, false},
    };
    for (const auto& c : cases) {
        AddThatItem a({editor_item("N1", "mail 2"), editor_item("D2", "work mail", c.otherIn)});
        EditorBench& b = a.b;
        b.h.fake.reply("secrets_delete", Reply::ok());
        if (c.filed) b.h.fake.reply("secrets_vault_add", Reply::ok());
        // The lists after the change: the other item in both vaults.
        b.list({editor_item("D2", "work mail", {"W", "P"})});
        int readsWhenSyncOff = -1;
        QObject::connect(b.h.model.get(), &tb::app::AppModel::syncChanged,
                         [&] { readsWhenSyncOff = b.h.sent("secrets_items"); });
        // The reads made up to the save. Sync going off at this same number shows that it came
        // before the re-read.
        const int before = b.h.sent("secrets_items");
        b.editor->startUseDuplicate();
        // startUseDuplicate() is not waited on. The open question has kept the owner from being
        // told, so the first id in the list marks the end.
        ASSERT_TRUE(tb::testing::Harness::settle([&] { return !b.savedIDs().isEmpty(); })) << c.name;
        EXPECT_EQ(b.sent("secrets_delete"), (QList<QJsonValue>{QJsonObject{{"vault", "P"}, {"id", "N1"}}})) << c.name;
        EXPECT_EQ(b.sent("secrets_vault_add"),
                  (c.filed ? QList<QJsonValue>{QJsonObject{{"id", "D2"}, {"vault", "P"}}} : QList<QJsonValue>{}))
            << c.name;
        EXPECT_EQ(b.h.sent("secrets_trash_restore"), 0) << c.name;
        EXPECT_FALSE(b.h.model->prefs()->isFavorite("N1")) << c.name;
        // Signed out: the sync goes off before the items are read again.
        EXPECT_EQ(b.h.model->sync(), Sync::off()) << c.name;
        EXPECT_EQ(readsWhenSyncOff, before) << c.name;
        // The bench read the items once and the save once more; rereads() takes those two off.
        EXPECT_EQ(a.rereads(), 1) << c.name;
        EXPECT_EQ(b.savedIDs(), QStringList{"D2"}) << c.name;
        EXPECT_EQ(b.h.model->error(), std::nullopt) << c.name;
    }
}

TEST(ItemEditorDuplicate, AFailedStepRestoresOrKeepsWhatWasSaved) {
    struct Case {
        const char* name;
        Reply removed;
        // Empty means that this step must not be called.
        std::optional<Reply> filed, restored;
        QJsonArray after;  // the items listed after the change
        QString error;
        QString shown;
    };
    const QString taken = QString::fromUtf8(
        "\u201cPersonal\u201d already has an item named \u201cwork mail\u201d. Open it to edit it, or use another name.");
    // The error told is that of the first step that failed: with both the filing and the restore
    // failing it is the taken name, not "locked". N1 is shown where it still exists, after a
    // restore or a failed removal; when it is gone, D2 is.
    const Case cases[] = {
        {"the filing fails, the restore works", Reply::ok(), Reply::fail("name in use", "name_taken"), Reply::ok(),
         {editor_item("N1", "mail 2"), editor_item("D2", "work mail", {"W"})}, taken, "N1"},
        {"both fail", Reply::ok(), Reply::fail("name in use", "name_taken"), Reply::fail("locked"),
         {editor_item("D2", "work mail", {"W"})}, taken, "D2"},
        {"the removal fails", Reply::fail("that item isn't in this vault"), std::nullopt, std::nullopt,
         {editor_item("N1", "mail 2"), editor_item("D2", "work mail", {"W"})}, "that item isn't in this vault", "N1"},
    };
    for (const auto& c : cases) {
        AddThatItem a({editor_item("N1", "mail 2"), editor_item("D2", "work mail", {"W"})});
        EditorBench& b = a.b;
        b.h.fake.reply("secrets_delete", c.removed);
        if (c.filed) b.h.fake.reply("secrets_vault_add", *c.filed);
        if (c.restored) b.h.fake.reply("secrets_trash_restore", *c.restored);
        b.list(c.after);
        tb::testing::waitFor(b.editor->useDuplicate("N1", a.other));
        EXPECT_EQ(b.h.sent("secrets_vault_add"), c.filed ? 1 : 0) << c.name;
        // The restore names the saved item by its vault and trimmed name.
        EXPECT_EQ(b.sent("secrets_trash_restore"),
                  (c.restored ? QList<QJsonValue>{QJsonObject{{"vault", "P"}, {"name", "mail 2"}}} : QList<QJsonValue>{}))
            << c.name;
        if (c.restored) {
            const QStringList order = b.sentMethods().mid(b.sentMethods().indexOf("secrets_delete"));
            // secrets_vaults begins the re-read, so the lists are read after the restore and can
            // include what it brought back.
            EXPECT_EQ(order.mid(0, 4), (QStringList{"secrets_delete", "secrets_vault_add", "secrets_trash_restore",
                                                    "secrets_vaults"}))
                << c.name;
        }
        // A removal that failed forgets nothing.
        EXPECT_EQ(b.h.model->prefs()->isFavorite("N1"), c.removed.form == Reply::Form::Error) << c.name;
        // The sync goes off and the items are read again once, whichever step failed. The
        // favourite is different: it goes with a removal that worked, and the restore does not
        // bring it back.
        EXPECT_EQ(b.h.model->sync(), Sync::off()) << c.name;
        EXPECT_EQ(a.rereads(), 1) << c.name;
        EXPECT_EQ(b.h.model->error(), c.error) << c.name;
        EXPECT_EQ(b.savedIDs(), QStringList{c.shown}) << c.name;
    }
}

TEST(ItemEditorDuplicate, WithoutAVaultTheSavedItemIsShown) {
    EditorBench b(new_item(K::password), {}, false);
    // Without a vault neither step is sent, so the saved item stays and is reported as it is.
    tb::testing::waitFor(b.editor->useDuplicate("N1", Duplicate{.id = "D2", .vaultID = "W"}));
    EXPECT_EQ(b.savedIDs(), QStringList{"N1"});
    EXPECT_EQ(b.sentMethods(), QStringList{});
}

TEST(ItemEditorExplain, NameTakenNamesTheVaultAndTheItem) {
    struct Case {
        const char* name;
        AppError error;
        Vault vault;
        QString item;
        QString sentence;
    };
    const Vault team{.id = "T1", .name = "Personal", .isDefault = true, .team = "Acme", .teamID = "T"};
    // "name_taken" gives its sentence only for an error of the core; the file error with the same
    // code keeps its own text. The item "%2 and %1" looks like place markers and has to come out
    // as typed, which a further substitution over the finished text would spoil.
    const Case cases[] = {
        {"the default vault's title", AppError{"taken", "name_taken"}, editor_personal(), "mail",
         QString::fromUtf8("\u201cPersonal\u201d already has an item named \u201cmail\u201d. Open it to edit it, or use "
                           "another name.")},
        {"a team's vault by its name", AppError{"taken", "name_taken"}, team, "%2 and %1",
         QString::fromUtf8("\u201cPersonal\u201d already has an item named \u201c%2 and %1\u201d. Open it to edit it, or "
                           "use another name.")},
        {"another code", AppError{"this vault is read-only", "read_only"}, editor_work(), "mail",
         "this vault is read-only"},
        {"not the core's", AppError{"disk full", "name_taken", std::nullopt, AppError::Kind::File}, editor_work(), "mail",
         "disk full"},
        {"a workspace code", AppError{"forbidden", "role_needed"}, editor_work(), "mail",
         "Your role in this workspace doesn't allow that. Ask one of its admins."},
        {"a network failure", AppError{"Could not connect to server"}, editor_work(), "mail",
         tb::app::Account::explain(QString("Could not connect to server"))},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ItemEditorModel::explain(c.error, c.vault, c.item), c.sentence) << c.name;
}

TEST(ItemEditorSave, ASaveOutlivesItsForm) {
    EditorBench b(editing(editor_item("", "old", {"W"})));
    b.h.model->prefs()->toggleFavorite("W/old");
    b.editor->setName("new");
    b.h.fake.reply("secrets_set", stored("W/new").hold());
    b.editor->startSave();
    ASSERT_TRUE(b.h.fake.waitHeld(1));
    // The form goes while its save is still held, so what follows cannot lean on it.
    b.editor.reset();
    // There is no busy() left to wait for; the second call of autofill_passkeys, after the bench's
    // own, shows that the re-read has come that far.
    b.h.fake.release();
    // The model re-reads and the preferences follow the item all the same.
    ASSERT_TRUE(tb::testing::Harness::settle([&] { return b.h.sent("autofill_passkeys") == 2; }));
    EXPECT_TRUE(b.h.model->prefs()->isFavorite("W/new"));
    EXPECT_FALSE(b.h.model->prefs()->isFavorite("W/old"));
}

TEST(ItemEditorSave, RemoveThenAPastedLinkSendsTheParsedLink) {
    EditorBench b(editing(editor_item("I1", "mail", {"P"}, {{"has_totp", true}})));
    ASSERT_TRUE(b.editor->hasTotp());
    // What the form's Remove does.
    b.editor->setTotpValue(QString(""));
    // The empty setup alone would be sent as a removal. With hasTotp off, the field counts again,
    // and its link takes the place of the empty text.
    b.editor->setHasTotp(false);
    b.editor->setTotpInput("otpauth://totp/mail?secret=jbakq3syrdoz7pza");
    // The secret comes back in capitals, so the check can tell the parsed link from the one
    // pasted.
    const QString link = "otpauth://totp/mail?secret=JBFHX9CSUMMI2IFV";
    b.h.fake.reply("totp_parse", Reply::ok(QJsonObject{{"code", "123456"}, {"period", 30}, {"uri", link}}));
    b.h.fake.reply("secrets_set", stored("I1"));
    save(b);
    ASSERT_EQ(b.sent("secrets_set").size(), 1);
    EXPECT_EQ(b.sent("secrets_set")[0].toObject().value("totp"), link);
}

TEST(ItemEditorSave, AFieldOfAnotherCoreKindGoesBackWithItsKind) {
    EditorBench b(editing(editor_item(
        "I1", "mail", {"P"},
        {{"fields", QJsonArray{QJsonObject{{"name", "Backup"}, {"value", "a@example.com"}, {"kind", "email"}}}}})));
    ASSERT_EQ(b.editor->fields().size(), 1);
    EXPECT_EQ(b.editor->fields()[0].kind, "email");
    // The field is addressed by its id and only its value changes, so the kind must be carried
    // through the edit untouched.
    b.editor->setField(element_at(b.editor->fieldIDs(), 0), "value", "b@example.com");
    b.h.fake.reply("secrets_set", stored("I1"));
    save(b);
    ASSERT_EQ(b.sent("secrets_set").size(), 1);
    const QJsonArray fields = b.sent("secrets_set")[0].toObject().value("fields").toArray();
    ASSERT_EQ(fields.size(), 1);
    EXPECT_EQ(fields[0].toObject().value("kind"), "email");
    EXPECT_EQ(fields[0].toObject().value("value"), "b@example.com");
}

}  // namespace item_editor_save_test
