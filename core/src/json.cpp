/*
 * Turns JSON text or a Value into a flat tape of tokens, and turns records and values back into
 * text. Tape::read runs Boost's parser, whose events Handler passes on to TapeBuilder; Tape::of
 * fills the same kind of tape from a Value, so readers see one form. A Cursor then walks the tape
 * forwards, and read_record fills a struct through a table of field operations that write_record
 * and value_record also use. Strings found whole in the text are kept as offsets, so the text must
 * outlive its tape. A reader's fault is a token index until placed turns it into line and column.
 */
#include "json.hpp"
#include "record_codec.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>
#include <memory>

// Boost.JSON compiled into this one file: its parser gives the events the
// token list is built from.
#include <boost/json/basic_parser_impl.hpp>
#include <boost/json/src.hpp>

namespace tb::json {

// Fills a tape: tokens appended in text order, containers closed when their
// end comes.
class TapeBuilder {
public:
    explicit TapeBuilder(Tape& t) : t_(t) {}

    // Returns the new token's index. Cells live in fixed blocks, so growth never moves a cell; a
    // new block is made when the count reaches a multiple of the block size, and its cells are
    // uninitialised until written here.
    std::size_t push(Kind k, std::uint32_t at = 0) {
        constexpr std::size_t block = std::size_t(1) << Tape::cell_shift;
        if ((t_.count_ & (block - 1)) == 0) t_.cells_.push_back(std::make_unique_for_overwrite<Tape::Cell[]>(block));
        t_.cell(t_.count_) = {at, static_cast<std::uint32_t>(k)};
        return t_.count_++;
    }
    void close(std::size_t open) {
        // The opening cell gets the distance to its end cell, which is pushed next. For [1,2]
        // opened at 0 the count is 3, so `at` becomes 3 and the end cell lands at index 3.
        t_.cell(open).at = static_cast<std::uint32_t>(t_.count_ - open);
        push(Kind::end);
    }
    void number(Kind k, std::uint64_t bits) {
        // The cell has room for 32 bits only, so it holds the index in nums_ where the 64 bits go;
        // the index must be taken before the push_back below.
        push(k, static_cast<std::uint32_t>(t_.nums_.size()));
        t_.nums_.push_back(bits);
    }
    bool in_text(std::string_view s) const {
        // Compared as integers, because `s` may lie in a buffer unrelated to the text, where
        // ordering the pointers themselves would be unspecified.
        auto p = reinterpret_cast<std::uintptr_t>(s.data());
        auto base = reinterpret_cast<std::uintptr_t>(t_.text_.data());
        return p >= base && p + s.size() <= base + t_.text_.size();
    }
    // With `owned` false, `s` must point into the tape's text, as its place is the distance from
    // the text's start.
    void string(Kind k, std::string_view s, bool owned) {
        std::size_t at = owned ? own(s) : static_cast<std::size_t>(s.data() - t_.text_.data());
        std::uint32_t word = static_cast<std::uint32_t>(k) | (owned ? Tape::owned_bit : 0);
        // A size equal to long_size takes the long form too: that value in the size bits is the
        // mark token and str test for.
        if (s.size() < Tape::long_size && at <= std::numeric_limits<std::uint32_t>::max()) {
            std::size_t i = push(k, static_cast<std::uint32_t>(at));
            t_.cell(i).word = word | static_cast<std::uint32_t>(s.size()) << Tape::size_shift;
            return;
        }
        // Long form: the cell points at two neighbouring numbers, place then size. Both readers
        // rely on that order.
        std::size_t i = push(k, static_cast<std::uint32_t>(t_.nums_.size()));
        t_.cell(i).word = word | Tape::long_size << Tape::size_shift;
        t_.nums_.push_back(at);
        t_.nums_.push_back(s.size());
    }

private:
    // Copies s into the own store and gives its place there.
    std::size_t own(std::string_view s) {
        constexpr std::size_t block = std::size_t(1) << Tape::own_shift;
        auto& own = t_.own_;
        // A place is a slot number above own_shift and an offset within the slot below it, so a
        // string longer than a block must start a slot of its own at offset 0.
        if (s.size() > block) {
            std::size_t first = own.size();
            own.emplace_back().reserve(s.size());
            // More than one block rounds up to at least two slots, so the last slot is an empty
            // one and later strings never append behind the large one, where offsets could run
            // past the low bits.
            own.back().assign(s.begin(), s.end());
            // The blocks the string spans stay empty.
            own.resize(first + (s.size() + block - 1) / block);
            return first << Tape::own_shift;
        }
        // A slot is filled only within its reserved capacity, so stored bytes never move and views
        // from Tape::str stay valid as more strings come. With 1000 of 1024 bytes used, a string
        // of 100 opens a new slot of 2048.
        if (own.empty() || own.back().capacity() - own.back().size() < s.size()) {
            // Blocks start small, for the many short texts.
            std::size_t cap = own.empty() ? 1024 : std::min(block, std::max<std::size_t>(own.back().capacity(), 1024) * 2);
            own.emplace_back().reserve(std::max(cap, s.size()));
        }
        auto& last = own.back();
        std::size_t at = ((own.size() - 1) << Tape::own_shift) + last.size();
        last.insert(last.end(), s.begin(), s.end());
        return at;
    }

