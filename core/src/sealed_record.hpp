// A record sealed as its compact JSON under a symmetric key: the one way
// sealed plaintexts (configuration, synced vault, manifests, slot data) are
// made and opened. The text lives in wiping memory from first byte to last.
#pragma once

#include <algorithm>
#include <string_view>

#include "crypto.hpp"
#include "error.hpp"
#include "json.hpp"

namespace tb::sealed_record {

// Room reserved for the text before writing: most records fit, and a larger
// one regrows inside wiping memory.
inline constexpr std::size_t initial_capacity = std::size_t{1} << 18;

crypto::Bytes seal_text(const crypto::Key32& key, const json::Out& text, std::string_view aad);

// `room`: the size the text is expected to reach, when larger than the
// default, so that a large record is not regrown (and each old buffer wiped)
// on its way there.
template <class T>
crypto::Bytes seal_record(const T& record, const crypto::Key32& key, std::string_view aad,
                          std::size_t room = initial_capacity) {
    json::Out text;
    text.reserve(std::max(room, initial_capacity));
    json::write_text(text, record);
    return seal_text(key, text, aad);
}

// Crypto error for a blob that does not open under key and aad; JSON error
// for a plaintext that is not a T.
template <class T>
Result<T> open_record(const crypto::Key32& key, crypto::BytesView sealed, std::string_view aad) {
    auto plain = crypto::open(key, sealed, aad);
    if (!plain) return std::unexpected(std::move(plain).error());
    return json::from_text<T>(std::string_view(reinterpret_cast<const char*>(plain->data()), plain->size()));
}

// The same, opened inside the sealed bytes it takes, so a large record holds
// one copy of its text while it is read; the bytes are wiped and freed
// before it returns.
template <class T>
Result<T> open_record(const crypto::Key32& key, crypto::Bytes&& sealed, std::string_view aad) {
    struct Wiped {
        crypto::Bytes bytes;
        ~Wiped() { crypto::wipe(bytes.data(), bytes.size()); }
    } held{std::move(sealed)};
    auto plain = crypto::open_in_place(key, held.bytes, aad);
    if (!plain) return std::unexpected(std::move(plain).error());
    return json::from_text<T>(std::string_view(reinterpret_cast<const char*>(plain->data()), plain->size()));
}

}  // namespace tb::sealed_record
