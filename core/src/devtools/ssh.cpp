/*
 * Reads private keys kept as vault items, signs with them and answers SSH agent messages. Stored
 * text goes through parse_private into a PrivateKey, and raw_sign hands its `fields` to the signer
 * for its algorithm. Each signer reads those fields in their fixed order; RSA, DSA and ECDSA then
 * build an OpenSSL key through Params, while ed25519 goes to libsodium. agent_handle and
 * sign_sshsig both get their signature from raw_sign and wrap it, one for the agent protocol, the
 * other as armoured text. Nothing here keeps state between calls: agent_handle works on the keys
 * it is given, such as the list vault_keys makes.
 */
#include "devtools/ssh.hpp"

#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>
#include <openssl/sha.h>
#include <sodium.h>

#include <algorithm>
#include <deque>
#include <memory>
#include <nlohmann/json.hpp>

#include "book.hpp"
#include "text.hpp"

namespace tb::devtools::ssh {

using crypto::Bytes;
using crypto::BytesView;
using crypto::SecretBytes;
using crypto::SecretString;

namespace {


std::string_view as_text(BytesView b) { return {reinterpret_cast<const char*>(b.data()), b.size()}; }

// The reason of the last OpenSSL failure, the error queue emptied.
std::string openssl_reason() {
    // Takes the earliest queued error; the rest are cleared so that a later failure does not
    // report a stale reason. The reason can be null even for a real code, hence the fallback text.
    unsigned long code = ERR_get_error();
    const char* reason = code ? ERR_reason_error_string(code) : nullptr;
    ERR_clear_error();
    return reason ? reason : "the crypto library refused the key";
}

struct PkeyFree {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

// OpenSSL key parameters over wiping buffers of our own, so no copy of a
// private value outlives the call in memory that is not wiped.
class Params {
public:
    // Only a head start on capacity: an RSA key with its end marker takes nine entries. Growing
    // list_ is harmless, because the entries point into store_ and not into list_.
    Params() { list_.reserve(8); }
    // Wire integers are big-endian, while OpenSSL reads integer parameters in the host's byte
    // order. The reversed copy is little-endian, so 01 00 (256) is stored as 00 01.
    void integer(const char* name, BytesView big_endian) {
        auto& le = store_.emplace_back(big_endian.rbegin(), big_endian.rend());
        list_.push_back(OSSL_PARAM_construct_BN(name, le.data(), le.size()));
    }
    void integer(const char* name, const BIGNUM* bn) {
        // One byte more than the number needs, so that even zero, which has no bytes, gets a
        // buffer. 256 takes two bytes and is stored in three as 00 01 00.
        auto& le = store_.emplace_back(static_cast<std::size_t>(BN_num_bytes(bn)) + 1);
        BN_bn2lebinpad(bn, le.data(), static_cast<int>(le.size()));
        list_.push_back(OSSL_PARAM_construct_BN(name, le.data(), le.size()));
    }
    void integers(std::initializer_list<std::pair<const char*, BytesView>> named) {
        for (const auto& [name, value] : named) integer(name, value);
    }
    void octets(const char* name, BytesView value) {
        auto& copy = store_.emplace_back(value.begin(), value.end());
        list_.push_back(OSSL_PARAM_construct_octet_string(name, copy.data(), copy.size()));
    }
    // The text is not copied, so `value` must live until key() has run; the caller here passes
    // string literals. Length 0 makes OpenSSL measure the string itself.
    void text(const char* name, const char* value) {
        list_.push_back(OSSL_PARAM_construct_utf8_string(name, const_cast<char*>(value), 0));
    }