    Tape& t_;
};

// Decodes a cell by value. Strings and keys get only place, size and owner here, their characters
// come from str; for an array or object, `size` is the distance to its end cell. Null and end
// carry nothing besides their kind.
Token Tape::token(std::size_t i) const {
    const Cell& c = cell(i);
    Token t;
    t.kind = static_cast<Kind>(c.word & kind_mask);
    switch (t.kind) {
        case Kind::boolean: t.b = c.at != 0; break;
        case Kind::integer: t.i = std::bit_cast<std::int64_t>(nums_[c.at]); break;
        case Kind::unsigned_integer: t.u = nums_[c.at]; break;
        case Kind::floating: t.d = std::bit_cast<double>(nums_[c.at]); break;
        case Kind::string:
        case Kind::key:
            t.owned = (c.word & owned_bit) != 0;
            if ((c.word >> size_shift) == long_size) {
                t.at = nums_[c.at];
                t.size = static_cast<std::uint32_t>(nums_[c.at + 1]);
            } else {
                t.at = c.at;
                t.size = c.word >> size_shift;
            }
            break;
        case Kind::array:
        case Kind::object: t.size = c.at; break;
        default: break;
    }
    return t;
}

// Valid for string and key cells only, since other kinds use `at` and the upper bits differently.
// The view points into the text or the own store, so it must not outlive either.
std::string_view Tape::str(std::size_t i) const {
    const Cell& c = cell(i);
    std::size_t at = c.at, n = c.word >> size_shift;
    if (n == long_size) {
        at = nums_[c.at];
        n = nums_[c.at + 1];
    }
    if (!(c.word & owned_bit)) return {text_.data() + at, n};
    return {own_[at >> own_shift].data() + (at & ((std::size_t(1) << own_shift) - 1)), n};
}

namespace {

// Nesting beyond this is refused by the parser, which also bounds the recursion of `build` for
// tapes made from text.
constexpr std::size_t max_depth = 128;
// Shared by Tape::read, which starts its message with these words, and over_budget, which
// recognises the error by them: change both together.
constexpr std::string_view over_budget_words = "more than ";

namespace bj = boost::json;

// Builds the token list from the parser's events. Strings without escapes
// stay in the text; the others are copied into the tape's wiping store.
class Handler {
public:
    // basic_parser needs these four limits from its handler. They are set out of reach; the text
    // size check in Tape::read and the value budget do the bounding.
    static constexpr std::size_t max_object_size = std::size_t(-1);
    static constexpr std::size_t max_array_size = std::size_t(-1);
    static constexpr std::size_t max_key_size = std::size_t(-1);
    static constexpr std::size_t max_string_size = std::size_t(-1);

