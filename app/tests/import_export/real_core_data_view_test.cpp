// The Import and Export page over the real libtambrel, driven through its
// state with the fake dialogs: the Bitwarden CSV fixture imported twice, a
// KeePass database made by keepassxc-cli opened with its password, a .env
// file into the chosen vault, an encrypted export imported again, and a
// CSV export. No message logged meanwhile holds a secret. The core starts
// once per process, so each case runs in a process of its own.
#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <QTest>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <mutex>

#include "app_model.hpp"
#include "data_view.hpp"
#include "deadline.hpp"
#include "fake_save_dialogs.hpp"
#include "model_harness.hpp"
#include "paths.hpp"
#include "qt_testing.hpp"
#include "real_core_calls.hpp"
#include "real_desk.hpp"
#include "task_wait.hpp"
#include "checked.hpp"

using tb::testing::first_of;

namespace real_core_data_view_test {

using tb::app::DataView;
using tb::testing::FakeSaveDialogs;
using tb::testing::RealDesk;
using Stage = DataView::Stage;

namespace {

QString fixture(const char* name) {
    return QString::fromStdString(tb::testing::source_dir() + "/core/tests/fixtures/import/" + name);
}

// Every message Qt logs while it lives.
class LogWatch {
public:
    LogWatch() {
        current() = this;
        previous_ = qInstallMessageHandler(&LogWatch::handle);
    }
    ~LogWatch() {
        qInstallMessageHandler(previous_);
        current() = nullptr;
    }
    // The logged lines holding text.
    QStringList holding(const QString& text) const {
        std::lock_guard lock(mutex_);
        return lines_.filter(text);
    }

private:
    static LogWatch*& current() {
        static LogWatch* watch = nullptr;
        return watch;
    }
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message) {
        if (LogWatch* watch = current()) {
            std::lock_guard lock(watch->mutex_);
            watch->lines_ << message;
            if (watch->previous_) watch->previous_(type, context, message);
        }
    }
    mutable std::mutex mutex_;
    QStringList lines_;
    QtMessageHandler previous_ = nullptr;
};

struct Desk {
    RealDesk r;
    FakeSaveDialogs dialogs;
    tb::testing::TempDir dir;
    DataView page;

    Desk() {
        tb::testing::waitFor(r.model.refresh());
        page.setModel(&r.model);
    }
    QString path(const char* name) const { return QString::fromStdString((dir.path() / name).string()); }
    void open(const QString& file) { tb::testing::waitFor(page.open(file)); }
    void run() { tb::testing::waitFor(page.run()); }
    void look() { tb::testing::waitFor(page.look()); }
    // The Bitwarden fixture imported; false when that failed.
    bool importBitwarden() {
        open(fixture("bitwarden.csv"));
        run();
        return page.hasReport();
    }
    // The page's export saved at that path; the bytes written.
    QByteArray exportTo(const QString& format, const QString& to, const QString& password = {}) {
        page.setFormat(format);
        page.setExportPassword(password);
        tb::testing::waitFor(page.exportFile());
        EXPECT_EQ(page.problemText(), "");
        EXPECT_TRUE(dialogs.showing());
        if (!dialogs.showing()) return {};
        dialogs.answer(to);
        EXPECT_EQ(page.problemText(), "");
        QFile saved(to);
        EXPECT_TRUE(saved.open(QIODevice::ReadOnly)) << to.toStdString();
        return saved.readAll();
    }
    QStringList names() const {
        QStringList out;
        for (const auto& entry : r.model.entries()) out << entry.raw()["name"].toString();
        return out;
    }
    QString imported(qint64 added, qint64 unchanged) const {
        return QString("Added %1, updated 0, already here %2.").arg(added).arg(unchanged);
    }
};

// keepassxc-cli reading its answers from stdin; false when it failed or
// did not end in time.
bool keepassxc(const QStringList& arguments, const QByteArray& input) {
    QProcess tool;
    tool.start("keepassxc-cli", arguments);
    if (!tool.waitForStarted(int(tb::testing::wait_limit.count() * 1000))) return false;
    tool.write(input);
    tool.closeWriteChannel();
    if (!tool.waitForFinished(int(tb::testing::wait_limit.count() * 1000))) {
        tool.kill();
        tool.waitForFinished();
        return false;
    }
    EXPECT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
    return tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
}

}  // namespace

