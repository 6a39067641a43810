/*
 * Tests the desktop's SSH agent from its socket, both with the real ssh-add and ssh-keygen and
 * with raw protocol frames written by the test. The fixture brings up a desk with a software chip,
 * a new vault and a running agent. A signing request may hold its client until somebody answers an
 * approval, so run() keeps the command on a second thread while the test's thread polls events,
 * answers them and moves the test clock. Results are then checked in four places: the client's
 * output, the events, the activity log and the stored grants. The chip provider and the count of
 * vault keys are process-wide, so each set-up puts them in place again.
 */
#include "desk_agent.hpp"

#include <sys/wait.h>

#include <fstream>

#include "book.hpp"
#include "deadline.hpp"
#include "desk_fixture.hpp"
#include "peers.hpp"
#include "soft_chip.hpp"
#include "testing.hpp"
#include "unprivileged.hpp"
#include "checked.hpp"

using tb::testing::element_at;

namespace tb::service::desk_test {
namespace {

using J = json::Value;
namespace ssh = devtools::ssh;
using desktop_api::granted;
using desktop_api::VAULT_SSH_KEYS;

// How the agent sees this test when it connects to the socket itself: the resolved path of the
// running binary, and below it the file name alone.
std::string this_path() { return std::filesystem::read_symlink("/proc/self/exe").string(); }
std::string this_program() { return std::filesystem::path(this_path()).filename().string(); }
// What the agent knows ssh-keygen by.
std::string keygen() { return std::filesystem::canonical("/usr/bin/ssh-keygen").string(); }
// The terminal session of the programs this test runs.
std::string this_session() { return fmt::format("sid:{}", static_cast<long>(::getsid(0))); }

// Big-endian, as the SSH wire format wants it: 400 becomes 00 00 01 90.
std::string u32(std::uint32_t v) {
    std::string out;
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<char>(v >> s));
    return out;
}
std::string str(std::string_view s) { return u32(static_cast<std::uint32_t>(s.size())) + std::string(s); }
// A message on the agent socket is its length and then its body, the same layout as an SSH string.
std::string frame(std::string_view body) { return str(body); }
std::string bytes(const crypto::Bytes& b) { return std::string(b.begin(), b.end()); }
// Body of a sign request: type byte 13, the key blob, the data, then the flags. The caller still
// has to wrap it with frame().
std::string sign_request(const crypto::Bytes& blob, std::string_view data, std::uint32_t flags) {
    return "\x0d" + str(bytes(blob)) + str(data) + u32(flags);
}

// One answer's body; "<closed>" when the agent closed the connection first.
std::string answer_of(int fd) {
    // Fewer than four bytes means the connection ended before an answer began.
    auto head = read_n(fd, 4);
    if (head.size() < 4) return "<closed>";
    std::uint32_t len = 0;
    // The unsigned char keeps bytes from 0x80 up from being sign-extended: 00 00 01 90 gives 400.
    for (unsigned char ch : head) len = len << 8 | ch;
    return read_n(fd, len);
}

// Type 5, the agent protocol's failure answer, which has no further content.
const std::string failure_body = "\x05";

// "{algorithm} {base64 blob} {comment}" as ssh-add -L writes it.
std::string listed(const std::string& public_line, const std::string& comment) {
    // Taken apart and put together again because the agent shows its own comment in place of the
    // one stored in the public line.
    auto key = ssh::parse_public_line(public_line).value();
    return key.algorithm + " " + ssh::base64(key.blob) + " " + comment;
}

crypto::Bytes blob_of(const std::string& public_line) { return ssh::parse_public_line(public_line).value().blob; }

// An RSA key as ssh-keygen writes it, made once.
const std::string& rsa_key_text() {
    // A function-local static, so the slow key generation happens at the first use and later tests
    // share the text. The file is read before the lambda returns, since its folder goes away then.
    static const std::string text = [] {
        testing::TempDir dir;
        const auto path = dir.path() / "rsa";
        int st = 0;
        testing::run_output("ssh-keygen -q -t rsa -b 2048 -N '' -C rsa -f '" + path.string() + "'", &st);
        std::ifstream in(path);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }();
    return text;
}

// Fixture shared by the tests below. Commands go through the service's envelope as c, while desk()
// and mono give direct access to the desk's state and its clock.
class Agent : public Desk {
protected:
    void SetUp() override {
        if (!tb::testing::have_program("ssh-add") || !tb::testing::have_program("ssh-keygen"))
            GTEST_SKIP() << "openssh-client is not installed";
        Desk::SetUp();
        // Undoes what an earlier test in this process left behind, such as the zero one of them
        // stores; with zero, a locked vault is not waited for.
        VAULT_SSH_KEYS = std::numeric_limits<std::size_t>::max();
        // Must come before any hardware_key() call, which needs a provider to make the key.
        hwkey_api::set_provider(chip);
        c.create_vault();
        c.must("desktop_agent_start");
        sock = run_path("ssh-agent.sock");
    }
    void TearDown() override {
        hwkey_api::set_provider(nullptr);
        Desk::TearDown();
    }

