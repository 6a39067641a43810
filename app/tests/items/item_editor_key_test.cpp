// SSH key generation in the item editor on the fake core: one command for
// two presses and none without a vault or a name, the item reported after
// success, and the sentence of a failure.
#include <QJsonArray>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include "editor_fixtures.hpp"
#include "task_wait.hpp"

namespace item_editor_key_test {

using tb::app::ItemEditorModel;
using tb::app::ItemKind;
using tb::app::Sync;
using tb::testing::editor_item;
using tb::testing::editor_work;
using tb::testing::EditorBench;
using tb::testing::FakeCore;
using tb::testing::Harness;
using tb::testing::new_item;
using Reply = FakeCore::Reply;

namespace {

// The reply carries the key but no item id, so the id to report has to come from the list read
// afterwards.
Reply made() {
    return Reply::ok(QJsonObject{{"result", QJsonObject{{"algorithm", "ssh-ed25519"}, {"public", "ssh-ed25519 AAAA x"}}}});
}

}  // namespace

TEST(ItemEditorKey, TwoPressesSendOneCommandAndSaveWaits) {
    EditorBench b(new_item(ItemKind::sshKey, editor_work()));
    b.editor->setName(QString::fromUtf8("  deploy key \t"));
    // Held so that the command is still under way for the second press and the save below. Both
    // are dropped, not queued: once busy ends, one command and no secrets_set have gone out.
    b.h.fake.reply("devtools_ssh_generate", made().hold());
    b.editor->startGenerateKey();
    EXPECT_TRUE(b.editor->busy());
    ASSERT_TRUE(b.h.fake.waitHeld(1));
    b.editor->startGenerateKey();
    b.editor->startSave();
    b.h.fake.release();
    ASSERT_TRUE(Harness::settle([&] { return !b.editor->busy(); }));
    EXPECT_EQ(b.sent("devtools_ssh_generate"), (QList<QJsonValue>{QJsonObject{{"name", "deploy key"}, {"vault", "W"}}}));
    EXPECT_EQ(b.h.sent("secrets_set"), 0);
    EXPECT_EQ(b.savedIDs().size(), 1);
}

// The item is looked up by the vault of the form and the name it has in that vault. K0 is in P
// only, so K1 is the first match; K3 is called "deploy key" itself but "other" in W, so it does
// not count. With no match or an empty id, the vault id and the trimmed name stand in.
TEST(ItemEditorKey, SuccessReportsTheItemFiledUnderThatName) {
    struct Case {
        const char* name;
        QJsonArray after;
        QString shown;
    };
    const Case cases[] = {
        {"the first in that vault",
         {editor_item("K0", "deploy key", {"P"}), editor_item("K1", "deploy key", {"P", "W"}),
          editor_item("K2", "deploy key", {"W"})},
         "K1"},
        {"filed under another name there",
         {QJsonObject{{"id", "K3"}, {"name", "deploy key"}, {"kind", "ssh_key"}, {"vault_id", "P"},
                      {"vaults", QJsonArray{QJsonObject{{"id", "P"}, {"item_name", "deploy key"}},
                                            QJsonObject{{"id", "W"}, {"item_name", "other"}}}}}},
         "W/deploy key"},
        {"not listed", {}, "W/deploy key"},
        {"without an id", {editor_item("", "deploy key", {"W"})}, "W/deploy key"},
    };
    for (const auto& c : cases) {
        EditorBench b(new_item(ItemKind::sshKey, editor_work()));
        b.editor->setName(" deploy key ");
        b.editor->setNote("typed");
        ASSERT_TRUE(b.editor->dirty());
        // Synced first, so that going off is a change that can be seen.
        b.h.model->setSync(Sync::synced(QDateTime::fromSecsSinceEpoch(1)));
        b.h.fake.reply("devtools_ssh_generate", made());
        b.list(c.after);
        // Notes how many reads had been made when the sync changed; -1 would mean it never did.
        // One is the bench's own read, so a 1 shows that the sync went off before the second.
        int readsWhenSyncOff = -1;
        QObject::connect(b.h.model.get(), &tb::app::AppModel::syncChanged,
                         [&] { readsWhenSyncOff = b.h.sent("secrets_items"); });
        tb::testing::waitFor(b.editor->generateKey());
        EXPECT_EQ(b.savedIDs(), QStringList{c.shown}) << c.name;
        EXPECT_FALSE(b.editor->dirty()) << c.name;
        EXPECT_FALSE(b.editor->busy()) << c.name;
        EXPECT_EQ(b.h.model->sync(), Sync::off()) << c.name;
        EXPECT_EQ(readsWhenSyncOff, 1) << c.name;
        EXPECT_EQ(b.h.sent("secrets_items"), 2) << c.name;
        // The form's own fields keep what was typed; the key is the core's.
        EXPECT_EQ(b.editor->value(), "") << c.name;
        EXPECT_EQ(b.editor->name(), " deploy key ") << c.name;
    }
}

TEST(ItemEditorKey, ANameTakenShowsTheSentenceAndChangesNothingElse) {
    EditorBench b(new_item(ItemKind::sshKey, editor_work()));
    b.editor->setName(" deploy key ");
    // The code "name_taken" picks the sentence, which names the vault and the trimmed name; the
    // core's own words are not shown.
    b.h.fake.reply("devtools_ssh_generate", Reply::fail("an item named deploy key exists", "name_taken"));
    tb::testing::waitFor(b.editor->generateKey());
    EXPECT_EQ(b.editor->problem(),
              QString::fromUtf8("\u201cWork\u201d already has an item named \u201cdeploy key\u201d. Open it to edit it, or "
                                "use another name."));
    EXPECT_FALSE(b.editor->busy());
    EXPECT_TRUE(b.editor->dirty());
    EXPECT_EQ(b.editor->name(), " deploy key ");
    EXPECT_TRUE(b.savedIDs().isEmpty());
    EXPECT_EQ(b.h.sent("secrets_items"), 1);
    // The user can change the name and try again.
    b.editor->setName("deploy key 2");
    b.h.fake.reply("devtools_ssh_generate", made());
    tb::testing::waitFor(b.editor->generateKey());
    // The new key is in no list here, so the id is again made of vault and name.
    EXPECT_EQ(b.savedIDs(), QStringList{"W/deploy key 2"});
}

TEST(ItemEditorKey, NothingIsSentWithoutAVaultOrAName) {
    {
        // A name but no vault: nothing is sent, and the name is not blamed for it.
        EditorBench b(new_item(ItemKind::sshKey, editor_work()), {}, false);
        b.editor->setName("deploy key");
        tb::testing::waitFor(b.editor->generateKey());
        EXPECT_FALSE(b.editor->needsName());
        EXPECT_EQ(b.sentMethods(), QStringList{});
    }
    {
        EditorBench b(new_item(ItemKind::sshKey, editor_work()));
        b.editor->setName(" \t ");
        // Focus is taken away first, so that finding it there again shows that the refusal put it
        // there.
        b.editor->setTitleFocused(false);
        tb::testing::waitFor(b.editor->generateKey());
        EXPECT_TRUE(b.editor->needsName());
        EXPECT_TRUE(b.editor->titleFocused());
        EXPECT_FALSE(b.editor->busy());
        EXPECT_EQ(b.sentMethods(), QStringList{});
    }
}

}  // namespace item_editor_key_test
