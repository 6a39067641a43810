// Fuzz target for the KeePass reader and the KeePass import. The first byte
// says what the rest is:
//   bits 0-1  3: a file, opened with a fixed password: with bit 2 clear the
//                whole input (the fixtures start with 0x03, so they are seeds
//                as they are); with bit 2 set the rest, whose KDBX 4 header
//                gets its true checksum, so mutated header fields and key
//                derivation settings are read past it;
//             0: a KDBX 4 payload (inner header and XML), 1: the same as the
//                payload of a KDBX 3.1 file (the inner header's stream goes to
//                the outer header), 2: KeePass 1 records after two 16-bit
//                counts (groups, entries).
//   bit 2     gzip (KDBX)
//   bits 3-4  cipher: AES-256, ChaCha20, Twofish, AES-256
//   bits 5-6  KDBX 4 key derivation: AES-KDF, Argon2d, Argon2id, AES-KDF
//   bit 7     the data in several blocks
// A payload is sealed here in a valid file under the fixed password with the
// cheapest key derivation, so mutations reach the gzip, inner header, XML
// and import code instead of failing a checksum or an HMAC; a KDBX 3.1
// payload's <HeaderHash> gets the true hash of the header made for it. A
// sealed file that opens then goes through the whole KeePass import.
// Seed corpus: core/tests/fixtures/kdbx (whole files) and fuzz/seeds/kdbx,
// made from those fixtures by fuzz/make_kdbx_seeds.py.
#include <argon2.h>
#include <gcrypt.h>
#include <openssl/evp.h>
#include <sodium.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "devtools/import.hpp"
#include "devtools/kdbx.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;
namespace kx = tb::devtools::kdbx;

constexpr std::string_view password = "fixture password";

enum Format : std::uint8_t { kdbx4 = 0, kdbx3 = 1, kdb = 2, raw = 3 };
enum Cipher : std::uint8_t { aes = 0, chacha20 = 1, twofish = 2 };

struct Choice {
    Format format;
    bool gz;
    Cipher cipher;
    std::uint8_t kdf;  // 0 AES-KDF, 1 Argon2d, 2 Argon2id
    bool blocks;

    explicit Choice(std::uint8_t b)
        : format(static_cast<Format>(b & 3)),
          gz(b & 4),
          cipher(static_cast<Cipher>((b >> 3 & 3) == 3 ? 0 : b >> 3 & 3)),
          kdf(static_cast<std::uint8_t>((b >> 5 & 3) == 3 ? 0 : b >> 5 & 3)),
          blocks(b & 0x80) {}
};

