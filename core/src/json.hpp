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
// Texts are read once into a flat token list (a Tape) and records are built
// from it through a Cursor; nothing a text spells reaches the reader's own
// bookkeeping.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "crypto.hpp"
#include "error.hpp"
#include "time.hpp"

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

// ---- the token list ----

enum class Kind : std::uint8_t { null, boolean, integer, unsigned_integer, floating, string, key, array, object, end };

struct Token {
    Kind kind = Kind::null;
    bool owned = false;      // string, key: held by the tape rather than the text
    std::uint32_t size = 0;  // string, key: bytes; array, object: tokens up to its end token
    union {
        std::size_t at = 0;  // string, key: offset in the text or in the tape's own buffer
        std::int64_t i;
        std::uint64_t u;
        double d;
        bool b;
    };
};

// A JSON text as its tokens in text order, read in one pass: strict UTF-8,
// at most 128 levels deep, one value with nothing but blanks after it.
struct Tape {
    std::string_view text;
    std::vector<Token> tokens;
    std::vector<char, crypto::Wiping<char>> own;  // strings that held escapes

    // A syntax error says where (" at line L column C").
    static Result<Tape> read(std::string_view text);
    // A value already parsed; its strings are copied.
    static Tape of(const Value& v);
    std::string_view str(const Token& t) const { return {(t.owned ? own.data() : text.data()) + t.at, t.size}; }
};

// Where a reader stands in a tape. Codecs read the value at the cursor and,
// on success, leave the cursor after it; after a failure the cursor is spent.
class Cursor {
public:
    static constexpr std::size_t none = std::numeric_limits<std::size_t>::max();

    explicit Cursor(const Tape& tape, std::size_t* fault = nullptr) : tape_(&tape), fault_(fault) {}

    const Token& token() const { return tape_->tokens[i_]; }
    Kind kind() const { return token().kind; }
    bool is(Kind k) const { return kind() == k; }
    bool is_number() const { return kind() >= Kind::integer && kind() <= Kind::floating; }
    std::string_view str() const { return tape_->str(token()); }
    std::size_t index() const { return i_; }
    // The last token of the value at the cursor (its end token for a container).
    std::size_t last() const {
        const auto& t = token();
        return t.kind == Kind::array || t.kind == Kind::object ? i_ + t.size : i_;
    }
    void next() { ++i_; }
    void skip() { i_ = last() + 1; }
    // The value at the cursor as a tree; the cursor moves after it.
    Value value();
    // Keeps token i as the place of the fault being reported, unless an inner
    // reader kept one already.
    void fault_at(std::size_t i) const {
        if (fault_ && *fault_ == none) *fault_ = i;
    }

private:
    const Tape* tape_;
    std::size_t* fault_;
    std::size_t i_ = 0;
};

std::string describe(const Cursor& c);
Error type_error(const Cursor& c, std::string_view expected);
// The same naming only the kind of value found, for members that hold secrets.
Error secret_type_error(const Cursor& c, std::string_view expected);

namespace detail {
// A JSON error with " at line L column C" added, where token `index` of the
// tape ends.
Error placed(Error e, const Tape& tape, std::size_t index);
void write_value(Out& out, const Value& v);
}  // namespace detail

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

template <class T>
bool is_empty(const T& v) {
    if constexpr (requires { v.has_value(); }) return !v.has_value();
    else if constexpr (requires { v.empty(); }) return v.empty();
    else if constexpr (std::is_same_v<T, bool>) return !v;
    else if constexpr (std::is_arithmetic_v<T>) return v == T{};
    else return v == T{};
}

// ---- codecs of plain kinds ----

template <>
struct Codec<std::string> {
    static Result<std::string> read(Cursor& c) {
        if (!c.is(Kind::string)) return std::unexpected(type_error(c, "a string"));
        std::string s(c.str());
        c.next();
        return s;
    }
    static void write(Out& out, const std::string& s) { write_string(out, s); }
    static Value value(const std::string& s) { return s; }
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
    static void write(Out& out, const crypto::SecretString& s) { write_string(out, s.view()); }
    static Value value(const crypto::SecretString& s) { return std::string(s.view()); }
};

template <>
struct Codec<bool> {
    static Result<bool> read(Cursor& c) {
        if (!c.is(Kind::boolean)) return std::unexpected(type_error(c, "a boolean"));
        bool b = c.token().b;
        c.next();
        return b;
    }
    static void write(Out& out, bool b) { out += b ? "true" : "false"; }
    static Value value(bool b) { return b; }
};