// Bitwarden's CSV is recognised, imported once, and found again whole.
TEST(RealCoreDataView, ABitwardenCsvImportsOnce) {
    if (tb::testing::ran_in_child_process()) return;
    Desk d;
    d.open(fixture("bitwarden.csv"));
    ASSERT_EQ(d.page.stage(), Stage::Ready) << d.page.problemText().toStdString();
    EXPECT_EQ(d.page.label(), "Bitwarden CSV");
    EXPECT_EQ(d.page.fileName(), "bitwarden.csv");
    EXPECT_TRUE(d.page.hasGroups());
    EXPECT_TRUE(d.page.plainText());
    const int count = d.page.count();
    ASSERT_GE(count, 3);
    d.run();
    EXPECT_EQ(d.page.report(), d.imported(count, 0)) << d.page.problemText().toStdString();
    EXPECT_EQ(d.page.stage(), Stage::Idle);
    EXPECT_TRUE(d.names().contains("GitLab"));
    EXPECT_TRUE(d.names().contains("Server notes"));
    EXPECT_EQ(d.page.items(), int(d.r.model.entries().size()));

    d.page.choose();
    EXPECT_FALSE(d.page.hasReport());
    d.dialogs.answer(fixture("bitwarden.csv"));
    ASSERT_TRUE(tb::testing::Harness::settle([&] { return d.page.stage() == Stage::Ready && !d.page.busy(); }));
    d.run();
    EXPECT_EQ(d.page.report(), d.imported(0, count));
}

// A KeePass database made by keepassxc-cli: the password step, a wrong
// password refused with the file kept, then the preview and the import.
TEST(RealCoreDataView, AKeePassDatabaseOpensWithItsPassword) {
    if (tb::testing::ran_in_child_process()) return;
    Desk d;
    const QString db = d.path("Passwords.kdbx");
    const QByteArray pw = "kdbx fixture pw";
    ASSERT_TRUE(keepassxc({"db-create", "-q", "-p", "-t", "100", db}, pw + "\n" + pw + "\n"));
    ASSERT_TRUE(keepassxc({"add", "-q", "-p", "-u", "erin", "--url", "https://kx.example/", db, "Mail login"},
                          pw + "\nmail secret\n"));
    ASSERT_TRUE(keepassxc({"add", "-q", "-p", "-u", "root", db, "Router"}, pw + "\nrouter secret\n"));

    d.open(db);
    ASSERT_EQ(d.page.stage(), Stage::Locked) << d.page.problemText().toStdString();
    EXPECT_EQ(d.page.label(), "KeePass database (.kdbx)");

    d.page.setPassword("not the password");
    d.look();
    EXPECT_TRUE(d.page.problemText().contains("wrong password for the KeePass database"))
        << d.page.problemText().toStdString();
    EXPECT_EQ(d.page.stage(), Stage::Locked);
    EXPECT_EQ(d.page.fileName(), "Passwords.kdbx");

    d.page.setPassword(QString::fromLatin1(pw));
    d.look();
    ASSERT_EQ(d.page.stage(), Stage::Ready) << d.page.problemText().toStdString();
    EXPECT_FALSE(d.page.hasProblem());
    EXPECT_EQ(d.page.count(), 2);
    EXPECT_FALSE(d.page.plainText());
    d.run();
    EXPECT_EQ(d.page.report(), d.imported(2, 0)) << d.page.problemText().toStdString();
    EXPECT_TRUE(d.names().contains("Mail login"));
    EXPECT_TRUE(d.names().contains("Router"));
}

