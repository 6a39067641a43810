/*
 * Checks how the native messaging host is registered with browsers: which folders a browser list
 * selects, the exact manifests and launcher script written there, and how both are read back or
 * removed. The Registration fixture points HOME at a temporary folder and clears the two other
 * variables, so paths are worked out from the test's own environment. Several tests follow the
 * whole chain, where write_launcher makes the script, register_host puts its path into manifests,
 * and registered_launcher or unregister finds those again. One test passes in RecordingOps to see
 * the order of file operations and to make a chosen step fail.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "browser/registration.hpp"
#include "recording_ops.hpp"
#include "testing.hpp"
#include "checked.hpp"

using tb::testing::error_in;

namespace tb::browser::registration_test {
namespace {

namespace fs = std::filesystem;
namespace reg = registration;

// A file that can't be opened reads as an empty string, so a missing file shows up as a text
// mismatch. Binary mode keeps the bytes as they are.
std::string file_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The stream is a temporary and is closed at the end of the statement, so the text is in the file
// before the next line of a test reads it.
void put_file(const fs::path& path, std::string_view text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// An environment variable set (or unset) for the test, put back after.
class EnvVar {
public:
    // The old value is copied, because the pointer from getenv may become invalid once the
    // variable is set. The name is kept as a pointer and must outlive the object, which string
    // literals do.
    EnvVar(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        set(value);
    }
    ~EnvVar() { set(old_ ? old_->c_str() : nullptr); }
    void set(const char* value) {
        if (value) ::setenv(name_, value, 1);
        else ::unsetenv(name_);
    }

private:
    const char* name_;
    // Empty when the variable was not set, which is different from being set to an empty text; the
    // destructor then unsets it.
    std::optional<std::string> old_;
};

// A temporary home without XDG_CONFIG_HOME or extra extension ids.
class Registration : public ::testing::Test {
protected:
    // Must stay the first member: home_var takes its path during construction. Members are
    // destroyed in reverse order, so the environment is put back while home still exists.
    testing::TempDir home;
    EnvVar home_var{"HOME", home.path().c_str()};
    EnvVar xdg{"XDG_CONFIG_HOME", nullptr};
    EnvVar extra_ids{"TAMBREL_EXTENSION_IDS", nullptr};

    // The base folder for Chromium style browsers as long as XDG_CONFIG_HOME is unset.
    fs::path config() const { return home.path() / ".config"; }
    static std::string manifest_name() { return std::string(reg::host_name) + ".json"; }
};

const std::vector<std::string> own_ids{std::string(reg::chromium_extension_id)};

TEST_F(Registration, AllWritesOneManifestPerFolderInTableOrder) {
    testing::TempDir other;
    // The second round sets XDG_CONFIG_HOME, which moves the Chromium style folders but not
    // Firefox's, as that one hangs directly off the home folder.
    for (bool with_xdg : {false, true}) {
        if (with_xdg) xdg.set(other.path().c_str());
        const fs::path cfg = with_xdg ? other.path() : config();
        auto written = reg::register_host("/opt/tb/browser-host.sh", "all", own_ids);
        ASSERT_TRUE(written) << written.error().chain();
        // The order matters, since the vectors are compared whole. Opera has one entry here: the
        // Chrome folder it would also use is already covered by chrome.
        const std::vector<std::pair<std::string, fs::path>> want{
            {"chrome", cfg / "google-chrome/NativeMessagingHosts" / manifest_name()},
            {"chromium", cfg / "chromium/NativeMessagingHosts" / manifest_name()},
            {"edge", cfg / "microsoft-edge/NativeMessagingHosts" / manifest_name()},
            {"brave", cfg / "BraveSoftware/Brave-Browser/NativeMessagingHosts" / manifest_name()},
            {"vivaldi", cfg / "vivaldi/NativeMessagingHosts" / manifest_name()},
            {"arc", cfg / "Arc/User Data/NativeMessagingHosts" / manifest_name()},
            {"opera", cfg / "opera/NativeMessagingHosts" / manifest_name()},
            {"firefox", home.path() / ".mozilla/native-messaging-hosts" / manifest_name()},
        };
        EXPECT_EQ(*written, want) << with_xdg;
        for (const auto& [browser, path] : want) {
            auto m = json::Value::parse(file_text(path));
            EXPECT_EQ(m["path"], "/opt/tb/browser-host.sh") << path;
            // The two kinds of manifest name their permitted extensions under different keys, and
            // each must carry its own key and not the other's.
            EXPECT_EQ(m.contains("allowed_extensions"), browser == "firefox") << path;
            EXPECT_EQ(m.contains("allowed_origins"), browser != "firefox") << path;
        }
    }
}

TEST_F(Registration, BrowserListsAreSplitTrimmedAndMatchedExactly) {
    struct Case {
        const char* list;
        std::vector<std::string> browsers;  // of the targets, in order
        const char* err;
    };
    // Opera stands for two folders, its own and Chrome's, and a folder already taken is dropped.
    // So "chrome,opera" gives one target each, while "opera,chrome" gives two named opera and none
    // named chrome. Blank entries are ignored, and an empty list is no error. The word all counts
    // just as the entire list, without spaces, and the first unknown name is the one reported.
    const Case cases[] = {
        {" chrome , ,firefox", {"chrome", "firefox"}, nullptr},
        {"chrome,opera", {"chrome", "opera"}, nullptr},
        {"opera,chrome", {"opera", "opera"}, nullptr},
        {"firefox,firefox", {"firefox"}, nullptr},
        {"", {}, nullptr},
        {" all", {}, "unknown browser all"},
        {"all,chrome", {}, "unknown browser all"},
        {"Chrome", {}, "unknown browser Chrome"},
        {"chrome,safari,Edge", {}, "unknown browser safari"},
        {"chrome;firefox", {}, "unknown browser chrome;firefox"},
    };
    for (const auto& c : cases) {
        auto t = reg::targets(c.list);
        if (c.err) {
            ASSERT_FALSE(t) << c.list;
            EXPECT_EQ(t.error().text(), c.err) << c.list;
            EXPECT_EQ(t.error().kind(), Error::Kind::Other) << c.list;
            continue;
        }
        ASSERT_TRUE(t) << c.list << ": " << t.error().chain();
        std::vector<std::string> names;
        for (const auto& target : *t) names.emplace_back(target.browser);
        EXPECT_EQ(names, c.browsers) << c.list;
    }
    // Opera's own folder, then Chrome's under Opera's name when Chrome is not
    // listed before it.
    auto opera = reg::targets("opera").value();
    ASSERT_EQ(opera.size(), 2u);
    EXPECT_EQ(opera[0].folder, config() / "opera/NativeMessagingHosts");
    EXPECT_EQ(opera[1].folder, config() / "google-chrome/NativeMessagingHosts");
    // A trailing slash names the same folder.
    xdg.set((config().string() + "/").c_str());
    // Two targets and not three: Chrome's folder is still recognized as the one Opera would add.
    EXPECT_EQ(reg::targets("chrome,opera").value().size(), 2u);
}

// With a root given, browsers of one kind share a folder and are not merged: chrome and opera both
// yield /r/NativeMessagingHosts. Opera also adds no second target here, so three names give three
// targets.
TEST_F(Registration, ARootFolderGivesOneFolderPerKindUnmerged) {
    const fs::path root = "/r";
    auto t = reg::targets("chrome,opera,firefox", root).value();
    ASSERT_EQ(t.size(), 3u);
    EXPECT_EQ(t[0].folder, root / "NativeMessagingHosts");
    EXPECT_EQ(t[1].folder, root / "NativeMessagingHosts");
    EXPECT_EQ(t[2].folder, root / "native-messaging-hosts");
    EXPECT_TRUE(t[2].firefox);
    EXPECT_FALSE(t[1].firefox);
}

// The files are compared byte by byte, so key order, indentation and the lack of a final newline
// are all fixed. The ids passed in appear in the Chromium manifest, while Firefox gets its own
// extension id whatever the list holds.
TEST_F(Registration, ManifestsArePrettySortedAndEndAtTheBrace) {
    const std::vector<std::string> ids{"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", "pppppppppppppppppppppppppppppppp"};
    auto written = reg::register_host("/l/browser-host.sh", "chromium,firefox", ids).value();
    ASSERT_EQ(written.size(), 2u);
    EXPECT_EQ(file_text(written[0].second),
              "{\n"
              "  \"allowed_origins\": [\n"
              "    \"chrome-extension://aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa/\",\n"
              "    \"chrome-extension://pppppppppppppppppppppppppppppppp/\"\n"
              "  ],\n"
              "  \"description\": \"tambrel vault\",\n"
              "  \"name\": \"app.tambrel.bridge\",\n"
              "  \"path\": \"/l/browser-host.sh\",\n"
              "  \"type\": \"stdio\"\n"
              "}");
    EXPECT_EQ(file_text(written[1].second),
              "{\n"
              "  \"allowed_extensions\": [\n"
              "    \"bridge@tambrel.app\"\n"
              "  ],\n"
              "  \"description\": \"tambrel vault\",\n"
              "  \"name\": \"app.tambrel.bridge\",\n"
              "  \"path\": \"/l/browser-host.sh\",\n"
              "  \"type\": \"stdio\"\n"
              "}");
    // Bytes that are not UTF-8 become U+FFFD in the path.
    auto m = reg::host_manifest(fs::path("/l/\xff/browser-host.sh"), false, ids);
    // One bad byte turns into the three bytes that encode U+FFFD in UTF-8.
    EXPECT_EQ(m["path"], "/l/\xEF\xBF\xBD/browser-host.sh");
}

TEST_F(Registration, AFolderThatCannotBeMadeStopsWithTheManifestsSoFar) {
    // A plain file with the name of the parent folder makes creating the folder fail, whatever
    // rights the test runs with.
    put_file(config() / "microsoft-edge", "a file where the folder goes");
    auto r = reg::register_host("/l/browser-host.sh", "chrome,edge,firefox", own_ids);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), Error::Kind::Io);
    // Chrome comes before the failing entry and its manifest is kept, not rolled back. Firefox
    // comes after it and is not begun, so even its parent folder is absent.
    EXPECT_TRUE(fs::exists(config() / "google-chrome/NativeMessagingHosts" / manifest_name()));
    EXPECT_FALSE(fs::exists(home.path() / ".mozilla"));
}

TEST_F(Registration, TheRegisteredLauncherIsTheFirstReadablePath) {
    ASSERT_TRUE(reg::register_host("/b/browser-host.sh", "vivaldi", own_ids));
    ASSERT_TRUE(reg::register_host("/c/browser-host.sh", "firefox", own_ids));
    // With "all" the table order decides, and vivaldi precedes firefox there. A written list is
    // searched in its own order, so the next line finds the other launcher.
    EXPECT_EQ(reg::registered_launcher("all"), "/b/browser-host.sh");
    EXPECT_EQ(reg::registered_launcher("firefox,vivaldi"), "/c/browser-host.sh");
    // Not JSON, not an object, a path that is no text: skipped.
    put_file(config() / "google-chrome/NativeMessagingHosts" / manifest_name(), "{not json");
    put_file(config() / "chromium/NativeMessagingHosts" / manifest_name(), "[\"/x\"]");
    put_file(config() / "microsoft-edge/NativeMessagingHosts" / manifest_name(), "{\"path\": 7}");
    put_file(config() / "BraveSoftware/Brave-Browser/NativeMessagingHosts" / manifest_name(), "{\"path\": null}");
    // The four spoiled manifests belong to browsers ahead of vivaldi in the table, so the search
    // has to step over each of them to get here.
    EXPECT_EQ(reg::registered_launcher("all"), "/b/browser-host.sh");
    EXPECT_EQ(reg::registered_launcher("chrome,chromium,edge,brave"), std::nullopt);
    // An unknown browser gives no launcher and no error, whereas unregister reports the name.
    EXPECT_EQ(reg::registered_launcher("nope"), std::nullopt);
}

TEST_F(Registration, UnregisterRemovesWhatItFindsAndKeepsTheLauncher) {
    // Having nothing to remove is a success with an empty list.
    auto none = reg::unregister("all");
    ASSERT_TRUE(none) << none.error().chain();
    EXPECT_TRUE(none->empty());
    auto launcher = reg::write_launcher(home.path() / "run", "/usr/bin/tambrel-bridge", {}).value();
    auto written = reg::register_host(launcher, "chrome,firefox", own_ids).value();
    auto removed = reg::unregister("all").value();
    ASSERT_EQ(removed.size(), 2u);
    // The removed paths come in table order, which here equals the order of writing.
    EXPECT_EQ(removed[0], written[0].second);
    EXPECT_EQ(removed[1], written[1].second);
    EXPECT_FALSE(fs::exists(written[0].second));
    EXPECT_TRUE(fs::exists(launcher));
    EXPECT_EQ(error_in(reg::unregister("Chrome")).text(), "unknown browser Chrome");
}

// What the shell runs for "/bin/sh <launcher> args…", one argument a line.
std::string run_launcher(const fs::path& launcher, const char* args) {
    // The launcher path is put in single quotes and so must not contain one. args is pasted in as
    // shell text, so the caller can quote in it: x 'y z' arrives as two arguments.
    std::string cmd = "/bin/sh '" + launcher.string() + "' " + args;
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return "<popen failed>";
    std::string out;
    char buf[256];
    while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    ::pclose(p);
    return out;
}

TEST_F(Registration, TheLauncherPassesItsArgumentsThenTheBrowsers) {
    // The quote and the spaces in the path would break the script if the launcher did not quote
    // the program.
    const fs::path program = home.path() / "it's here" / "print args";
    // Brackets and one line for each argument make the boundaries visible, so an argument split at
    // a space shows as two lines.
    put_file(program, "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]\\n' \"$a\"; done\n");
    ::chmod(program.c_str(), 0755);
    auto launcher = reg::write_launcher(home.path() / "run",
                                        program, {"--socket", "/r/bridge.sock", "--app", "/opt/o'neil app/tambrel"});
    ASSERT_TRUE(launcher) << launcher.error().chain();
    EXPECT_EQ(*launcher, home.path() / "run/browser-host.sh");
    struct stat st{};
    ASSERT_EQ(::stat(launcher->c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    // Within single quotes a quote is written by closing them, adding an escaped quote and opening
    // them again, so it's becomes 'it'\''s'. The quoted "$@" at the end hands on the browser's
    // arguments unsplit, after the fixed ones.
    EXPECT_EQ(file_text(*launcher), "#!/bin/sh\nexec '" + home.path().string() +
                                        "/it'\\''s here/print args' '--socket' '/r/bridge.sock' '--app' "
                                        "'/opt/o'\\''neil app/tambrel' \"$@\"\n");
    EXPECT_EQ(run_launcher(*launcher, "x 'y z' \"it's\""),
              "[--socket]\n[/r/bridge.sock]\n[--app]\n[/opt/o'neil app/tambrel]\n[x]\n[y z]\n[it's]\n");
    // Reading back must undo the quoting and give the plain path, not the text found in the
    // script.
    EXPECT_EQ(reg::launcher_program(*launcher), program);
    // Written again over the old one.
    launcher = reg::write_launcher(home.path() / "run", program, {});
    // None of the old fixed arguments may remain after the shorter script replaces the longer one.
    EXPECT_EQ(run_launcher(*launcher, "a"), "[a]\n");
    EXPECT_EQ(reg::launcher_program(*launcher), program);
}

// The launcher and each manifest are written as every other file is: a
// temporary beside it in its final mode, forced to disk, renamed over the
// old one and the folder forced; a step that fails leaves the old file
// whole, never a cut one.
TEST_F(Registration, LauncherAndManifestsAreWrittenAtomically) {
    testing::RecordingOps ops;
    // Cuts off whatever follows .tmp in a recorded name, so the expected calls need not know the
    // full name of the temporary file.
    ops.name_as = [](std::string name) {
        auto at = name.find(".tmp");
        return at == std::string::npos ? name : name.substr(0, at) + ".tmp";
    };
    auto launcher = reg::write_launcher(home.path() / "run", "/usr/bin/tambrel-bridge", {}, ops);
    ASSERT_TRUE(launcher) << launcher.error().chain();
    const auto json = manifest_name(), tmp = std::string(reg::host_name) + ".tmp";
    // The unlink clears a leftover temporary, which would otherwise make the exclusive open fail.
    // The file is synced before the rename, so that after a crash the final name can't stand for
    // contents that never reached the disk; syncing the folder then makes the rename itself last.
    std::vector<std::string> want = {"unlink browser-host.tmp", "open browser-host.tmp excl",
                                     "fchmod browser-host.tmp 755", "write browser-host.tmp",
                                     "fsync browser-host.tmp", "close browser-host.tmp",
                                     "rename browser-host.tmp browser-host.sh", "open dir", "fsync dir", "close dir"};
    // Compares just the last calls, as others may come before the write. The min keeps the start
    // inside the vector when fewer calls were recorded, and the comparison then fails cleanly.
    auto tail = [&](std::size_t n) {
        return std::vector<std::string>(ops.calls.end() - static_cast<std::ptrdiff_t>(std::min(n, ops.calls.size())),
                                        ops.calls.end());
    };
    EXPECT_EQ(tail(want.size()), want);
    // Cleared so that the launcher's calls can't be taken for the manifest's.
    ops.calls.clear();
    ASSERT_TRUE(reg::register_host(*launcher, "chromium", own_ids, std::nullopt, ops));
    want = {"unlink " + tmp, "open " + tmp + " excl", "fchmod " + tmp + " 644", "write " + tmp, "fsync " + tmp,
            "close " + tmp, "rename " + tmp + " " + json, "open dir", "fsync dir", "close dir"};
    EXPECT_EQ(tail(want.size()), want);

    const fs::path manifest = config() / "chromium/NativeMessagingHosts" / json;
    const std::string old_launcher = file_text(*launcher), old_manifest = file_text(manifest);
    // Each of these steps comes before the new file takes the final name. The fsync entry names
    // the temporary file, because the folder is synced too, and by then the old file has already
    // been replaced.
    for (const char* step : {"write", "fsync browser-host.tmp", "rename"}) {
        SCOPED_TRACE(step);
        ops.fail_at = step;
        EXPECT_FALSE(reg::write_launcher(home.path() / "run", "/opt/other/tambrel-bridge", {"--x"}, ops));
        EXPECT_EQ(file_text(*launcher), old_launcher);
        EXPECT_EQ(reg::launcher_program(*launcher), fs::path("/usr/bin/tambrel-bridge"));
    }
    ops.fail_at = "rename";
    EXPECT_FALSE(reg::register_host("/elsewhere/browser-host.sh", "chromium", own_ids, std::nullopt, ops));
    EXPECT_EQ(file_text(manifest), old_manifest);
    struct stat st{};
    // The modes are read from the real files, so after the failed attempts the old launcher must
    // still be executable and the manifest readable by others.
    ASSERT_EQ(::stat(launcher->c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    ASSERT_EQ(::stat(manifest.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
}

// The program a launcher runs is read back only from the form it is
// written in.
TEST_F(Registration, TheLaunchersProgramIsReadBackFromItsOwnForm) {
    const auto path = home.path() / "browser-host.sh";
    struct Case {
        std::string text;
        std::optional<fs::path> program;
    };
    // The fixed first line and a closed, nonempty quoted path are required. What follows the
    // closing quote is not: the third row ends there and is still accepted. The second row undoes
    // the quote escape and gives /a/it's/b.
    const Case cases[] = {
        {"#!/bin/sh\nexec '/usr/lib/tambrel/tambrel-bridge' '--socket' '/r' \"$@\"\n", "/usr/lib/tambrel/tambrel-bridge"},
        {"#!/bin/sh\nexec '/a/it'\\''s/b' \"$@\"\n", "/a/it's/b"},
        {"#!/bin/sh\nexec '/a/b'", "/a/b"},
        {"#!/bin/sh\nexec '/a/b", std::nullopt},
        {"#!/bin/sh\nexec ''", std::nullopt},
        {"#!/bin/sh\nexec /a/b", std::nullopt},
        {"#!/bin/bash\nexec '/a/b'", std::nullopt},
        {"exec '/a/b'", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& row : cases) {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << row.text;
        EXPECT_EQ(reg::launcher_program(path), row.program) << row.text;
    }
    // A missing file gives the same empty result as a text of the wrong form.
    EXPECT_EQ(reg::launcher_program(home.path() / "missing.sh"), std::nullopt);
}

TEST_F(Registration, ExtensionIdsAreSortedOnceAndChecked) {
    const std::string a(32, 'a'), p(32, 'p');
    const std::string own(reg::chromium_extension_id);
    struct Case {
        std::vector<std::string> app;
        std::optional<std::string> env;
        std::vector<std::string> ids;
        // Holds the rejected id alone, and the rest of the message is added in the loop. Empty
        // means that the row succeeds.
        std::string err;
    };
    // The own id is part of every successful result, and ids from the app and from the variable
    // are merged with it, sorted and freed of duplicates: p, a, p gives a, own, p. Blank pieces of
    // the variable are dropped. The failing ids are one letter short, one too long, past the
    // letter p or in upper case, and ids from the variable are held to the same rule.
    const Case cases[] = {
        {{}, std::nullopt, {own}, ""},
        {{p, a, p}, std::nullopt, {a, own, p}, ""},
        {{own}, " , " , {own}, ""},
        {{}, " " + a + " ,," + p + ",", {a, own, p}, ""},
        {{std::string(31, 'a')}, std::nullopt, {}, std::string(31, 'a')},
        {{std::string(33, 'a')}, std::nullopt, {}, std::string(33, 'a')},
        {{std::string(31, 'a') + "q"}, std::nullopt, {}, std::string(31, 'a') + "q"},
        {{"A" + std::string(31, 'a')}, std::nullopt, {}, "A" + std::string(31, 'a')},
        {{}, "bad", {}, "bad"},
    };
    for (const auto& c : cases) {
        // Set or unset for each row, so that no value carries over from the row before.
        extra_ids.set(c.env ? c.env->c_str() : nullptr);
        auto r = reg::extension_ids(c.app);
        if (!c.err.empty()) {
            ASSERT_FALSE(r) << c.err;
            EXPECT_EQ(r.error().text(), c.err + " is not a Chrome extension id (32 letters a\u2013p)");
            continue;
        }
        ASSERT_TRUE(r) << r.error().chain();
        EXPECT_EQ(*r, c.ids);
    }
    // A duplicate is in the manifest once.
    extra_ids.set(nullptr);
    // The last row left the variable at "bad", so without the reset above this call would fail.
    // The two origins counted below are the id a, given twice, and the own id.
    auto ids = reg::extension_ids({a, a}).value();
    auto m = reg::host_manifest("/l", false, ids);
    EXPECT_EQ(m["allowed_origins"].size(), 2u);
}

}  // namespace
}  // namespace tb::browser::registration_test
