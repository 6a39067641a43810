#include "json.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <iterator>
#include <optional>

namespace tb::json {
namespace {

constexpr std::size_t max_depth = 128;

// Builds a Value; with `mark` set, an object that repeats a key gets a
// hidden member listing the repeated keys, so record readers can refuse them.
class Builder {
public:
    // With `ordered`, every object also gets a hidden member listing its
    // keys in the order of the text (see detail::order_key); with `text`, the
    // list carries where each key and value ends.
    Builder(bool mark, bool ordered = false, std::string_view text = {}, const std::size_t* read = nullptr)
        : mark_(mark), ordered_(ordered), text_(text), read_(read) {}

    Value root;
    std::size_t root_end = 0;
    std::string error;

    bool null() { return put(Value(nullptr)); }
    bool boolean(bool b) { return put(Value(b)); }
    bool number_integer(Value::number_integer_t n) { return put(Value(n), true); }
    bool number_unsigned(Value::number_unsigned_t n) { return put(Value(n), true); }
    bool number_float(Value::number_float_t d, const std::string&) { return put(Value(d), true); }
    bool string(std::string& s) { return put(Value(std::move(s))); }
    bool binary(Value::binary_t&) { return false; }
    bool start_object(std::size_t) { return open(Value::object()); }
    bool key(std::string& k) {
        auto& top = stack_.back();
        if (top.value->contains(k)) {
            if (mark_ && std::find(top.dups.begin(), top.dups.end(), k) == top.dups.end()) top.dups.push_back(k);
            if (ordered_) {
                // The map keeps the last value; a record reads the first one
                // before it meets the repetition.
                auto first = std::find_if(top.keys.begin(), top.keys.end(), [&](const Key& e) { return e.key == k; });
                if (first != top.keys.end() && !first->first_value) first->first_value = std::move((*top.value)[k]);
            }
        }
        if (ordered_) top.keys.push_back({k, offset(), 0, std::nullopt});
        top.key = std::move(k);
        return true;
    }
    bool end_object() {
        auto& top = stack_.back();
        if (!top.dups.empty()) {
            Value list = Value::array();
            for (auto& d : top.dups) list.push_back(std::move(d));
            (*top.value)[std::string(detail::dup_key)] = std::move(list);
        }
        if (ordered_) {
            auto [line, column] = line_column(offset());
            Value list = Value::array({line, column});
            for (auto& e : top.keys) {
                auto [kl, kc] = line_column(e.key_end);
                auto [vl, vc] = line_column(e.value_end);
                Value entry = Value::array({std::move(e.key), kl, kc, vl, vc});
                if (e.first_value) entry.push_back(std::move(*e.first_value));
                list.push_back(std::move(entry));
            }
            (*top.value)[std::string(detail::order_key)] = std::move(list);
        }
        return close();
    }
    bool start_array(std::size_t) { return open(Value::array()); }
    bool end_array() { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
        error = ex.what();
        // "[json.exception.parse_error.101] parse error at ..." without the tag.
        if (auto close = error.find("] "); error.starts_with("[json.exception") && close != std::string::npos)
            error.erase(0, close + 2);
        return false;
    }

private:
    struct Key {
        std::string key;
        std::size_t key_end;
        std::size_t value_end;
        std::optional<Value> first_value;
    };
    struct Frame {
        Value* value;
        std::string key;
        std::vector<std::string> dups;
        std::vector<Key> keys;
    };

    // Bytes of the text the parser has taken so far; after a number it has
    // also taken the character that ended it.
    std::size_t offset(bool number = false) const {
        if (!read_) return 0;
        std::size_t at = *read_;
        if (number && at > 0 && at <= text_.size() &&
            std::string_view("0123456789+-.eE").find(text_[at - 1]) == std::string_view::npos)
            --at;
        return at;
    }
    // Line (from 1) and column (bytes of that line up to `at`); 0, 0 without positions.
    std::pair<std::size_t, std::size_t> line_column(std::size_t at) const {
        if (!read_) return {0, 0};
        auto head = text_.substr(0, std::min(at, text_.size()));
        auto nl = head.rfind('\n');
        std::size_t line = 1 + static_cast<std::size_t>(std::count(head.begin(), head.end(), '\n'));
        return {line, nl == std::string_view::npos ? head.size() : head.size() - nl - 1};
    }
    // A value just ended at `at`.
    void ended(std::size_t at) {
        if (stack_.empty()) {
            root_end = at;
            return;
        }
        auto& top = stack_.back();
        if (ordered_ && top.value->is_object() && !top.keys.empty()) top.keys.back().value_end = at;
    }
    bool close() {
        stack_.pop_back();
        ended(offset());
        return true;
    }

