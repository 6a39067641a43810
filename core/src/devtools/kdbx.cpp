/*
 * Opens KeePass 1, KDBX 3 and KDBX 4 databases from bytes and a password, and writes KDBX 4 files.
 * open() picks a reader by the signature and version words; the reader derives the key, decrypts
 * and checks the payload, and its failures tell a wrong key from damage, an unsupported format or
 * too costly a derivation. Both KDBX readers end in read_xml(), which draws one keystream over the
 * protected values in document order before it builds the model; Writer spends the keystream in
 * the same order. Header fields and parsed text are views into the file or the decrypted buffers,
 * so those buffers must outlive them.
 */
#include "devtools/kdbx.hpp"

#include <argon2.h>
#include <gcrypt.h>
#include <openssl/evp.h>
#include <openssl/core_names.h>
#include <sodium.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <pugixml.hpp>
#include <unordered_map>

#include <fmt/format.h>

namespace tb::devtools::kdbx {
namespace {

using crypto::Bytes;
using crypto::BytesView;
using crypto::SecretBytes;
using crypto::SecretString;

// The error carries an outcome beside its message, so a caller can ask for another password on
// WrongKey and give up on the rest.
template <class T>
using Got = std::expected<T, OpenError>;

std::unexpected<OpenError> damaged(std::string message) {
    return std::unexpected(OpenError{Outcome::Damaged, std::move(message)});
}
// Returned at the checks that a wrong password fails first. Once such a check has passed the key
// is taken as proven, and later mismatches are reported as damage.
std::unexpected<OpenError> wrong_key() {
    return std::unexpected(OpenError{Outcome::WrongKey, "the key does not open the database"});
}
std::unexpected<OpenError> unsupported(std::string message) {
    return std::unexpected(OpenError{Outcome::Unsupported, std::move(message)});
}

// A file opens with two little-endian words. The first must equal `sig1` for every format here;
// the second picks the reader or the refusal in open().
constexpr std::uint32_t sig1 = 0x9AA2D903;
constexpr std::uint32_t sig2_kdbx = 0xB54BFB67;
constexpr std::uint32_t sig2_kdbx_pre = 0xB54BFB66;
constexpr std::uint32_t sig2_kdb = 0xB54BFB65;

// The array type fixes the text at 32 hex digits plus the terminating zero, so a shorter or longer
// literal does not compile. Digits must be lower case: "c9" gives 12 << 4 | 9 = 0xC9, while an
// upper-case letter would give a wrong nibble.
constexpr Uuid uuid_of(const char (&hex)[33]) {
    Uuid u{};
    auto nib = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
    for (std::size_t i = 0; i < 16; ++i) u[i] = static_cast<std::uint8_t>(nib(hex[2 * i]) << 4 | nib(hex[2 * i + 1]));
    return u;
}
constexpr Uuid cipher_aes = uuid_of("31c1f2e6bf714350be5805216afc5aff");
constexpr Uuid cipher_chacha20 = uuid_of("d6038a2b8b6f4cb5a524339a31dbb59a");
constexpr Uuid cipher_twofish = uuid_of("ad68f29f576f4bb9a36ad47af965346c");
constexpr Uuid kdf_aes = uuid_of("c9d9f39a628a4460bf740d08c18a4fea");
constexpr Uuid kdf_argon2d = uuid_of("ef636ddf8c29444b91f7a9a403e30a0c");
constexpr Uuid kdf_argon2id = uuid_of("9e298b1956db4773b23dfc3ec6f0a1e6");

// KDBX 4 counts seconds from the start of year 1, Time from 1970. The days between are 719162, and
// 719162 * 86400 = 62135596800.
constexpr std::int64_t secs_year1_to_1970 = 62135596800;

// --- little-endian bytes ---------------------------------------------------

std::uint64_t le(const std::uint8_t* p, std::size_t n) {
    // Starts at the highest byte and shifts down: 03 D9 A2 9A becomes 0x9AA2D903. It reads `n`
    // bytes without a check and the result holds eight at most, so the caller must have proved the
    // length first.
    std::uint64_t v = 0;
    for (std::size_t i = n; i-- > 0;) v = v << 8 | p[i];
    return v;
}

template <class Buf>
void put_le(Buf& out, std::uint64_t v, std::size_t n) {
    // The inverse of le(): 0x0100 written in two bytes gives 00 01. Bytes of `v` above the first
    // `n` are dropped.
    for (std::size_t i = 0; i < n; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Reads fixed-size pieces off a byte range; every read is bounds-checked.
class Reader {
public:
    explicit Reader(BytesView b) : b_(b) {}
    std::size_t pos() const { return pos_; }
    std::size_t left() const { return b_.size() - pos_; }
    bool take(std::size_t n, BytesView& out) {
        // Comparing with what is left, instead of adding `n` to the position, keeps a huge size
        // from the file from wrapping round. On failure neither the position nor `out` changes.
        if (n > left()) return false;
        // The piece is a view into the range, not a copy, so it is valid only as long as the bytes
        // the reader was made on.
        out = b_.subspan(pos_, n);
        pos_ += n;
        return true;
    }
    bool num(std::size_t n, std::uint64_t& out) {
        BytesView v;
        if (!take(n, v)) return false;
        out = le(v.data(), n);
        return true;
    }

private:
    BytesView b_;
    std::size_t pos_ = 0;
};

std::string uuid_text(BytesView u) {
    std::string s;
    for (auto b : u) s += fmt::format("{:02x}", b);
    return s;
}

// --- primitives ------------------------------------------------------------

std::array<std::uint8_t, 64> sha512(BytesView a, BytesView b = {}, BytesView c = {}) {
    // Hashes the three ranges as one run of bytes. Ranges left empty add nothing, so sha512(a) is
    // the plain hash of `a`.
    crypto_hash_sha512_state st;
    crypto_hash_sha512_init(&st);
    crypto_hash_sha512_update(&st, a.data(), a.size());
    crypto_hash_sha512_update(&st, b.data(), b.size());
    crypto_hash_sha512_update(&st, c.data(), c.size());
    std::array<std::uint8_t, 64> out;
    crypto_hash_sha512_final(&st, out.data());
    sodium_memzero(&st, sizeof st);
    return out;
}

Key32 sha256_key(BytesView a, BytesView b = {}) {
    crypto_hash_sha256_state st;
    crypto_hash_sha256_init(&st);
    crypto_hash_sha256_update(&st, a.data(), a.size());
    crypto_hash_sha256_update(&st, b.data(), b.size());
    std::array<std::uint8_t, 32> out;
    crypto_hash_sha256_final(&st, out.data());
    // The digest is copied into the key type first and the local copy wiped afterwards; the other
    // order would hand back a key of zeros.
    Key32 k(out);
    sodium_memzero(out.data(), out.size());
    sodium_memzero(&st, sizeof st);
    return k;
}

// HMAC-SHA-256 over the concatenation of `parts`.
crypto::Digest hmac256(BytesView key, std::initializer_list<BytesView> parts) {
    crypto_auth_hmacsha256_state st;
    crypto_auth_hmacsha256_init(&st, key.data(), key.size());
    for (auto p : parts) crypto_auth_hmacsha256_update(&st, p.data(), p.size());
    crypto::Digest out;
    crypto_auth_hmacsha256_final(&st, out.data());
    sodium_memzero(&st, sizeof st);
    return out;
}

// The HMAC key of one block of a KDBX 4 file (the header uses index 2^64-1).
std::array<std::uint8_t, 64> block_key(BytesView hmac_base, std::uint64_t index) {
    Bytes idx;
    // The index goes first, as eight little-endian bytes, then the base. Since each index gives
    // another key, a block moved to another place in the file no longer matches its tag.
    put_le(idx, index, 8);
    return sha512(idx, hmac_base);
}

void gcrypt_ready() {
    static std::once_flag once;
    std::call_once(once, [] {
        // libgcrypt has to be initialised once before its ciphers are used. If the process has
        // already done so, this leaves that setup alone; the once flag keeps two threads from
        // running it together.
        if (!gcry_control(GCRYCTL_INITIALIZATION_FINISHED_P)) {
            gcry_check_version(nullptr);
            gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
        }
    });
}

// CBC or stream decryption without removing padding.
bool decrypt_raw(const Uuid& cipher, const Key32& key, BytesView iv, BytesView in, SecretBytes& out) {
    // The output is sized to the input up front, as the ciphers write straight into it. Padding is
    // still at the end on return, so callers with a block cipher follow with unpad().
    out.assign(in.size(), 0);
    if (cipher == cipher_chacha20) {
        if (iv.size() != 12) return false;
        // Nothing to decrypt: an empty vector's data() may be null, which
        // the stream cipher must not be given.
        if (in.empty()) return true;
        crypto_stream_chacha20_ietf_xor(out.data(), in.data(), in.size(), iv.data(), key.data());
        return true;
    }
    // Twofish and AES run in CBC mode and take a 16-byte IV and whole 16-byte blocks. A length of
    // 40, for example, is refused here before either library is called.
    if (iv.size() != 16 || in.size() % 16 != 0) return false;
    if (cipher == cipher_twofish) {
        gcrypt_ready();
        gcry_cipher_hd_t h;
        if (gcry_cipher_open(&h, GCRY_CIPHER_TWOFISH, GCRY_CIPHER_MODE_CBC, 0)) return false;
        bool ok = !gcry_cipher_setkey(h, key.data(), 32) && !gcry_cipher_setiv(h, iv.data(), 16) &&
                  !gcry_cipher_decrypt(h, out.data(), out.size(), in.data(), in.size());
        gcry_cipher_close(h);
        return ok;
    }
    // An id that is neither ChaCha20 nor Twofish is decrypted as AES, so the id must be settled
    // beforehand: cipher_of() does that for KDBX, and open_kdb() picks between two ids itself.
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int n = 0, m = 0;
    // Padding is switched off so that OpenSSL does not fail on it. The caller judges the padding
    // itself, since in one format it means a wrong key and in another damage.
    bool ok = ctx && EVP_DecryptInit_ex(ctx, EVP_aes_256_cbc(), nullptr, key.data(), iv.data()) == 1 &&
              EVP_CIPHER_CTX_set_padding(ctx, 0) == 1 &&
              EVP_DecryptUpdate(ctx, out.data(), &n, in.data(), static_cast<int>(in.size())) == 1 &&
              EVP_DecryptFinal_ex(ctx, out.data() + n, &m) == 1;
    EVP_CIPHER_CTX_free(ctx);
    return ok;
}

// Removes PKCS#7 padding; false when it is not well formed.
bool unpad(SecretBytes& b) {
    if (b.empty()) return false;
    // The last byte gives the padding length and each padding byte must repeat it. A block ending
    // in 03 03 03 loses three bytes; one ending in 01 03 03 is refused. Full data still carries a
    // whole block of 16, so a length of 0 is never valid.
    std::uint8_t n = b.back();
    if (n == 0 || n > 16 || n > b.size()) return false;
    for (std::size_t i = b.size() - n; i < b.size(); ++i)
        if (b[i] != n) return false;
    b.resize(b.size() - n);
    return true;
}

bool known_cipher(const Uuid& u) { return u == cipher_aes || u == cipher_chacha20 || u == cipher_twofish; }

// AES-KDF: the 32-byte key encrypted `rounds` times with AES-256-ECB under
// the seed, then hashed.
std::optional<Key32> aes_kdf(const Key32& composite, BytesView seed, std::uint64_t rounds) {
    // The seed serves as the AES-256 key, so no other length will do. An empty result also stands
    // for a failure inside OpenSSL.
    if (seed.size() != 32) return {};
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    std::array<std::uint8_t, 32> block;
    std::copy(composite.bytes().begin(), composite.bytes().end(), block.begin());
    int n = 0;
    bool ok = ctx && EVP_EncryptInit_ex(ctx, EVP_aes_256_ecb(), nullptr, seed.data(), nullptr) == 1 &&
              EVP_CIPHER_CTX_set_padding(ctx, 0) == 1;
    // The 32 bytes are two ECB blocks, encrypted in place, so the output of one round is the input
    // of the next. The running time grows with `rounds`, which comes from the file; callers must
    // pass it through rounds_refusal() first. Zero rounds leave the plain hash of the key.
    for (std::uint64_t i = 0; ok && i < rounds; ++i)
        ok = EVP_EncryptUpdate(ctx, block.data(), &n, block.data(), 32) == 1;
    EVP_CIPHER_CTX_free(ctx);
    Key32 out = sha256_key(block);
    sodium_memzero(block.data(), block.size());
    if (!ok) return {};
    return out;
}

// The derivation settings as read from a header or chosen for writing. `salt` is a view, so its
// bytes must live until argon2() returns.
struct Argon2 {
    argon2_type type;
    BytesView salt;
    std::uint64_t memory;  // bytes
    std::uint64_t iterations;
    std::uint32_t lanes;
    std::uint32_t version;
};

// The limits of the header's own words; checked before any memory is taken.
// A refusal for cost is the TooCostly outcome, any other is Damaged.
std::optional<OpenError> argon2_refusal(const Argon2& a, std::uint64_t max_work) {
    auto costly = [](std::string why) { return OpenError{Outcome::TooCostly, std::move(why)}; };
    auto bad = [](std::string why) { return OpenError{Outcome::Damaged, std::move(why)}; };
    // Memory is judged first because it is what the library would allocate. The order also settles
    // which message a header with several bad values gets.
    if (a.memory > max_argon2_memory)
        return costly(fmt::format("Argon2 memory of {} bytes is past the limit of {}", a.memory, max_argon2_memory));
    if (a.lanes == 0) return bad("Argon2 parallelism of 0 is out of range");
    if (a.lanes > max_argon2_lanes)
        return costly(fmt::format("Argon2 parallelism of {} is past the limit of {}", a.lanes, max_argon2_lanes));
    // The library takes the iteration count as 32 bits. A larger value is refused here, as the
    // cast in argon2() would cut it down to a different count.
    if (a.iterations == 0 || a.iterations > 0xFFFFFFFFu)
        return bad(fmt::format("Argon2 iterations of {} are out of range", a.iterations));
    // Dividing the limit avoids a product that could overflow 64 bits. With a limit of 100 and
    // memory of 30 the quotient is 3, so 3 iterations pass (90) and 4 are refused (120). Zero
    // memory skips the division and is left to the library, which rejects it as too little.
    if (a.memory != 0 && a.iterations > max_work / a.memory)
        return costly(fmt::format("Argon2 memory times iterations is past the limit of {} bytes", max_work));
    if (a.version != 0x10 && a.version != 0x13) return bad(fmt::format("Argon2 version {:#x} isn't known", a.version));
    return {};
}

std::expected<Key32, OpenError> argon2(const Key32& composite, const Argon2& a,
                                       std::uint64_t max_work = max_argon2_work) {
    if (auto why = argon2_refusal(a, max_work)) return std::unexpected(*why);
    std::array<std::uint8_t, 32> out{};
    // Value initialisation leaves the secret, associated data, allocator callbacks and flags
    // empty. With no flags set the library does not clear the password buffer, which is why
    // casting away const is acceptable.
    argon2_context ctx{};
    ctx.out = out.data();
    ctx.outlen = 32;
    ctx.pwd = const_cast<std::uint8_t*>(composite.data());
    ctx.pwdlen = 32;
    ctx.salt = const_cast<std::uint8_t*>(a.salt.data());
    ctx.saltlen = static_cast<std::uint32_t>(a.salt.size());
    ctx.t_cost = static_cast<std::uint32_t>(a.iterations);
    // The header gives memory in bytes and the library wants KiB: 67108864 becomes 65536.
    ctx.m_cost = static_cast<std::uint32_t>(a.memory / 1024);
    ctx.lanes = a.lanes;
    // Lanes are part of the result, threads only of the speed. Capping the threads at 4 therefore
    // gives the same key as one thread per lane.
    ctx.threads = std::min<std::uint32_t>(a.lanes, 4);
    ctx.version = a.version;
    int rc = argon2_ctx(&ctx, a.type);
    if (rc != ARGON2_OK)
        return std::unexpected(OpenError{Outcome::Damaged, fmt::format("Argon2: {}", argon2_error_message(rc))});
    Key32 k(out);
    sodium_memzero(out.data(), out.size());
    return k;
}

// --- compression -----------------------------------------------------------

Got<SecretBytes> gunzip(BytesView in, std::size_t limit) {
    auto past = [&] { return damaged(fmt::format("decompressed XML is past the limit of {} bytes", limit)); };
    z_stream z{};
    // Adding 16 to the window bits makes zlib expect a gzip wrapper and check its trailer, not a
    // bare zlib stream.
    if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) return damaged("gzip: cannot start");
    z.next_in = const_cast<Bytef*>(in.data());
    z.avail_in = static_cast<uInt>(in.size());
    SecretBytes out;
    // Output grows by doubling up to one byte past the limit, never beyond.
    std::size_t cap = std::min(limit + 1, std::max<std::size_t>(in.size() * 4, 1 << 16));
    for (;;) {
        if (out.size() == cap) {
            if (cap > limit) {
                inflateEnd(&z);
                return past();
            }
            cap = std::min(limit + 1, cap * 2);
        }
        std::size_t have = out.size();
        out.resize(cap);
        z.next_out = out.data() + have;
        z.avail_out = static_cast<uInt>(cap - have);
        int rc = inflate(&z, Z_NO_FLUSH);
        // Trims the buffer to what was really written, so that its size tells the next pass
        // whether more room is needed.
        out.resize(cap - z.avail_out);
        if (rc == Z_STREAM_END) break;
        // Z_BUF_ERROR only means that no progress was possible, which a larger buffer may cure.
        // Input used up while output room remains means the stream stopped before its end, and
        // looping again would never finish.
        if ((rc != Z_OK && rc != Z_BUF_ERROR) || (z.avail_in == 0 && z.avail_out != 0)) {
            inflateEnd(&z);
            return damaged("gzip: the compressed data is damaged or cut short");
        }
    }
    inflateEnd(&z);
    // A stream can end exactly as it fills the spare byte. The loop then breaks before its own
    // test runs, so the size is tested once more here.
    if (out.size() > limit) return past();
    return out;
}

SecretBytes gzip(BytesView in) {
    z_stream z{};
    deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    // deflateBound() gives a size that is enough for the whole input, so the single deflate() call
    // with Z_FINISH completes the stream and needs no loop.
    SecretBytes out(deflateBound(&z, in.size()));
    z.next_in = const_cast<Bytef*>(in.data());
    z.avail_in = static_cast<uInt>(in.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// --- base64 and the inner stream --------------------------------------------

bool b64_decode(std::string_view text, SecretBytes& out) {
    // Three bytes for each four characters, plus three spare for a remainder. Eight characters
    // reserve 9 bytes and yield at most 6; the surplus is cut once the real length is known.
    out.assign(text.size() / 4 * 3 + 3, 0);
    std::size_t n = 0;
    // White space inside the text is skipped. As no end pointer is passed, libsodium fails unless
    // the whole text was consumed, so trailing rubbish is an error. Empty text decodes to an empty
    // value.
    if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), " \t\r\n", &n, nullptr,
                          sodium_base64_VARIANT_ORIGINAL) != 0)
        return false;
    out.resize(n);
    return true;
}

template <class Out>
void b64_encode(Out& out, BytesView bytes) {
    // Appends to what `out` already holds. The encoder writes a terminating zero and its length
    // counts it, so room for it is made and then taken away again.
    std::size_t at = out.size();
    std::size_t len = sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    out.resize(at + len);
    sodium_bin2base64(out.data() + at, len, bytes.data(), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1);  // the terminating zero
}

// One keystream over all protected values of a document, in document order.
class InnerStream {
public:
    enum Id : std::uint32_t { None = 0, ArcFour = 1, Salsa20 = 2, ChaCha20 = 3 };

