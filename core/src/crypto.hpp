// Ciphers, MACs, hashes and the system random source: the only module that
// touches them directly. Stateless; every call may run on any thread.
#pragma once

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <optional>
#include <ranges>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "error.hpp"

namespace tb::crypto {

using Bytes = std::vector<std::uint8_t>;
using Digest = std::array<std::uint8_t, 32>;
using Nonce12 = std::array<std::uint8_t, 12>;

// Starts OpenSSL for the whole process with its state kept to the end:
// the runtime's workers and the HTTP thread are never stopped, so a digest
// or a TLS read may run while the exit handlers do. Called before anything
// else starts it.
void start_libraries();

// Overwrites memory in a way the optimiser keeps.
void wipe(void* p, std::size_t n) noexcept;

// Allocator whose buffers are wiped before they go back to the heap, so a
// secret never survives in freed memory (also across vector growth).
template <class T>
struct Wiping {
    using value_type = T;
    Wiping() noexcept = default;
    template <class U>
    Wiping(const Wiping<U>&) noexcept {}
    T* allocate(std::size_t n) { return std::allocator<T>{}.allocate(n); }
    void deallocate(T* p, std::size_t n) noexcept {
        wipe(p, n * sizeof(T));
        std::allocator<T>{}.deallocate(p, n);
    }
    template <class U>
    friend bool operator==(const Wiping&, const Wiping<U>&) noexcept {
        return true;
    }
};

// Secret bytes: decrypted plaintexts, tokens, passwords being checked.
using SecretBytes = std::vector<std::uint8_t, Wiping<std::uint8_t>>;

// Secret text. The destructor also wipes the inline buffer of short strings,
// which the allocator never sees.
class SecretString : public std::basic_string<char, std::char_traits<char>, Wiping<char>> {
    using Base = std::basic_string<char, std::char_traits<char>, Wiping<char>>;

public:
    using Base::Base;
    SecretString() = default;
    explicit SecretString(std::string_view s) : Base(s.data(), s.size()) {}
    SecretString(const SecretString&) = default;
    SecretString(SecretString&&) noexcept = default;
    SecretString& operator=(const SecretString&) = default;
    SecretString& operator=(SecretString&&) noexcept = default;
    using Base::operator=;
    ~SecretString() { wipe(data(), capacity()); }
    std::string_view view() const { return {data(), size()}; }
    // Compares with plain text without copying it.
    friend bool operator==(const SecretString& a, const std::string& b) { return a.view() == b; }
};

// Text forms never show the bytes.
std::ostream& operator<<(std::ostream& os, const SecretString&);
void PrintTo(const SecretBytes&, std::ostream* os);
void PrintTo(const SecretString&, std::ostream* os);

// A read-only byte range: any contiguous range of bytes, or text taken as its
// bytes (labels such as "tambrel" are passed straight through).
struct BytesView : std::span<const std::uint8_t> {
    using Span = std::span<const std::uint8_t>;
    constexpr BytesView() = default;
    constexpr BytesView(Span s) : Span(s) {}
    constexpr BytesView(const std::uint8_t* p, std::size_t n) : Span(p, n) {}
    template <class R>
        requires std::ranges::contiguous_range<R> &&
                 std::same_as<std::ranges::range_value_t<R>, std::uint8_t>
    constexpr BytesView(const R& r) : Span(std::ranges::data(r), std::ranges::size(r)) {}
    template <class S>
        requires(std::convertible_to<const S&, std::string_view> &&
                 !(std::ranges::contiguous_range<S> && std::same_as<std::ranges::range_value_t<S>, std::uint8_t>))
    BytesView(const S& s) : BytesView(std::string_view(s)) {}
    BytesView(std::string_view s) : Span(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()) {}
};

// Fills `out` from getentropy in pieces of at most 256 bytes. A failure of the
// system random source stops the process.
void random_fill(std::span<std::uint8_t> out);
Bytes random_bytes(std::size_t n);

// A 32-byte secret key; every copy wipes itself when dropped.
class Key32 {
public:
    static constexpr std::size_t size = 32;

    Key32() noexcept = default;  // all zero; only as a placeholder to assign over
    explicit Key32(std::span<const std::uint8_t, 32> bytes) noexcept;
    Key32(const Key32&) noexcept = default;
    Key32& operator=(const Key32&) noexcept = default;
    ~Key32() { wipe(bytes_.data(), bytes_.size()); }