    // A vault key: its public line (empty for a text that is no key).
    std::string add_key(const std::string& vault, const std::string& name, const std::string& text) {
        auto added = c.service().edit_book([&](secrets::SecretsBook& book) -> Outcome<void> {
            ProjectId id;
            // Reuses a vault of that name, so several keys can be put into "Work" one after the
            // other.
            if (auto found = book.project(vault)) id = (*found)->manifest.id;
            else id = TRY(book.create_vault(vault));
            const EnvId env = TRY(book.store_of(id));
            secrets::SecretItem item;
            item.kind = secrets::ItemKind::ssh_key;
            item.value = crypto::SecretString(text);
            TRY_VOID(book.create_item(id, env, name, std::move(item), test_time::clock0));
            return {};
        });
        EXPECT_TRUE(added) << added.error().message();
        // Computed from the text and not read back from the book. A text that is no key is stored
        // all the same and yields an empty line.
        auto info = ssh::info(vault, name, text);
        return info ? info->public_line : std::string();
    }
    std::string add_ed25519(const std::string& vault, const std::string& name) {
        // The key's own comment ends in @host, which makes it distinct from the tambrel: comment
        // expected in listings.
        return add_key(vault, name, std::string(ssh::generate_ed25519(name + "@host").value().view()));
    }
    J hardware_key(const std::string& name, bool presence) {
        return c.must("hwkey_create", {{"name", name}, {"presence", presence}});
    }

    std::string file(const std::string& name, const std::string& content) {
        auto p = (dir.path() / name).string();
        // The temporary stream is closed at the end of the statement, so a program started next
        // finds the whole content. An existing file of that name is replaced.
        std::ofstream(p) << content;
        return p;
    }

    // What one command did: its exit status, or -1 if it did not exit normally, its standard
    // output, and the events polled while it ran, in order.
    struct Run {
        int status = -1;
        std::string out;
        std::vector<J> events;
    };
    // Runs a shell command with the agent's socket, answering each approval
    // it raises (none: leaving it unanswered until it runs out).
    Run run(const std::string& command, std::optional<std::pair<bool, std::string>> answer = std::nullopt) {
        // Needs its own thread: the command may block inside the agent until the loop below
        // answers. Its standard error is dropped, so tests compare standard output alone.
        auto child = std::async(std::launch::async, [&] {
            int st = 0;
            auto out = tb::testing::run_output("SSH_AUTH_SOCK='" + sock + "' " + command + " 2>/dev/null", &st);
            return std::pair(st, out);
        });
        Run r;
        bool waiting = false;
        const tb::testing::Deadline deadline("the command " + command);
        // The 1 ms wait doubles as the polling interval.
        while (child.wait_for(1ms) != std::future_status::ready) {
            // Moves the approval's deadline on for as long as it waits.
            if (waiting && !answer) mono.advance(1h);
            // With a timeout of 0 the call gives null when nothing is queued, and the loop goes
            // back to looking at the command.
            auto e = c.must("desktop_next_event", {{"timeout_ms", 0}});
            if (e.is_null()) continue;
            r.events.push_back(e);
            // Other events, such as an unlock request, are recorded but neither answered nor
            // allowed to move the clock.
            if (e["type"] != "approve") continue;
            waiting = true;
            // The answer repeats the id, fingerprint and program of the event, tying it to the
            // request that was raised.
            if (answer)
                c.must("desktop_answer", {{"id", e["id"]},
                                          {"allow", answer->first},
                                          {"remember", answer->second},
                                          {"fingerprint", e["fingerprint"]},
                                          {"program", e["program"]}});
        }
        auto [st, out] = child.get();
        // A command ended by a signal has no exit status and is reported as -1.
        r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
        r.out = out;
        return r;
    }