    Value* slot() {
        if (stack_.empty()) return &root;
        auto& top = stack_.back();
        if (top.value->is_array()) {
            top.value->push_back(nullptr);
            return &top.value->back();
        }
        return &(*top.value)[top.key];
    }
    bool put(Value v, bool number = false) {
        *slot() = std::move(v);
        ended(offset(number));
        return true;
    }
    bool open(Value v) {
        if (stack_.size() >= max_depth) {
            error = "recursion limit exceeded";
            return false;
        }
        Value* s = slot();
        *s = std::move(v);
        stack_.push_back({s, {}, {}});
        return true;
    }

    bool mark_;
    bool ordered_;
    std::string_view text_;
    const std::size_t* read_;
    std::vector<Frame> stack_;
};

// A character iterator that counts what the parser has taken.
struct CountingIter {
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    const char* at;
    std::size_t* read;

    reference operator*() const { return *at; }
    CountingIter& operator++() {
        ++at;
        ++*read;
        return *this;
    }
    CountingIter operator++(int) {
        auto old = *this;
        ++*this;
        return old;
    }
    friend bool operator==(const CountingIter& a, const CountingIter& b) { return a.at == b.at; }
};

Result<Value> run(std::string_view text, bool mark) {
    Builder b(mark);
    bool ok = Value::sax_parse(text.begin(), text.end(), &b, nlohmann::detail::input_format_t::json, true, false);
    if (!ok) return std::unexpected(error(b.error.empty() ? "invalid JSON" : b.error));
    return std::move(b.root);
}

Result<detail::Ordered> run_ordered(std::string_view text, bool positions) {
    std::size_t read = 0;
    Builder b(true, true, text, positions ? &read : nullptr);
    CountingIter first{text.data(), &read}, last{text.data() + text.size(), &read};
    bool ok = Value::sax_parse(first, last, &b, nlohmann::detail::input_format_t::json, true, false);
    if (!ok) return std::unexpected(error(b.error.empty() ? "invalid JSON" : b.error));
    detail::Ordered out{std::move(b.root), 0, 0};
    if (positions) {
        auto head = text.substr(0, std::min(b.root_end, text.size()));
        auto nl = head.rfind('\n');
        out.line = 1 + static_cast<std::size_t>(std::count(head.begin(), head.end(), '\n'));
        out.column = nl == std::string_view::npos ? head.size() : head.size() - nl - 1;
    }
    return out;
}

// Length of the valid UTF-8 sequence at s[i], or 0.
std::size_t utf8_len(std::string_view s, std::size_t i) {
    auto c = static_cast<unsigned char>(s[i]);
    std::size_t n;
    std::uint32_t cp;
    if (c < 0x80) return 1;
    if (c >= 0xC2 && c <= 0xDF) n = 2, cp = c & 0x1F;
    else if (c >= 0xE0 && c <= 0xEF) n = 3, cp = c & 0x0F;
    else if (c >= 0xF0 && c <= 0xF4) n = 4, cp = c & 0x07;
    else return 0;
    if (i + n > s.size()) return 0;
    for (std::size_t k = 1; k < n; ++k) {
        auto d = static_cast<unsigned char>(s[i + k]);
        if ((d & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (d & 0x3F);
    }
    if ((n == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
        return 0;
    return n;
}

}  // namespace

Result<Value> parse(std::string_view text) { return run(text, false); }

namespace detail {

Result<Value> parse_marked(std::string_view text) { return run(text, true); }

Result<Ordered> parse_ordered(std::string_view text, bool positions) { return run_ordered(text, positions); }

bool has_position(std::string_view msg) {
    // "... at line N column M"
    auto at = msg.rfind(" at line ");
    if (at == std::string_view::npos) return false;
    auto rest = msg.substr(at + 9);
    auto digits = [](std::string_view& s) {
        std::size_t n = 0;
        while (n < s.size() && s[n] >= '0' && s[n] <= '9') ++n;
        s.remove_prefix(n);
        return n > 0;
    };
    if (!digits(rest) || !rest.starts_with(" column ")) return false;
    rest.remove_prefix(8);
    return digits(rest) && rest.empty();
}

Error at(Error e, std::size_t line, std::size_t column) {
    if (line == 0 || !e.is(Error::Json) || has_position(e.message())) return e;
    return error(fmt::format("{} at line {} column {}", e.message(), line, column));
}

bool has_dup(const Value& object, std::string_view key) {
    auto it = object.find(dup_key);
    if (it == object.end() || !it->is_array()) return false;
    return std::any_of(it->begin(), it->end(), [&](const Value& k) { return k.get_ref<const std::string&>() == key; });
}

void strip_marks(Value& v) {
    if (v.is_object()) {
        v.erase(std::string(dup_key));
        v.erase(std::string(order_key));
        for (auto& [k, e] : v.items()) strip_marks(e);
    } else if (v.is_array()) {
        for (auto& e : v) strip_marks(e);
    }
}

void write_value(std::string& out, const Value& v) { out += dump(v); }

}  // namespace detail

std::string dump(const Value& v) { return v.dump(-1, ' ', false, Value::error_handler_t::replace); }

void write_string(std::string& out, std::string_view s) {
    static constexpr char hex[] = "0123456789abcdef";
    out += '"';
    for (std::size_t i = 0; i < s.size();) {
        auto c = static_cast<unsigned char>(s[i]);
        if (c >= 0x80) {
            std::size_t n = utf8_len(s, i);
            if (n == 0) {
                out += "\xEF\xBF\xBD";  // invalid UTF-8 becomes U+FFFD
                ++i;
            } else {
                out.append(s.substr(i, n));
                i += n;
            }
            continue;
        }
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20) {
                    out += "\\u00";
                    out += hex[c >> 4];
                    out += hex[c & 15];
                } else {
                    out += static_cast<char>(c);
                }
        }
        ++i;
    }
    out += '"';
}

Error error(std::string text) { return Error(Error::Json, std::move(text)); }

std::string describe(const Value& v) {
    switch (v.type()) {
        case Value::value_t::null: return "null";
        case Value::value_t::boolean: return fmt::format("boolean `{}`", v.get<bool>());
        case Value::value_t::number_integer: return fmt::format("integer `{}`", v.get<std::int64_t>());
        case Value::value_t::number_unsigned: return fmt::format("integer `{}`", v.get<std::uint64_t>());
        case Value::value_t::number_float: return fmt::format("floating point `{}`", v.dump());
        case Value::value_t::string: return "string " + debug_quote(v.get_ref<const std::string&>());
        case Value::value_t::array: return "sequence";
        case Value::value_t::object: return "map";
        default: return "value";
    }
}

Error type_error(const Value& got, std::string_view expected) {
    return error(fmt::format("invalid type: {}, expected {}", describe(got), expected));
}

Error missing_field(std::string_view key) { return error(fmt::format("missing field `{}`", key)); }
Error duplicate_field(std::string_view key) { return error(fmt::format("duplicate field `{}`", key)); }

std::string_view int_name(bool is_signed, std::size_t size) {
    switch (size) {
        case 1: return is_signed ? "i8" : "u8";
        case 2: return is_signed ? "i16" : "u16";
        case 4: return is_signed ? "i32" : "u32";
        default: return is_signed ? "i64" : "u64";
    }
}

std::string fmt_key_error(const std::string& key, std::string_view expected) {
    return fmt::format("invalid value: {}, expected {}", describe(Value(key)), expected);
}

Error int_range_error(const Value& v, std::string_view expected) {
    return error(fmt::format("invalid value: {}, expected {}", describe(v), expected));
}

Result<Time> Codec<Time>::read(const Value& v) {
    if (!v.is_string()) return std::unexpected(type_error(v, "an RFC 3339 formatted date and time string"));
    auto t = Time::parse(v.get_ref<const std::string&>());
    if (!t) return std::unexpected(error("invalid RFC 3339 time " + debug_quote(v.get_ref<const std::string&>())));
    return t;
}

}  // namespace tb::json
