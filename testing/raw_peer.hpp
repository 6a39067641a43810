// A plain TCP client on 127.0.0.1 for tests of listeners: it connects, sends
// bytes and reads whatever comes back until the server closes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tb::testing {

struct Seen {
    std::string got;  // "<no connect>" when nobody listened
    bool timed_out = false;  // the server neither answered nor closed in 10 s
};

Seen exchange(std::uint16_t port, const std::vector<std::uint8_t>& bytes);

}  // namespace tb::testing
