#include <gtest/gtest.h>

#include "b64.hpp"
#include "keywrap.hpp"

using namespace tb;
using namespace tb::keywrap;

namespace {
void expect_crypto(const Result<Key32>& r) {
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), Error::Kind::Crypto);
}
}  // namespace

TEST(KeyWrap, PasskeyWrapsBindTheCredential) {
    Key32 master = Key32::random(), prf = Key32::random();
    auto a = wrap_for_passkey(master, prf, "cred-X");
    auto b = wrap_for_passkey(master, prf, "cred-X");
    EXPECT_EQ(a.size(), 72u);
    EXPECT_NE(a, b);
    EXPECT_EQ(unwrap_with_passkey(prf, "cred-X", a).value(), master);
    EXPECT_EQ(unwrap_with_passkey(prf, "cred-X", b).value(), master);
    expect_crypto(unwrap_with_passkey(prf, "cred-Y", a));
    expect_crypto(unwrap_with_passkey(prf, "cred-x", a));  // case matters
    expect_crypto(unwrap_with_passkey(Key32::random(), "cred-X", a));
    expect_crypto(unwrap_with_passkey(prf, "cred-X", std::span(a).first(71)));
    auto changed = a;
    changed[40] ^= 1;
    expect_crypto(unwrap_with_passkey(prf, "cred-X", changed));
    // The wrap is the plain sealed box under the derived key and the label.
    Key32 kek = Key32::derive(prf, "tambrel", "tb/wrap/passkey");
    EXPECT_EQ(crypto::unwrap_key(kek, a, "tambrel/key-wrap/passkey/v1|cred-X").value(), master);
}

TEST(KeyWrap, RecoveryWraps) {
    Key32 master = Key32::random();
    auto code = recovery::RecoveryCode::generate();
    auto w = wrap_for_recovery(master, code);
    EXPECT_EQ(w.size(), 72u);
    EXPECT_EQ(unwrap_with_recovery(code, w).value(), master);
    auto typed = recovery::RecoveryCode::parse(code.encode().view()).value();
    EXPECT_EQ(unwrap_with_recovery(typed, w).value(), master);
    expect_crypto(unwrap_with_recovery(recovery::RecoveryCode::generate(), w));
    EXPECT_EQ(crypto::unwrap_key(code.kek(), w, "tambrel/key-wrap/recovery/v1").value(), master);

    // Neither kind opens as the other, even with the same 32 bytes.
    Key32 same(code.bytes());
    expect_crypto(unwrap_with_passkey(same, "", w));
    auto pw = wrap_for_passkey(master, same, "");
    expect_crypto(unwrap_with_recovery(code, pw));
    // A sealed value of the wrong size is refused like a wrong key.
    auto odd = crypto::seal(code.kek(), crypto::Bytes(33), "tambrel/key-wrap/recovery/v1");
    expect_crypto(unwrap_with_recovery(code, odd));
}

TEST(KeyWrap, LocalKeyIsIndependent) {
    Key32 prf = Key32::random();
    EXPECT_EQ(local_key_from_prf(prf), Key32::derive(prf, "tambrel", "tb/local/passkey"));
    EXPECT_NE(local_key_from_prf(prf), Key32::derive(prf, "tambrel", "tb/wrap/passkey"));
}

TEST(KeyWrap, SigningBytes) {
    auto w = wrap_for_recovery(Key32::random(), recovery::RecoveryCode::generate());
    auto text = b64::enc(w);
    EXPECT_EQ(key_wrap_signing_bytes("recovery", "", text), "tambrel/key-wrap/v1|recovery||" + text);
    EXPECT_EQ(key_wrap_signing_bytes("passkey", "AbC-1", "xyz"), "tambrel/key-wrap/v1|passkey|AbC-1|xyz");
}
