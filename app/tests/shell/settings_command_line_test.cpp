// The command-line link on a folder of its own with a stub client: the
// states it reads, what install and remove change and leave alone, and the
// privileged path's script and outcomes.
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

#include "command_line_tool.hpp"
#include "testing.hpp"

namespace settings_command_line_test {

using tb::app::CommandLineTool;
using State = CommandLineTool::State;
namespace fs = std::filesystem;

namespace {

QString q(const fs::path& p) { return QString::fromStdString(p.string()); }

// With executable false the file keeps read and write alone: it is there but cannot be run, which
// the state test expects to read as Missing. The parent folders are made first because ofstream
// creates none.
void make_client(const fs::path& path, bool executable = true) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "#!/bin/sh\necho tambrel\n";
    fs::permissions(path, executable ? fs::perms::owner_all : fs::perms::owner_read | fs::perms::owner_write);
}

// A program folder with its client, a link folder, and the tool on them.
struct Desk {
    tb::testing::TempDir dir;
    fs::path app = dir.path() / "app";
    fs::path client = app / "helpers" / "tambrel";
    fs::path bin = dir.path() / "bin";
    fs::path link = bin / "tambrel";
    // Each script the tool hands to its runner lands here instead of being run, so an empty list
    // shows that the privileged path was not taken.
    QStringList scripts;
    // Returned for each script. The runner reads it at the moment of the call, so a test can
    // change it between two runs of the same tool.
    CommandLineTool::Outcome outcome;
    // The answer the tool gets on whether it may change the folder itself: true lets it act on the
    // link directly, false sends the change through the script runner.
    bool direct = true;

    Desk() {
        make_client(client);
        fs::create_directories(bin);
    }
    // Both lambdas hold this Desk's address, so the Desk must outlive the tool and stay where it
    // is. The tests declare the Desk first, which destroys the tool before it.
    std::unique_ptr<CommandLineTool> tool() {
        return std::make_unique<CommandLineTool>(
            CommandLineTool::Paths{q(client), q(link), q(bin)},
            [this](const QString& script) {
                scripts << script;
                return outcome;
            },
            nullptr, [this](const QString&) { return direct; });
    }
    QString target() const {
        // With an error_code, a missing link or a regular file gives an empty string here, where
        // the other overload would throw.
        std::error_code ec;
        return q(fs::read_symlink(link, ec));
    }
};

// Runs the script as the shell would, without asking anyone.
CommandLineTool::Outcome shell(const QString& script) {
    QProcess sh;
    sh.start("/bin/sh", {"-c", script});
    sh.waitForFinished();
    return {sh.exitCode(), QString::fromLocal8Bit(sh.readAllStandardError())};
}

}  // namespace

TEST(CommandLineToolState, ReadsTheLinkItFinds) {
    struct Case {
        const char* name;
        std::function<void(Desk&)> setup;
        State state;
    };
    const Case cases[] = {
        {"nothing there", [](Desk&) {}, State::NotInstalled},
        {"no client", [](Desk& d) { fs::remove(d.client); }, State::Missing},
        {"a client that is no program", [](Desk& d) { make_client(d.client, false); }, State::Missing},
        {"a folder as client", [](Desk& d) { fs::remove(d.client), fs::create_directory(d.client); }, State::Missing},
        {"a link to the client", [](Desk& d) { fs::create_symlink(d.client, d.link); }, State::Installed},
        {"through a linked folder",
         [](Desk& d) {
             // alias leads to app, so the link's text, alias/helpers/tambrel, differs from the
             // client's path while both name the same file. Comparing the strings alone would not
             // find them equal.
             fs::create_directory_symlink(d.app, d.dir.path() / "alias");
             fs::create_symlink(d.dir.path() / "alias" / "helpers" / "tambrel", d.link);
         },
         State::Installed},
        {"relative from the link's folder", [](Desk& d) { fs::create_symlink("../app/helpers/tambrel", d.link); },
         State::Installed},
        {"another copy's client",
         [](Desk& d) {
             // This client exists and can be run, yet it is not the one the tool was built with:
             // Stale covers another helpers/tambrel whether it is there or gone.
             make_client(d.dir.path() / "old" / "helpers" / "tambrel");
             fs::create_symlink(d.dir.path() / "old" / "helpers" / "tambrel", d.link);
         },
         State::Stale},
        {"a dangling link to a client", [](Desk& d) { fs::create_symlink("/gone/helpers/tambrel", d.link); }, State::Stale},
        {"a foreign link", [](Desk& d) { fs::create_symlink("/bin/sh", d.link); }, State::Other},
        {"a near-miss folder", [](Desk& d) { fs::create_symlink("/opt/myhelpers/tambrel", d.link); }, State::Other},
        {"a near-miss name", [](Desk& d) { fs::create_symlink("/opt/helpers/tambrel2", d.link); }, State::Other},
        {"a dangling foreign link", [](Desk& d) { fs::create_symlink("/gone/tambrel", d.link); }, State::Other},
        {"a regular file", [](Desk& d) { std::ofstream(d.link) << "mine"; }, State::Other},
    };
    for (const auto& c : cases) {
        Desk d;
        c.setup(d);
        EXPECT_EQ(d.tool()->state(), c.state) << c.name;
    }
}