    // Call it once, after all values are added: the end marker closes the list, and anything added
    // later would sit behind it unread. The key that comes back does not depend on the buffers
    // here.
    Result<Pkey> key(const char* type) {
        list_.push_back(OSSL_PARAM_construct_end());
        std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(
            EVP_PKEY_CTX_new_from_name(nullptr, type, nullptr), EVP_PKEY_CTX_free);
        EVP_PKEY* out = nullptr;
        if (!ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1 ||
            EVP_PKEY_fromdata(ctx.get(), &out, EVP_PKEY_KEYPAIR, list_.data()) != 1)
            return key_error(openssl_reason());
        return Pkey(out);
    }

private:
    // A deque leaves its elements in place when it grows at the back, so the buffer addresses
    // already held in list_ stay valid.
    std::deque<SecretBytes> store_;
    std::vector<OSSL_PARAM> list_;
};

// Clears the number's memory before freeing it, since these hold private exponents and primes.
struct BnFree {
    void operator()(BIGNUM* b) const { BN_clear_free(b); }
};
using Bn = std::unique_ptr<BIGNUM, BnFree>;

// Null when OpenSSL cannot allocate; sign_rsa checks all its numbers together.
Bn to_bn(BytesView big_endian) { return Bn(BN_bin2bn(big_endian.data(), static_cast<int>(big_endian.size()), nullptr)); }

// A positive SSH mpint as its bare magnitude: empty and negative values are
// refused, then one leading zero byte is dropped.
std::optional<BytesView> magnitude(std::optional<BytesView> mpint) {
    if (!mpint) return std::nullopt;
    BytesView v = *mpint;
    // An mpint is two's complement, so a set top bit means negative: 80 is refused, while 00 80 is
    // 128 and becomes the bare byte 80.
    if (v.empty() || (v[0] & 0x80) != 0) return std::nullopt;
    if (v[0] == 0) v = v.subspan(1);
    // A lone 00 byte is empty by now, so zero is refused in this spelling too.
    if (v.empty()) return std::nullopt;
    return v;
}

// `N` positive integers in a row: `missing` when the fields run out,
// `negative` for an empty or negative one.
template <std::size_t N>
Result<std::array<BytesView, N>> integers(WireReader& r, const char* missing, const char* negative) {
    // The results are views, not copies: they hold only as long as the bytes behind the reader.
    std::array<BytesView, N> out;
    for (auto& v : out) {
        auto field = r.string();
        if (!field) return key_error(missing);
        auto m = magnitude(field);
        if (!m) return key_error(negative);
        v = *m;
    }
    return out;
}

// Signs in two calls: the first, without a buffer, yields the largest possible size, the second
// writes the signature and sets `len` to what it used.
Result<Bytes> digest_sign(EVP_PKEY* pkey, const EVP_MD* md, BytesView data) {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    std::size_t len = 0;
    if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, md, nullptr, pkey) != 1 ||
        EVP_DigestSign(ctx.get(), nullptr, &len, data.data(), data.size()) != 1)
        return key_error(openssl_reason());
    Bytes sig(len);
    if (EVP_DigestSign(ctx.get(), sig.data(), &len, data.data(), data.size()) != 1) return key_error(openssl_reason());
    // DER signatures vary in length, so the unused tail has to go: a P-256 one may reserve 72
    // bytes and fill 70.
    sig.resize(len);
    return sig;
}

// The DER pair (r, s) of an ECDSA or DSA signature.
Result<std::pair<Bytes, Bytes>> der_pair(BytesView der, std::size_t width) {
    // d2i_ECDSA_SIG moves the pointer it is given, so it gets a local one. It also serves DSA,
    // whose signature has the same DER form, a sequence of two integers.
    const unsigned char* p = der.data();
    std::unique_ptr<ECDSA_SIG, decltype(&ECDSA_SIG_free)> sig(d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(der.size())),
                                                             ECDSA_SIG_free);
    if (!sig) return key_error(openssl_reason());
    auto bytes = [&](const BIGNUM* v) {
        // `width` is a minimum. With 20, a 19-byte value gets a leading zero and a 21-byte one
        // keeps its 21 bytes, which lets the caller notice it. With 0 there is no padding.
        Bytes out(std::max<std::size_t>(width, static_cast<std::size_t>(BN_num_bytes(v))));
        BN_bn2binpad(v, out.data(), static_cast<int>(out.size()));
        return out;
    };
    return std::pair{bytes(ECDSA_SIG_get0_r(sig.get())), bytes(ECDSA_SIG_get0_s(sig.get()))};
}

