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
// "missing field `x`" and, for records read from text, a repeated one with
// "duplicate field `x`"; optional members read absent and null alike. Writing
// gives compact JSON in declared order. Members may name their own codec:
// req<b64::bytes>("sig", &DeviceCert::sig).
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

#include "error.hpp"
#include "time.hpp"

namespace tb::json {

using Value = nlohmann::json;

// Any JSON text; a repeated member keeps its last value.
Result<Value> parse(std::string_view text);
// Compact text of a value, object keys in ascending byte order at every
// depth, non-ASCII written unescaped.
std::string dump(const Value& v);
// Appends a JSON string literal with the fixed escape set.
void write_string(std::string& out, std::string_view s);

// Errors of the JSON kind in the reader's own phrasing.
Error error(std::string text);
Error type_error(const Value& got, std::string_view expected);
Error missing_field(std::string_view key);
Error duplicate_field(std::string_view key);
// The words for a value in a type error: "null", "string \"x\"", "map", ...
std::string describe(const Value& v);

namespace detail {
// Member under which parse_marked() lists the keys an object repeated.
inline constexpr std::string_view dup_key{"\0tb-dup", 7};
Result<Value> parse_marked(std::string_view text);
bool has_dup(const Value& object, std::string_view key);
// Member under which parse_ordered() lists an object's keys in the order of
// the text: [end line, end column, [key, key line, key column, value line,
// value column(, first value of a repeated key)]...]; lines are 0 without positions.
inline constexpr std::string_view order_key{"\0tb-ord", 7};
struct Ordered {
    Value value;
    std::size_t line = 0, column = 0;  // where the value ends
};
Result<Ordered> parse_ordered(std::string_view text, bool positions);
// A JSON error with " at line L column C" added, unless it has a place already.
Error at(Error e, std::size_t line, std::size_t column);
// Removes the duplicate lists, at every depth, from a value kept raw.
void strip_marks(Value& v);
void write_value(std::string& out, const Value& v);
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
    static Result<std::string> read(const Value& v) {
        if (!v.is_string()) return std::unexpected(type_error(v, "a string"));
        return v.get<std::string>();
    }
    static void write(std::string& out, const std::string& s) { write_string(out, s); }
    static Value value(const std::string& s) { return s; }
};

template <>
struct Codec<bool> {
    static Result<bool> read(const Value& v) {
        if (!v.is_boolean()) return std::unexpected(type_error(v, "a boolean"));
        return v.get<bool>();
    }
    static void write(std::string& out, bool b) { out += b ? "true" : "false"; }
    static Value value(bool b) { return b; }
};

std::string_view int_name(bool is_signed, std::size_t size);
// "invalid value: string \"x\", expected u32" for a map key.
std::string fmt_key_error(const std::string& key, std::string_view expected);
Error int_range_error(const Value& v, std::string_view expected);

template <class T>
struct Codec<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> {
    static Result<T> read(const Value& v) {
        auto name = int_name(std::is_signed_v<T>, sizeof(T));
        if (v.is_number_unsigned()) {
            auto u = v.get<std::uint64_t>();
            if (u > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
                return std::unexpected(int_range_error(v, name));
            return static_cast<T>(u);
        }
        if (v.is_number_integer()) {
            auto i = v.get<std::int64_t>();
            if constexpr (std::is_unsigned_v<T>) {
                if (i < 0 || static_cast<std::uint64_t>(i) > std::numeric_limits<T>::max())
                    return std::unexpected(int_range_error(v, name));
            } else {
                if (i < std::numeric_limits<T>::min() || i > std::numeric_limits<T>::max())
                    return std::unexpected(int_range_error(v, name));
            }
            return static_cast<T>(i);
        }
        return std::unexpected(type_error(v, name));
    }
    static void write(std::string& out, T n) { out += std::to_string(n); }
    static Value value(T n) { return n; }
};

template <>
struct Codec<double> {
    static Result<double> read(const Value& v) {
        if (!v.is_number()) return std::unexpected(type_error(v, "f64"));
        return v.get<double>();
    }
    static void write(std::string& out, double d) { out += Value(d).dump(); }
    static Value value(double d) { return d; }
};

// A member kept as raw JSON (owned by another module, or free-form).
template <>
struct Codec<Value> {
    static Result<Value> read(const Value& v) {
        Value copy = v;
        detail::strip_marks(copy);
        return copy;
    }
    static void write(std::string& out, const Value& v) { detail::write_value(out, v); }
    static Value value(const Value& v) { return v; }
};

template <>
struct Codec<Time> {
    static Result<Time> read(const Value& v);
    static void write(std::string& out, const Time& t) { write_string(out, t.rfc3339()); }
    static Value value(const Time& t) { return t.rfc3339(); }
};

template <class T>
struct Codec<std::optional<T>> {
    static Result<std::optional<T>> read(const Value& v) {
        if (v.is_null()) return std::optional<T>{};
        auto r = Codec<T>::read(v);
        if (!r) return std::unexpected(std::move(r).error());
        return std::optional<T>{std::move(*r)};
    }
    static void write(std::string& out, const std::optional<T>& o) {
        if (o) Codec<T>::write(out, *o);
        else out += "null";
    }
    static Value value(const std::optional<T>& o) { return o ? Codec<T>::value(*o) : Value(nullptr); }
};

template <class T>
struct Codec<std::vector<T>> {
    static Result<std::vector<T>> read(const Value& v) {
        if (!v.is_array()) return std::unexpected(type_error(v, "a sequence"));
        std::vector<T> out;
        out.reserve(v.size());
        for (const auto& e : v) {
            auto r = Codec<T>::read(e);
            if (!r) return std::unexpected(std::move(r).error());
            out.push_back(std::move(*r));
        }
        return out;
    }
    static void write(std::string& out, const std::vector<T>& xs) {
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
    static Result<K> read(const std::string& s) { return K::parse(s); }
    static std::string write(const K& k) { return k.to_string(); }
};
// Unsigned numbers as decimal digits only: no sign, no blanks, within range.
template <class K>
    requires(std::is_unsigned_v<K> && !std::is_same_v<K, bool>)
struct KeyCodec<K> {
    static Result<K> read(const std::string& s) {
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
            return std::unexpected(Error(Error::Other, fmt_key_error(s, int_name(false, sizeof(K)))));
        return static_cast<K>(n);
    }
    static std::string write(K k) { return std::to_string(k); }
};
template <>
struct KeyCodec<std::string> {
    static Result<std::string> read(const std::string& s) { return s; }
    static const std::string& write(const std::string& k) { return k; }
};

template <class K, class T, class Cmp>
struct Codec<std::map<K, T, Cmp>> {
    using Map = std::map<K, T, Cmp>;
    static Result<Map> read(const Value& v) {
        if (!v.is_object()) return std::unexpected(type_error(v, "a map"));
        Map out;
        for (auto it = v.begin(); it != v.end(); ++it) {
            if (it.key() == detail::dup_key || it.key() == detail::order_key) continue;
            auto k = KeyCodec<K>::read(it.key());
            if (!k) return std::unexpected(error(k.error().text()));
            auto val = Codec<T>::read(it.value());
            if (!val) return std::unexpected(std::move(val).error());
            out.emplace(std::move(*k), std::move(*val));
        }
        return out;
    }
    // Entries in the map's own order (raw id bytes for id keys).
    static void write(std::string& out, const Map& m) {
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

template <class R, class M, class C>
bool written(const Field<R, M, C>& f, const R& r) {
    if (f.mode == Mode::optional_omit || f.mode == Mode::fallback_omit) return !is_empty(r.*f.member);
    return true;
}

template <class R, class M, class C>
void write_field(std::string& out, bool& first, const R& r, const Field<R, M, C>& f) {
    if (!written(f, r)) return;
    if (!first) out += ',';
    first = false;
    write_string(out, f.key);
    out += ':';
    C::write(out, r.*f.member);
}

template <class R>
void write_field(std::string& out, bool& first, const R& r, const Rest<R>& f) {
    const Value& extra = r.*f.member;
    if (!extra.is_object()) return;
    for (auto it = extra.begin(); it != extra.end(); ++it) {
        if (!first) out += ',';
        first = false;
        write_string(out, it.key());
        out += ':';
        write_value(out, it.value());
    }
}

template <class R, class M, class C>
void value_field(Value& o, const R& r, const Field<R, M, C>& f) {
    if (written(f, r)) o[std::string(f.key)] = C::value(r.*f.member);
}

template <class R>
void value_field(Value& o, const R& r, const Rest<R>& f) {
    const Value& extra = r.*f.member;
    if (!extra.is_object()) return;
    for (auto it = extra.begin(); it != extra.end(); ++it) o[it.key()] = it.value();
}

template <class R, class M, class C>
bool names(const Field<R, M, C>& f, std::string_view key) {
    return f.key == key;
}
template <class R>
bool names(const Rest<R>&, std::string_view) {
    return false;
}

template <class R, class M, class C>
void read_value(const Value& v, R& r, const Field<R, M, C>& f, std::optional<Error>& err) {
    if ((f.mode == Mode::optional || f.mode == Mode::optional_omit) && v.is_null()) {
        r.*f.member = M{};
        return;
    }
    auto got = C::read(v);
    if (!got) err = std::move(got).error();
    else r.*f.member = std::move(*got);
}
template <class R>
void read_value(const Value&, R&, const Rest<R>&, std::optional<Error>&) {}

template <class R, class M, class C>
void read_field(const Value& o, R& r, const Field<R, M, C>& f, std::optional<Error>& err) {
    if (err) return;
    auto it = o.find(f.key);
    if (it == o.end()) return;
    if (has_dup(o, f.key)) {
        err = duplicate_field(f.key);
        return;
    }
    read_value(*it, r, f, err);
}

template <class R>
void read_field(const Value&, R&, const Rest<R>&, std::optional<Error>&) {}

template <class R, class M, class C>
void check_missing(const Value& o, const Field<R, M, C>& f, std::optional<Error>& err) {
    if (!err && f.mode == Mode::required && !o.contains(f.key)) err = missing_field(f.key);
}
template <class R>
void check_missing(const Value&, const Rest<R>&, std::optional<Error>&) {}

// Reads the members in the order of the text, so the first fault in the text
// is the one reported; then the first missing member in declared order.
template <class R, class Fs>
void read_in_order(const Value& o, const Value& order, R& r, const Fs& fields, std::optional<Error>& err) {
    constexpr std::size_t n = std::tuple_size_v<Fs>;
    std::array<bool, n> seen{};
    auto pos = [](const Value& a, std::size_t i) { return a[i].template get<std::size_t>(); };
    for (std::size_t i = 2; i < order.size() && !err; ++i) {
        const Value& e = order[i];
        const auto& key = e[0].template get_ref<const std::string&>();
        auto one = [&]<std::size_t I>(std::integral_constant<std::size_t, I>) {
            const auto& f = std::get<I>(fields);
            if (!names(f, key)) return false;
            if (seen[I]) {
                err = at(duplicate_field(key), pos(e, 1), pos(e, 2));
                return true;
            }
            seen[I] = true;
            auto it = o.find(key);
            read_value(e.size() > 5 ? e[5] : *it, r, f, err);
            if (err) err = at(std::move(*err), pos(e, 3), pos(e, 4));
            return true;
        };
        [&]<std::size_t... I>(std::index_sequence<I...>) {
            (one(std::integral_constant<std::size_t, I>{}) || ...);
        }(std::make_index_sequence<n>{});
    }
    if (err) return;
    std::apply([&](const auto&... f) { (check_missing(o, f, err), ...); }, fields);
    if (err) err = at(std::move(*err), pos(order, 0), pos(order, 1));
}

template <class R, class M, class C, class Fs>
void fill_rest(const Value&, R&, const Field<R, M, C>&, const Fs&) {}

template <class R, class Fs>
void fill_rest(const Value& o, R& r, const Rest<R>& f, const Fs& fields) {
    Value extra = Value::object();
    for (auto it = o.begin(); it != o.end(); ++it) {
        if (it.key() == dup_key || it.key() == order_key) continue;
        bool known = std::apply([&](const auto&... g) { return (names(g, it.key()) || ...); }, fields);
        if (known) continue;
        Value v = it.value();
        strip_marks(v);
        extra[it.key()] = std::move(v);
    }
    r.*f.member = std::move(extra);
}

}  // namespace detail

template <Record R>
struct Codec<R> {
    static Result<R> read(const Value& v) {
        if (!v.is_object()) return std::unexpected(type_error(v, "struct " + std::string(R::json_name)));
        R r{};
        std::optional<Error> err;
        constexpr auto fields = R::json_fields();
        if (auto order = v.find(detail::order_key); order != v.end()) {
            detail::read_in_order(v, *order, r, fields, err);
        } else {
            std::apply([&](const auto&... f) { (detail::read_field(v, r, f, err), ...); }, fields);
            std::apply([&](const auto&... f) { (detail::check_missing(v, f, err), ...); }, fields);
        }
        if (err) return std::unexpected(std::move(*err));
        std::apply([&](const auto&... f) { (detail::fill_rest(v, r, f, fields), ...); }, fields);
        return r;
    }
    static void write(std::string& out, const R& r) {
        out += '{';
        bool first = true;
        std::apply([&](const auto&... f) { (detail::write_field(out, first, r, f), ...); }, R::json_fields());
        out += '}';
    }
    static Value value(const R& r) {
        Value o = Value::object();
        std::apply([&](const auto&... f) { (detail::value_field(o, r, f), ...); }, R::json_fields());
        return o;
    }
};

// ---- entry points ----

namespace detail {
// A refused text is read once more with its keys in text order, so that the
// first fault in the text is the one reported (and, with positions, where).
template <class T>
Result<T> read_text(std::string_view text, bool positions) {
    auto v = parse_marked(text);
    if (!v) return std::unexpected(std::move(v).error());
    auto r = Codec<T>::read(*v);
    if (r) return r;
    auto o = parse_ordered(text, positions);
    if (!o) return std::unexpected(std::move(o).error());
    auto again = Codec<T>::read(o->value);
    if (again) return std::unexpected(std::move(r).error());
    return std::unexpected(at(std::move(again).error(), o->line, o->column));
}
}  // namespace detail

// Reads T from JSON text; records read this way also refuse repeated members.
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
    return Codec<T>::read(v);
}

// Compact text, record members in declared order.
template <class T>
std::string to_text(const T& v) {
    std::string out;
    Codec<T>::write(out, v);
    return out;
}

// A JSON value for command results (object keys then sort themselves).
template <class T>
Value to_value(const T& v) {
    return Codec<T>::value(v);
}

}  // namespace tb::json