    Handler(Tape& tape, std::size_t budget) : b_(tape), left_(budget) {}

    // Whether the text held more values than the budget.
    bool spent() const { return spent_; }

    bool on_document_begin(bj::error_code&) { return true; }
    bool on_document_end(bj::error_code&) { return true; }
    // The opening costs one, the end nothing: {"a":[1]} costs four, for the object, the key, the
    // array and the number.
    bool on_object_begin(bj::error_code& ec) { return spend(ec) && begin(Kind::object); }
    bool on_object_end(std::size_t, bj::error_code&) { return end(); }
    bool on_array_begin(bj::error_code& ec) { return spend(ec) && begin(Kind::array); }
    bool on_array_end(std::size_t, bj::error_code&) { return end(); }
    bool on_key_part(bj::string_view s, std::size_t, bj::error_code&) { return part(s); }
    bool on_key(bj::string_view s, std::size_t, bj::error_code& ec) { return spend(ec) && str(Kind::key, s); }
    bool on_string_part(bj::string_view s, std::size_t, bj::error_code&) { return part(s); }
    bool on_string(bj::string_view s, std::size_t, bj::error_code& ec) { return spend(ec) && str(Kind::string, s); }
    bool on_number_part(bj::string_view s, bj::error_code&) {
        number_.append(s.data(), s.size());
        return true;
    }
    bool on_int64(std::int64_t i, bj::string_view, bj::error_code& ec) {
        if (!spend(ec)) return false;
        number_.clear();
        b_.number(Kind::integer, std::bit_cast<std::uint64_t>(i));
        return true;
    }
    bool on_uint64(std::uint64_t u, bj::string_view, bj::error_code& ec) {
        if (!spend(ec)) return false;
        number_.clear();
        b_.number(Kind::unsigned_integer, u);
        return true;
    }
    // The parser's own conversion can be a unit in the last place off; the
    // number's text read again gives the nearest double, so a number read
    // and written reads back as the same number.
    bool on_double(double d, bj::string_view s, bj::error_code& err) {
        if (!spend(err)) return false;
        std::string_view text(s.data(), s.size());
        // The joined text is a view of number_, so number_ may be cleared only after from_chars
        // has read it.
        if (!number_.empty()) text = number_.append(text);
        double nearest = 0;
        auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), nearest);
        // If the text does not convert in full, for instance because it is out of range, the
        // parser's own value stays.
        if (ec == std::errc() && end == text.data() + text.size()) d = nearest;
        number_.clear();
        b_.number(Kind::floating, std::bit_cast<std::uint64_t>(d));
        return true;
    }
    bool on_bool(bool b, bj::error_code& ec) {
        if (!spend(ec)) return false;
        b_.push(Kind::boolean, b);
        return true;
    }
    bool on_null(bj::error_code& ec) {
        if (!spend(ec)) return false;
        b_.push(Kind::null);
        return true;
    }
    bool on_comment_part(bj::string_view, bj::error_code&) { return true; }
    bool on_comment(bj::string_view, bj::error_code&) { return true; }

private:
    // Every value and member name costs one of the budget, before it takes
    // any memory.
    bool spend(bj::error_code& ec) {
        // The parser stops when an event returns false and needs an error code for it. The code
        // set here is only a placeholder: Tape::read asks spent() first and words the message
        // itself.
        if (left_ == 0) {
            spent_ = true;
            ec = bj::error::exception;
            return false;
        }
        --left_;
        return true;
    }
    bool begin(Kind k) {
        // The stack keeps the index of each container still open, so `end` closes the innermost
        // one.
        open_.push_back(b_.push(k));
        return true;
    }
    bool end() {
        b_.close(open_.back());
        open_.pop_back();
        return true;
    }
    // A long string with escapes comes in parts.
    bool part(bj::string_view s) {
        partial_ = true;
        part_.insert(part_.end(), s.begin(), s.end());
        return true;
    }
    bool str(Kind k, bj::string_view s) {
        // The flag tells that earlier parts are waiting; `s` is then the last part and has to be
        // joined to them before the string is stored.
        if (partial_) {
            part(s);
            b_.string(k, {part_.data(), part_.size()}, true);
            part_.clear();
            partial_ = false;
        } else {
            // A string the parser hands over from its own buffer instead of the text has to be
            // copied, as that buffer does not belong to the tape.
            b_.string(k, s, !b_.in_text(s));
        }
        return true;
    }

