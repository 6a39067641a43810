// The "tambrel:" link handler in a temporary HOME, with the real xdg-mime:
// the entry written when missing or different, the claim made when no
// handler is set or the one set is a stale entry of ours, and a handler
// the user chose left alone; the real program started again with a link
// hands it to the waiting web sign-in and exits 0.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QCoroTask>
#include <QProcess>
#include <QScopeGuard>
#include <gtest/gtest.h>
#include <map>
#include <sys/stat.h>

#include "fake_url_opener.hpp"
#include "link_handler.hpp"
#include "paths.hpp"
#include "single_instance.hpp"
#include "task_wait.hpp"
#include "testing.hpp"
#include "tool_run.hpp"
#include "web_signin.hpp"

namespace link_handler_test {

using tb::app::LinkHandler;
using Claim = LinkHandler::Claim;

namespace {

// Sets or clears variables for one case and puts them back afterwards.
class ScopedEnvironment {
public:
    void set(const char* name, const QString& value) {
        remember(name);
        qputenv(name, value.toUtf8());
    }
    void clear(const char* name) {
        remember(name);
        qunsetenv(name);
    }
    ~ScopedEnvironment() {
        for (const auto& [name, value] : saved_)
            value ? qputenv(name.c_str(), *value) : qunsetenv(name.c_str());
    }

private:
    void remember(const char* name) {
        if (saved_.contains(name)) return;
        saved_[name] = qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt;
    }
    std::map<std::string, std::optional<QByteArray>> saved_;
};

struct Home {
    tb::testing::TempDir dir;
    ScopedEnvironment env;
    QString root = QString::fromStdString(dir.path().string());
    // The program the entry names: a file that exists.
    QString program = root + "/bin/tambrel";