    // ssh-keygen -Y sign with the agent's key, then -Y verify of what it wrote.
    Run sign_file(const std::string& public_line, std::optional<std::pair<bool, std::string>> answer) {
        // The file holds the public half alone; -U makes ssh-keygen ask the agent for the
        // signature.
        const auto pub = file("key.pub", public_line + "\n");
        const auto msg = file("msg", "the data to sign\n");
        // Otherwise verifies() could accept the signature of an earlier round after a refused one.
        std::filesystem::remove(msg + ".sig");
        return run("ssh-keygen -Y sign -U -f '" + pub + "' -n file '" + msg + "'", std::move(answer));
    }
    bool verifies(const std::string& public_line) {
        // Checks the msg and msg.sig that the last sign_file() left. The name "me" and the
        // namespace "file" must agree with the options of both commands; a missing signature file
        // counts as not verified.
        const auto signers = file("allowed", "me " + public_line + "\n");
        const auto msg = (dir.path() / "msg").string();
        int st = 0;
        tb::testing::run_output("ssh-keygen -Y verify -f '" + signers + "' -I me -n file -s '" + msg + ".sig' < '" +
                                    msg + "' >/dev/null 2>&1",
                                &st);
        return WIFEXITED(st) && WEXITSTATUS(st) == 0;
    }

    J activity() { return c.must("desktop_activity"); }

    std::string sock;
    tb::testing::TempDir dir;
    // Kept by the test as well as by the provider, so a test can read the labels the chip was
    // given or make it wait.
    std::shared_ptr<test::SoftChip> chip = std::make_shared<test::SoftChip>();
    const std::pair<bool, std::string> allow_once{true, "once"};
};

// ---- real clients ----

TEST_F(Agent, SshAddListsVaultKeysThenHardwareKeys) {
    const auto deploy = add_ed25519("Work", "deploy");
    const auto rsa = add_key("Work", "rsa", rsa_key_text());
    // The item is in the vault, yet the listing expected below has no line for it.
    add_key("Work", "broken", "not a key");
    auto hw = hardware_key("chip", true);
    hardware_key("garbled", true);
    {
        // A key whose public line no longer parses is left out.
        std::lock_guard lock(hwkey_api::file_lock());
        // The lock is held over both the read and the write, and the block releases it before
        // ssh-add runs.
        auto keys = hwkey_api::hw_read(c.service()).value();
        // Index 1 is "garbled", made after "chip". The exclamation marks are not base64, so the
        // line cannot be parsed.
        keys.keys[1].public_line = "ecdsa-sha2-nistp256 !!!! garbled";
        ASSERT_TRUE(hwkey_api::hw_write(c.service(), keys));
    }
    auto r = run("ssh-add -L");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, listed(deploy, "tambrel:Work/deploy") + "\n" + listed(rsa, "tambrel:Work/rsa") + "\n" +
                         listed(hw["public"], "tambrel:hardware/chip") + "\n");
    EXPECT_TRUE(r.events.empty());
    EXPECT_EQ(activity(), J::array()) << "listings are not logged";
}

TEST_F(Agent, SshKeygenSignsAfterAnApprovalAndEachOnceAsksAgain) {
    const auto deploy = add_ed25519("Work", "deploy");
    const auto fingerprint = ssh::parse_public_line(deploy).value().fingerprint();
    // "once" must leave no grant behind, so the second round has to raise exactly one event again.
    for (int round = 0; round < 2; ++round) {
        auto r = sign_file(deploy, allow_once);
        EXPECT_EQ(r.status, 0) << round;
        ASSERT_EQ(r.events.size(), 1u) << round;
        auto e = r.events[0];
        // The id belongs to the single request. Everything else is compared as a whole, so an
        // extra field would fail the test too.
        e.erase("id");
        EXPECT_EQ(e, (J{{"type", "approve"},
                        {"kind", "ssh_sign"},
                        {"key", "Work/deploy"},
                        {"fingerprint", fingerprint},
                        {"program", "ssh-keygen"},
                        {"path", keygen()}}));
        EXPECT_TRUE(verifies(deploy)) << round;
    }
    auto log = activity();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0]["kind"], "ssh_sign");
    EXPECT_EQ(log[0]["detail"], "Work/deploy for " + keygen());
}

