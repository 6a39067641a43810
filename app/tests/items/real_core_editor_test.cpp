// The item editor over the real libtambrel: a login saved and read back,
// the duplicate question and Add That Item, a save while signed in on the
// loopback service, and a generated SSH key that ssh-keygen reads. The
// core starts once per process, so each case runs in a process of its own.
#include <QCoroTask>
#include <QFile>
#include <QJsonArray>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include "app_model.hpp"
#include "call_log.hpp"
#include "core.hpp"
#include "editor_target.hpp"
#include "fake_key_store.hpp"
#include "item_editor.hpp"
#include "model_harness.hpp"
#include "qt_testing.hpp"
#include "real_core_calls.hpp"
#include "task_wait.hpp"
#include "test_server.hpp"
#include "tool_run.hpp"
#include "vault_key.hpp"
#include "checked.hpp"

using tb::testing::element_at;

namespace real_core_editor_test {

using tb::app::AppModel;
using tb::app::Core;
using tb::app::CustomField;
using tb::app::EditorTarget;
using tb::app::Entry;
using tb::app::ItemEditorModel;
using tb::app::ItemKind;
using tb::app::Sync;
using tb::app::Vault;

using tb::testing::call;
using tb::testing::fresh_vault;

namespace {

// A model on the real core, unlocked, with a Personal and a Work vault.
struct RealEditor {
    tb::testing::FakeKeyStore store;
    tb::testing::FakePresence presence;
    tb::app::VaultKey vaultKey{store, presence};
    tb::testing::Desk desk;
    AppModel model{desk.platform(vaultKey), nullptr};
    Vault personal, work;

    RealEditor() {
        tb::app::CallLog::shared().entries.clear();
        tb::testing::waitFor(model.refresh());
        EXPECT_EQ(model.phase(), AppModel::Phase::Unlocked);
        const auto home = tb::testing::waitFor(model.home(ItemKind(ItemKind::password)));
        EXPECT_TRUE(home.has_value());
        if (home) personal = *home;
        EXPECT_TRUE(tb::testing::waitFor(model.createNamedVault("Work")).has_value());
        for (const Vault& v : model.vaults())
            if (v.name == "Work") work = v;
        EXPECT_FALSE(work.id.isEmpty());
    }
    ~RealEditor() { QTest::qWait(200); }