    TapeBuilder b_;
    std::size_t left_;
    bool spent_ = false;
    std::string number_;  // the parts of a number split across writes
    std::vector<std::size_t> open_;
    bool partial_ = false;
    std::vector<char, crypto::Wiping<char>> part_;
};

// Line (from 1) and column (bytes of that line up to `at`).
std::pair<std::size_t, std::size_t> line_column(std::string_view text, std::size_t at) {
    auto head = text.substr(0, std::min(at, text.size()));
    auto nl = head.rfind('\n');
    std::size_t line = 1 + static_cast<std::size_t>(std::count(head.begin(), head.end(), '\n'));
    return {line, nl == std::string_view::npos ? head.size() : head.size() - nl - 1};
}

std::string with_place(std::string_view message, std::string_view text, std::size_t at) {
    auto [line, column] = line_column(text, at);
    return fmt::format("{} at line {} column {}", message, line, column);
}

// Where token `index` of an accepted text ends, found by walking the text's
// tokens once; the tape holds one token for each of them, in the same order.
std::size_t token_end(std::string_view s, std::size_t index) {
    std::size_t at = 0;
    for (std::size_t n = 0;; ++n) {
        while (at < s.size() && std::strchr(" \t\n\r:,", s[at]) && s[at] != '\0') ++at;
        if (at >= s.size()) return s.size();
        std::size_t end = at + 1;
        char c = s[at];
        // A backslash steps over the byte after it, so an escaped quote does not end the string.
        if (c == '"') {
            while (end < s.size() && s[end] != '"') end += s[end] == '\\' ? 2 : 1;
            ++end;
        } else if (c != '{' && c != '}' && c != '[' && c != ']') {
            while (end < s.size() && !std::strchr(" \t\n\r,:]}", s[end])) ++end;
        }
        if (n == index) return std::min(end, s.size());
        at = end;
    }
}

// Appends `v` and everything in it, in the same token order the parser would give. There is no
// text to point into, so strings and keys are stored as owned.
void put(TapeBuilder& b, const Value& v) {
    switch (v.type()) {
        case Value::value_t::boolean: b.push(Kind::boolean, v.get<bool>()); return;
        case Value::value_t::number_integer:
            b.number(Kind::integer, std::bit_cast<std::uint64_t>(v.get<std::int64_t>()));
            return;
        case Value::value_t::number_unsigned: b.number(Kind::unsigned_integer, v.get<std::uint64_t>()); return;
        case Value::value_t::number_float:
            b.number(Kind::floating, std::bit_cast<std::uint64_t>(v.get<double>()));
            return;
        case Value::value_t::string: b.string(Kind::string, v.get_ref<const std::string&>(), true); return;
        case Value::value_t::array:
        case Value::value_t::object: {
            std::size_t open = b.push(v.is_array() ? Kind::array : Kind::object);
            if (v.is_array()) {
                for (const auto& e : v) put(b, e);
            } else {
                for (auto it = v.begin(); it != v.end(); ++it) {
                    b.string(Kind::key, it.key(), true);
                    put(b, it.value());
                }
            }
            b.close(open);
            return;
        }
        // Besides null itself, types JSON has no form for also become null.
        default: b.push(Kind::null); return;
    }
}

