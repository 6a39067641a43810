#include "crypto.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <sodium.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>

namespace tb::crypto {
namespace {

// libsodium is initialised once per process before its first use; its
// randomness is never used (getentropy is the one source).
void ensure_sodium() {
    static const bool ready = [] {
        if (sodium_init() < 0) fatal("libsodium cannot start");
        return true;
    }();
    (void)ready;
}

const unsigned char* ptr(BytesView v) {
    return v.empty() ? nullptr : v.data();
}

// Long inputs are sealed through OpenSSL's ChaCha20-Poly1305, about twice
// as fast here as libsodium's, so a save of a large vault costs less; short
// ones through libsodium, whose call costs less than a cipher context. Both
// are the RFC 8439 AEAD, byte for byte. Opening is libsodium's alone, which
// checks the tag before it decrypts: a process opens its vault once, where
// OpenSSL's first use of the cipher (about 2 ms and 250 KB) would cost more
// than it saves.
constexpr std::size_t bulk_from = 16 * 1024;

const EVP_CIPHER* bulk_cipher() {
    static EVP_CIPHER* cipher = [] {
        start_libraries();
        EVP_CIPHER* c = EVP_CIPHER_fetch(nullptr, "ChaCha20-Poly1305", nullptr);
        if (!c) fatal("OpenSSL has no ChaCha20-Poly1305");
        return c;
    }();
    return cipher;
}

// `n` bytes from `in` to `out` (the same buffer or apart) under a 12-byte
// nonce, the tag written to `tag`.
void bulk_seal(const std::uint8_t* key, const std::uint8_t* nonce, const std::uint8_t* in, std::uint8_t* out,
               std::size_t n, BytesView aad, std::uint8_t* tag) {
    struct Ctx {
        EVP_CIPHER_CTX* p = EVP_CIPHER_CTX_new();
        ~Ctx() { EVP_CIPHER_CTX_free(p); }  // cleanses the key schedule
    } ctx;
    if (!ctx.p || EVP_EncryptInit_ex2(ctx.p, bulk_cipher(), key, nonce, nullptr) != 1)
        fatal("OpenSSL cannot start ChaCha20-Poly1305");
    // Lengths go to OpenSSL as int, so both streams are fed in pieces.
    constexpr std::size_t piece = std::size_t{1} << 30;
    auto feed = [&](const std::uint8_t* from, std::uint8_t* to, std::size_t len) {
        for (std::size_t done = 0; done < len;) {
            const std::size_t k = std::min(piece, len - done);
            int wrote = 0;
            if (EVP_EncryptUpdate(ctx.p, to ? to + done : nullptr, &wrote, from + done, static_cast<int>(k)) != 1)
                fatal("encryption cannot fail");
            done += k;
        }
    };
    feed(ptr(aad), nullptr, aad.size());
    feed(in, out, n);
    int last = 0;
    if (EVP_EncryptFinal_ex(ctx.p, out + n, &last) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.p, EVP_CTRL_AEAD_GET_TAG, static_cast<int>(tag_len), tag) != 1)
        fatal("encryption cannot fail");
}

// The RFC 8439 AEAD, detached: `out` may be `in`.
void ietf_seal(const std::uint8_t* key, const std::uint8_t* nonce, const std::uint8_t* in, std::uint8_t* out,
               std::size_t n, BytesView aad, std::uint8_t* tag) {
    if (n >= bulk_from) {
        bulk_seal(key, nonce, in, out, n, aad, tag);
        return;
    }
    ensure_sodium();
    if (crypto_aead_chacha20poly1305_ietf_encrypt_detached(out, tag, nullptr, in, n, ptr(aad), aad.size(), nullptr,
                                                           nonce, key) != 0)
        fatal("encryption cannot fail");
}

// XChaCha20 is the RFC 8439 AEAD under a key made from the first 16 nonce
// bytes (HChaCha20) and the nonce 0^4 || the last 8.
struct XKey {
    std::array<std::uint8_t, 32> key;
    std::array<std::uint8_t, 12> nonce{};
    XKey(const Key32& k, const std::uint8_t* xnonce) {
        ensure_sodium();
        crypto_core_hchacha20(key.data(), xnonce, k.data(), nullptr);
        std::memcpy(nonce.data() + 4, xnonce + 16, 8);
    }
    ~XKey() { wipe(key.data(), key.size()); }
    XKey(const XKey&) = delete;
    XKey& operator=(const XKey&) = delete;
};

}  // namespace

void start_libraries() {
    // Without NO_ATEXIT, OpenSSL frees its locks and tables in an exit
    // handler; a worker hashing then crashed (or hung a leak check).
    static const bool ready = [] {
        if (OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr) != 1) fatal("OpenSSL cannot start");
        ensure_sodium();
        return true;
    }();
    (void)ready;
}

void wipe(void* p, std::size_t n) noexcept {
    if (p && n) sodium_memzero(p, n);
}

void fatal(std::string_view message) {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
    std::fflush(stderr);
    std::abort();
}

