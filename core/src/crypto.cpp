#include "crypto.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace tb::crypto {

void random_fill(std::span<std::uint8_t> out) {
    std::size_t done = 0;
    while (done < out.size()) {
        std::size_t n = std::min<std::size_t>(out.size() - done, 256);
        if (getentropy(out.data() + done, n) != 0) {
            std::fputs("OS random number generator unavailable\n", stderr);
            std::abort();
        }
        done += n;
    }
}

Bytes random_bytes(std::size_t n) {
    Bytes out(n);
    random_fill(out);
    return out;
}

}  // namespace tb::crypto