// The names in the binding follow the order of the fields in the key, so they must not be
// rearranged.
Result<Signature> sign_rsa(WireReader& r, BytesView data, bool sha512) {
    auto [n, e, d, iqmp, p, q] = TRY(integers<6>(r, "not an RSA key", "bad RSA key"));
    // The CRT exponents are not stored in the file; they follow from d.
    Bn bd = to_bn(d), bp = to_bn(p), bq = to_bn(q), dp(BN_secure_new()), dq(BN_secure_new()), t(BN_secure_new());
    std::unique_ptr<BN_CTX, decltype(&BN_CTX_free)> bctx(BN_CTX_secure_new(), BN_CTX_free);
    // `t` is used twice, first as p - 1 and then as q - 1, so each BN_mod must directly follow its
    // BN_sub. With p = 11, q = 5 and d = 27, dp is 27 mod 10 = 7 and dq is 27 mod 4 = 3.
    if (!bd || !bp || !bq || !dp || !dq || !t || !bctx || !BN_sub(t.get(), bp.get(), BN_value_one()) ||
        !BN_mod(dp.get(), bd.get(), t.get(), bctx.get()) || !BN_sub(t.get(), bq.get(), BN_value_one()) ||
        !BN_mod(dq.get(), bd.get(), t.get(), bctx.get()))
        return key_error(openssl_reason());
    Params params;
    params.integers({{OSSL_PKEY_PARAM_RSA_N, n},
                     {OSSL_PKEY_PARAM_RSA_E, e},
                     {OSSL_PKEY_PARAM_RSA_D, d},
                     {OSSL_PKEY_PARAM_RSA_FACTOR1, p},
                     {OSSL_PKEY_PARAM_RSA_FACTOR2, q},
                     {OSSL_PKEY_PARAM_RSA_COEFFICIENT1, iqmp}});
    params.integer(OSSL_PKEY_PARAM_RSA_EXPONENT1, dp.get());
    params.integer(OSSL_PKEY_PARAM_RSA_EXPONENT2, dq.get());
    auto key = TRY(params.key("RSA"));
    // The hash and the algorithm name returned below come from the same flag. A verifier picks its
    // hash by that name, so the two must change together.
    auto sig = TRY(digest_sign(key.get(), sha512 ? EVP_sha512() : EVP_sha256(), data));
    return Signature{sha512 ? "rsa-sha2-512" : "rsa-sha2-256", std::move(sig)};
}

Result<Signature> sign_dsa(WireReader& r, BytesView data) {
    auto [p, q, g, y, x] = TRY(integers<5>(r, "not a DSA key", "bad DSA key"));
    Params params;
    params.integers({{OSSL_PKEY_PARAM_FFC_P, p},
                     {OSSL_PKEY_PARAM_FFC_Q, q},
                     {OSSL_PKEY_PARAM_FFC_G, g},
                     {OSSL_PKEY_PARAM_PUB_KEY, y},
                     {OSSL_PKEY_PARAM_PRIV_KEY, x}});
    auto key = TRY(params.key("DSA"));
    // The ssh-dss format fixes SHA-1, so there is no choice of hash here.
    auto der = TRY(digest_sign(key.get(), EVP_sha1(), data));
    // The signature is r and s as two 160-bit values side by side.
    auto [rr, ss] = TRY(der_pair(der, 20));
    // Short values were padded to 20 bytes, but a key whose q is longer than 160 bits can give
    // longer ones, which this format cannot carry.
    if (rr.size() != 20 || ss.size() != 20) return key_error("DSA signature does not fit 40 bytes");
    rr.insert(rr.end(), ss.begin(), ss.end());
    return Signature{"ssh-dss", std::move(rr)};
}

// `type` only names the signature; the curve and hash follow from the curve field inside the key.
Result<Signature> sign_ecdsa(std::string_view type, WireReader& r, BytesView data) {
    auto curve = r.string(), point = r.string();
    auto d = magnitude(r.string());
    if (!curve || !point || !d) return key_error("bad ECDSA key");
    std::string_view name = as_text(*curve);
    // The group and the hash must stay paired: nistp384 gives secp384r1 with SHA-384. Any name
    // other than the two tested ends up as secp521r1 with SHA-512, so a further curve needs a
    // branch in both lines.
    const char* group = name == "nistp256" ? "prime256v1" : name == "nistp384" ? "secp384r1" : "secp521r1";
    const EVP_MD* md = name == "nistp256" ? EVP_sha256() : name == "nistp384" ? EVP_sha384() : EVP_sha512();
    Params params;
    params.text(OSSL_PKEY_PARAM_GROUP_NAME, group);
    params.octets(OSSL_PKEY_PARAM_PUB_KEY, *point);
    params.integer(OSSL_PKEY_PARAM_PRIV_KEY, *d);
    auto key = TRY(params.key("EC"));
    auto der = TRY(digest_sign(key.get(), md, data));
    auto [rr, ss] = TRY(der_pair(der, 0));
    Bytes out;
    // The DER pair is rewritten as two mpints, the SSH form. A 32-byte r starting with 9c is
    // written with length 33 and a zero in front, or it would read as negative.
    put_mpint(out, rr);
    put_mpint(out, ss);
    return Signature{std::string(type), std::move(out)};
}

