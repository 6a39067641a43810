// AutoFill's two keys on a real gnome-keyring: keyring_test.sh starts one on
// a private session bus and runs these cases.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

#include "autofill_store.hpp"
#include "key_store.hpp"
#include "task_wait.hpp"
#include "testing.hpp"
#include "tool_run.hpp"
#include "vault_key.hpp"

namespace real_keyring_autofill_test {

using tb::app::AutofillStore;

namespace {

// The item's secret as secret-tool reads it; empty when there is none.
QByteArray stored(const char* account) {
    return tb::testing::run_tool("secret-tool", {"lookup", "server", tb::app::VaultKey::service, "user", account})
        .out.toUtf8();
}

QByteArray read(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

TEST(RealKeyringAutofill, TheKeysAreMadeOnceAndGoWithClear) {
    if (qEnvironmentVariableIsEmpty("TB_KEYRING_TEST")) GTEST_SKIP() << "runs under keyring_test.sh with gnome-keyring";
    tb::app::SecretServiceKeyStore keys(tb::app::VaultKey::service);
    tb::testing::TempDir temp;
    const QString dir = QString::fromStdString((temp.path() / "autofill").string());
    AutofillStore store(keys, dir);
    const QByteArray json = QJsonDocument(QJsonObject{{"logins", QJsonArray{}}, {"passkeys", QJsonArray{}}})
                                .toJson(QJsonDocument::Compact);

    ASSERT_TRUE(tb::testing::waitFor(store.update(json)).has_value());
    EXPECT_TRUE(keys.exists(AutofillStore::snapshotAccount));
    EXPECT_TRUE(keys.exists(AutofillStore::outboxAccount));
    const QByteArray snapshot_key = stored(AutofillStore::snapshotAccount);
    const QByteArray outbox_key = stored(AutofillStore::outboxAccount);
    EXPECT_FALSE(snapshot_key.isEmpty());
    const QByteArray pub = read(dir + "/outbox.pub");
    ASSERT_EQ(pub.size(), 65);
    // The key read back is the one that sealed.
    const auto read_back = tb::testing::waitFor(store.snapshotPrivateKey());
    ASSERT_TRUE(read_back);
    EXPECT_EQ(AutofillStore::open(read(dir + "/snapshot.bin"), *read_back), json);

    ASSERT_TRUE(tb::testing::waitFor(store.update(json)).has_value());
    EXPECT_EQ(stored(AutofillStore::snapshotAccount), snapshot_key);
    EXPECT_EQ(stored(AutofillStore::outboxAccount), outbox_key);
    EXPECT_EQ(read(dir + "/outbox.pub"), pub);

    tb::testing::waitFor(store.clear());
    EXPECT_FALSE(QFileInfo::exists(dir));
    EXPECT_FALSE(keys.exists(AutofillStore::snapshotAccount));
    EXPECT_FALSE(keys.exists(AutofillStore::outboxAccount));

    ASSERT_TRUE(tb::testing::waitFor(store.update(json)).has_value());
    EXPECT_NE(stored(AutofillStore::snapshotAccount), snapshot_key);
    EXPECT_NE(read(dir + "/outbox.pub"), pub);
    tb::testing::waitFor(store.clear());
}

}  // namespace real_keyring_autofill_test