TEST(CommandLineToolState, RefreshSignalsOnlyAChange) {
    Desk d;
    auto tool = d.tool();
    QSignalSpy changed(tool.get(), &CommandLineTool::stateChanged);
    // Three refreshes, one signal: the first finds no link, as at construction, the second finds
    // the new one, the third sees Installed again.
    tool->refresh();
    EXPECT_EQ(changed.size(), 0);
    fs::create_symlink(d.client, d.link);
    tool->refresh();
    tool->refresh();
    EXPECT_EQ(changed.size(), 1);
    EXPECT_EQ(tool->state(), State::Installed);
}

TEST(CommandLineToolLink, InstallUpdateAndRemoveDirectly) {
    Desk d;
    auto tool = d.tool();
    tool->install();
    EXPECT_EQ(tool->state(), State::Installed);
    EXPECT_EQ(d.target(), q(d.client));
    tool->remove();
    EXPECT_EQ(tool->state(), State::NotInstalled);
    // symlink_status looks at the link itself. A plain exists(link) follows it and would also say
    // false for a dangling link left behind.
    EXPECT_FALSE(fs::exists(fs::symlink_status(d.link)));
    // An older copy's link is replaced.
    fs::create_symlink("/gone/helpers/tambrel", d.link);
    tool->install();
    EXPECT_EQ(tool->state(), State::Installed);
    EXPECT_EQ(d.target(), q(d.client));
    // A missing folder is made first.
    fs::remove(d.link);
    // fs::remove takes a folder only when it is empty, so the link has to go first.
    fs::remove(d.bin);
    tool->install();
    EXPECT_EQ(tool->state(), State::Installed);
    EXPECT_TRUE(d.scripts.isEmpty());
    EXPECT_EQ(tool->problem(), std::nullopt);
}

TEST(CommandLineToolLink, AForeignFileOrLinkIsNeverTouched) {
    // Both routes are tried against both kinds of foreign entry, four runs in all. With direct
    // false, the empty script list shows that no change was even requested.
    for (bool direct : {true, false}) {
        for (bool file : {true, false}) {
            Desk d;
            d.direct = direct;
            if (file) std::ofstream(d.link) << "mine";
            else fs::create_symlink("/bin/sh", d.link);
            auto tool = d.tool();
            ASSERT_EQ(tool->state(), State::Other);
            tool->install();
            tool->remove();
            EXPECT_EQ(tool->state(), State::Other);
            EXPECT_TRUE(d.scripts.isEmpty());
            if (file) {
                std::ifstream in(d.link);
                std::string text;
                in >> text;
                EXPECT_EQ(text, "mine");
            } else {
                EXPECT_EQ(d.target(), "/bin/sh");
            }
        }
    }
}

TEST(CommandLineToolLink, NothingToDoLeavesTheProblem) {
    Desk d;
    d.direct = false;
    d.outcome = {1, "ln: failed"};
    auto tool = d.tool();
    tool->install();
    EXPECT_EQ(tool->problem(), "ln: failed");
    // The link appears without a refresh() to tell the tool. That install() sends no second script
    // shows it reads the link again before it acts.
    fs::create_symlink(d.client, d.link);
    tool->install();  // installed now: nothing happens
    EXPECT_EQ(tool->state(), State::Installed);
    EXPECT_EQ(tool->problem(), "ln: failed");
    EXPECT_EQ(d.scripts.size(), 1);
    // Missing client: neither runs.
    fs::remove(d.client);
    tool->install();
    tool->remove();
    EXPECT_EQ(tool->state(), State::Missing);
    EXPECT_EQ(d.scripts.size(), 1);
}

