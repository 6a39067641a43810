// The item detail page's lookups over the real libtambrel in a temporary
// data folder: a stored login's strength, and an SSH key's facts against
// ssh-keygen's own. The core starts once per process, so each case runs in
// a process of its own.
#include <QCoroTask>
#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <QTest>
#include <gtest/gtest.h>

#include "app_model.hpp"
#include "core.hpp"
#include "fake_key_store.hpp"
#include "item_detail.hpp"
#include "model_harness.hpp"
#include "qt_testing.hpp"
#include "task_wait.hpp"
#include "vault_key.hpp"
#include "real_core_calls.hpp"

namespace real_core_item_detail_test {

using tb::app::AppModel;
using tb::app::Core;
using tb::app::Entry;
using tb::app::ItemDetailModel;
using tb::app::Strength;

namespace {

// A local vault on the real core; false when this core has no secrets
// commands.
bool detail_vault() {
    EXPECT_TRUE(Core::start().has_value());
    EXPECT_TRUE(
        tb::testing::waitFor(Core::call("create_vault", {{"vault_key", QString(43, QLatin1Char('A'))}})).has_value());
    const auto probe = tb::testing::waitFor(Core::call("secrets_vaults"));
    return probe.has_value() || probe.error().raw != "unknown method secrets_vaults";
}

bool stored(const QJsonObject& item) {
    const auto set = tb::testing::waitFor(Core::call("secrets_set", item));
    EXPECT_TRUE(set.has_value()) << set.error().message.toStdString();
    return set.has_value();
}

// The model over the real core, its items read.
struct DetailDesk {
    tb::testing::FakeKeyStore store;
    tb::testing::FakePresence presence;
    tb::app::VaultKey vaultKey{store, presence};
    tb::testing::Desk desk;
    AppModel model{desk.platform(vaultKey), nullptr};

    DetailDesk() { tb::testing::waitFor(model.readItems()); }
    ~DetailDesk() { QTest::qWait(100); }
    std::optional<Entry> named(const QString& name) const {
        for (const Entry& e : model.entries())
            if (e.raw().value("name").toString() == name) return e;
        return std::nullopt;
    }
};

QString run(const QString& program, const QStringList& arguments) {
    QProcess p;
    p.start(program, arguments);
    EXPECT_TRUE(p.waitForFinished(10000)) << program.toStdString();
    EXPECT_EQ(p.exitCode(), 0) << QString::fromUtf8(p.readAllStandardError()).toStdString();
    return QString::fromUtf8(p.readAllStandardOutput());
}

}  // namespace

TEST(RealCoreItemDetail, AStoredLoginsPasswordIsRated) {
    if (tb::testing::ran_in_child_process()) return;
    tb::testing::CoreCalls::count();
    if (!detail_vault()) GTEST_SKIP() << "the core has no secrets commands";
    ASSERT_TRUE(stored({{"name", "forum"}, {"kind", "password"}, {"value", "password"}, {"username", "ann"}}));
    DetailDesk d;
    ASSERT_EQ(d.model.error(), std::nullopt) << d.model.error().value_or("").toStdString();
    const auto forum = d.named("forum");
    ASSERT_TRUE(forum);
    ItemDetailModel detail;
    detail.setModel(&d.model);
    detail.setEntry(*forum);
    tb::testing::waitFor(detail.rate());
    ASSERT_TRUE(detail.strength());
    EXPECT_EQ(*detail.strength(), (Strength{"Very Weak", true}));
    // Every call the case began, the models' background ones too, is
    // answered while the models are still there.
    tb::testing::CoreCalls::settle();
}

TEST(RealCoreItemDetail, AnSSHKeysFactsAreSSHKeygens) {
    if (tb::testing::ran_in_child_process()) return;
    tb::testing::CoreCalls::count();
    if (!detail_vault()) GTEST_SKIP() << "the core has no secrets commands";
    tb::testing::TempDir dir;
    const QString key = QString::fromStdString((dir.path() / "k").string());
    run("ssh-keygen", {"-q", "-t", "ed25519", "-N", "", "-C", "laptop", "-f", key});
    QFile secret(key), pub(key + ".pub");
    ASSERT_TRUE(secret.open(QIODevice::ReadOnly));
    ASSERT_TRUE(pub.open(QIODevice::ReadOnly));
    const QString publicLine = QString::fromUtf8(pub.readAll()).trimmed();
    // "256 SHA256:… laptop (ED25519)"
    const QString fingerprint = run("ssh-keygen", {"-lf", key + ".pub"}).split(' ').value(1);
    ASSERT_TRUE(fingerprint.startsWith("SHA256:")) << fingerprint.toStdString();
    ASSERT_TRUE(stored({{"name", "laptop key"}, {"kind", "ssh_key"}, {"value", QString::fromUtf8(secret.readAll())}}));

    DetailDesk d;
    const auto laptop = d.named("laptop key");
    ASSERT_TRUE(laptop);
    ItemDetailModel detail;
    detail.setModel(&d.model);
    detail.setEntry(*laptop);
    tb::testing::waitFor(detail.loadKey());
    ASSERT_TRUE(detail.ssh());
    EXPECT_EQ(detail.ssh()->value("public").toString(), publicLine);
    EXPECT_EQ(detail.ssh()->value("fingerprint").toString(), fingerprint);
    EXPECT_EQ(detail.ssh()->value("algorithm").toString(), "ssh-ed25519");
    // Every call the case began, the models' background ones too, is
    // answered while the models are still there.
    tb::testing::CoreCalls::settle();
}

}  // namespace real_core_item_detail_test
