/*
 * Runs one blocking TCP conversation: connect, send all the bytes, then collect the reply until
 * the peer closes, resets or stays silent too long.
 */
#include "raw_peer.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>

namespace tb::testing {

Seen exchange(std::uint16_t port, const std::vector<std::uint8_t>& bytes) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(port);
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Applies to each recv() separately, so a peer that keeps sending can hold the call longer
    // than 10 s.
    timeval limit{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    Seen seen;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) {
        ::close(fd);
        seen.got = "<no connect>";
        return seen;
    }
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // May take just part of the bytes, hence the loop. MSG_NOSIGNAL turns a closed connection
        // into an error instead of a SIGPIPE.
        auto n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;  // closed by the server
        sent += static_cast<std::size_t>(n);
    }
    char buf[256];
    for (;;) {
        auto n = ::recv(fd, buf, sizeof buf, 0);
        if (n > 0) {
            seen.got.append(buf, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) seen.timed_out = true;
        break;  // end of stream or reset
    }
    ::close(fd);
    return seen;
}

}  // namespace tb::testing