// A .env file has no groups: it goes into the vault chosen under "Into".
TEST(RealCoreDataView, ADotEnvFileGoesIntoTheChosenVault) {
    if (tb::testing::ran_in_child_process()) return;
    Desk d;
    tb::testing::call("secrets_vault_create", {{"name", "Backend"}});
    tb::testing::waitFor(d.r.model.reload(false));
    QString backend;
    for (const auto& v : d.r.model.vaults())
        if (v.name == "Backend") backend = v.id;
    ASSERT_FALSE(backend.isEmpty());

    d.open(fixture("sample.env"));
    ASSERT_EQ(d.page.stage(), Stage::Ready) << d.page.problemText().toStdString();
    EXPECT_EQ(d.page.label(), ".env file");
    EXPECT_FALSE(d.page.hasGroups());
    EXPECT_FALSE(d.page.plainText());
    EXPECT_EQ(d.page.placeRows().size(), 2);
    EXPECT_EQ(d.page.target(), first_of(d.r.model.vaults()).id);
    d.page.setTarget(backend);
    const int count = d.page.count();
    d.run();
    EXPECT_EQ(d.page.report(), d.imported(count, 0)) << d.page.problemText().toStdString();
    int inBackend = 0;
    for (const auto& entry : d.r.model.entries()) {
        if (entry.vault().id != backend) continue;
        ++inBackend;
    }
    EXPECT_EQ(inBackend, count);
    EXPECT_TRUE(d.names().contains("DB_PASSWORD"));
}

// An encrypted export holds no password in the clear, and the page takes it
// back with its password: every item is already here. Nothing logged holds
// the export's password or an item's.
TEST(RealCoreDataView, AnEncryptedExportImportsAgain) {
    if (tb::testing::ran_in_child_process()) return;
    LogWatch log;
    Desk d;
    ASSERT_TRUE(d.importBitwarden()) << d.page.problemText().toStdString();
    const int items = int(d.r.model.entries().size());
    ASSERT_GE(items, 3);

    const QString password = "correct horse battery";
    const QString file = d.path("vault.tbexport");
    const QByteArray bytes = d.exportTo("tambrel", file, password);
    EXPECT_TRUE(d.dialogs.asked.back().startsWith("tambrel-export-")) << d.dialogs.asked.back().toStdString();
    EXPECT_TRUE(d.dialogs.asked.back().endsWith(".tbexport")) << d.dialogs.asked.back().toStdString();
    ASSERT_FALSE(bytes.isEmpty());
    // Texts long enough that ciphertext cannot hold them by chance (the
    // three bytes of "pw2" turned up in one export in a few thousand).
    for (const char* clear : {"JBSWY3DPEHPK3PXP", "gitlab.com", "note text", "Server notes"})
        EXPECT_FALSE(bytes.contains(clear)) << clear;
    struct stat st{};
    ASSERT_EQ(::stat(file.toLocal8Bit().constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_FALSE(d.page.hasExported());

    d.open(file);
    ASSERT_EQ(d.page.stage(), Stage::Locked) << d.page.problemText().toStdString();
    EXPECT_EQ(d.page.label(), "tambrel export (password-protected)");
    d.page.setPassword(password);
    d.look();
    ASSERT_EQ(d.page.stage(), Stage::Ready) << d.page.problemText().toStdString();
    EXPECT_EQ(d.page.count(), items);
    d.run();
    EXPECT_EQ(d.page.report(), d.imported(0, items)) << d.page.problemText().toStdString();

    EXPECT_TRUE(log.holding(password).isEmpty());
    EXPECT_TRUE(log.holding("pw2").isEmpty());
}

// A CSV export holds the logins' passwords as plain text.
TEST(RealCoreDataView, ACsvExportHoldsThePasswords) {
    if (tb::testing::ran_in_child_process()) return;
    LogWatch log;
    Desk d;
    ASSERT_TRUE(d.importBitwarden()) << d.page.problemText().toStdString();
    const QByteArray csv = d.exportTo("csv", d.path("out.csv"));
    EXPECT_TRUE(d.dialogs.asked.back().endsWith(".csv")) << d.dialogs.asked.back().toStdString();
    EXPECT_TRUE(csv.contains("GitLab"));
    EXPECT_TRUE(csv.contains("pw2"));
    EXPECT_TRUE(log.holding("pw2").isEmpty());
}

}  // namespace real_core_data_view_test