    static std::optional<InnerStream> make(std::uint64_t id, BytesView key) {
        InnerStream s;
        s.id_ = static_cast<Id>(id);
        if (id == Salsa20) {
            // The two ciphers stretch the stream key differently. Salsa20 takes its SHA-256 as the
            // key with a fixed 8-byte nonce; ChaCha20 takes the first 32 bytes of its SHA-512 as
            // the key and the next 12 as the nonce.
            s.key_ = sha256_key(key);
            static constexpr std::uint8_t iv[8] = {0xE8, 0x30, 0x09, 0x4B, 0x97, 0x20, 0x5D, 0x2A};
            std::copy(std::begin(iv), std::end(iv), s.nonce_.begin());
        } else if (id == ChaCha20) {
            auto h = sha512(key);
            s.key_ = Key32(std::span<const std::uint8_t, 32>(h.data(), 32));
            std::copy(h.begin() + 32, h.begin() + 44, s.nonce_.begin());
            sodium_memzero(h.data(), h.size());
        } else if (id != None) {
            // Ids without a keystream here end up empty, ArcFour among them although the enum
            // names it. The callers turn that into an error that shows the id.
            return {};
        }
        return s;
    }

    void apply(std::span<std::uint8_t> data) {
        if (id_ == None) return;
        for (auto& b : data) {
            // The position carries over between calls. If the first value has 40 bytes and the
            // second 30, the second takes bytes 40 to 63 of this block and the first 6 of the
            // next. Skipping or reordering one value would garble the values after it.
            if (used_ == block_.size()) refill();
            b ^= block_[used_++];
        }
    }

