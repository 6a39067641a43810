// The record codec's definitions: a table of member functions per record,
// run by the shared loops in json.cpp. A module that owns records declares
// them in its header after the records,
//   namespace tb::json { extern template struct Codec<mine::Record>; }
// and instantiates them once in its .cpp,
//   namespace tb::json { template struct Codec<mine::Record>; }
#pragma once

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
