/*
 * Checks time-based one-time codes from input to output: secrets and otpauth links are parsed into
 * a Totp, codes are computed from it, and links are written back. The code tests fill a Totp
 * directly, so they do not depend on the parser, and compare against RFC 6238's vectors and, when
 * present, the oathtool program. The link tests parse what was written and expect an equal value,
 * which ties the writer's handling of colons and defaults to the parser's.
 */
#include "totp.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "peers.hpp"

namespace tb::totp {
namespace {

// "12345678901234567890", the key of RFC 6238's SHA-1 vectors.
constexpr std::string_view rfc_key = "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ";

// The 20 raw bytes that the 32 base32 letters of rfc_key stand for, at five bits a letter.
crypto::SecretBytes rfc_bytes() {
    std::string_view k = "12345678901234567890";
    return crypto::SecretBytes(k.begin(), k.end());
}

TEST(TotpSecret, DecodesBase32Strictly) {
    EXPECT_EQ(decode_secret(rfc_key).value(), rfc_bytes());
    // Case, blanks, dashes, tabs, no-break spaces and trailing padding are all ignored, as people
    // paste secrets in groups.
    EXPECT_EQ(decode_secret("gezd gnbv-gy3t\u00A0qojq\tgezdgnbvgy3tqojq====").value(), rfc_bytes());
    // Base32 packs 5 bytes into 8 letters, so a last group of 1, 3 or 6 letters cannot end on a
    // whole byte. Fifteen letters carry 75 bits, 9 bytes and 3 spare bits: a final I (01000)
    // leaves these zero and gets as far as the length check, while a final J (01001) sets one and
    // is refused as invalid base32. Ten bytes are enough, as the 16-letter secret in a later test
    // shows.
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
    // A bare secret carries no settings, so period, digits and algorithm take the defaults that a
    // link without these parameters gets too.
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
    // The issuer parameter wins over the one in the label, unless it is blank. Scheme, type and
    // parameter names ignore case, and the last of two secrets counts. A plus sign in the label is
    // literal, while %2B8 in the query decodes to "+8" and reads as 8. An encoded colon splits the
    // label just like a plain one, and the blank after it is trimmed.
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
    // Numbers that do not parse, including a period too large for 64 bits, are reported by name;
    // those that parse but lie out of range share one message. The row with digits=12 and no
    // secret shows that the ranges are checked before the secret is looked for.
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
    // Issuer and account differ here, and still the keys count as the same. Only what changes the
    // code matters: secret, digits, period and algorithm, each varied in turn below.
    EXPECT_TRUE(a.same_key(Totp::parse(s).value()));
    EXPECT_FALSE(a.same_key(Totp::parse("otpauth://totp/A:x?secret=" + s + "&digits=8").value()));
    EXPECT_FALSE(a.same_key(Totp::parse("otpauth://totp/A:x?secret=" + s + "&period=60").value()));
    EXPECT_FALSE(a.same_key(Totp::parse("otpauth://totp/A:x?secret=" + s + "&algorithm=SHA256").value()));
    EXPECT_FALSE(a.same_key(Totp::parse("JBSWY3DPEHPK3PXP").value()));
}

// Sets the raw key bytes directly, without base32. Eight digits is the length of the RFC's
// vectors, and the period is left at its default of 30 seconds.
Totp with_key(std::string_view key, Algorithm a, std::uint32_t digits = 8) {
    Totp t;
    t.secret = crypto::SecretBytes(key.begin(), key.end());
    t.algorithm = a;
    t.digits = digits;
    return t;
}

TEST(TotpCode, ReproducesTheRfcVectors) {
    const std::string k20 = "12345678901234567890";
    // Each algorithm has a key as long as its hash output: 20, 32 and 64 bytes, made by repeating
    // the same ten digits. Using the 20-byte key for all three would not reproduce the SHA-256 and
    // SHA-512 columns.
    const std::string k32 = k20 + "123456789012";
    const std::string k64 = k20 + k20 + k20 + "1234";
    struct Case {
        std::uint64_t t;
        const char *sha1, *sha256, *sha512;
    };
    // 1111111109 and 1111111111 are only two seconds apart but lie on either side of 1111111110, a
    // multiple of 30, so their codes differ.
    const Case cases[] = {
        {59, "94287082", "46119246", "90693936"},
        {1111111109, "07081804", "68084774", "25091201"},
        {1111111111, "14050471", "67062674", "99943326"},
        {1234567890, "89005924", "91819424", "93441116"},
        {2000000000, "69279037", "90698825", "38618901"},
        {20000000000, "65353130", "77737706", "47863826"},
    };
    const Totp sha1 = with_key(k20, Algorithm::SHA1), sha256 = with_key(k32, Algorithm::SHA256),
               sha512 = with_key(k64, Algorithm::SHA512);
    for (const auto& c : cases) {
        EXPECT_EQ(sha1.code_at(c.t), c.sha1) << c.t;
        EXPECT_EQ(sha256.code_at(c.t), c.sha256) << c.t;
        EXPECT_EQ(sha512.code_at(c.t), c.sha512) << c.t;
    }
}

// The RFC's keys at periods of 60 and 300 seconds, each code also asked of
// oathtool when it is installed.
TEST(TotpCode, CountsWindowsOfTheItemsPeriod) {
    const std::string k20 = "12345678901234567890";
    const std::string k32 = k20 + "123456789012";
    const std::string k64 = k20 + k20 + k20 + "1234";
    struct Case {
        std::uint64_t period, t;
        const char *sha1, *sha256, *sha512;
    };
    // Codes depend on the window number alone. Second 59 falls in window 0 for both 60 and 300
    // seconds, so these rows agree. 20000000000 / 300 and 2000000000 / 30 both give window
    // 66666666, so the last row repeats the RFC's codes for 2000000000.
    const Case cases[] = {
        {60, 59, "84755224", "18920136", "53550594"},
        {60, 1111111109, "19360094", "40857319", "37023009"},
        {60, 1234567890, "55713351", "16450756", "85275929"},
        {60, 2000000000, "76864010", "34471171", "97791279"},
        {60, 20000000000, "52948864", "03964845", "01384259"},
        {300, 59, "84755224", "18920136", "53550594"},
        {300, 1111111109, "03080717", "27059055", "58210913"},
        {300, 1234567890, "54781240", "56370519", "75806641"},
        {300, 2000000000, "96473453", "61916858", "02008571"},
        {300, 20000000000, "69279037", "90698825", "38618901"},
    };
    // Looked up once; without the program the literals above still check each code.
    const bool oathtool = testing::have_program("oathtool");
    const auto asked = [](const char* algorithm, std::uint64_t period, std::uint64_t t, const std::string& key) {
        std::string hex;
        // oathtool reads its key as hex by default. Taking each character as unsigned keeps the
        // value within two digits.
        for (unsigned char ch : key) hex += fmt::format("{:02x}", ch);
        // Starts as a failure, so a run that never sets it does not pass for a success.
        int status = -1;
        auto out = testing::run_output(
            fmt::format("oathtool --totp={} -s {}s -d 8 -N @{} {}", algorithm, period, t, hex), &status);
        EXPECT_EQ(status, 0) << "oathtool";
        while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
        return out;
    };
    for (const auto& c : cases) {
        Totp sha1 = with_key(k20, Algorithm::SHA1), sha256 = with_key(k32, Algorithm::SHA256),
             sha512 = with_key(k64, Algorithm::SHA512);
        // All three must get the period of the row, since with_key leaves the default.
        sha1.period = sha256.period = sha512.period = c.period;
        EXPECT_EQ(sha1.code_at(c.t), c.sha1) << c.period << " s at " << c.t;
        EXPECT_EQ(sha256.code_at(c.t), c.sha256) << c.period << " s at " << c.t;
        EXPECT_EQ(sha512.code_at(c.t), c.sha512) << c.period << " s at " << c.t;
        if (oathtool) {
            EXPECT_EQ(sha1.code_at(c.t), asked("sha1", c.period, c.t, k20)) << c.period << " s at " << c.t;
            EXPECT_EQ(sha256.code_at(c.t), asked("sha256", c.period, c.t, k32)) << c.period << " s at " << c.t;
            EXPECT_EQ(sha512.code_at(c.t), asked("sha512", c.period, c.t, k64)) << c.period << " s at " << c.t;
        }
        FixedClock clock(Time::from_unix(static_cast<std::int64_t>(c.t)));
        const auto now = sha1.now(clock);
        EXPECT_EQ(now.code, c.sha1) << c.period << " s at " << c.t;
        EXPECT_EQ(now.period, c.period);
        // At 1111111109 with a period of 60, 29 seconds of the window have passed and 31 remain.
        EXPECT_EQ(now.remaining, c.period - c.t % c.period) << c.period << " s at " << c.t;
    }
}

TEST(TotpCode, PadsToTheDigitsAndCountsTheRemainder) {
    Totp ten = with_key("12345678901234567890", Algorithm::SHA1, 10);
    // The value behind a code has 31 bits, at most 2147483647. With ten digits it is therefore
    // never cut, only padded with zeros, and its first digit cannot exceed 2.
    for (std::uint64_t t : {0ull, 59ull, 1111111109ull, 20000000000ull, 4102444800ull}) {
        auto code = ten.code_at(t);
        ASSERT_EQ(code.size(), 10u) << t;
        EXPECT_TRUE(code[0] == '0' || code[0] == '1' || code[0] == '2') << code;
    }
    // 07081804 has its leading zero kept at 8 digits; at 6 it is the low digits.
    EXPECT_EQ(with_key("12345678901234567890", Algorithm::SHA1, 6).code_at(1111111109), "081804");

    Totp t = with_key("12345678901234567890", Algorithm::SHA1);
    struct Case {
        std::int64_t at;
        std::uint64_t remaining;
    };
    // On a boundary the full period remains, not zero: 60 gives 30, 59 gives 1 and 61 gives 29. A
    // clock before the epoch counts as second 0, so -5 gives 30 and the code of time 0.
    for (auto [at, remaining] : {Case{60, 30}, Case{59, 1}, Case{61, 29}, Case{-5, 30}}) {
        FixedClock clock(Time::from_unix(at));
        auto now = t.now(clock);
        EXPECT_EQ(now.remaining, remaining) << at;
        EXPECT_EQ(now.period, 30u);
        EXPECT_EQ(now.code, t.code_at(at < 0 ? 0 : static_cast<std::uint64_t>(at))) << at;
    }
}

TEST(TotpUri, WritesTheCanonicalLink) {
    const std::string s = std::string(rfc_key);
    Totp t = Totp::parse(s).value();
    t.issuer = "ACME Corp";
    t.account = "alice smith";
    // A blank is written as %20 in the label but as "+" in the query, because a plus sign in the
    // label would be read back literally.
    EXPECT_EQ(t.to_uri().view(), "otpauth://totp/ACME%20Corp%3Aalice%20smith?secret=" + s + "&issuer=ACME+Corp");

    struct Case {
        std::optional<std::string> issuer, account;
        Algorithm algorithm;
        std::uint32_t digits;
        std::uint64_t period;
        std::string uri;
    };
    // Settings equal to their defaults are left out, and the rest follow in a fixed order: issuer,
    // algorithm, digits, period. An issuer without an account still gets its colon, as in
    // "A%26B%3A"; without it the label would read back as an account.
    const Case cases[] = {
        {std::nullopt, std::nullopt, Algorithm::SHA1, 6, 30, "otpauth://totp/?secret=" + s},
        {std::nullopt, "bob@x.org", Algorithm::SHA256, 8, 60,
         "otpauth://totp/bob%40x.org?secret=" + s + "&algorithm=SHA256&digits=8&period=60"},
        {"A&B", std::nullopt, Algorithm::SHA512, 10, 1,
         "otpauth://totp/A%26B%3A?secret=" + s + "&issuer=A%26B&algorithm=SHA512&digits=10&period=1"},
        {"Ünï+", "a b", Algorithm::SHA1, 6, 300,
         "otpauth://totp/%C3%9Cn%C3%AF%2B%3Aa%20b?secret=" + s + "&issuer=%C3%9Cn%C3%AF%2B&period=300"},
    };
    for (const auto& c : cases) {
        Totp x = t;
        x.issuer = c.issuer;
        x.account = c.account;
        x.algorithm = c.algorithm;
        x.digits = c.digits;
        x.period = c.period;
        EXPECT_EQ(x.to_uri().view(), c.uri);
        auto back = Totp::parse(x.to_uri().view());
        ASSERT_TRUE(back) << c.uri << ": " << back.error().text();
        // Whole values are compared, so a field that the link drops or alters is noticed even if
        // the text matched.
        EXPECT_EQ(*back, x) << c.uri;
    }

    // Colons in the issuer or the account: the label keeps the account whole
    // and the issuer pair carries the issuer.
    struct Colon {
        std::optional<std::string> issuer, account;
        std::string label;
    };
    // The first colon in a label ends the issuer. An issuer with a colon of its own would be cut
    // there, so it is left out of the label and only the parameter carries it. An account with a
    // colon gets a leading colon when no issuer precedes it, which makes the issuer part empty:
    // without an issuer, "b:c" becomes "%3Ab%3Ac" and reads back whole.
    const Colon colons[] = {
        {"A:B", "c", "%3Ac"},
        {"A:B", std::nullopt, "%3A"},
        {"A", "b:c", "A%3Ab%3Ac"},
        {std::nullopt, "b:c", "%3Ab%3Ac"},
        {"A:B", "c:d", "%3Ac%3Ad"},
        {std::nullopt, "b", "b"},
    };
    for (const auto& c : colons) {
        Totp x = t;
        x.issuer = c.issuer;
        x.account = c.account;
        auto uri = x.to_uri();
        EXPECT_TRUE(uri.view().starts_with("otpauth://totp/" + c.label + "?")) << uri.view();
        // value() throws if the link is refused, so a label the parser rejects fails the test
        // here.
        auto back = Totp::parse(uri.view()).value();
        EXPECT_EQ(back.issuer, c.issuer) << uri.view();
        EXPECT_EQ(back.account, c.account) << uri.view();
    }
}

}  // namespace
}  // namespace tb::totp