    ~InnerStream() { sodium_memzero(block_.data(), block_.size()); }

private:
    void refill() {
        // Encrypting 64 zero bytes yields the bare keystream block. The counter picks the block,
        // so it has to advance by one after each refill.
        block_.fill(0);
        if (id_ == Salsa20)
            crypto_stream_salsa20_xor_ic(block_.data(), block_.data(), 64, nonce_.data(), counter_, key_.data());
        else
            crypto_stream_chacha20_ietf_xor_ic(block_.data(), block_.data(), 64, nonce_.data(),
                                               static_cast<std::uint32_t>(counter_), key_.data());
        ++counter_;
        used_ = 0;
    }

    Id id_ = None;
    Key32 key_;
    std::array<std::uint8_t, 12> nonce_{};
    std::array<std::uint8_t, 64> block_{};
    // Starting at 64 marks the block as used up, so the first byte asked for triggers a refill
    // with counter 0. A start at 0 would pass the first 64 bytes through unchanged.
    std::size_t used_ = 64;
    std::uint64_t counter_ = 0;
};

// --- XML document ----------------------------------------------------------

bool is_true(std::string_view s) { return s == "True" || s == "true" || s == "1"; }

struct XmlReader {
    InnerStream stream;
    std::size_t max_depth;
    // The decrypted text of every protected element, by node.
    std::unordered_map<std::size_t, SecretString> unprotected;

    // Every protected element in document order takes its share of the
    // keystream, also those the model skips (history, attachments).
    Got<void> unprotect(pugi::xml_node root) {
        SecretBytes raw;
        // A walk over the tree in document order without recursion, so the nesting of the XML
        // cannot use up the stack. The depth limit is only applied later, in group().
        pugi::xml_node n = root.first_child();
        while (n) {
            if (n.type() == pugi::node_element && is_true(n.attribute("Protected").value())) {
                if (!b64_decode(n.child_value(), raw)) return damaged("a protected value is not base64");
                stream.apply(raw);
                // The node's hash is the key under which entry() finds the text again. It comes
                // from the node's place in memory, so the document must stay loaded and unchanged
                // while this map is in use.
                unprotected.emplace(n.hash_value(), SecretString(raw.begin(), raw.end()));
            }
            if (n.first_child()) {
                n = n.first_child();
                continue;
            }
            while (n && !n.next_sibling() && n != root) n = n.parent();
            if (!n || n == root) break;
            n = n.next_sibling();
        }
        return {};
    }

    Got<Uuid> uuid(pugi::xml_node n) {
        SecretBytes raw;
        if (!b64_decode(n.child_value(), raw) || raw.size() != 16) return damaged("a UUID is not 16 bytes of base64");
        Uuid u;
        std::copy(raw.begin(), raw.end(), u.begin());
        return u;
    }

    static Got<Time> time(std::string_view text) {
        SecretBytes raw;
        // A KDBX 4 time is eight little-endian bytes in base64, which is always 12 characters:
        // "APeRdw4AAAA=" holds 62135596800 and so gives 1970-01-01. Text of another shape is tried
        // as a written date, the form KDBX 3 uses.
        if (text.size() == 12 && b64_decode(text, raw) && raw.size() == 8) {
            auto secs = static_cast<std::int64_t>(le(raw.data(), 8));
            if (secs < 0) return damaged("a time is before the year 1");
            return Time::from_unix(secs - secs_year1_to_1970);
        }
        auto t = Time::parse(text);
        if (!t) t = Time::parse(std::string(text) + "Z");  // a time without zone is taken as UTC
        if (!t) return damaged(fmt::format("a time is not readable: {}", debug_quote(text)));
        return *t;
    }