// Builds the value at `i` and leaves `i` just past it, including the end cell of a container.
// Recursive calls share `i`, which is how siblings follow one another.
Value build(const Tape& t, std::size_t& i) {
    std::size_t at = i++;
    switch (t.kind(at)) {
        case Kind::boolean: return t.token(at).b;
        case Kind::integer: return t.token(at).i;
        case Kind::unsigned_integer: return t.token(at).u;
        case Kind::floating: return t.token(at).d;
        case Kind::string:
        case Kind::key: return std::string(t.str(at));
        case Kind::array: {
            Value a = Value::array();
            while (t.kind(i) != Kind::end) a.push_back(build(t, i));
            ++i;
            return a;
        }
        case Kind::object: {
            Value o = Value::object();
            while (t.kind(i) != Kind::end) {
                std::string key(t.str(i++));
                // Assignment by key lets the last of repeated members win: {"a":1,"a":2} gives a =
                // 2.
                o[std::move(key)] = build(t, i);
            }
            ++i;
            return o;
        }
        default: return nullptr;
    }
}

// Length of the valid UTF-8 sequence at s[i], or 0.
std::size_t utf8_len(std::string_view s, std::size_t i) {
    auto c = static_cast<unsigned char>(s[i]);
    std::size_t n;
    std::uint32_t cp;
    if (c < 0x80) return 1;
    // 0xC0 and 0xC1 could only start overlong forms of ASCII, so leaving them out here spares
    // two-byte sequences the range check below.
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
    // Refuses overlong forms, surrogates and code points past U+10FFFF: E0 80 80 decodes to 0, ED
    // A0 80 to D800 and F4 90 80 80 to 110000, and each gives 0.
    if ((n == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
        return 0;
    return n;
}

// Characters written as they are: printable ASCII other than '"' and '\'.
constexpr auto plain_ascii = [] {
    std::array<bool, 256> t{};
    // Takes in 0x7F, which JSON does not require to be escaped. Bytes from 0x80 stay false, so
    // write_string checks them as UTF-8.
    for (int c = 0x20; c < 0x80; ++c) t[c] = c != '"' && c != '\\';
    return t;
}();

}  // namespace

Result<Tape> Tape::read(std::string_view text, std::size_t max_values) {
    Tape t;
    t.text_ = text;
    // Keeps every offset and length within the text inside 32 bits.
    if (text.size() >= std::numeric_limits<std::uint32_t>::max()) return std::unexpected(error("text too large"));
    bj::parse_options options;
    options.max_depth = max_depth;
    bj::basic_parser<Handler> p(options, t, max_values);
    bj::error_code ec;
    // `false` says no more text follows, so an unfinished value is an error. The parser stops
    // after one complete value; in "1 2" the second number is left over and becomes extra_data.
    std::size_t used = p.write_some(false, text.data(), text.size(), ec);
    if (!ec && used < text.size()) ec = bj::error::extra_data;
    if (ec) {
        std::string what = p.handler().spent() ? fmt::format("{}{} values", over_budget_words, max_values)
                           : ec == bj::error::too_deep ? "recursion limit exceeded"
                                                       : ec.message();
        return std::unexpected(error(with_place(what, text, used)));
    }
    return t;
}

// The tape has an empty text and neither the depth limit nor the value budget applies.
Tape Tape::of(const Value& v) {
    Tape t;
    TapeBuilder b(t);
    put(b, v);
    return t;
}

// Copies the value under the cursor out of the tape and moves the cursor past it.
Value Cursor::value() {
    return build(*tape_, i_);
}

// Works on placed messages as well, since with_place adds the position at the end.
bool over_budget(const Error& e) { return e.is(Error::Kind::Json) && e.message().starts_with(over_budget_words); }

// The result holds copies of all strings, so `text` need not outlive it.
Result<Value> parse(std::string_view text, std::size_t max_values) {
    auto tape = Tape::read(text, max_values);
    if (!tape) return std::unexpected(std::move(tape).error());
    std::size_t i = 0;
    return build(*tape, i);
}

namespace detail {

// Only errors of kind Json get a position; others pass through unchanged.
Error placed(Error e, const Tape& tape, std::size_t index) {
    if (!e.is(Error::Kind::Json)) return e;
    return error(with_place(e.message(), tape.text(), token_end(tape.text(), index)));
}

// `positions` governs errors from `read` only: a syntax error from Tape::read already carries its
// place. The token walk for a position is paid for only after a failure.
std::optional<Error> read_text(std::string_view text, bool positions, void* out, ReadFn read) {
    auto tape = Tape::read(text);
    if (!tape) return std::move(tape).error();
    std::size_t fault = Cursor::none;
    Cursor c(*tape, &fault);
    std::optional<Error> err;
    if (read(c, out, err) || !positions) return err;
    // No token was named, so the last one is blamed. An accepted text has at least one token, so
    // the subtraction cannot wrap.
    if (fault == Cursor::none) fault = tape->size() - 1;
    return placed(std::move(*err), *tape, fault);
}

std::optional<Error> read_value(const Value& v, void* out, ReadFn read) {
    Tape tape = Tape::of(v);
    Cursor c(tape);
    std::optional<Error> err;
    read(c, out, err);
    return err;
}

// Expects the cursor on the object and on success leaves it past the end token. On failure `r` may
// be partly filled, as fields are stored while they are read.
bool read_record(Cursor& c, void* r, const RecordOps& ops, std::optional<Error>& err) {
    if (!c.is(Kind::object)) {
        err = type_error(c, "struct " + std::string(ops.name));
        return false;
    }
    const FieldOps* fields = ops.fields;
    const std::size_t n = ops.count;
    std::array<bool, 64> seen_inline{};
    std::unique_ptr<bool[]> seen_heap;
    bool* seen = seen_inline.data();
    // Up to 64 fields need no allocation; from 65 on the flags go to the heap.
    if (n > seen_inline.size()) {
        seen_heap = std::make_unique<bool[]>(n);
        seen = seen_heap.get();
    }
    Value* rest = nullptr;
    for (std::size_t i = 0; i < n; ++i)
        if (fields[i].rest) rest = fields[i].rest(r);
    // Left null until an unknown member comes: most records have none.
    if (rest) *rest = nullptr;
    // Taken while the cursor is still on the object's opening token; a missing field is reported
    // at this place, long after the cursor has moved on.
    std::size_t end = c.last();
    c.next();
    while (!c.is(Kind::end)) {
        std::string_view key = c.str();
        // Kept because the cursor moves to the value before a duplicate is noticed, and the fault
        // belongs to the key.
        std::size_t key_at = c.index();
        c.next();
        std::size_t i = 0;
        while (i < n && (fields[i].rest || fields[i].key != key)) ++i;
        // The first unknown member turns the null `rest` into an object. Unknown members may
        // repeat, the last winning; without a `rest` field they are skipped.
        if (i == n) {
            if (rest) (*rest)[std::string(key)] = c.value();
            else c.skip();
            continue;
        }
        if (seen[i]) {
            err = duplicate_field(key);
            c.fault_at(key_at);
            return false;
        }
        seen[i] = true;
        // The field's reader must move the cursor past its value, or the loop would take the value
        // for a key.
        if (!fields[i].read(c, r, err)) return false;
    }
    c.next();
    // Checked in table order, so the first missing required field is the one reported. Absent
    // fields of other modes keep what `r` already held.
    for (std::size_t i = 0; i < n; ++i) {
        if (fields[i].rest || fields[i].mode != Mode::required || seen[i]) continue;
        err = missing_field(fields[i].key);
        c.fault_at(end);
        return false;
    }
    return true;
}

// Members come in table order, with the extra members spliced in where the rest field stands.
// `first` changes only when something is written, so skipped fields leave no stray comma.
void write_record(Out& out, const void* r, const RecordOps& ops) {
    out += '{';
    bool first = true;
    for (std::size_t i = 0; i < ops.count; ++i) {
        const FieldOps& f = ops.fields[i];
        if (f.rest_of) {
            const Value& extra = *f.rest_of(r);
            // A record read without unknown members has null here and adds nothing.
            if (!extra.is_object()) continue;
            for (auto it = extra.begin(); it != extra.end(); ++it) {
                if (!first) out += ',';
                first = false;
                write_string(out, it.key());
                out += ':';
                write_value(out, it.value());
            }
            continue;
        }
        if (!f.present(r)) continue;
        if (!first) out += ',';
        first = false;
        write_string(out, f.key);
        out += ':';
        f.write(out, r);
    }
    out += '}';
}

// The Value counterpart of write_record, over the same table. Members are assigned by key, so if
// an extra member and a field share a name, the one later in the table stays.
Value value_record(const void* r, const RecordOps& ops) {
    Value o = Value::object();
    for (std::size_t i = 0; i < ops.count; ++i) {
        const FieldOps& f = ops.fields[i];
        if (f.rest_of) {
            const Value& extra = *f.rest_of(r);
            if (!extra.is_object()) continue;
            for (auto it = extra.begin(); it != extra.end(); ++it) o[it.key()] = it.value();
            continue;
        }
        if (f.present(r)) o[std::string(f.key)] = f.value(r);
    }
    return o;
}

void write_value(Out& out, const Value& v) {
    // Uses the library's serializer directly so that the text goes into `out` without a
    // std::string in between. Invalid UTF-8 is replaced, where the default would throw.
    nlohmann::detail::serializer<Value> s(nlohmann::detail::output_adapter<char, Out>(out), ' ',
                                          Value::error_handler_t::replace);
    s.dump(v, false, false, 0);
}

}  // namespace detail

std::string dump(const Value& v) { return v.dump(-1, ' ', false, Value::error_handler_t::replace); }

// Bytes that need no change are gathered from `run` on and appended in one go. For ab"c the quote
// at 2 flushes ab, the escape follows, `run` becomes 3 and the final append adds c.
void write_string(Out& out, std::string_view s) {
    static constexpr char hex[] = "0123456789abcdef";
    out.reserve(out.size() + s.size() + 2);
    out += '"';
    std::size_t run = 0, i = 0;
    while (i < s.size()) {
        auto c = static_cast<unsigned char>(s[i]);
        if (plain_ascii[c]) {
            ++i;
            continue;
        }
        if (c >= 0x80) {
            // A valid sequence joins the pending run; an invalid byte falls through to the
            // replacement below.
            if (std::size_t n = utf8_len(s, i)) {
                i += n;
                continue;
            }
        }
        out.append(s.data() + run, i - run);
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
                    out += "\xEF\xBF\xBD";  // invalid UTF-8 becomes U+FFFD
                }
        }
        run = ++i;
    }
    out.append(s.data() + run, i - run);
    out += '"';
}

