// The record layer's machinery: the token list and cursor, the codecs of
// plain kinds, and the record codec's definitions (a table
// of member functions per record, run by the shared loops in json.cpp).
// A module that owns records declares them in its header after the records,
//   namespace tb::json { extern template struct Codec<mine::Record>; }
// and instantiates them once in its .cpp,
//   namespace tb::json { template struct Codec<mine::Record>; }
#pragma once

#include <array>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <tuple>
#include <vector>

#include "b64.hpp"
#include "boxed.hpp"
#include "ids.hpp"
#include "json.hpp"
#include "time.hpp"

namespace tb::json {

// ---- the token list ----

enum class Kind : std::uint8_t { null, boolean, integer, unsigned_integer, floating, string, key, array, object, end };

// One token as readers see it.
struct Token {
    Kind kind = Kind::null;
    bool owned = false;      // string, key: held by the tape rather than the text
    std::uint32_t size = 0;  // string, key: bytes; array, object: tokens up to its end token
    union {
        std::size_t at = 0;  // string, key: offset in the text or in the tape's own store
        std::int64_t i;
        std::uint64_t u;
        double d;
        bool b;
    };
};

// A JSON text as its tokens in text order, read in one pass: strict UTF-8,
// at most 128 levels deep, one value with nothing but blanks after it.
// Tokens are packed in 8 bytes and kept in fixed blocks, and strings that
// held escapes in fixed wiping blocks, so the tape never regrows and stays
// small beside the records read from it.
class Tape {
public:
    // A syntax error says where (" at line L column C").
    // More than `max_values` values and member names is an error too.
    static Result<Tape> read(std::string_view text, std::size_t max_values = std::size_t(-1));
    // A value already parsed; its strings are copied.
    static Tape of(const Value& v);

    std::string_view text() const { return text_; }
    std::size_t size() const { return count_; }
    Kind kind(std::size_t i) const { return static_cast<Kind>(cell(i).word & kind_mask); }
    Token token(std::size_t i) const;
    std::string_view str(std::size_t i) const;
    // The last token of the value at token i (its end token for a container).
    std::size_t last(std::size_t i) const {
        auto k = kind(i);
        return k == Kind::array || k == Kind::object ? i + cell(i).at : i;
    }

private:
    friend class TapeBuilder;
    struct Cell {
        std::uint32_t at;    // string: offset (or index in nums_ of offset and size); number: index
                             // in nums_; boolean: value; array, object: tokens up to its end
        std::uint32_t word;  // kind, owned bit, string size
    };
    static constexpr std::uint32_t kind_mask = 0xF, owned_bit = 0x10, size_shift = 5;
    static constexpr std::uint32_t long_size = 0xFFFFFFFFu >> size_shift;  // size is in nums_
    static constexpr std::size_t cell_shift = 12, own_shift = 16;

    const Cell& cell(std::size_t i) const { return cells_[i >> cell_shift][i & ((1u << cell_shift) - 1)]; }
    Cell& cell(std::size_t i) { return cells_[i >> cell_shift][i & ((1u << cell_shift) - 1)]; }

    std::string_view text_;
    std::size_t count_ = 0;
    std::vector<std::unique_ptr<Cell[]>> cells_;
    std::vector<std::uint64_t> nums_;
    // Strings that held escapes: each in one block, at block << own_shift +
    // offset; a string longer than a block has blocks of its own.
    std::vector<std::vector<char, crypto::Wiping<char>>> own_;
};

// Where a reader stands in a tape. Codecs read the value at the cursor and,
// on success, leave the cursor after it; after a failure the cursor is spent.
class Cursor {
public:
    static constexpr std::size_t none = std::numeric_limits<std::size_t>::max();

    explicit Cursor(const Tape& tape, std::size_t* fault = nullptr) : tape_(&tape), fault_(fault) {}

