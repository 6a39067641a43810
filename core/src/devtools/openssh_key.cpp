#include "devtools/openssh_key.hpp"

#include <openssl/evp.h>
#include <sodium.h>

#include <algorithm>
#include <array>
#include <memory>

#include <fmt/format.h>

#include "devtools/bcrypt_pbkdf.hpp"
#include "text.hpp"

namespace tb::devtools::ssh {

using crypto::Bytes;
using crypto::BytesView;
using crypto::SecretBytes;
using crypto::SecretString;

std::optional<std::uint8_t> WireReader::byte() {
    if (left() < 1) return std::nullopt;
    return data_[at_++];
}

std::optional<std::uint32_t> WireReader::u32() {
    if (left() < 4) return std::nullopt;
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = v << 8 | data_[at_++];
    return v;
}

std::optional<BytesView> WireReader::raw(std::size_t n) {
    if (left() < n) return std::nullopt;
    BytesView out(data_.data() + at_, n);
    at_ += n;
    return out;
}

std::optional<BytesView> WireReader::string() {
    std::size_t start = at_;
    auto n = u32();
    if (!n) return std::nullopt;
    auto s = raw(*n);
    if (!s) at_ = start;
    return s;
}

namespace {

constexpr std::string_view begin_armour = "-----BEGIN OPENSSH PRIVATE KEY-----";
constexpr std::string_view end_armour = "-----END OPENSSH PRIVATE KEY-----";
constexpr std::string_view magic{"openssh-key-v1\0", 15};
constexpr std::size_t line_width = 70;

std::unexpected<Error> wrong_passphrase() { return fail(Error::Kind::Permission, "wrong passphrase for the SSH key"); }

std::string_view bytes_text(BytesView b) { return {reinterpret_cast<const char*>(b.data()), b.size()}; }

bool equal(BytesView a, BytesView b) { return std::ranges::equal(a, b); }

template <class Buf>
Result<Buf> unbase64(std::string_view text) {
    Buf out(text.size() / 4 * 3 + 3);
    std::size_t len = 0;
    const char* end = nullptr;
    if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), " \t\r\n", &len, &end,
                          sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size())
        return key_error("invalid base64");
    out.resize(len);
    return out;
}

template <class S>
void append_base64(S& out, BytesView bytes, bool padded = true) {
    const int variant = padded ? sodium_base64_VARIANT_ORIGINAL : sodium_base64_VARIANT_ORIGINAL_NO_PADDING;
    std::size_t at = out.size();
    out.resize(at + sodium_base64_encoded_len(bytes.size(), variant));
    sodium_bin2base64(out.data() + at, out.size() - at, bytes.data(), bytes.size(), variant);
    out.resize(out.size() - 1);  // the terminating zero
}

bool is_ecdsa(std::string_view type, std::string_view& curve) {
    for (std::string_view c : {"nistp256", "nistp384", "nistp521"})
        if (type.size() == 11 + c.size() && type.starts_with("ecdsa-sha2-") && type.ends_with(c)) {
            curve = c;
            return true;
        }
    return false;
}

// Checks the fields of a public key of `type` that follow its name.
Result<void> check_public_fields(std::string_view type, WireReader& r) {
    auto need = [&](std::size_t count) {
        for (std::size_t i = 0; i < count; ++i)
            if (!r.string()) return false;
        return true;
    };
    std::string_view curve;
    if (type == "ssh-ed25519" || type == sk_ed25519_name) {
        auto pk = r.string();
        if (!pk || pk->size() != 32) return key_error("bad ed25519 public key");
        if (type == sk_ed25519_name && !r.string()) return key_error("truncated public key");
    } else if (type == "ssh-rsa") {
        if (!need(2)) return key_error("truncated public key");
    } else if (type == "ssh-dss") {
        if (!need(4)) return key_error("truncated public key");
    } else if (is_ecdsa(type, curve) || type == sk_ecdsa_name) {
        if (type == sk_ecdsa_name) curve = "nistp256";
        auto name = r.string();
        if (!name || bytes_text(*name) != curve) return key_error("curve does not match the key type");
        auto q = r.string();
        if (!q || q->empty()) return key_error("bad ecdsa public key");
        if (type == sk_ecdsa_name && !r.string()) return key_error("truncated public key");
    } else {
        return key_error("unsupported key type " + debug_quote(type));
    }
    return {};
}

