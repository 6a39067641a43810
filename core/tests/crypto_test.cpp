#include <gtest/gtest.h>
#include <openssl/core_names.h>
#include <openssl/kdf.h>
#include <openssl/params.h>
#include <sodium.h>

#include <algorithm>
#include <set>
#include <sstream>

#include "crypto.hpp"
#include "hex.hpp"
#include "checked.hpp"

using tb::testing::error_in;

using namespace tb;
using namespace tb::crypto;
using tb::testing::hex;
using tb::testing::unhex;

namespace {

Key32 key_hex(std::string_view h) { return *Key32::from_slice(unhex(h)); }

Key32 seq_key(std::uint8_t first) {
    std::array<std::uint8_t, 32> a;
    for (int i = 0; i < 32; ++i) a[i] = static_cast<std::uint8_t>(first + i);
    return Key32(a);
}

const std::string sunscreen =
    "Ladies and Gentlemen of the class of '99: If I could offer you only one tip for the future, sunscreen would be "
    "it.";

void expect_crypto(const auto& r) {
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), Error::Kind::Crypto);
    EXPECT_EQ(r.error().text(), "decryption failed or data was tampered with");
}

}  // namespace

TEST(ChaCha20Poly1305, Rfc8439AeadVector) {
    // RFC 8439 §2.8.2.
    Key32 key = seq_key(0x80);
    auto nonce = unhex("070000004041424344454647");
    auto aad = unhex("50515253c0c1c2c3c4c5c6c7");
    std::span<const std::uint8_t, 12> n(nonce.data(), 12);
    const std::string ct =
        "d31a8d34648e60db7b86afbc53ef7ec2a4aded51296e08fea9e2b5a736ee62d63dbea45e8ca9671282fafb69da92728b"
        "1a71de0a9e060b2905d6a5b67ecd3b3692ddbd7f2d778b8c9803aee328091b58fab324e4fad675945585808b4831d7bc"
        "3ff4def08e4b7a9de576d26586cec64b6116";
    const std::string tag = "1ae10b594f09e26a7e902ecbd0600691";
    auto sealed = chacha20poly1305_seal(key, n, sunscreen, aad);
    EXPECT_EQ(hex(sealed), ct + tag);
    auto opened = chacha20poly1305_open(key, n, sealed, aad).value();
    EXPECT_EQ(std::string(opened.begin(), opened.end()), sunscreen);
    expect_crypto(chacha20poly1305_open(key, n, sealed, {}));
}

TEST(ChaCha20Poly1305, ChunkFormIsTheEmptyAadAead) {
    // Wycheproof chacha20_poly1305 tcId 2: empty message and AAD.
    Key32 key = key_hex("80ba3192c803ce965ea371d5ff073cf0f43b6a2ab576b208426e11409c09b9b0");
    auto nonce = unhex("4da5bf8dfd5852c1ea12379d");
    std::span<const std::uint8_t, 12> n(nonce.data(), 12);
    auto sealed = chunk_seal(key, n, BytesView{});
    EXPECT_EQ(hex(sealed), "76acb342cf3166a5b63c0c0ea1383c8d");
    EXPECT_TRUE(chunk_open(key, n, sealed).value().empty());

    auto chunk = chunk_seal(key, n, sunscreen);
    EXPECT_EQ(chunk.size(), sunscreen.size() + 16);
    EXPECT_EQ(chunk, chacha20poly1305_seal(key, n, sunscreen, {}));
}

TEST(ChaCha20Poly1305, ChunkOpenRefusals) {
    Key32 key = Key32::random();
    Nonce12 nonce{};
    nonce[11] = 1;
    auto sealed = chunk_seal(key, nonce, "chunk body");
    expect_crypto(chunk_open(key, nonce, BytesView{}));
    expect_crypto(chunk_open(key, nonce, std::span(sealed).first(15)));
    Nonce12 other = nonce;
    other[11] = 2;
    expect_crypto(chunk_open(key, other, sealed));
    expect_crypto(chunk_open(Key32::random(), nonce, sealed));
    for (std::size_t i = 0; i < sealed.size(); ++i) {
        auto bad = sealed;
        bad[i] ^= 0x01;
        expect_crypto(chunk_open(key, nonce, bad));
    }
}