void put_le(Bytes& out, std::uint64_t v, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

std::uint64_t le(const std::uint8_t* p, std::size_t n) {
    std::uint64_t v = 0;
    for (std::size_t i = n; i-- > 0;) v = v << 8 | p[i];
    return v;
}

void append(Bytes& out, const Bytes& b) { out.insert(out.end(), b.begin(), b.end()); }
template <std::size_t N>
void append(Bytes& out, const std::array<std::uint8_t, N>& a) {
    out.insert(out.end(), a.begin(), a.end());
}

void field(Bytes& out, std::uint8_t id, const Bytes& data, std::size_t size_len) {
    out.push_back(id);
    put_le(out, data.size(), size_len);
    append(out, data);
}

void dict_item(Bytes& out, std::uint8_t type, std::string_view key, const Bytes& value) {
    out.push_back(type);
    put_le(out, key.size(), 4);
    out.insert(out.end(), key.begin(), key.end());
    put_le(out, value.size(), 4);
    append(out, value);
}

Bytes le_bytes(std::uint64_t v, std::size_t n) {
    Bytes b;
    put_le(b, v, n);
    return b;
}

Bytes hex(std::string_view h) {
    Bytes out;
    for (std::size_t i = 0; i + 1 < h.size(); i += 2)
        out.push_back(static_cast<std::uint8_t>(std::strtoul(std::string(h.substr(i, 2)).c_str(), nullptr, 16)));
    return out;
}

// A hash of the concatenation of `parts`, by libsodium's three calls.
template <std::size_t N, class State>
std::array<std::uint8_t, N> digest(std::initializer_list<Bytes> parts, int (*init)(State*),
                                   int (*update)(State*, const unsigned char*, unsigned long long),
                                   int (*final)(State*, unsigned char*)) {
    State st;
    init(&st);
    for (const auto& p : parts) update(&st, p.data(), p.size());
    std::array<std::uint8_t, N> out;
    final(&st, out.data());
    return out;
}

std::array<std::uint8_t, 32> sha256(std::initializer_list<Bytes> parts) {
    return digest<32>(parts, crypto_hash_sha256_init, crypto_hash_sha256_update, crypto_hash_sha256_final);
}

std::array<std::uint8_t, 64> sha512(std::initializer_list<Bytes> parts) {
    return digest<64>(parts, crypto_hash_sha512_init, crypto_hash_sha512_update, crypto_hash_sha512_final);
}

Bytes bytes(const auto& a) { return Bytes(a.begin(), a.end()); }

std::array<std::uint8_t, 32> hmac256(const std::array<std::uint8_t, 64>& key, std::initializer_list<Bytes> parts) {
    crypto_auth_hmacsha256_state st;
    crypto_auth_hmacsha256_init(&st, key.data(), key.size());
    for (const auto& p : parts) crypto_auth_hmacsha256_update(&st, p.data(), p.size());
    std::array<std::uint8_t, 32> out;
    crypto_auth_hmacsha256_final(&st, out.data());
    return out;
}

std::array<std::uint8_t, 64> block_key(const std::array<std::uint8_t, 64>& base, std::uint64_t index) {
    return sha512({le_bytes(index, 8), bytes(base)});
}

Bytes gzip(const Bytes& in) {
    z_stream z{};
    if (deflateInit2(&z, 1, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) std::abort();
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

// One round of AES-KDF over a key.
std::array<std::uint8_t, 32> aes_kdf_once(std::array<std::uint8_t, 32> key, const Bytes& seed) {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int n = 0;
    if (!ctx || EVP_EncryptInit_ex(ctx, EVP_aes_256_ecb(), nullptr, seed.data(), nullptr) != 1 ||
        EVP_CIPHER_CTX_set_padding(ctx, 0) != 1 || EVP_EncryptUpdate(ctx, key.data(), &n, key.data(), 32) != 1)
        std::abort();
    EVP_CIPHER_CTX_free(ctx);
    return sha256({bytes(key)});
}

const Bytes& password_bytes() {
    static const Bytes p(password.begin(), password.end());
    return p;
}

// The transformed key of the fixed password: KDBX hashes its one password
// twice, KeePass 1 once.
std::array<std::uint8_t, 32> transformed(const Bytes& kdf_seed, bool kdb_key) {
    auto key = sha256({password_bytes()});
    if (!kdb_key) key = sha256({bytes(key)});
    return aes_kdf_once(key, kdf_seed);
}

std::array<std::uint8_t, 32> argon2_key(const Bytes& salt, bool d) {
    const auto composite = sha256({bytes(sha256({password_bytes()}))});
    std::array<std::uint8_t, 32> out;
    const int rc = d ? argon2d_hash_raw(1, 8, 1, composite.data(), 32, salt.data(), salt.size(), out.data(), 32)
                     : argon2id_hash_raw(1, 8, 1, composite.data(), 32, salt.data(), salt.size(), out.data(), 32);
    if (rc != 0) std::abort();
    return out;
}

Bytes pkcs7(const Bytes& in) {
    Bytes out = in;
    const std::size_t pad = 16 - in.size() % 16;
    out.insert(out.end(), pad, static_cast<std::uint8_t>(pad));
    return out;
}

Bytes encrypt(Cipher cipher, const std::array<std::uint8_t, 32>& key, const Bytes& iv, const Bytes& plain) {
    if (cipher == chacha20) {
        Bytes out(plain.size());
        if (!plain.empty()) crypto_stream_chacha20_ietf_xor(out.data(), plain.data(), plain.size(), iv.data(), key.data());
        return out;
    }
    Bytes out = pkcs7(plain);
    if (cipher == twofish) {
        gcry_cipher_hd_t h;
        if (gcry_cipher_open(&h, GCRY_CIPHER_TWOFISH, GCRY_CIPHER_MODE_CBC, 0) || gcry_cipher_setkey(h, key.data(), 32) ||
            gcry_cipher_setiv(h, iv.data(), 16) || gcry_cipher_encrypt(h, out.data(), out.size(), nullptr, 0))
            std::abort();
        gcry_cipher_close(h);
        return out;
    }
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int n = 0;
    if (!ctx || EVP_EncryptInit_ex(ctx, EVP_aes_256_cbc(), nullptr, key.data(), iv.data()) != 1 ||
        EVP_CIPHER_CTX_set_padding(ctx, 0) != 1 ||
        EVP_EncryptUpdate(ctx, out.data(), &n, out.data(), static_cast<int>(out.size())) != 1)
        std::abort();
    EVP_CIPHER_CTX_free(ctx);
    return out;
}

Bytes cipher_uuid(Cipher c) {
    return hex(c == chacha20  ? "d6038a2b8b6f4cb5a524339a31dbb59a"
               : c == twofish ? "ad68f29f576f4bb9a36ad47af965346c"
                              : "31c1f2e6bf714350be5805216afc5aff");
}

// The two signature words and the word after them (a version, or KeePass
// 1's flags).
Bytes signature(std::uint32_t sig2, std::uint32_t word) {
    Bytes file;
    put_le(file, 0x9AA2D903, 4);
    put_le(file, sig2, 4);
    put_le(file, word, 4);
    return file;
}

// The payload's data cut into blocks of `size` bytes (one block unless
// asked), an empty block after them.
std::vector<Bytes> cut(const Bytes& data, bool several) {
    const std::size_t size = several ? 1024 : std::max<std::size_t>(data.size(), 1);
    std::vector<Bytes> out;
    for (std::size_t at = 0; at < data.size(); at += size)
        out.emplace_back(data.begin() + static_cast<std::ptrdiff_t>(at),
                         data.begin() + static_cast<std::ptrdiff_t>(std::min(data.size(), at + size)));
    out.emplace_back();
    return out;
}

Bytes seal_kdbx4(const Choice& c, const Bytes& payload) {
    static const Bytes seed(32, 0x5e), kdf_seed(32, 0x4b);
    const Bytes iv(c.cipher == chacha20 ? 12 : 16, 0x1f);
    Bytes params = le_bytes(0x0100, 2);
    std::array<std::uint8_t, 32> tkey;
    if (c.kdf == 0) {
        dict_item(params, 0x42, "$UUID", hex("c9d9f39a628a4460bf740d08c18a4fea"));
        dict_item(params, 0x42, "S", kdf_seed);
        dict_item(params, 0x05, "R", le_bytes(1, 8));
        static const auto aes_key = transformed(kdf_seed, false);
        tkey = aes_key;
    } else {
        const bool d = c.kdf == 1;
        dict_item(params, 0x42, "$UUID", hex(d ? "ef636ddf8c29444b91f7a9a403e30a0c" : "9e298b1956db4773b23dfc3ec6f0a1e6"));
        dict_item(params, 0x42, "S", kdf_seed);
        dict_item(params, 0x04, "P", le_bytes(1, 4));
        dict_item(params, 0x05, "M", le_bytes(8 << 10, 8));
        dict_item(params, 0x05, "I", le_bytes(1, 8));
        dict_item(params, 0x04, "V", le_bytes(0x13, 4));
        static const auto argon2d = argon2_key(kdf_seed, true), argon2id = argon2_key(kdf_seed, false);
        tkey = d ? argon2d : argon2id;
    }
    params.push_back(0);

    Bytes file = signature(0xB54BFB67, c.blocks ? 0x00040001 : 0x00040000);
    field(file, 2, cipher_uuid(c.cipher), 4);
    field(file, 3, le_bytes(c.gz, 4), 4);
    field(file, 4, seed, 4);
    field(file, 7, iv, 4);
    field(file, 11, params, 4);
    field(file, 0, Bytes{'\r', '\n', '\r', '\n'}, 4);
    const Bytes head = file;
    const auto base = sha512({seed, bytes(tkey), Bytes{1}});
    append(file, sha256({head}));
    append(file, hmac256(block_key(base, ~std::uint64_t{0}), {head}));

    const Bytes cipher_text = encrypt(c.cipher, sha256({seed, bytes(tkey)}), iv, c.gz ? gzip(payload) : payload);
    std::uint64_t index = 0;
    for (const Bytes& data : cut(cipher_text, c.blocks)) {
        Bytes prefix = le_bytes(index, 8);
        put_le(prefix, data.size(), 4);
        append(file, hmac256(block_key(base, index++), {prefix, data}));
        put_le(file, data.size(), 4);
        append(file, data);
    }
    return file;
}

// The inner stream a KDBX 4 payload's inner header names, and where its XML
// starts; a header cut short leaves the stream unset and all of it XML.
struct Inner {
    Bytes stream_id = le_bytes(0, 4);
    Bytes stream_key;
    std::size_t xml_at = 0;
};

Inner inner_header(const Bytes& payload) {
    Inner out;
    std::size_t at = 0;
    while (at + 5 <= payload.size()) {
        const std::uint8_t id = payload[at];
        const std::uint64_t size = le(payload.data() + at + 1, 4);
        if (size > payload.size() - at - 5) return {};
        const Bytes data(payload.begin() + static_cast<std::ptrdiff_t>(at + 5),
                         payload.begin() + static_cast<std::ptrdiff_t>(at + 5 + size));
        at += 5 + size;
        if (id == 0) {
            out.xml_at = at;
            return out;
        }
        if (id == 1) out.stream_id = data;
        if (id == 2) out.stream_key = data;
    }
    return {};
}

Bytes seal_kdbx3(const Choice& c, const Bytes& payload) {
    static const Bytes seed(32, 0x5e), tseed(32, 0x4b), start(32, 0x57);
    static const auto tkey = transformed(tseed, false);
    const Bytes iv(c.cipher == chacha20 ? 12 : 16, 0x1f);
    const Inner inner = inner_header(payload);
    Bytes file = signature(0xB54BFB67, 0x00030001);
    field(file, 2, cipher_uuid(c.cipher), 2);
    field(file, 3, le_bytes(c.gz, 4), 2);
    field(file, 4, seed, 2);
    field(file, 5, tseed, 2);
    field(file, 6, le_bytes(1, 8), 2);
    field(file, 7, iv, 2);
    field(file, 8, inner.stream_key, 2);
    field(file, 9, start, 2);
    field(file, 10, inner.stream_id, 2);
    field(file, 0, Bytes{'\r', '\n', '\r', '\n'}, 2);

    Bytes xml(payload.begin() + static_cast<std::ptrdiff_t>(inner.xml_at), payload.end());
    constexpr std::string_view open = "<HeaderHash>", close = "</HeaderHash>";
    if (auto from = std::search(xml.begin(), xml.end(), open.begin(), open.end()); from != xml.end()) {
        from += static_cast<std::ptrdiff_t>(open.size());
        if (auto to = std::search(from, xml.end(), close.begin(), close.end()); to != xml.end()) {
            const auto sum = sha256({file});
            char b64[sodium_base64_ENCODED_LEN(32, sodium_base64_VARIANT_ORIGINAL)];
            sodium_bin2base64(b64, sizeof b64, sum.data(), sum.size(), sodium_base64_VARIANT_ORIGINAL);
            const std::string_view text(b64);
            const auto at = xml.erase(from, to);
            xml.insert(at, text.begin(), text.end());
        }
    }
    Bytes plain = start;
    std::uint32_t index = 0;
    for (const Bytes& data : cut(c.gz ? gzip(xml) : xml, c.blocks)) {
        put_le(plain, index++, 4);
        if (data.empty()) plain.insert(plain.end(), 32, 0);
        else append(plain, sha256({data}));
        put_le(plain, data.size(), 4);
        append(plain, data);
    }
    append(file, encrypt(c.cipher, sha256({seed, bytes(tkey)}), iv, plain));
    return file;
}

Bytes seal_kdb(const Choice& c, const Bytes& payload) {
    static const Bytes seed(16, 0x5e), tseed(32, 0x4b), iv(16, 0x1f);
    static const auto tkey = transformed(tseed, true);
    Bytes counts(4, 0), records;
    std::copy_n(payload.begin(), std::min<std::size_t>(4, payload.size()), counts.begin());
    if (payload.size() > 4) records.assign(payload.begin() + 4, payload.end());
    const Cipher cipher = c.cipher == twofish ? twofish : aes;
    Bytes file = signature(0xB54BFB65, cipher == twofish ? 8 | 1 : 2 | 1);
    put_le(file, 0x00030004, 4);
    append(file, seed);
    append(file, iv);
    put_le(file, le(counts.data(), 2), 4);
    put_le(file, le(counts.data() + 2, 2), 4);
    append(file, sha256({records}));
    append(file, tseed);
    put_le(file, 1, 4);
    append(file, encrypt(cipher, sha256({seed, bytes(tkey)}), iv, records));
    return file;
}

// Writes the SHA-256 of a KDBX 4 header after it, where the reader checks
// it; a header cut short is left as it is.
void fix_header_checksum(Bytes& file) {
    std::size_t at = 12;
    while (at + 5 <= file.size()) {
        const std::uint8_t id = file[at];
        const std::uint64_t size = le(file.data() + at + 1, 4);
        if (size > file.size() - at - 5) return;
        at += 5 + size;
        if (id == 0) break;
    }
    if (at + 32 > file.size() || at < 17) return;
    const auto sum = sha256({Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(at))});
    std::copy(sum.begin(), sum.end(), file.begin() + static_cast<std::ptrdiff_t>(at));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const Choice c(data[0]);
    if (c.format == raw) {
        // Small bounds keep every run quick: a header asking for more key
        // derivation than the fixtures do is refused before any of it runs.
        kx::Limits limits{.max_xml = std::size_t{1} << 24, .max_depth = 1000,
                          .max_kdf_work = std::uint64_t{1} << 20, .max_kdf_rounds = 4'000'000};
        if (!c.gz) {
            (void)kx::open(tb::crypto::BytesView(data, size), password, limits);
            return 0;
        }
        Bytes file(data + 1, data + size);
        fix_header_checksum(file);
        (void)kx::open(tb::crypto::BytesView(file.data(), file.size()), password, limits);
        return 0;
    }
    static const bool ready = [] {
        if (!gcry_control(GCRYCTL_INITIALIZATION_FINISHED_P)) {
            gcry_check_version(nullptr);
            gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
        }
        return true;
    }();
    (void)ready;
    const Bytes payload(data + 1, data + size);
    const Bytes file = c.format == kdbx4 ? seal_kdbx4(c, payload)
                       : c.format == kdbx3 ? seal_kdbx3(c, payload)
                                           : seal_kdb(c, payload);
    const tb::crypto::BytesView view(file.data(), file.size());
    auto db = kx::open(view, password);
    // The envelope is sound: whatever the payload, the password is never
    // the fault.
    if (!db && db.error().outcome == kx::Outcome::WrongKey) std::abort();
    if (!db) return 0;
    auto set = tb::devtools::import::parse_with(tb::devtools::import::Source::kdbx, view,
                                                tb::crypto::SecretString(password));
    if (!set) std::abort();
    return 0;
}
