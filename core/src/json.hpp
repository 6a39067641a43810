// The record layer: strict reading and declared-order writing of JSON records,
// and the sorted compact writer for command values.
//
// A record declares its members once:
//
//   struct MeResp {
//       std::string user_id;
//       std::optional<std::string> email;
//       bool travel_mode = false;
//       static constexpr std::string_view json_name = "MeResp";
//       static constexpr auto json_fields() {
//           using namespace tb::json;
//           return std::tuple{req("user_id", &MeResp::user_id), opt("email", &MeResp::email),
//                             def("travel_mode", &MeResp::travel_mode)};
//       }
//   };
//
// Reading skips unknown members, fails a missing required member with
// "missing field `x`" and a repeated one with "duplicate field `x`";
// optional members read absent and null alike. Members are read in the order
// of the text, so the first fault in the text is the one reported. Writing
// gives compact JSON in declared order. Members may name their own codec:
// req<b64::bytes>("sig", &DeviceCert::sig).
//
// This header declares records and holds the entry points; the codecs
// themselves (the token list, the cursor, the plain kinds and the record
// tables) are in record_codec.hpp, which modules that own codecs include.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "boxed.hpp"
#include "crypto.hpp"
#include "error.hpp"

// A boxed member converts to a value as what it holds, not as a range.
template <class C>
struct nlohmann::adl_serializer<tb::Sparse<C>> {
    template <class J>
    static void to_json(J& j, const tb::Sparse<C>& s) {
        j = s.get();
    }
};
template <class T>
struct nlohmann::adl_serializer<tb::Boxed<T>> {
    template <class J>
    static void to_json(J& j, const tb::Boxed<T>& b) {
        if (b) j = *b;
        else j = nullptr;
    }
};