TEST_F(Agent, ADeniedOrUnansweredApprovalFailsTheSignature) {
    const auto deploy = add_ed25519("Work", "deploy");
    auto denied = sign_file(deploy, std::pair(false, std::string("once")));
    EXPECT_NE(denied.status, 0);
    EXPECT_EQ(denied.events.size(), 1u);
    // sign_file() removed any older signature, so this shows that none was written.
    EXPECT_FALSE(verifies(deploy));
    // The newest entry of the log comes first.
    EXPECT_EQ(element_at(activity(), 0)["kind"], "ssh_refused");
    EXPECT_EQ(element_at(activity(), 0)["detail"], "Work/deploy: declined (" + keygen() + ")");

    // Five seconds on the test clock. run() moves that clock an hour per pass once an approval
    // waits, so no real time is spent.
    desk().timings.with([](auto& t) { t.approval_wait = 5s; });
    auto unanswered = sign_file(deploy, std::nullopt);
    EXPECT_NE(unanswered.status, 0);
    EXPECT_EQ(unanswered.events.size(), 1u);
    // Running out of time is logged in the same words as a refusal.
    EXPECT_EQ(element_at(activity(), 0)["detail"], "Work/deploy: declined (" + keygen() + ")");
    // An approval that ran out must not stay behind in the pending list.
    EXPECT_TRUE(desk().pending.get().empty());
}

TEST_F(Agent, AGrantCoversOneProgramOnly) {
    const auto deploy = add_ed25519("Work", "deploy");
    const auto fingerprint = ssh::parse_public_line(deploy).value().fingerprint();
    auto first = sign_file(deploy, std::pair(true, std::string("until_lock")));
    EXPECT_EQ(first.status, 0);
    // No answer is supplied: if the agent asked after all, the approval would run out and the
    // status would not be 0.
    auto again = sign_file(deploy, std::nullopt);
    EXPECT_EQ(again.status, 0);
    EXPECT_TRUE(again.events.empty()) << again.events[0];
    EXPECT_TRUE(verifies(deploy));

    // Another program is asked; this test's own connection is one.
    int fd = connect_to(sock);
    ASSERT_GE(fd, 0);
    // On a second thread because the agent holds back its answer until the approval is settled
    // below.
    auto reply = std::async(std::launch::async, [&] {
        write_all(fd, frame(sign_request(blob_of(deploy), "data", 0)));
        return answer_of(fd);
    });
    J e;
    tb::testing::within("the approval event", [&] {
        while ((e = c.must("desktop_next_event", {{"timeout_ms", 0}})).is_null()) std::this_thread::yield();
    });
    // The event carries the file name for display and the full path beside it; the checks below
    // show that grants go by the path.
    EXPECT_EQ(e["program"], this_program());
    EXPECT_EQ(e["path"], this_path());
    c.must("desktop_answer", {{"id", e["id"]}, {"allow", false}});
    EXPECT_EQ(reply.get(), failure_body);
    ::close(fd);

    // A grant is looked up by fingerprint, program path and session; the next lines change one
    // part at a time.
    EXPECT_TRUE(granted(fingerprint, keygen(), this_session()));
    EXPECT_FALSE(granted(fingerprint, keygen(), "sid:1")) << "a grant until the lock keeps to its terminal";
    EXPECT_FALSE(granted(fingerprint, keygen()));
    EXPECT_FALSE(granted(fingerprint, "ssh-keygen", this_session())) << "a file name is no program";
    EXPECT_FALSE(granted(fingerprint, this_path()));
    // An empty optional means a grant without an end. Even with such an entry in place, an empty
    // path is granted nothing.
    desk().ssh_grants.with([&](auto& g) { g[{fingerprint, ""}] = std::nullopt; });
    EXPECT_FALSE(granted(fingerprint, "")) << "every unreadable peer has no path";
    desk().ssh_grants.with([&](auto& g) { g[{fingerprint, "/usr/bin/git"}] = mono.now() + 1min; });
    EXPECT_TRUE(granted(fingerprint, "/usr/bin/git"));
    // Lands exactly on the end time, which already counts as expired.
    mono.advance(1min);
    EXPECT_FALSE(granted(fingerprint, "/usr/bin/git"));
    // The failed lookup just before removed the entry; no other call cleans up here.
    EXPECT_EQ(desk().ssh_grants.get().count({fingerprint, "/usr/bin/git"}), 0u) << "an expired grant is dropped";
}

// A client speaking the agent protocol: asks for a signature over data of
// its choosing with the key whose blob is given in hex, and prints the
// answer's type. With "hide" it first makes itself undumpable.
constexpr const char* scripted_signer = R"(import ctypes, os, socket, struct, sys
if sys.argv[2] == "hide":
    ctypes.CDLL(None).prctl(4, 0, 0, 0, 0)
def s(b): return struct.pack(">I", len(b)) + b
body = b"\x0d" + s(bytes.fromhex(sys.argv[1])) + s(b"data of its choosing") + struct.pack(">I", 0)
c = socket.socket(socket.AF_UNIX)
c.connect(os.environ["SSH_AUTH_SOCK"])
c.sendall(s(body))
n = struct.unpack(">I", c.recv(4, socket.MSG_WAITALL))[0]
print(c.recv(n, socket.MSG_WAITALL)[0])
)";

