// Reading a command's "params": single members, or the whole value as a record.
#pragma once

#include <fmt/format.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "failure.hpp"
#include "json.hpp"
#include "text.hpp"

namespace tb::service {

// The member when "params" is an object that has it, else none.
inline const json::Value* param(const json::Value& params, std::string_view key) {
    if (!params.is_object()) return nullptr;
    auto it = params.find(key);
    return it == params.end() ? nullptr : &*it;
}

// The member when it is a JSON string, else none.
inline const std::string* text_param(const json::Value& params, std::string_view key) {
    auto v = param(params, key);
    return v && v->is_string() ? &v->get_ref<const std::string&>() : nullptr;
}

// The member's text without white space at either end, when it is a
// string that is not blank; else none.
inline std::optional<std::string_view> trimmed_param(const json::Value& params, std::string_view key) {
    const std::string* t = text_param(params, key);
    if (!t) return std::nullopt;
    auto trimmed = text::trim(*t);
    if (trimmed.empty()) return std::nullopt;
    return trimmed;
}

// The member when it is a whole number from 0 up, else none. (A reader may
// hold a small one as a signed integer.)
inline std::optional<std::uint64_t> unsigned_param(const json::Value& params, std::string_view key) {
    auto v = param(params, key);
    if (!v || !v->is_number_integer()) return std::nullopt;
    if (v->is_number_unsigned()) return v->get<std::uint64_t>();
    auto n = v->get<std::int64_t>();
    return n >= 0 ? std::optional(static_cast<std::uint64_t>(n)) : std::nullopt;
}

// A command's parameters as the record R: an object by member names, an array
// by position in the record's member order.
template <json::Record R>
Outcome<R> p(const json::Value& params);

namespace detail {
template <class F>
std::string_view field_key(const F& f) {
    if constexpr (requires { f.key; }) return f.key;
    else return {};
}
}  // namespace detail

template <json::Record R>
Outcome<R> p(const json::Value& params) {
    const json::Value* v = &params;
    json::Value by_name;
    if (params.is_array()) {
        constexpr auto fields = R::json_fields();
        constexpr std::size_t count = std::tuple_size_v<decltype(fields)>;
        if (params.size() > count)
            return std::unexpected(Failure::plain(fmt::format("bad parameters: invalid length {}, expected struct {} with {} elements",
                                                              params.size(), R::json_name, count)));
        by_name = json::Value::object();
        std::size_t i = 0;
        std::apply(
            [&](const auto&... f) {
                ((i < params.size() && !detail::field_key(f).empty()
                      ? void(by_name[std::string(detail::field_key(f))] = params[i++])
                      : void()),
                 ...);
            },
            fields);
        v = &by_name;
    }
    auto r = json::from_value<R>(*v);
    if (!r) return std::unexpected(Failure::plain("bad parameters: " + r.error().message()));
    return std::move(*r);
}

}  // namespace tb::service
