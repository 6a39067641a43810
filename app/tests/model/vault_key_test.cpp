/*
 * Checks the life of the vault key on a fake key store and a fake presence prompt. Creating a key
 * replaces the key item and then a separate marker item; exists() follows the marker, while
 * unlocking asks for presence and then reads the key item. The store logs its calls, so the tests
 * can check their order as well as what is left in it. The refusal tests check the wording a user
 * sees.
 */
#include "task_wait.hpp"
#include "vault_key.hpp"

#include <QRegularExpression>
#include <gtest/gtest.h>

#include "fake_key_store.hpp"

namespace vault_key_test {

using tb::app::VaultKey;
using tb::app::VaultKeyError;
using tb::testing::FakeKeyStore;
using tb::testing::FakePresence;

TEST(VaultKey, KeysAre43Base64UrlCharactersWithoutPadding) {
    const QRegularExpression alphabet("^[A-Za-z0-9_-]{43}$");
    // A set drops duplicates, so 200 entries at the end mean that no two keys were alike.
    QSet<QString> seen;
    for (int i = 0; i < 200; ++i) {
        const auto key = VaultKey::make_key();
        ASSERT_TRUE(key);
        EXPECT_TRUE(alphabet.match(*key).hasMatch()) << key->toStdString();
        seen.insert(*key);
    }
    EXPECT_EQ(seen.size(), 200);
}

TEST(VaultKey, CreateReplacesTheKeyThenSetsTheMarker) {
    FakeKeyStore store;
    FakePresence presence;
    VaultKey vault_key(store, presence);
    EXPECT_FALSE(vault_key.exists());
    const auto first = tb::testing::waitFor(vault_key.create());
    ASSERT_FALSE(first.error);
    // Each item is removed before it is written, and the marker comes last, so a first creation
    // that stops halfway leaves no marker for a key that was never stored.
    EXPECT_EQ(store.calls, QStringList({"remove tambrel.vault_key", "write tambrel.vault_key",
                                        "remove tambrel.vault_key.present", "write tambrel.vault_key.present"}));
    EXPECT_EQ(store.items.value("tambrel.vault_key"), first.key.toUtf8());
    EXPECT_EQ(store.items.value("tambrel.vault_key.present"), "1");
    EXPECT_TRUE(vault_key.exists());
    const auto second = tb::testing::waitFor(vault_key.create());
    EXPECT_NE(second.key, first.key);
    EXPECT_EQ(tb::testing::waitFor(vault_key.unlock("unlock your Tambrel vault")), second.key);
    // A single entry shows that the reason is passed on unchanged and that neither create() nor
    // exists() asks for presence.
    EXPECT_EQ(presence.reasons, QStringList({"unlock your Tambrel vault"}));
}

TEST(VaultKey, UnlockReadsOnlyAfterPresence) {
    FakeKeyStore store;
    FakePresence presence;
    VaultKey vault_key(store, presence);
    tb::testing::waitFor(vault_key.create());
    // Clears what create() logged, so that the empty list below speaks for unlock() alone: without
    // presence the store is not touched.
    store.calls.clear();
    presence.answer = false;
    EXPECT_EQ(tb::testing::waitFor(vault_key.unlock("unlock your Tambrel vault")), std::nullopt);
    EXPECT_TRUE(store.calls.isEmpty());
    presence.answer = true;
    // The key item gone, the marker kept: it still exists, but reads nothing.
    store.items.remove("tambrel.vault_key");
    EXPECT_TRUE(vault_key.exists());
    EXPECT_EQ(tb::testing::waitFor(vault_key.unlock("r")), std::nullopt);
    // An empty item counts as no key.
    store.items.insert("tambrel.vault_key", "");
    EXPECT_EQ(tb::testing::waitFor(vault_key.unlock("r")), std::nullopt);
    // The byte ff is not valid UTF-8. The key still comes back, decoded as QString::fromUtf8 does
    // it, with a replacement character, and not as a missing key.
    store.items.insert("tambrel.vault_key", "ab\xff");
    EXPECT_EQ(tb::testing::waitFor(vault_key.unlock("r")), QString::fromUtf8("ab\xff"));
}

TEST(VaultKey, ARefusedWriteIsAnErrorAndLeavesTheMarker) {
    FakeKeyStore store;
    FakePresence presence;
    VaultKey vault_key(store, presence);
    store.items.insert("tambrel.vault_key", "old");
    store.items.insert("tambrel.vault_key.present", "1");
    // The fake refuses the write but lets the removal before it through. The old key is therefore
    // gone, creation stops at the failed write, and the earlier marker stays.
    store.refuse = tb::app::KeyStoreError{4, "Access denied"};
    const auto result = tb::testing::waitFor(vault_key.create());
    ASSERT_TRUE(result.error);
    EXPECT_EQ(result.error->text(), "The keyring refused: Access denied");
    // The key that could not be stored is not handed out, so a caller cannot go on to use it.
    EXPECT_TRUE(result.key.isEmpty());
    EXPECT_FALSE(store.items.contains("tambrel.vault_key"));
    EXPECT_TRUE(store.items.contains("tambrel.vault_key.present"));
    EXPECT_EQ(store.calls.last(), "write tambrel.vault_key");
    // With no message from the service, the text falls back to the error number.
    EXPECT_EQ((VaultKeyError{-108, {}}).text(), "The keyring refused: error -108");
}

// A keyring that refuses because the desktop lacks something says what,
// and what to do, instead of the service's own words.
TEST(VaultKey, ARefusalForWantOfAKeyringSaysWhatIsMissing) {
    using tb::app::KeyringGap;
    struct Case {
        KeyringGap gap;
        const char* says;
    };
    const Case cases[] = {
        {KeyringGap::no_service, "no keyring service runs in this session"},
        {KeyringGap::no_keyring, "this session has no default keyring to keep it in. Create one"},
        {KeyringGap::locked, "your default keyring is locked. Unlock it"},
    };
    for (const Case& c : cases) {
        FakeKeyStore store;
        FakePresence presence;
        VaultKey vault_key(store, presence);
        // The service's message holds an object path. When the gap is known, the text is built
        // from the gap, and nothing of that path may show.
        store.refuse = tb::app::KeyStoreError{
            1, "Object does not exist at path \u201c/org/freedesktop/secrets/collection/login\u201d", c.gap};
        const auto result = tb::testing::waitFor(vault_key.create());
        ASSERT_TRUE(result.error) << c.says;
        const QString text = result.error->text();
        EXPECT_TRUE(text.startsWith("Tambrel keeps this computer's key in your desktop keyring, and ")) << text.toStdString();
        EXPECT_TRUE(text.contains(c.says)) << text.toStdString();
        EXPECT_FALSE(text.contains("/org/freedesktop")) << text.toStdString();
    }
}

TEST(VaultKey, EraseRemovesBoth) {
    FakeKeyStore store;
    FakePresence presence;
    VaultKey vault_key(store, presence);
    tb::testing::waitFor(vault_key.create());
    tb::testing::waitFor(vault_key.erase());
    EXPECT_FALSE(vault_key.exists());
    // An empty store means that the key item went too; exists() alone would only show that the
    // marker is gone.
    EXPECT_TRUE(store.items.isEmpty());
}

}  // namespace vault_key_test