TEST(CommandLineToolPrivileged, TheScriptCarriesAQuoteIntact) {
    tb::testing::TempDir dir;
    // Unquoted, the shell would split this path at its blanks, expand $HOME and drop the double
    // quotes; the single quote would end a simply quoted string early.
    const fs::path client = dir.path() / "it's \"here\" $HOME" / "helpers" / "tambrel";
    make_client(client);
    const fs::path bin = dir.path() / "bin";
    const fs::path link = bin / "tambrel";
    QStringList scripts;
    CommandLineTool tool({q(client), q(link), q(bin)},
                         [&](const QString& script) {
                             scripts << script;
                             return shell(script);
                         },
                         nullptr, [](const QString&) { return false; });
    tool.install();
    ASSERT_EQ(scripts.size(), 1);
    const QString quotedClient = q(dir.path()) + "/it'\\''s \"here\" $HOME/helpers/tambrel";
    // bin does not exist yet, so mkdir -p has work to do, and && keeps ln from running if it
    // fails. Single quotes keep everything but the quote itself literal: that one is written as
    // '\'' which closes the string, adds an escaped quote and opens it again.
    EXPECT_EQ(scripts[0], "mkdir -p '" + q(bin) + "' && ln -sfn '" + quotedClient + "' '" + q(link) + "'");
    EXPECT_EQ(q(fs::read_symlink(link)), q(client));
    EXPECT_EQ(tool.state(), State::Installed);
    EXPECT_EQ(tool.problem(), std::nullopt);
    tool.remove();
    ASSERT_EQ(scripts.size(), 2);
    EXPECT_EQ(scripts[1], "rm -f '" + q(link) + "'");
    EXPECT_EQ(tool.state(), State::NotInstalled);
}

// Exit 0 and 126 leave no problem, whatever was printed. The other codes here show the trimmed
// output, or the fixed sentence if nothing but blanks was printed, as for 127 with a blank and a
// line break.
TEST(CommandLineToolPrivileged, OutcomesAndTheirProblemTexts) {
    struct Case {
        int exitCode;
        const char* output;
        std::optional<QString> problem;
    };
    const Case cases[] = {
        {126, "", std::nullopt},
        {126, "Error executing command as another user: Request dismissed", std::nullopt},
        {127, "Error executing command as another user: Not authorized\n",
         "Error executing command as another user: Not authorized"},
        {127, "", "Couldn't change /usr/local/bin."},
        {127, " \n", "Couldn't change /usr/local/bin."},
        {1, "ln: cannot create", "ln: cannot create"},
        {-1, "", "Couldn't change /usr/local/bin."},
        {0, "a warning", std::nullopt},
    };
    for (const auto& c : cases) {
        Desk d;
        d.direct = false;
        auto tool = d.tool();
        // An earlier failure goes when the next run starts.
        d.outcome = {1, "earlier"};
        tool->install();
        d.outcome = {c.exitCode, c.output};
        tool->install();
        EXPECT_EQ(tool->problem(), c.problem) << c.exitCode << " " << c.output;
        // No script really runs here, so the link is still absent. The state follows the disk and
        // not the exit code, which is why exit 0 gives NotInstalled too and why the second
        // install() had something to do.
        EXPECT_EQ(tool->state(), State::NotInstalled);
    }
}

TEST(CommandLineToolPaths, SameAndQuoted) {
    tb::testing::TempDir dir;
    make_client(dir.path() / "a" / "b");
    // l is a link to a, so /l/b and /a/b are one file reached by two paths.
    fs::create_directory_symlink(dir.path() / "a", dir.path() / "l");
    const QString root = q(dir.path());
    struct Case {
        QString a, b;
        bool same;
    };
    const Case cases[] = {
        {root + "/a/b", root + "/a/b", true},
        {root + "/l/b", root + "/a/b", true},
        {root + "/a/./b", root + "/a/b", true},
        {root + "/a/../a/b", root + "/a/b", true},
        {root + "/a//b", root + "/a/b", true},
        {root + "/a/b", root + "/a/c", false},
        {root + "/a/B", root + "/a/b", false},
        {root + "/gone/x", root + "/gone/x", true},
    };
    for (const auto& c : cases) EXPECT_EQ(CommandLineTool::same(c.a, c.b), c.same) << c.a.toStdString();
    EXPECT_EQ(CommandLineTool::quoted("/a b/c"), "'/a b/c'");
    EXPECT_EQ(CommandLineTool::quoted("it's"), "'it'\\''s'");
    // Two quotes and no other text: each becomes the four characters '\'' between the outer pair,
    // ten characters in all.
    EXPECT_EQ(CommandLineTool::quoted("''"), "''\\'''\\'''");
}

TEST(CommandLineToolPaths, TheClientIsBesideTheProgram) {
    const auto paths = CommandLineTool::Paths::system();
    EXPECT_EQ(paths.client, QCoreApplication::applicationDirPath() + "/helpers/tambrel");
    EXPECT_EQ(paths.link, "/usr/local/bin/tambrel");
    EXPECT_EQ(paths.folder, "/usr/local/bin");
    EXPECT_EQ(tb::app::command_line_client(), paths.client);
}

}  // namespace settings_command_line_test