TEST(ChaCha20Poly1305, IntoFormsMatchTheChunkForm) {
    Key32 key = Key32::random();
    Nonce12 nonce{};
    nonce[3] = 9;
    for (std::size_t n : {0, 1, 64, 1000}) {
        auto plain = random_bytes(n);
        Bytes out(n + 16, 0xee);
        chunk_seal_into(key, nonce, plain, out);
        EXPECT_EQ(out, chunk_seal(key, nonce, plain)) << n;
        Bytes back(n, 0xee);
        ASSERT_TRUE(chunk_open_into(key, nonce, out, back)) << n;
        EXPECT_EQ(back, plain) << n;
        if (n == 0) continue;
        out[n / 2] ^= 1;
        expect_crypto(chunk_open_into(key, nonce, out, back));
        EXPECT_EQ(back, Bytes(n, 0)) << n;
    }
    Bytes sealed = chunk_seal(key, nonce, "abc"), wrong(4);
    expect_crypto(chunk_open_into(key, nonce, sealed, wrong));
    expect_crypto(chunk_open_into(key, nonce, std::span(sealed).first(15), std::span(wrong).first(0)));
}

TEST(Seal, OpensTheXChaChaDraftVector) {
    // draft-irtf-cfrg-xchacha-03 §A.3.1, laid out as nonce ‖ ciphertext ‖ tag.
    Key32 key = seq_key(0x80);
    auto aad = unhex("50515253c0c1c2c3c4c5c6c7");
    auto sealed = unhex(
        "404142434445464748494a4b4c4d4e4f5051525354555657"
        "bd6d179d3e83d43b9576579493c0e939572a1700252bfaccbed2902c21396cbb731c7f1b0b4aa6440bf3a82f4eda7e39"
        "ae64c6708c54c216cb96b72e1213b4522f8c9ba40db5d945b11b69b982c1bb9e3f3fac2bc369488f76b2383565d3fff9"
        "21f9664c97637da9768812f615c68b13b52e"
        "c0875924c1c7987947deafd8780acf49");
    auto opened = open(key, sealed, aad).value();
    EXPECT_EQ(std::string(opened.begin(), opened.end()), sunscreen);
}

TEST(Seal, LayoutAndRoundTrip) {
    Key32 key = Key32::random();
    auto empty = seal(key, BytesView{}, "aad");
    EXPECT_EQ(empty.size(), 40u);
    EXPECT_TRUE(open(key, empty, "aad").value().empty());

    auto a = seal(key, "hello", "ctx");
    auto b = seal(key, "hello", "ctx");
    EXPECT_EQ(a.size(), 5u + 40u);
    EXPECT_NE(a, b);  // fresh nonce each time
    EXPECT_NE(std::vector(a.begin(), a.begin() + 24), std::vector(b.begin(), b.begin() + 24));
    auto pa = open(key, a, "ctx").value();
    EXPECT_EQ(std::string(pa.begin(), pa.end()), "hello");
}

TEST(Seal, EveryFailedOpenIsTheOneCryptoError) {
    Key32 key = Key32::random();
    auto sealed = seal(key, "secret", "aad");
    expect_crypto(open(key, std::span(sealed).first(39), "aad"));
    expect_crypto(open(key, BytesView{}, "aad"));
    expect_crypto(open(key, sealed, "aae"));
    expect_crypto(open(Key32::random(), sealed, "aad"));
    for (std::size_t i = 0; i < sealed.size(); ++i) {
        auto bad = sealed;
        bad[i] ^= 0x80;
        expect_crypto(open(key, bad, "aad"));
    }
}

TEST(Seal, OpensInPlaceWhatOpenOpens) {
    Key32 key = Key32::random();
    for (std::size_t n : {0u, 1u, 63u, 64u, 65u, 4096u, 100000u}) {
        Bytes plain(n);
        for (std::size_t i = 0; i < n; ++i) plain[i] = static_cast<std::uint8_t>(i * 7);
        auto sealed = seal(key, plain, "aad");
        auto opened = open_in_place(key, sealed, "aad").value();
        EXPECT_EQ(opened.data(), sealed.data() + nonce_len) << n;
        EXPECT_EQ(Bytes(opened.begin(), opened.end()), plain) << n;
    }
    // A refusal decrypts nothing: the bytes are as they were, or their body
    // zeroed.
    auto sealed = seal(key, "secret", "aad");
    auto refused = [&](Key32 k, Bytes bytes, std::string_view aad) {
        const Bytes before = bytes;
        auto opened = open_in_place(k, bytes, aad);
        if (opened || error_in(opened).kind() != Error::Kind::Crypto) return false;
        if (bytes == before) return true;
        Bytes zeroed = before;
        std::fill(zeroed.begin() + nonce_len, zeroed.end() - tag_len, 0);
        return bytes == zeroed;
    };
    EXPECT_TRUE(refused(key, Bytes(sealed.begin(), sealed.begin() + 39), "aad"));
    EXPECT_TRUE(refused(key, {}, "aad"));
    EXPECT_TRUE(refused(key, sealed, "aae"));
    EXPECT_TRUE(refused(Key32::random(), sealed, "aad"));
    for (std::size_t i = 0; i < sealed.size(); ++i) {
        auto bad = sealed;
        bad[i] ^= 0x80;
        EXPECT_TRUE(refused(key, bad, "aad")) << i;
    }
}