// Two digits for each byte, with a leading zero, as Python's bytes.fromhex expects in the scripts.
std::string hex(const crypto::Bytes& b) {
    std::string out;
    for (auto v : b) out += fmt::format("{:02x}", v);
    return out;
}

// Run without privileges, so an undumpable peer stays unknown.
TEST_F(Agent, AGrantForSshKeygenIsNoGrantForAnotherProgramOfThatName) {
    // With root's privileges the agent could read the /proc entries of an undumpable process, and
    // the "hide" case would not stay unknown.
    if (testing::ran_as_nobody()) return;
    const auto deploy = add_ed25519("Work", "deploy");
    const auto fingerprint = ssh::parse_public_line(deploy).value().fingerprint();
    auto listing = run("ssh-add -L");
    EXPECT_EQ(listing.out, listed(deploy, "tambrel:Work/deploy") + "\n");
    auto first = sign_file(deploy, std::pair(true, std::string("until_lock")));
    EXPECT_EQ(first.status, 0);
    ASSERT_EQ(first.events.size(), 1u);
    EXPECT_EQ(first.events[0]["path"], keygen());
    EXPECT_TRUE(verifies(deploy));
    // One entry now, and still one at the end: neither the "once" answer nor the hidden program
    // may add to it.
    EXPECT_EQ(desk().ssh_grants.get().size(), 1u);
    EXPECT_TRUE(granted(fingerprint, keygen(), this_session()));
    auto again = sign_file(deploy, std::nullopt);
    EXPECT_EQ(again.status, 0);
    EXPECT_TRUE(again.events.empty());
    EXPECT_TRUE(verifies(deploy));

    // A copy of Python named ssh-keygen, in a folder of its own.
    std::filesystem::create_directory(dir.path() / "bin");
    // Same file name as the real program but another path, so it shows whether a grant goes by
    // name or by path.
    const auto copy = (dir.path() / "bin" / "ssh-keygen").string();
    std::filesystem::copy_file(std::filesystem::canonical("/usr/bin/python3"), copy);
    std::filesystem::permissions(copy, std::filesystem::perms::owner_all);
    const auto script = file("signer.py", scripted_signer);
    struct Case {
        const char* how;
        const char* remember;  // the first answer's
        std::string program, path, logged;  // path: none when empty
    };
    const Case cases[] = {
        {"plain", "once", "ssh-keygen", copy, "Work/deploy: declined (" + copy + ")"},
        // Remembered, yet a program nobody can name is granted nothing.
        {"hide", "until_lock", "an unknown program", "", "Work/deploy: declined (an unknown program)"},
    };
    // Each row runs twice, allowed and then refused. For "hide" the first answer asks to be
    // remembered, yet the second run must raise an approval again.
    for (const auto& row : cases) {
        auto asked = run("'" + copy + "' '" + script + "' " + hex(blob_of(deploy)) + " " + row.how,
                         std::pair(true, std::string(row.remember)));
        ASSERT_EQ(asked.events.size(), 1u) << row.how;
        EXPECT_EQ(asked.events[0]["program"], row.program) << row.how;
        // The event of a program that cannot be identified has no "path", which reads as empty
        // here.
        EXPECT_EQ(asked.events[0].value("path", ""), row.path) << row.how;
        // The script prints the type byte of the answer: 14 is a signature, and 5, expected after
        // a refusal, is the failure.
        EXPECT_EQ(asked.out, "14\n") << row.how;
        // Refused, it signs nothing.
        auto refused = run("'" + copy + "' '" + script + "' " + hex(blob_of(deploy)) + " " + row.how,
                           std::pair(false, std::string("once")));
        ASSERT_EQ(refused.events.size(), 1u) << row.how;
        EXPECT_EQ(refused.out, "5\n") << row.how;
        EXPECT_EQ(element_at(activity(), 0)["detail"], row.logged) << row.how;
    }
    auto grants = desk().ssh_grants.get();
    EXPECT_EQ(grants.size(), 1u);
    EXPECT_TRUE(grants.contains({fingerprint, keygen(), this_session()}));
}