    // An editor for a new item of that kind in that vault, loaded.
    std::unique_ptr<ItemEditorModel> editor(ItemKind::Case kind, const Vault& in) {
        auto e = std::make_unique<ItemEditorModel>();
        e->setModel(&model);
        e->setTarget(EditorTarget::fresh(ItemKind(kind), in));
        e->load();
        return e;
    }
    std::optional<Entry> entry(const QString& id) const {
        for (const Entry& e : model.entries())
            if (e.id() == id) return e;
        return std::nullopt;
    }
};

QStringList savedIDs(const QSignalSpy& spy) {
    QStringList out;
    for (const auto& args : spy) out << args.at(0).toString();
    return out;
}

CustomField field(const QString& name, const QString& value, const QString& kind) {
    CustomField f;
    f.name = name;
    f.value = value;
    f.kind = kind;
    return f;
}

}  // namespace

TEST(RealCoreEditor, ALoginSavedReadsBackAndAddThatItemFilesTheOtherOne) {
    if (tb::testing::ran_in_child_process()) return;
    tb::testing::CoreCalls::count();
    if (!fresh_vault()) GTEST_SKIP() << "the core has no secrets commands";
    RealEditor r;

    auto first = r.editor(ItemKind::password, r.personal);
    QSignalSpy firstSaved(first.get(), &ItemEditorModel::saved);
    first->setName("  mail  ");
    first->setUsername("ann@example.com");
    first->setValue("c0rrect-h0rse-battery-staple-42");
    first->setUrl("https://mail.example.com");
    first->setNote("first line\nsecond");
    first->setFields({field("Recovery", "words", "hidden"), field(" ", "dropped", "text")});
    first->setTotpInput(" JBSWY3DPEHPK3PXP ");
    tb::testing::waitFor(first->save());
    ASSERT_EQ(first->problem(), std::nullopt) << first->problem().value_or("").toStdString();
    ASSERT_EQ(firstSaved.count(), 1);
    const QString mailID = element_at(savedIDs(firstSaved), 0);
    EXPECT_TRUE(first->totp().value_or("").startsWith("otpauth://totp/"));
    EXPECT_FALSE(first->dirty());
    EXPECT_EQ(r.model.sync(), Sync::off());

    const QJsonObject item = call("secrets_item", {{"id", mailID}}).toObject();
    EXPECT_EQ(item.value("name"), "mail");
    EXPECT_EQ(item.value("kind"), "password");
    EXPECT_EQ(item.value("username"), "ann@example.com");
    EXPECT_EQ(item.value("value"), "c0rrect-h0rse-battery-staple-42");
    EXPECT_EQ(item.value("url"), "https://mail.example.com");
    EXPECT_EQ(item.value("note"), "first line\nsecond");
    EXPECT_EQ(item.value("has_totp"), true);
    const QJsonArray fields = item.value("fields").toArray();
    ASSERT_EQ(fields.size(), 1);
    EXPECT_EQ(fields[0].toObject().value("name"), "Recovery");
    EXPECT_EQ(fields[0].toObject().value("value"), "words");
    EXPECT_EQ(fields[0].toObject().value("kind"), "hidden");
    // The model re-read before the owner was told.
    ASSERT_TRUE(r.entry(mailID));

    // The same password in Work raises the pair.
    auto second = r.editor(ItemKind::password, r.work);
    QSignalSpy secondSaved(second.get(), &ItemEditorModel::saved);
    second->setName("mail again");
    second->setValue("c0rrect-h0rse-battery-staple-42");
    tb::testing::waitFor(second->save());
    ASSERT_EQ(second->problem(), std::nullopt) << second->problem().value_or("").toStdString();
    ASSERT_TRUE(second->duplicate());
    EXPECT_EQ(second->duplicate()->other.id, mailID);
    EXPECT_EQ(second->duplicate()->other.vaultID, r.personal.id);
    EXPECT_EQ(second->duplicate()->other.name, "mail");
    EXPECT_FALSE(second->dirty());
    EXPECT_EQ(secondSaved.count(), 0);

    const QString newID = second->duplicate()->saved;
    second->startUseDuplicate();
    ASSERT_TRUE(tb::testing::Harness::settle([&] { return secondSaved.count() == 1; }));
    EXPECT_EQ(savedIDs(secondSaved), QStringList{mailID});
    EXPECT_EQ(r.model.error(), std::nullopt) << r.model.error().value_or("").toStdString();
    // One item in both vaults; the new one in Recently Deleted.
    const auto mail = r.entry(mailID);
    ASSERT_TRUE(mail);
    EXPECT_TRUE(mail->isIn(r.personal.id));
    EXPECT_TRUE(mail->isIn(r.work.id));
    EXPECT_FALSE(r.entry(newID));
    EXPECT_EQ(r.model.entries().size(), 1);
    QStringList trash;
    for (const auto& t : call("secrets_trash").toArray())
        trash << t.toObject().value("vault_id").toString() + "/" + t.toObject().value("name").toString();
    EXPECT_EQ(trash, QStringList{r.work.id + "/mail again"});
    // Every call the case began, the models' background ones too, is
    // answered while the models are still there.
    tb::testing::CoreCalls::settle();
}

TEST(RealCoreEditor, ASaveWhileSignedInLeavesTheSyncToTheCore) {
    if (tb::testing::ran_in_child_process()) return;
    tb::testing::CoreCalls::count();
    tb::testing::TestServer server;
    if (!fresh_vault()) GTEST_SKIP() << "the core has no secrets commands";
    const auto login = tb::testing::waitFor(
        Core::call("login_dev", {{"server", QString::fromStdString(server.base())}, {"email", "a@example.com"}}));
    ASSERT_TRUE(login.has_value()) << login.error().message.toStdString();
    RealEditor r;
    ASSERT_EQ(r.model.account(), "a@example.com");

    const Sync before = Sync::synced(QDateTime::fromSecsSinceEpoch(1000, Qt::UTC));
    r.model.setSync(before);
    server.clear_requests();
    auto editor = r.editor(ItemKind::apiKey, r.personal);
    QSignalSpy saved(editor.get(), &ItemEditorModel::saved);
    editor->setName("STRIPE_KEY");
    editor->setValue("sk_live_1");
    tb::testing::waitFor(editor->save());
    ASSERT_EQ(editor->problem(), std::nullopt) << editor->problem().value_or("").toStdString();
    EXPECT_EQ(saved.count(), 1);
    EXPECT_EQ(r.model.sync(), before);
    // The core sends the changed vault in the background.
    const std::string vault = "/v1/secrets/projects/" + r.personal.id.toStdString();
    const bool sent = tb::testing::Harness::settle([&] {
        for (const auto& q : server.requests())
            if (q.method == "PUT" && q.target.starts_with(vault)) return true;
        return false;
    });
    EXPECT_TRUE(sent);
    // Every call the case began, the models' background ones too, is
    // answered while the models are still there.
    tb::testing::CoreCalls::settle();
}

TEST(RealCoreEditor, AGeneratedKeyIsFiledUnderTheTrimmedName) {
    if (tb::testing::ran_in_child_process()) return;
    tb::testing::CoreCalls::count();
    if (!fresh_vault()) GTEST_SKIP() << "the core has no secrets commands";
    RealEditor r;
    auto editor = r.editor(ItemKind::sshKey, r.work);
    QSignalSpy saved(editor.get(), &ItemEditorModel::saved);
    editor->setName("  deploy key  ");
    tb::testing::waitFor(editor->generateKey());
    ASSERT_EQ(editor->problem(), std::nullopt) << editor->problem().value_or("").toStdString();
    ASSERT_EQ(saved.count(), 1);
    EXPECT_EQ(editor->value(), "");
    EXPECT_FALSE(editor->dirty());
    const auto key = r.entry(element_at(savedIDs(saved), 0));
    ASSERT_TRUE(key);
    EXPECT_EQ(key->raw().value("name"), "deploy key");
    EXPECT_EQ(key->kind(), ItemKind::sshKey);
    EXPECT_TRUE(key->isIn(r.work.id));

    QString publicLine;
    for (const auto& k : call("devtools_ssh_keys").toArray())
        if (k.toObject().value("name") == "deploy key") publicLine = k.toObject().value("public").toString();
    EXPECT_TRUE(publicLine.endsWith(" deploy key (tambrel)")) << publicLine.toStdString();

    // The stored private key gives the same public key.
    const QJsonObject item = call("secrets_item", {{"id", key->id()}}).toObject();
    tb::testing::TempDir dir;
    const QString path = QString::fromStdString((dir.path() / "id_ed25519").string());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_TRUE(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner));
    file.write(item.value("value").toString().toUtf8());
    file.close();
    const auto derived = tb::testing::run_tool("ssh-keygen", {"-y", "-f", path});
    ASSERT_EQ(derived.exitCode, 0);
    const QStringList got = derived.out.trimmed().split(' '), want = publicLine.split(' ');
    ASSERT_GE(got.size(), 2);
    ASSERT_GE(want.size(), 2);
    EXPECT_EQ(got.mid(0, 2), want.mid(0, 2));
    EXPECT_EQ(got[0], "ssh-ed25519");

    // The name is taken now: the core's code becomes the sentence.
    auto again = r.editor(ItemKind::sshKey, r.work);
    again->setName("deploy key");
    tb::testing::waitFor(again->generateKey());
    EXPECT_EQ(again->problem(),
              QString::fromUtf8("\u201cWork\u201d already has an item named \u201cdeploy key\u201d. Open it to edit it, or "
                                "use another name."));
    // Every call the case began, the models' background ones too, is
    // answered while the models are still there.
    tb::testing::CoreCalls::settle();
}

}  // namespace real_core_editor_test
