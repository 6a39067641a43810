// The item editor's state on the fake core: the starting icon, loading an
// item or a new item's defaults, the signature and the dirty flag, the
// vault choice, the bindings by key and the name field's hints.
#include <QJsonArray>
#include <QQmlEngine>
#include <QQuickItem>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include "editor_fixtures.hpp"
#include "kit_scene.hpp"
#include "checked.hpp"

using tb::testing::element_at;

namespace item_editor_test {

using tb::app::CustomField;
using tb::app::EditorTarget;
using tb::app::ItemEditorModel;
using tb::app::ItemKind;
using tb::app::Vault;
using tb::testing::editing;
using tb::testing::editor_item;
using tb::testing::editor_personal;
using tb::testing::editor_work;
using tb::testing::EditorBench;
using tb::testing::new_item;
using K = ItemKind::Case;

namespace {

// The character between the parts of a signature. The tests join expected parts with it and split
// a signature by it, so it has to match the one the editor uses.
const QChar sep(0x0001);

// Keeps the order of the vaults, so a comparison with the result checks the order of the places as
// well as their ids.
QStringList ids(const QList<Vault>& vaults) {
    QStringList out;
    for (const Vault& v : vaults) out << v.id;
    return out;
}

// Leaves the id as CustomField sets it up. That is fine for the dirty checks, because a field's id
// is not part of the signature.
CustomField field(const QString& name, const QString& value, const QString& kind = "text") {
    CustomField f;
    f.name = name;
    f.value = value;
    f.kind = kind;
    return f;
}

}  // namespace

TEST(ItemEditorState, TheIconStartsWithAnEditedLoginsSite) {
    struct Case {
        const char* name;
        EditorTarget target;
        std::optional<QString> host;
    };
    const Case cases[] = {
        {"login", editing(editor_item("I1", "mail", {"P"}, {{"url", " https://Mail.Example.com./inbox "}})),
         "mail.example.com"},
        {"login without scheme", editing(editor_item("I1", "mail", {"P"}, {{"url", "example.org/x"}})), "example.org"},
        {"login without url", editing(editor_item("I1", "mail")), std::nullopt},
        {"card with url", editing(editor_item("I1", "visa", {"P"}, {{"kind", "card"}, {"url", "https://bank.example"}})),
         std::nullopt},
        {"new login", new_item(K::password), std::nullopt},
    };
    for (const auto& c : cases) {
        // The false leaves loading to the test, so the first check sees the host as construction
        // left it, before load() has run.
        EditorBench b(c.target, {}, false);
        EXPECT_EQ(b.editor->iconHost(), c.host) << c.name;
        // Loading leaves it as it started.
        b.editor->load();
        EXPECT_EQ(b.editor->iconHost(), c.host) << c.name;
    }
}

TEST(ItemEditorState, LoadsAnItemOnce) {
    const QJsonObject raw = editor_item(
        "I1", "visa", {"W", "P"},
        {{"kind", "card"},
         {"username", "ann"},
         {"value", "4111111111111111"},
         {"url", "https://bank.example"},
         {"note", "line 1\nline 2"},
         {"card", QJsonObject{{"holder", "Ann Example"}, {"cvv", "123"}, {"pin", "0000"}, {"exp_month", 7}, {"exp_year", 2027}}},
         {"identity", QJsonObject{{"first_name", "Ann"}, {"phone", 5551234}, {"city", ""}}},
         {"details", QJsonObject{{"bank_name", "First"}, {"count", 3}}},
         {"fields", QJsonArray{QJsonObject{{"name", "PIN hint"}, {"value", "dog"}, {"kind", "hidden"}}, 7}},
         {"has_totp", true},
         {"totp", "otpauth://totp/x?secret=JBSWY3DP"}});
    EditorBench b(editing(raw));
    ItemEditorModel& e = *b.editor;
    EXPECT_TRUE(e.ready());
    EXPECT_EQ(e.kind(), ItemKind::card);
    ASSERT_TRUE(e.vault());
    // The item lists W before P, and the editor takes the first of them as its vault.
    EXPECT_EQ(e.vault()->id, "W");
    EXPECT_EQ(e.name(), "visa");
    EXPECT_EQ(e.username(), "ann");
    EXPECT_EQ(e.value(), "4111111111111111");
    EXPECT_EQ(e.url(), "https://bank.example");
    EXPECT_EQ(e.note(), "line 1\nline 2");
    EXPECT_EQ(e.holder(), "Ann Example");
    EXPECT_EQ(e.cvv(), "123");
    EXPECT_EQ(e.pin(), "0000");
    // Built from the numbers 7 and 2027: the month is padded to two digits and the year cut to its
    // last two, giving "07/27".
    EXPECT_EQ(e.expiry(), "07/27");
    // Only texts: the number is dropped, the empty text kept.
    EXPECT_EQ(e.identity(), (QMap<QString, QString>{{"first_name", "Ann"}, {"city", ""}}));
    EXPECT_EQ(e.details(), (QMap<QString, QString>{{"bank_name", "First"}}));
    // The array also holds a bare 7. It is not an object, so it is skipped and one field is left.
    ASSERT_EQ(e.fields().size(), 1);
    EXPECT_EQ(e.fields()[0].name, "PIN hint");
    EXPECT_EQ(e.fields()[0].kind, "hidden");
    EXPECT_TRUE(e.hasTotp());
    // The stored setup never reaches the form.
    EXPECT_EQ(e.totpInput(), "");
    EXPECT_EQ(e.totp(), std::nullopt);
    EXPECT_FALSE(e.dirty());
    EXPECT_FALSE(e.titleFocused());
    // The initial signature is the reference the dirty flag is measured against. It has to be
    // taken after the item's values are in, or a freshly loaded item would count as changed.
    EXPECT_EQ(e.initial(), e.signature());

    // A second load keeps what was typed.
    e.setName("visa 2");
    // The target still holds "visa", so a load that ran again would overwrite the typed name and,
    // with it, lose the user's edit.
    e.load();
    EXPECT_EQ(e.name(), "visa 2");
    EXPECT_TRUE(e.dirty());
}

TEST(ItemEditorState, MissingOrMistypedMembersLoadEmpty) {
    struct Case {
        const char* name;
        QJsonObject more;
        ItemKind kind;
        QString expiry;
        bool hasTotp;
    };
    // Unknown and absent kinds both fall back to text. An expiry needs a month and a year that are
    // both numbers: a lone month or the texts "7" and "2027" give an empty one. The year 2100
    // becomes "00", since just the last two digits are kept. The text "true" does not count as a
    // set has_totp.
    const Case cases[] = {
        {"unknown kind", {{"kind", "gizmo"}}, ItemKind::text, "", false},
        {"no kind", {{"kind", QJsonValue::Null}}, ItemKind::text, "", false},
        {"card without a year", {{"kind", "card"}, {"card", QJsonObject{{"exp_month", 7}}}}, ItemKind::card, "", false},
        {"card of text dates",
         {{"kind", "card"}, {"card", QJsonObject{{"exp_month", "7"}, {"exp_year", "2027"}}}},
         ItemKind::card,
         "",
         false},
        {"card of 2100", {{"kind", "card"}, {"card", QJsonObject{{"exp_month", 12}, {"exp_year", 2100}}}}, ItemKind::card, "12/00", false},
        {"has_totp as text", {{"has_totp", "true"}}, ItemKind::password, "", false},
        {"name as number", {{"name", 5}, {"value", QJsonObject{}}}, ItemKind::password, "", false},
    };
    for (const auto& c : cases) {
        QJsonObject raw = editor_item("I1", "x", {"P"}, c.more);
        // QJsonObject::value gives Undefined for an absent key, and isNull() is false for that. So
        // the key is removed just for the row with an explicit Null, while rows that do not
        // mention a kind keep the one editor_item puts in, which loads as password.
        if (c.more.value("kind").isNull()) raw.remove("kind");
        EditorBench b(editing(raw));
        EXPECT_EQ(b.editor->kind(), c.kind) << c.name;
        EXPECT_EQ(b.editor->expiry(), c.expiry) << c.name;
        EXPECT_EQ(b.editor->hasTotp(), c.hasTotp) << c.name;
        // Dropping a mistyped member while loading must not count as an edit, or opening such an
        // item would already show unsaved changes.
        EXPECT_FALSE(b.editor->dirty()) << c.name;
    }
    // The table has no columns for the name and the value, so the last row's item is loaded again
    // here to see that a number and an object both read as empty text.
    EditorBench b(editing(editor_item("I1", "x", {"P"}, {{"name", 5}, {"value", QJsonObject{}}})));
    EXPECT_EQ(b.editor->name(), "");
    EXPECT_EQ(b.editor->value(), "");
}

TEST(ItemEditorState, ANewItemStartsWithItsKindsDefaultsAndClean) {
    struct Case {
        ItemKind::Case kind;
        QMap<QString, QString> details;
    };
    // Three kinds start with one detail filled in. The others listed start with an empty map, so a
    // default added to one of them by mistake fails here.
    const Case cases[] = {
        {K::password, {}},
        {K::server, {{"server_kind", "ssh"}}},
        {K::idDocument, {{"doc_type", "passport"}}},
        {K::wifi, {{"security", "wpa2"}}},
        {K::bankAccount, {}},
        {K::softwareLicense, {}},
        {K::card, {}},
        {K::sshKey, {}},
    };
    for (const auto& c : cases) {
        // The vault is handed over with the target, and the editor has to take this one rather
        // than the first writable place, which is P in the places test below.
        EditorBench b(new_item(c.kind, editor_work()));
        const QString label = ItemKind(c.kind).rawValue();
        EXPECT_EQ(b.editor->kind(), ItemKind(c.kind)) << label.toStdString();
        EXPECT_EQ(b.editor->vault(), editor_work()) << label.toStdString();
        EXPECT_EQ(b.editor->details(), c.details) << label.toStdString();
        EXPECT_FALSE(b.editor->dirty()) << label.toStdString();
        // A new item starts with the title focused, unlike a loaded one, where the flag is false.
        EXPECT_TRUE(b.editor->titleFocused()) << label.toStdString();
        // The defaults belong to the starting state: "ssh" or "wpa2" is in the details before the
        // reference is taken, so it does not make the form dirty.
        EXPECT_EQ(b.editor->initial(), b.editor->signature()) << label.toStdString();
        EXPECT_EQ(b.editor->name(), "");
        EXPECT_TRUE(b.editor->fields().isEmpty());
        EXPECT_EQ(b.editor->totp(), std::nullopt);
    }
}

TEST(ItemEditorState, TheSignatureOfAnItemWithIdentityDetailsAndFields) {
    const QJsonObject raw = editor_item(
        "I1", "me", {"P"},
        {{"kind", "identity"},
         {"value", "v"},
         {"identity", QJsonObject{{"last_name", "Example"}, {"first_name", "Ann"}}},
         {"details", QJsonObject{{"z", "26"}, {"a", "1"}}},
         {"fields", QJsonArray{QJsonObject{{"name", "b"}, {"value", "2"}, {"kind", "hidden"}},
                               QJsonObject{{"name", "a"}, {"value", "1"}}}}});
    EditorBench b(editing(raw));
    // The name is at 0, the value at 2, the setup at 10 and the vault's id at 11. Then come the
    // identity and the details, sorted by key, the details with "d." in front: "z" is given before
    // "a" but "d.a=1" comes first. The fields close the list in their own order, b before a, as
    // name|value|kind, and a field without a kind reads as text.
    const QStringList parts{"me", "", "v", "", "", "", "", "", "", "", "-", "P",
                            "first_name=Ann", "last_name=Example", "d.a=1", "d.z=26", "b|2|hidden", "a|1|text"};
    EXPECT_EQ(b.editor->signature(), parts.join(sep));
    // A removed setup differs from none, and a picked vault shows.
    b.editor->setTotp(QString());
    // Index 10 is "-" while the setup is untouched and empty once it is set to an empty text. The
    // two must stay apart, because that difference is what makes a removal show as a change.
    EXPECT_EQ(element_at(b.editor->signature().split(sep), 10), "");
    EXPECT_TRUE(b.editor->dirty());
    // The fields' ids are not part of it.
    b.editor->setTotp(std::nullopt);
    QList<CustomField> fresh = b.editor->fields();
    // New ids on otherwise equal fields must give the same signature. If ids went into it,
    // rebuilding the list would make the form dirty with nothing visibly changed.
    for (CustomField& f : fresh) f.id = QUuid::createUuid();
    b.editor->setFields(fresh);
    EXPECT_EQ(b.editor->signature(), parts.join(sep));
    EXPECT_FALSE(b.editor->dirty());
}

TEST(ItemEditorState, AChangeUndoneByHandLeavesTheFormClean) {
    using Set = std::function<void(ItemEditorModel&, const QString&)>;
    struct Case {
        const char* name;
        // Takes the text to append to the starting value. Called with "x" and then with "", a
        // setter first changes its member and then puts the starting value back.
        Set set;
    };
    const Case cases[] = {
        {"name", [](ItemEditorModel& e, const QString& t) { e.setName(t); }},
        {"username", [](ItemEditorModel& e, const QString& t) { e.setUsername(t); }},
        {"value", [](ItemEditorModel& e, const QString& t) { e.setValue(t); }},
        {"url", [](ItemEditorModel& e, const QString& t) { e.setUrl(t); }},
        {"note", [](ItemEditorModel& e, const QString& t) { e.setNote(t); }},
        {"holder", [](ItemEditorModel& e, const QString& t) { e.setHolder(t); }},
        {"expiry", [](ItemEditorModel& e, const QString& t) { e.setExpiry(t); }},
        {"cvv", [](ItemEditorModel& e, const QString& t) { e.setCvv(t); }},
        {"pin", [](ItemEditorModel& e, const QString& t) { e.setPin(t); }},
        {"totpInput", [](ItemEditorModel& e, const QString& t) { e.setTotpInput(t); }},
        {"identity", [](ItemEditorModel& e, const QString& t) { e.setIdentity({{"first_name", "Ann" + t}}); }},
        {"detail", [](ItemEditorModel& e, const QString& t) { e.binding("ssid")->setText("home" + t); }},
        {"field", [](ItemEditorModel& e, const QString& t) { e.setFields({field("f", "v" + t)}); }},
    };
    // The values here must match what the setters produce for "": "Ann" for first_name, "home" for
    // ssid, and one field f with the value v. The name is blank because its setter writes the bare
    // text. A differing start would leave the form dirty after the second call.
    const QJsonObject raw = editor_item("I1", "", {"P"},
                                        {{"kind", "wifi"},
                                         {"identity", QJsonObject{{"first_name", "Ann"}}},
                                         {"details", QJsonObject{{"ssid", "home"}}},
                                         {"fields", QJsonArray{QJsonObject{{"name", "f"}, {"value", "v"}}}}});
    for (const auto& c : cases) {
        EditorBench b(editing(raw));
        // Attached after the bench has loaded the item, so whatever the loading signalled is not
        // counted.
        QSignalSpy dirty(b.editor.get(), &ItemEditorModel::dirtyChanged);
        c.set(*b.editor, "x");
        EXPECT_TRUE(b.editor->dirty()) << c.name;
        c.set(*b.editor, "");
        EXPECT_FALSE(b.editor->dirty()) << c.name;
        // One signal for turning dirty and one for turning clean again. A higher count would mean
        // the flag flickered during a single edit.
        EXPECT_EQ(dirty.count(), 2) << c.name;
    }
    // Flags are not part of the form's content.
    EditorBench b(editing(raw));
    // None of these four goes into the signature, so revealing the value or opening the generator
    // does not ask the user to save.
    b.editor->setShowValue(true);
    b.editor->setHasTotp(true);
    b.editor->setGenerating(true);
    b.editor->setNeedsName(true);
    EXPECT_FALSE(b.editor->dirty());
}

TEST(ItemEditorState, RemovingTheStoredSetupMakesTheFormDirty) {
    EditorBench b(editing(editor_item("I1", "mail", {"P"}, {{"has_totp", true}})));
    EXPECT_FALSE(b.editor->dirty());
    // This call is what makes the form dirty: the setup's part goes from "-" to empty. Clearing
    // hasTotp next would not do it alone, since that flag is outside the signature.
    b.editor->setTotp(QString());
    b.editor->setHasTotp(false);
    EXPECT_TRUE(b.editor->dirty());
}

TEST(ItemEditorState, EachPropertySignalsOnlyAChange) {
    // A wifi item starts with a security detail, so setting the details to themselves below
    // compares a filled map and not two empty ones.
    EditorBench b(new_item(K::wifi));
    ItemEditorModel& e = *b.editor;
    // The spies are created once the editor is loaded, so the counts start after the signals of
    // loading.
    QSignalSpy name(&e, &ItemEditorModel::nameChanged), signature(&e, &ItemEditorModel::signatureChanged),
        details(&e, &ItemEditorModel::detailsChanged), totp(&e, &ItemEditorModel::totpChanged),
        host(&e, &ItemEditorModel::iconHostChanged), dirty(&e, &ItemEditorModel::dirtyChanged);
    e.setName("");
    e.setDetails(e.details());
    e.setTotp(std::nullopt);
    e.setIconHostText("");
    e.setDirty(false);
    e.load();
    // Counts cannot be negative, so a sum of zero means that none of the six signals was sent.
    EXPECT_EQ(name.count() + signature.count() + details.count() + totp.count() + host.count() + dirty.count(), 0);
    e.setName("home");
    // The repeated name must be dropped before anything is signalled. Otherwise the signature and
    // the dirty flag would be worked out again for nothing, and bindings in QML would be
    // re-evaluated.
    e.setName("home");
    EXPECT_EQ(name.count(), 1);
    EXPECT_EQ(signature.count(), 1);
    EXPECT_EQ(dirty.count(), 1);
    // undefined and null both mean no setup; a text is one.
    e.setTotpValue(QVariant());
    e.setTotpValue(QVariant::fromValue(nullptr));
    EXPECT_EQ(totp.count(), 0);
    e.setTotpValue(QString());
    // A null QString equals an empty one, so this asks that the optional holds a text at all. That
    // is what tells a removed setup from an untouched one.
    EXPECT_EQ(e.totp(), QString());
    EXPECT_EQ(totp.count(), 1);
}

TEST(ItemEditorState, PlacesLeaveOutReadOnlyVaultsAndPickSwitchesAmongThem) {
    EditorBench b(new_item(K::password));
    QSignalSpy places(b.editor.get(), &ItemEditorModel::placesChanged);
    // R is missing from the places, and P, the first of them, is the choice when the target names
    // no vault.
    EXPECT_EQ(ids(b.editor->places()), (QStringList{"P", "W"}));
    EXPECT_EQ(b.editor->placeID(), "P");
    b.editor->pick("W");
    EXPECT_EQ(b.editor->placeID(), "W");
    EXPECT_EQ(b.editor->vault(), editor_work());
    EXPECT_TRUE(b.editor->dirty());
    // A vault left out of the places, an unknown id, an empty one and one in the wrong case are
    // all ignored, and the earlier choice W stays. Ids are compared case-sensitively.
    for (const char* other : {"R", "nope", "", "w"}) {
        b.editor->pick(other);
        EXPECT_EQ(b.editor->placeID(), "W") << other;
    }
    b.editor->pick("P");
    // The vault's id is part of the signature, so going back to the starting vault makes the form
    // clean again.
    EXPECT_FALSE(b.editor->dirty());
    // The choice follows the model's vaults.
    b.h.model->setVaults({editor_work()});
    // The spy was attached before the picks, so the single signal shows as well that picking a
    // vault does not announce a change of the places.
    EXPECT_EQ(places.count(), 1);
    EXPECT_EQ(ids(b.editor->places()), QStringList{"W"});
}

TEST(ItemEditorState, BindingsReadAndWriteByKey) {
    EditorBench b(editing(editor_item("I1", "home", {"P"},
                                      {{"kind", "wifi"}, {"value", "pw"}, {"username", "ann"},
                                       {"details", QJsonObject{{"ssid", "NetGear"}}}})));
    ItemEditorModel& e = *b.editor;
    EXPECT_EQ(e.binding("value")->text(), "pw");
    EXPECT_EQ(e.binding("username")->text(), "ann");
    EXPECT_EQ(e.binding("ssid")->text(), "NetGear");
    // Reading must not add the key. The details are part of the signature, so merely showing an
    // empty row would otherwise make the form dirty.
    EXPECT_EQ(e.binding("never")->text(), "");
    EXPECT_FALSE(e.details().contains("never"));
    // The same object for a key.
    EXPECT_EQ(e.binding("ssid"), e.binding("ssid"));

    e.binding("value")->setText("pw2");
    EXPECT_EQ(e.value(), "pw2");
    e.binding("username")->setText("bob");
    EXPECT_EQ(e.username(), "bob");
    // These two keys lead to the editor's own properties. A copy in the details as well would keep
    // the same text in two places.
    EXPECT_FALSE(e.details().contains("value"));
    EXPECT_FALSE(e.details().contains("username"));
    // Writing an empty text stores the key, unlike reading it. An emptied detail is thus kept as
    // "" instead of vanishing from the map.
    e.binding("hidden")->setText("");
    ASSERT_TRUE(e.details().contains("hidden"));
    EXPECT_EQ(e.details().value("hidden"), "");

    // A binding follows the state, signalling a change of its own text only.
    QSignalSpy ssid(e.binding("ssid"), &tb::app::ItemEditorBinding::textChanged);
    // The value is another binding's text. If a change of state made every binding signal, typing
    // in one field would refresh all the others.
    e.setValue("pw3");
    EXPECT_EQ(ssid.count(), 0);
    // The details are replaced as a whole here, not written through the binding, and the binding
    // still has to notice that its own key changed from "NetGear" to "Other".
    e.setDetails({{"ssid", "Other"}});
    EXPECT_EQ(ssid.count(), 1);
    EXPECT_EQ(e.binding("ssid")->text(), "Other");
}

TEST(ItemEditorState, NamePromptPerKind) {
    struct Case {
        ItemKind::Case kind;
        const char* prompt;
    };
    const Case cases[] = {
        {K::password, "GitHub"},           {K::apiKey, "STRIPE_SECRET_KEY"}, {K::text, "STRIPE_SECRET_KEY"},
        {K::passkey, "STRIPE_SECRET_KEY"}, {K::card, "Travel Visa"},         {K::identity, "My details"},
        {K::note, "Title"},                {K::sshKey, "github-laptop"},     {K::wifi, "Home Wi-Fi"},
        {K::bankAccount, "Everyday account"}, {K::idDocument, "Passport"},  {K::softwareLicense, "Sketch"},
        {K::server, "prod-db"},
    };
    // A kind added to ItemKind fails here until it gets a row. Just the number is compared, so a
    // kind listed twice in place of another would pass.
    ASSERT_EQ(std::size(cases), ItemKind::all().size());
    for (const auto& c : cases) {
        EditorBench b(new_item(c.kind), {}, false);
        b.editor->load();
        EXPECT_EQ(b.editor->namePrompt(), c.prompt) << ItemKind(c.kind).rawValue().toStdString();
    }
}

// The name is judged untrimmed: a blank before or after KEY already rules it out.
TEST(ItemEditorState, VariableNamesAreAsciiIdentifiersAsTyped) {
    struct Case {
        const char* name;
        bool variable;
    };
    // "KEY\n" guards against a pattern ending in $, which also matches before a final newline. The
    // last row begins with a Cyrillic letter that looks like a Latin A. Its literal is split
    // because B and C are hex digits and would otherwise be read as part of the \x90 escape.
    const Case cases[] = {
        {"STRIPE_SECRET_KEY", true}, {"_x1", true},   {"a", true},         {"_", true},
        {"", false},                 {"my key", false}, {"1abc", false},   {"na\xc3\xafve", false},
        {" KEY", false},             {"KEY ", false}, {"KEY\n", false},    {"KEY-2", false},
        {"\xd0\x90" "BC", false},
    };
    EditorBench b(new_item(K::apiKey));
    for (const auto& c : cases) {
        // The table holds UTF-8 bytes, so they are decoded here. Otherwise the non-ASCII rows
        // could reach the editor as different characters from those meant.
        b.editor->setName(QString::fromUtf8(c.name));
        EXPECT_EQ(b.editor->isVariable(), c.variable) << c.name;
    }
}

TEST(ItemEditorState, TheTwelveIdentityRows) {
    const QVariantList rows = ItemEditorModel::identityKeyList();
    QStringList keys, labels;
    for (const QVariant& r : rows) {
        keys << r.toMap().value("key").toString();
        labels << r.toMap().value("label").toString();
    }
    // The keys are the names under which the identity map stores its texts, so a changed key would
    // no longer find a stored value. The order is checked too, as the two lists run in parallel.
    EXPECT_EQ(keys, (QStringList{"first_name", "last_name", "company", "email", "phone", "address1", "address2", "city",
                                 "state", "postal_code", "country", "birthday"}));
    EXPECT_EQ(labels, (QStringList{"First Name", "Last Name", "Company", "Email", "Phone", "Address", "Address Line 2",
                                   "City", "State or Province", "Postal Code", QString::fromUtf8("Country (US, TW, \u2026)"),
                                   "Birthday (YYYY-MM-DD)"}));
}

TEST(ItemEditorStandIn, TheEditorsDirtyFlagReachesTheOwner) {
    // The flag runs in a loop: the page's dirty is bound to the owner's, and its change handler
    // writes back to the owner. It settles because a property set to the value it already has
    // sends no signal.
    tb::testing::Scene scene(R"(
        Item {
            id: owner
            objectName: "owner"
            property bool dirty
            ItemEditor { objectName: "page"; target: editTarget; dirty: owner.dirty; onDirtyChanged: owner.dirty = dirty }
        })",
                             {400, 300}, {{"editTarget", QVariant::fromValue(editing(editor_item("I1", "mail")))}});
    // Stops here with the scene's error text, since the lookups below would have no items to work
    // on if the QML did not load.
    ASSERT_TRUE(scene.window) << scene.error.toStdString();
    QObject* owner = scene.item("owner");
    auto* editor = scene.item("page")->property("editor").value<ItemEditorModel*>();
    ASSERT_TRUE(editor);
    EXPECT_TRUE(editor->ready());
    EXPECT_EQ(editor->name(), "mail");
    EXPECT_FALSE(owner->property("dirty").toBool());
    editor->setName("mail 2");
    EXPECT_TRUE(owner->property("dirty").toBool());
    // The way back matters as much as the way there: an owner left at true would still believe
    // there were unsaved changes.
    editor->setName("mail");
    EXPECT_FALSE(owner->property("dirty").toBool());
    // The owner's flag reaches the editor.
    scene.item("page")->setProperty("dirty", true);
    EXPECT_TRUE(editor->dirty());
}