Result<Signature> sign_ed25519(WireReader& r, BytesView data) {
    auto pk = r.string(), sk = r.string();
    // libsodium reads a fixed 64 bytes from the secret key, the seed followed by the public key,
    // so the size must be checked before the call. `pk` must be present but is otherwise only
    // stepped over.
    if (!pk || !sk || sk->size() != crypto_sign_SECRETKEYBYTES) return key_error("bad ed25519 key");
    Bytes sig(crypto_sign_BYTES);
    crypto_sign_detached(sig.data(), nullptr, data.data(), data.size(), sk->data());
    return Signature{"ssh-ed25519", std::move(sig)};
}

// Headers of private keys in PEM forms other than OpenSSH's. normalize_private looks for them only
// once decoding has failed, to decide whether to add the conversion hint. "BEGIN OPENSSH PRIVATE
// KEY" matches none of them.
constexpr std::string_view pem_words[] = {"BEGIN RSA PRIVATE KEY", "BEGIN EC PRIVATE KEY", "BEGIN PRIVATE KEY"};

}  // namespace

void to_json(nlohmann::json& j, const KeyInfo& info) {
    j = nlohmann::json{{"label", info.label},         {"vault", info.vault},
                       {"name", info.name},           {"algorithm", info.algorithm},
                       {"fingerprint", info.fingerprint}, {"public", info.public_line}};
}

// The result has no length of its own in front; sign_response and sign_sshsig add it by writing
// the blob as a string.
Bytes Signature::blob() const {
    Bytes out;
    put_string(out, algorithm);
    put_string(out, bytes);
    return out;
}

std::vector<VaultKey> vault_keys(const secrets::SecretsBook& book) {
    std::vector<VaultKey> out;
    for (const auto& [vault_id, vault] : book.projects) {
        if (vault.manifest.deleted) continue;
        for (const auto& [env_id, env] : vault.envs) {
            auto meta = vault.manifest.envs.find(env_id);
            // A slot without a manifest entry counts as live; only an entry marked deleted hides
            // it.
            if (meta != vault.manifest.envs.end() && meta->second.deleted) continue;
            for (const auto& [name, item] : env.items) {
                if (item.deleted || item.kind != secrets::ItemKind::ssh_key) continue;
                auto described = info(vault.manifest.name, name, item.value.view());
                auto key = parse_private(item.value.view());
                // Both are needed, as info can fail where parsing succeeds, for instance on a
                // comment with a line break. Keys still under a passphrase drop out here too.
                if (!described || !key) continue;
                out.push_back(VaultKey{std::move(*described), std::move(*key)});
            }
        }
    }
    return out;
}

Result<KeyInfo> info(std::string_view vault, std::string_view item, std::string_view text) {
    auto key = TRY(parse_private(text));
    // Works on a copy, so that the item name can stand in for an empty comment in the public line
    // without changing the parsed key.
    PublicKey pub = key.pub;
    if (pub.comment.empty()) pub.comment = std::string(item);
    std::string line = pub.line();
    // The comment or the item name may bring in a line break, which would split the public line
    // into two entries where it is pasted into a key list.
    if (line.find_first_of("\r\n") != std::string::npos) return key_error("the comment holds a line break");
    return KeyInfo{.label = std::string(vault) + "/" + std::string(item),
                   .vault = std::string(vault),
                   .name = std::string(item),
                   .algorithm = pub.algorithm,
                   .fingerprint = pub.fingerprint(),
                   .public_line = std::move(line)};
}

Result<PrivateKey> parse_private(std::string_view text) {
    auto file = TRY(decode_file(text::trim(text)));
    // Must come before the dereference below, which relies on the file holding a readable key.
    // Decrypting is left to normalize_private.
    if (file.encrypted()) return fail(Error::Kind::Permission, "the stored SSH key is still passphrase-protected");
    return std::move(*file.key);
}