std::ostream& operator<<(std::ostream& os, const SecretString&) { return os << "<redacted>"; }
void PrintTo(const SecretBytes&, std::ostream* os) { *os << "<redacted>"; }
void PrintTo(const SecretString&, std::ostream* os) { *os << "<redacted>"; }
std::ostream& operator<<(std::ostream& os, const Key32& k) { return os << k.debug(); }

void random_fill(std::span<std::uint8_t> out) {
    std::size_t done = 0;
    while (done < out.size()) {
        std::size_t n = std::min<std::size_t>(out.size() - done, 256);
        if (getentropy(out.data() + done, n) != 0) {
            int err = errno;
            fatal(std::string("OS random number generator unavailable: ") + std::strerror(err));
        }
        done += n;
    }
}

Bytes random_bytes(std::size_t n) {
    Bytes out(n);
    random_fill(out);
    return out;
}

// ---- Key32 ----

Key32::Key32(std::span<const std::uint8_t, 32> bytes) noexcept {
    std::copy(bytes.begin(), bytes.end(), bytes_.begin());
}

std::optional<Key32> Key32::from_slice(BytesView bytes) {
    if (bytes.size() != size) return std::nullopt;
    return Key32(std::span<const std::uint8_t, 32>(bytes.data(), 32));
}

Key32 Key32::random() {
    Key32 k;
    random_fill(k.bytes_);
    return k;
}

Key32 Key32::derive(const Key32& ikm, BytesView salt, BytesView info) {
    Key32 prk = hkdf_extract(salt, ikm.bytes());
    Key32 out;
    hkdf_expand(prk, info, out.bytes_);
    return out;
}

bool operator==(const Key32& a, const Key32& b) noexcept {
    return sodium_memcmp(a.bytes_.data(), b.bytes_.data(), 32) == 0;
}

// ---- hashes and MACs ----

Digest sha256(BytesView data) {
    Digest out;
    unsigned int len = 0;
    if (EVP_Digest(ptr(data), data.size(), out.data(), &len, EVP_sha256(), nullptr) != 1 || len != out.size())
        fatal("sha256 cannot fail");
    return out;
}

namespace {
// Writes straight into the caller's buffer, so no unwiped temporary of a
// derived block is left behind.
void hmac_into(BytesView key, BytesView message, Digest& out) {
    unsigned int len = 0;
    // An empty key is a valid HMAC key; OpenSSL wants a non-null pointer for it.
    static const unsigned char none = 0;
    const unsigned char* k = key.empty() ? &none : key.data();
    if (!HMAC(EVP_sha256(), k, static_cast<int>(key.size()), ptr(message), message.size(), out.data(), &len) ||
        len != out.size())
        fatal("hmac cannot fail");
}
}  // namespace

Digest hmac_sha256_raw(BytesView key, BytesView message) {
    Digest out;
    hmac_into(key, message, out);
    return out;
}

Digest hmac_sha256(const Key32& key, BytesView message) { return hmac_sha256_raw(key.bytes(), message); }

Result<void> hmac_verify(const Key32& key, BytesView message, BytesView tag) {
    if (tag.size() != 32) return fail(Error::crypto());
    Digest want = hmac_sha256(key, message);
    bool same = CRYPTO_memcmp(want.data(), tag.data(), want.size()) == 0;
    wipe(want.data(), want.size());
    if (!same) return fail(Error::crypto());
    return {};
}

Key32 hkdf_extract(BytesView salt, BytesView ikm) {
    Digest prk = hmac_sha256_raw(salt, ikm);
    Key32 out(prk);
    wipe(prk.data(), prk.size());
    return out;
}

void hkdf_expand(const Key32& prk, BytesView info, std::span<std::uint8_t> out) {
    if (out.size() > 255 * 32) fatal("hkdf output too long");
    // T(i) = HMAC(PRK, T(i-1) ‖ info ‖ i), built in one wiped buffer.
    SecretBytes block;
    block.reserve(32 + info.size() + 1);
    Digest t{};
    std::size_t done = 0;
    for (std::uint8_t i = 1; done < out.size(); ++i) {
        block.clear();
        if (i > 1) block.insert(block.end(), t.begin(), t.end());
        block.insert(block.end(), info.begin(), info.end());
        block.push_back(i);
        hmac_into(prk.bytes(), block, t);
        std::size_t n = std::min<std::size_t>(32, out.size() - done);
        std::copy_n(t.begin(), n, out.begin() + static_cast<std::ptrdiff_t>(done));
        done += n;
    }
    wipe(t.data(), t.size());
}

// ---- XChaCha20-Poly1305 ----

Bytes seal(const Key32& key, BytesView plaintext, BytesView aad) {
    if (plaintext.size() > crypto_aead_xchacha20poly1305_ietf_MESSAGEBYTES_MAX) fatal("encryption cannot fail");
    // One buffer: the nonce, then the plaintext encrypted in place, then the
    // tag; filled as it grows, so a long one is not zeroed first.
    Bytes out;
    out.reserve(plaintext.size() + seal_overhead);
    out.resize(nonce_len);
    random_fill(out);
    out.insert(out.end(), plaintext.begin(), plaintext.end());
    out.resize(out.size() + tag_len);
    std::uint8_t* body = out.data() + nonce_len;
    const XKey x(key, out.data());
    ietf_seal(x.key.data(), x.nonce.data(), body, body, plaintext.size(), aad, body + plaintext.size());
    return out;
}

