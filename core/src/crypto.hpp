// Ciphers, MACs, hashes and the system random source: the only module that
// touches them directly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tb::crypto {

using Bytes = std::vector<std::uint8_t>;

// Fills `out` from getentropy in pieces of at most 256 bytes. A failure of the
// system random source stops the process.
void random_fill(std::span<std::uint8_t> out);
Bytes random_bytes(std::size_t n);

}  // namespace tb::crypto
