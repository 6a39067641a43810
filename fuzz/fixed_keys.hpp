// Fixed keys for the fuzz targets of sealed messages: the same identity in
// every run, so a seed sealed or signed with it stays meaningful.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "crypto.hpp"
#include "keys.hpp"

namespace tb::fuzz {

// The master key whose 32 bytes are all `Fill`, and its identity.
template <std::uint8_t Fill>
const keys::MasterKey& master() {
    static const keys::MasterKey key = [] {
        std::array<std::uint8_t, 32> bytes{};
        bytes.fill(Fill);
        return keys::MasterKey(crypto::Key32(bytes));
    }();
    return key;
}

template <std::uint8_t Fill>
const keys::Identity& identity() {
    static const keys::Identity id = master<Fill>().identity();
    return id;
}

// A key whose 32 bytes are all `fill`.
inline crypto::Key32 key_of(std::uint8_t fill) {
    std::array<std::uint8_t, 32> bytes{};
    bytes.fill(fill);
    return crypto::Key32(bytes);
}

inline crypto::BytesView bytes_of(std::string_view s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

}  // namespace tb::fuzz