// False also for text that does not decode, so it does not tell that the key is usable.
bool is_encrypted(std::string_view text) {
    auto file = decode_file(text::trim(text));
    return file && file->encrypted();
}

// Even a key that needs no decryption is decoded and written anew, so what gets stored has one
// form whatever was pasted in. A passphrase given for such a key is ignored.
Result<SecretString> normalize_private(std::string_view text, std::optional<std::string_view> passphrase) {
    auto file = decode_file(text::trim(text));
    if (!file) {
        bool pem = std::ranges::any_of(pem_words, [&](std::string_view w) { return text.find(w) != text.npos; });
        if (!pem) return std::unexpected(std::move(file).error());
        // The decoding error already starts with "ssh key: " and key_error is given the text
        // without it, so those nine characters are cut first. The cut relies on the message having
        // that prefix.
        return key_error(file.error().message().substr(std::string_view("ssh key: ").size()) +
                   "; convert it first with `ssh-keygen -p -f KEYFILE` (it rewrites the key in OpenSSH format)");
    }
    if (!file->encrypted()) return encode_file(*file->key);
    // A missing and an empty passphrase give the same Permission error, which a caller can tell
    // from a key that does not decode.
    if (!passphrase || passphrase->empty())
        return fail(Error::Kind::Permission, "this SSH key is protected by a passphrase");
    auto key = TRY(decrypt(*file, *passphrase));
    return encode_file(key);
}

Result<SecretString> generate_ed25519(std::string_view comment) {
    SecretBytes seed(crypto_sign_SEEDBYTES), sk(crypto_sign_SECRETKEYBYTES);
    crypto::random_fill(seed);
    Bytes pk(crypto_sign_PUBLICKEYBYTES);
    // libsodium's 64-byte secret key is the seed followed by the public key, exactly the form
    // sign_ed25519 expects to read back from the fields.
    crypto_sign_seed_keypair(pk.data(), sk.data(), seed.data());
    std::uint32_t check = 0;
    // The OpenSSH format carries a random number twice in its private part, so that a reader can
    // tell a wrong passphrase by the two copies differing.
    crypto::random_fill(std::span(reinterpret_cast<std::uint8_t*>(&check), sizeof check));

    PrivateKey key;
    // The public blob is the algorithm name and the key, each with a four-byte length: 4 + 11 + 4
    // + 32 = 51 bytes.
    put_string(key.pub.blob, "ssh-ed25519");
    put_string(key.pub.blob, pk);
    key.pub.algorithm = "ssh-ed25519";
    key.pub.comment = std::string(comment);
    // Public key first, then secret key, as sign_ed25519 reads them. The algorithm name is not
    // part of the fields.
    put_string(key.fields, pk);
    put_string(key.fields, sk);
    key.check = check;
    return encode_file(key);
}

Result<Signature> raw_sign(const PrivateKey& key, BytesView data, bool rsa_sha512) {
    // A fresh reader for each call, so signing starts at the first field and leaves the key
    // unchanged.
    WireReader r(key.fields);
    const std::string& type = key.pub.algorithm;
    if (type == "ssh-ed25519") return sign_ed25519(r, data);
    if (type == "ssh-rsa") return sign_rsa(r, data, rsa_sha512);
    if (type == "ssh-dss") return sign_dsa(r, data);
    if (type.starts_with("ecdsa-sha2-")) return sign_ecdsa(type, r, data);
    if (type == sk_ecdsa_name || type == sk_ed25519_name) return key_error(type + " keys sign only on their security key");
    return key_error("unsupported key type " + debug_quote(type));
}