void write_int(Out& out, std::int64_t n) {
    // The longest value, -9223372036854775808, takes 20 characters, so to_chars cannot run out of
    // room and its error code needs no check.
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, n);
    out.append(buf, r.ptr);
}

void write_uint(Out& out, std::uint64_t n) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, n);
    out.append(buf, r.ptr);
}

Error error(std::string text) { return Error(Error::Kind::Json, std::move(text)); }

std::string describe(const Value& v) {
    switch (v.type()) {
        case Value::value_t::null: return "null";
        case Value::value_t::boolean: return fmt::format("boolean `{}`", v.get<bool>());
        case Value::value_t::number_integer: return fmt::format("integer `{}`", v.get<std::int64_t>());
        case Value::value_t::number_unsigned: return fmt::format("integer `{}`", v.get<std::uint64_t>());
        // Written by the JSON serializer, which keeps a whole number recognisable as floating
        // point: 1.0 and not 1.
        case Value::value_t::number_float: return fmt::format("floating point `{}`", v.dump());
        case Value::value_t::string: return "string " + debug_quote(v.get_ref<const std::string&>());
        case Value::value_t::array: return "sequence";
        case Value::value_t::object: return "map";
        default: return "value";
    }
}

// Must be called before the cursor leaves the offending token. A key or end token falls to the
// plain "value".
std::string describe(const Cursor& c) {
    const Token t = c.token();
    switch (t.kind) {
        case Kind::null: return "null";
        case Kind::boolean: return fmt::format("boolean `{}`", t.b);
        case Kind::integer: return fmt::format("integer `{}`", t.i);
        case Kind::unsigned_integer: return fmt::format("integer `{}`", t.u);
        case Kind::floating: return fmt::format("floating point `{}`", Value(t.d).dump());
        case Kind::string: return "string " + debug_quote(c.str());
        case Kind::array: return "sequence";
        case Kind::object: return "map";
        default: return "value";
    }
}

