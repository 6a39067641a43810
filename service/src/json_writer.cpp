#include "json_writer.hpp"

#include <algorithm>
#include <memory>

namespace tb::service {
namespace {

// Marks a binary value as JSON text written already; no reply holds binary
// values of its own.
constexpr std::uint64_t written_subtype = 0x74657874;  // "text"

// Whether the text is written as it is: printable ASCII, no quote, no
// backslash. Eight bytes at a time, as texts make up most of a reply.
bool plain_text(std::string_view s) {
    constexpr std::uint64_t ones = 0x0101010101010101u, highs = 0x8080808080808080u;
    // Some byte of w is below n (n at most 0x80), or equal to n.
    auto below = [](std::uint64_t w, std::uint64_t n) { return (w - ones * n) & ~w & highs; };
    auto equal = [&](std::uint64_t w, std::uint64_t n) { return below(w ^ (ones * n), 1); };
    // A byte from 0x7f up has its high bit set, itself or once one is added.
    auto plain = [&](std::uint64_t w) {
        return !(((w | (w + ones)) & highs) | below(w, 0x20) | equal(w, '"') | equal(w, '\\'));
    };
    std::size_t i = 0;
    for (; i + 8 <= s.size(); i += 8) {
        std::uint64_t w;
        std::memcpy(&w, s.data() + i, 8);
        if (!plain(w)) return false;
    }
    // The last bytes in a word filled up with a plain letter.
    std::uint64_t w = ones * 'a';
    if (i < s.size()) std::memcpy(&w, s.data() + i, s.size() - i);
    return plain(w);
}

// nlohmann's writer appending to a writer's own bytes.
class ByteSink : public nlohmann::detail::output_adapter_protocol<char> {
public:
    explicit ByteSink(JsonWriter& out) : out_(out) {}
    void write_character(char c) override { out_.raw(std::string_view(&c, 1)); }
    void write_characters(const char* s, std::size_t n) override { out_.raw(std::string_view(s, n)); }

private:
    JsonWriter& out_;
};

}  // namespace

JsonWriter::JsonWriter(std::string& out)
    : text_(&out),
      theirs_(nlohmann::detail::output_adapter<char, std::string>(out), ' ', json::Value::error_handler_t::replace) {}

JsonWriter::JsonWriter(std::size_t room)
    : bytes_(room), theirs_(std::make_shared<ByteSink>(*this), ' ', json::Value::error_handler_t::replace) {}

void JsonWriter::grow(std::size_t more) { bytes_.resize(std::max(bytes_.size() * 2, used_ + more)); }

json::Value JsonWriter::written() {
    bytes_.resize(used_);
    used_ = 0;
    return written_json(std::move(bytes_));
}

void JsonWriter::value(const json::Value& v) {
    using T = json::Value::value_t;
    switch (v.type()) {
        case T::object: {
            raw("{");
            const char* sep = "";
            for (const auto& [key, member] : v.get_ref<const json::Value::object_t&>()) {
                raw(sep);
                sep = ",";
                text(key);
                raw(":");
                value(member);
            }
            raw("}");
            return;
        }
        case T::array: {
            raw("[");
            const char* sep = "";
            for (const auto& element : v.get_ref<const json::Value::array_t&>()) {
                raw(sep);
                sep = ",";
                value(element);
            }
            raw("]");
            return;
        }
        case T::string: return text(v.get_ref<const std::string&>());
        case T::null: raw("null"); return;
        case T::boolean: raw(v.get<bool>() ? "true" : "false"); return;
        case T::binary: {
            const auto& bytes = v.get_binary();
            if (bytes.has_subtype() && bytes.subtype() == written_subtype) {
                raw(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
                return;
            }
            break;
        }
        default: break;
    }
    theirs_.dump(v, false, false, 0);
}

void JsonWriter::text(std::string_view s) {
    if (!plain_text(s)) return theirs_.dump(json::Value(s), false, false, 0);
    raw("\"");
    raw(s);
    raw("\"");
}

void JsonWriter::text(std::string_view head, std::string_view tail) {
    if (!plain_text(head) || !plain_text(tail)) return text(std::string(head).append(tail));
    raw("\"");
    raw(head);
    raw(tail);
    raw("\"");
}

json::Value written_json(std::vector<std::uint8_t> text) { return json::Value::binary(std::move(text), written_subtype); }

std::string_view written_text(const json::Value& v) {
    if (!v.is_binary()) return {};
    const auto& bytes = v.get_binary();
    if (!bytes.has_subtype() || bytes.subtype() != written_subtype) return {};
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace tb::service