namespace tb::json {

using Value = nlohmann::json;
// Where records are written: wiping memory, so neither a regrowth nor the
// final buffer leaves a copy of a secret member in freed memory.
using Out = crypto::SecretString;

// Any JSON text; a repeated member keeps its last value. A text of more than
// `max_values` values and member names fails with "more than {n} values"
// before they take memory.
Result<Value> parse(std::string_view text, std::size_t max_values = std::size_t(-1));
// Whether a read failed for its budget rather than for its text.
bool over_budget(const Error& e);
// Compact text of a value, object keys in ascending byte order at every
// depth, non-ASCII written unescaped.
std::string dump(const Value& v);
// Appends a JSON string literal with the fixed escape set.
void write_string(Out& out, std::string_view s);

// Errors of the JSON kind in the reader's own phrasing.
Error error(std::string text);
Error type_error(const Value& got, std::string_view expected);
Error missing_field(std::string_view key);
Error duplicate_field(std::string_view key);
// A tag outside its list: "unknown variant `x`, expected `a`", "… expected
// `a` or `b`", or "… expected one of `a`, `b`, `c`".
Error unknown_variant(std::string_view tag, std::span<const std::string_view> expected);
// The words for a value in a type error: "null", "string \"x\"", "map", ...
std::string describe(const Value& v);

class Cursor;

template <class T, class = void>
struct Codec;

template <class T>
concept Record = requires { T::json_fields(); T::json_name; };

enum class Mode : std::uint8_t {
    required,       // must be present and of its kind
    optional,       // absent or null reads as none; none writes null
    optional_omit,  // absent or null reads as none; none is left out
    fallback,       // absent reads as the member's default; null refused
    fallback_omit,  // as fallback; an empty value is left out
};

template <class R, class M, class C>
struct Field {
    std::string_view key;
    M R::*member;
    Mode mode;
};

// Members not named by the record, kept as read and written back after the
// named ones.
template <class R>
struct Rest {
    Value R::*member;
};

template <class C = void, class R, class M>
constexpr auto req(std::string_view key, M R::*m) {
    return Field<R, M, std::conditional_t<std::is_void_v<C>, Codec<M>, C>>{key, m, Mode::required};
}
template <class C = void, class R, class M>
constexpr auto opt(std::string_view key, M R::*m) {
    return Field<R, M, std::conditional_t<std::is_void_v<C>, Codec<M>, C>>{key, m, Mode::optional};
}
template <class C = void, class R, class M>
constexpr auto opt_omit(std::string_view key, M R::*m) {
    return Field<R, M, std::conditional_t<std::is_void_v<C>, Codec<M>, C>>{key, m, Mode::optional_omit};
}
template <class C = void, class R, class M>
constexpr auto def(std::string_view key, M R::*m) {
    return Field<R, M, std::conditional_t<std::is_void_v<C>, Codec<M>, C>>{key, m, Mode::fallback};
}
template <class C = void, class R, class M>
constexpr auto def_omit(std::string_view key, M R::*m) {
    return Field<R, M, std::conditional_t<std::is_void_v<C>, Codec<M>, C>>{key, m, Mode::fallback_omit};
}
template <class R>
constexpr auto rest(Value R::*m) {
    return Rest<R>{m};
}

// Declared for every record; the functions are defined in record_codec.hpp
// and instantiated once in the module that owns the record:
//   template struct tb::json::Codec<secrets::EnvData>;
template <Record R>
struct Codec<R> {
    static Result<R> read(Cursor& c);
    static void write(Out& out, const R& r);
    static Value value(const R& r);
};

// A member kept as raw JSON (owned by another module, or free-form).
template <>
struct Codec<Value> {
    static Result<Value> read(Cursor& c);
    static void write(Out& out, const Value& v);
    static Value value(const Value& v) { return v; }
};

// ---- entry points ----

namespace detail {
// Reads the value at the cursor into a std::optional<T> at `out`.
using ReadFn = bool (*)(Cursor& c, void* out, std::optional<Error>& err);
template <class T>
bool read_into(Cursor& c, void* out, std::optional<Error>& err) {
    auto r = Codec<T>::read(c);
    if (!r) {
        err = std::move(r).error();
        return false;
    }
    static_cast<std::optional<T>*>(out)->emplace(std::move(*r));
    return true;
}
// The shared readers (json.cpp); `positions` adds where in the text a
// reading error was found.
std::optional<Error> read_text(std::string_view text, bool positions, void* out, ReadFn read);
std::optional<Error> read_value(const Value& v, void* out, ReadFn read);

template <class T>
Result<T> finish(std::optional<T>& out, std::optional<Error>& err) {
    if (err) return std::unexpected(std::move(*err));
    return std::move(*out);
}
}  // namespace detail

// Reads T from JSON text.
template <class T>
Result<T> from_text(std::string_view text) {
    std::optional<T> out;
    auto err = detail::read_text(text, false, &out, &detail::read_into<T>);
    return detail::finish(out, err);
}

// Reads a reply body as from_text; a reading error also says where in the
// body it was found (" at line L column C").
template <class T>
Result<T> from_body(std::string_view text) {
    std::optional<T> out;
    auto err = detail::read_text(text, true, &out, &detail::read_into<T>);
    return detail::finish(out, err);
}

template <class T>
Result<T> from_value(const Value& v) {
    std::optional<T> out;
    auto err = detail::read_value(v, &out, &detail::read_into<T>);
    return detail::finish(out, err);
}

// Compact text, record members in declared order, into wiping memory: the
// form for anything that holds a secret.
template <class T>
void write_text(Out& out, const T& v) {
    Codec<T>::write(out, v);
}

// Appends a record's members without its braces, after a '{' or after other
// members, for records whose JSON sits flat in another object.
template <class T>
void append_members(Out& out, const T& v) {
    std::size_t at = out.size();
    if (out.back() != '{') out += ',';
    std::size_t open = out.size();
    Codec<T>::write(out, v);
    if (out.size() - open <= 2) {
        out.resize(at);
        return;
    }
    out.erase(open, 1);
    out.pop_back();
}

// The same as plain text, for bodies and texts with nothing secret in them.
template <class T>
std::string to_text(const T& v) {
    Out out;
    Codec<T>::write(out, v);
    return std::string(out.view());
}

// A JSON value for command results (object keys then sort themselves).
template <class T>
Value to_value(const T& v) {
    return Codec<T>::value(v);
}

}  // namespace tb::json

// Base64url forms of byte members, as named in json_fields():
// req<b64::bytes>("sig", &DeviceCert::sig). Defined in record_codec.hpp.
namespace tb::b64 {
struct bytes;
struct arr32;
}  // namespace tb::b64
