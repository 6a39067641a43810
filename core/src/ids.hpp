// Typed 16-byte identifiers with their lower-case base32 text.
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "error.hpp"

namespace tb {

namespace ids {
using Raw = std::array<std::uint8_t, 16>;
std::string encode(const Raw& raw);
inline constexpr std::size_t text_len = 26;
// Writes the text to out[0, text_len).
void put(char* out, const Raw& raw);
// Appends the same text to any string.
template <class S>
void append(S& out, const Raw& raw) {
    char buf[text_len];
    put(buf, raw);
    out.append(buf, text_len);
}
// Full Unicode upper-casing, then strict unpadded RFC 4648 base32.
Result<Raw> decode(std::string_view text);
Raw random_raw();
}  // namespace ids

template <class Tag>
struct Id {
    ids::Raw bytes{};

    static Id random() { return Id{ids::random_raw()}; }
    static Result<Id> parse(std::string_view text) {
        auto raw = ids::decode(text);
        if (!raw) return std::unexpected(std::move(raw).error());
        return Id{*raw};
    }
    static Id from_bytes(const ids::Raw& raw) { return Id{raw}; }
    std::string to_string() const { return ids::encode(bytes); }
    std::string debug() const { return std::string(Tag::name) + "(" + to_string() + ")"; }

    friend auto operator<=>(const Id&, const Id&) = default;
};

#define TB_ID(NAME)                                          \
    struct NAME##Tag {                                       \
        static constexpr std::string_view name = #NAME;      \
    };                                                       \
    using NAME = Id<NAME##Tag>

TB_ID(ProjectId);
TB_ID(EnvId);
TB_ID(ItemId);
TB_ID(TokenId);
TB_ID(BucketId);
TB_ID(FileId);
TB_ID(DeviceId);
TB_ID(TeamId);
TB_ID(LinkId);
#undef TB_ID

}  // namespace tb

template <class Tag>
struct std::hash<tb::Id<Tag>> {
    std::size_t operator()(const tb::Id<Tag>& id) const noexcept {
        std::size_t h = 0;
        for (auto b : id.bytes) h = h * 131 + b;
        return h;
    }
};