    Home() {
        env.set("HOME", root);
        env.set("XDG_DATA_HOME", root + "/data");
        env.set("XDG_CONFIG_HOME", root + "/config");
        env.set("XDG_DATA_DIRS", root + "/system");
        // xdg-mime picks among entries in the shell's sort order.
        env.set("LC_ALL", "C");
        for (const char* name : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID"})
            env.clear(name);
        write(program, "#!/bin/sh\n");
    }
    static void write(const QString& path, const QByteArray& text) {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        // xdg-mime passes over an entry whose program it can't run.
        file.setPermissions(file.permissions() | QFile::ExeOwner);
    }
    QString entryPath() const { return root + "/data/applications/io.tambrel.Tambrel.desktop"; }
    QByteArray entryText() const {
        QFile file(entryPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    QByteArray mimeApps() const {
        QFile file(root + "/config/mimeapps.list");
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // Another entry for the scheme in the user's own applications.
    void addEntry(const QString& name, const QString& exec) const {
        write(root + "/data/applications/" + name,
              ("[Desktop Entry]\nType=Application\nName=Other\nExec=" + exec + "\nMimeType=x-scheme-handler/tambrel;\n")
                  .toUtf8());
    }
    static QString mime(const QStringList& arguments) {
        QProcess p;
        p.start("xdg-mime", arguments);
        EXPECT_TRUE(p.waitForFinished(20000));
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        return QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
    }
    static std::string handler() { return mime({"query", "default", "x-scheme-handler/tambrel"}).toStdString(); }
    static void choose(const QString& name) { mime({"default", name, "x-scheme-handler/tambrel"}); }
};

}  // namespace

TEST(LinkHandler, EntryNamesTheProgramOnItsExecLine) {
    EXPECT_EQ(LinkHandler::entry("/opt/tambrel/tambrel"),
              "[Desktop Entry]\nType=Application\nName=Tambrel\nExec=/opt/tambrel/tambrel %u\n"
              "Terminal=false\nMimeType=x-scheme-handler/tambrel;\n");
    const struct {
        QString program, exec;
    } rows[] = {
        {"/x/100%/tambrel", R"(Exec=/x/100%%/tambrel %u)"},
        // Quoted only for the reserved characters.
        {"/home/a b/tambrel", R"(Exec="/home/a b/tambrel" %u)"},
        {"/x/a&b/tambrel", R"(Exec="/x/a&b/tambrel" %u)"},
        {"/x/a b%/tambrel", R"(Exec="/x/a b%%/tambrel" %u)"},
        {R"(/x/"q"/tambrel)", R"(Exec="/x/\\"q\\"/tambrel" %u)"},
        {"/x/$HOME/`id`/tambrel", R"(Exec="/x/\\$HOME/\\`id\\`/tambrel" %u)"},
        {R"(/x/back\slash)", R"(Exec="/x/back\\\\slash" %u)"},
    };
    for (const auto& r : rows)
        EXPECT_TRUE(LinkHandler::entry(r.program).split('\n').contains(r.exec))
            << r.program.toStdString() << "\n" << LinkHandler::entry(r.program).toStdString();
    // A line break would start a key of its own.
    EXPECT_EQ(LinkHandler::entry("/x/\nExec=/bin/evil"), "");
    EXPECT_EQ(LinkHandler::entry("/x/\rtambrel"), "");
}

TEST(LinkHandler, WritesTheEntryWhenMissingOrDifferentAndXdgMimeNamesIt) {
    Home home;
    ASSERT_EQ(Home::handler(), "");
    const auto first = LinkHandler::install(home.program);
    EXPECT_TRUE(first.wrote);
    EXPECT_EQ(home.entryText(), LinkHandler::entry(home.program).toUtf8());
    EXPECT_EQ(Home::handler(), "io.tambrel.Tambrel.desktop");

    // The same program again: nothing to write, the claim kept.
    const auto again = LinkHandler::install(home.program);
    EXPECT_FALSE(again.wrote);
    EXPECT_EQ(again.claim, Claim::Kept);

    // A program that moved rewrites the entry.
    const QString moved = home.root + "/other/tambrel";
    Home::write(moved, "#!/bin/sh\n");
    EXPECT_TRUE(LinkHandler::install(moved).wrote);
    EXPECT_EQ(home.entryText(), LinkHandler::entry(moved).toUtf8());
    EXPECT_EQ(Home::handler(), "io.tambrel.Tambrel.desktop");
}

TEST(LinkHandler, KeepsAHandlerTheUserChoseAndReplacesAStaleOneOfOurs) {
    struct Case {
        const char* name;
        QString entry;  // empty: the chosen name has no entry anywhere
        QString exec;   // @ stands for the home folder
        Claim claim;
        QString named;  // what xdg-mime names afterwards; empty: the chosen one
    };
    const QString ours = "io.tambrel.Tambrel.desktop";
    const Case cases[] = {
        {"another program's entry", "other.desktop", "/bin/true %u", Claim::Kept, ""},
        // xdg-mime itself passes over an entry whose program is gone; the
        // user's choice stays written.
        {"another program's entry whose program is gone", "other.desktop", "/nowhere/other %u", Claim::Kept, ours},
        {"a name with no entry", "", "", Claim::Kept, ours},
        {"an entry of ours whose program exists", "io.tambrel.Tambrel.Devel.desktop", "@/bin/tambrel %u", Claim::Kept, ""},
        {"an entry of ours whose program is gone", "io.tambrel.Tambrel.Devel.desktop", "/nowhere/tambrel %u",
         Claim::Set, ours},
        // Only our own name counts as ours.
        {"a near name whose program is gone", "io.tambrel.Tambrel-old.desktop", "/nowhere/tambrel %u", Claim::Kept, ""},
        {"an entry of ours, quoted, whose program is gone", "io.tambrel.Tambrel.Old.desktop", R"("/nowhere/a \\$b/tambrel" %u)",
         Claim::Set, ours},
        // Written as LinkHandler::entry writes it.
        {"an entry of ours, quoted, whose program exists", "io.tambrel.Tambrel.Old.desktop", R"("@/bin/a \\$b \\\\ c" %u)",
         Claim::Kept, ""},
    };
    for (const auto& c : cases) {
        Home home;
        const QString chosen = c.entry.isEmpty() ? QString("gone.desktop") : c.entry;
        Home::write(home.root + "/bin/a $b \\ c", "#!/bin/sh\n");
        QString exec = c.exec;
        if (!c.entry.isEmpty()) home.addEntry(c.entry, exec.replace('@', home.root));
        Home::choose(chosen);
        const auto out = LinkHandler::install(home.program);
        EXPECT_TRUE(out.wrote) << c.name;
        EXPECT_EQ(out.claim, c.claim) << c.name;
        EXPECT_EQ(Home::handler(), (c.named.isEmpty() ? chosen : c.named).toStdString()) << c.name;
        // A kept choice stays written as the user made it.
        if (c.claim == Claim::Kept) {
            EXPECT_TRUE(home.mimeApps().contains("x-scheme-handler/tambrel=" + chosen.toUtf8())) << c.name;
        }
    }
}

TEST(LinkHandler, AnEntryFolderThatCannotBeWrittenClaimsNothing) {
    Home home;
    // A file where the applications folder would be.
    Home::write(home.root + "/data/applications", "");
    const auto out = LinkHandler::install(home.program);
    EXPECT_FALSE(out.wrote);
    EXPECT_EQ(out.claim, Claim::Failed);
    EXPECT_EQ(Home::handler(), "");
}

TEST(LinkHandler, ASecondStartHandsItsLinkToTheWaitingRunAndExits) {
    Home home;
    const QString runtime = home.root + "/run";
    ASSERT_EQ(::mkdir(runtime.toUtf8().constData(), 0700), 0);
    home.env.set("XDG_RUNTIME_DIR", runtime);
    tb::testing::RecordingUrlOpener opener;
    tb::app::UrlOpener::use(&opener);
    const auto restore = qScopeGuard([] { tb::app::UrlOpener::use(nullptr); });
    tb::app::SingleInstance first(runtime);
    ASSERT_EQ(first.claim({"tambrel"}), tb::app::SingleInstance::Claim::First) << first.problem().toStdString();
    tb::app::WebSignIn web(nullptr);
    int handedOver = 0;
    QObject::connect(&first, &tb::app::SingleInstance::arguments, &web, [&](const QStringList& later) {
        ++handedOver;
        web.handOver(later);
    });
    const QString program = QString::fromStdString(tb::testing::build_dir() + "/bin/tambrel");
    const QString link = "tambrel://signed-in?state=s1&token=t0k";

    // With no run waiting the link is dropped.
    auto early = tb::testing::run_tool(program, {"tambrel://signed-in?state=s0&token=old"});
    // A start that did not end hands nothing over: the waits below would
    // only wait for a link that never comes.
    ASSERT_FALSE(early.hung);
    EXPECT_EQ(early.exitCode, 0);
    EXPECT_EQ(handedOver, 1);
    EXPECT_FALSE(web.waiting());

    auto run = web.run(QUrl("https://web.example/sign-in"), "tambrel");
    ASSERT_TRUE(web.waiting());
    for (const QString& sent : {link, QString("tambrel://signed-in?state=s2&token=late")}) {
        auto later = tb::testing::run_tool(program, {"--background", sent});
        ASSERT_FALSE(later.hung) << sent.toStdString();
        EXPECT_EQ(later.exitCode, 0) << sent.toStdString();
    }
    EXPECT_EQ(handedOver, 3);
    EXPECT_FALSE(web.waiting());
    const auto got = tb::testing::waitFor(std::move(run));
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got, link);
}

}  // namespace link_handler_test
