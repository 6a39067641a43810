// The desktop services on the real libtambrel, with OpenSSH's own clients,
// the built bridge and the sockets on disk: the agent lists and signs with
// a vault key through the alert's choices, a locked vault unlocks for a
// listing, the browser registration writes and removes its manifests, and
// the command-line socket comes and goes with its switch, and a login another
// caller saves shows in the open window. The core starts
// once per process, so each case runs in a process of its own.
#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QJsonDocument>
#include <QStandardPaths>
#include <cstring>
#include <deque>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "app_id.hpp"
#include "app_model.hpp"
#include "desktop_services.hpp"
#include "chosen_alerts.hpp"
#include "keyed_vault.hpp"
#include "qt_testing.hpp"
#include "real_core_calls.hpp"
#include "task_wait.hpp"
#include "testing.hpp"
#include "tool_run.hpp"

namespace real_core_services_test {

using tb::app::AppModel;
using tb::app::Approval;
using tb::app::Services;
using tb::testing::test_clock;
using Phase = AppModel::Phase;
namespace fs = std::filesystem;

std::string joined(const QStringList& texts) { return texts.join(" / ").toStdString(); }

QString run_dir() { return tb::app::data_dir() + "/run"; }

// A shell command with this program's event loop running meanwhile, so the
// controller can answer what the command makes the core ask.
tb::testing::ToolRun shell(const QString& command) {
    auto run = tb::testing::run_tool("sh", {"-c", command});
    EXPECT_FALSE(run.hung) << command.toStdString();
    return run;
}

// HOME in a folder of its own while it lives, for what the core writes
// there.
struct ScopedHome {
    tb::testing::TempDir dir;
    QByteArray before = qgetenv("HOME");
    ScopedHome() { qputenv("HOME", QByteArray::fromStdString(dir.path().string())); }
    ~ScopedHome() { qputenv("HOME", before); }
};

// A model on the real core with an unlocked vault, and a real controller on
// it that the model drives, with the test choosing the alerts' buttons.
struct Desktop {
    ScopedHome home;
    tb::testing::KeyedDesk kd;
    AppModel model{kd.platform(), nullptr};
    tb::testing::FakePresence owner;
    Services::Locations at{QCoreApplication::applicationDirPath() + "/../bin/tambrel-bridge",
                           QCoreApplication::applicationFilePath(), "/nowhere/tambrel", {}};
    tb::testing::ChosenAlerts alerts;
    std::unique_ptr<Services> services;