Result<std::string> sign_sshsig(const PrivateKey& key, std::string_view ns, BytesView message) {
    if (ns.empty()) return key_error("the signature namespace is empty");
    constexpr std::string_view preamble = "SSHSIG";
    std::array<std::uint8_t, SHA512_DIGEST_LENGTH> hash;
    SHA512(message.data(), message.size(), hash.data());
    // The preamble goes in as six bare bytes without a length, here and in the envelope. The
    // fields from the namespace to the hash name must be the same in both, because a verifier
    // rebuilds the signed data from the envelope.
    Bytes signed_data(preamble.begin(), preamble.end());
    put_string(signed_data, ns);
    put_string(signed_data, "");
    put_string(signed_data, "sha512");
    put_string(signed_data, hash);
    // The flag matters for RSA keys only, and makes them sign with SHA-512.
    auto sig = TRY(raw_sign(key, signed_data, true));

    Bytes blob(preamble.begin(), preamble.end());
    // The format version; it and the public key stand only in the envelope and are not part of the
    // signed data.
    put_u32(blob, 1);
    put_string(blob, key.pub.blob);
    put_string(blob, ns);
    put_string(blob, "");
    put_string(blob, "sha512");
    put_string(blob, sig.blob());
    std::string encoded = base64(blob);
    std::string out = "-----BEGIN SSH SIGNATURE-----\n";
    // Lines of 70 characters with the rest on the last one: 150 characters give lines of 70, 70
    // and 10.
    for (std::size_t at = 0; at < encoded.size(); at += 70) out += encoded.substr(at, 70) + "\n";
    out += "-----END SSH SIGNATURE-----\n";
    return out;
}

Result<PublicKey> p256_public(BytesView point, std::string_view comment) {
    // The 65 bytes are the marker 04 and two coordinates of 32 bytes each. The compressed form, 33
    // bytes, is refused.
    if (point.size() != 65 || point[0] != 4) return key_error("expected an uncompressed P-256 point (65 bytes)");
    std::unique_ptr<EC_GROUP, decltype(&EC_GROUP_free)> group(EC_GROUP_new_by_curve_name(NID_X9_62_prime256v1),
                                                             EC_GROUP_free);
    if (!group) return key_error(openssl_reason());
    std::unique_ptr<EC_POINT, decltype(&EC_POINT_free)> p(EC_POINT_new(group.get()), EC_POINT_free);
    if (!p || EC_POINT_oct2point(group.get(), p.get(), point.data(), point.size(), nullptr) != 1)
        return key_error(openssl_reason());
    if (EC_POINT_is_on_curve(group.get(), p.get(), nullptr) != 1) return key_error("not a P-256 key");
    PublicKey key;
    key.algorithm = "ecdsa-sha2-nistp256";
    // The algorithm name, the curve name and the point, the layout of an ECDSA public blob: 4 + 19
    // + 4 + 8 + 4 + 65 = 104 bytes.
    put_string(key.blob, key.algorithm);
    put_string(key.blob, "nistp256");
    put_string(key.blob, point);
    key.comment = std::string(comment);
    return key;
}

Result<Signature> p256_signature(BytesView raw) {
    if (raw.size() != 64) return key_error("expected a 64-byte P-256 signature");
    Bytes out;
    // The halves have a fixed width but mpints do not, so leading zeros are dropped and a sign
    // byte is added where needed. The result has the same layout as that of sign_ecdsa.
    put_mpint(out, raw.subspan(0, 32));
    put_mpint(out, raw.subspan(32));
    return Signature{"ecdsa-sha2-nistp256", std::move(out)};
}

void put_mpint(Bytes& out, BytesView value) {
    while (!value.empty() && value[0] == 0) value = value.subspan(1);
    // With the leading zeros gone, a set top bit would read as negative, so one zero byte goes
    // back in front: 00 00 80 becomes length 2 and the bytes 00 80. Zero or empty input is written
    // as length 0 alone.
    bool pad = !value.empty() && (value[0] & 0x80) != 0;
    put_u32(out, static_cast<std::uint32_t>(value.size() + (pad ? 1 : 0)));
    if (pad) out.push_back(0);
    out.insert(out.end(), value.begin(), value.end());
}

SshRequest parse_request(BytesView body) {
    if (body.empty()) return {SshRequest::Other{0}};
    std::uint8_t type = body[0];
    // In the agent protocol 11 asks for the list of keys and 13 for a signature.
    if (type == 11) return {SshRequest::Identities{}};
    if (type != 13) return {SshRequest::Other{type}};
    WireReader r(body.subspan(1));
    auto blob = r.string();
    auto data = blob ? r.string() : std::nullopt;
    // A sign request cut short keeps its type 13, by which agent_handle tells it from a message
    // type it does not know.
    if (!blob || !data) return {SshRequest::Other{13}};
    // Blob and data are copied, so the request does not depend on `body`. Missing flags count as
    // 0, and bytes after them are ignored.
    SshRequest::Sign sign{Bytes(blob->begin(), blob->end()), Bytes(data->begin(), data->end()), r.u32().value_or(0)};
    return {std::move(sign)};
}

