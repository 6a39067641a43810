// Records that are one of several kinds, tagged inside the object by "op":
// {"op":"add","file_id":…}. The wrapper `W` holds the kinds as `W::Variant`
// in its member `v`; each kind is a record with `static constexpr op`, the
// text of its tag. The tag is written first, then the kind's own members.
// A record family tagged by another member name passes it as `key`.
#pragma once

#include <fmt/format.h>

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "record_codec.hpp"

namespace tb::json::tagged {

template <class W>
Result<W> read(Cursor& c, std::string_view type_name, std::string_view key = "op") {
    using V = typename W::Variant;
    if (!c.is(Kind::object)) return std::unexpected(type_error(c, type_name));
    // Find the tag first; the kind then reads the whole object, and skips
    // the tag as a member it does not name.
    std::optional<Cursor> tag;
    bool repeated = false;
    Cursor at = c;
    at.next();
    while (!at.is(Kind::end)) {
        const bool is_tag = at.str() == key;
        at.next();
        if (is_tag) {
            if (tag) repeated = true;
            else tag = at;
        }
        at.skip();
    }
    if (!tag) return std::unexpected(missing_field(key));
    if (repeated) return std::unexpected(duplicate_field(key));
    if (!tag->is(Kind::string)) return std::unexpected(type_error(*tag, "a string"));
    std::string name(tag->str());
    std::optional<Result<W>> found;
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        auto one = [&]<class Alt>(std::type_identity<Alt>) {
            if (found || Alt::op != name) return;
            auto r = Codec<Alt>::read(c);
            if (!r) found.emplace(std::unexpected(std::move(r).error()));
            else found.emplace(W(std::move(*r)));
        };
        (one(std::type_identity<std::variant_alternative_t<I, V>>{}), ...);
    }(std::make_index_sequence<std::variant_size_v<V>>{});
    if (!found) {
        const auto ops = []<std::size_t... I>(std::index_sequence<I...>) {
            return std::array<std::string_view, sizeof...(I)>{std::variant_alternative_t<I, V>::op...};
        }(std::make_index_sequence<std::variant_size_v<V>>{});
        return std::unexpected(unknown_variant(name, ops));
    }
    return std::move(*found);
}

template <class W>
void write(Out& out, const W& w, std::string_view key = "op") {
    std::visit(
        [&](const auto& o) {
            using T = std::decay_t<decltype(o)>;
            out += '{';
            write_string(out, key);
            out += ':';
            write_string(out, T::op);
            append_members(out, o);
            out += '}';
        },
        w.v);
}

template <class W>
Value value(const W& w, std::string_view key = "op") {
    return std::visit(
        [key](const auto& o) {
            using T = std::decay_t<decltype(o)>;
            Value v = to_value(o);
            v[std::string(key)] = T::op;
            return v;
        },
        w.v);
}

}  // namespace tb::json::tagged