Result<SecretBytes> open(const Key32& key, BytesView sealed, BytesView aad) {
    ensure_sodium();
    if (sealed.size() < seal_overhead) return fail(Error::crypto());
    std::size_t n = sealed.size() - seal_overhead;
    SecretBytes out(n);
    const std::uint8_t* nonce = sealed.data();
    const std::uint8_t* body = sealed.data() + nonce_len;
    const std::uint8_t* tag = sealed.data() + nonce_len + n;
    if (crypto_aead_xchacha20poly1305_ietf_decrypt_detached(out.data(), nullptr, body, n, tag, ptr(aad), aad.size(),
                                                            nonce, key.data()) != 0)
        return fail(Error::crypto());
    return out;
}

Result<std::span<std::uint8_t>> open_in_place(const Key32& key, std::span<std::uint8_t> sealed, BytesView aad) {
    ensure_sodium();
    if (sealed.size() < seal_overhead) return fail(Error::crypto());
    std::size_t n = sealed.size() - seal_overhead;
    std::uint8_t* body = sealed.data() + nonce_len;
    if (crypto_aead_xchacha20poly1305_ietf_decrypt_detached(body, nullptr, body, n, body + n, ptr(aad), aad.size(),
                                                            sealed.data(), key.data()) != 0)
        return fail(Error::crypto());
    return sealed.subspan(nonce_len, n);
}

Bytes wrap_key(const Key32& key, const Key32& k, BytesView aad) { return seal(key, k.bytes(), aad); }

Result<Key32> unwrap_key(const Key32& key, BytesView wrapped, BytesView aad) {
    auto plain = open(key, wrapped, aad);  // SecretBytes: wiped whatever happens next
    if (!plain) return std::unexpected(std::move(plain).error());
    auto k = Key32::from_slice(*plain);
    if (!k) return fail(Error::crypto());
    return *k;
}

// ---- ChaCha20-Poly1305 (RFC 8439) ----

Bytes chacha20poly1305_seal(const Key32& key, std::span<const std::uint8_t, 12> nonce, BytesView plaintext,
                            BytesView aad) {
    if (plaintext.size() > crypto_aead_chacha20poly1305_ietf_MESSAGEBYTES_MAX) fatal("encryption cannot fail");
    Bytes out(plaintext.size() + tag_len);
    ietf_seal(key.data(), nonce.data(), ptr(plaintext), out.data(), plaintext.size(), aad,
              out.data() + plaintext.size());
    return out;
}

Result<SecretBytes> chacha20poly1305_open(const Key32& key, std::span<const std::uint8_t, 12> nonce,
                                          BytesView sealed, BytesView aad) {
    ensure_sodium();
    if (sealed.size() < tag_len) return fail(Error::crypto());
    std::size_t n = sealed.size() - tag_len;
    SecretBytes out(n);
    if (crypto_aead_chacha20poly1305_ietf_decrypt_detached(out.data(), nullptr, sealed.data(), n,
                                                           sealed.data() + n, ptr(aad), aad.size(), nonce.data(),
                                                           key.data()) != 0)
        return fail(Error::crypto());
    return out;
}

Bytes chunk_seal(const Key32& key, std::span<const std::uint8_t, 12> nonce, BytesView plaintext) {
    return chacha20poly1305_seal(key, nonce, plaintext, {});
}

Result<SecretBytes> chunk_open(const Key32& key, std::span<const std::uint8_t, 12> nonce, BytesView sealed) {
    return chacha20poly1305_open(key, nonce, sealed, {});
}

void chunk_seal_into(const Key32& key, std::span<const std::uint8_t, 12> nonce, BytesView plaintext,
                     std::span<std::uint8_t> out) {
    if (plaintext.size() > crypto_aead_chacha20poly1305_ietf_MESSAGEBYTES_MAX || out.size() != plaintext.size() + tag_len)
        fatal("encryption cannot fail");
    ietf_seal(key.data(), nonce.data(), ptr(plaintext), out.data(), plaintext.size(), {},
              out.data() + plaintext.size());
}

Result<void> chunk_open_into(const Key32& key, std::span<const std::uint8_t, 12> nonce, BytesView sealed,
                             std::span<std::uint8_t> out) {
    ensure_sodium();
    if (sealed.size() < tag_len || out.size() != sealed.size() - tag_len) return fail(Error::crypto());
    std::size_t n = sealed.size() - tag_len;
    if (crypto_aead_chacha20poly1305_ietf_decrypt_detached(out.data(), nullptr, sealed.data(), n, sealed.data() + n,
                                                           nullptr, 0, nonce.data(), key.data()) != 0)
        return fail(Error::crypto());
    return {};
}

}  // namespace tb::crypto