// Long inputs are sealed through another library's cipher than short ones:
// on either side of the switch, and far past it, every form writes and
// reads what libsodium's own AEAD calls do, and refuses what they refuse.
TEST(Seal, EverySizeIsLibsodiumsConstruction) {
    ASSERT_GE(sodium_init(), 0);
    const Key32 key = Key32::random();
    Nonce12 nonce{};
    nonce[0] = 0x42;
    for (std::size_t n : {16383u, 16384u, 16385u, 65536u + 7u, (1u << 20) + 3u}) {
        for (std::string_view aad : {std::string_view{}, std::string_view{"vault.bin"}}) {
            const auto ad = reinterpret_cast<const unsigned char*>(aad.data());
            const Bytes plain = random_bytes(n);

            // XChaCha20: ours opened by libsodium, libsodium's opened by ours.
            Bytes ours = seal(key, plain, aad);
            ASSERT_EQ(ours.size(), n + seal_overhead);
            Bytes back(n);
            EXPECT_EQ(crypto_aead_xchacha20poly1305_ietf_decrypt(back.data(), nullptr, nullptr, ours.data() + nonce_len,
                                                                 n + tag_len, ad, aad.size(), ours.data(), key.data()),
                      0)
                << n;
            EXPECT_EQ(back, plain) << n;
            Bytes theirs(n + seal_overhead);
            std::copy_n(ours.begin(), nonce_len, theirs.begin());
            crypto_aead_xchacha20poly1305_ietf_encrypt(theirs.data() + nonce_len, nullptr, plain.data(), n, ad,
                                                       aad.size(), nullptr, theirs.data(), key.data());
            EXPECT_EQ(theirs, ours) << n;
            EXPECT_EQ(open(key, theirs, aad).value(), SecretBytes(plain.begin(), plain.end())) << n;

            // RFC 8439 with and without associated data.
            Bytes rfc(n + tag_len);
            crypto_aead_chacha20poly1305_ietf_encrypt(rfc.data(), nullptr, plain.data(), n, ad, aad.size(), nullptr,
                                                      nonce.data(), key.data());
            EXPECT_EQ(chacha20poly1305_seal(key, nonce, plain, aad), rfc) << n;
            EXPECT_EQ(chacha20poly1305_open(key, nonce, rfc, aad).value(), SecretBytes(plain.begin(), plain.end()));
            if (aad.empty()) {
                Bytes into(n + tag_len);
                chunk_seal_into(key, nonce, plain, into);
                EXPECT_EQ(into, rfc) << n;
            }

            // One flipped bit anywhere, or the other associated data: refused,
            // and no plaintext left behind.
            for (std::size_t at : {std::size_t{0}, nonce_len, nonce_len + n / 2, ours.size() - 1}) {
                Bytes bad = ours;
                bad[at] ^= 0x01;
                expect_crypto(open(key, bad, aad));
                auto opened = open_in_place(key, bad, aad);
                expect_crypto(opened);
                EXPECT_TRUE(std::all_of(bad.begin() + nonce_len, bad.end() - tag_len, [](auto b) { return b == 0; }))
                    << n << " at " << at;
            }
            expect_crypto(open(key, ours, aad.empty() ? std::string_view("x") : std::string_view{}));
            Bytes bad_rfc = rfc;
            bad_rfc[n / 3] ^= 0x80;
            expect_crypto(chacha20poly1305_open(key, nonce, bad_rfc, aad));
            if (aad.empty()) {
                Bytes out(n, 0xee);
                expect_crypto(chunk_open_into(key, nonce, bad_rfc, out));
                EXPECT_EQ(out, Bytes(n, 0)) << n;
            }
        }
    }
}