// Connects to the agent with an inheritable descriptor and forks: the
// child asks for a signature over data of its choosing while the parent
// becomes ssh-keygen, waiting on its input. Prints the answer's type.
constexpr const char* connect_fork_exec = R"(import os, signal, socket, struct, sys
def s(b): return struct.pack(">I", len(b)) + b
c = socket.socket(socket.AF_UNIX)
c.connect(os.environ["SSH_AUTH_SOCK"])
c.set_inheritable(True)
r, w = os.pipe()
if os.fork() == 0:
    os.close(r)
    body = b"\x0d" + s(bytes.fromhex(sys.argv[1])) + s(b"forged data") + struct.pack(">I", 0)
    c.sendall(s(body))
    head = c.recv(4, socket.MSG_WAITALL)
    print(c.recv(struct.unpack(">I", head)[0], socket.MSG_WAITALL)[0] if len(head) == 4 else "closed", flush=True)
    os.kill(os.getppid(), signal.SIGKILL)
    os._exit(0)
os.close(w)
os.dup2(r, 0)
os.execv("/usr/bin/ssh-keygen", ["ssh-keygen", "-Y", "sign", "-U", "-f", sys.argv[2], "-n", "file"])
)";

// Run without privileges, as a same-user program is; tried many times, as
// the exec races the agent's look at the new connection.
TEST_F(Agent, AProgramThatBecomesSshKeygenAfterConnectingHasNoGrant) {
    if (testing::ran_as_nobody()) return;
    const auto deploy = add_ed25519("Work", "deploy");
    // Leaves a grant for the real ssh-keygen, which the racing program must not be able to use.
    auto first = sign_file(deploy, std::pair(true, std::string("until_lock")));
    ASSERT_EQ(first.status, 0);
    const auto pub = file("key.pub", deploy + "\n");
    const auto script = file("race.py", connect_fork_exec);
    const std::string python = std::filesystem::canonical("/usr/bin/python3").string();
    for (int i = 0; i < 30; ++i) {
        // No answer is given, so an approval that is raised runs out on the test clock. The output
        // comes from the forked child, which kills its parent afterwards; the exit status
        // therefore says nothing and is not checked.
        auto raced = run(python + " '" + script + "' " + hex(blob_of(deploy)) + " '" + pub + "'");
        EXPECT_EQ(raced.out, "5\n") << "try " << i;
        // Asked about, it is a program nobody can name.
        for (const auto& e : raced.events)
            if (e["type"] == "approve") EXPECT_EQ(e["program"], "an unknown program") << "try " << i;
        // One failed try is enough; the remaining ones would repeat the message.
        if (raced.out != "5\n") break;
    }
    // ssh-keygen itself still signs under its grant, unasked.
    auto again = sign_file(deploy, std::nullopt);
    EXPECT_EQ(again.status, 0);
    EXPECT_TRUE(again.events.empty());
    EXPECT_TRUE(verifies(deploy));
    // A grant until the lock is its terminal's: another session is asked.
    std::filesystem::remove(dir.path() / "msg.sig");
    // setsid starts the program in a new session, so its session id differs from the one the grant
    // was stored with.
    auto elsewhere = run("setsid ssh-keygen -Y sign -U -f '" + pub + "' -n file '" + (dir.path() / "msg").string() +
                         "' </dev/null");
    EXPECT_NE(elsewhere.status, 0);
    ASSERT_EQ(elsewhere.events.size(), 1u);
    // The path is the granted one, so the session alone caused the question.
    EXPECT_EQ(elsewhere.events[0]["path"], keygen());
}

TEST_F(Agent, HardwareKeysSignThroughTheChip) {
    auto touch = hardware_key("touch", true);
    // No answer is passed: for a key made with presence the agent raises no approval of its own.
    auto r = sign_file(touch["public"], std::nullopt);
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.events.empty()) << "the chip asks for presence itself";
    EXPECT_TRUE(verifies(touch["public"]));
    // The label handed to the chip names both the key and the asking program, with typographic
    // quotes around the key.
    EXPECT_EQ(chip->labels.back(), "use the SSH key \u201ctouch\u201d for " + keygen());
    EXPECT_EQ(element_at(activity(), 0)["detail"], "touch (hardware) for " + keygen());

    // Made without presence, so the agent has to ask, and a refusal keeps the chip from signing.
    auto plain = hardware_key("plain", false);
    auto denied = sign_file(plain["public"], std::pair(false, std::string("once")));
    EXPECT_NE(denied.status, 0);
    ASSERT_EQ(denied.events.size(), 1u);
    EXPECT_EQ(denied.events[0]["hardware"], true);
    // A hardware key has no vault in front of its name; the "hardware" field marks it instead.
    EXPECT_EQ(denied.events[0]["key"], "plain");
    EXPECT_EQ(element_at(activity(), 0)["kind"], "ssh_refused");
    EXPECT_EQ(element_at(activity(), 0)["detail"], "plain (hardware): declined (" + keygen() + ")");

    // The key records the name of the chip that made it, "soft". With a provider named "other" the
    // signature fails, and the log says why.
    hwkey_api::set_provider(std::make_shared<test::SoftChip>("other"));
    auto elsewhere = sign_file(touch["public"], std::nullopt);
    EXPECT_NE(elsewhere.status, 0);
    EXPECT_EQ(element_at(activity(), 0)["detail"],
              "touch (hardware): touch was made by a different security chip (soft) (" + keygen() + ")");
}

