// Reading what a call returned in a way that fails the test with a message
// instead of reading past the end or an error that isn't there.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <source_location>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

#include "error.hpp"

namespace tb::testing {

namespace detail {

inline std::string where(const std::source_location& at) {
    return std::string(at.file_name()) + ":" + std::to_string(at.line());
}

template <class E>
const E& no_error() {
    static const E none = [] {
        if constexpr (std::is_constructible_v<E, Error>) return E(Error(Error::Kind::Other, "<no error>"));
        else if constexpr (std::is_constructible_v<E, std::string>) return E(std::string("<no error>"));
        else return E{};
    }();
    return none;
}

}  // namespace detail

// The error of a result that should have failed. A success fails the test
// and yields an error whose text reads "<no error>".
template <class R>
const typename std::remove_cvref_t<R>::error_type& error_in(
    const R& r, std::source_location at = std::source_location::current()) {
    using E = typename std::remove_cvref_t<R>::error_type;
    if (!r.has_value()) return r.error();
    ADD_FAILURE_AT(at.file_name(), at.line()) << "expected an error, the call succeeded";
    return detail::no_error<E>();
}

// Element i of a container, ending the test when there are fewer: the
// exception's text names the index, the size and the place.
template <class C>
decltype(auto) element_at(C&& c, std::size_t i, std::source_location at = std::source_location::current()) {
    const auto n = static_cast<std::size_t>(c.size());
    if (i >= n)
        throw std::out_of_range(detail::where(at) + ": wanted element " + std::to_string(i) + " of " +
                                std::to_string(n));
    return c[i];
}

template <class C>
decltype(auto) first_of(C&& c, std::source_location at = std::source_location::current()) {
    return element_at(std::forward<C>(c), 0, at);
}

template <class C>
decltype(auto) last_of(C&& c, std::source_location at = std::source_location::current()) {
    const auto n = static_cast<std::size_t>(c.size());
    return element_at(std::forward<C>(c), n == 0 ? 0 : n - 1, at);
}

}  // namespace tb::testing