    Got<Entry> entry(pugi::xml_node n) {
        Entry e;
        // Only direct children count. Earlier versions of an entry sit under a History child that
        // matches no name here, so they stay out of the model.
        for (auto c : n.children()) {
            std::string_view name = c.name();
            if (name == "UUID") {
                e.uuid = TRY(uuid(c));
            } else if (name == "Tags") {
                std::string_view t = c.child_value();
                while (!t.empty()) {
                    // Either separator ends a tag, spaces around it go, and empty tags are
                    // dropped: "work; home,,x" gives "work", "home" and "x".
                    auto cut = t.find_first_of(";,");
                    auto tag = t.substr(0, cut);
                    while (!tag.empty() && tag.front() == ' ') tag.remove_prefix(1);
                    while (!tag.empty() && tag.back() == ' ') tag.remove_suffix(1);
                    if (!tag.empty()) e.tags.emplace_back(tag);
                    if (cut == t.npos) break;
                    t.remove_prefix(cut + 1);
                }
            } else if (name == "Times") {
                if (auto m = c.child("LastModificationTime")) e.last_modified = TRY(time(m.child_value()));
            } else if (name == "String") {
                auto v = c.child("Value");
                Field f{c.child_value("Key"), {}, false};
                // The lookup relies on unprotect() having run before. Testing `v` covers a String
                // without a Value, which becomes an empty, unprotected field.
                if (auto it = unprotected.find(v.hash_value()); v && it != unprotected.end()) {
                    f.value = it->second;
                    f.protect = true;
                } else {
                    f.value = SecretString(std::string_view(v.child_value()));
                }
                e.fields.push_back(std::move(f));
            }
        }
        return e;
    }