// ---- a raw client ----

TEST_F(Agent, MessageLengthsOutOfRangeCloseTheConnection) {
    struct Case {
        std::string sent;
        std::string answer;
    };
    // One type byte and max - 1 more: exactly the longest body accepted. One byte more, in the
    // second case below, closes the connection.
    const std::string longest = "\x0b" + std::string(desktop_api::max_agent_message - 1, 'x');
    // Type 12, the answer to a listing request of type 11, followed by a count of zero.
    const std::string empty_list = "\x0c" + u32(0);
    // Bad lengths are refused on the four length bytes alone, as no body follows them. Extra bytes
    // after the type of a listing request are ignored.
    const Case cases[] = {
        {u32(0), "<closed>"},
        {u32(desktop_api::max_agent_message + 1), "<closed>"},
        {u32(0xffffffff), "<closed>"},
        {frame(longest), empty_list},
        {frame("\x0b trailing"), empty_list},
    };
    VAULT_SSH_KEYS = 0;
    for (const auto& row : cases) {
        // A new connection for each row, because a refused length ends the one it came on.
        int fd = connect_to(sock);
        ASSERT_GE(fd, 0);
        write_all(fd, row.sent);
        EXPECT_EQ(answer_of(fd), row.answer) << row.sent.size();
        ::close(fd);
    }
}

TEST_F(Agent, RsaNeedsSha2AndOtherTypesGetTheFailureByte) {
    const auto rsa = add_key("Work", "rsa", rsa_key_text());
    const auto fingerprint = ssh::parse_public_line(rsa).value().fingerprint();
    // A standing grant for this program. Nothing in this test answers events, so an approval would
    // leave the reads below waiting.
    desk().ssh_grants.with([&](auto& g) { g[{fingerprint, this_path()}] = std::nullopt; });
    int fd = connect_to(sock);
    ASSERT_GE(fd, 0);
    struct Case {
        std::string body;
        std::string algorithm;  // empty: the failure byte
        std::string logged;     // empty: nothing logged
    };
    const std::string prog = this_path();
    // Flag 2 selects SHA-256 and 4 SHA-512, while 0 would mean SHA-1 and is refused. The request
    // with length 400 carries five bytes and is malformed; a well-formed one with an unknown blob
    // is logged differently. The two other message types fail without a log entry.
    const Case cases[] = {
        {sign_request(blob_of(rsa), "data", 0), "", "Work/rsa: SHA-1 RSA signatures (ssh-rsa) are not supported (" + prog + ")"},
        {sign_request(blob_of(rsa), "data", 2), "rsa-sha2-256", "Work/rsa for " + prog},
        {sign_request(blob_of(rsa), "data", 4), "rsa-sha2-512", "Work/rsa for " + prog},
        {"\x11" + str("ssh-ed25519"), "", ""},
        {"\x1b" + str("session-bind@openssh.com"), "", ""},
        {"\x0d" + u32(400) + "short", "", "malformed request (" + prog + ")"},
        {sign_request(crypto::Bytes{1, 2, 3}, "data", 0), "", "unknown key (" + prog + ")"},
    };
    for (const auto& row : cases) {
        const auto before = activity().size();
        // The rows share one connection, so this also shows that a failure answer leaves it
        // usable.
        write_all(fd, frame(row.body));
        auto got = answer_of(fd);
        if (row.algorithm.empty()) {
            EXPECT_EQ(got, failure_body) << row.logged;
        } else {
            // One type byte, four for the length of the signature and four for the length of the
            // algorithm name: the name starts at offset 9.
            ASSERT_GE(got.size(), 9u);
            EXPECT_EQ(got[0], '\x0e');
            EXPECT_EQ(got.substr(9, row.algorithm.size()), row.algorithm);
        }
        auto log = activity();
        // A row that logs nothing is checked by the size of the log, as its newest entry would
        // belong to an earlier row.
        if (row.logged.empty()) EXPECT_EQ(log.size(), before) << log;
        else EXPECT_EQ(log[0]["detail"], row.logged);
    }
    ::close(fd);
}