    Token token() const { return tape_->token(i_); }
    Kind kind() const { return tape_->kind(i_); }
    bool is(Kind k) const { return kind() == k; }
    bool is_number() const { return kind() >= Kind::integer && kind() <= Kind::floating; }
    std::string_view str() const { return tape_->str(i_); }
    std::size_t index() const { return i_; }
    // The last token of the value at the cursor (its end token for a container).
    std::size_t last() const { return tape_->last(i_); }
    // The number of values in the array at the cursor.
    std::size_t count() const {
        std::size_t n = 0;
        for (std::size_t i = i_ + 1; tape_->kind(i) != Kind::end; ++n) i = tape_->last(i) + 1;
        return n;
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
        const Token t = c.token();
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

template <>
struct Codec<Time> {
    static Result<Time> read(Cursor& c);
    static void write(Out& out, const Time& t);
    static Value value(const Time& t) { return t.rfc3339(); }
};

// Absent values: null reads as none, none writes null.
template <class O, class T>
struct OptionalCodec {
    static Result<O> read(Cursor& c) {
        if (c.is(Kind::null)) {
            c.next();
            return O{};
        }
        auto r = Codec<T>::read(c);
        if (!r) return std::unexpected(std::move(r).error());
        return O{std::move(*r)};
    }
    static void write(Out& out, const O& o) {
        if (o) Codec<T>::write(out, *o);
        else out += "null";
    }
    static Value value(const O& o) { return o ? Codec<T>::value(*o) : Value(nullptr); }
};

template <class T>
struct Codec<std::optional<T>> : OptionalCodec<std::optional<T>, T> {};
template <class T>
struct Codec<Boxed<T>> : OptionalCodec<Boxed<T>, T> {};
template <class C>
struct Codec<Sparse<C>> {
    static Result<Sparse<C>> read(Cursor& c) {
        auto r = Codec<C>::read(c);
        if (!r) return std::unexpected(std::move(r).error());
        return Sparse<C>(std::move(*r));
    }
    static void write(Out& out, const Sparse<C>& s) { Codec<C>::write(out, s.get()); }
    static Value value(const Sparse<C>& s) { return Codec<C>::value(s.get()); }
};

template <class T>
struct Codec<std::vector<T>> {
    static Result<std::vector<T>> read(Cursor& c) {
        if (!c.is(Kind::array)) return std::unexpected(type_error(c, "a sequence"));
        std::vector<T> out;
        out.reserve(c.count());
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
    // Entries in the order of the text; a repeated text key keeps its last
    // value. Keys read as ids or numbers have several spellings ("aeaq…" and
    // "AEAQ…" are one id), so a second one for a key already read is refused
    // rather than one entry dropped.
    static Result<Map> read(Cursor& c) {
        if (!c.is(Kind::object)) return std::unexpected(type_error(c, "a map"));
        Map out;
        c.next();
        while (!c.is(Kind::end)) {
            auto k = KeyCodec<K>::read(c.str());
            if (!k) return std::unexpected(error(k.error().text()));
            if constexpr (!std::is_same_v<K, std::string>) {
                if (out.contains(*k)) {
                    c.fault_at(c.index());
                    return std::unexpected(duplicate_field(c.str()));
                }
            }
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

namespace detail {

template <class F>
struct FieldTraits;
template <class R, class M, class C>
struct FieldTraits<Field<R, M, C>> {
    using Member = M;
    using Codec = C;
};

template <class R, std::size_t I>
inline constexpr auto field_at = std::get<I>(R::json_fields());

template <class R, std::size_t I>
bool read_member(Cursor& c, void* p, std::optional<Error>& err) {
    constexpr auto f = field_at<R, I>;
    using T = FieldTraits<std::remove_const_t<decltype(f)>>;
    using M = typename T::Member;
    M& m = static_cast<R*>(p)->*f.member;
    if ((f.mode == Mode::optional || f.mode == Mode::optional_omit) && c.is(Kind::null)) {
        m = M{};
        c.next();
        return true;
    }
    std::size_t end = c.last();
    auto got = T::Codec::read(c);
    if (!got) {
        err = std::move(got).error();
        c.fault_at(end);
        return false;
    }
    m = std::move(*got);
    return true;
}

template <class R, std::size_t I>
bool member_present(const void* p) {
    constexpr auto f = field_at<R, I>;
    if constexpr (f.mode == Mode::optional_omit || f.mode == Mode::fallback_omit)
        return !is_empty(static_cast<const R*>(p)->*f.member);
    else
        return true;
}

template <class R, std::size_t I>
void write_member(Out& out, const void* p) {
    constexpr auto f = field_at<R, I>;
    using T = FieldTraits<std::remove_const_t<decltype(f)>>;
    T::Codec::write(out, static_cast<const R*>(p)->*f.member);
}

template <class R, std::size_t I>
Value value_member(const void* p) {
    constexpr auto f = field_at<R, I>;
    using T = FieldTraits<std::remove_const_t<decltype(f)>>;
    return T::Codec::value(static_cast<const R*>(p)->*f.member);
}

template <class R, std::size_t I>
Value* rest_member(void* p) {
    return &(static_cast<R*>(p)->*field_at<R, I>.member);
}
template <class R, std::size_t I>
const Value* rest_member_of(const void* p) {
    return &(static_cast<const R*>(p)->*field_at<R, I>.member);
}

template <class R, std::size_t I>
constexpr FieldOps field_ops() {
    using F = std::remove_const_t<decltype(field_at<R, I>)>;
    if constexpr (std::is_same_v<F, Rest<R>>) {
        return FieldOps{{}, Mode::fallback, nullptr, nullptr, nullptr, nullptr, &rest_member<R, I>,
                        &rest_member_of<R, I>};
    } else {
        return FieldOps{field_at<R, I>.key,   field_at<R, I>.mode, &read_member<R, I>, &member_present<R, I>,
                        &write_member<R, I>, &value_member<R, I>, nullptr,            nullptr};
    }
}

template <class R, std::size_t... I>
constexpr auto field_table(std::index_sequence<I...>) {
    return std::array<FieldOps, sizeof...(I)>{field_ops<R, I>()...};
}

template <class R>
inline constexpr auto fields_of =
    field_table<R>(std::make_index_sequence<std::tuple_size_v<decltype(R::json_fields())>>{});

template <class R>
inline constexpr RecordOps record_of{R::json_name, fields_of<R>.data(), fields_of<R>.size()};

}  // namespace detail

template <Record R>
Result<R> Codec<R>::read(Cursor& c) {
    R r{};
    std::optional<Error> err;
    if (!detail::read_record(c, &r, detail::record_of<R>, err)) return std::unexpected(std::move(*err));
    return r;
}

template <Record R>
void Codec<R>::write(Out& out, const R& r) {
    detail::write_record(out, &r, detail::record_of<R>);
}

template <Record R>
Value Codec<R>::value(const R& r) {
    return detail::value_record(&r, detail::record_of<R>);
}

}  // namespace tb::json

// The JSON field forms every record uses for byte strings:
//   req<b64::bytes>("sig", &DeviceCert::sig)   // Bytes or SecretBytes
//   req<b64::arr32>("key", &Record::key)       // Key32 or std::array<uint8_t, 32>
namespace tb::b64 {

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
void write(json::Out& out, const M& m) {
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
    static void write(json::Out& out, const M& m) { detail::write(out, m); }
    template <class M>
    static json::Value value(const M& m) { return detail::value(m); }
};

// The same for a fixed 32-byte value; another length is "expected 32 bytes".
struct arr32 {
    static Result<detail::Decoded32> read(json::Cursor& c);
    template <class M>
    static void write(json::Out& out, const M& m) { detail::write(out, m); }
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
    static void write(Out& out, const crypto::Key32& k) { b64::arr32::write(out, k); }
    static Value value(const crypto::Key32& k) { return b64::arr32::value(k); }
};

}  // namespace tb::json

namespace tb {
namespace json {
// Identifiers are JSON strings; a bad text fails the read with the core
// error's text as the JSON message.
template <class Tag>
struct Codec<Id<Tag>> {
    static Result<Id<Tag>> read(Cursor& c) {
        if (!c.is(Kind::string)) return std::unexpected(type_error(c, "a string"));
        auto id = Id<Tag>::parse(c.str());
        if (!id) return std::unexpected(error(id.error().text()));
        c.next();
        return id;
    }
    static void write(Out& out, const Id<Tag>& id) {
        out += '"';
        ids::append(out, id.bytes);
        out += '"';
    }
    static Value value(const Id<Tag>& id) { return id.to_string(); }
};
}  // namespace json
}  // namespace tb
