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
// This header only declares records; the reader, the writer and the entry
// points (from_text, to_text, ...) are in record_codec.hpp, which modules that
// read or write records include.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <type_traits>

#include "crypto.hpp"
#include "error.hpp"

namespace tb::json {

using Value = nlohmann::json;
// Where records are written: wiping memory, so neither a regrowth nor the
// final buffer leaves a copy of a secret member in freed memory.
using Out = crypto::SecretString;

// Any JSON text; a repeated member keeps its last value.
Result<Value> parse(std::string_view text);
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

}  // namespace tb::json

// Base64url forms of byte members, as named in json_fields():
// req<b64::bytes>("sig", &DeviceCert::sig). Defined in record_codec.hpp.
namespace tb::b64 {
struct bytes;
struct arr32;
}  // namespace tb::b64