    Got<void> group(pugi::xml_node n, Group& g, std::size_t depth) {
        // The root group has depth 1, so with a limit of 2 the root and its direct subgroups pass
        // and a third level is refused. The test comes before any child is read, which also bounds
        // this recursion.
        if (depth > max_depth) return damaged(fmt::format("groups are nested deeper than {}", max_depth));
        for (auto c : n.children()) {
            std::string_view name = c.name();
            if (name == "UUID") {
                g.uuid = TRY(uuid(c));
            } else if (name == "Name") {
                g.name = c.child_value();
            } else if (name == "Entry") {
                g.entries.push_back(TRY(entry(c)));
            } else if (name == "Group") {
                g.groups.emplace_back();
                // The new group is filled in place. The nested call adds only to that group's own
                // lists, so the reference to it stays good until the call returns.
                TRY_VOID(group(c, g.groups.back(), depth + 1));
            }
        }
        return {};
    }
};

// The markup that opens an element: '<' and not "</", "<!" or "<?". Text
// holds no bare '<', so this counts each element once, before any node is
// made for it.
std::size_t element_count(std::span<const std::uint8_t> xml) {
    std::size_t n = 0;
    const auto* p = xml.data();
    const auto* end = p + xml.size();
    // An empty payload's data() may be null, which memchr must not be given
    // even with nothing to search.
    while (p != end &&
           (p = static_cast<const std::uint8_t*>(std::memchr(p, '<', static_cast<std::size_t>(end - p))))) {
        ++p;
        // Markup inside a comment or CDATA section is counted too, so the total can be higher than
        // the number of elements but not lower.
        if (p == end || (*p != '/' && *p != '!' && *p != '?')) ++n;
    }
    return n;
}

Got<Database> read_xml(SecretBytes& xml, InnerStream stream, const Limits& limits,
                       std::optional<crypto::Digest> header_hash) {
    // Runs before the parser so that a small file with a great many tags is refused before memory
    // is spent on nodes.
    if (element_count(xml) > limits.max_elements)
        return damaged(fmt::format("XML holds more than {} elements", limits.max_elements));
    const std::size_t max_depth = limits.max_depth;
    pugi::xml_document doc;
    // The parser rewrites the buffer and its strings point into it, so `xml` must outlive `doc`.
    // The whitespace flag keeps text of spaces only when it is an element's sole content; without
    // it a password of blanks would come back empty.
    auto parsed = doc.load_buffer_inplace(xml.data(), xml.size(),
                                          pugi::parse_default | pugi::parse_ws_pcdata_single, pugi::encoding_utf8);
    if (!parsed) return damaged(fmt::format("XML: {} at byte {}", parsed.description(), parsed.offset));
    auto file = doc.child("KeePassFile");
    if (!file) return damaged("XML: no KeePassFile element");
    XmlReader r{std::move(stream), max_depth, {}};
    // Has to come before any entry is read, as entry() takes the protected values from what this
    // step collected.
    TRY_VOID(r.unprotect(file));

    Database db;
    auto meta = file.child("Meta");
    if (auto g = meta.child("Generator")) db.meta.generator = g.child_value();
    db.meta.name = meta.child_value("DatabaseName");
    auto bin = meta.child("RecycleBinUUID");
    auto enabled = meta.child("RecycleBinEnabled");
    // A missing RecycleBinEnabled counts as enabled. An all-zero UUID means that no bin exists
    // yet, so it is left unset.
    if (bin && (!enabled || is_true(enabled.child_value()))) {
        Uuid u = TRY(r.uuid(bin));
        if (u != Uuid{}) db.meta.recycle_bin = u;
    }
    // Applies to KDBX 3 only, since open_kdbx4() passes no hash and has verified its header by
    // then. A file without the element passes.
    if (auto h = meta.child("HeaderHash"); h && header_hash) {
        SecretBytes stored;
        if (!b64_decode(h.child_value(), stored) || stored.size() != 32 ||
            !std::equal(stored.begin(), stored.end(), header_hash->begin()))
            return damaged("the header does not match its hash");
    }
    auto root = file.child("Root").child("Group");
    if (!root) return damaged("XML: no root group");
    TRY_VOID(r.group(root, db.root, 1));
    return db;
}

// --- KDBX containers ---------------------------------------------------------

struct Header {
    std::uint16_t major = 0;
    std::size_t end = 0;  // length of the header bytes
    // Views into the file by field id. When an id occurs twice, the later one replaces the
    // earlier.
    std::map<std::uint8_t, BytesView> fields;
};

Got<Header> read_header(BytesView file, std::uint16_t major) {
    Header h;
    h.major = major;
    Reader r(file);
    BytesView skip;
    // Steps over the two signature words and the version. open() has made sure that these 12 bytes
    // exist, so the result needs no test.
    r.take(12, skip);
    // KDBX 4 widened the size of each field from two bytes to four. With the wrong width each
    // field after the first would be read from the wrong place.
    std::size_t size_len = major >= 4 ? 4 : 2;
    for (;;) {
        std::uint64_t id = 0, size = 0;
        BytesView data;
        if (!r.num(1, id) || !r.num(size_len, size) || !r.take(size, data)) return damaged("the header is cut short");
        if (id == 0) break;
        h.fields[static_cast<std::uint8_t>(id)] = data;
    }
    // Taken after the end field has been consumed, so the header's hash and HMAC cover that field
    // and its data as well.
    h.end = r.pos();
    return h;
}

// Ids of the outer header. Transform seed and rounds, stream key, start bytes and stream id are
// read for KDBX 3 only; KDBX 4 has the derivation settings in field 11 and its stream settings in
// the encrypted inner header.
enum : std::uint8_t {
    h_cipher = 2, h_compression = 3, h_master_seed = 4, h_transform_seed = 5, h_transform_rounds = 6,
    h_iv = 7, h_stream_key = 8, h_start_bytes = 9, h_stream_id = 10, h_kdf = 11,
};

Got<BytesView> field(const Header& h, std::uint8_t id, std::string_view what, std::size_t size = 0) {
    auto it = h.fields.find(id);
    if (it == h.fields.end()) return damaged(fmt::format("the header has no {}", what));
    // A `size` of 0 stands for any length, for fields whose right length depends on the cipher or
    // is not fixed.
    if (size && it->second.size() != size) return damaged(fmt::format("the header's {} is not {} bytes", what, size));
    return it->second;
}

Got<std::uint64_t> field_num(const Header& h, std::uint8_t id, std::string_view what, std::size_t size) {
    auto v = TRY(field(h, id, what, size));
    return le(v.data(), size);
}

// A KDBX 4 typed dictionary: name -> (type, value bytes).
Got<std::map<std::string, std::pair<std::uint8_t, BytesView>>> variant_dict(BytesView b) {
    Reader r(b);
    std::uint64_t version = 0;
    // Only the high byte of the version is compared, so 0x0100 and 0x0101 are read and 0x0200 is
    // refused.
    if (!r.num(2, version) || (version >> 8) != 1) return damaged("the key derivation settings have an unknown layout");
    std::map<std::string, std::pair<std::uint8_t, BytesView>> out;
    for (;;) {
        std::uint64_t type = 0, klen = 0, vlen = 0;
        BytesView key, value;
        if (!r.num(1, type)) return damaged("the key derivation settings are cut short");
        if (type == 0) break;
        if (!r.num(4, klen) || !r.take(klen, key) || !r.num(4, vlen) || !r.take(vlen, value))
            return damaged("the key derivation settings are cut short");
        // A name that occurs twice keeps its last value. The type is stored with it, but
        // kdbx4_kdf() goes by the length of the value.
        out[std::string(key.begin(), key.end())] = {static_cast<std::uint8_t>(type), value};
    }
    return out;
}

// AES-KDF rounds past the limit, refused before any round runs.
std::optional<std::unexpected<OpenError>> rounds_refusal(std::uint64_t rounds, std::uint64_t max_rounds) {
    // The result wraps the error ready for return, so a caller can write `return *why` whatever
    // value type it has.
    if (rounds <= max_rounds) return {};
    return std::unexpected(OpenError{Outcome::TooCostly,
                                     fmt::format("AES-KDF rounds of {} are past the limit of {}", rounds, max_rounds)});
}

Got<Key32> kdbx4_kdf(const Header& h, const Key32& composite, const Limits& limits) {
    auto dict = TRY(variant_dict(TRY(field(h, h_kdf, "key derivation settings"))));
    auto bytes = [&](const char* name) -> Got<BytesView> {
        auto it = dict.find(name);
        if (it == dict.end()) return damaged(fmt::format("the key derivation settings have no \"{}\"", name));
        return it->second.second;
    };
    auto num = [&](const char* name) -> Got<std::uint64_t> {
        auto v = TRY(bytes(name));
        // Numbers are accepted in either width, so a setting stored in four bytes works where
        // eight are usual and the reverse.
        if (v.size() != 4 && v.size() != 8) return damaged(fmt::format("the key derivation setting \"{}\" is not a number", name));
        return le(v.data(), v.size());
    };
    auto id = TRY(bytes("$UUID"));
    Uuid kdf{};
    if (id.size() == 16) std::copy(id.begin(), id.end(), kdf.begin());
    if (id.size() == 16 && kdf == kdf_aes) {
        auto rounds = TRY(num("R"));
        if (auto why = rounds_refusal(rounds, limits.max_kdf_rounds)) return *why;
        auto k = aes_kdf(composite, TRY(bytes("S")), rounds);
        if (!k) return damaged("AES-KDF: the seed is not 32 bytes");
        return *k;
    }
    if (id.size() == 16 && (kdf == kdf_argon2d || kdf == kdf_argon2id)) {
        Argon2 a{kdf == kdf_argon2d ? Argon2_d : Argon2_id, TRY(bytes("S")), TRY(num("M")), TRY(num("I")),
                 0, 0};
        auto lanes = TRY(num("P")), version = TRY(num("V"));
        // A plain cast would keep the low 32 bits and turn 0x100000013 into the valid version
        // 0x13. Clamping makes such a version unknown, and lanes past 32 bits are set to 0, which
        // argon2_refusal() rejects as out of range.
        a.lanes = static_cast<std::uint32_t>(std::min<std::uint64_t>(lanes, 0xFFFFFFFFu));
        a.version = static_cast<std::uint32_t>(std::min<std::uint64_t>(version, 0xFFFFFFFFu));
        if (lanes > 0xFFFFFFFFu) a.lanes = 0;
        // Both inputs change the derived key. Refusing them gives a true reason; ignoring them
        // would derive another key and blame the password.
        if (dict.contains("K") || dict.contains("A")) return damaged("Argon2 with a secret key or associated data isn't supported");
        auto k = argon2(composite, a, limits.max_kdf_work);
        if (!k) return std::unexpected(k.error());
        return *k;
    }
    return damaged(fmt::format("key derivation {} isn't supported", uuid_text(id)));
}

Got<Uuid> cipher_of(const Header& h) {
    auto c = TRY(field(h, h_cipher, "cipher", 16));
    Uuid u;
    std::copy(c.begin(), c.end(), u.begin());
    if (!known_cipher(u)) return damaged(fmt::format("cipher {} isn't supported", uuid_text(c)));
    return u;
}

Got<SecretBytes> decompress(const Header& h, SecretBytes plain, std::size_t limit) {
    auto flag = TRY(field_num(h, h_compression, "compression", 4));
    if (flag > 1) return damaged(fmt::format("compression {} isn't known", flag));
    if (flag == 0) {
        // Uncompressed data gets the same limit as inflated data, so the flag makes no difference
        // to how much XML is parsed.
        if (plain.size() > limit) return damaged(fmt::format("decompressed XML is past the limit of {} bytes", limit));
        return plain;
    }
    return gunzip(plain, limit);
}

Got<Database> open_kdbx4(BytesView file, const Key32& composite, const Limits& limits) {
    auto h = TRY(read_header(file, 4));
    Reader r(file.subspan(h.end));
    BytesView hash, mac;
    if (!r.take(32, hash) || !r.take(32, mac)) return damaged("the header checksum is cut short");
    // This hash needs no key, so a damaged header is found before the slow derivation and is not
    // mistaken for a wrong password.
    auto sum = crypto::sha256(file.first(h.end));
    if (sodium_memcmp(sum.data(), hash.data(), 32) != 0) return damaged("the header does not match its checksum");

    auto cipher = TRY(cipher_of(h));
    auto seed = TRY(field(h, h_master_seed, "master seed", 32));
    auto iv = TRY(field(h, h_iv, "encryption IV"));
    // The value is not used here. Reading it now reports a missing or misshapen field before the
    // derivation, which can take long; decompress() reads it again.
    TRY(field_num(h, h_compression, "compression", 4));
    Key32 transformed = TRY(kdbx4_kdf(h, composite, limits));

    auto base = sha512(seed, transformed.bytes(), BytesView(std::string_view("\x01", 1)));
    // The header's HMAC uses the highest index, 2^64-1, which no data block reaches. As the header
    // bytes are already known to be intact, a mismatch points to the key.
    auto head_key = block_key(base, ~std::uint64_t{0});
    auto head_mac = hmac256(head_key, {file.first(h.end)});
    if (sodium_memcmp(head_mac.data(), mac.data(), 32) != 0) return wrong_key();

    Bytes cipher_text;
    // Each tag covers index, size and data, and is compared before anything is decrypted. The
    // closing empty block carries a tag as well, so a file cut off between two blocks is noticed.
    for (std::uint64_t index = 0;; ++index) {
        BytesView tag, data;
        std::uint64_t size = 0;
        if (!r.take(32, tag) || !r.num(4, size)) return damaged("the data blocks are cut short");
        if (size > 0x7FFFFFFF || !r.take(size, data)) return damaged("a data block is cut short");
        Bytes prefix;
        put_le(prefix, index, 8);
        put_le(prefix, size, 4);
        auto expect = hmac256(block_key(base, index), {prefix, data});
        if (sodium_memcmp(expect.data(), tag.data(), 32) != 0)
            return damaged(fmt::format("data block {} does not match its HMAC", index));
        if (size == 0) break;
        cipher_text.insert(cipher_text.end(), data.begin(), data.end());
    }
    sodium_memzero(base.data(), base.size());

    Key32 key = sha256_key(seed, transformed.bytes());
    SecretBytes plain;
    if (!decrypt_raw(cipher, key, iv, cipher_text, plain)) return damaged("the encrypted data has a bad length or IV");
    // ChaCha20 is a stream cipher and adds no padding. The tags have proved key and data by now,
    // so bad padding is damage.
    if (cipher != cipher_chacha20 && !unpad(plain)) return damaged("the encrypted data has bad padding");
    // The inner header is compressed together with the XML, so it has to be inflated first and
    // counts towards the size limit.
    SecretBytes inner = TRY(decompress(h, std::move(plain), limits.max_xml));

    // Inner header: stream cipher and key, attachments (skipped).
    Reader ir(inner);
    std::uint64_t stream_id = 0;
    BytesView stream_key;
    for (;;) {
        std::uint64_t id = 0, size = 0;
        BytesView data;
        if (!ir.num(1, id) || !ir.num(4, size) || !ir.take(size, data)) return damaged("the inner header is cut short");
        if (id == 0) break;
        // Without a well-formed id 1 the stream id stays 0, which means no inner cipher. Fields
        // with other ids, such as attachments, are passed over by their size.
        if (id == 1 && size == 4) stream_id = le(data.data(), 4);
        if (id == 2) stream_key = data;
    }
    auto stream = InnerStream::make(stream_id, stream_key);
    if (!stream) return damaged(fmt::format("inner stream cipher {} isn't supported", stream_id));
    // The XML starts right behind the inner header. It is copied out since the parser changes its
    // buffer, while `stream_key` still points into `inner`.
    SecretBytes xml(inner.begin() + static_cast<std::ptrdiff_t>(ir.pos()), inner.end());
    return read_xml(xml, std::move(*stream), limits, {});
}

Got<Database> open_kdbx3(BytesView file, const Key32& composite, const Limits& limits) {
    auto h = TRY(read_header(file, 3));
    // All header fields are fetched before the derivation, so a missing one is reported without
    // the wait.
    auto cipher = TRY(cipher_of(h));
    auto seed = TRY(field(h, h_master_seed, "master seed"));
    auto iv = TRY(field(h, h_iv, "encryption IV"));
    auto tseed = TRY(field(h, h_transform_seed, "transform seed", 32));
    auto rounds = TRY(field_num(h, h_transform_rounds, "transform rounds", 8));
    auto start = TRY(field(h, h_start_bytes, "stream start bytes", 32));
    auto stream_id = TRY(field_num(h, h_stream_id, "inner stream", 4));
    auto stream_key = TRY(field(h, h_stream_key, "inner stream key"));
    TRY(field_num(h, h_compression, "compression", 4));
    if (auto why = rounds_refusal(rounds, limits.max_kdf_rounds)) return *why;
    auto transformed = aes_kdf(composite, tseed, rounds);
    if (!transformed) return damaged("AES-KDF failed");

    Key32 key = sha256_key(seed, transformed->bytes());
    SecretBytes plain;
    if (!decrypt_raw(cipher, key, iv, file.subspan(h.end), plain)) {
        if (cipher == cipher_chacha20) return damaged("the encrypted data has a bad IV");
        return wrong_key();  // a length that is not whole blocks is also what a wrong key gives
    }
    // The first 32 decrypted bytes must repeat the start bytes from the header. This has to
    // precede unpad(), because a wrong key mostly spoils the padding too and would then be
    // reported as damage.
    if (plain.size() < 32 || sodium_memcmp(plain.data(), start.data(), 32) != 0) return wrong_key();
    if (cipher != cipher_chacha20 && !unpad(plain)) return damaged("the encrypted data has bad padding");

    // Hashed blocks: index, SHA-256, size, data; an empty block ends them.
    Reader r(BytesView(plain).subspan(32));
    SecretBytes body;
    for (std::uint64_t index = 0;; ++index) {
        std::uint64_t at = 0, size = 0;
        BytesView hash, data;
        if (!r.num(4, at) || !r.take(32, hash) || !r.num(4, size) || !r.take(size, data))
            return damaged("the data blocks are cut short");
        // The stored index must count up from 0, so blocks that were swapped or left out are
        // noticed even where each one matches its own hash.
        if (at != index) return damaged(fmt::format("data block {} is out of order", index));
        if (size == 0) {
            if (std::any_of(hash.begin(), hash.end(), [](auto b) { return b != 0; }))
                return damaged("the last data block has a hash");
            break;
        }
        auto sum = crypto::sha256(data);
        if (sodium_memcmp(sum.data(), hash.data(), 32) != 0)
            return damaged(fmt::format("data block {} does not match its hash", index));
        body.insert(body.end(), data.begin(), data.end());
    }
    // The compressed stream runs across the blocks, so they are joined before it is inflated.
    SecretBytes xml = TRY(decompress(h, std::move(body), limits.max_xml));
    auto stream = InnerStream::make(stream_id, stream_key);
    if (!stream) return damaged(fmt::format("inner stream cipher {} isn't supported", stream_id));
    return read_xml(xml, std::move(*stream), limits, crypto::sha256(file.first(h.end)));
}

// --- KeePass 1 ---------------------------------------------------------------

// The five-byte packed time of KeePass 1 (taken as UTC).
std::optional<Time> kdb_time(BytesView b) {
    if (b.size() != 5) return {};
    // The fields are packed with no gaps, the year first in 14 bits. 1F A0 DE C7 AD gives year 31
    // << 6 | 40 = 2024, month 3, day 15, hour 12, minute 7 << 2 | 2 = 30 and second 45.
    int year = b[0] << 6 | b[1] >> 2, month = (b[1] & 3) << 2 | b[2] >> 6, day = b[2] >> 1 & 31;
    int hour = (b[2] & 1) << 4 | b[3] >> 4, minute = (b[3] & 15) << 2 | b[4] >> 6, second = b[4] & 63;
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 59) return {};
    // Days from civil (proleptic Gregorian).
    int y = year - (month <= 2);
    // The year is counted from March, so a leap day falls at its end and January and February
    // belong to the year before. For 2024-03-15 era is 5, yoe 24, doy 14 and doe 8780, giving
    // 730485 + 8780 - 719468 = 19797 days since 1970.
    int era = (y >= 0 ? y : y - 399) / 400;
    int yoe = y - era * 400;
    int doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    std::int64_t days = static_cast<std::int64_t>(era) * 146097 + doe - 719468;
    return Time::from_unix(days * 86400 + hour * 3600 + minute * 60 + second);
}

std::string_view kdb_text(BytesView b) {
    std::string_view s(reinterpret_cast<const char*>(b.data()), b.size());
    // Text ends at its first zero byte, or at the end of the field when there is none. The result
    // is a view into the decrypted data.
    return s.substr(0, s.find('\0'));
}

Got<Database> open_kdb(BytesView file, std::string_view password, const Limits& limits) {
    constexpr std::size_t header_len = 124;
    // The header has a fixed length, so this one test covers the fixed offsets read below.
    if (file.size() < header_len) return damaged("the header is cut short");
    std::uint32_t flags = static_cast<std::uint32_t>(le(file.data() + 8, 4));
    std::uint32_t version = static_cast<std::uint32_t>(le(file.data() + 12, 4));
    // The lowest byte is ignored: 0x00030002 and 0x00030004 are both read, while 0x00020004 is
    // refused.
    if ((version & 0xFFFFFF00) != 0x00030000)
        return unsupported(fmt::format("KeePass 1 file version {:#x} isn't supported", version));
    BytesView seed = file.subspan(16, 16), iv = file.subspan(32, 16), contents = file.subspan(56, 32),
              tseed = file.subspan(88, 32);
    std::uint64_t groups = le(file.data() + 48, 4), entries = le(file.data() + 52, 4), rounds = le(file.data() + 120, 4);
    Uuid cipher;
    // When both bits are set, AES wins. The other flag bits are not looked at.
    if (flags & 2) cipher = cipher_aes;
    else if (flags & 8) cipher = cipher_twofish;
    else return damaged("the KeePass 1 cipher isn't supported");

    if (auto why = rounds_refusal(rounds, limits.max_kdf_rounds)) return *why;
    // KeePass 1 hashes a lone password once. The KDBX readers get it hashed twice from open(), so
    // the two composites cannot be exchanged.
    auto transformed = aes_kdf(sha256_key(password), tseed, rounds);
    if (!transformed) return damaged("AES-KDF failed");
    Key32 key = sha256_key(seed, transformed->bytes());
    SecretBytes plain;
    // The format has no separate key check. A wrong key shows as bad padding or, when the padding
    // fits by chance, as a content hash that differs, so both are reported the same way.
    if (!decrypt_raw(cipher, key, iv, file.subspan(header_len), plain) || !unpad(plain)) return wrong_key();
    auto sum = crypto::sha256(plain);
    if (sodium_memcmp(sum.data(), contents.data(), 32) != 0) return wrong_key();

    // Records: type (2 bytes), size (4 bytes), data; type 0xFFFF ends one.
    Reader r(plain);
    // Reads one record and hands each field to `on_field`, which ignores the types it does not
    // know. The end marker has a size and data too, and they are consumed before returning so that
    // the next record starts in the right place.
    auto record = [&](auto&& on_field) -> Got<void> {
        for (;;) {
            std::uint64_t type = 0, size = 0;
            BytesView data;
            if (!r.num(2, type) || !r.num(4, size) || !r.take(size, data)) return damaged("a record is cut short");
            if (type == 0xFFFF) return {};
            on_field(type, data);
        }
    };
    struct Flat {
        std::uint32_t id = 0;
        std::string name;
        std::size_t level = 0;
    };
    std::vector<Flat> flat;
    for (std::uint64_t i = 0; i < groups; ++i) {
        // Each record takes up bytes, so a header that claims billions of groups stops here when
        // the data runs out.
        if (r.left() == 0) return damaged("fewer groups than the header counts");
        Flat g;
        TRY_VOID(record([&](std::uint64_t type, BytesView d) {
            if (type == 1 && d.size() == 4) g.id = static_cast<std::uint32_t>(le(d.data(), 4));
            if (type == 2) g.name = kdb_text(d);
            if (type == 8 && d.size() == 2) g.level = le(d.data(), 2);
        }));
        flat.push_back(std::move(g));
    }

    // Levels become a tree: each group is a child of the last group one
    // level up. The implicit root is level -1.
    Database db;
    std::vector<Group*> path{&db.root};
    for (const auto& g : flat) {
        // A level that skips ahead is pulled back to one below the previous group. After a group
        // at level 0 the path holds two entries, so a stated level of 3 becomes 1.
        std::size_t level = std::min(g.level, path.size() - 1);
        // Counts as group() does for XML: the implicit root has depth 1, so a group at level 0 has
        // depth 2.
        if (level + 2 > limits.max_depth) return damaged(fmt::format("groups are nested deeper than {}", limits.max_depth));
        // Shortening the path before adding matters. The new group may move its siblings in
        // memory, and cutting here removes the pointers to them, leaving only its ancestors.
        path.resize(level + 1);
        auto& child = path.back()->groups.emplace_back();
        child.name = g.name;
        // KeePass 1 groups have a 4-byte id and no UUID, so the id fills the first four bytes.
        std::copy_n(reinterpret_cast<const std::uint8_t*>(&g.id), 4, child.uuid.begin());
        path.push_back(&child);
    }
    std::unordered_map<std::uint32_t, Group*> by_id;
    std::size_t next = 0;
    auto index = [&](auto&& self, Group& g) -> void {
        for (auto& c : g.groups) {
            // Runs only once the tree is complete, since adding groups could move those already
            // indexed. Parents come before their children in this walk, which is the order of
            // `flat`, so `next` pairs each group with its id. If an id occurs twice, the first
            // group keeps it.
            by_id.emplace(flat[next++].id, &c);
            self(self, c);
        }
    };
    index(index, db.root);

    for (std::uint64_t i = 0; i < entries; ++i) {
        if (r.left() == 0) return damaged("fewer entries than the header counts");
        Entry e;
        std::uint32_t group = 0;
        // These views point into `plain`, which lives until the function returns. They are copied
        // when the fields are made below.
        std::string_view title, user, url, notes, binary_desc;
        SecretString pass;
        TRY_VOID(record([&](std::uint64_t type, BytesView d) {
            switch (type) {
            case 1: if (d.size() == 16) std::copy(d.begin(), d.end(), e.uuid.begin()); break;
            case 2: if (d.size() == 4) group = static_cast<std::uint32_t>(le(d.data(), 4)); break;
            case 4: title = kdb_text(d); break;
            case 5: url = kdb_text(d); break;
            case 6: user = kdb_text(d); break;
            case 7: pass = SecretString(kdb_text(d)); break;
            case 8: notes = kdb_text(d); break;
            case 0xA: e.last_modified = kdb_time(d); break;
            case 0xD: binary_desc = kdb_text(d); break;
            default: break;
            }
        }));
        // KeePass 1 keeps its own settings in such entries.
        if (binary_desc == "bin-stream" && title == "Meta-Info" && user == "SYSTEM" && url == "$") continue;
        auto it = by_id.find(group);
        if (it == by_id.end()) return damaged("an entry names a group that does not exist");
        // Takes the field names that KDBX uses, so later code can treat both formats alike. Only
        // the password is marked as protected.
        e.fields.push_back({"Title", SecretString(title), false});
        e.fields.push_back({"UserName", SecretString(user), false});
        e.fields.push_back({"Password", std::move(pass), true});
        e.fields.push_back({"URL", SecretString(url), false});
        e.fields.push_back({"Notes", SecretString(notes), false});
        it->second->entries.push_back(std::move(e));
    }
    return db;
}

// --- writing -----------------------------------------------------------------

using Out = SecretString;

}  // namespace

