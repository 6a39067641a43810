#include "json_writer.hpp"

#include <algorithm>
#include <memory>

namespace tb::service {
namespace {

// Marks a binary value as JSON text written already; no reply holds binary
// values of its own.
constexpr std::uint64_t written_subtype = 0x74657874;  // "text"

// Whether the text is written as it is: printable ASCII, no quote, no backslash.
bool plain_text(std::string_view s) {
    return std::ranges::all_of(s, [](char ch) {
        const auto c = static_cast<unsigned char>(ch);
        return c >= 0x20 && c < 0x7f && c != '"' && c != '\\';
    });
}

// nlohmann's writer appending to bytes.
class ByteSink : public nlohmann::detail::output_adapter_protocol<char> {
public:
    explicit ByteSink(std::vector<std::uint8_t>& out) : out_(out) {}
    void write_character(char c) override { out_.push_back(static_cast<std::uint8_t>(c)); }
    void write_characters(const char* s, std::size_t n) override {
        out_.insert(out_.end(), reinterpret_cast<const std::uint8_t*>(s), reinterpret_cast<const std::uint8_t*>(s) + n);
    }

private:
    std::vector<std::uint8_t>& out_;
};

}  // namespace

JsonWriter::JsonWriter(std::string& out)
    : text_(&out),
      theirs_(nlohmann::detail::output_adapter<char, std::string>(out), ' ', json::Value::error_handler_t::replace) {}

JsonWriter::JsonWriter(std::vector<std::uint8_t>& out)
    : bytes_(&out), theirs_(std::make_shared<ByteSink>(out), ' ', json::Value::error_handler_t::replace) {}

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

void JsonWriter::key(std::string_view k) {
    raw("\"");
    raw(k);
    raw("\":");
}

json::Value written_json(std::vector<std::uint8_t> text) { return json::Value::binary(std::move(text), written_subtype); }

std::string_view written_text(const json::Value& v) {
    if (!v.is_binary()) return {};
    const auto& bytes = v.get_binary();
    if (!bytes.has_subtype() || bytes.subtype() != written_subtype) return {};
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace tb::service