TEST(Seal, WrapsAreSeventyTwoBytesAndHoldExactlyAKey) {
    Key32 kek = Key32::random(), k = Key32::random();
    auto w = wrap_key(kek, k, "label");
    EXPECT_EQ(w.size(), 72u);
    EXPECT_EQ(unwrap_key(kek, w, "label").value(), k);
    expect_crypto(unwrap_key(kek, w, "other"));
    for (std::size_t n : {0u, 31u, 33u}) {
        auto sealed = seal(kek, Bytes(n, 7), "label");
        expect_crypto(unwrap_key(kek, sealed, "label"));
    }
}

TEST(Hkdf, Rfc5869Sha256Vectors) {
    struct Case {
        Bytes ikm, salt, info;
        const char* prk;
        const char* okm;
    };
    auto range = [](int from, int to) {
        Bytes b;
        for (int i = from; i < to; ++i) b.push_back(static_cast<std::uint8_t>(i));
        return b;
    };
    const Case cases[] = {
        {Bytes(22, 0x0b), range(0, 13), range(0xf0, 0xfa),
         "077709362c2e32df0ddc3f0dc47bba6390b6c73bb50f9c3122ec844ad7c2b3e5",
         "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865"},
        {range(0, 80), range(0x60, 0xb0), range(0xb0, 0x100),
         "06a6b88c5853361a06104c9ceb35b45cef760014904671014a193f40c15fc244",
         "b11e398dc80327a1c8e7f78c596a49344f012eda2d4efad8a050cc4c19afa97c59045a99cac7827271cb41c65e590e09"
         "da3275600c2f09b8367793a9aca3db71cc30c58179ec3e87c14c01d5c1f3434f1d87"},
        {Bytes(22, 0x0b), {}, {}, "19ef24a32c717b167f33a91d6f648bdf96596776afdb6377ac434c1c293ccb04",
         "8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a96c8"},
    };
    for (const auto& c : cases) {
        Key32 prk = hkdf_extract(c.salt, c.ikm);
        EXPECT_EQ(hex(prk.bytes()), c.prk);
        Bytes okm(std::string_view(c.okm).size() / 2);
        hkdf_expand(prk, c.info, okm);
        EXPECT_EQ(hex(okm), c.okm);
    }
}

TEST(Hkdf, DeriveMatchesAnIndependentHkdf) {
    // OpenSSL's own HKDF as the reference for the 32-byte derivation.
    auto reference = [](const Key32& ikm, BytesView salt, BytesView info) {
        EVP_KDF* kdf = EVP_KDF_fetch(nullptr, "HKDF", nullptr);
        EVP_KDF_CTX* ctx = EVP_KDF_CTX_new(kdf);
        char digest[] = "SHA256";
        OSSL_PARAM params[] = {
            OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
            OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, const_cast<std::uint8_t*>(ikm.data()), 32),
            OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, const_cast<std::uint8_t*>(salt.data()),
                                              salt.size()),
            OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, const_cast<std::uint8_t*>(info.data()),
                                              info.size()),
            OSSL_PARAM_construct_end(),
        };
        Bytes out(32);
        EXPECT_EQ(EVP_KDF_derive(ctx, out.data(), out.size(), params), 1);
        EVP_KDF_CTX_free(ctx);
        EVP_KDF_free(kdf);
        return out;
    };
    Key32 ikm = Key32::random();
    Key32 a = Key32::derive(ikm, "tambrel", "tb/vault");
    EXPECT_EQ(hex(a.bytes()), hex(reference(ikm, "tambrel", "tb/vault")));
    EXPECT_EQ(Key32::derive(ikm, "tambrel", "tb/vault"), a);
    EXPECT_NE(Key32::derive(ikm, "tambrem", "tb/vault"), a);
    EXPECT_NE(Key32::derive(ikm, "tambrel", "tb/vaulu"), a);
    EXPECT_NE(Key32::derive(Key32::random(), "tambrel", "tb/vault"), a);
}