// XML 1.0 cannot hold other control characters.
static bool xml_holds(unsigned char c) { return c >= 0x20 || c == '\t' || c == '\n' || c == '\r'; }

bool drops_controls(std::string_view text) {
    // Reports in advance whether xml_text() would leave something out. Protected values are not
    // affected, as Writer stores them as base64 and keeps each byte.
    return std::ranges::any_of(text, [](char c) { return !xml_holds(static_cast<unsigned char>(c)); });
}

namespace {

void xml_text(Out& out, std::string_view s) {
    for (unsigned char c : s) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        // XML parsers turn a bare carriage return into a line feed, so it is written as a
        // character reference to survive reading. "a<b" becomes "a&lt;b", and bytes from 0x80 up
        // pass unchanged as UTF-8.
        case '\r': out += "&#13;"; break;
        default:
            if (xml_holds(c)) out += static_cast<char>(c);
        }
    }
}

// <name>body</name>, the body written by `body`.
template <class Body>
void xml_wrap(Out& out, std::string_view name, Body&& body) {
    out += '<';
    out += name;
    out += '>';
    body();
    out += "</";
    out += name;
    out += '>';
}

void xml_elem(Out& out, std::string_view name, std::string_view text) {
    xml_wrap(out, name, [&] { xml_text(out, text); });
}