// Reads the private fields of `type` and gives the public blob they hold.
Result<Bytes> public_of_private(std::string_view type, WireReader& r) {
    Bytes blob;
    put_string(blob, type);
    auto take = [&](int count, int keep) {
        for (int i = 0; i < count; ++i) {
            auto s = r.string();
            if (!s) return false;
            if (i < keep) put_string(blob, *s);
        }
        return true;
    };
    std::string_view curve;
    if (type == "ssh-ed25519") {
        auto pk = r.string(), sk = r.string();
        if (!pk || !sk) return key_error("truncated private key");
        if (pk->size() != 32 || sk->size() != 64 || !equal(pk->subspan(0), sk->subspan(32)))
            return key_error("bad ed25519 private key");
        put_string(blob, *pk);
    } else if (type == "ssh-rsa") {
        auto n = r.string(), e = r.string();
        if (!n || !e || !take(4, 0)) return key_error("truncated private key");
        put_string(blob, *e);
        put_string(blob, *n);
    } else if (type == "ssh-dss") {
        if (!take(5, 4)) return key_error("truncated private key");
    } else if (is_ecdsa(type, curve)) {
        if (!take(3, 2)) return key_error("truncated private key");
    } else if (type == sk_ecdsa_name || type == sk_ed25519_name) {
        // curve and point or the key, the application, flags, key handle
        // and a reserved string
        if (!take(type == sk_ecdsa_name ? 3 : 2, type == sk_ecdsa_name ? 3 : 2) || !r.byte() || !take(2, 0))
            return key_error("truncated private key");
    } else {
        return key_error("unsupported key type " + debug_quote(type));
    }
    return blob;
}

// The decrypted (or plain) private section: two equal check integers, one
// key with its comment, then padding 1, 2, 3, … up to the block size.
Result<PrivateKey> read_section(BytesView plain, std::size_t block) {
    if (plain.size() % block != 0) return key_error("private section is not a multiple of the block size");
    WireReader r(plain);
    auto c1 = r.u32(), c2 = r.u32();
    if (!c1 || !c2) return key_error("truncated private key");
    if (*c1 != *c2) return key_error("check integers differ");
    auto type = r.string();
    if (!type) return key_error("truncated private key");
    std::size_t fields_at = r.offset();
    auto blob = TRY(public_of_private(bytes_text(*type), r));
    std::size_t fields_end = r.offset();
    auto comment = r.string();
    if (!comment) return key_error("truncated private key");
    std::size_t pad = r.left();
    if (pad >= block && pad > 0) return key_error("wrong padding");
    auto rest = r.raw(pad);
    for (std::size_t i = 0; i < pad; ++i)
        if ((*rest)[i] != static_cast<std::uint8_t>(i + 1)) return key_error("wrong padding");
    PrivateKey key;
    key.pub = TRY(parse_public_blob(blob));
    key.pub.comment = std::string(bytes_text(*comment));
    key.fields.assign(plain.begin() + static_cast<std::ptrdiff_t>(fields_at),
                      plain.begin() + static_cast<std::ptrdiff_t>(fields_end));
    key.check = *c1;
    return key;
}

enum class Mode { none, evp, gcm, chacha };

struct Cipher {
    std::string_view name;
    std::size_t key_len, iv_len, block, tag_len;
    Mode mode;
    const EVP_CIPHER* (*evp)();
};

constexpr Cipher ciphers[] = {
    {"none", 0, 0, 8, 0, Mode::none, nullptr},
    {"3des-cbc", 24, 8, 8, 0, Mode::evp, EVP_des_ede3_cbc},
    {"aes128-cbc", 16, 16, 16, 0, Mode::evp, EVP_aes_128_cbc},
    {"aes192-cbc", 24, 16, 16, 0, Mode::evp, EVP_aes_192_cbc},
    {"aes256-cbc", 32, 16, 16, 0, Mode::evp, EVP_aes_256_cbc},
    {"aes128-ctr", 16, 16, 16, 0, Mode::evp, EVP_aes_128_ctr},
    {"aes192-ctr", 24, 16, 16, 0, Mode::evp, EVP_aes_192_ctr},
    {"aes256-ctr", 32, 16, 16, 0, Mode::evp, EVP_aes_256_ctr},
    {"aes128-gcm@openssh.com", 16, 12, 16, 16, Mode::gcm, EVP_aes_128_gcm},
    {"aes256-gcm@openssh.com", 32, 12, 16, 16, Mode::gcm, EVP_aes_256_gcm},
    {"chacha20-poly1305@openssh.com", 64, 0, 8, 16, Mode::chacha, nullptr},
};

