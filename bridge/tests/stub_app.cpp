// Stands in for the application the bridge starts. Appends to the file
// $TB_STUB_RECORD how it was started (its id, arguments, where descriptors 0
// to 2 lead, the broken-pipe signal's disposition, its session), waits $TB_STUB_DELAY_MS
// (-1: forever), then serves $TB_STUB_SOCKET: every frame of one connection
// is sent back. It ends by itself after a minute at most.
#include "frame.hpp"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

std::string fd_target(int fd) {
    char buf[4096];
    std::string link = "/proc/self/fd/" + std::to_string(fd);
    ssize_t n = ::readlink(link.c_str(), buf, sizeof buf - 1);
    return n < 0 ? "closed" : std::string(buf, static_cast<std::size_t>(n));
}

}  // namespace

int main(int argc, char** argv) {
    ::alarm(60);
    const char* record = std::getenv("TB_STUB_RECORD");
    const char* socket_path = std::getenv("TB_STUB_SOCKET");
    const char* delay = std::getenv("TB_STUB_DELAY_MS");
    if (!record || !socket_path) return 2;
    std::string line = "pid=" + std::to_string(::getpid()) + " argc=" + std::to_string(argc);
    for (int i = 1; i < argc; ++i) line += std::string(" arg=") + argv[i];
    for (int fd = 0; fd < 3; ++fd) line += " fd" + std::to_string(fd) + "=" + fd_target(fd);
    struct sigaction pipe_action {};
    ::sigaction(SIGPIPE, nullptr, &pipe_action);
    line += pipe_action.sa_handler == SIG_IGN ? " sigpipe=ignored" : " sigpipe=default";
    line += " sid=" + std::to_string(::getsid(0));
    if (FILE* f = std::fopen(record, "a")) {
        std::fprintf(f, "%s\n", line.c_str());
        std::fclose(f);
    }
    // Anything printed must not reach the browser's channel.
    std::printf("stub output\n");
    std::fflush(stdout);
    int ms = delay ? std::atoi(delay) : 0;
    if (ms < 0) {
        ::pause();
        return 0;
    }
    ::usleep(static_cast<useconds_t>(ms) * 1000);

    int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, socket_path, sizeof addr.sun_path - 1);
    if (::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listener, 4) != 0) return 3;
    int conn = ::accept(listener, nullptr, nullptr);
    if (conn < 0) return 4;
    while (auto body = tb::bridge::read_frame(conn)) {
        if (tb::bridge::write_frame(conn, *body)) break;
    }
    ::close(conn);
    ::unlink(socket_path);
    return 0;
}
