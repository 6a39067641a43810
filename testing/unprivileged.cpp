/*
 * Starts setpriv with this same executable, filtered to the current test, and judges the result by
 * the child's exit status and its captured output. The child enters the same function without
 * root, gets false and so runs the body. Setup errors are reported as test failures and still
 * return true, so the body does not go on to run as root.
 */
#include "unprivileged.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace tb::testing {
namespace {

constexpr uid_t nobody = 65534;
constexpr gid_t nogroup = 65534;

std::string self_exe() {
    char buf[4096];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf);
    return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

// Entries to leave out of the inherited environment. Three get a new value from the caller;
// XDG_CONFIG_HOME and SSH_AUTH_SOCK are simply absent in the child.
bool replaced(const char* entry) {
    for (const char* name : {"HOME=", "XDG_RUNTIME_DIR=", "XDG_CONFIG_HOME=", "TMPDIR=", "SSH_AUTH_SOCK="})
        if (std::string_view(entry).starts_with(name)) return true;
    return false;
}

}  // namespace

bool ran_as_nobody() {
    if (::geteuid() != 0) return false;
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string test = std::string(info->test_suite_name()) + "." + info->name();
    std::string home = (std::filesystem::temp_directory_path() / "tambrel-nobody-XXXXXX").string();
    if (!::mkdtemp(home.data()) || ::chown(home.c_str(), nobody, nogroup) != 0) {
        ADD_FAILURE() << "no home for nobody";
        return true;
    }
    ::chmod(home.c_str(), 0700);

    std::vector<std::string> env_text{"HOME=" + home, "XDG_RUNTIME_DIR=" + home, "TMPDIR=" + home};
    std::vector<char*> envp;
    // envp holds pointers into env_text, which must not grow or change from here until the spawn.
    for (auto& e : env_text) envp.push_back(e.data());
    for (char** e = environ; *e; ++e)
        if (!replaced(*e)) envp.push_back(*e);
    envp.push_back(nullptr);
    std::vector<std::string> argv_text{"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                                       self_exe(), "--gtest_filter=" + test, "--gtest_color=no"};
    std::vector<char*> argv;
    for (auto& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);

    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "no pipe";
        return true;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The copies on 1 and 2 lose the close-on-exec flag, while the pipe's own descriptors close in
    // the child.
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, out[1], 2);
    posix_spawn_file_actions_addchdir_np(&actions, home.c_str());
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    std::string text;
    if (spawned == 0) {
        char buf[4096];
        // Read to the end before waitpid: a child facing a full pipe would block and never exit.
        // The end comes because the parent has closed its own write end.
        for (;;) {
            ssize_t n = ::read(out[0], buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            text.append(buf, static_cast<std::size_t>(n));
        }
    }
    ::close(out[0]);
    int status = -1;
    if (spawned == 0) ::waitpid(pid, &status, 0);
    std::error_code ec;
    std::filesystem::remove_all(home, ec);

    if (spawned != 0) {
        ADD_FAILURE() << "setpriv did not start";
    } else if (text.find("[  SKIPPED ]") != std::string::npos) {
        // GTEST_SKIP returns from a void function, so it sits in a lambda; the outer function can
        // still return true.
        [&] { GTEST_SKIP() << "skipped as nobody:\n" << text; }();
    } else {
        // The exit status alone is not enough: a filter that matches no test can also exit with 0.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
                    text.find("[  PASSED  ] 1 test") != std::string::npos)
            << "as nobody:\n" << text;
    }
    return true;
}

}  // namespace tb::testing