TEST(Hmac, Rfc4231Sha256Vectors) {
    struct Case {
        Bytes key;
        std::string data;
        const char* mac;  // case 5 is checked on its first 16 bytes, as published
    };
    auto text = [](std::string_view s) { return std::string(s); };
    const Case cases[] = {
        {Bytes(20, 0x0b), text("Hi There"), "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
        {Bytes{'J', 'e', 'f', 'e'}, text("what do ya want for nothing?"),
         "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
        {Bytes(20, 0xaa), std::string(50, '\xdd'), "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
        {unhex("0102030405060708090a0b0c0d0e0f10111213141516171819"), std::string(50, '\xcd'),
         "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b"},
        {Bytes(20, 0x0c), text("Test With Truncation"), "a3b6167473100ee06e0c796c2955552b"},
        {Bytes(131, 0xaa), text("Test Using Larger Than Block-Size Key - Hash Key First"),
         "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
        {Bytes(131, 0xaa),
         text("This is a test using a larger than block-size key and a larger than block-size data. The key needs to "
              "be hashed before being used by the HMAC algorithm."),
         "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"},
    };
    for (const auto& c : cases) {
        auto mac = hex(hmac_sha256_raw(c.key, c.data));
        EXPECT_EQ(mac.substr(0, std::string_view(c.mac).size()), c.mac) << c.data;
    }
}

TEST(Hmac, KeyFormsAndVerification) {
    Key32 key = Key32::random();
    auto tag = hmac_sha256(key, "message");
    EXPECT_EQ(tag, hmac_sha256_raw(key.bytes(), "message"));
    EXPECT_TRUE(hmac_verify(key, "message", tag));
    expect_crypto(hmac_verify(key, "message", std::span(tag).first(31)));
    expect_crypto(hmac_verify(key, "messagf", tag));
    auto bad = tag;
    bad[31] ^= 1;
    expect_crypto(hmac_verify(key, "message", bad));
    Bytes longer(tag.begin(), tag.end());
    longer.push_back(0);
    expect_crypto(hmac_verify(key, "message", longer));
}

TEST(Sha256, Fips180Vectors) {
    EXPECT_EQ(hex(sha256("")), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(hex(sha256("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(hex(sha256("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq")),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
}

TEST(Random, LongRequestsAreFilledInPieces) {
    // More than one 256-byte call: every part of the buffer gets fresh bytes.
    auto r = random_bytes(1000);
    ASSERT_EQ(r.size(), 1000u);
    for (std::size_t off = 0; off < 1000; off += 250) {
        std::set<std::uint8_t> seen(r.begin() + off, r.begin() + off + 250);
        EXPECT_GT(seen.size(), 100u) << off;
    }
    EXPECT_TRUE(random_bytes(0).empty());
    EXPECT_NE(Key32::random(), Key32::random());
}

TEST(Secrets, TextFormsAreRedacted) {
    Key32 k = Key32::random();
    EXPECT_EQ(k.debug(), "Key32(<redacted>)");
    std::ostringstream os;
    os << k << ' ' << SecretString("hunter2");
    EXPECT_EQ(os.str(), "Key32(<redacted>) <redacted>");
    EXPECT_EQ(::testing::PrintToString(k), "Key32(<redacted>)");
    EXPECT_EQ(::testing::PrintToString(SecretBytes{1, 2, 3}), "<redacted>");
    EXPECT_EQ(::testing::PrintToString(SecretString("hunter2")), "<redacted>");
}

TEST(Secrets, FromSliceNeedsExactlyThirtyTwoBytes) {
    EXPECT_FALSE(Key32::from_slice(Bytes(31)));
    EXPECT_FALSE(Key32::from_slice(Bytes(33)));
    auto k = Key32::from_slice(Bytes(32, 9));
    ASSERT_TRUE(k);
    std::string want;
    for (int i = 0; i < 32; ++i) want += "09";
    EXPECT_EQ(hex(k->bytes()), want);
}

TEST(Secrets, DestroyedValuesLeaveZeros) {
    // The storage is inspected after the object's lifetime ends.
    alignas(Key32) unsigned char key_store[sizeof(Key32)];
    auto* k = new (key_store) Key32(Key32::random());
    k->~Key32();
    for (auto b : key_store) EXPECT_EQ(b, 0);

    alignas(SecretString) unsigned char str_store[sizeof(SecretString)];
    auto* s = new (str_store) SecretString("short pw");  // held inline, never seen by the allocator
    const char* inline_chars = s->data();
    std::size_t cap = s->capacity();
    ASSERT_TRUE(inline_chars >= reinterpret_cast<char*>(str_store) &&
                inline_chars < reinterpret_cast<char*>(str_store) + sizeof(str_store));
    s->~SecretString();
    for (std::size_t i = 0; i < cap; ++i) EXPECT_EQ(inline_chars[i], 0);
}
