#include "totp.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

namespace tb::totp {
namespace {

// "12345678901234567890", the key of RFC 6238's SHA-1 vectors.
constexpr std::string_view rfc_key = "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ";

crypto::SecretBytes rfc_bytes() {
    std::string_view k = "12345678901234567890";
    return crypto::SecretBytes(k.begin(), k.end());
}

TEST(TotpSecret, DecodesBase32Strictly) {
    EXPECT_EQ(decode_secret(rfc_key).value(), rfc_bytes());
    EXPECT_EQ(decode_secret("gezd gnbv-gy3t\u00A0qojq\tgezdgnbvgy3tqojq====").value(), rfc_bytes());
    const std::pair<std::string_view, std::string_view> refused[] = {
        {"GEZDGNBVGY3TQOI", "the 2FA secret is too short"},  // 9 bytes
        {"", "the 2FA secret is too short"},
        {"GEZDGNBVGY3TQOJQG", "the 2FA secret is not valid base32"},   // 1 left in the last group
        {"GEZDGNBVGY3TQOJQGEZ", "the 2FA secret is not valid base32"}, // 3 left
        {"GEZDGNBVGY3TQOJQGEZDGN", "the 2FA secret is not valid base32"}, // 6 left
        {"GEZDGNBVGY3TQOJ1", "the 2FA secret is not valid base32"},
        {"GEZDGNBVGY3TQOJ", "the 2FA secret is not valid base32"},  // unused bits set
        {"GEZDGNBVGY3TQOJ\u00C9", "the 2FA secret is not valid base32"},
    };
    for (const auto& [text, message] : refused) {
        auto got = decode_secret(text);
        ASSERT_FALSE(got) << text;
        EXPECT_EQ(got.error().kind(), Error::Kind::Format);
        EXPECT_EQ(got.error().message(), message) << text;
    }
}

TEST(TotpParse, AcceptsLinksAndBareSecrets) {
    auto bare = Totp::parse(fmt::format("  {}  ", rfc_key)).value();
    EXPECT_EQ(bare.secret, rfc_bytes());
    EXPECT_EQ(bare.issuer, std::nullopt);
    EXPECT_EQ(bare.account, std::nullopt);
    EXPECT_EQ(bare.period, 30u);
    EXPECT_EQ(bare.digits, 6u);
    EXPECT_EQ(bare.algorithm, Algorithm::SHA1);

    struct Case {
        std::string link;
        std::optional<std::string> issuer, account;
        std::uint64_t period;
        std::uint32_t digits;
        Algorithm algorithm;
    };
    const std::string s = std::string(rfc_key);
    const Case cases[] = {
        {"otpauth://totp/ACME:alice?secret=" + s + "&issuer=Other", "Other", "alice", 30, 6, Algorithm::SHA1},
        {"otpauth://totp/ACME:alice?secret=" + s + "&issuer=%20", "ACME", "alice", 30, 6, Algorithm::SHA1},
        {"OTPAUTH://TOTP/alice?SECRET=" + s + "&DIGITS=%2B8&Period=60&ALGORITHM=sha-512", std::nullopt, "alice", 60, 8,
         Algorithm::SHA512},
        {"otpauth://totp/?secret=" + s + "&algorithm=SHA256", std::nullopt, std::nullopt, 30, 6, Algorithm::SHA256},
        {"otpauth://totp/a+b%20c%3A%20d?secret=" + s, "a+b c", "d", 30, 6, Algorithm::SHA1},
        {"otpauth://totp/x?secret=AAAA&secret=" + s, std::nullopt, "x", 30, 6, Algorithm::SHA1},
    };
    for (const auto& c : cases) {
        auto t = Totp::parse(c.link);
        ASSERT_TRUE(t) << c.link << ": " << t.error().text();
        EXPECT_EQ(t->secret, rfc_bytes()) << c.link;
        EXPECT_EQ(t->issuer, c.issuer) << c.link;
        EXPECT_EQ(t->account, c.account) << c.link;
        EXPECT_EQ(t->period, c.period) << c.link;
        EXPECT_EQ(t->digits, c.digits) << c.link;
        EXPECT_EQ(t->algorithm, c.algorithm) << c.link;
    }
}

TEST(TotpParse, RefusesWithItsMessages) {
    const std::string s = std::string(rfc_key);
    const std::pair<std::string, std::string> cases[] = {
        {"otpauth-migration://offline?data=x",
         "this is a Google Authenticator export; export each account's QR code instead"},
        {"otpauth:totp/x?secret=" + s, "not a valid otpauth:// link"},
        {"otpauth://hotp/x?secret=" + s, "counter-based (HOTP) codes are not supported; only time-based codes"},
        {"otpauth://HOTP/x?secret=" + s, "counter-based (HOTP) codes are not supported; only time-based codes"},
        {"otpauth://other/x?secret=" + s, "not a valid otpauth:// link"},
        {"otpauth://totp/x?secret=" + s + "&digits=-8", "bad digits"},
        {"otpauth://totp/x?secret=" + s + "&digits=8x", "bad digits"},
        {"otpauth://totp/x?secret=" + s + "&digits=+8", "bad digits"},  // "+" is a blank in a query
        {"otpauth://totp/x?secret=" + s + "&period=", "bad period"},
        {"otpauth://totp/x?secret=" + s + "&period=99999999999999999999", "bad period"},
        {"otpauth://totp/x?secret=" + s + "&algorithm=MD5", "unsupported 2FA algorithm MD5"},
        {"otpauth://totp/x?secret=" + s + "&digits=11", "unsupported 2FA settings (digits 6\u201310, period 1\u2013300 s)"},
        {"otpauth://totp/x?secret=" + s + "&period=0", "unsupported 2FA settings (digits 6\u201310, period 1\u2013300 s)"},
        {"otpauth://totp/x?secret=" + s + "&period=301", "unsupported 2FA settings (digits 6\u201310, period 1\u2013300 s)"},
        {"otpauth://totp/x?digits=12", "unsupported 2FA settings (digits 6\u201310, period 1\u2013300 s)"},
        {"otpauth://totp/x?issuer=A", "the otpauth:// link has no secret"},
        {"otpauth://totp/x?secret=JBSWY3DP", "the 2FA secret is too short"},
    };
    for (const auto& [text, message] : cases) {
        auto got = Totp::parse(text);
        ASSERT_FALSE(got) << text;
        EXPECT_EQ(got.error().kind(), Error::Kind::Format);
        EXPECT_EQ(got.error().message(), message) << text;
    }
}

TEST(TotpParse, SameKeyIgnoresNames) {
    const std::string s = std::string(rfc_key);
    auto a = Totp::parse("otpauth://totp/A:x?secret=" + s).value();
    EXPECT_TRUE(a.same_key(Totp::parse(s).value()));
    EXPECT_FALSE(a.same_key(Totp::parse("otpauth://totp/A:x?secret=" + s + "&digits=8").value()));
    EXPECT_FALSE(a.same_key(Totp::parse("otpauth://totp/A:x?secret=" + s + "&period=60").value()));
    EXPECT_FALSE(a.same_key(Totp::parse("otpauth://totp/A:x?secret=" + s + "&algorithm=SHA256").value()));
    EXPECT_FALSE(a.same_key(Totp::parse("JBSWY3DPEHPK3PXP").value()));
}

}  // namespace
}  // namespace tb::totp