std::optional<Identity> identity_of(const VaultKey& key) {
    if (key.key.pub.blob.empty()) return std::nullopt;
    return Identity{key.key.pub.blob, "tambrel:" + key.info.label};
}

std::optional<Identity> hardware_identity(std::string_view name, std::optional<Bytes> blob) {
    if (!blob || blob->empty()) return std::nullopt;
    return Identity{std::move(*blob), "tambrel:hardware/" + std::string(name)};
}

Bytes identities_answer(std::span<const Identity> identities) {
    // 12 marks the list answer. The count must match the pairs that follow, as the client reads
    // exactly that many.
    Bytes out{12};
    put_u32(out, static_cast<std::uint32_t>(identities.size()));
    for (const auto& id : identities) {
        put_string(out, id.blob);
        put_string(out, id.comment);
    }
    return out;
}

Bytes sign_response(const Signature& signature) {
    // 14 marks a signature answer; the signature blob follows as a single string.
    Bytes out{14};
    put_string(out, signature.blob());
    return out;
}

// The protocol's general failure is the type byte 5 alone, so the client learns no reason.
Bytes failure() { return Bytes{5}; }

const VaultKey* find_by_public(std::span<const VaultKey> keys, std::string_view text) {
    text = text::trim(text);
    // Git puts "key::" in front of a public key given literally as its signing key.
    if (text.size() > 4 && text.starts_with("key::")) text.remove_prefix(5);
    auto wanted = parse_public_line(text);
    if (!wanted) return nullptr;
    for (const auto& k : keys)
        if (k.key.pub.blob == wanted->blob) return &k;
    return nullptr;
}

Task<AgentAnswer> agent_handle(std::span<const VaultKey> keys, BytesView body, std::string program,
                               Approve approve) {
    using Event = AgentEvent;
    // The reason goes into the event only; the client gets the bare failure message.
    auto refused = [](std::string reason) { return AgentAnswer{failure(), Event{Event::Refused{std::move(reason)}}}; };
    auto request = parse_request(body);
    if (auto* other = std::get_if<SshRequest::Other>(&request.value)) {
        if (other->type == 13) co_return refused("malformed request");
        co_return AgentAnswer{failure(), Event{Event::Unsupported{other->type}}};
    }
    if (std::holds_alternative<SshRequest::Identities>(request.value)) {
        // Listing needs no approval. Keys without a blob are left out, so the reported count is
        // that of the keys sent and may be lower than the size of `keys`.
        std::vector<Identity> ids;
        for (const auto& k : keys)
            if (auto id = identity_of(k)) ids.push_back(std::move(*id));
        co_return AgentAnswer{identities_answer(ids), Event{Event::Listed{ids.size()}}};
    }
    const auto& sign = std::get<SshRequest::Sign>(request.value);
    auto found = std::ranges::find_if(keys, [&](const VaultKey& k) { return k.key.pub.blob == sign.blob; });
    if (found == keys.end()) co_return refused("unknown key");
    // This reference is used again after the wait for approval, so `keys` must stay unchanged
    // while the task is suspended.
    const VaultKey& key = *found;
    const std::string& label = key.info.label;
    const std::uint32_t sha = sign.flags & (flag_rsa_sha256 | flag_rsa_sha512);
    // For ssh-rsa, no hash flag means a SHA-1 signature. Refusing before the approval step spares
    // the user a question about a request that cannot succeed. Other key types ignore the flags.
    if (key.key.pub.algorithm == "ssh-rsa" && sha == 0)
        co_return refused(label + ": SHA-1 RSA signatures (ssh-rsa) are not supported");
    bool allowed = false;
    try {
        // An empty `approve` leaves this false, so without an approver nothing is signed.
        allowed = approve && co_await approve(program, key);
    } catch (...) {
        // An approval that breaks down is no approval.
        allowed = false;
    }
    if (!allowed) co_return refused(label + ": declined");
    // Flag 2 alone gives SHA-256; 4, or both together (6), gives SHA-512. For keys other than RSA
    // the argument has no effect.
    auto sig = raw_sign(key.key, sign.data, sha != flag_rsa_sha256);
    if (!sig) co_return refused(label + ": " + sig.error().text());
    co_return AgentAnswer{sign_response(*sig), Event{Event::Signed{label}}};
}

}  // namespace tb::devtools::ssh
