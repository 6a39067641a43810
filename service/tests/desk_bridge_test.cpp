/*
 * Tests the desktop bridge from both sides: the Unix socket "bridge.sock", which answers
 * length-prefixed JSON requests, and the registration that lets a browser start the bridge
 * program. The Bridge fixture makes the test program count as the bridge, so its tests talk to the
 * socket directly and compare replies, queued events and the activity log. The Register fixture
 * points HOME at a temporary folder, so manifests are written and removed there. The last two
 * tests join both halves: they register the built bridge, start it through the launcher, and check
 * which peers get an answer and which are closed and noted. In every test the server has to be
 * started before the first connect.
 */
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>

#include "book.hpp"
#include "deadline.hpp"
#include "desk_fixture.hpp"
#include "paths.hpp"
#include "peers.hpp"
#include "test_server.hpp"
#include "unprivileged.hpp"

// Handed to posix_spawn in Piped, so a spawned launcher sees this process's environment, including
// the variables the Register fixture has changed.
extern char** environ;

namespace tb::service::desk_test::bridge_test {
namespace {

namespace fs = std::filesystem;
using secrets::ItemKind;
using secrets::SecretsBook;

// A file that cannot be opened reads as an empty string, so the result alone does not tell a
// missing file from an empty one.
std::string bytes_of(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Puts the body's length in front as four bytes in the machine's own byte order, which is also
// what the Python scripts below do with "=I". The body "{}" becomes 02 00 00 00 and then the two
// characters on a little-endian machine. The body need not be valid JSON, which lets a test send a
// broken one in a correct frame.
std::string frame_of(std::string_view body) {
    const auto n = static_cast<std::uint32_t>(body.size());
    std::string out(reinterpret_cast<const char*>(&n), 4);
    out += body;
    return out;
}
std::string frame(const json::Value& v) { return frame_of(v.dump()); }

// One reply frame, or "<closed>" when the server closed first.
std::string read_frame(int fd) {
    auto head = read_n(fd, 4);
    // Fewer than four bytes means the peer closed before a whole length arrived. The marker is not
    // valid JSON, so a caller that parses it gets a discarded value and not a reply that looks
    // real.
    if (head.size() < 4) return "<closed>";
    std::uint32_t n = 0;
    // Copied byte by byte because the string's buffer need not be aligned for a 32-bit read.
    std::memcpy(&n, head.data(), 4);
    return read_n(fd, n);
}

// Copies the queue and leaves it as it is, so a later call still sees the earlier events and tests
// can count how many were added in all.
json::Value events_now() {
    return desk().events.with([](auto& q) {
        json::Value out = json::Value::array();
        for (const auto& e : q) out.push_back(e);
        return out;
    });
}

// The bridge server on this data folder's socket, and one connection to it.
class Bridge : public Desk {
protected:
    void SetUp() override {
        // The base fixture comes first because the steps after it use its service. The socket is
        // connected to last, once the server has been started.
        Desk::SetUp();
        c.create_vault();
        // The socket answers only the bridge program, so without this the direct connections of
        // these tests would be closed, as the end of the last test shows.
        bridge_is_this_program(c.service());
        c.must("desktop_bridge_start");
        fd = connect_to(run_path("bridge.sock"));
        ASSERT_GE(fd, 0);
    }
    // Runs even when an assertion in SetUp failed, and then fd may still be -1.
    void TearDown() override {
        if (fd >= 0) ::close(fd);
        Desk::TearDown();
    }

    json::Value ask(const json::Value& request) { return ask_on(fd, request); }
    // Sends one request and blocks until its reply, so requests on one connection never overlap
    // here. Parsing does not throw: a connection closed early gives "<closed>", which is discarded
    // and shown as the failure text.
    static json::Value ask_on(int fd, const json::Value& request) {
        write_all(fd, frame(request));
        auto text = read_frame(fd);
        auto v = json::Value::parse(text, nullptr, false);
        EXPECT_FALSE(v.is_discarded()) << text;
        return v;
    }
    void add_login(std::string name, std::string url, std::string password) {
        auto added = c.service().edit_book([&](SecretsBook& book) -> Outcome<void> {
            auto id = book.create_vault("Web");
            // create_vault gives no id once a vault named "Web" exists, and the existing one is
            // then looked up by name. A second call in the same test therefore adds to the same
            // vault.
            auto& vault = book.projects.at(id ? *id : book.project("Web").value()->manifest.id);
            auto& data = vault.env_data_mut(vault.store().value());
            auto item = secrets::SecretItem::make(password);
            item.kind = ItemKind::password;
            item.url = url;
            item.id = ItemId::random();
            // The login's name is the key, so adding the same name twice replaces the first entry
            // and leaves one login.
            data.items.insert_or_assign(name, std::move(item));
            return {};
        });
        // A failed assertion leaves only this helper; the calling test goes on.
        ASSERT_TRUE(added) << added.error().chained();
    }
    // Needs at least one login in an open vault, since it takes the first hit of a search without
    // a query. The search itself adds an entry to the activity log, which tests that count entries
    // have to allow for.
    std::string first_login_id() {
        auto r = ask({{"id", 1}, {"type", "search"}});
        return r["ok"][0]["id"].get<std::string>();
    }

    int fd = -1;
};

// The id comes back as it was sent, be it a number, a string or an object, and as null when the
// request had none. A locked vault's greeting leaves out "signed_in" and "logins"; after the
// unlock both appear, and the two logins added give a count of 2.
TEST_F(Bridge, HelloTellsTheVaultStateAndEchoesTheId) {
    c.must("lock");
    EXPECT_EQ(ask({{"id", 7}, {"type", "hello"}}).dump(),
              R"({"id":7,"ok":{"app":true,"locked":true,"passphrase":false,"vault":true,"version":"0.1.0"}})");
    EXPECT_EQ(ask({{"type", "hello"}})["id"], nullptr);
    EXPECT_EQ(ask({{"id", {{"n", 1}}}, {"type", "hello"}})["id"], (json::Value{{"n", 1}}));
    c.must("unlock", {{"vault_key", c.vault_key()}});
    add_login("GitHub", "https://github.com", "pw1");
    add_login("Mail", "https://mail.example", "pw2");
    EXPECT_EQ(ask({{"id", "x"}, {"type", "hello"}}),
              (json::Value{{"id", "x"},
                           {"ok",
                            {{"app", true}, {"locked", false}, {"passphrase", false}, {"vault", true},
                             {"version", "0.1.0"}, {"signed_in", false}, {"logins", 2}}}}));
}

TEST_F(Bridge, LockAndUnlockQueueTheirRequests) {
    c.must("lock");
    // Asking twice queues two events: repeated requests are not merged. The reply is "pending"
    // because the bridge only passes the wish on, and the vault is still locked when it answers.
    EXPECT_EQ(ask({{"id", 1}, {"type", "unlock"}})["ok"], (json::Value{{"locked", true}, {"pending", true}}));
    EXPECT_EQ(ask({{"id", 2}, {"type", "unlock"}})["ok"], (json::Value{{"locked", true}, {"pending", true}}));
    // A lock request is queued even though the vault is locked already.
    EXPECT_EQ(ask({{"id", 3}, {"type", "lock"}})["ok"], (json::Value{{"locked", true}}));
    const json::Value unlock_request{{"type", "unlock_request"}, {"source", "browser"}};
    EXPECT_EQ(events_now(), json::Value::array({unlock_request, unlock_request,
                                                {{"type", "lock_request"}, {"source", "browser"}}}));
    c.must("unlock", {{"vault_key", c.vault_key()}});
    // An unlock request on an open vault is answered at once without "pending" and queues nothing,
    // so the count stays at the three events from before.
    EXPECT_EQ(ask({{"id", 4}, {"type", "unlock"}})["ok"], (json::Value{{"locked", false}}));
    EXPECT_EQ(events_now().size(), 3u);
}

// The message is the fixed text followed by the request's type. A missing type and one that is not
// a string both leave that part empty, and types are matched by case, so "Hello" is not the
// greeting.
TEST_F(Bridge, UnknownTypesAreNamedInTheError) {
    struct Case {
        json::Value request;
        std::string message;
    };
    const Case cases[] = {
        {{{"id", 1}}, "unknown request "},
        {{{"id", 1}, {"type", 7}}, "unknown request "},
        {{{"id", 1}, {"type", "Hello"}}, "unknown request Hello"},
        {{{"id", 1}, {"type", "check_login"}, {"url", "https://a.example"}}, ""},
    };
    for (const auto& row : cases) {
        auto r = ask(row.request);
        if (row.message.empty()) continue;
        EXPECT_EQ(r, (json::Value{{"id", 1}, {"error", {{"code", "unknown"}, {"message", row.message}}}}))
            << row.request.dump();
    }
    // A frame that is no object is a request without a type.
    EXPECT_EQ(ask(json::Value::array({1}))["error"]["message"], "unknown request ");
}

TEST_F(Bridge, SyncRunsTheVaultSync) {
    c.must("lock");
    EXPECT_EQ(ask({{"id", 1}, {"type", "sync"}}),
              (json::Value{{"id", 1}, {"error", {{"code", "locked"}, {"message", "tambrel is locked"}}}}));
    // Sync needs an open vault and a signed-in account, so the unlock and the login against the
    // local test server both come before the second request.
    c.must("unlock", {{"vault_key", c.vault_key()}});
    testing::TestServer server;
    c.must("login_dev", {{"server", server.base()}, {"email", "ana@example.com"}, {"device_name", "desk"}});
    auto r = ask({{"id", 2}, {"type", "sync"}});
    ASSERT_TRUE(r.contains("ok")) << r.dump();
    EXPECT_EQ(r["ok"]["report"]["synced"], true) << r.dump();
    // The same greeting field is false before a login, so this shows that the bridge reads the
    // live session state.
    EXPECT_EQ(ask({{"id", 3}, {"type", "hello"}})["ok"]["signed_in"], true);
}

TEST_F(Bridge, EveryRequestThatDidSomethingIsLoggedWithItsPageOnly) {
    add_login("GitHub", "https://github.com", "hunter2");
    const std::string id = first_login_id();
    auto log = c.must("desktop_activity");
    // The one entry is the search made by first_login_id; adding the login through the service
    // left none.
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0]["kind"], "browser_search");
    EXPECT_EQ(log[0]["detail"], "");
    // The login belongs to github.com, so a page of another site is refused and nothing reaches
    // the log.
    auto bad = ask({{"id", 1}, {"type", "fill"}, {"url", "https://other.example"}, {"login", id}});
    EXPECT_EQ(bad["error"]["code"], "not_allowed");
    EXPECT_EQ(c.must("desktop_activity").size(), 1u) << "a refused fill did nothing";
    struct Case {
        json::Value request;
        std::string kind, detail;
    };
    // The detail is the page address from "url", or from "origin" for a lock. The search row uses
    // the password itself as its query to show that the query is not logged. The lock row stands
    // last but would not disturb the others, since it only queues a request.
    const Case cases[] = {
        {{{"type", "fill"}, {"url", "https://github.com/login"}, {"login", id}}, "browser_fill", "https://github.com/login"},
        {{{"type", "reveal"}, {"url", "https://github.com/"}, {"login", id}}, "browser_reveal", "https://github.com/"},
        {{{"type", "logins"}, {"url", "https://github.com"}}, "browser_logins", "https://github.com"},
        {{{"type", "search"}, {"query", "hunter2"}}, "browser_search", ""},
        {{{"type", "lock"}, {"origin", "https://github.com"}}, "browser_lock", "https://github.com"},
    };
    for (const auto& row : cases) {
        auto r = ask(row.request);
        EXPECT_TRUE(r.contains("ok")) << r;
        log = c.must("desktop_activity");
        // The newest entry comes first, so index 0 belongs to the request just sent.
        EXPECT_EQ(log[0]["kind"], row.kind) << r;
        EXPECT_EQ(log[0]["detail"], row.detail) << r;
        EXPECT_EQ(log.dump().find("hunter2"), std::string::npos) << "no value is logged: " << log;
    }
    // Still answered after the lock row above, because the vault stays open until the queued lock
    // request is acted on. The username is empty since add_login sets none.
    auto r = ask({{"id", 2}, {"type", "fill"}, {"url", "https://github.com/login"}, {"login", id}});
    EXPECT_EQ(r, (json::Value{{"id", 2}, {"ok", {{"password", "hunter2"}, {"username", ""}}}}));
    // A greeting tells nothing and is not logged.
    const auto before = c.must("desktop_activity").size();
    (void)ask({{"id", 3}, {"type", "hello"}});
    EXPECT_EQ(c.must("desktop_activity").size(), before);
}

TEST_F(Bridge, AFrameOverTheLimitEndsTheConnectionWithoutAReply) {
    // Kept to show that the refused frame leaves the vault file unchanged byte for byte.
    const auto before = bytes_of(c.service().vault_file());
    // The length says one byte more than 1 MiB; the server stops there,
    // before any body byte.
    const std::uint32_t n = (1u << 20) + 1;
    // Sends the length 1048577 and nothing after it. A server that waited for the body would leave
    // the next read hanging, so an immediate end proves the length alone was enough.
    write_all(fd, std::string_view(reinterpret_cast<const char*>(&n), 4));
    EXPECT_EQ(read_to_end(fd), "");
    EXPECT_EQ(bytes_of(c.service().vault_file()), before);
    // Broken JSON too; another connection is still served.
    int second = connect_to(run_path("bridge.sock"));
    // The length fits the eight bytes sent, so it is the JSON that fails and not the framing.
    write_all(second, frame_of("{\"type\":"));
    EXPECT_EQ(read_to_end(second), "");
    ::close(second);
    // A fresh connection shows that the two dropped ones did not stop the server.
    int third = connect_to(run_path("bridge.sock"));
    EXPECT_EQ(ask_on(third, {{"id", 1}, {"type", "lock"}})["ok"]["locked"], true);
    ::close(third);
}

// All requests are written before any reply is read, so they are outstanding together. Each
// connection sends its own index as the id, and getting that index back shows that replies do not
// cross over between connections.
TEST_F(Bridge, ManyConnectionsFillingAtOnceAreAllAnswered) {
    add_login("GitHub", "https://github.com", "hunter2");
    const std::string id = first_login_id();
    std::vector<int> fds;
    // As many as the server keeps of one peer, the fixture's own included.
    const int many = static_cast<int>(desktop_api::most_per_peer) - 1;
    for (int i = 0; i < many; ++i) {
        fds.push_back(connect_to(run_path("bridge.sock")));
        ASSERT_GE(fds.back(), 0) << i;
    }
    for (int i = 0; i < many; ++i)
        write_all(fds[i], frame(json::Value{{"id", i}, {"type", "fill"}, {"url", "https://github.com"}, {"login", id}}));
    for (int i = 0; i < many; ++i) {
        auto r = json::Value::parse(read_frame(fds[i]), nullptr, false);
        EXPECT_EQ(r["id"], i);
        EXPECT_EQ(r["ok"]["password"], "hunter2") << i;
        ::close(fds[i]);
    }
}

// Without a vault file "vault" is false; a service that is not the
// process-wide one any more closes without reading.
TEST_F(Desk, TheBridgeWithoutAVaultAndWithoutACore) {
    bridge_is_this_program(c.service());
    c.must("desktop_bridge_start");
    int fd = connect_to(run_path("bridge.sock"));
    ASSERT_GE(fd, 0);
    write_all(fd, frame(json::Value{{"id", 1}, {"type", "hello"}}));
    // With no vault file the greeting still says "locked", so "vault" is the field that tells a
    // missing vault from a locked one.
    EXPECT_EQ(read_frame(fd), R"({"id":1,"ok":{"app":true,"locked":true,"passphrase":false,"vault":false,"version":"0.1.0"}})");
    ::close(fd);
    // Stands in for a service that is no longer current: the socket still accepts connections, but
    // the request gets no reply.
    cabi::SERVICE.store(nullptr);
    fd = connect_to(run_path("bridge.sock"));
    ASSERT_GE(fd, 0);
    // The server may have closed already: no SIGPIPE, and a reset is fine.
    const std::string hello = frame(json::Value{{"id", 2}, {"type", "hello"}});
    (void)::send(fd, hello.data(), hello.size(), MSG_NOSIGNAL);
    const std::string got = read_to_end(fd);
    EXPECT_TRUE(got.empty() || got == "<error>") << got;
    ::close(fd);
    // Put back before the fixture tears down, so that code run after this test finds the service
    // again.
    cabi::SERVICE.store(&c.service());
}

// ---- browser host registration ----

class EnvVar {
public:
    // Sets a variable for the object's lifetime, or removes it when value is null. The old value
    // is copied because the pointer from getenv may become invalid once the environment changes.
    // The name is kept as a bare pointer, so it must outlive the object, as the string literals
    // used here do.
    EnvVar(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) ::setenv(name, value, 1);
        else ::unsetenv(name);
    }
    // A variable that did not exist before is removed again and not left as an empty one.
    ~EnvVar() {
        if (old_) ::setenv(name_, old_->c_str(), 1);
        else ::unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

class Register : public Desk {
protected:
    // Declared before home_var, which needs its path. Members are destroyed in reverse order, so
    // HOME gets its old value back before the folder goes away.
    testing::TempDir home;
    EnvVar home_var{"HOME", home.path().c_str()};
    // Unset so that Chrome's manifests land under HOME's ".config", where the tests look for them,
    // and not in a folder taken from the developer's own environment.
    EnvVar xdg{"XDG_CONFIG_HOME", nullptr};
    EnvVar ids{"TAMBREL_EXTENSION_IDS", nullptr};

    // Creates a placeholder file at a plausible path. Registering checks that the program exists
    // and does not run it, so these contents are enough for the tests that only look at files. The
    // temporary stream is closed at the end of its statement, so the file is complete on return.
    fs::path bridge_program() {
        auto p = home.path() / "app" / "tambrel-bridge";
        fs::create_directories(p.parent_path());
        std::ofstream(p) << "#!/bin/sh\n";
        return p;
    }
    json::Value registered() { return c.must("desktop_bridge_status")["registered"]; }
};

TEST_F(Register, RegisterWritesTheLauncherAndTheManifests) {
    EXPECT_EQ(registered(), false);
    const auto program = bridge_program();
    auto written = c.must("desktop_browser_register", {{"bridge", program.string()},
                                                       {"app", "/opt/Tambrel"},
                                                       {"browsers", "chrome,firefox"},
                                                       {"extension_ids", {std::string(32, 'b'), 5}}});
    const fs::path chrome = home.path() / ".config/google-chrome/NativeMessagingHosts/app.tambrel.bridge.json";
    const fs::path firefox = home.path() / ".mozilla/native-messaging-hosts/app.tambrel.bridge.json";
    EXPECT_EQ(written, json::Value::array({{{"browser", "chrome"}, {"manifest", chrome.string()}},
                                           {{"browser", "firefox"}, {"manifest", firefox.string()}}}));
    const std::string launcher = run_path("browser-host.sh");
    // The launcher uses exec, so the bridge takes over the shell's process and stays a direct
    // child of the browser. The closing "$@" passes on the arguments the browser adds, such as the
    // extension's origin.
    EXPECT_EQ(bytes_of(launcher), "#!/bin/sh\nexec '" + program.string() + "' '--socket' '" +
                                      run_path("bridge.sock") + "' '--app' '/opt/Tambrel' \"$@\"\n");
    auto manifest = json::Value::parse(bytes_of(chrome));
    EXPECT_EQ(manifest["path"], launcher);
    EXPECT_EQ(manifest["allowed_origins"].size(), 2u);
    // Only "all" counts: Chrome and Firefox alone are not registered.
    EXPECT_EQ(registered(), true);
    // An empty app path drops the '--app' option altogether, and registering again rewrites the
    // existing launcher.
    c.must("desktop_browser_register", {{"bridge", program.string()}, {"app", ""}});
    EXPECT_EQ(bytes_of(launcher),
              "#!/bin/sh\nexec '" + program.string() + "' '--socket' '" + run_path("bridge.sock") + "' \"$@\"\n");
    EXPECT_EQ(registered(), true);
    EXPECT_EQ(c.must("desktop_browser_unregister"), nullptr);
    EXPECT_FALSE(fs::exists(chrome));
    EXPECT_FALSE(fs::exists(firefox));
    // Unregistering removes the manifests only; the launcher stays in the data folder, and the
    // status goes by the manifests.
    EXPECT_TRUE(fs::exists(launcher));
    EXPECT_EQ(registered(), false);
}

// A missing "bridge" and one of the wrong type give the same error. Browser names are matched by
// case, so "Chrome" is unknown where "chrome" is accepted.
TEST_F(Register, RefusalsNameWhatIsWrong) {
    struct Case {
        json::Value params;
        std::string error;
    };
    const std::string program = bridge_program().string();
    const Case cases[] = {
        {json::Value::object(), "bridge"},
        {{{"bridge", 7}}, "bridge"},
        {{{"bridge", program + ".missing"}}, program + ".missing is missing from the app"},
        {{{"bridge", program}, {"browsers", "Chrome"}}, "unknown browser Chrome"},
        {{{"bridge", program}, {"extension_ids", {"short"}}},
         "short is not a Chrome extension id (32 letters a\u2013p)"},
    };
    for (const auto& row : cases) {
        auto a = c.call("desktop_browser_register", row.params);
        EXPECT_EQ(a.error(), row.error) << row.params.dump();
    }
    // The refusals come before any manifest is written, so not even the folder for one exists.
    EXPECT_FALSE(fs::exists(home.path() / ".config"));
}

TEST_F(Register, ALauncherOfAnotherDataFolderIsLeftAlone) {
    // A second data folder under the same HOME: both services share the places for manifests, but
    // each has its own launcher.
    test::Computer other;
    other.must("desktop_browser_register", {{"bridge", bridge_program().string()}});
    EXPECT_EQ(registered(), false);
    // Succeeds without removing anything, because the manifest names the other folder's launcher.
    EXPECT_EQ(c.must("desktop_browser_unregister"), nullptr);
    const fs::path chrome = home.path() / ".config/google-chrome/NativeMessagingHosts/app.tambrel.bridge.json";
    ASSERT_TRUE(fs::exists(chrome));
    EXPECT_EQ(other.must("desktop_bridge_status")["registered"], true);
    // The launcher path as a manifest may hold it, compared by components.
    const std::string dir = c.dir().string();
    struct Case {
        std::string path;
        bool inside;
    };
    // The path has to lie inside this data folder after ".." and doubled slashes are resolved.
    // "-old" shares the folder's text as a prefix but is a different component, and
    // "/../elsewhere" begins with the folder yet leads out of it. Comparing plain strings would
    // get both wrong.
    const Case cases[] = {
        {dir + "/run/browser-host.sh", true},
        {dir + "/run/../run/browser-host.sh", true},
        {dir + "//run/browser-host.sh", true},
        {dir + "-old/run/browser-host.sh", false},
        {dir + "/../elsewhere/browser-host.sh", false},
        {fs::path(dir).parent_path().string(), false},
        {"run/browser-host.sh", false},
    };
    for (const auto& row : cases) {
        std::ofstream(chrome) << json::Value{{"path", row.path}}.dump();
        EXPECT_EQ(registered(), row.inside) << row.path;
    }
}

}  // namespace
}  // namespace tb::service::desk_test::bridge_test