TEST_F(Agent, ALockedListingWaitsForTheUnlockOnce) {
    add_ed25519("Work", "deploy");
    c.must("lock");
    // Three looks at the lock keep the wait short; the clock has to move for them to pass.
    desk().timings.with([](auto& t) { t.unlock_polls = 3; });
    int fd = connect_to(sock);
    ASSERT_GE(fd, 0);
    auto reply = std::async(std::launch::async, [&] {
        write_all(fd, frame("\x0b"));
        return answer_of(fd);
    });
    tb::testing::within("the agent's answer as the clock moves", [&] {
        while (reply.wait_for(1ms) != std::future_status::ready) mono.advance(1s);
    });
    // Without an unlock the client gets an empty list, not the failure byte.
    EXPECT_EQ(reply.get(), "\x0c" + u32(0)) << "nobody unlocked";
    ::close(fd);
    std::vector<J> events;
    for (J e; !(e = c.must("desktop_next_event", {{"timeout_ms", 0}})).is_null();) events.push_back(e);
    // Several polls, but the user is asked just once.
    EXPECT_EQ(events, (std::vector<J>{{{"type", "unlock_request"}, {"source", "ssh"}}}));
}

TEST_F(Agent, AVaultKnownToHoldNoKeysDoesNotHoldBackTheChipsKeys) {
    auto hw = hardware_key("chip", true);
    // The status call matters here: it lets the agent learn, while the vault is open, that there
    // is nothing to wait for.
    EXPECT_EQ(c.must("desktop_agent_status")["vault_keys"], 0) << "reads the vault's keys: none";
    c.must("lock");
    // run() moves the clock for approvals alone, so an agent waiting for the unlock would hold
    // this command up.
    auto r = run("ssh-add -L");
    EXPECT_EQ(r.out, listed(hw["public"], "tambrel:hardware/chip") + "\n");
    EXPECT_TRUE(r.events.empty()) << r.events[0];
}

TEST_F(Agent, WhileTheChipSignsTheServiceAndOtherConnectionsAnswer) {
    add_ed25519("Work", "deploy");
    auto hw = hardware_key("chip", true);
    std::promise<void> release;
    // The chip waits on this future inside its signing call until the promise is fulfilled.
    chip->hold = release.get_future().share();
    int a = connect_to(sock);
    ASSERT_GE(a, 0);
    auto signing = std::async(std::launch::async, [&] {
        write_all(a, frame(sign_request(blob_of(hw["public"]), "data", 0)));
        return answer_of(a);
    });
    while (chip->entered == 0) std::this_thread::yield();
    // Answered while the chip is still signing, so the signature must not keep the service locked.
    EXPECT_TRUE(c.call("status").ok());
    int b = connect_to(sock);
    ASSERT_GE(b, 0);
    write_all(b, frame("\x0b"));
    auto list = answer_of(b);
    // Type 12 and a count of 2, the vault key and the chip's key: five bytes in all.
    EXPECT_EQ(list.substr(0, 5), "\x0c" + u32(2));
    // Proves that the status and the listing were served during the signature and not after it.
    EXPECT_FALSE(signing.wait_for(0s) == std::future_status::ready);
    release.set_value();
    EXPECT_EQ(signing.get().substr(0, 1), "\x0e");
    ::close(a);
    ::close(b);
}

TEST_F(Agent, StatusCountsTheKeys) {
    add_ed25519("Work", "deploy");
    add_ed25519("Home", "laptop");
    hardware_key("chip", true);
    auto status = c.must("desktop_agent_status");
    EXPECT_EQ(status, (J{{"running", true},
                         {"address", sock},
                         {"vault_keys", 2},
                         {"hardware_keys", 1},
                         {"keys", 3}}));
    // The vault's keys drop out of the count once it is locked; the hardware key stays listed.
    c.must("lock");
    status = c.must("desktop_agent_status");
    EXPECT_EQ(status["vault_keys"], 0);
    EXPECT_EQ(status["keys"], status["hardware_keys"]);
    EXPECT_EQ(status["keys"], 1);
    c.must("desktop_agent_stop");
    // A stopped agent reports no "address" at all, but still counts the hardware key.
    EXPECT_EQ(c.must("desktop_agent_status"),
              (J{{"running", false}, {"vault_keys", 0}, {"hardware_keys", 1}, {"keys", 1}}));
}

}  // namespace
}  // namespace tb::service::desk_test
