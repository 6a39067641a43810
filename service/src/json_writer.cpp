#include "json_writer.hpp"

#include <algorithm>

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

}  // namespace

JsonWriter::JsonWriter(std::string& out)
    : out_(out),
      theirs_(nlohmann::detail::output_adapter<char, std::string>(out), ' ', json::Value::error_handler_t::replace) {}

void JsonWriter::value(const json::Value& v) {
    using T = json::Value::value_t;
    switch (v.type()) {
        case T::object: {
            out_ += '{';
            const char* sep = "";
            for (const auto& [key, member] : v.get_ref<const json::Value::object_t&>()) {
                out_ += sep;
                sep = ",";
                text(key);
                out_ += ':';
                value(member);
            }
            out_ += '}';
            return;
        }
        case T::array: {
            out_ += '[';
            const char* sep = "";
            for (const auto& element : v.get_ref<const json::Value::array_t&>()) {
                out_ += sep;
                sep = ",";
                value(element);
            }
            out_ += ']';
            return;
        }
        case T::string: return text(v.get_ref<const std::string&>());
        case T::null: out_ += "null"; return;
        case T::boolean: out_ += v.get<bool>() ? "true" : "false"; return;
        case T::binary: {
            const auto& bytes = v.get_binary();
            if (bytes.has_subtype() && bytes.subtype() == written_subtype) {
                out_.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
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
    out_ += '"';
    out_ += s;
    out_ += '"';
}

void JsonWriter::key(std::string_view k) {
    out_ += '"';
    out_ += k;
    out_ += "\":";
}

json::Value written_json(std::string text) {
    return json::Value::binary(json::Value::binary_t::container_type(text.begin(), text.end()), written_subtype);
}

}  // namespace tb::service