Error type_error(const Value& got, std::string_view expected) {
    return error(fmt::format("invalid type: {}, expected {}", describe(got), expected));
}

Error type_error(const Cursor& got, std::string_view expected) {
    return error(fmt::format("invalid type: {}, expected {}", describe(got), expected));
}

Error secret_type_error(const Cursor& got, std::string_view expected) {
    std::string kind = describe(got);
    // Cuts from the first space and backquote, so integer `42` is reported as just integer.
    if (auto tick = kind.find(" `"); tick != std::string::npos) kind.erase(tick);
    return error(fmt::format("invalid type: {}, expected {}", kind, expected));
}

Error missing_field(std::string_view key) { return error(fmt::format("missing field `{}`", key)); }
Error duplicate_field(std::string_view key) { return error(fmt::format("duplicate field `{}`", key)); }

Error unknown_variant(std::string_view tag, std::span<const std::string_view> expected) {
    std::string list;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        // Two names read `a` or `b`; three read one of `a`, `b`, `c`, the prefix being added after
        // the loop; a single name stands alone.
        if (i) list += expected.size() == 2 ? " or " : ", ";
        list += fmt::format("`{}`", expected[i]);
    }
    if (expected.empty()) return error(fmt::format("unknown variant `{}`, there are no variants", tag));
    if (expected.size() > 2) list.insert(0, "one of ");
    return error(fmt::format("unknown variant `{}`, expected {}", tag, list));
}

