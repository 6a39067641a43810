// base64url without padding (RFC 4648 §5), strict both ways, and the JSON
// field forms every record uses for byte strings:
//   req<b64::bytes>("sig", &DeviceCert::sig)   // Bytes or SecretBytes
//   req<b64::arr32>("key", &Record::key)       // Key32 or std::array<uint8_t, 32>
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "crypto.hpp"
#include "error.hpp"
#include "json.hpp"

namespace tb::b64 {

std::string enc(crypto::BytesView bytes);
// The same text in a wiping string, for bytes that are secret.
crypto::SecretString enc_secret(crypto::BytesView bytes);
// Appends the same text.
void append(std::string& out, crypto::BytesView bytes);
// Refuses anything outside the alphabet, padding, a length of 1 mod 4 and
// non-zero leftover bits: every byte string has exactly one accepted text.
// Format error "base64: …".
Result<crypto::Bytes> dec(std::string_view text);
// The same into a wiping buffer, for texts that hold secrets.
Result<crypto::SecretBytes> dec_secret(std::string_view text);

namespace detail {
// What a field form reads: converts into whichever member type is declared.
struct Decoded {
    crypto::SecretBytes bytes;
    operator crypto::Bytes() const { return crypto::Bytes(bytes.begin(), bytes.end()); }
    operator crypto::SecretBytes() const { return bytes; }
};
struct Decoded32 {
    Key32 key;
    operator std::array<std::uint8_t, 32>() const {
        std::array<std::uint8_t, 32> a;
        std::copy(key.bytes().begin(), key.bytes().end(), a.begin());
        return a;
    }
    operator Key32() const { return key; }
};

inline crypto::BytesView view(const Key32& k) { return k.bytes(); }
template <class M>
crypto::BytesView view(const M& m) {
    return crypto::BytesView(m);
}

template <class M>
void write(std::string& out, const M& m) {
    if constexpr (requires { m.has_value(); }) {
        if (!m) out += "null";
        else write(out, *m);
    } else {
        // The alphabet needs no escapes; the text goes straight into `out`.
        out += '"';
        append(out, view(m));
        out += '"';
    }
}
template <class M>
json::Value value(const M& m) {
    if constexpr (requires { m.has_value(); }) {
        return m ? value(*m) : json::Value(nullptr);
    } else {
        return enc(view(m));
    }
}
}  // namespace detail

// A byte string as the JSON string of its base64url text.
struct bytes {
    static Result<detail::Decoded> read(json::Cursor& c);
    template <class M>
    static void write(std::string& out, const M& m) { detail::write(out, m); }
    template <class M>
    static json::Value value(const M& m) { return detail::value(m); }
};

// The same for a fixed 32-byte value; another length is "expected 32 bytes".
struct arr32 {
    static Result<detail::Decoded32> read(json::Cursor& c);
    template <class M>
    static void write(std::string& out, const M& m) { detail::write(out, m); }
    template <class M>
    static json::Value value(const M& m) { return detail::value(m); }
};

}  // namespace tb::b64

namespace tb::json {
// A key stands in records (and in maps of keys) in its 32-byte form.
template <>
struct Codec<crypto::Key32> {
    static Result<crypto::Key32> read(Cursor& c) {
        if (!c.is(Kind::string)) return std::unexpected(secret_type_error(c, "a string"));
        auto d = b64::arr32::read(c);
        if (!d) return std::unexpected(std::move(d).error());
        return d->key;
    }
    static void write(std::string& out, const crypto::Key32& k) { b64::arr32::write(out, k); }
    static Value value(const crypto::Key32& k) { return b64::arr32::value(k); }
};
// Tokens, passwords and verifiers are read straight into wiping text.
template <>
struct Codec<crypto::SecretString> {
    static Result<crypto::SecretString> read(Cursor& c) {
        if (!c.is(Kind::string)) return std::unexpected(secret_type_error(c, "a string"));
        crypto::SecretString s(c.str());
        c.next();
        return s;
    }
    static void write(std::string& out, const crypto::SecretString& s) { write_string(out, s.view()); }
    static Value value(const crypto::SecretString& s) { return std::string(s.view()); }
};

}  // namespace tb::json