void xml_b64(Out& out, std::string_view name, BytesView bytes) {
    xml_wrap(out, name, [&] { b64_encode(out, bytes); });
}

void xml_time(Out& out, std::string_view name, Time t) {
    Bytes b;
    // The reverse of XmlReader::time(): 0 seconds since 1970 is stored as 62135596800 and written
    // as "APeRdw4AAAA=".
    put_le(b, static_cast<std::uint64_t>(t.secs + secs_year1_to_1970), 8);
    xml_b64(out, name, b);
}

struct Writer {
    Out xml;
    InnerStream stream;
    Time now;

    void times(std::optional<Time> modified) {
        xml += "<Times>";
        xml_time(xml, "CreationTime", now);
        // An unknown change time falls back to `now`. The model has no other times, so those are
        // `now` too, and the expiry time has no effect as Expires is False.
        xml_time(xml, "LastModificationTime", modified.value_or(now));
        xml_time(xml, "LastAccessTime", now);
        xml_time(xml, "ExpiryTime", now);
        xml += "<Expires>False</Expires><UsageCount>0</UsageCount>";
        xml_time(xml, "LocationChanged", now);
        xml += "</Times>";
    }

    void entry(const Entry& e) {
        xml += "<Entry>";
        xml_b64(xml, "UUID", e.uuid);
        std::string tags;
        // Joins with ';', one of the two separators entry() in XmlReader splits at: "a" and "b"
        // become "a;b".
        for (const auto& t : e.tags) tags += (tags.empty() ? "" : ";") + t;
        xml_elem(xml, "Tags", tags);
        times(e.last_modified);
        for (const auto& f : e.fields) {
            xml += "<String>";
            xml_elem(xml, "Key", f.name);
            if (f.protect) {
                SecretBytes v(f.value.begin(), f.value.end());
                // Encrypts a copy, so the caller's database stays as it was. This has to happen at
                // the moment the value is written, because the keystream position must match the
                // value's place in the document.
                stream.apply(v);
                xml += "<Value Protected=\"True\">";
                b64_encode(xml, v);
                xml += "</Value>";
            } else {
                xml_elem(xml, "Value", f.value.view());
            }
            xml += "</String>";
        }
        xml += "</Entry>";
    }

    void group(const Group& g) {
        xml += "<Group>";
        xml_b64(xml, "UUID", g.uuid);
        xml_elem(xml, "Name", g.name);
        times({});
        // Entries are written before subgroups. The reader accepts either order, as both sides
        // follow the document.
        for (const auto& e : g.entries) entry(e);
        for (const auto& c : g.groups) group(c);
        xml += "</Group>";
    }
};

template <class Buf>
void header_field(Buf& out, std::uint8_t id, BytesView data) {
    out.push_back(id);
    // The KDBX 4 form with a four-byte size. The inner header has the same layout, so this
    // function serves both.
    put_le(out, data.size(), 4);
    out.insert(out.end(), data.begin(), data.end());
}

void dict_item(Bytes& out, std::uint8_t type, std::string_view key, BytesView value) {
    out.push_back(type);
    put_le(out, key.size(), 4);
    out.insert(out.end(), key.begin(), key.end());
    put_le(out, value.size(), 4);
    out.insert(out.end(), value.begin(), value.end());
}

