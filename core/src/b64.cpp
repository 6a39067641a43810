#include "b64.hpp"

#include "record_codec.hpp"

#include <fmt/format.h>

namespace tb::b64 {
namespace {

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

int value_of(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '-') return 62;
    if (c == '_') return 63;
    return -1;
}

std::string symbol(unsigned char c) {
    if (c > 0x20 && c < 0x7f) return fmt::format("'{}'", static_cast<char>(c));
    return fmt::format("byte 0x{:02x}", c);
}

template <class Out>
Result<Out> decode(std::string_view text) {
    auto bad = [](std::string what) { return fail(Error::Kind::Format, "base64: " + what); };
    if (text.size() % 4 == 1) return bad(fmt::format("invalid length {}", text.size()));
    Out out;
    out.reserve(text.size() / 4 * 3 + 2);
    std::uint32_t acc = 0;
    int bits = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        int v = value_of(c);
        if (v < 0) {
            if (c == '=') return bad(fmt::format("padding is not allowed (offset {})", i));
            return bad(fmt::format("invalid symbol {} at offset {}", symbol(c), i));
        }
        acc = (acc << 6) | static_cast<std::uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<std::uint8_t>(acc >> bits));
        }
        acc &= (1u << bits) - 1;
    }
    if (acc != 0) return bad(fmt::format("non-zero leftover bits in the last symbol (offset {})", text.size() - 1));
    return out;
}

}  // namespace

std::string enc(crypto::BytesView bytes) {
    std::string out;
    append(out, bytes);
    return out;
}

void put(char* p, crypto::BytesView bytes) {
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        std::uint32_t n = (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
        *p++ = alphabet[(n >> 18) & 63];
        *p++ = alphabet[(n >> 12) & 63];
        *p++ = alphabet[(n >> 6) & 63];
        *p++ = alphabet[n & 63];
    }
    std::size_t rest = bytes.size() - i;
    if (rest == 1) {
        std::uint32_t n = std::uint32_t{bytes[i]} << 16;
        *p++ = alphabet[(n >> 18) & 63];
        *p++ = alphabet[(n >> 12) & 63];
    } else if (rest == 2) {
        std::uint32_t n = (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8);
        *p++ = alphabet[(n >> 18) & 63];
        *p++ = alphabet[(n >> 12) & 63];
        *p++ = alphabet[(n >> 6) & 63];
    }
}

Result<crypto::Bytes> dec(std::string_view text) { return decode<crypto::Bytes>(text); }
Result<crypto::SecretBytes> dec_secret(std::string_view text) { return decode<crypto::SecretBytes>(text); }

namespace {
Result<crypto::SecretBytes> read_text(json::Cursor& c) {
    if (!c.is(json::Kind::string)) return fail(json::type_error(c, "a string"));
    auto d = dec_secret(c.str());
    if (!d) return fail(json::error(d.error().text()));
    c.next();
    return d;
}
}  // namespace

Result<detail::Decoded> bytes::read(json::Cursor& c) {
    auto d = read_text(c);
    if (!d) return std::unexpected(std::move(d).error());
    return detail::Decoded{std::move(*d)};
}

Result<detail::Decoded32> arr32::read(json::Cursor& c) {
    auto d = read_text(c);
    if (!d) return std::unexpected(std::move(d).error());
    auto k = Key32::from_slice(*d);
    if (!k) return fail(json::error("expected 32 bytes"));
    return detail::Decoded32{*k};
}

}  // namespace tb::b64