    // None unless `bytes` holds exactly 32 bytes.
    static std::optional<Key32> from_slice(BytesView bytes);
    static Key32 random();
    // HKDF-SHA256 (extract with `salt`, expand with `info`), 32 bytes.
    static Key32 derive(const Key32& ikm, BytesView salt, BytesView info);

    std::span<const std::uint8_t, 32> bytes() const noexcept { return bytes_; }
    std::span<std::uint8_t, 32> bytes() noexcept { return bytes_; }
    const std::uint8_t* data() const noexcept { return bytes_.data(); }
    std::uint8_t* data() noexcept { return bytes_.data(); }

    std::string debug() const { return "Key32(<redacted>)"; }

    // Constant time.
    friend bool operator==(const Key32& a, const Key32& b) noexcept;

private:
    std::array<std::uint8_t, 32> bytes_{};
};

std::ostream& operator<<(std::ostream& os, const Key32& k);

inline constexpr std::size_t nonce_len = 24;  // XChaCha20-Poly1305
inline constexpr std::size_t tag_len = 16;
inline constexpr std::size_t seal_overhead = nonce_len + tag_len;
inline constexpr std::size_t wrapped_len = Key32::size + seal_overhead;  // 72

// XChaCha20-Poly1305 with a fresh random nonce: nonce ‖ ciphertext ‖ tag.
Bytes seal(const Key32& key, BytesView plaintext, BytesView aad);
// Crypto error for anything that does not verify (short input included).
Result<SecretBytes> open(const Key32& key, BytesView sealed, BytesView aad);
// `open` inside the sealed bytes themselves: the plaintext is the span
// returned, within `sealed`, which then holds a secret for its owner to wipe.
// Bytes that do not verify are never decrypted (libsodium zeroes their body).
Result<std::span<std::uint8_t>> open_in_place(const Key32& key, std::span<std::uint8_t> sealed, BytesView aad);
// `seal` of the 32 key bytes; always 72 bytes.
Bytes wrap_key(const Key32& key, const Key32& k, BytesView aad);
Result<Key32> unwrap_key(const Key32& key, BytesView wrapped, BytesView aad);

// ChaCha20-Poly1305 (RFC 8439) under the caller's nonce, empty AAD:
// ciphertext ‖ tag, nothing prepended.
Bytes chunk_seal(const Key32& key, std::span<const std::uint8_t, 12> nonce, BytesView plaintext);
Result<SecretBytes> chunk_open(const Key32& key, std::span<const std::uint8_t, 12> nonce, BytesView sealed);
// The same into the caller's buffer, for outputs assembled from many chunks
// without a copy each: `out` holds exactly plaintext.size() + 16 bytes when
// sealing and sealed.size() - 16 when opening (zeroed when the tag fails).
void chunk_seal_into(const Key32& key, std::span<const std::uint8_t, 12> nonce, BytesView plaintext,
                     std::span<std::uint8_t> out);
Result<void> chunk_open_into(const Key32& key, std::span<const std::uint8_t, 12> nonce, BytesView sealed,
                             std::span<std::uint8_t> out);

// The RFC 8439 AEAD with associated data, which the chunk form and the
// public-key sealing both build on.
Bytes chacha20poly1305_seal(const Key32& key, std::span<const std::uint8_t, 12> nonce, BytesView plaintext,
                            BytesView aad);
Result<SecretBytes> chacha20poly1305_open(const Key32& key, std::span<const std::uint8_t, 12> nonce,
                                          BytesView sealed, BytesView aad);

Digest hmac_sha256(const Key32& key, BytesView message);
Digest hmac_sha256_raw(BytesView key, BytesView message);
// Crypto error unless `tag` is the 32-byte HMAC; compared in constant time.
Result<void> hmac_verify(const Key32& key, BytesView message, BytesView tag);
Digest sha256(BytesView data);

// HKDF-SHA256 steps (RFC 5869). `out` may be at most 255 * 32 bytes.
Key32 hkdf_extract(BytesView salt, BytesView ikm);
void hkdf_expand(const Key32& prk, BytesView info, std::span<std::uint8_t> out);

// Stops the process with `message`; for failures that must not continue.
[[noreturn]] void fatal(std::string_view message);

}  // namespace tb::crypto

namespace tb {
using crypto::Key32;
}  // namespace tb
