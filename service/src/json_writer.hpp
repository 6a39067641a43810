// Replies written straight into their text: what json::dump writes, without
// its byte-by-byte decoding of the texts that need no escape (most of a
// reply's bytes). Every other text and number goes through nlohmann's own
// writer, so the bytes stay the same.
#pragma once

#include <string>
#include <string_view>

#include "json.hpp"

namespace tb::service {

class JsonWriter {
public:
    explicit JsonWriter(std::string& out);

    void value(const json::Value& v);
    // A JSON string holding `s`.
    void text(std::string_view s);
    // Punctuation and other bytes that are JSON already.
    void raw(std::string_view s) { out_ += s; }
    // `"key":`; keys are printable ASCII.
    void key(std::string_view k);

private:
    std::string& out_;
    nlohmann::detail::serializer<json::Value> theirs_;
};

// A value that stands for JSON text written already (a long list written
// item by item): ok_reply writes its text as it is. Nothing else reads it.
json::Value written_json(std::string text);

}  // namespace tb::service
