#include <gtest/gtest.h>

#include "hex.hpp"
#include "seal.hpp"

using namespace tb;
using crypto::Bytes;
using tb::testing::hex;
using tb::testing::unhex;

namespace {

Key32 key_of(std::string_view h) { return *Key32::from_slice(unhex(h)); }
seal::PublicKey pk_of(std::string_view h) {
    seal::PublicKey pk;
    auto b = unhex(h);
    std::copy(b.begin(), b.end(), pk.begin());
    return pk;
}

void expect_crypto(const auto& r) {
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), Error::Kind::Crypto);
}

}  // namespace

TEST(Hpke, Rfc9180BaseX25519Sha256ChaChaVector) {
    // RFC 9180 A.2.1: mode 0, KEM 0x0020, KDF 0x0001, AEAD 0x0003, sequence number 0.
    auto info = unhex("4f6465206f6e2061204772656369616e2055726e");
    Key32 skE = key_of("f4ec9b33b792c372c1d2c2063507b684ef925b8c75a42dbcbf57d63ccd381600");
    Key32 skR = key_of("8057991eef8f1f1af18f4a9491d16a1ce333f695d4db8e38da75975c4478e0fb");
    auto pkR = pk_of("4310ee97d88cc1f088a5576c77ab0cf5c3ac797f3d95139c6c84b5429c59662a");
    auto pt = unhex("4265617574792069732074727574682c20747275746820626561757479");
    auto aad = unhex("436f756e742d30");
    const std::string enc = "1afa08d3dec047a643885163f1180476fa7ddb54c6a8029ea33f95796bf2ac4a";
    const std::string ct =
        "1c5250d8034ec2b784ba2cfd69dbdb8af406cfe3ff938e131f0def8c8b60b4db21993c62ce81883d2dd1b51a28";

    EXPECT_EQ(hex(seal::public_key(skE)), enc);
    EXPECT_EQ(seal::public_key(skR), pkR);
    auto sealed = seal::detail::seal_with_ephemeral(skE, pkR, info, aad, pt).value();
    EXPECT_EQ(hex(std::span(sealed).first(32)), enc);
    EXPECT_EQ(hex(std::span(sealed).subspan(32)), ct);

    auto opened = seal::open_with_aad(skR, info, aad, unhex(enc + ct)).value();
    EXPECT_EQ(Bytes(opened.begin(), opened.end()), pt);
}

TEST(Hpke, SealAndOpenWithTheRecipientKeyAsAad) {
    auto [sk, pk] = seal::ephemeral_keypair();
    auto sealed = seal::seal_to(pk, "tambrel/grant/v1", "the grant").value();
    auto again = seal::seal_to(pk, "tambrel/grant/v1", "the grant").value();
    EXPECT_NE(sealed, again);  // fresh ephemeral key each time
    EXPECT_EQ(sealed.size(), 9u + 48u);

    auto m = seal::open_with(sk, pk, "tambrel/grant/v1", sealed).value();
    EXPECT_EQ(std::string(m.begin(), m.end()), "the grant");
    auto m2 = seal::open_with_aad(sk, "tambrel/grant/v1", pk, sealed).value();
    EXPECT_EQ(std::string(m2.begin(), m2.end()), "the grant");

    auto [other_sk, other_pk] = seal::ephemeral_keypair();
    expect_crypto(seal::open_with_aad(sk, "tambrel/grant/v1", other_pk, sealed));
    expect_crypto(seal::open_with(sk, pk, "tambrel/grant/v2", sealed));
    expect_crypto(seal::open_with(other_sk, pk, "tambrel/grant/v1", sealed));
    for (std::size_t i = 0; i < sealed.size(); ++i) {
        auto bad = sealed;
        bad[i] ^= 0x04;
        expect_crypto(seal::open_with(sk, pk, "tambrel/grant/v1", bad));
    }
}

TEST(Hpke, LayoutAndShortOrForgedInput) {
    auto [sk, pk] = seal::ephemeral_keypair();
    auto empty = seal::seal_to(pk, "info", Bytes{}).value();
    EXPECT_EQ(empty.size(), 48u);
    EXPECT_TRUE(seal::open_with(sk, pk, "info", empty).value().empty());

    expect_crypto(seal::open_with(sk, pk, "info", std::span(empty).first(31)));
    expect_crypto(seal::open_with(sk, pk, "info", std::span(empty).first(47)));
    expect_crypto(seal::open_with(sk, pk, "info", crypto::random_bytes(48)));
    // An enc of zeros gives the all-zero shared secret.
    Bytes zero_enc(48, 0);
    expect_crypto(seal::open_with(sk, pk, "info", zero_enc));
}

TEST(Hpke, LowOrderRecipientKeysAreRefused) {
    seal::PublicKey zero{};
    seal::PublicKey one{};
    one[0] = 1;
    for (const auto& pk : {zero, one}) {
        auto r = seal::seal_to(pk, "info", "m");
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().kind(), Error::Kind::Other);
        EXPECT_EQ(r.error().text(), "hpke seal: EncapError");
    }
}
