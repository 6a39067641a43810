// Fuzz target for stored files ("TBV1") and their range reads: any bytes as
// a stored object give a header and ranges or a refusal, never a read
// outside the object. The first 16 bytes choose the range; the rest is the
// object, opened under a fixed bucket key and, after its header is made
// valid, under the matching file key so the chunk reading is reached too.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "format.hpp"

namespace {

namespace format = tb::format;
using tb::crypto::Key32;

const Key32& fixed(std::uint8_t b) {
    static const Key32 keys[2] = {[] { std::array<std::uint8_t, 32> s{}; s.fill(0x11); return Key32(s); }(),
                                  [] { std::array<std::uint8_t, 32> s{}; s.fill(0x22); return Key32(s); }()};
    return keys[b];
}

std::uint64_t u64(const std::uint8_t* p) {
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v = v << 8 | p[i];
    return v;
}

void read_ranges(const format::Reader& reader, std::span<const std::uint8_t> object, std::uint64_t offset,
                 std::uint64_t length) {
    if (reader.len() > object.size()) std::abort();
    auto span = reader.stored_span(offset, length);
    if (span.length > 0 && span.offset + span.length > object.size()) std::abort();
    auto got = reader.read(object, 0, offset, length);
    if (got && got->size() > std::min<std::uint64_t>(length, reader.len())) std::abort();
    // The same range from the part that holds it alone.
    if (span.length > 0 && span.offset + span.length <= object.size()) {
        auto part = object.subspan(span.offset, span.length);
        auto again = reader.read(part, span.offset, offset, length);
        if (got.has_value() != again.has_value() || (got && *got != *again)) std::abort();
    }
}

// The bytes as a file's contents, stored with small chunks: every range
// reads back exactly those bytes.
void round_trip(std::span<const std::uint8_t> plain, std::uint64_t offset, std::uint64_t length, std::uint8_t pick) {
    static const tb::FileId file = tb::FileId::from_bytes({1});
    static const tb::BucketId bucket = tb::BucketId::from_bytes({2});
    auto header = format::Header::create(file, bucket, 1, fixed(0), fixed(1));
    header.chunk_exp = static_cast<std::uint8_t>(format::min_chunk_exp + pick % 2);
    format::Bytes stored;
    if (format::encrypt_stream(plain, stored, header, fixed(1)) != plain.size()) std::abort();
    auto opened = format::Header::open(stored, fixed(0));
    if (!opened || opened->second != fixed(1)) std::abort();
    auto reader = format::Reader::open(stored, stored.size(), fixed(1));
    if (!reader || reader->len() != plain.size()) std::abort();
    offset %= plain.size() + 2;
    auto got = reader->read(stored, 0, offset, length);
    if (!got) std::abort();
    auto from = std::min<std::uint64_t>(offset, plain.size());
    auto n = std::min<std::uint64_t>(length, plain.size() - from);
    if (!std::equal(got->begin(), got->end(), plain.begin() + from, plain.begin() + from + n) || got->size() != n)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 16) return 0;
    std::uint64_t offset = u64(data) % (std::uint64_t{1} << 24), length = u64(data + 8) % (std::uint64_t{1} << 24);
    std::span<const std::uint8_t> object(data + 16, size - 16);
    (void)format::plaintext_len(object.size(), std::uint64_t{1} << format::min_chunk_exp);
    round_trip(object, offset, length, data[0]);
    auto header = format::Header::decode(object);
    if (!header) return 0;
    (void)format::Header::open(object, fixed(0));
    if (auto reader = format::Reader::open(object, object.size(), fixed(1))) read_ranges(*reader, object, offset, length);
    // A header made for the fixed file key, the fuzzed chunks after it.
    std::vector<std::uint8_t> valid(object.begin(), object.end());
    auto head = header->encode(fixed(1));
    std::memcpy(valid.data(), head.data(), head.size());
    auto reader = format::Reader::open(valid, valid.size(), fixed(1));
    if (!reader) return 0;
    if (reader->header() != *header) std::abort();
    read_ranges(*reader, valid, offset, length);
    return 0;
}