    Desktop() {
        tb::testing::CoreCalls::count();
        EXPECT_TRUE(tb::app::Core::start().has_value());
        EXPECT_EQ(kd.makeVault(), "");
        at.bridge = QFileInfo(at.bridge).canonicalFilePath();
        services = std::make_unique<Services>(
            Services::Parts{model, kd.desk.settings, test_clock(), owner, at, []() -> QCoro::Task<> { co_return; },
                            alerts.ask()},
            nullptr);
        Services::use(services.get());
        tb::testing::waitFor(model.refresh());
        EXPECT_EQ(model.phase(), Phase::Unlocked);
    }
    ~Desktop() {
        Services::use(&kd.desk.services);
        services.reset();
    }
    void set(const char* key, bool on) {
        kd.desk.settings.set(key, on);
        tb::testing::waitFor(services->apply());
    }
};

struct SshKey {
    tb::testing::TempDir dir;
    QString path = QString::fromStdString((dir.path() / "id").string());
    QString privateText, publicLine;
    SshKey() {
        const auto made = shell("ssh-keygen -q -t ed25519 -N '' -C me -f '" + path + "'");
        EXPECT_EQ(made.exitCode, 0);
        QFile priv(path), pub(path + ".pub");
        EXPECT_TRUE(priv.open(QIODevice::ReadOnly) && pub.open(QIODevice::ReadOnly));
        privateText = QString::fromUtf8(priv.readAll());
        publicLine = QString::fromUtf8(pub.readAll()).trimmed();
    }
    // "{algorithm} {base64}" without the comment.
    QString bare() const { return publicLine.section(' ', 0, 1); }
};

QString agent_env() { return "SSH_AUTH_SOCK='" + run_dir() + "/ssh-agent.sock' "; }

TEST(RealCoreServices, TheSshAgentListsSignsAndAsks) {
    if (QStandardPaths::findExecutable("ssh-add").isEmpty() || QStandardPaths::findExecutable("ssh-keygen").isEmpty())
        GTEST_SKIP() << "openssh-client is not installed";
    if (tb::testing::ran_in_child_process()) return;
    Desktop d;
    SshKey key;
    tb::testing::call("secrets_set", {{"name", "deploy"}, {"kind", "ssh_key"}, {"value", key.privateText}});
    const QString vault = tb::testing::call("secrets_vaults").toArray().at(0).toObject().value("name").toString();
    d.set("sshAgent", true);
    EXPECT_EQ(d.services->sshProblem(), std::nullopt);
    const QString listed = key.bare() + " tambrel:" + vault + "/deploy\n";
    auto listing = shell(agent_env() + "ssh-add -L");
    EXPECT_EQ(listing.exitCode, 0);
    EXPECT_EQ(listing.out, listed);

    // Locked: the listing asks the app to unlock, and then lists.
    const auto prompts = d.kd.presence.reasons.size();
    tb::testing::waitFor(d.model.lock());
    ASSERT_EQ(d.model.phase(), Phase::Locked);
    listing = shell(agent_env() + "ssh-add -L");
    EXPECT_EQ(listing.exitCode, 0);
    EXPECT_EQ(listing.out, listed);
    EXPECT_EQ(d.model.phase(), Phase::Unlocked);
    EXPECT_EQ(d.kd.presence.reasons.size(), prompts + 1);

    const QString dir = QString::fromStdString(key.dir.path().string());
    {
        QFile msg(dir + "/msg");
        ASSERT_TRUE(msg.open(QIODevice::WriteOnly));
        msg.write("the data to sign\n");
    }
    {
        QFile signers(dir + "/allowed");
        ASSERT_TRUE(signers.open(QIODevice::WriteOnly));
        signers.write(("me " + key.publicLine + "\n").toUtf8());
    }
    auto sign = [&] {
        QFile::remove(dir + "/msg.sig");
        return shell(agent_env() + "ssh-keygen -Y sign -U -f '" + key.path + ".pub' -n file '" + dir + "/msg' 2>/dev/null")
            .exitCode;
    };
    auto verifies = [&] {
        return shell("ssh-keygen -Y verify -f '" + dir + "/allowed' -I me -n file -s '" + dir + "/msg.sig' < '" + dir +
                     "/msg' >/dev/null 2>&1")
                   .exitCode == 0;
    };
    // Allow Once: signed, and the next one asks again.
    d.alerts.choices = {1, 1};
    EXPECT_EQ(sign(), 0);
    EXPECT_TRUE(verifies());
    ASSERT_EQ(d.alerts.shown.size(), 1);
    EXPECT_EQ(d.alerts.shown[0].title, "Use an SSH key?");
    EXPECT_TRUE(d.alerts.shown[0].message.startsWith("ssh-keygen wants to sign with " + vault + "/deploy.\n\nSHA256:"))
        << d.alerts.shown[0].message.toStdString();
    EXPECT_EQ(sign(), 0);
    EXPECT_EQ(d.alerts.shown.size(), 2);
    // Allow Until Locked: the next passes without asking, until the vault
    // locks and unlocks again.
    d.alerts.choices = {0};
    EXPECT_EQ(sign(), 0);
    EXPECT_EQ(sign(), 0);
    EXPECT_TRUE(verifies());
    EXPECT_EQ(d.alerts.shown.size(), 3);
    tb::testing::waitFor(d.model.lock());
    EXPECT_TRUE(tb::testing::waitFor(d.model.unlock()));
    // Asked again after the lock; Deny: ssh-keygen fails and writes nothing.
    d.alerts.choices = {2};
    EXPECT_NE(sign(), 0);
    EXPECT_EQ(d.alerts.shown.size(), 4);
    EXPECT_FALSE(QFile::exists(dir + "/msg.sig"));

    // The controller goes; one more request ends its last poll, which
    // serves nobody, and is then given up.
    d.services.reset();
    QProcess late;
    late.start("sh", {"-c", agent_env() + "ssh-keygen -Y sign -U -f '" + key.path + ".pub' -n file '" + dir +
                                "/msg' 2>/dev/null"});
    tb::testing::CoreCalls::settle();
    late.kill();
    late.waitForFinished();
    EXPECT_EQ(d.alerts.shown.size(), 4);
}

TEST(RealCoreServices, TheBrowserRegistrationWritesAndRemovesItsManifests) {
    if (tb::testing::ran_in_child_process()) return;
    Desktop d;
    ASSERT_TRUE(QFileInfo(d.at.bridge).isExecutable()) << d.at.bridge.toStdString();
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    const QString home = QDir::homePath();
    d.set("browserExtension", true);
    EXPECT_EQ(d.services->browserProblem(), std::nullopt);
    QFile script(run_dir() + "/browser-host.sh");
    ASSERT_TRUE(script.open(QIODevice::ReadOnly));
    const QString launcher = QString::fromUtf8(script.readAll());
    EXPECT_TRUE(launcher.contains("'" + d.at.bridge + "' '--socket' '" + run_dir() + "/bridge.sock' '--app' '" +
                                  d.at.app + "'"))
        << launcher.toStdString();
    // Under the XDG config folder (Chromium) and under HOME (Firefox).
    const QString chromium = config + "/chromium/NativeMessagingHosts";
    const QString firefox = home + "/.mozilla/native-messaging-hosts";
    auto manifests = [](const QString& folder) {
        return QDir(folder).entryList({"*.json"}, QDir::Files);
    };
    EXPECT_FALSE(manifests(chromium).isEmpty()) << chromium.toStdString();
    EXPECT_FALSE(manifests(firefox).isEmpty()) << firefox.toStdString();
    d.set("browserExtension", false);
    EXPECT_EQ(d.services->browserProblem(), std::nullopt);
    EXPECT_TRUE(manifests(chromium).isEmpty());
    EXPECT_TRUE(manifests(firefox).isEmpty());
}

QStringList entry_names(const AppModel& model) {
    QStringList out;
    for (const auto& e : model.entries()) out << e.raw().value("name").toString();
    return out;
}

// A save the window didn't make, as the bridge, AutoFill or the command
// line make them: a call of its own to the core while the window shows the
// vault. (The bridge itself answers only a registered browser's child, so
// this test can't drive it.)
TEST(RealCoreServices, ALoginSavedByAnotherCallerShowsInTheOpenWindow) {
    if (tb::testing::ran_in_child_process()) return;
    Desktop d;
    ASSERT_TRUE(d.model.loaded());
    const auto before = d.model.entries().size();

    tb::testing::call("secrets_set", {{"name", "forge.example"},
                                      {"value", "correct-horse-7"},
                                      {"username", "me@example.com"},
                                      {"url", "https://forge.example/login"}});

    // Nothing of the window asks: the core's change reaches it.
    EXPECT_TRUE(tb::testing::until([&] { return d.model.entries().size() == before + 1; }))
        << joined(entry_names(d.model));
    EXPECT_TRUE(entry_names(d.model).join(" ").contains("forge", Qt::CaseInsensitive))
        << joined(entry_names(d.model));

    // The controller goes, and one more change ends its last poll: every
    // call the case began is answered before it ends.
    Services::use(&d.kd.desk.services);
    d.services.reset();
    tb::testing::call("secrets_set", {{"name", "last"}, {"value", "x"}});
    tb::testing::CoreCalls::settle();
}

TEST(RealCoreServices, TheCommandLineSocketFollowsItsSwitch) {
    if (tb::testing::ran_in_child_process()) return;
    Desktop d;
    const QString socket = run_dir() + "/cli.sock";
    d.set("commandLineApp", true);
    EXPECT_EQ(d.services->cliProblem(), std::nullopt);
    struct stat st {};
    ASSERT_EQ(::stat(socket.toUtf8().constData(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    d.set("commandLineApp", false);
    EXPECT_FALSE(QFileInfo::exists(socket));
    EXPECT_EQ(d.services->cliProblem(), std::nullopt);
}

}  // namespace real_core_services_test
