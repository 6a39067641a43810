// Replies written straight into their text: what json::dump writes, without
// its byte-by-byte decoding of the texts that need no escape (most of a
// reply's bytes). Every other text and number goes through nlohmann's own
// writer, so the bytes stay the same.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "json.hpp"

namespace tb::service {

class JsonWriter {
public:
    explicit JsonWriter(std::string& out);
    // Into bytes of its own, with room for `room` of them, that written()
    // hands over.
    explicit JsonWriter(std::size_t room);
    JsonWriter(const JsonWriter&) = delete;
    JsonWriter& operator=(const JsonWriter&) = delete;
    // The bytes written, as written_json holds them; the writer is spent.
    json::Value written();

    void value(const json::Value& v);
    // A JSON string holding `s`.
    void text(std::string_view s);
    // A JSON string holding `head` followed by `tail`.
    void text(std::string_view head, std::string_view tail);
    // Punctuation and other bytes that are JSON already.
    void raw(std::string_view s) {
        if (text_) return (void)text_->append(s);
        if (s.empty()) return;  // an empty view may hold no pointer at all
        // Into room made beforehand: a list of thousands of items is
        // written in millions of small pieces.
        if (s.size() > bytes_.size() - used_) grow(s.size());
        std::memcpy(bytes_.data() + used_, s.data(), s.size());
        used_ += s.size();
    }

private:
    void grow(std::size_t more);

    std::string* text_ = nullptr;
    std::vector<std::uint8_t> bytes_;  // sized to the room; the first used_ are written
    std::size_t used_ = 0;
    nlohmann::detail::serializer<json::Value> theirs_;
};

// A value that stands for JSON text written already (a long list written
// item by item): ok_reply writes its text as it is. Nothing else reads it.
// The bytes are moved in, not copied.
json::Value written_json(std::vector<std::uint8_t> text);
// The text a written_json value holds; empty for any other value.
std::string_view written_text(const json::Value& v);
inline std::size_t written_size(const json::Value& v) { return written_text(v).size(); }

}  // namespace tb::service
