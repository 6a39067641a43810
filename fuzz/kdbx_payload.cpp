// Fuzz target for what a KeePass file holds past its checks: the input, after
// a flags byte, is the decrypted payload (inner header and XML) of a KDBX 4
// file, which this target seals in a valid envelope under a fixed password,
// seed and IV with one round of AES-KDF, so mutations reach the gzip, inner
// header and XML readers instead of failing the header hash or an HMAC.
// Flags: bit 0 gzip, bit 1 ChaCha20 (else AES-256).
// Seed corpus: fuzz/seeds/kdbx_payload, payloads of the fixtures'
// AES-KDF files.
#include <openssl/evp.h>
#include <sodium.h>
#include <zlib.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "devtools/kdbx.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;

// The same bytes go into the sealing key and into the open call at the end; if the two differed,
// the wrong-key abort there would fire on sound input.
constexpr std::string_view password = "fixture password";

// Writes the low n bytes of v, lowest first: put_le(out, 0x0100, 2) appends 00 01. Higher bytes
// are dropped silently, and n must not exceed 8, since a shift by 64 bits or more is undefined.
void put_le(Bytes& out, std::uint64_t v, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void append(Bytes& out, const std::uint8_t* p, std::size_t n) { out.insert(out.end(), p, p + n); }

void field(Bytes& out, std::uint8_t id, const Bytes& data) {
    out.push_back(id);
    put_le(out, data.size(), 4);
    append(out, data.data(), data.size());
}

// An entry is a type byte, then key and value, each after its own 4-byte length. "R" with its
// 8-byte value takes 1 + 4 + 1 + 4 + 8 = 18 bytes.
void dict_item(Bytes& out, std::uint8_t type, std::string_view key, const Bytes& value) {
    out.push_back(type);
    put_le(out, key.size(), 4);
    append(out, reinterpret_cast<const std::uint8_t*>(key.data()), key.size());
    put_le(out, value.size(), 4);
    append(out, value.data(), value.size());
}

// Takes two digits per byte; an odd last digit is dropped, and a pair that is not hex becomes 0
// instead of an error.
Bytes hex(std::string_view h) {
    Bytes out;
    for (std::size_t i = 0; i + 1 < h.size(); i += 2)
        out.push_back(static_cast<std::uint8_t>(std::strtoul(std::string(h.substr(i, 2)).c_str(), nullptr, 16)));
    return out;
}

// Feeds the parts to one running hash, so the result equals hashing them joined end to end, and
// their order matters.
std::array<std::uint8_t, 32> sha256(std::initializer_list<Bytes> parts) {
    crypto_hash_sha256_state st;
    crypto_hash_sha256_init(&st);
    for (const auto& p : parts) crypto_hash_sha256_update(&st, p.data(), p.size());
    std::array<std::uint8_t, 32> out;
    crypto_hash_sha256_final(&st, out.data());
    return out;
}

std::array<std::uint8_t, 64> sha512(std::initializer_list<Bytes> parts) {
    crypto_hash_sha512_state st;
    crypto_hash_sha512_init(&st);
    for (const auto& p : parts) crypto_hash_sha512_update(&st, p.data(), p.size());
    std::array<std::uint8_t, 64> out;
    crypto_hash_sha512_final(&st, out.data());
    return out;
}

// Turns a fixed-size digest into the vector type that the hash helpers take as a part.
Bytes bytes(const auto& a) { return Bytes(a.begin(), a.end()); }

std::array<std::uint8_t, 32> hmac256(const std::array<std::uint8_t, 64>& key, std::initializer_list<Bytes> parts) {
    crypto_auth_hmacsha256_state st;
    crypto_auth_hmacsha256_init(&st, key.data(), key.size());
    for (const auto& p : parts) crypto_auth_hmacsha256_update(&st, p.data(), p.size());
    std::array<std::uint8_t, 32> out;
    crypto_auth_hmacsha256_final(&st, out.data());
    return out;
}

// Each block gets its own HMAC key from the shared base. The index goes in first, as eight bytes,
// lowest first.
std::array<std::uint8_t, 64> block_key(const std::array<std::uint8_t, 64>& base, std::uint64_t index) {
    Bytes idx;
    put_le(idx, index, 8);
    return sha512({idx, bytes(base)});
}

Bytes gzip(const Bytes& in) {
    z_stream z{};
    // Adding 16 to the window bits makes zlib write a gzip header and trailer instead of its own;
    // level 1 favours speed.
    if (deflateInit2(&z, 1, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) std::abort();
    // Sized for the worst case, so the single Z_FINISH call below can complete; any other result
    // aborts.
    Bytes out(deflateBound(&z, in.size()) + 32);
    z.next_in = const_cast<std::uint8_t*>(in.data());
    z.avail_in = static_cast<uInt>(in.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    if (deflate(&z, Z_FINISH) != Z_STREAM_END) std::abort();
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// The transformed key of the fixed password under one round of AES-KDF.
std::array<std::uint8_t, 32> transformed(const Bytes& kdf_seed) {
    // The password is hashed, and that hash is hashed again.
    auto composite = sha256({bytes(sha256({Bytes(password.begin(), password.end())}))});
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int n = 0;
    // The seed is the AES key and the hash is the data, encrypted in place. With padding off, 32
    // bytes in give exactly 32 out, so no final call is needed.
    if (!ctx || EVP_EncryptInit_ex(ctx, EVP_aes_256_ecb(), nullptr, kdf_seed.data(), nullptr) != 1 ||
        EVP_CIPHER_CTX_set_padding(ctx, 0) != 1 || EVP_EncryptUpdate(ctx, composite.data(), &n, composite.data(), 32) != 1)
        std::abort();
    EVP_CIPHER_CTX_free(ctx);
    return sha256({bytes(composite)});
}

Bytes encrypt(bool chacha, const std::array<std::uint8_t, 32>& key, const Bytes& iv, const Bytes& plain) {
    if (chacha) {
        // Without gzip an empty payload arrives here as it is, and there is nothing to encrypt.
        if (plain.empty()) return {};
        Bytes out(plain.size());
        crypto_stream_chacha20_ietf_xor(out.data(), plain.data(), plain.size(), iv.data(), key.data());
        return out;
    }
    // CBC padding adds 1 to 16 bytes: an empty input gives 16, and 32 bytes give 48.
    Bytes out(plain.size() + 16);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int n = 0, m = 0;
    if (!ctx || EVP_EncryptInit_ex(ctx, EVP_aes_256_cbc(), nullptr, key.data(), iv.data()) != 1 ||
        EVP_EncryptUpdate(ctx, out.data(), &n, plain.data(), static_cast<int>(plain.size())) != 1 ||
        EVP_EncryptFinal_ex(ctx, out.data() + n, &m) != 1)
        std::abort();
    EVP_CIPHER_CTX_free(ctx);
    out.resize(static_cast<std::size_t>(n + m));
    return out;
}

Bytes envelope(std::uint8_t flags, const Bytes& payload) {
    const bool gz = flags & 1, chacha = flags & 2;
    static const Bytes seed(32, 0x5e), kdf_seed(32, 0x4b);
    // Computed on the first call and kept, which holds only because the password and seed never
    // change between inputs.
    static const auto tkey = transformed(kdf_seed);
    // ChaCha20 in its IETF form takes a 12-byte nonce, AES-CBC a 16-byte IV.
    const Bytes iv(chacha ? 12 : 16, 0x1f);
    Bytes params;
    put_le(params, 0x0100, 2);
    dict_item(params, 0x42, "$UUID", hex("c9d9f39a628a4460bf740d08c18a4fea"));
    dict_item(params, 0x42, "S", kdf_seed);
    Bytes rounds;
    put_le(rounds, 1, 8);
    dict_item(params, 0x05, "R", rounds);
    // A zero type byte ends the dictionary.
    params.push_back(0);

    Bytes file;
    put_le(file, 0x9AA2D903, 4);
    put_le(file, 0xB54BFB67, 4);
    put_le(file, 0x00040000, 4);
    // The id has to name the cipher that encrypt is told to use below, as both follow the same
    // flag.
    field(file, 2, hex(chacha ? "d6038a2b8b6f4cb5a524339a31dbb59a" : "31c1f2e6bf714350be5805216afc5aff"));
    Bytes compression;
    put_le(compression, gz ? 1 : 0, 4);
    field(file, 3, compression);
    field(file, 4, seed);
    field(file, 7, iv);
    field(file, 11, params);
    field(file, 0, Bytes{'\r', '\n', '\r', '\n'});
    // Copied before anything is appended, because the hash and the HMAC cover the header alone,
    // its end field included.
    const Bytes head = file;
    // The trailing 1 byte keeps this base apart from the encryption key, which hashes the same
    // seed and transformed key without it.
    const auto base = sha512({seed, bytes(tkey), Bytes{1}});
    const auto sum = sha256({head});
    // The header's HMAC key uses the highest 64-bit index, which the data blocks, numbered 0 and
    // 1, never reach.
    const auto head_mac = hmac256(block_key(base, ~std::uint64_t{0}), {head});
    append(file, sum.data(), sum.size());
    append(file, head_mac.data(), head_mac.size());

    const auto key = sha256({seed, bytes(tkey)});
    // Compression comes first and the block tags are made over the ciphertext.
    const Bytes cipher_text = encrypt(chacha, key, iv, gz ? gzip(payload) : payload);
    // One data block and the empty one that ends them.
    for (std::uint64_t index = 0; index < 2; ++index) {
        const Bytes data = index == 0 ? cipher_text : Bytes{};
        Bytes prefix;
        put_le(prefix, index, 8);
        put_le(prefix, data.size(), 4);
        // The tag covers the index and length as well as the data. The index is not written to the
        // file, so a reader has to count blocks itself.
        const auto tag = hmac256(block_key(base, index), {prefix, data});
        append(file, tag.data(), tag.size());
        put_le(file, data.size(), 4);
        append(file, data.data(), data.size());
    }
    return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The flags byte is required; an input of one byte seals an empty payload.
    if (size == 0) return 0;
    const Bytes file = envelope(data[0], Bytes(data + 1, data + size));
    // One round is enough here, since the header made above asks for exactly one.
    tb::devtools::kdbx::Limits limits{.max_xml = std::size_t{1} << 24, .max_depth = 1000,
                                      .max_kdf_work = std::uint64_t{1} << 20, .max_kdf_rounds = 1};
    auto db = tb::devtools::kdbx::open(tb::crypto::BytesView(file.data(), file.size()), password, limits);
    // The envelope is sound: whatever the payload, the password is never
    // the fault.
    if (!db && db.error().outcome == tb::devtools::kdbx::Outcome::WrongKey) std::abort();
    return 0;
}
