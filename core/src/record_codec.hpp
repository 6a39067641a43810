// The record codec's definitions: a table of member functions per record,
// run by the shared loops in json.cpp. A module that owns records declares
// them in its header after the records,
//   namespace tb::json { extern template struct Codec<mine::Record>; }
// and instantiates them once in its .cpp,
//   namespace tb::json { template struct Codec<mine::Record>; }
#pragma once

#include "b64.hpp"
#include "ids.hpp"
#include "json.hpp"

namespace tb::json {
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