Bytes le_bytes(std::uint64_t v, std::size_t n) {
    Bytes b;
    put_le(b, v, n);
    return b;
}

}  // namespace

const Field* Entry::field(std::string_view name) const {
    for (const auto& f : fields)
        if (f.name == name) return &f;
    return nullptr;
}

void Entry::set(std::string_view name, std::string_view value, bool protect) {
    // Replaces the value and the protect flag of the first field with that name, keeping its
    // position. Only a new name is appended.
    for (auto& f : fields)
        if (f.name == name) {
            f.value = SecretString(value);
            f.protect = protect;
            return;
        }
    fields.push_back({std::string(name), SecretString(value), protect});
}

static Uuid random_uuid() {
    Uuid u;
    crypto::random_fill(u);
    return u;
}

Group& Group::add_group(std::string name) {
    // The reference points into `groups`, so finish using it before this list grows again.
    auto& g = groups.emplace_back();
    g.uuid = random_uuid();
    g.name = std::move(name);
    return g;
}

Entry& Group::add_entry() {
    auto& e = entries.emplace_back();
    e.uuid = random_uuid();
    return e;
}

Database Database::create(std::string root_name) {
    Database db;
    db.root.uuid = random_uuid();
    db.root.name = std::move(root_name);
    return db;
}

std::expected<Database, OpenError> open(crypto::BytesView file, std::string_view password, const Limits& limits) {
    // These 12 bytes are the two signature words and the version, which are read below without
    // further checks.
    if (file.size() < 12) return damaged("the file is too short for a KeePass database");
    auto s1 = le(file.data(), 4), s2 = le(file.data() + 4, 4);
    if (s1 != sig1) return damaged("not a KeePass database");
    try {
        if (s2 == sig2_kdb) return open_kdb(file, password, limits);
        if (s2 == sig2_kdbx_pre) return unsupported("KDBX 2 pre-release files aren't supported");
        if (s2 != sig2_kdbx) return damaged("not a KeePass database");
        // The minor version is the lower half of the version word and appears only in the message;
        // the major version alone picks the reader.
        auto minor = le(file.data() + 8, 2), major = le(file.data() + 10, 2);
        if (major != 3 && major != 4) return unsupported(fmt::format("KDBX {}.{} isn't supported", major, minor));
        // KDBX hashes each part of the key and then hashes the joined hashes. With a password as
        // the only part this comes to hashing it twice, and write() does the same.
        Key32 composite = sha256_key(sha256_key(password).bytes());
        if (major == 4) return open_kdbx4(file, composite, limits);
        return open_kdbx3(file, composite, limits);
    } catch (const std::bad_alloc&) {
        // A file may ask for more memory than there is while staying within the limits. That ends
        // as an ordinary error here and not as an exception in the caller.
        return damaged("out of memory");
    }
}

Result<crypto::Bytes> write(const Database& db, std::string_view password, const Argon2Settings& kdf,
                            const Clock& clock) {
    // Salt, master seed, IV and stream key are drawn anew on each call, so writing the same
    // database twice gives different files.
    auto salt = crypto::random_bytes(32);
    Argon2 a{Argon2_id, salt, kdf.memory, kdf.iterations, kdf.parallelism, kdf.version};
    Key32 transformed = TRY(([&]() -> Result<Key32> {
        // Goes through the same checks as reading, so settings past the default limits fail here
        // before any file is built.
        auto k = argon2(sha256_key(sha256_key(password).bytes()), a);
        if (!k) return fail(Error::Kind::Other, k.error().message);
        return *k;
    }()));

    auto seed = crypto::random_bytes(32), iv = crypto::random_bytes(16);
    Bytes params;
    put_le(params, 0x0100, 2);
    // The type byte fits the value: 0x42 goes with byte strings, 0x04 with four-byte numbers and
    // 0x05 with eight-byte ones. The closing zero is the type that ends variant_dict().
    dict_item(params, 0x42, "$UUID", kdf_argon2id);
    dict_item(params, 0x42, "S", salt);
    dict_item(params, 0x04, "P", le_bytes(kdf.parallelism, 4));
    dict_item(params, 0x05, "M", le_bytes(kdf.memory, 8));
    dict_item(params, 0x05, "I", le_bytes(kdf.iterations, 8));
    dict_item(params, 0x04, "V", le_bytes(kdf.version, 4));
    params.push_back(0);

    Bytes file;
    put_le(file, sig1, 4);
    put_le(file, sig2_kdbx, 4);
    // Little-endian this is 00 00 04 00, which open() reads as minor version 0 and major version
    // 4.
    put_le(file, 0x00040000, 4);
    header_field(file, h_cipher, cipher_aes);
    header_field(file, h_compression, le_bytes(1, 4));
    header_field(file, h_master_seed, seed);
    header_field(file, h_iv, iv);
    header_field(file, h_kdf, params);
    header_field(file, 0, BytesView(std::string_view("\r\n\r\n")));
    // Everything up to here is covered by the checksum and the HMAC, so no header field may be
    // added or changed below. The length is kept because the checksum is appended before the file
    // is used again.
    std::size_t header_len = file.size();
    auto sum = crypto::sha256(BytesView(file));
    auto base = sha512(seed, transformed.bytes(), BytesView(std::string_view("\x01", 1)));
    auto head_mac = hmac256(block_key(base, ~std::uint64_t{0}), {BytesView(file).first(header_len)});
    file.insert(file.end(), sum.begin(), sum.end());
    file.insert(file.end(), head_mac.begin(), head_mac.end());

    // Inner header and XML, compressed and encrypted as one.
    auto stream_key = crypto::random_bytes(64);
    SecretBytes inner;
    header_field(inner, 1, le_bytes(InnerStream::ChaCha20, 4));
    header_field(inner, 2, stream_key);
    header_field(inner, 0, {});
    // The optional can be dereferenced without a test, since make() always succeeds for ChaCha20.
    // The writer needs the same key that the inner header has just stored.
    Writer w{{}, *InnerStream::make(InnerStream::ChaCha20, stream_key), clock.now()};
    w.xml += "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>\n<KeePassFile><Meta>";
    if (db.meta.generator) xml_elem(w.xml, "Generator", *db.meta.generator);
    xml_elem(w.xml, "DatabaseName", db.meta.name);
    if (db.meta.recycle_bin) {
        w.xml += "<RecycleBinEnabled>True</RecycleBinEnabled>";
        xml_b64(w.xml, "RecycleBinUUID", *db.meta.recycle_bin);
    }
    w.xml += "</Meta><Root>";
    w.group(db.root);
    w.xml += "<DeletedObjects/></Root></KeePassFile>\n";
    inner.insert(inner.end(), w.xml.begin(), w.xml.end());
    SecretBytes packed = gzip(inner);

    Key32 key = sha256_key(seed, transformed.bytes());
    // CBC padding adds between 1 and 16 bytes: 100 bytes become 112, and 96 become 112 as well.
    // The buffer allows for the most and is cut to `n + m` afterwards.
    Bytes cipher_text(packed.size() + 16);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int n = 0, m = 0;
    bool ok = ctx && EVP_EncryptInit_ex(ctx, EVP_aes_256_cbc(), nullptr, key.data(), iv.data()) == 1 &&
              EVP_EncryptUpdate(ctx, cipher_text.data(), &n, packed.data(), static_cast<int>(packed.size())) == 1 &&
              EVP_EncryptFinal_ex(ctx, cipher_text.data() + n, &m) == 1;
    EVP_CIPHER_CTX_free(ctx);
    if (!ok) return fail(Error::Kind::Other, "AES encryption failed");
    cipher_text.resize(static_cast<std::size_t>(n + m));

    constexpr std::size_t block = 1 << 20;
    // Splits the encrypted data into pieces of 1 MiB. For 1.5 MiB the sizes are 1048576, 524288
    // and 0; the empty block still gets its tag before the loop ends, because open_kdbx4() reads
    // until it finds one.
    for (std::uint64_t index = 0, at = 0;; ++index) {
        std::size_t size = std::min(block, cipher_text.size() - at);
        BytesView data = BytesView(cipher_text).subspan(at, size);
        auto prefix = le_bytes(index, 8);
        put_le(prefix, size, 4);
        auto tag = hmac256(block_key(base, index), {prefix, data});
        file.insert(file.end(), tag.begin(), tag.end());
        put_le(file, size, 4);
        file.insert(file.end(), data.begin(), data.end());
        if (size == 0) break;
        at += size;
    }
    sodium_memzero(base.data(), base.size());
    return file;
}

}  // namespace tb::devtools::kdbx
