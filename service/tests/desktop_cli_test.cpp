/*
 * Runs the command-line server against real client processes and plays the front end that approves
 * their requests. This program is also the client: an initializer that runs before main looks at
 * the environment and, when requests are given there, sends them as length-prefixed JSON, prints
 * the replies and exits. A test starts the server, launches a client, takes the approval event,
 * answers it and then reads the replies; a client blocks on its approval, so that order matters.
 * Settings and grants live in the process-wide cli::state(). The CliGrants tests use a State of
 * their own with instants they choose.
 */
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "book.hpp"
#include "clock_wait.hpp"
#include "deadline.hpp"
#include "desk_fixture.hpp"
#include "desktop_cli.hpp"
#include "peers.hpp"
#include "unprivileged.hpp"
#include "checked.hpp"

using tb::testing::error_in;
using tb::testing::element_at;

// POSIX leaves it to the program to declare this variable. Client::spawn copies its entries so
// that a child run as another program keeps the test's environment.
extern char** environ;

namespace tb::service::desk_test {
namespace {

namespace cli = desktop_api::cli;

// ---- the client, played by this program in a child process ----

constexpr const char* client_socket_var = "TB_CLI_TEST_SOCKET";
constexpr const char* client_requests_var = "TB_CLI_TEST_REQUESTS";
// Set: the client makes itself undumpable and, when not empty, takes this
// as its process name.
constexpr const char* client_comm_var = "TB_CLI_TEST_COMM";

// A frame is a 4-byte length in the machine's own byte order followed by the JSON text, so
// {"type":"list"}, 15 bytes long, takes 19.
std::vector<std::string> frames_of(const json::Value& requests) {
    std::vector<std::string> out;
    for (const auto& request : requests) {
        std::string body = request.dump();
        const auto len = static_cast<std::uint32_t>(body.size());
        out.push_back(std::string(reinterpret_cast<const char*>(&len), 4) + body);
    }
    return out;
}

// Only system calls: after a fork of this threaded process nothing else is
// safe to call.
bool raw_write(int fd, const char* p, std::size_t n) {
    // A write may take only part of the data or be interrupted by a signal: the loop moves on by
    // what was taken and repeats after EINTR. An n of 0 succeeds without a call.
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}
bool raw_read(int fd, char* p, std::size_t n) {
    // End of stream before n bytes counts as failure just like an error, so a reply cut short is
    // not printed as if it were whole.
    while (n > 0) {
        ssize_t r = ::read(fd, p, n);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        p += r;
        n -= static_cast<std::size_t>(r);
    }
    return true;
}
void raw_say(int fd, const char* text) { raw_write(fd, text, std::strlen(text)); }

// Upper limit for one reply, 1 MiB. play_on compares the length it received with this before
// reading, since `room` is exactly this large.
constexpr std::size_t reply_room = 1 << 20;

// Sends each frame and writes each reply to `out` as a line, then
// "<closed>" when the server ends the connection first.
[[noreturn]] void play_on(int fd, const std::vector<std::string>& frames, int out, char* room) {
    // Requests go strictly one at a time: the next frame is sent after the reply to the one before
    // has been read in full. The buffer comes from the caller because nothing may be allocated
    // after a fork, and _exit ends the process without running the parent's exit handlers or
    // flushing its copied output buffers.
    for (const auto& frame : frames) {
        std::uint32_t len = 0;
        if (!raw_write(fd, frame.data(), frame.size()) || !raw_read(fd, reinterpret_cast<char*>(&len), 4) ||
            len > reply_room || !raw_read(fd, room, len)) {
            raw_say(out, "<closed>\n");
            break;
        }
        // replies() splits this output at line breaks, so a reply must not contain a raw one; JSON
        // escapes them inside strings.
        raw_write(out, room, len);
        raw_say(out, "\n");
    }
    ::close(fd);
    ::_exit(0);
}

[[noreturn]] void play_client(const char* socket_path, const std::vector<std::string>& frames, int out, char* room) {
    int fd = connect_to(socket_path);
    if (fd < 0) {
        raw_say(out, "<no connection>\n");
        ::_exit(1);
    }
    play_on(fd, frames, out, room);
}

// Set: the program only waits to be ended, holding what it inherited.
constexpr const char* client_hold_var = "TB_CLI_TEST_HOLD";
// The client's requests go over this inherited descriptor instead.
constexpr const char* client_fd_var = "TB_CLI_TEST_FD";

// Before main, so a child run as another program never reaches the tests.
[[maybe_unused]] const bool cli_client_mode = [] {
    // The hold mode is checked first: such a process must stay alive with its inherited
    // descriptors and do nothing else.
    if (std::getenv(client_hold_var))
        for (;;) ::pause();
    if (const char* fd = std::getenv(client_fd_var); fd && std::getenv(client_requests_var)) {
        static std::vector<char> room(reply_room);
        play_on(std::atoi(fd), frames_of(json::Value::parse(std::getenv(client_requests_var))), 1, room.data());
    }
    const char* socket_path = std::getenv(client_socket_var);
    const char* requests = std::getenv(client_requests_var);
    if (socket_path && requests) {
        // Becoming undumpable comes before the connection, so the server meets the process in that
        // state from the start. An empty value keeps the process's own name; any other text
        // replaces it.
        if (const char* comm = std::getenv(client_comm_var)) {
            ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
            if (*comm) ::prctl(PR_SET_NAME, comm, 0, 0, 0);
        }
        static std::vector<char> room(reply_room);
        play_client(socket_path, frames_of(json::Value::parse(requests)), 1, room.data());
    }
    return false;
}();

std::string self_exe() {
    char buf[4096];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf);
    return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

// Another name for this program at `path`: a hard link, else a copy.
void place_self(const std::filesystem::path& path) {
    // A hard link cannot cross file systems, so a copy is the fallback; the copy reuses `ec`,
    // which then tells how the last attempt went. The assertion leaves only this helper, so the
    // calling test carries on after a failure.
    std::error_code ec;
    std::filesystem::create_hard_link(self_exe(), path, ec);
    if (ec) std::filesystem::copy_file(self_exe(), path, ec);
    ASSERT_FALSE(ec) << ec.message();
}

// The copy's file name is what matters: a shell called "claude" is taken for that agent among a
// client's ancestors.
void copy_shell(const std::filesystem::path& path) {
    std::error_code ec;
    std::filesystem::copy_file("/bin/sh", path, ec);
    ASSERT_FALSE(ec) << ec.message();
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

// One run of the client: a fork of this process, or with `argv` another
// program (which may be a shell that runs this one as its child).
class Client {
public:
    // With an empty argv the child is a plain fork, which keeps this executable and, unless
    // new_session is set, the test's session; otherwise posix_spawn starts argv[0]. `comm` takes
    // effect in the second case alone, since it travels through the environment that spawn()
    // builds.
    Client(const std::string& socket_path, const json::Value& requests, std::vector<std::string> argv,
           bool new_session, std::optional<std::string> comm = std::nullopt)
        : comm_(std::move(comm)) {
        // Both ends close on exec, so other spawned programs do not hold them open. replies()
        // reads until no writer is left, which is why the parent closes its own write end right
        // after starting the child. A failed pipe leaves an object without a child and without
        // output.
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0) return;
        out_ = out[0];
        if (argv.empty()) {
            const auto frames = frames_of(requests);
            std::vector<char> room(reply_room);
            pid_ = ::fork();
            if (pid_ == 0) {
                // A new session gives the child another session id, which the server treats as
                // another terminal.
                if (new_session) ::setsid();
                play_client(socket_path.c_str(), frames, out[1], room.data());
            }
        } else {
            spawn(socket_path, requests, std::move(argv), new_session, out[1]);
        }
        ::close(out[1]);
    }
    Client(Client&& o) noexcept { *this = std::move(o); }
    Client& operator=(Client&& o) noexcept {
        // The child held so far is drained and reaped before its pid and descriptor are
        // overwritten; otherwise it would stay behind as a zombie. The source is left without a
        // child, so its destructor has nothing to wait for. comm_ is not carried over because it
        // is used during construction only.
        if (this != &o) {
            (void)replies();
            pid_ = std::exchange(o.pid_, -1);
            out_ = std::exchange(o.out_, -1);
            ended_ = std::exchange(o.ended_, true);
            lines_ = std::move(o.lines_);
        }
        return *this;
    }
    // Blocks until the child has closed its output and ended. A client still waiting for an
    // approval therefore holds up the end of its test until the server replies.
    ~Client() { (void)replies(); }

    bool running() {
        if (pid_ <= 0 || ended_) return false;
        int status = 0;
        // A child that has ended is reaped here, and ended_ records it, so that replies() does not
        // wait a second time for a pid the system may have given to another process.
        if (::waitpid(pid_, &status, WNOHANG) == pid_) ended_ = true;
        return !ended_;
    }

    // The reply lines, once the client has ended.
    std::vector<json::Value> replies() {
        if (out_ < 0) return lines_;
        std::string text;
        char buf[4096];
        // Reading to the end comes before waitpid: a child with more output than the pipe holds
        // would block on its write and never exit.
        for (;;) {
            ssize_t n = ::read(out_, buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            text.append(buf, static_cast<std::size_t>(n));
        }
        ::close(out_);
        out_ = -1;
        if (pid_ > 0 && !ended_) ::waitpid(pid_, nullptr, 0);
        ended_ = true;
        // A line that starts with a brace is parsed; markers such as <closed> are kept as JSON
        // text. For a last line without a break, find gives npos and substr stops at the end of
        // the text.
        for (std::size_t at = 0; at < text.size();) {
            auto nl = text.find('\n', at);
            auto line = text.substr(at, nl - at);
            at = nl == std::string::npos ? text.size() : nl + 1;
            lines_.push_back(line.starts_with("{") ? json::Value::parse(line) : json::Value(line));
        }
        return lines_;
    }
    // Fits exchanges of one request. With several lines it returns the first, with none a null
    // value, and in both cases the test is marked as failed.
    json::Value only_reply() {
        auto r = replies();
        EXPECT_EQ(r.size(), 1u);
        return r.empty() ? json::Value() : r.front();
    }

private:
    void spawn(const std::string& socket_path, const json::Value& requests, std::vector<std::string> argv,
               bool new_session, int out) {
        std::vector<std::string> env_text{std::string(client_socket_var) + "=" + socket_path,
                                          std::string(client_requests_var) + "=" + requests.dump()};
        if (comm_) env_text.push_back(std::string(client_comm_var) + "=" + *comm_);
        // envp and args hold pointers into the strings, so each list of strings has to be complete
        // before a pointer is taken: a later push_back could move the text.
        std::vector<char*> envp;
        for (auto& e : env_text) envp.push_back(e.data());
        for (char** e = environ; *e; ++e) envp.push_back(*e);
        envp.push_back(nullptr);
        std::vector<char*> args;
        for (auto& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out, 1);
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        if (new_session) posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
        // args[0] is used as a path, with no search through PATH. On failure pid_ is -1 and, with
        // the write end closed by the constructor, replies() comes back empty.
        if (::posix_spawn(&pid_, args[0], &actions, &attr, args.data(), envp.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
    }

    std::optional<std::string> comm_;
    pid_t pid_ = -1;
    int out_ = -1;
    bool ended_ = false;
    std::vector<json::Value> lines_;
};

json::Value failure(const char* code, std::string message) {
    return {{"code", code}, {"message", std::move(message)}};
}

class Cli : public Desk {
protected:
    void SetUp() override {
        Desk::SetUp();
        // cli::state() outlives a single test, so grants and settings are cleared before and
        // after: a leftover grant would let a later read through without an approval.
        cli::state().forget_grants();
        cli::state().configure(nullptr);
        // Answers each sync itself and counts it. notify_all lets a test wait on the counter, as a
        // sync started by a set may still be running after the client has its reply.
        c.service().sync_seam = [this]() -> Task<Reply> {
            syncs.fetch_add(1);
            syncs.notify_all();
            co_return json::Value{{"synced", true}};
        };
        self = self_exe();
    }
    void TearDown() override {
        cli::state().forget_grants();
        cli::state().configure(nullptr);
        Desk::TearDown();
    }

    // The server running, answering this program unless told otherwise;
    // agents among the ancestors of the test run itself are ignored.
    void start(json::Value settings = json::Value::object()) {
        // Only members a test leaves out are filled in. Starting again while the server runs
        // replaces the settings and keeps the socket, so a test can call this once per case.
        if (!settings.contains("cli_path")) settings["cli_path"] = self;
        if (!settings.contains("test_ignore_parent_agents")) settings["test_ignore_parent_agents"] = true;
        auto status = c.must("desktop_cli_start", settings);
        socket = status.value("address", "");
    }

    // The client as this program, forked unless `argv` names what to run.
    Client run(const json::Value& requests, std::vector<std::string> argv = {}, bool new_session = false) {
        return Client(socket, requests, std::move(argv), new_session);
    }
    // Waits for the client to end while nobody answers approvals, so it suits only requests that
    // need none.
    json::Value one(const json::Value& request) { return run(json::Value::array({request})).only_reply(); }

    // The next event the server queued for the front end; null when the
    // client ended without one.
    json::Value next_event(Client& client) {
        // The fake clock does not drive the child process, so this polls in real time with a
        // timeout of 0. Checking that the client still runs keeps the loop from spinning forever
        // when the request failed without asking.
        for (;;) {
            auto e = c.must("desktop_next_event", {{"timeout_ms", 0}});
            if (!e.is_null() || !client.running()) return e;
            std::this_thread::sleep_for(1ms);
        }
    }
    void answer(const json::Value& event, bool allow, const char* remember = "once") {
        c.must("desktop_answer", {{"id", event.at("id")}, {"allow", allow}, {"remember", remember}});
    }
    // This is a real poll: if an event is there, the check returns false and the event is gone
    // from the queue.
    bool no_events() { return c.must("desktop_next_event", {{"timeout_ms", 0}}).is_null(); }

    // An unlocked vault with the vaults "work" and "home".
    void vaults() {
        c.create_vault();
        auto made = c.service().edit_book([](secrets::SecretsBook& book) -> Outcome<void> {
            for (const char* name : {"work", "home"}) {
                auto id = book.create_vault(name);
                if (!id) return std::unexpected(Failure(id.error()));
            }
            auto [work, env] = book.resolve_vault("work").value();
            // "API" fills the user name, note, an extra field and an unknown member, so a test can
            // see whether a set keeps them. "OLD" is marked deleted and "PK" is a passkey; both
            // have to stay out of reads and lists.
            auto api = secrets::SecretItem::make("k1");
            api.kind = secrets::ItemKind::api_key;
            api.username = "robot";
            api.note = "rotate yearly";
            api.fields.push_back({"region", "eu", secrets::FieldKind::text});
            api.extra = json::Value{{"future_member", "kept"}};
            if (auto r = book.set_item(work, env, "API", api); !r) return std::unexpected(Failure(error_in(r)));
            if (auto r = book.set_item(work, env, "DB", secrets::SecretItem::make("d1")); !r)
                return std::unexpected(Failure(error_in(r)));
            auto& items = book.projects.at(work).env_data_mut(env).items;
            auto gone = secrets::SecretItem::make("old");
            gone.deleted = true;
            items.emplace("OLD", gone);
            auto passkey = secrets::SecretItem::make("pk");
            passkey.kind = secrets::ItemKind::passkey;
            items.emplace("PK", passkey);
            auto [home, home_env] = book.resolve_vault("home").value();
            if (auto r = book.set_item(home, home_env, "PIN", secrets::SecretItem::make("1234")); !r)
                return std::unexpected(Failure(error_in(r)));
            return {};
        });
        ASSERT_TRUE(made) << made.error().chained();
    }

    // The pointer leads into the `book` member, which the next call replaces. Callers that need
    // the item longer copy it, as the set test does with its "before" value.
    const secrets::SecretItem* stored(std::string_view vault, std::string_view name) {
        book = c.service().book().value();
        auto [id, env] = book.resolve_vault(vault).value();
        return book.projects.at(id).envs.at(env).get(name);
    }

    std::string self;
    std::string socket;
    std::atomic<int> syncs{0};
    secrets::SecretsBook book;
};

// The path is the caller's executable as the server resolved it; when it cannot be read, the text
// begins with "This program" instead.
std::string unsigned_text(const std::string& path) {
    return path +
           " isn't the tambrel command that comes with this app. Turn on \"Also answer other tambrel commands\" in "
           "tambrel's Settings to allow it.";
}

// The name is the one cli::agent_named gives, such as "Claude Code", or the one the request itself
// carried.
std::string agent_text(const std::string& agent) {
    return agent +
           " can't read values from tambrel. Ask the user to run `tambrel agent grant -p VAULT --ttl 8h` in their "
           "own terminal; then `tambrel run` works with the output masked.";
}

// ---- who may talk ----

TEST_F(Cli, OnlyTheShippedProgramOrANamedTambrelIsAnswered) {
    testing::TempDir tmp;
    // A file of its own: this program, and its other names, are not it.
    const auto shipped = tmp.path() / "client";
    std::error_code copied;
    std::filesystem::copy_file(self_exe(), shipped, copied);
    ASSERT_FALSE(copied) << copied.message();
    std::filesystem::permissions(shipped, std::filesystem::perms::owner_all);
    // The symbolic link and the hard link lead to the same file as "client" and must pass. The
    // names made with place_self belong to this test program, a different file, so they stay
    // strangers even where the name comes close.
    std::filesystem::create_symlink(shipped, tmp.path() / "link");
    std::filesystem::create_hard_link(shipped, tmp.path() / "same");
    place_self(tmp.path() / "Client");
    std::filesystem::create_directory(tmp.path() / "elsewhere");
    place_self(tmp.path() / "elsewhere" / "tambrel");
    place_self(tmp.path() / "elsewhere" / "TAMBREL.exe");
    place_self(tmp.path() / "elsewhere" / "tambrel2");
    const std::string dir = tmp.path().string();
    struct Case {
        std::string run;
        bool allow_other;
        std::optional<std::string> refused_as;  // the path in the message
    };
    // allow_other goes by file name: "tambrel" passes, also in capitals and with .exe, while
    // "tambrel2" does not. Without it, only being the same file as cli_path counts, so the name
    // "tambrel" is no help.
    const Case cases[] = {
        {dir + "/client", false, std::nullopt},
        {dir + "/link", false, std::nullopt},  // the link's target is what runs
        {dir + "/same", false, std::nullopt},  // another name of the same file
        {dir + "/Client", false, dir + "/Client"},
        {dir + "/elsewhere/tambrel", false, dir + "/elsewhere/tambrel"},
        {dir + "/elsewhere/tambrel", true, std::nullopt},
        {dir + "/elsewhere/TAMBREL.exe", true, std::nullopt},
        {dir + "/elsewhere/tambrel2", true, dir + "/elsewhere/tambrel2"},
        {"", false, self},  // this program, forked
    };
    for (const auto& row : cases) {
        start({{"cli_path", dir + "/link"}, {"allow_other", row.allow_other}});
        std::vector<std::string> argv;
        if (!row.run.empty()) argv.push_back(row.run);
        auto reply = run(json::Value::array({{{"type", "hello"}, {"id", 1}}}), argv).only_reply();
        if (row.refused_as)
            EXPECT_EQ(reply, (json::Value{{"id", 1}, {"error", failure("unsigned", unsigned_text(*row.refused_as))}}))
                << row.run;
        else
            EXPECT_EQ(reply.at("ok"), (json::Value{{"app", true},
                                                   {"data_dir", c.dir().string()},
                                                   {"locked", true},
                                                   {"signed_in", false},
                                                   {"version", "0.1.0"}}))
                << row.run;
    }
    // Every kind is checked first, so a refused program waits for no unlock.
    start({{"cli_path", dir + "/client"}});
    auto replies = run(json::Value::array({{{"type", "list"}}, {{"type", "env"}, {"purpose", "shell"}}}))
                       .replies();
    ASSERT_EQ(replies.size(), 2u);
    for (const auto& r : replies) EXPECT_EQ(r.at("error").at("code"), "unsigned");
    EXPECT_TRUE(no_events());
}

// Run without privileges: root reads an undumpable process's executable,
// which is the very thing a same-user core cannot.
TEST_F(Cli, ANameTheCallerGivesItselfNeverPassesAsTheClient) {
    if (testing::ran_as_nobody()) return;
    vaults();
    // The shipped client, through a link short enough to be a process name.
    std::string dir = "/tmp/tbXXXXXX";
    ASSERT_NE(::mkdtemp(dir.data()), nullptr);
    const std::string link = dir + "/c";
    // Linux cuts a process name to 15 characters, and the longest name used here, the 13 of the
    // directory plus "/c", just fits. A cut name would no longer equal the configured path.
    ASSERT_LE(link.size(), 15u);
    std::filesystem::create_symlink(self, link);
    struct Case {
        const char* what;
        std::optional<std::string> comm;  // none: an ordinary, readable client
        bool allow_other;
        bool answered;
    };
    const Case cases[] = {
        {"the shipped client", std::nullopt, false, true},
        {"undumpable, named as the client's path", link, false, false},
        {"undumpable, named as the client's file name", "c", false, false},
        {"undumpable, named tambrel", "tambrel", true, false},
        {"undumpable, its own name", "", true, false},
    };
    const json::Value shell_read{{"id", 1}, {"type", "env"}, {"purpose", "shell"}, {"vault", "work"}};
    for (const auto& row : cases) {
        // With shell_auto on, an accepted caller gets the value without a dialog, so the refusals
        // below can come only from the check of who is calling.
        start({{"cli_path", link}, {"allow_other", row.allow_other}, {"shell_auto", true}});
        auto reply = Client(socket, json::Value::array({shell_read}), {self}, false, row.comm).only_reply();
        if (row.answered) {
            EXPECT_EQ(reply["ok"]["data"]["items"]["API"]["value"], "k1") << row.what << ": " << reply;
        } else {
            EXPECT_EQ(reply, (json::Value{{"id", 1}, {"error", failure("unsigned", unsigned_text("This program"))}}))
                << row.what;
        }
    }
    EXPECT_TRUE(no_events());
    std::filesystem::remove_all(dir);
}

// Connects to the socket with an inheritable descriptor. "fork": a child
// keeps the connection and sends a read while the parent becomes the
// shipped client; "hide": the same, the child undumpable, so its
// descriptors cannot be read. "exec": after a first reply it becomes the shipped
// client itself, which sends the read on the descriptor it inherited.
// Prints each reply, or "closed".
constexpr const char* connect_then_exec = R"(import json, os, signal, socket, struct, sys
c = socket.socket(socket.AF_UNIX)
c.connect(sys.argv[1])
c.set_inheritable(True)
def ask(request):
    body = json.dumps(request).encode()
    c.sendall(struct.pack("=I", len(body)) + body)
    head = c.recv(4, socket.MSG_WAITALL)
    if len(head) < 4:
        return "closed"
    return c.recv(struct.unpack("=I", head)[0], socket.MSG_WAITALL).decode()
read = {"id": 2, "type": "env", "purpose": "shell", "vault": "work"}
if sys.argv[3] in ("fork", "hide"):
    if os.fork() == 0:
        if sys.argv[3] == "hide":
            import ctypes
            ctypes.CDLL(None).prctl(4, 0, 0, 0, 0)
        print(ask(read), flush=True)
        os.kill(os.getppid(), signal.SIGKILL)
        os._exit(0)
    os.environ["TB_CLI_TEST_HOLD"] = "1"
else:
    print(ask({"id": 1, "type": "hello"}), flush=True)
    os.environ["TB_CLI_TEST_FD"] = str(c.fileno())
    os.environ["TB_CLI_TEST_REQUESTS"] = json.dumps([read])
os.execv(sys.argv[2], [sys.argv[2]])
)";

// Run without privileges, as a same-user program is; tried many times, as
// the exec races the server's look at the new connection. One case per way
// of becoming the client, each within one test's time.
class CliBecoming : public Cli, public ::testing::WithParamInterface<const char*> {};

TEST_P(CliBecoming, AProgramThatBecomesTheClientAfterConnectingIsNotTheClient) {
    if (testing::ran_as_nobody()) return;
    const char* how = GetParam();
    vaults();
    start({{"shell_auto", true}});
    testing::TempDir tmp;
    const auto script = tmp.path() / "exec.py";
    std::ofstream(script) << connect_then_exec;
    const std::string python = std::filesystem::canonical("/usr/bin/python3").string();
    // Each try is a fresh process and connection, and every one has to be refused; a single one
    // that passes by luck of timing is enough to fail the test.
    for (int i = 0; i < 30; ++i) {
        int status = 0;
        auto out = testing::run_output(python + " '" + script.string() + "' '" + socket + "' '" + self + "' " + how,
                                       &status);
        // The reply to the read is the last line; never a value.
        EXPECT_EQ(out.find("k1"), std::string::npos) << how << " try " << i << ": " << out;
        EXPECT_NE(out.find("\"unsigned\""), std::string::npos) << how << " try " << i << ": " << out;
        if (out.find("k1") != std::string::npos) break;
    }
    // The client itself, connecting as itself, still reads.
    auto reply = run(json::Value::array({{{"id", 1}, {"type", "env"}, {"purpose", "shell"}, {"vault", "work"}}}),
                     {self})
                     .only_reply();
    // A control: without it the refusals above could also mean that the server refuses everybody.
    EXPECT_EQ(reply["ok"]["data"]["items"]["API"]["value"], "k1") << reply;
}

INSTANTIATE_TEST_SUITE_P(Each, CliBecoming, ::testing::Values("fork", "hide", "exec"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

// Deletes its own executable (argv[2]), with "plant" leaves a link named as
// the kernel now names it pointing at the shipped client (argv[3]), then
// sends a read and prints the reply.
constexpr const char* deleted_self = R"py(import json, os, socket, struct, sys
os.unlink(sys.argv[2])
if sys.argv[4] == "plant":
    os.symlink(sys.argv[3], sys.argv[2] + " (deleted)")
c = socket.socket(socket.AF_UNIX)
c.connect(sys.argv[1])
body = json.dumps({"id": 1, "type": "env", "purpose": "shell", "vault": "work"}).encode()
c.sendall(struct.pack("=I", len(body)) + body)
head = c.recv(4, socket.MSG_WAITALL)
print(c.recv(struct.unpack("=I", head)[0], socket.MSG_WAITALL).decode() if len(head) == 4 else "closed")
)py";

// Run without privileges, as a same-user program is.
TEST_F(Cli, ADeletedExecutableIsNeverTheClient) {
    if (testing::ran_as_nobody()) return;
    vaults();
    testing::TempDir tmp;
    const auto script = tmp.path() / "deleted.py";
    std::ofstream(script) << deleted_self;
    const auto python = std::filesystem::canonical("/usr/bin/python3");
    struct Case {
        const char* how;
        bool shipped_deleted;  // the deleted program is the configured client
    };
    const Case cases[] = {
        {"plant", false},     // a link where the deleted file's name points at the client
        {"no link", false},   // deleted, nothing planted
        {"no link", true},    // the client's own file deleted while it runs
    };
    int n = 0;
    for (const auto& row : cases) {
        const auto copy = tmp.path() / ("python" + std::to_string(n++));
        std::filesystem::copy_file(python, copy);
        std::filesystem::permissions(copy, std::filesystem::perms::owner_all);
        // In the last case the configured client is the copy itself, so it is the right file until
        // the script unlinks it. Its deletion alone must be enough for a refusal.
        start({{"cli_path", row.shipped_deleted ? copy.string() : self}, {"shell_auto", true}});
        int status = 0;
        auto out = testing::run_output("'" + copy.string() + "' '" + script.string() + "' '" + socket + "' '" +
                                           copy.string() + "' '" + self + "' '" + row.how + "'",
                                       &status);
        auto reply = json::Value::parse(out, nullptr, false);
        EXPECT_EQ(reply["error"]["code"], "unsigned") << row.how << ": " << out;
        EXPECT_EQ(out.find("k1"), std::string::npos) << row.how;
    }
}

TEST(CliCaller, NamesTheProgramItsSessionAndItsAncestors) {
    auto me = cli::caller_unix(::getpid());
    EXPECT_EQ(me.path, self_exe());
    EXPECT_EQ(me.name, cli::file_name(self_exe()));
    EXPECT_EQ(me.session, fmt::format("sid:{}", ::getsid(0)));
    ASSERT_FALSE(me.chain.empty());
    // The chain holds ancestors only, beginning with the direct parent; the program itself is in
    // `path` and `name`. It has at most 16 entries, however deep the process tree is.
    EXPECT_EQ(me.chain.front(), cli::file_name(cli::proc_info(::getppid()).value().shown()));
    EXPECT_LE(me.chain.size(), 16u);
    for (std::optional<pid_t> none : {std::optional<pid_t>(), std::optional<pid_t>(0), std::optional<pid_t>(-4)}) {
        auto c = cli::caller_unix(none);
        EXPECT_TRUE(c.path.empty() && c.name.empty() && c.session.empty() && c.chain.empty() && !c.agent);
    }
    // A process that is gone: nothing known but a refused session.
    pid_t gone = ::fork();
    if (gone == 0) ::_exit(0);
    ::waitpid(gone, nullptr, 0);
    auto c = cli::caller_unix(gone);
    EXPECT_EQ(c.path, "");
    // getsid gives -1 for a process that does not exist, and that number ends up in the session
    // text. State stores no grant for such a session, as a CliGrants test below checks.
    EXPECT_EQ(c.session, "sid:-1");
    EXPECT_TRUE(c.chain.empty());
    EXPECT_EQ(cli::file_name("/usr/bin/tambrel"), "tambrel");
    EXPECT_EQ(cli::file_name("tambrel"), "tambrel");
}

TEST(CliCaller, KnowsTheAgentsByFileNameAndClaudesFolder) {
    struct Case {
        const char* path;
        std::optional<std::string> agent;
    };
    // The file name is compared without regard to case after one .exe is dropped, so
    // "claude.exe.exe" does not match. The folder rule looks for claude/versions/ in exactly that
    // spelling, with either kind of slash, whatever the program inside is called.
    const Case cases[] = {
        {"/usr/bin/claude", "Claude Code"},
        {"/x/CLAUDE.EXE", "Claude Code"},
        {"/x/claude.exe.exe", std::nullopt},
        {"/x/claudex", std::nullopt},
        {"/opt/Cursor Helper (Plugin)", "Cursor"},
        {"/opt/cursor helper", "Cursor"},
        {"/opt/cursor-agent", "Cursor"},
        {"codex", "Codex"},
        {"/bin/gemini", "Gemini CLI"},
        {"/bin/aider", "Aider"},
        {"/bin/opencode", "opencode"},
        {"/bin/Windsurf", "Windsurf"},
        {"/home/u/.local/share/claude/versions/1.0.3/node", "Claude Code"},
        {"C:\\Users\\u\\claude\\versions\\2\\run.exe", "Claude Code"},
        {"/home/u/Claude/Versions/1/node", std::nullopt},
        {"/home/u/claude/version/1/node", std::nullopt},
        {"/bin/sh", std::nullopt},
    };
    for (const auto& row : cases) EXPECT_EQ(cli::agent_named(row.path), row.agent) << row.path;
}

// ---- AI agents ----

TEST_F(Cli, UnderAnAgentOnlyNamesAndSyncsAnswer) {
    vaults();
    testing::TempDir tmp;
    const auto claude = (tmp.path() / "claude").string();
    copy_shell(claude);
    // A name with spaces and parentheses, as /proc/<pid>/stat shows it.
    const auto odd = (tmp.path() / "sh) 1 2 (x").string();
    copy_shell(odd);
    // The shell runs the client as its child and waits for it.
    auto under = [&](const std::string& shell) { return std::vector<std::string>{shell, "-c", "\"$0\"; exit $?", self}; };
    // The `exit $?` after the command keeps the shell from replacing itself with the client, so it
    // stays in the chain as the parent. On one connection these requests try the three that hand
    // out or change values, then the two that do not.
    const json::Value requests = json::Value::array({
        {{"type", "env"}, {"vault", "work"}},
        {{"type", "set"}, {"vault", "work"}, {"name", "API"}, {"value", "x"}},
        {{"type", "grant"}, {"vault", "work"}},
        {{"type", "list"}},
        {{"type", "sync"}},
    });
    start({{"test_ignore_parent_agents", false}});
    auto replies = run(requests, under(claude)).replies();
    ASSERT_EQ(replies.size(), 5u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(replies[i].at("error"), failure("agent", agent_text("Claude Code"))) << requests[i];
    EXPECT_EQ(replies[3].at("ok").size(), 2u);
    EXPECT_EQ(replies[4].at("ok"), (json::Value{{"synced", true}}));
    EXPECT_TRUE(no_events());

    // Ignored among the ancestors, but not when the request names one.
    start({{"test_ignore_parent_agents", true}});
    replies = run(json::Value::array({{{"type", "env"}}, {{"type", "env"}, {"agent", "Codex"}}, {{"type", "env"}, {"agent", ""}}}),
                  under(claude))
                  .replies();
    ASSERT_EQ(replies.size(), 3u);
    // A read that names neither a vault nor references has nothing to approve and yields null data
    // and no refs. That makes it a plain test of the agent check: "Codex" in the request is
    // refused, an empty name counts as none.
    EXPECT_EQ(replies[0].at("ok"), (json::Value{{"data", nullptr}, {"refs", json::Value::object()}}));
    EXPECT_EQ(replies[1].at("error"), failure("agent", agent_text("Codex")));
    EXPECT_EQ(replies[2].at("ok"), replies[0].at("ok"));

    // The approval names the shell the client ran under, then this program.
    auto client = run(json::Value::array({{{"type", "env"}, {"vault", "home"}}}), under(odd));
    auto e = next_event(client);
    ASSERT_TRUE(e.is_object());
    ASSERT_GE(e.at("chain").size(), 2u);
    // The shell's name contains ") 1 2 (", which would mislead a parser that ends the name at the
    // first closing parenthesis of the stat line.
    EXPECT_EQ(e.at("chain")[0], "sh) 1 2 (x");
    EXPECT_EQ(e.at("chain")[1], cli::file_name(self));
    answer(e, true);
    EXPECT_EQ(client.only_reply().at("ok").at("data").at("items").size(), 1u);
}

// ---- env ----

TEST_F(Cli, TheLockGateAnswersTheShellAtOnceAndMakesOthersWait) {
    vaults();
    c.must("lock");
    desk().timings.with([](auto& t) { t.unlock_polls = 1; });
    start();
    // The shell never waits.
    EXPECT_EQ(one({{"type", "env"}, {"purpose", "shell"}, {"id", 7}}),
              (json::Value{{"id", 7}, {"error", failure("locked", "tambrel is locked")}}));
    EXPECT_TRUE(no_events());
    // Others ask once for the unlock and go on when it comes.
    auto client = run(json::Value::array({{{"type", "list"}}, {{"type", "env"}, {"purpose", "run"}}}));
    auto e = next_event(client);
    EXPECT_EQ(e, (json::Value{{"type", "unlock_request"}, {"source", "cli"}}));
    // The unlock comes before the clock moves, so the one look that unlock_polls allows finds the
    // service open. The jump of an hour only has to be longer than the pause before that look.
    c.must("unlock", {{"vault_key", c.vault_key()}});
    testing::wait_watched(mono, 1);
    mono.advance(1h);
    auto replies = client.replies();
    ASSERT_EQ(replies.size(), 2u);
    EXPECT_EQ(replies[0].at("ok").size(), 2u);
    EXPECT_EQ(replies[1].at("ok"), (json::Value{{"data", nullptr}, {"refs", json::Value::object()}}));
    EXPECT_TRUE(no_events());
    // No unlock in time is the locked error.
    c.must("lock");
    client = run(json::Value::array({{{"type", "sync"}}}));
    EXPECT_EQ(next_event(client).at("type"), "unlock_request");
    testing::wait_watched(mono, 1);
    mono.advance(1h);
    EXPECT_EQ(client.only_reply().at("error"), failure("locked", "tambrel is locked"));
    EXPECT_EQ(syncs.load(), 0);
}

TEST_F(Cli, ReferencesResolveOrFailWithTheirTexts) {
    vaults();
    start();
    // These two texts are taken from the functions that produce them, so the test checks that they
    // are passed on and not how they are worded.
    const std::string old_text = item_fields::SecretRef::old_form("tb://work/prod/API").value();
    const std::string ghost = error_in(c.service().book().value().resolve_vault("ghost")).text();
    struct Case {
        json::Value request;
        std::string message;
    };
    const Case cases[] = {
        {{{"refs", {"work/API"}}}, "work/API is not an tb:// reference"},
        {{{"refs", {"tb://work/prod/API"}}}, old_text},
        {{{"refs", {"tb://API"}}}, "tb://API needs a vault: write tb://VAULT/API or pass -p"},
        {{{"refs", {"tb://API"}}, {"default_vault", ""}}, "tb://API needs a vault: write tb://VAULT/API or pass -p"},
        {{{"refs", {"tb://work/nope"}}}, "no item nope in work"},
        {{{"refs", {"tb://work/API#nofield"}}}, "no item API in work"},
        {{{"refs", {"tb://work/OLD"}}}, "no item OLD in work"},
        {{{"refs", {"tb://ghost/API"}}}, ghost},
        {{{"refs", {"tb://home/PIN", "tb://DB"}}, {"vault", "home"}}, "no item DB in home"},
        {{{"vault", "ghost"}}, ghost},
    };
    json::Value requests = json::Value::array();
    for (const auto& row : cases) {
        json::Value r = row.request;
        r["type"] = "env";
        requests.push_back(r);
    }
    auto replies = run(requests).replies();
    ASSERT_EQ(replies.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(replies[i].at("error"), failure("error", cases[i].message)) << cases[i].request;
    // References are resolved before anyone is asked, so a faulty read shows the user no dialog.
    EXPECT_TRUE(no_events());
}

TEST_F(Cli, AReadIsApprovedOnceForItsVaultsAndTheirItems) {
    vaults();
    start();
    auto client = run(json::Value::array({{{"type", "env"},
                                           {"id", "r1"},
                                           {"purpose", "get"},
                                           {"argv", "tambrel get"},
                                           {"refs", {"tb://work/API", "tb://work/API", "tb://work/API#region", "tb://PIN", 3}},
                                           {"default_vault", "home"}}}));
    auto e = next_event(client);
    ASSERT_TRUE(e.is_object());
    // id and chain are copied from the event as they can differ from run to run; the other members
    // are fixed. The client is a fork, so its session is the test's own.
    EXPECT_EQ(e, (json::Value{{"type", "cli_approve"},
                              {"id", e.at("id")},
                              {"action", "print"},
                              {"program", cli::file_name(self)},
                              {"chain", e.at("chain")},
                              {"session", fmt::format("sid:{}", ::getsid(0))},
                              {"scopes", {"work", "home"}},
                              {"names", json::Value::array()},
                              {"command", "tambrel get"}}));
    EXPECT_EQ(element_at(e.at("chain"), 0), cli::file_name(self));
    answer(e, true);
    EXPECT_EQ(client.only_reply(),
              (json::Value{{"id", "r1"},
                           {"ok",
                            {{"data", nullptr},
                             {"refs", {{"tb://work/API", "k1"}, {"tb://work/API#region", "eu"}, {"tb://PIN", "1234"}}}}}}));
    auto log = c.must("desktop_activity");
    EXPECT_EQ(log[0].at("kind"), "cli_read");
    EXPECT_EQ(log[0].at("detail"), cli::file_name(self) + " · work, home");

    // The vault itself, narrowed by names; deleted items and passkeys never go.
    client = run(json::Value::array({{{"type", "env"}, {"vault", "work"}, {"names", {"API", "PK", "OLD", "nope", 1}}}}));
    // Without a purpose the action is "run". Of the five names given, only API is a live item: PK
    // is a passkey, OLD is deleted, "nope" does not exist and 1 is not text.
    e = next_event(client);
    EXPECT_EQ(e.at("action"), "run");
    EXPECT_EQ(e.at("names"), (json::Value{"API"}));
    EXPECT_EQ(e.at("command"), "");
    answer(e, true);
    auto data = client.only_reply().at("ok").at("data");
    EXPECT_EQ(data.at("project_name"), "work");
    EXPECT_EQ(data.at("items").size(), 1u);
    EXPECT_EQ(data.at("items").at("API").at("value"), "k1");
    client = run(json::Value::array({{{"type", "env"}, {"vault", "work"}}}));
    e = next_event(client);
    EXPECT_EQ(e.at("names"), (json::Value{"API", "DB"}));
    answer(e, false);
    EXPECT_EQ(client.only_reply().at("error"), failure("denied", "not allowed in tambrel"));
}

TEST_F(Cli, UntilLockSparesThatTerminalOnly) {
    vaults();
    start();
    // The first request reads a whole vault and the second one item as the shell would. A grant
    // covers a vault for a session, so one given for the first also serves the second.
    const json::Value read = json::Value::array({{{"type", "env"}, {"vault", "work"}}});
    const json::Value shell = json::Value::array({{{"type", "env"}, {"purpose", "shell"}, {"refs", {"tb://work/DB"}}}});
    // The shell is not asked: without a grant it is refused.
    EXPECT_EQ(run(shell).only_reply().at("error"), failure("denied", "not approved for this terminal"));
    EXPECT_TRUE(no_events());
    // "once" stores nothing.
    auto client = run(read);
    answer(next_event(client), true, "once");
    EXPECT_TRUE(client.only_reply().contains("ok"));
    EXPECT_EQ(c.must("desktop_cli_status").at("grants"), json::Value::array());
    client = run(read);
    answer(next_event(client), true, "until_lock");
    EXPECT_TRUE(client.only_reply().contains("ok"));
    // Now this terminal reads without a dialog, the shell too.
    EXPECT_EQ(run(read).only_reply().at("ok").at("data").at("items").size(), 2u);
    EXPECT_EQ(run(shell).only_reply().at("ok").at("refs"), (json::Value{{"tb://work/DB", "d1"}}));
    EXPECT_TRUE(no_events());
    auto status = c.must("desktop_cli_status");
    // The fake clock has not moved since the last use, so the idle limit of ten minutes is the
    // smaller rest and all of it is left.
    EXPECT_EQ(status.at("grants"), (json::Value::array({{{"session", fmt::format("sid:{}", ::getsid(0))},
                                                          {"scope", "work"},
                                                          {"program", cli::file_name(self)},
                                                          {"minutes_left", 10}}})));
    // Another terminal is asked; the grant does not cover another vault.
    client = run(read, {}, true);
    auto e = next_event(client);
    ASSERT_TRUE(e.is_object());
    EXPECT_NE(e.at("session"), fmt::format("sid:{}", ::getsid(0)));
    answer(e, false);
    EXPECT_EQ(client.only_reply().at("error"), failure("denied", "not allowed in tambrel"));
    // Work is granted and home is not. One uncovered vault is enough to ask, and the question then
    // lists both.
    client = run(json::Value::array({{{"type", "env"}, {"vault", "work"}, {"refs", {"tb://home/PIN"}}}}));
    e = next_event(client);
    EXPECT_EQ(e.at("scopes"), (json::Value{"work", "home"}));
    // Unanswered counts as refused.
    testing::wait_watched(mono, 1);
    mono.advance(120s);
    EXPECT_EQ(client.only_reply().at("error"), failure("denied", "not allowed in tambrel"));
    // Locking forgets it.
    c.must("lock");
    // Only 120 s have passed since the grant was last used, well within its ten minutes, so its
    // loss is due to the lock.
    c.must("unlock", {{"vault_key", c.vault_key()}});
    EXPECT_EQ(run(shell).only_reply().at("error"), failure("denied", "not approved for this terminal"));
    // Automatic shell approval needs no grant.
    start({{"shell_auto", true}});
    EXPECT_EQ(run(shell).only_reply().at("ok").at("refs"), (json::Value{{"tb://work/DB", "d1"}}));
    EXPECT_TRUE(no_events());
}

// ---- set ----

TEST_F(Cli, SetChangesTheValueOfAnItemAndSavesAndSyncs) {
    vaults();
    start();
    const auto before = *stored("work", "API");
    // Three writes on one connection: a plain change of value, one that also gives a kind, and a
    // new item whose value is a number. Each one waits for its approval, so the events come in
    // this order.
    auto client = run(json::Value::array({
        {{"type", "set"}, {"vault", "work"}, {"name", "API"}, {"value", "k2"}, {"argv", "tambrel set API"}},
        {{"type", "set"}, {"vault", "work"}, {"name", "DB"}, {"value", "d2"}, {"kind", "login"}},
        {{"type", "set"}, {"vault", "home"}, {"name", "NEW"}, {"value", 5}},
    }));
    for (const char* name : {"API", "DB", "NEW"}) {
        auto e = next_event(client);
        ASSERT_TRUE(e.is_object()) << name;
        EXPECT_EQ(e.at("action"), "write");
        EXPECT_EQ(e.at("names"), (json::Value{name}));
        answer(e, true, "until_lock");
    }
    auto replies = client.replies();
    ASSERT_EQ(replies.size(), 3u);
    EXPECT_EQ(replies[0].at("ok"), (json::Value{{"scope", "work"}}));
    EXPECT_EQ(replies[2].at("ok"), (json::Value{{"scope", "home"}}));
    // A write never leaves a grant.
    EXPECT_EQ(c.must("desktop_cli_status").at("grants"), json::Value::array());
    // What vault.bin holds, read back.
    c.must("lock");
    c.must("unlock", {{"vault_key", c.vault_key()}});
    auto api = *stored("work", "API");
    EXPECT_EQ(api.value.view(), "k2");
    EXPECT_EQ(api.kind, secrets::ItemKind::api_key);
    EXPECT_EQ(api.username, before.username);
    EXPECT_EQ(api.note, before.note);
    EXPECT_EQ(api.fields, before.fields);
    EXPECT_EQ(api.extra, before.extra);
    EXPECT_EQ(api.id, before.id);
    // DB was a text item; the kind "login" in the request makes it a password item.
    EXPECT_EQ(stored("work", "DB")->kind, secrets::ItemKind::password);
    auto fresh = *stored("home", "NEW");
    EXPECT_EQ(fresh.kind, secrets::ItemKind::text);
    // A value that is not text is stored as empty, and a new item without a kind is a text item.
    EXPECT_EQ(fresh.value.view(), "");
    // Each set started its sync without waiting for it.
    tb::testing::within("three syncs", [&] {
        // The loop reads the counter again before each wait because a wake-up may come after one
        // or two of the three syncs.
        for (int seen = syncs.load(); seen < 3; seen = syncs.load()) syncs.wait(seen);
    });
    EXPECT_EQ(syncs.load(), 3);
    EXPECT_EQ(element_at(c.must("desktop_activity"), 0).at("detail"), cli::file_name(self) + " · home · NEW");
}

TEST_F(Cli, ARefusedSetLeavesTheVaultFileAsItWas) {
    vaults();
    start();
    auto file_bytes = [&] {
        std::ifstream in(c.service().vault_file(), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const auto bytes = file_bytes();
    struct Case {
        json::Value request;
        std::string message;
        bool asks;
    };
    // `asks` marks where the check sits. Vault, presence of a name and kind are tested before the
    // approval, but the spelling of the item name only after it, so the last two rows have to be
    // allowed before they fail.
    const Case cases[] = {
        {{{"name", "API"}}, "pass -p VAULT", false},
        {{{"name", "API"}, {"vault", ""}}, "pass -p VAULT", false},
        {{{"vault", "work"}}, "missing name", false},
        {{{"vault", "work"}, {"name", 4}}, "missing name", false},
        {{{"vault", "work"}, {"name", "API"}, {"kind", "colour"}},
         Failure(error_in(secrets::ItemKind::parse("colour"))).message(), false},
        {{{"vault", "ghost"}, {"name", "API"}}, error_in(c.service().book().value().resolve_vault("ghost")).text(), false},
        {{{"vault", "work"}, {"name", "a/b"}, {"value", "v"}},
         Failure(error_in(item_fields::check_item_name("a/b"))).message(), true},
        {{{"vault", "work"}, {"name", " API"}}, Failure(error_in(item_fields::check_item_name(" API"))).message(), true},
    };
    for (const auto& row : cases) {
        json::Value request = row.request;
        request["type"] = "set";
        auto client = run(json::Value::array({request}));
        if (row.asks) answer(next_event(client), true);
        EXPECT_EQ(client.only_reply().at("error"), failure("error", row.message)) << row.request;
        EXPECT_TRUE(no_events()) << row.request;
    }
    EXPECT_EQ(file_bytes(), bytes);
    EXPECT_EQ(syncs.load(), 0);
    // A declined write writes nothing either.
    auto client = run(json::Value::array({{{"type", "set"}, {"vault", "work"}, {"name", "API"}, {"value", "x"}}}));
    answer(next_event(client), false);
    EXPECT_EQ(client.only_reply().at("error"), failure("denied", "not allowed in tambrel"));
    EXPECT_EQ(file_bytes(), bytes);
}

TEST_F(Cli, SetThatFindsTheVaultLockedSaysLocked) {
    vaults();
    start();
    auto client = run(json::Value::array({{{"type", "set"}, {"vault", "work"}, {"name", "API"}, {"value", "x"}}}));
    auto e = next_event(client);
    ASSERT_TRUE(e.is_object());
    // The lock falls between the question and the answer, after the request has passed the lock
    // gate. The write itself then fails, which gives the code "error" and the bare text "locked",
    // not the gate's code "locked".
    c.must("lock");
    answer(e, true);
    EXPECT_EQ(client.only_reply().at("error"), failure("error", "locked"));
}

// ---- grant, list, the envelope ----

TEST_F(Cli, GrantHandsOverTheVaultAfterItsOwnApproval) {
    vaults();
    start();
    auto client = run(json::Value::array({{{"type", "grant"},
                                           {"vault", "work"},
                                           {"keys", {"DB", "PK"}},
                                           {"until", "8h"},
                                           {"commands", {"npm test"}}},
                                          {{"type", "grant"}, {"vault", "work"}}}));
    auto e = next_event(client);
    ASSERT_TRUE(e.is_object());
    EXPECT_EQ(e.at("action"), "grant");
    // "keys" narrows the vault as "names" does for a read: the passkey PK is dropped and DB is
    // left.
    EXPECT_EQ(e.at("names"), (json::Value{"DB"}));
    EXPECT_EQ(e.at("until"), "8h");
    EXPECT_EQ(e.at("commands"), (json::Value{"npm test"}));
    answer(e, true, "until_lock");
    e = next_event(client);
    EXPECT_EQ(e.at("until"), nullptr);
    EXPECT_EQ(e.at("commands"), nullptr);
    answer(e, false);
    auto replies = client.replies();
    ASSERT_EQ(replies.size(), 2u);
    EXPECT_EQ(replies[0].at("ok").at("data").at("items").size(), 1u);
    EXPECT_EQ(replies[0].at("ok").at("data").at("items").at("DB").at("value"), "d1");
    EXPECT_EQ(replies[1].at("error"), failure("denied", "not allowed in tambrel"));
    // The answer was "until_lock", but a grant request has to be approved each time and stores
    // nothing for the session.
    EXPECT_EQ(c.must("desktop_cli_status").at("grants"), json::Value::array());
    EXPECT_EQ(element_at(c.must("desktop_activity"), 0).at("kind"), "cli_grant");
}

TEST_F(Cli, ListNamesTheLiveItemsOfEachVault) {
    vaults();
    start();
    auto list = one({{"type", "list"}}).at("ok");
    ASSERT_EQ(list.size(), 2u);
    // The order of the vaults is not assumed, so each entry is matched by name. OLD and PK must be
    // missing from the names of "work".
    for (const auto& v : list) {
        EXPECT_EQ(v.at("default"), false);
        if (v.at("name") == "work")
            EXPECT_EQ(v.at("names"), (json::Value::array({{{"name", "API"}, {"kind", "api_key"}},
                                                          {{"name", "DB"}, {"kind", "text"}}})));
        else
            EXPECT_EQ(v.at("names"), (json::Value::array({{{"name", "PIN"}, {"kind", "text"}}})));
    }
}

TEST_F(Cli, IdsAreEchoedAndOtherTypesAreUnknownAfterTheGate) {
    vaults();
    start();
    auto replies = run(json::Value::array({
                           {{"type", 5}, {"id", {{"n", 1}}}},
                           {{"type", "bogus"}},
                           {{"type", "hello"}, {"id", 2.5}},
                           json::Value::array({1}),
                       }))
                       .replies();
    ASSERT_EQ(replies.size(), 4u);
    // A type that is not text is treated as an empty one, hence the message that ends in a space.
    // An id may be an object or a fraction and comes back unchanged, and a missing one comes back
    // as null.
    EXPECT_EQ(replies[0], (json::Value{{"id", {{"n", 1}}}, {"error", failure("unknown", "unknown request ")}}));
    EXPECT_EQ(replies[1], (json::Value{{"id", nullptr}, {"error", failure("unknown", "unknown request bogus")}}));
    EXPECT_EQ(replies[2].at("id"), 2.5);
    EXPECT_EQ(replies[2].at("ok").at("locked"), false);
    EXPECT_EQ(replies[3].at("error").at("code"), "unknown");
    // A numeric type still waits for the unlock first.
    c.must("lock");
    desk().timings.with([](auto& t) { t.unlock_polls = 1; });
    auto client = run(json::Value::array({{{"type", 5}}}));
    EXPECT_EQ(next_event(client).at("type"), "unlock_request");
    testing::wait_watched(mono, 1);
    mono.advance(1h);
    EXPECT_EQ(client.only_reply().at("error"), failure("locked", "tambrel is locked"));
}

TEST_F(Cli, ABadFrameOrNoServiceEndsTheConnectionWithoutAReply) {
    start();
    auto frame = [](std::string_view body, std::uint32_t len) {
        return std::string(reinterpret_cast<const char*>(&len), 4) + std::string(body);
    };
    const std::string hello = R"({"type":"hello","id":1})";
    struct Case {
        const char* what;
        std::string bytes;
        bool service;
    };
    // 1'048'577 is one byte above 1 MiB, and the length alone ends the connection because no body
    // follows. In the last row the frame is good but no service is registered to answer it.
    const Case cases[] = {
        {"too long", frame("", 1'048'577), true},
        {"not JSON", frame("{nope", 5), true},
        {"no service", frame(hello, static_cast<std::uint32_t>(hello.size())), false},
    };
    for (const auto& row : cases) {
        cabi::SERVICE.store(row.service ? &c.service() : nullptr);
        int fd = connect_to(socket);
        ASSERT_GE(fd, 0) << row.what;
        write_all(fd, row.bytes);
        // Closed with nothing sent: a clean end, or a reset when the server
        // left the request unread.
        const auto got = read_to_end(fd);
        EXPECT_TRUE(got.empty() || got == "<error>") << row.what << ": " << got;
        ::close(fd);
    }
    cabi::SERVICE.store(&c.service());
    // A good frame after a served one still answers on the same connection.
    int fd = connect_to(socket);
    // Both frames go out together, so the server has to split them by length and keep the second
    // for its next turn. Closing the writing side afterwards tells it that no third follows, which
    // lets read_to_end finish.
    const std::string two = frame(hello, static_cast<std::uint32_t>(hello.size())) +
                            frame(hello, static_cast<std::uint32_t>(hello.size()));
    write_all(fd, two);
    ::shutdown(fd, SHUT_WR);
    auto got = read_to_end(fd);
    ::close(fd);
    ASSERT_GT(got.size(), 8u);
    std::uint32_t len = 0;
    std::memcpy(&len, got.data(), 4);
    EXPECT_EQ(got.size(), 2 * (4 + len));
    EXPECT_EQ(json::Value::parse(got.substr(4, len)).at("id"), 1);
}

// ---- grants on a fixed clock ----

cli::Caller caller_in(std::string session, std::string name = "tambrel") {
    cli::Caller c;
    c.session = std::move(session);
    c.name = std::move(name);
    return c;
}

TEST(CliGrants, LiveForTwelveHoursIfUsedWithinTenMinutes) {
    cli::State st;
    const Instant t0{};
    const std::vector<std::string> work{"work"};
    st.remember(caller_in("sid:1"), work, t0);
    // Used every 9 minutes, it lapses 12 hours after it was made.
    Instant t = t0;
    // A successful check counts as use and starts the idle time anew. With steps of 9 minutes the
    // last good check is at 711 minutes; the next falls on 720, exactly 12 hours, and fails
    // although the grant was idle for only 9.
    for (; t + 9min < t0 + 12h; t += 9min) ASSERT_TRUE(st.approved("sid:1", work, t + 9min));
    t += 9min;
    EXPECT_FALSE(st.approved("sid:1", work, t));
    // Idle 599 s live, 600 s not; whole seconds count.
    st.remember(caller_in("sid:1"), work, t0);
    // 599.999 s count as 599, under the limit of 600, and the check renews the grant. The next one
    // comes exactly 600 s after that and is too late.
    EXPECT_TRUE(st.approved("sid:1", work, t0 + 599s + 999ms));
    EXPECT_FALSE(st.approved("sid:1", work, t0 + 599s + 999ms + 600s));
    // Made at t0 and last used at 43'000 s, so the idle time stays small and the 12 hours, 43'200
    // s, decide: 43'199.999 s is still live.
    cli::Grant g{"p", t0, t0 + 43'000s};
    EXPECT_TRUE(cli::live(g, t0 + 43'199s + 999ms));
    EXPECT_FALSE(cli::live(g, t0 + 43'200s));
    // Every scope needs its grant; a failed check refreshes none.
    st.remember(caller_in("sid:1"), work, t0);
    // "home" has no grant, so the check fails as a whole. Had it renewed "work" on the way, that
    // grant would have been idle for 100 s at the next check instead of 600.
    EXPECT_FALSE(st.approved("sid:1", std::vector<std::string>{"work", "home"}, t0 + 500s));
    EXPECT_FALSE(st.approved("sid:1", work, t0 + 600s));
    // With no scopes there is nothing to refuse, so the result is true.
    EXPECT_TRUE(st.approved("sid:1", {}, t0));
}

TEST(CliGrants, MinutesLeftIsTheSmallerRestInWholeMinutes) {
    cli::State st;
    const Instant t0{};
    const std::vector<std::string> work{"work"};
    st.remember(caller_in("sid:1", "tb"), work, t0);
    // Kept in use until 30 s of its life are left.
    for (auto t = t0 + 9min; t < t0 + 43'170s; t += 9min) ASSERT_TRUE(st.approved("sid:1", work, t));
    ASSERT_TRUE(st.approved("sid:1", work, t0 + 43'170s));
    // 30 s of life are left against 600 s of idle time; the smaller rest rounds down to 0 minutes,
    // yet the grant is listed until it lapses.
    EXPECT_EQ(st.grants(t0 + 43'170s),
              (json::Value::array({{{"session", "sid:1"}, {"scope", "work"}, {"program", "tb"}, {"minutes_left", 0}}})));
    EXPECT_EQ(st.grants(t0 + 43'200s), json::Value::array());
    st.remember(caller_in("sid:1"), work, t0);
    // After 61 s the idle rest is 539 s, which is 8 whole minutes.
    EXPECT_EQ(element_at(st.grants(t0 + 61s), 0).at("minutes_left"), 8);
}

TEST(CliGrants, AnUnknownSessionIsNeverGranted) {
    cli::State st;
    const Instant t0{};
    const std::vector<std::string> work{"work"};
    // An empty session and "sid:-1" both come from a caller whose session could not be found. A
    // grant shared between such callers would join unrelated terminals, so nothing is stored for
    // them.
    for (const char* session : {"", "sid:-1"}) {
        st.remember(caller_in(session), work, t0);
        EXPECT_FALSE(st.approved(session, work, t0)) << session;
    }
    EXPECT_EQ(st.grants(t0), json::Value::array());
}

TEST(CliGrants, RevokeBySessionScopeOrAll) {
    const Instant t0{};
    struct Case {
        std::optional<std::string> session, scope;
        std::vector<std::pair<std::string, std::string>> left;
    };
    // An absent filter matches everything, so a scope alone clears that vault in each session, a
    // session alone clears its vaults, and neither clears the lot. An unknown session removes
    // nothing.
    const Case cases[] = {
        {std::nullopt, "work", {{"sid:1", "home"}, {"sid:2", "home"}}},
        {"sid:1", std::nullopt, {{"sid:2", "home"}, {"sid:2", "work"}}},
        {"sid:1", "work", {{"sid:1", "home"}, {"sid:2", "home"}, {"sid:2", "work"}}},
        {"sid:3", std::nullopt, {{"sid:1", "home"}, {"sid:1", "work"}, {"sid:2", "home"}, {"sid:2", "work"}}},
        {std::nullopt, std::nullopt, {}},
    };
    for (const auto& row : cases) {
        cli::State st;
        for (const char* s : {"sid:1", "sid:2"}) st.remember(caller_in(s), std::vector<std::string>{"work", "home"}, t0);
        st.revoke(row.session ? &*row.session : nullptr, row.scope ? &*row.scope : nullptr);
        std::vector<std::pair<std::string, std::string>> left;
        for (const auto& g : st.grants(t0)) left.emplace_back(g.at("session"), g.at("scope"));
        std::ranges::sort(left);
        EXPECT_EQ(left, row.left) << row.session.value_or("-") << " " << row.scope.value_or("-");
    }
}

TEST_F(Cli, TheDesktopCommandsConfigureListRevokeAndForget) {
    vaults();
    start({{"cli_path", "/nowhere/tambrel"}});
    const auto status = c.must("desktop_cli_status");
    EXPECT_EQ(status, (json::Value{{"running", true}, {"address", socket}, {"grants", json::Value::array()}}));
    // A start while running replaces every setting and binds nothing new.
    EXPECT_EQ(c.must("desktop_cli_start", {{"shell_auto", true}, {"allow_other", "yes"}, {"test_ignore_parent_agents", 1}}),
              (json::Value{{"running", true}, {"address", socket}}));
    // The new settings replace the old ones whole: cli_path is gone because this start did not
    // give it, and values that are not booleans, here "yes" and 1, count as false.
    auto settings = cli::state().settings();
    EXPECT_EQ(settings.cli_path, std::nullopt);
    EXPECT_TRUE(settings.shell_auto);
    EXPECT_FALSE(settings.allow_other);
    EXPECT_FALSE(settings.test_ignore_parent_agents);

    auto grant_two = [&] {
        cli::state().remember(caller_in("sid:1"), std::vector<std::string>{"work", "home"}, mono.now());
        ASSERT_EQ(c.must("desktop_cli_status").at("grants").size(), 2u);
    };
    grant_two();
    // A session that is not text is no filter, so only the scope applies and the home grant is
    // left.
    EXPECT_EQ(c.must("desktop_cli_revoke", {{"scope", "work"}, {"session", 1}}), nullptr);
    EXPECT_EQ(c.must("desktop_cli_status").at("grants").size(), 1u);
    EXPECT_EQ(c.must("desktop_cli_revoke"), nullptr);
    EXPECT_EQ(c.must("desktop_cli_status").at("grants").size(), 0u);
    for (const char* drop : {"desktop_forget_grants", "lock", "desktop_cli_stop"}) {
        // The round with "lock" leaves the service locked, so the next round has to open it again
        // first.
        if (!desktop_api::unlocked(c.service())) c.must("unlock", {{"vault_key", c.vault_key()}});
        grant_two();
        EXPECT_EQ(c.must(drop), nullptr) << drop;
        EXPECT_EQ(c.must("desktop_cli_status").at("grants"), json::Value::array()) << drop;
    }
    EXPECT_EQ(c.must("desktop_cli_status").at("running"), false);
}

TEST_F(Cli, ACoreFailureKeepsItsCodeOrBecomesAnError) {
    // A code survives only on a bare failure; once context is added the code becomes "error". The
    // message is the outermost text alone, so the inner cause is dropped, unlike host_err, which
    // joins the two.
    EXPECT_EQ(cli::err(coded("vault_needed", "make one")), (cli::Err{"make one", "vault_needed"}));
    EXPECT_EQ(cli::err(Failure::plain("locked")), (cli::Err{"locked", "error"}));
    EXPECT_EQ(cli::err(Failure::plain("inner").context("outer")), (cli::Err{"outer", "error"}));
    EXPECT_EQ(cli::err(Failure(coded("x", "inner")).context("outer")), (cli::Err{"outer", "error"}));
    EXPECT_EQ(cli::target({{"vault", ""}}), std::nullopt);
    EXPECT_EQ(cli::target({{"vault", 3}}), std::nullopt);
    EXPECT_EQ(cli::target({{"vault", "work"}}), "work");
}

}  // namespace
}  // namespace tb::service::desk_test