const Cipher* find_cipher(std::string_view name) {
    for (const auto& c : ciphers)
        if (c.name == name) return &c;
    return nullptr;
}

struct CtxFree {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};

// Decrypts `sealed` (its tag, if any, at the end) into `out`.
bool open_section(const Cipher& c, const SecretBytes& key_iv, BytesView sealed, SecretBytes& out) {
    const std::uint8_t* key = key_iv.data();
    const std::uint8_t* iv = key_iv.data() + c.key_len;
    BytesView body = sealed.subspan(0, sealed.size() - c.tag_len);
    BytesView tag = sealed.subspan(body.size());
    out.resize(body.size());
    if (c.mode == Mode::chacha) {
        // OpenSSH's construction: the Poly1305 key is the first block of
        // the key stream, the body is encrypted from block 1 on, and the
        // tag covers the ciphertext alone. Nonce: the sequence number 0.
        const std::array<std::uint8_t, 8> nonce{};
        std::array<std::uint8_t, 32> poly_key;
        crypto_stream_chacha20(poly_key.data(), poly_key.size(), nonce.data(), key);
        bool ok = crypto_onetimeauth_poly1305_verify(tag.data(), body.data(), body.size(), poly_key.data()) == 0;
        crypto::wipe(poly_key.data(), poly_key.size());
        if (!ok) return false;
        crypto_stream_chacha20_xor_ic(out.data(), body.data(), body.size(), nonce.data(), 1, key);
        return true;
    }
    std::unique_ptr<EVP_CIPHER_CTX, CtxFree> ctx(EVP_CIPHER_CTX_new());
    if (!ctx || EVP_DecryptInit_ex(ctx.get(), c.evp(), nullptr, nullptr, nullptr) != 1) return false;
    if (c.mode == Mode::gcm &&
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(c.iv_len), nullptr) != 1)
        return false;
    if (EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key, iv) != 1) return false;
    EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
    int len = 0, fin = 0;
    if (EVP_DecryptUpdate(ctx.get(), out.data(), &len, body.data(), static_cast<int>(body.size())) != 1)
        return false;
    if (c.mode == Mode::gcm &&
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(tag.size()),
                            const_cast<std::uint8_t*>(tag.data())) != 1)
        return false;
    if (EVP_DecryptFinal_ex(ctx.get(), out.data() + len, &fin) != 1) return false;
    return static_cast<std::size_t>(len + fin) == body.size();
}

}  // namespace

std::unexpected<Error> key_error(std::string reason) {
    return fail(Error::Kind::Format, "ssh key: " + std::move(reason));
}

std::string base64(BytesView bytes) {
    std::string out;
    append_base64(out, bytes);
    return out;
}

std::string PublicKey::line() const {
    std::string out = algorithm + " " + base64(blob);
    if (!comment.empty()) out += " " + comment;
    return out;
}

std::string PublicKey::fingerprint() const {
    std::string out = "SHA256:";
    append_base64(out, crypto::sha256(blob), false);
    return out;
}

Result<PublicKey> parse_public_blob(BytesView blob) {
    WireReader r(blob);
    auto type = r.string();
    if (!type) return key_error("truncated public key");
    std::string name(bytes_text(*type));
    TRY_VOID(check_public_fields(name, r));
    if (r.left() != 0) return key_error("trailing bytes after the public key");
    return PublicKey{std::move(name), Bytes(blob.begin(), blob.end()), {}};
}

Result<PublicKey> parse_public_line(std::string_view line) {
    line = text::trim(line);
    auto sp = line.find_first_of(" \t");
    if (sp == std::string_view::npos) return key_error("expected a public key line");
    std::string_view algorithm = line.substr(0, sp);
    std::string_view rest = text::trim(line.substr(sp));
    auto end = rest.find_first_of(" \t");
    std::string_view encoded = rest.substr(0, end);
    std::string_view comment = end == std::string_view::npos ? std::string_view{} : text::trim(rest.substr(end));
    auto blob = TRY(unbase64<Bytes>(encoded));
    auto key = TRY(parse_public_blob(blob));
    if (key.algorithm != algorithm) return key_error("key type does not match the key");
    key.comment = std::string(comment);
    return key;
}

