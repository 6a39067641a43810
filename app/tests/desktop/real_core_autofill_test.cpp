// AutoFill on the real core: the folder opened and filled by
// python3-cryptography as the program that fills from it.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>
#include <mutex>

#include "app_model.hpp"
#include "autofill.hpp"
#include "autofill_store.hpp"
#include "core.hpp"
#include "keyed_vault.hpp"
#include "paths.hpp"
#include "qt_testing.hpp"
#include "real_core_calls.hpp"
#include "task_wait.hpp"
#include "testing.hpp"
#include "tool_run.hpp"

namespace real_core_autofill_test {

using tb::app::Autofill;
using tb::app::AutofillStore;
using tb::testing::call;

namespace {

// The methods the core was asked, through its function table.
struct Methods {
    // Guards seen, since the core may be called from background threads while the test reads the
    // list.
    static inline std::mutex mutex;
    static inline QStringList seen;
    // The table that was installed before record(). It is static because the replacement call is a
    // plain function pointer, so its lambda can capture nothing.
    static inline tb::app::CoreFunctions real{};
    // Puts a logging copy of the current table in place, with only call replaced. Run it once:
    // with its own table already installed, real.call would be this same lambda and recurse
    // without end.
    static void record() {
        real = tb::app::core_functions();
        tb::app::CoreFunctions counted = real;
        counted.call = [](const char* request) noexcept {
            const auto doc = QJsonDocument::fromJson(QByteArray(request));
            {
                // The lock ends before the real call, so a slow request holds up no other caller
                // and a nested one can't deadlock.
                std::lock_guard lock(mutex);
                seen << doc.object().value("method").toString();
            }
            return real.call(request);
        };
        tb::app::set_core_functions(counted);
    }
    // Hands over the log and empties it, so each check sees only the calls since the last take.
    // Names filtered out are dropped too: secrets_items and autofill_snapshot in the log give just
    // autofill_snapshot, and both are gone.
    static QStringList take() {
        std::lock_guard lock(mutex);
        QStringList out;
        for (const QString& m : std::exchange(seen, {}))
            if (m.startsWith("autofill_") && m != "autofill_passkeys") out << m;
        return out;
    }
};

void write(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

QString peer() { return QString::fromStdString(tb::testing::source_dir()) + "/app/tests/desktop/autofill_peer.py"; }

// Two snapshots of the same vault made at different moments differ in this field, so it goes
// before they are compared. The argument is a copy; the caller's object keeps it.
QJsonObject without_time(QJsonObject snapshot) {
    snapshot.remove("generated_at");
    return snapshot;
}

}  // namespace

TEST(RealCoreAutofill, TheFolderCarriesTheVaultBothWays) {
    if (tb::testing::ran_in_child_process()) return;
    tb::testing::CoreCalls::count();
    tb::testing::KeyedDesk desk;
    ASSERT_TRUE(tb::app::Core::start().has_value());
    ASSERT_EQ(desk.makeVault(), "");
    call("secrets_set", {{"name", "mail"}, {"kind", "password"}, {"value", "hunter2"}, {"username", "ann"},
                         {"url", "https://mail.example.com/login"}, {"totp", "JBSWY3DPEHPK3PXP"}});
    tb::testing::TempDir temp;
    const QString dir = QString::fromStdString((temp.path() / "autofill").string());
    const auto file = [&](const char* name) { return QString::fromStdString((temp.path() / name).string()); };
    Autofill autofill(dir, nullptr);
    // The instance in use until now, put back at the end because autofill is local to this test.
    Autofill* before = Autofill::use(&autofill);
    {
        tb::app::AppModel model(desk.platform(), nullptr);
        autofill.bind(model);
        desk.desk.settings.set("autofillShare", true);
        Methods::record();
        tb::testing::waitFor(model.refresh());
        ASSERT_EQ(model.phase(), tb::app::AppModel::Phase::Unlocked);
        // The file can exist while the pass that wrote it is still going, so both conditions are
        // needed.
        ASSERT_TRUE(tb::testing::until([&] { return QFileInfo::exists(dir + "/snapshot.bin") && !autofill.running(); }));
        EXPECT_EQ(autofill.problem(), std::nullopt);

        // The reader opens the snapshot with the stored key.
        write(file("snapshot.der"), desk.store.items.value(AutofillStore::snapshotAccount));
        const auto opened = tb::testing::run_tool("python3", {peer(), "open", file("snapshot.der"), dir + "/snapshot.bin"});
        ASSERT_EQ(opened.exitCode, 0);
        const QJsonObject sealed = QJsonDocument::fromJson(opened.out.toUtf8()).object();
        EXPECT_EQ(without_time(sealed), without_time(call("autofill_snapshot").toObject()));
        const QJsonArray logins = sealed.value("logins").toArray();
        ASSERT_EQ(logins.size(), 1);
        EXPECT_EQ(logins[0].toObject().value("username"), "ann");
        // The code's secret as the core hands it on: its bytes, base64url.
        const QJsonObject totp = logins[0].toObject().value("totp").toObject();
        // 16 base32 characters carry 80 bits, which is 10 bytes, or 14 base64url characters
        // without padding.
        EXPECT_EQ(totp.value("secret").toString(), "SGVsbG8h3q2-7w") << opened.out.toStdString();
        EXPECT_EQ(totp.value("digits"), 6);
        // Discards what the first pass logged, so the next take shows the outbox pass alone.
        Methods::take();

        // The reader's save comes back as a login.
        const QJsonObject save{{"op", "save_login"}, {"url", "https://shop.example.org/"}, {"username", "bo"},
                               {"password", "s3cret!"}, {"at", "2026-01-01T00:00:00Z"}};
        write(file("save.json"), QJsonDocument(save).toJson(QJsonDocument::Compact));
        QDir().mkpath(dir + "/outbox");
        const auto sealing = tb::testing::run_tool(
            "python3", {peer(), "seal", dir + "/outbox.pub", file("save.json"), dir + "/outbox/0001"});
        ASSERT_EQ(sealing.exitCode, 0);
        tb::testing::waitFor(autofill.refresh());
        EXPECT_EQ(autofill.problem(), std::nullopt);
        EXPECT_TRUE(QDir(dir + "/outbox").isEmpty());
        // The order matters: the saved login is applied first, so the digest taken next differs
        // from the last one and a new snapshot follows, already holding that login.
        EXPECT_EQ(Methods::take(), (QStringList{"autofill_apply", "autofill_snapshot_digest", "autofill_snapshot"}));
        bool listed = false;
        for (const auto& item : call("secrets_items").toArray())
            listed = listed || item.toObject().value("username") == "bo";
        EXPECT_TRUE(listed);

        // Nothing new: only the digest.
        tb::testing::waitFor(autofill.refresh());
        // The outbox is empty, so nothing is applied, and an unchanged digest spares the full
        // snapshot.
        EXPECT_EQ(Methods::take(), QStringList{"autofill_snapshot_digest"});
    }
    tb::app::set_core_functions(Methods::real);
    Autofill::use(before);
    // Every call the case began, the models' background ones too, is
    // answered while the models are still there.
    tb::testing::CoreCalls::settle();
}

}  // namespace real_core_autofill_test
