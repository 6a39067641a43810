// tambrel-localserver: the loopback test service as a program of its own,
// for trying the desktop program without the real service. The service's
// routes on 127.0.0.1:PORT, the web sign-in pages on PORT + 1; the state in
// a folder of its own, so that accounts and vaults survive a restart. The
// e-mailed sign-in codes are printed instead of mailed.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include "test_server.hpp"
#include "web_signin_server.hpp"

namespace {

namespace fs = std::filesystem;
using tb::testing::TestServer;
using tb::testing::WebSignInServer;

constexpr int default_port = 8790;

int usage() {
    std::fputs("usage: tambrel-localserver [--port PORT] [--dir FOLDER]\n"
               "  PORT: the service's port on 127.0.0.1 (default 8790); the sign-in pages take PORT + 1;\n"
               "        0 takes two free ports\n"
               "  FOLDER: where the state is kept (default ${XDG_DATA_HOME:-~/.local/share}/tambrel-localserver)\n",
               stderr);
    return 2;
}

std::optional<fs::path> default_folder() {
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data == '/') return fs::path(data) / "tambrel-localserver";
    if (const char* home = std::getenv("HOME"); home && *home == '/')
        return fs::path(home) / ".local/share/tambrel-localserver";
    return std::nullopt;
}

// Written whole to a file beside it, flushed, then renamed over it: a crash
// leaves the old state or the new, never half of one.
bool save(const fs::path& file, const std::string& text) {
    const fs::path part = file.string() + ".part";
    const int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    std::string_view rest = text;
    while (!rest.empty()) {
        const ssize_t n = ::write(fd, rest.data(), rest.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ::close(fd);
            return false;
        }
        rest.remove_prefix(std::size_t(n));
    }
    const bool synced = ::fsync(fd) == 0;
    if (::close(fd) != 0 || !synced) return false;
    return ::rename(part.c_str(), file.c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    int port = default_port;
    std::optional<fs::path> folder = default_folder();
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (i + 1 >= argc) return usage();
        const std::string_view value = argv[++i];
        if (arg == "--port") {
            auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), port);
            if (ec != std::errc() || end != value.data() + value.size() || port < 0 || port > 65534) return usage();
        } else if (arg == "--dir") {
            folder = fs::path(value);
        } else {
            return usage();
        }
    }
    if (!folder) {
        std::fputs("tambrel-localserver: no folder for the state (set HOME or XDG_DATA_HOME, or give --dir)\n", stderr);
        return 1;
    }
    std::error_code ec;
    fs::create_directories(*folder, ec);
    if (ec || ::chmod(folder->c_str(), 0700) != 0) {
        std::fprintf(stderr, "tambrel-localserver: cannot use %s: %s\n", folder->c_str(),
                     ec ? ec.message().c_str() : std::strerror(errno));
        return 1;
    }
    const fs::path file = *folder / "state.json";

    // The signals end the program; they are taken before any thread starts.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);

    try {
        TestServer service(TestServer::Options{.port = port});
        if (fs::exists(file)) {
            std::ifstream in(file);
            std::stringstream text;
            text << in.rdbuf();
            const auto saved = nlohmann::json::parse(text.str(), nullptr, false);
            // A state this program cannot read stays as it is for a person to look at.
            if (!in || saved.is_discarded() || !service.restore(saved)) {
                std::fprintf(stderr, "tambrel-localserver: %s is not a state this server wrote; move it away to start afresh\n",
                             file.c_str());
                return 1;
            }
        }
        service.on_change([&file](const nlohmann::json& state) {
            if (!save(file, state.dump()))
                std::fprintf(stderr, "tambrel-localserver: the state could not be written to %s: %s\n", file.c_str(),
                             std::strerror(errno));
        });
        WebSignInServer pages(&service, {.port = port ? port + 1 : 0, .mail = [](const std::string& email, const std::string& code) {
                                             std::printf("tambrel-localserver: sign-in code for %s: %s\n", email.c_str(),
                                                         code.c_str());
                                             std::fflush(stdout);
                                         }});
        pages.announce(service);
        std::printf("tambrel-localserver: the service on %s, its sign-in pages on %s, the state in %s\n",
                    service.base().c_str(), pages.base().c_str(), folder->c_str());
        std::fflush(stdout);
        int signal = 0;
        sigwait(&stop, &signal);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tambrel-localserver: %s (is port %d or %d taken?)\n", e.what(), port, port + 1);
        return 1;
    }
    return 0;
}