// `size` is in bytes; any size other than 1, 2 or 4 is named as 64 bits.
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

Error int_range_error(const Cursor& c, std::string_view expected) {
    return error(fmt::format("invalid value: {}, expected {}", describe(c), expected));
}

Result<double> Codec<double>::read(Cursor& c) {
    const Token t = c.token();
    double d;
    switch (t.kind) {
        // Integers are accepted as doubles, rounded where a double cannot hold them:
        // 9007199254740993 becomes 9007199254740992.
        case Kind::integer: d = static_cast<double>(t.i); break;
        case Kind::unsigned_integer: d = static_cast<double>(t.u); break;
        case Kind::floating: d = t.d; break;
        default: return std::unexpected(type_error(c, "f64"));
    }
    // Moves on only after success, so a failed read leaves the cursor on the value the error
    // describes.
    c.next();
    return d;
}

// The serializer writes NaN and infinities as null, as JSON has no numbers for them.
void Codec<double>::write(Out& out, double d) { detail::write_value(out, Value(d)); }

Result<Time> Codec<Time>::read(Cursor& c) {
    if (!c.is(Kind::string)) return std::unexpected(type_error(c, "an RFC 3339 formatted date and time string"));
    auto t = Time::parse(c.str());
    if (!t) return std::unexpected(error("invalid RFC 3339 time " + debug_quote(c.str())));
    c.next();
    return t;
}

void Codec<Time>::write(Out& out, const Time& t) {
    // Quotes are added by hand without write_string, as an RFC 3339 time has no character that
    // needs escaping.
    out += '"';
    t.append_rfc3339(out);
    out += '"';
}

Result<Value> Codec<Value>::read(Cursor& c) {
    return c.value();
}
void Codec<Value>::write(Out& out, const Value& v) {
    detail::write_value(out, v);
}

}  // namespace tb::json