namespace tb::service::desk_test::bridge_test {
namespace {

// A process with pipes on its standard input and output.
struct Piped {
    pid_t pid = -1;
    int in = -1, out = -1;
    explicit Piped(const std::string& program) {
        int to[2], from[2];
        // Close-on-exec keeps the parent's pipe ends out of the child; dup2 clears the flag on the
        // copies at 0 and 1. If the child inherited the write end of its own input, it would never
        // see that input end, and end() would wait in vain.
        if (::pipe2(to, O_CLOEXEC) != 0 || ::pipe2(from, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, to[0], 0);
        posix_spawn_file_actions_adddup2(&actions, from[1], 1);
        std::string arg0 = program;
        char* argv[] = {arg0.data(), nullptr};
        // posix_spawn returns an error number and may leave pid unset on failure, so -1 marks that
        // there is nothing to wait for.
        if (::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ) != 0) pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(to[0]);
        ::close(from[1]);
        in = to[1];
        out = from[0];
    }
    // Closes its input and waits for it to end; its exit status.
    int end() {
        // Closing the input first is what tells the child to stop; waiting before that would
        // block. Each handle is swapped for -1 as it is used, so the destructor does nothing after
        // an explicit call.
        if (in >= 0) ::close(std::exchange(in, -1));
        int status = -1;
        if (pid > 0)
            tb::testing::within("the bridge to end once its input closed",
                                [&] { ::waitpid(std::exchange(pid, -1), &status, 0); });
        if (out >= 0) ::close(std::exchange(out, -1));
        // Gives -1 for a child killed by a signal. It does so too when there was no child to wait
        // for, since the initial status of -1 does not count as a normal exit.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    ~Piped() { end(); }
};

// Connects to the bridge socket, sends a search and prints "answered" or
// "closed"; with "hide" it first makes itself undumpable.
constexpr const char* plain_script = R"(import ctypes, socket, struct, sys
if sys.argv[2] == "hide":
    ctypes.CDLL(None).prctl(4, 0, 0, 0, 0)
c = socket.socket(socket.AF_UNIX)
c.connect(sys.argv[1])
body = b'{"id":1,"type":"search"}'
try:
    c.sendall(struct.pack("=I", len(body)) + body)
    got = c.recv(4)
except (BrokenPipeError, ConnectionResetError):
    got = b""
print("answered" if got else "closed")
)";

// Starts the launcher as a browser starts its host, with the extension's
// origin, sends one hello and prints the reply, or "closed".
constexpr const char* browser_script = R"(import struct, subprocess, sys
p = subprocess.Popen([sys.argv[1], "chrome-extension://hfdmkcbopgknlaejimcbidfeapognmlo/"],
                     stdin=subprocess.PIPE, stdout=subprocess.PIPE)
body = b'{"id":1,"type":"hello"}'
p.stdin.write(struct.pack("=I", len(body)) + body)
p.stdin.flush()
head = p.stdout.read(4)
print(p.stdout.read(struct.unpack("=I", head)[0]).decode() if len(head) == 4 else "closed")
p.stdin.close()
p.wait()
)";

// Run without privileges, as the other peers of the bridge socket are.
TEST_F(Register, OnlyABrowserThatWasRegisteredStartsTheBridge) {
    if (testing::ran_as_nobody()) return;
    c.create_vault();
    const auto bridge = fs::path(testing::build_dir()) / "bin" / "tambrel-bridge";
    ASSERT_TRUE(fs::exists(bridge)) << bridge;
    c.must("desktop_bridge_start");
    testing::TempDir tmp;
    const auto script = tmp.path() / "browser.py";
    std::ofstream(script) << browser_script;
    // Two copies of Python: the browser's program, and one of its name in
    // another folder.
    const fs::path python = fs::canonical("/usr/bin/python3");
    // Both copies have the same content and file name, so only the full path can tell them apart.
    for (const char* folder : {"browser", "elsewhere"}) {
        fs::create_directories(tmp.path() / folder);
        fs::copy_file(python, tmp.path() / folder / "chromium");
        fs::permissions(tmp.path() / folder / "chromium", fs::perms::owner_all);
    }
    const std::string browser = (tmp.path() / "browser" / "chromium").string();
    // Two browser names share one program path, and "chrome" has none. That is why registering
    // only "firefox" still lets the program in, while registering only "chrome" shuts it out.
    desk().browser_programs.with([&](auto& b) {
        b = std::vector<std::pair<std::string, std::string>>{{"chromium", browser}, {"firefox", browser}};
    });
    struct Case {
        const char* what;
        std::string runs;        // the program that starts the launcher
        const char* registered;  // the browsers given manifests
        bool answered;
    };
    const Case cases[] = {
        {"the browser's program", browser, "chromium", true},
        {"another browser that was registered", browser, "firefox", true},
        {"a copy of its name elsewhere", (tmp.path() / "elsewhere" / "chromium").string(), "chromium", false},
        {"a plain script", python.string(), "chromium", false},
        {"the browser's program, another browser registered", browser, "chrome", false},
    };
    for (const auto& row : cases) {
        // Clears the manifests of the row before, so that only this row's browser counts as
        // registered.
        c.must("desktop_browser_unregister");
        c.must("desktop_browser_register", {{"bridge", bridge.string()}, {"browsers", row.registered}});
        int status = 0;
        auto out = testing::run_output("'" + row.runs + "' '" + script.string() + "' '" + run_path("browser-host.sh") +
                                           "'",
                                       &status);
        if (row.answered) {
            auto hello = json::Value::parse(out, nullptr, false);
            EXPECT_EQ(hello["ok"]["app"], true) << row.what << ": " << out;
        } else {
            EXPECT_EQ(out, "closed\n") << row.what;
            auto log = c.must("desktop_activity");
            ASSERT_FALSE(log.empty()) << row.what;
            EXPECT_EQ(log[0]["kind"], "bridge_refused") << row.what;
            // The entry names the bridge and not the program that started it, because the bridge
            // is the process that connected to the socket.
            EXPECT_EQ(log[0]["detail"], fs::canonical(bridge).string()) << row.what;
        }
        // Emptied so that the first entry checked in the next row can only come from that row.
        desk().activity.with([](auto& a) { a.clear(); });
    }
}

// Run without privileges, so an undumpable peer's executable is unknown.
TEST_F(Register, TheBridgeSocketServesOnlyTheRegisteredBridge) {
    if (testing::ran_as_nobody()) return;
    c.create_vault();
    const auto bridge = fs::path(testing::build_dir()) / "bin" / "tambrel-bridge";
    ASSERT_TRUE(fs::exists(bridge)) << bridge;
    c.must("desktop_browser_register", {{"bridge", bridge.string()}});
    c.must("desktop_bridge_start");
    // This test program plays the browser.
    desk().browser_programs.with([](auto& b) {
        // The launcher is spawned straight from this process and replaced by the bridge, so the
        // bridge's parent is this test's executable.
        b = std::vector<std::pair<std::string, std::string>>{{"chromium", fs::read_symlink("/proc/self/exe").string()}};
    });

    // The real bridge, started through the launcher as a browser starts it,
    // relays a scripted browser's frames.
    {
        Piped browser(run_path("browser-host.sh"));
        ASSERT_GT(browser.pid, 0);
        // Both frames go out in one write, so the bridge has to split them by their lengths and
        // return the replies in order.
        write_all(browser.in, frame(json::Value{{"id", 1}, {"type", "hello"}}) + frame(json::Value{{"id", 2}, {"type", "lock"}}));
        pollfd p{browser.out, POLLIN, 0};
        ASSERT_EQ(::poll(&p, 1, 20'000), 1);  // a guard, not a wait of the test
        auto hello = json::Value::parse(read_frame(browser.out), nullptr, false);
        EXPECT_EQ(hello["id"], 1);
        EXPECT_EQ(hello["ok"]["app"], true);
        EXPECT_EQ(json::Value::parse(read_frame(browser.out), nullptr, false),
                  (json::Value{{"id", 2}, {"ok", {{"locked", true}}}}));
        // The bridge ends by itself with status 0 once its input closes.
        EXPECT_EQ(browser.end(), 0);
    }
    auto log = c.must("desktop_activity");
    // Only the lock is logged: the greeting leaves no entry, and neither does accepting the
    // bridge's connection.
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0]["kind"], "browser_lock");

    // Anything else is closed before a frame is read, and noted.
    testing::TempDir tmp;
    const auto script = tmp.path() / "plain.py";
    std::ofstream(script) << plain_script;
    const std::string python = fs::canonical("/usr/bin/python3").string();
    struct Case {
        const char* how;
        std::string noted;
    };
    const Case cases[] = {{"plain", python}, {"hide", "an unknown program"}};
    for (const auto& row : cases) {
        int status = 0;
        auto out = testing::run_output(python + " '" + script.string() + "' '" + run_path("bridge.sock") + "' " +
                                           row.how,
                                       &status);
        EXPECT_EQ(out, "closed\n") << row.how;
        log = c.must("desktop_activity");
        // The time is copied from the entry itself, so all the other fields are compared exactly.
        EXPECT_EQ(log[0], (json::Value{{"at", log[0]["at"]}, {"kind", "bridge_refused"}, {"detail", row.noted}}))
            << row.how;
    }
    // This test program is no bridge either.
    int fd = connect_to(run_path("bridge.sock"));
    // Being a known browser program is not enough here: this process is listed as one, but the
    // socket's peer must be the bridge. Connecting still succeeds, as the peer is judged only
    // after that.
    ASSERT_GE(fd, 0);
    const std::string hello = frame(json::Value{{"id", 3}, {"type", "hello"}});
    (void)::send(fd, hello.data(), hello.size(), MSG_NOSIGNAL);
    const std::string got = read_to_end(fd);
    EXPECT_TRUE(got.empty() || got == "<error>") << got;
    ::close(fd);
}

}  // namespace
}  // namespace tb::service::desk_test::bridge_test
