/*
 * Runs the S3 service as a node child process and learns its port from the child's standard
 * output. The constructor does not return until that line has arrived, so endpoint() is usable at
 * once; the destructor ends the child.
 */
#include "s3rver.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <vector>

#include "paths.hpp"

extern char** environ;

namespace tb::testing {

S3rver& S3rver::shared() {
    // Built on the first call; if the constructor throws, the next call tries again.
    static S3rver server;
    return server;
}

S3rver::S3rver() {
    std::string module = build_dir() + "/npm/node_modules/s3rver";
    if (!std::filesystem::exists(module))
        throw std::runtime_error("s3rver is not installed at " + module + "; run scripts/test");
    int out[2];
    // Close-on-exec keeps both pipe ends out of node; the copy that dup2 puts on descriptor 1 does
    // not carry the flag.
    if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::string script = source_dir() + "/testing/s3rver_v4.js", data = data_.path().string(), bucket_name = bucket;
    std::vector<char*> argv{const_cast<char*>("node"), script.data(), module.data(), data.data(), bucket_name.data(),
                            nullptr};
    int rc = posix_spawnp(&pid_, "node", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (rc != 0) {
        ::close(out[0]);
        throw std::runtime_error("could not start node");
    }
    // The one line "listening on PORT"; a start guard, not a measurement.
    std::string line;
    pollfd p{out[0], POLLIN, 0};
    // Ends at a newline, at end of file when node exits early, or after 120 s without output.
    while (line.find('\n') == std::string::npos && ::poll(&p, 1, 120'000) > 0) {
        char buf[256];
        ssize_t n = ::read(out[0], buf, sizeof buf);
        if (n <= 0) break;
        line.append(buf, static_cast<std::size_t>(n));
    }
    ::close(out[0]);
    auto at = line.find("listening on ");
    if (at == std::string::npos) {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
        throw std::runtime_error("s3rver did not start: " + line);
    }
    // "listening on " has 13 characters, so "listening on 40123" gives 40123.
    port_ = std::stoi(line.substr(at + 13));
}

// Waits for node to exit before data_, destroyed after this body, removes the folder it writes to.
S3rver::~S3rver() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
}

store::S3Config S3rver::config(std::string prefix) const {
    store::S3Config c;
    c.endpoint = endpoint();
    c.region = "us-east-1";
    c.bucket = bucket;
    c.prefix = std::move(prefix);
    c.access_key = "S3RVER";
    c.secret_key = crypto::SecretString("S3RVER");
    c.path_style = true;
    return c;
}

}  // namespace tb::testing
