#include "totp.hpp"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <charconv>

#include <fmt/format.h>

#include "base32.hpp"
#include "text.hpp"
#include "url.hpp"

namespace tb::totp {
namespace {

Error bad(std::string text) { return Error(Error::Kind::Format, std::move(text)); }

// Decimal digits with an optional leading "+": no sign "-", no blanks, no overflow.
template <class N>
std::optional<N> decimal(std::string_view s) {
    if (s.starts_with('+')) s.remove_prefix(1);
    if (s.empty() || s.front() == '+' || s.front() == '-') return std::nullopt;
    N n{};
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
    if (ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
    return n;
}

std::string ascii_upper(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

std::optional<std::string> non_empty(std::string s) {
    if (s.empty()) return std::nullopt;
    return s;
}

const EVP_MD* digest_of(Algorithm a) {
    switch (a) {
        case Algorithm::SHA256: return EVP_sha256();
        case Algorithm::SHA512: return EVP_sha512();
        case Algorithm::SHA1: break;
    }
    return EVP_sha1();
}

}  // namespace

Result<crypto::SecretBytes> decode_secret(std::string_view text) {
    crypto::SecretString clean;
    std::u32string wide = text::to_u32(text);
    for (char32_t c : wide) {
        if (text::is_white_space(c) || c == U'-') continue;
        if (c >= U'a' && c <= U'z') c = c - U'a' + U'A';
        // Anything outside ASCII is refused below; one byte stands for it.
        clean += c < 0x80 ? static_cast<char>(c) : '?';
    }
    crypto::wipe(wide.data(), wide.size() * sizeof(char32_t));
    while (!clean.empty() && clean.back() == '=') clean.pop_back();
    auto not_base32 = [] { return fail(Error::Kind::Format, "the 2FA secret is not valid base32"); };
    switch (clean.size() % 8) {
        case 1: case 3: case 6: return not_base32();
        default: break;
    }
    crypto::SecretBytes out;
    out.reserve(clean.size() * 5 / 8);
    std::uint32_t acc = 0;
    int bits = 0;
    for (char c : clean) {
        std::uint32_t v;
        if (c >= 'A' && c <= 'Z') v = static_cast<std::uint32_t>(c - 'A');
        else if (c >= '2' && c <= '7') v = static_cast<std::uint32_t>(c - '2' + 26);
        else return not_base32();
        acc = ((acc << 5) | v) & 0xffff;
        bits += 5;
        if (bits >= 8) {
            out.push_back(static_cast<std::uint8_t>(acc >> (bits - 8)));
            bits -= 8;
        }
    }
    if (bits > 0 && (acc & ((1u << bits) - 1)) != 0) return not_base32();
    if (out.size() < 10) return fail(Error::Kind::Format, "the 2FA secret is too short");
    return out;
}

Result<Totp> Totp::parse(std::string_view input) {
    std::string_view s = text::trim(input);
    if (s.starts_with("otpauth-migration:"))
        return fail(Error::Kind::Format, "this is a Google Authenticator export; export each account's QR code instead");
    if (s.size() < 8 || text::ascii_lower(s.substr(0, 8)) != "otpauth:") {
        Totp t;
        t.secret = TRY(decode_secret(s));
        return t;
    }
    auto link = url::Url::parse(s);
    if (!link || !link->host) return fail(bad("not a valid otpauth:// link"));
    std::string host = text::ascii_lower(*link->host);
    if (host == "hotp") return fail(bad("counter-based (HOTP) codes are not supported; only time-based codes"));
    if (host != "totp") return fail(bad("not a valid otpauth:// link"));

    std::string_view path = link->path;
    while (path.starts_with('/')) path.remove_prefix(1);
    std::string escaped;
    for (char c : path) escaped += c == '+' ? std::string_view("%2B") : std::string_view(&c, 1);
    auto first = url::form_decode("x=" + escaped);
    std::string label = first.empty() ? std::string() : first.front().second;

    Totp t;
    if (auto colon = label.find(':'); colon != std::string::npos) {
        t.issuer = std::string(text::trim(std::string_view(label).substr(0, colon)));
        t.account = std::string(text::trim(std::string_view(label).substr(colon + 1)));
    } else {
        t.account = std::string(text::trim(label));
    }
    std::optional<crypto::SecretString> secret;
    for (auto& [key, value] : url::form_decode(link->query.value_or(""))) {
        std::string k = text::ascii_lower(key);
        if (k == "secret") {
            secret = crypto::SecretString(value);
        } else if (k == "issuer") {
            if (auto v = text::trim(value); !v.empty()) t.issuer = std::string(v);
        } else if (k == "digits") {
            auto n = decimal<std::uint32_t>(value);
            if (!n) return fail(bad("bad digits"));
            t.digits = *n;
        } else if (k == "period") {
            auto n = decimal<std::uint64_t>(value);
            if (!n) return fail(bad("bad period"));
            t.period = *n;
        } else if (k == "algorithm") {
            std::string a = ascii_upper(value);
            std::erase(a, '-');
            if (a == "SHA1") t.algorithm = Algorithm::SHA1;
            else if (a == "SHA256") t.algorithm = Algorithm::SHA256;
            else if (a == "SHA512") t.algorithm = Algorithm::SHA512;
            else return fail(bad(fmt::format("unsupported 2FA algorithm {}", value)));
        }
        crypto::wipe(value.data(), value.size());
    }
    if (t.digits < 6 || t.digits > 10 || t.period < 1 || t.period > 300)
        return fail(bad("unsupported 2FA settings (digits 6\u2013""10, period 1\u2013""300 s)"));
    if (!secret) return fail(bad("the otpauth:// link has no secret"));
    t.secret = TRY(decode_secret(*secret));
    t.issuer = non_empty(t.issuer.value_or(""));
    t.account = non_empty(t.account.value_or(""));
    return t;
}

crypto::SecretString Totp::to_uri() const {
    // The label's first colon ends the issuer. An issuer holding a colon
    // stays out of the label (its own pair carries it), and an account
    // holding one gets a colon before it, so both read back as written.
    const std::string& name = account ? *account : std::string();
    std::string label;
    if (issuer && issuer->find(':') == std::string::npos) label = *issuer + ":" + name;
    else if (issuer || name.find(':') != std::string::npos) label = ":" + name;
    else label = name;
    std::string path;
    url::form_encode(path, label);
    crypto::SecretString out("otpauth://totp/");
    for (char c : path) {
        if (c == '+') out += "%20";
        else out += c;
    }
    out += "?secret=";
    base32::append(out, secret, "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567");
    if (issuer) {
        out += "&issuer=";
        url::form_encode(out, *issuer);
    }
    if (algorithm == Algorithm::SHA256) out += "&algorithm=SHA256";
    if (algorithm == Algorithm::SHA512) out += "&algorithm=SHA512";
    if (digits != 6) out += fmt::format("&digits={}", digits);
    if (period != 30) out += fmt::format("&period={}", period);
    return out;
}

std::string Totp::code_at(std::uint64_t unix_secs) const {
    std::uint64_t counter = unix_secs / period;
    std::uint8_t message[8];
    for (int i = 7; i >= 0; --i, counter >>= 8) message[i] = static_cast<std::uint8_t>(counter);
    std::uint8_t mac[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    HMAC(digest_of(algorithm), secret.data(), static_cast<int>(secret.size()), message, sizeof message, mac, &len);
    const unsigned offset = mac[len - 1] & 0x0f;
    const std::uint64_t value = (static_cast<std::uint64_t>(mac[offset] & 0x7f) << 24) |
                                (static_cast<std::uint64_t>(mac[offset + 1]) << 16) |
                                (static_cast<std::uint64_t>(mac[offset + 2]) << 8) | mac[offset + 3];
    crypto::wipe(mac, sizeof mac);
    std::uint64_t modulus = 1;
    for (std::uint32_t i = 0; i < digits; ++i) modulus *= 10;
    return fmt::format("{:0{}}", value % modulus, digits);
}

Totp::Now Totp::now(const Clock& clock) const {
    const Time t = clock.now();
    const std::uint64_t secs = t.secs < 0 ? 0 : static_cast<std::uint64_t>(t.secs);
    return Now{code_at(secs), period, period - secs % period};
}

bool Totp::same_key(const Totp& o) const {
    return secret == o.secret && algorithm == o.algorithm && digits == o.digits && period == o.period;
}

}  // namespace tb::totp