std::string_view int_name(bool is_signed, std::size_t size);
// "invalid value: string \"x\", expected u32" for a map key.
std::string fmt_key_error(const std::string& key, std::string_view expected);
Error int_range_error(const Cursor& c, std::string_view expected);
// Appends the decimal digits of n.
void write_int(Out& out, std::int64_t n);
void write_uint(Out& out, std::uint64_t n);

template <class T>
struct Codec<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> {
    static Result<T> read(Cursor& c) {
        auto name = int_name(std::is_signed_v<T>, sizeof(T));
        const Token& t = c.token();
        T out;
        if (t.kind == Kind::unsigned_integer || (t.kind == Kind::integer && t.i >= 0)) {
            auto u = t.kind == Kind::integer ? static_cast<std::uint64_t>(t.i) : t.u;
            if (u > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
                return std::unexpected(int_range_error(c, name));
            out = static_cast<T>(u);
        } else if (t.kind == Kind::integer) {
            if constexpr (std::is_unsigned_v<T>) {
                return std::unexpected(int_range_error(c, name));
            } else {
                if (t.i < std::numeric_limits<T>::min()) return std::unexpected(int_range_error(c, name));
                out = static_cast<T>(t.i);
            }
        } else {
            return std::unexpected(type_error(c, name));
        }
        c.next();
        return out;
    }
    static void write(Out& out, T n) {
        if constexpr (std::is_signed_v<T>) write_int(out, n);
        else write_uint(out, n);
    }
    static Value value(T n) { return n; }
};

template <>
struct Codec<double> {
    static Result<double> read(Cursor& c);
    static void write(Out& out, double d);
    static Value value(double d) { return d; }
};

// A member kept as raw JSON (owned by another module, or free-form).
template <>
struct Codec<Value> {
    static Result<Value> read(Cursor& c) { return c.value(); }
    static void write(Out& out, const Value& v) { detail::write_value(out, v); }
    static Value value(const Value& v) { return v; }
};

template <>
struct Codec<Time> {
    static Result<Time> read(Cursor& c);
    static void write(Out& out, const Time& t);
    static Value value(const Time& t) { return t.rfc3339(); }
};

template <class T>
struct Codec<std::optional<T>> {
    static Result<std::optional<T>> read(Cursor& c) {
        if (c.is(Kind::null)) {
            c.next();
            return std::optional<T>{};
        }
        auto r = Codec<T>::read(c);
        if (!r) return std::unexpected(std::move(r).error());
        return std::optional<T>{std::move(*r)};
    }
    static void write(Out& out, const std::optional<T>& o) {
        if (o) Codec<T>::write(out, *o);
        else out += "null";
    }
    static Value value(const std::optional<T>& o) { return o ? Codec<T>::value(*o) : Value(nullptr); }
};

template <class T>
struct Codec<std::vector<T>> {
    static Result<std::vector<T>> read(Cursor& c) {
        if (!c.is(Kind::array)) return std::unexpected(type_error(c, "a sequence"));
        std::vector<T> out;
        c.next();
        while (!c.is(Kind::end)) {
            auto r = Codec<T>::read(c);
            if (!r) return std::unexpected(std::move(r).error());
            out.push_back(std::move(*r));
        }
        c.next();
        return out;
    }
    static void write(Out& out, const std::vector<T>& xs) {
        out += '[';
        for (std::size_t i = 0; i < xs.size(); ++i) {
            if (i) out += ',';
            Codec<T>::write(out, xs[i]);
        }
        out += ']';
    }
    static Value value(const std::vector<T>& xs) {
        Value a = Value::array();
        for (const auto& x : xs) a.push_back(Codec<T>::value(x));
        return a;
    }
};

// Map keys: text itself, or any type with to_string() and parse(text).
template <class K>
struct KeyCodec {
    static Result<K> read(std::string_view s) { return K::parse(s); }
    static std::string write(const K& k) { return k.to_string(); }
};
// Unsigned numbers as decimal digits only: no sign, no blanks, within range.
template <class K>
    requires(std::is_unsigned_v<K> && !std::is_same_v<K, bool>)
struct KeyCodec<K> {
    static Result<K> read(std::string_view s) {
        std::uint64_t n = 0;
        bool ok = !s.empty() && s.size() <= 20;
        for (char ch : s) {
            if (!ok) break;
            ok = ch >= '0' && ch <= '9';
            std::uint64_t d = static_cast<std::uint64_t>(ch - '0');
            if (ok && n > (std::numeric_limits<std::uint64_t>::max() - d) / 10) ok = false;
            if (ok) n = n * 10 + d;
        }
        if (!ok || n > std::numeric_limits<K>::max())
            return std::unexpected(Error(Error::Kind::Other, fmt_key_error(std::string(s), int_name(false, sizeof(K)))));
        return static_cast<K>(n);
    }
    static std::string write(K k) { return std::to_string(k); }
};
template <>
struct KeyCodec<std::string> {
    static Result<std::string> read(std::string_view s) { return std::string(s); }
    static const std::string& write(const std::string& k) { return k; }
};

template <class K, class T, class Cmp>
struct Codec<std::map<K, T, Cmp>> {
    using Map = std::map<K, T, Cmp>;
    // Entries in the order of the text; a repeated key keeps its last value.
    static Result<Map> read(Cursor& c) {
        if (!c.is(Kind::object)) return std::unexpected(type_error(c, "a map"));
        Map out;
        c.next();
        while (!c.is(Kind::end)) {
            auto k = KeyCodec<K>::read(c.str());
            if (!k) return std::unexpected(error(k.error().text()));
            c.next();
            auto val = Codec<T>::read(c);
            if (!val) return std::unexpected(std::move(val).error());
            out.insert_or_assign(std::move(*k), std::move(*val));
        }
        c.next();
        return out;
    }
    // Entries in the map's own order (raw id bytes for id keys).
    static void write(Out& out, const Map& m) {
        out += '{';
        bool first = true;
        for (const auto& [k, val] : m) {
            if (!first) out += ',';
            first = false;
            write_string(out, KeyCodec<K>::write(k));
            out += ':';
            Codec<T>::write(out, val);
        }
        out += '}';
    }
    static Value value(const Map& m) {
        Value o = Value::object();
        for (const auto& [k, val] : m) o[KeyCodec<K>::write(k)] = Codec<T>::value(val);
        return o;
    }
};

// ---- records ----

namespace detail {

// One member of a record, as functions over the record's address: the
// reader's loop and the writer run over a table of these, so each record's
// codec is instantiated once, in the record's own module.
struct FieldOps {
    std::string_view key;
    Mode mode;
    // Reads the value at the cursor into the member; on a fault sets `err`
    // and places it where the value ends.
    bool (*read)(Cursor& c, void* r, std::optional<Error>& err);
    // Whether the member is written at all.
    bool (*present)(const void* r);
    void (*write)(Out& out, const void* r);
    Value (*value)(const void* r);
    // Set for the member that keeps unknown members (no key of its own).
    Value* (*rest)(void* r);
    const Value* (*rest_of)(const void* r);
};

struct RecordOps {
    std::string_view name;
    const FieldOps* fields;
    std::size_t count;
};

// The shared loops (json.cpp).
bool read_record(Cursor& c, void* r, const RecordOps& ops, std::optional<Error>& err);
void write_record(Out& out, const void* r, const RecordOps& ops);
Value value_record(const void* r, const RecordOps& ops);

}  // namespace detail

// Declared for every record; the functions are defined in record_codec.hpp
// and instantiated once in the module that owns the record:
//   template struct tb::json::Codec<secrets::EnvData>;
template <Record R>
struct Codec<R> {
    static Result<R> read(Cursor& c);
    static void write(Out& out, const R& r);
    static Value value(const R& r);
};

// ---- entry points ----

namespace detail {
template <class T>
Result<T> read_text(std::string_view text, bool positions) {
    auto tape = Tape::read(text);
    if (!tape) return std::unexpected(std::move(tape).error());
    std::size_t fault = Cursor::none;
    Cursor c(*tape, &fault);
    auto r = Codec<T>::read(c);
    if (r || !positions) return r;
    if (fault == Cursor::none) fault = tape->tokens.size() - 1;
    return std::unexpected(placed(std::move(r).error(), *tape, fault));
}
}  // namespace detail

// Reads T from JSON text.
template <class T>
Result<T> from_text(std::string_view text) {
    return detail::read_text<T>(text, false);
}

// Reads a reply body as from_text; a reading error also says where in the
// body it was found (" at line L column C").
template <class T>
Result<T> from_body(std::string_view text) {
    return detail::read_text<T>(text, true);
}

template <class T>
Result<T> from_value(const Value& v) {
    Tape tape = Tape::of(v);
    Cursor c(tape);
    return Codec<T>::read(c);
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

// The record codec's definitions; records whose header declares their codec
// `extern template` are instantiated only in their own module.
#include "record_codec.hpp"