TEST(ItemEditorStandIn, QmlReadsAndWritesABindingsText) {
    // The Text shows a binding's text and so tests the notification, while put() writes through
    // the same kind of object and tests the setter from QML.
    tb::testing::Scene scene(R"(
        ItemEditor {
            id: page
            objectName: "page"
            target: editTarget
            Text { objectName: "ssid"; text: page.editor.binding("ssid").text }
            function put(key, text) { page.editor.binding(key).text = text }
        })",
                             {400, 300},
                             {{"editTarget", QVariant::fromValue(editing(editor_item(
                                                 "I1", "home", {"P"},
                                                 {{"kind", "wifi"}, {"details", QJsonObject{{"ssid", "NetGear"}}}})))}});
    ASSERT_TRUE(scene.window) << scene.error.toStdString();
    auto* editor = scene.item("page")->property("editor").value<ItemEditorModel*>();
    ASSERT_TRUE(editor);
    EXPECT_EQ(scene.item("ssid")->property("text").toString(), "NetGear");
    // The parameters of an untyped QML function are QVariants. Passing the arguments as strings
    // would not match its signature, and the call would not take place.
    QMetaObject::invokeMethod(scene.item("page"), "put", Q_ARG(QVariant, "ssid"), Q_ARG(QVariant, "Other"));
    EXPECT_EQ(editor->details().value("ssid"), "Other");
    EXPECT_EQ(scene.item("ssid")->property("text").toString(), "Other");
    QMetaObject::invokeMethod(scene.item("page"), "put", Q_ARG(QVariant, "value"), Q_ARG(QVariant, "pw"));
    EXPECT_EQ(editor->value(), "pw");
    // Collected garbage leaves the editor's bindings alone.
    qmlEngine(scene.item("page"))->collectGarbage();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    // Objects queued with deleteLater() are not reliably deleted by processEvents() outside a
    // running event loop, so their deletion is forced. Without this a collected binding could
    // outlive the test and hide the error.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Changing the details after the collection needs the binding object alive on both sides: the
    // editor signals through it and the Text reads the new text from it.
    editor->setDetails({{"ssid", "Third"}});
    EXPECT_EQ(scene.item("ssid")->property("text").toString(), "Third");
}

}  // namespace item_editor_test