Result<KeyFile> decode_file(std::string_view text) {
    text = text::trim(text);
    if (!text.starts_with(begin_armour) || !text.ends_with(end_armour) ||
        text.size() < begin_armour.size() + end_armour.size())
        return key_error("not an OpenSSH private key");
    std::string_view body = text.substr(begin_armour.size(), text.size() - begin_armour.size() - end_armour.size());
    auto bytes = TRY(unbase64<SecretBytes>(body));
    WireReader r(bytes);
    auto m = r.raw(magic.size());
    if (!m || bytes_text(*m) != magic) return key_error("not an OpenSSH private key");
    auto cipher = r.string(), kdf = r.string(), options = r.string();
    auto count = r.u32();
    if (!count) return key_error("truncated key file");
    if (*count != 1) return key_error("expected exactly one key in the file");
    auto pub = r.string(), section = r.string();
    if (!cipher || !kdf || !options || !pub || !section) return key_error("truncated key file");
    KeyFile file;
    file.cipher = std::string(bytes_text(*cipher));
    file.kdf = std::string(bytes_text(*kdf));
    file.kdf_options.assign(options->begin(), options->end());
    file.pub = TRY(parse_public_blob(*pub));
    const Cipher* c = find_cipher(file.cipher);
    if (!c) return key_error("unsupported cipher " + debug_quote(file.cipher));
    auto tag = r.raw(c->tag_len);
    if (!tag) return key_error("truncated key file");
    if (r.left() != 0) return key_error("trailing bytes after the key");
    if (c->mode == Mode::none) {
        if (file.kdf != "none" || !file.kdf_options.empty()) return key_error("key derivation without a cipher");
        auto key = TRY(read_section(*section, c->block));
        if (key.pub.blob != file.pub.blob) return key_error("public key does not match the private key");
        file.key = std::move(key);
    } else {
        if (file.kdf != "bcrypt") return key_error("unsupported key derivation " + debug_quote(file.kdf));
        file.sealed.assign(section->begin(), section->end());
        file.sealed.insert(file.sealed.end(), tag->begin(), tag->end());
    }
    return file;
}

Result<PrivateKey> decrypt(const KeyFile& file, std::string_view passphrase) {
    if (file.key) return *file.key;
    const Cipher* c = find_cipher(file.cipher);
    if (!c || c->mode == Mode::none || file.kdf != "bcrypt")
        return key_error("unsupported cipher " + debug_quote(file.cipher));
    WireReader opts(file.kdf_options);
    auto salt = opts.string();
    auto rounds = opts.u32();
    if (!salt || !rounds || opts.left() != 0) return wrong_passphrase();
    // ssh-keygen writes 16; a file asking for more than this would hold the
    // caller for as long as it likes.
    if (*rounds > max_bcrypt_rounds)
        return key_error(fmt::format("bcrypt rounds of {} are past the limit of {}", *rounds, max_bcrypt_rounds));
    SecretBytes key_iv(c->key_len + c->iv_len);
    if (!bcrypt_pbkdf(passphrase, *salt, *rounds, key_iv)) return wrong_passphrase();
    if (file.sealed.size() < c->tag_len || (file.sealed.size() - c->tag_len) % c->block != 0)
        return wrong_passphrase();
    SecretBytes plain;
    if (!open_section(*c, key_iv, file.sealed, plain)) return wrong_passphrase();
    auto key = read_section(plain, c->block);
    if (!key || key->pub.blob != file.pub.blob) return wrong_passphrase();
    return key;
}

SecretString encode_file(const PrivateKey& key) {
    SecretBytes section;
    put_u32(section, key.check);
    put_u32(section, key.check);
    put_string(section, key.pub.algorithm);
    section.insert(section.end(), key.fields.begin(), key.fields.end());
    put_string(section, key.pub.comment);
    for (std::uint8_t pad = 1; section.size() % 8 != 0; ++pad) section.push_back(pad);

    SecretBytes bytes(magic.begin(), magic.end());
    put_string(bytes, "none");
    put_string(bytes, "none");
    put_string(bytes, "");
    put_u32(bytes, 1);
    put_string(bytes, key.pub.blob);
    put_string(bytes, section);

    SecretString encoded;
    append_base64(encoded, bytes);
    SecretString out;
    out.reserve(encoded.size() + encoded.size() / line_width + begin_armour.size() + end_armour.size() + 4);
    out.append(begin_armour);
    out.push_back('\n');
    for (std::size_t at = 0; at < encoded.size(); at += line_width) {
        out.append(encoded.view().substr(at, line_width));
        out.push_back('\n');
    }
    out.append(end_armour);
    out.push_back('\n');
    return out;
}

}  // namespace tb::devtools::ssh
