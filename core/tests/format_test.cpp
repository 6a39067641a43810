/*
 * Exercises the encrypted file format: a 148-byte header, then chunks that each grow by a 16-byte
 * tag. The fixture makes random keys and ids, builds a header, encrypts through encrypt_stream and
 * reads back through Header::open, which yields the file key, and then Reader. On top of that
 * round trip the tests pin byte offsets, derived lengths and range reads, and damage or cut the
 * stored bytes to see which error results. Malformed fields and lengths are expected as Format
 * errors, altered content as Crypto errors.
 */
#include "format.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "hex.hpp"
#include "checked.hpp"

using tb::testing::error_in;

namespace tb::format {
namespace {

using testing::hex;

Bytes pattern(std::size_t n) {
    Bytes b(n);
    // The i / 251 term breaks the 256-byte period of i * 7, so chunks differ from each other: byte
    // 0 is 0 but byte 4096 is 16. Without it, chunks read in the wrong order could still compare
    // equal.
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    return b;
}

// Hands the plaintext out in pieces of varying size through the scratch
// buffer, as a reader of a pipe or file would.
class PieceSource final : public Source {
public:
    explicit PieceSource(std::span<const std::uint8_t> data) : data_(data) {}
    std::span<const std::uint8_t> next(std::size_t max, Bytes& scratch) override {
        scratch.clear();
        std::size_t piece = 1;
        // Fills scratch up to max unless the data runs out, so a short result occurs only at the
        // end. With max 4096 the pieces are 1, 4, 13, 40, 121, 364, 1093 and then the remaining
        // 2460.
        while (scratch.size() < max && !data_.empty()) {
            auto n = std::min({piece, max - scratch.size(), data_.size()});
            scratch.insert(scratch.end(), data_.begin(), data_.begin() + n);
            data_ = data_.subspan(n);
            piece = piece * 3 + 1;
        }
        ++calls;
        // The result is a view of the caller's scratch, so it holds only until scratch is next
        // changed.
        return scratch;
    }
    int calls = 0;

private:
    // Not owned: the plaintext must outlive the source.
    std::span<const std::uint8_t> data_;
};

// GoogleTest builds a new fixture for each test, so keys and ids are shared within one test but
// not between tests.
struct FormatFixture : ::testing::Test {
    Key32 bucket_key = Key32::random();
    Key32 file_key = Key32::random();
    FileId file = FileId::random();
    BucketId bucket = BucketId::random();

    Header header(std::uint8_t exp = 12, std::uint32_t epoch = 3) {
        auto h = Header::create(file, bucket, epoch, bucket_key, file_key);
        // Can be set after create because the wrapped key is bound to file, bucket and epoch but
        // not to the chunk size. The MAC does cover this byte, but encode computes it later.
        h.chunk_exp = exp;
        return h;
    }
    Bytes stored(std::span<const std::uint8_t> plain, std::uint8_t exp = 12) {
        Bytes out;
        EXPECT_EQ(encrypt_stream(plain, out, header(exp), file_key), plain.size());
        return out;
    }
    // Whole-file read the way a bucket reads: header with the bucket key, then the chunks.
    Result<Bytes> read_all(std::span<const std::uint8_t> s) {
        // The file key is not taken from the fixture but recovered from the header, so a damaged
        // header stops the read before any chunk is opened.
        auto [h, fk] = TRY(Header::open(s, bucket_key));
        auto r = TRY(Reader::open(s, s.size(), fk));
        return r.read(s, 0, 0, r.len());
    }
};

TEST(PlaintextLen, FollowsTheChunkPattern) {
    constexpr std::uint64_t c = 1 << 20;
    struct Case {
        std::uint64_t stored;
        std::optional<std::uint64_t> len;
        const char* err;
    };
    // An empty file still has one chunk, a lone tag, hence 148 + 16 = 164. After a full chunk a
    // lone tag is refused, since a final chunk may be empty only when it is the sole one. Thus one
    // stored size stands for one plaintext length.
    const Case cases[] = {
        {164, 0, nullptr},
        {165, 1, nullptr},
        {148 + c + 16, c, nullptr},
        {148 + c + 16 + 17, c + 1, nullptr},
        {148 + 3 * (c + 16) + 16 + 5, 3 * c + 5, nullptr},
        {148, {}, "invalid format: missing final chunk"},
        {163, {}, "invalid format: missing final chunk"},
        {147, {}, "invalid format: ciphertext shorter than header"},
        {0, {}, "invalid format: ciphertext shorter than header"},
        {148 + (c + 16) + 16, {}, "invalid format: ciphertext length is inconsistent"},
        {148 + (c + 16) + 15, {}, "invalid format: ciphertext length is inconsistent"},
        {148 + 2 * (c + 16) + 1, {}, "invalid format: ciphertext length is inconsistent"},
    };
    for (const auto& c2 : cases) {
        auto r = plaintext_len(c2.stored, c);
        if (c2.len) {
            ASSERT_TRUE(r) << c2.stored << ": " << r.error().text();
            EXPECT_EQ(*r, *c2.len) << c2.stored;
        } else {
            ASSERT_FALSE(r) << c2.stored;
            EXPECT_EQ(r.error().text(), c2.err) << c2.stored;
        }
    }
}

TEST(ChunkNonce, IsIndexBigEndianThenFinalFlag) {
    EXPECT_EQ(hex(chunk_nonce(0, true)), "000000000000000000000001");
    // Twelve bytes: three zeros, the index in eight, then the flag. As the flag is part of the
    // nonce, a chunk opens only under the final or non-final role it was sealed with.
    EXPECT_EQ(hex(chunk_nonce(0x0102030405060708, false)), "000000010203040506070800");
}

TEST_F(FormatFixture, HeaderHasTheStoredLayout) {
    auto h = header(20, 0x01020304);
    auto b = h.encode(file_key);
    // Four bytes of magic, version 1, suite 1, chunk exponent 0x14 (20) and the reserved zero.
    EXPECT_EQ(hex(std::span(b).first(8)), "5442563101011400");
    EXPECT_TRUE(std::equal(file.bytes.begin(), file.bytes.end(), b.begin() + 8));
    EXPECT_TRUE(std::equal(bucket.bytes.begin(), bucket.bytes.end(), b.begin() + 24));
    EXPECT_EQ(hex(std::span(b).subspan(40, 4)), "01020304");
    // The wrapped key fills bytes 44 to 115, and the 32-byte MAC takes 116 to 147.
    EXPECT_TRUE(std::equal(h.wrapped_fk.begin(), h.wrapped_fk.end(), b.begin() + 44));

    auto aad = fk_aad(file, bucket, 0x01020304);
    EXPECT_EQ(std::string(aad.begin(), aad.begin() + 7), "tbv1/fk");
    EXPECT_EQ(hex(std::span(aad).subspan(7, 16)), hex(file.bytes));
    EXPECT_EQ(hex(std::span(aad).subspan(23, 16)), hex(bucket.bytes));
    // Taking the rest of the span also fixes the total length: 7 + 16 + 16 + 4 = 43 bytes.
    EXPECT_EQ(hex(std::span(aad).subspan(39)), "01020304");
    auto fk = crypto::unwrap_key(bucket_key, h.wrapped_fk, aad);
    ASSERT_TRUE(fk);
    EXPECT_EQ(*fk, file_key);

    auto keys = FileKeys::derive(file_key, file);
    // The MAC key is derived from the file key, so checking a header needs either that key or the
    // bucket key that unwraps it.
    auto mac = crypto::hmac_sha256(keys.header, std::span(b).first(116));
    EXPECT_TRUE(std::equal(mac.begin(), mac.end(), b.begin() + 116));

    auto [opened, key] = Header::open(b, bucket_key).value();
    EXPECT_EQ(opened, h);
    EXPECT_EQ(key, file_key);
    EXPECT_EQ(Header::verify_with_fk(b, file_key).value(), h);
}

TEST_F(FormatFixture, DecodeChecksMagicVersionSuiteAndChunkSize) {
    auto good = header(20).encode(file_key);
    struct Case {
        std::size_t at;
        std::uint8_t value;
        const char* err;  // null: decodes
    };
    // Exponents 12 to 26 are accepted, that is chunks of 4 KiB to 64 MiB, and the rows test both
    // sides of each limit. Rows that decode do so with a MAC that no longer matches: decode checks
    // fields only, while open and verify_with_fk authenticate.
    const Case cases[] = {
        // The magic is "TBV1" exactly: a lower-case letter is another file.
        {0, 'X', "not an TBv1 file"},
        {2, 'v', "not an TBv1 file"},
        {0, 't', "not an TBv1 file"},
        {3, '2', "not an TBv1 file"},
        {4, 2, "unsupported version 2 / suite 1"},
        {5, 3, "unsupported version 1 / suite 3"},
        {6, 11, "unsupported chunk size"},
        {6, 27, "unsupported chunk size"},
        {6, 12, nullptr},
        {6, 26, nullptr},
        {7, 9, nullptr},
    };
    for (const auto& c : cases) {
        auto b = good;
        b[c.at] = c.value;
        auto r = Header::decode(b);
        if (!c.err) {
            EXPECT_TRUE(r) << c.at;
            continue;
        }
        ASSERT_FALSE(r) << c.at;
        EXPECT_EQ(r.error().kind(), Error::Kind::Format);
        EXPECT_EQ(r.error().message(), c.err);
    }
    EXPECT_EQ(error_in(Header::decode(std::span(good).first(147))).message(), "header too short");
    Bytes longer(good.begin(), good.end());
    // Bytes after the header are ignored, so decode can be given the start of a whole file.
    longer.resize(400, 0xee);
    EXPECT_TRUE(Header::decode(longer));

    // The reserved byte is not read but is covered by the MAC.
    auto reserved = good;
    reserved[7] = 1;
    EXPECT_EQ(error_in(Header::open(reserved, bucket_key)).kind(), Error::Kind::Crypto);
    EXPECT_EQ(error_in(Header::verify_with_fk(reserved, file_key)).kind(), Error::Kind::Crypto);
}

TEST_F(FormatFixture, MovedHeadersDoNotUnwrapWithAnyKey) {
    auto good = header(20, 5).encode(file_key);
    auto wrong_bucket = good, wrong_epoch = good;
    // Byte 30 lies inside the bucket id, and byte 43 is the low byte of the epoch, changed from 5
    // to 4. Both fields are bound into the wrapped key, so even the right bucket key fails.
    wrong_bucket[30] ^= 1;
    wrong_epoch[43] = 4;
    for (const auto& b : {wrong_bucket, wrong_epoch}) {
        EXPECT_EQ(error_in(Header::open(b, bucket_key)).kind(), Error::Kind::Crypto);
        EXPECT_EQ(error_in(Header::open(b, Key32::random())).kind(), Error::Kind::Crypto);
    }
    EXPECT_EQ(error_in(Header::open(good, Key32::random())).kind(), Error::Kind::Crypto);
    EXPECT_EQ(error_in(Header::verify_with_fk(good, Key32::random())).kind(), Error::Kind::Crypto);
}

TEST_F(FormatFixture, StoredSizeFollowsTheChunkCount) {
    constexpr std::size_t c = 4096;
    struct Case {
        std::size_t len, chunks;
    };
    for (auto [len, chunks] : {Case{0, 1}, Case{1, 1}, Case{c - 1, 1}, Case{c, 1}, Case{c + 1, 2}, Case{3 * c, 3},
                               Case{3 * c + 5, 4}}) {
        auto plain = pattern(len);
        auto s = stored(plain);
        // A length that is an exact multiple adds no empty chunk: 4096 gives 148 + 4096 + 16 =
        // 4260, while 4097 needs a second tag and gives 4277.
        EXPECT_EQ(s.size(), header_len + len + 16 * chunks) << len;
        EXPECT_EQ(plaintext_len(s.size(), c).value(), len);
        auto back = read_all(s);
        ASSERT_TRUE(back) << len << ": " << back.error().text();
        EXPECT_EQ(*back, plain) << len;
    }
}

TEST_F(FormatFixture, DefaultChunkSizeEdges) {
    constexpr std::size_t c = 1 << 20;
    auto exact = stored(pattern(c), default_chunk_exp);
    EXPECT_EQ(exact.size(), header_len + c + 16);
    auto more = stored(pattern(c + 1), default_chunk_exp);
    EXPECT_EQ(more.size(), header_len + c + 16 + 1 + 16);
    EXPECT_EQ(read_all(more).value(), pattern(c + 1));
    // The first chunk of the longer file is sealed as non-final.
    auto keys = FileKeys::derive(file_key, file);
    auto first = std::span(more).subspan(header_len, c + 16);
    // Same key, index and bytes in both calls; only the final flag differs.
    EXPECT_TRUE(decrypt_chunk(keys.content, 0, false, first));
    EXPECT_FALSE(decrypt_chunk(keys.content, 0, true, first));
}

TEST_F(FormatFixture, AnySourceGivesTheSameBytesWithTwoBuffersAtMost) {
    for (std::size_t len : {0, 1, 4095, 4096, 4097, 3 * 4096, 3 * 4096 + 100}) {
        auto plain = pattern(len);
        auto h = header();
        // The two bytes already in b show that encrypt_stream appends to its output instead of
        // replacing it.
        Bytes a, b = {9, 9};
        encrypt_stream(plain, a, h, file_key);
        PieceSource src(plain);
        // Reuses h, since a new header could wrap the key differently. With the same header and
        // key the whole output must repeat byte for byte.
        EXPECT_EQ(encrypt_stream(src, b, h, file_key), len);
        ASSERT_EQ(b.size(), a.size() + 2) << len;
        EXPECT_TRUE(std::equal(a.begin(), a.end(), b.begin() + 2)) << len;
        // One read per chunk plus the look-ahead that finds the end.
        std::size_t chunks = std::max<std::size_t>(1, (len + 4095) / 4096);
        // A short read already marks the end, but a full one does not: 4096 bytes take two calls,
        // the second returning nothing, while 4097 bytes also take two. Empty input takes one.
        EXPECT_EQ(src.calls, int(chunks + (len % 4096 == 0 && len > 0))) << len;
    }
}

TEST_F(FormatFixture, EveryRangeAcrossChunkEdgesReadsBack) {
    constexpr std::uint64_t c = 4096;
    const std::uint64_t len = 4 * c + 123;
    auto plain = pattern(len);
    auto s = stored(plain);
    auto reader = Reader::open(s, s.size(), file_key).value();
    ASSERT_EQ(reader.len(), len);
    ASSERT_EQ(reader.chunks(), 5u);

    std::vector<std::uint64_t> offsets;
    for (std::uint64_t k = 0; k <= 4; ++k)
        for (std::int64_t d : {-1, 0, 1})
            if (std::int64_t(k * c) + d >= 0) offsets.push_back(k * c + d);
    offsets.push_back(len - 1);
    for (auto off : offsets) {
        for (std::uint64_t n : {std::uint64_t{1}, c - 1, c, c + 1, 2 * c + 2, len}) {
            auto want_end = std::min(len, off + n);
            // Hand over only the stored bytes the range needs.
            auto span = reader.stored_span(off, n);
            auto part = std::span(s).subspan(span.offset, span.length);
            // The second argument tells the reader where in the stored file the part begins, so a
            // slice works like the whole file.
            auto got = reader.read(part, span.offset, off, n);
            ASSERT_TRUE(got) << off << "+" << n << ": " << got.error().text();
            EXPECT_TRUE(std::equal(got->begin(), got->end(), plain.begin() + off, plain.begin() + want_end))
                << off << "+" << n;
            EXPECT_EQ(got->size(), want_end - off);
            // The span starts at a chunk edge, because a chunk can only be opened whole. Offsets
            // 4097 and 8191 both give 148 + 4112 = 4260.
            EXPECT_EQ(span.offset, header_len + (off / c) * (c + 16));
        }
    }
    EXPECT_TRUE(reader.read(s, 0, len, 10).value().empty());
    EXPECT_TRUE(reader.read(s, 0, 3, 0).value().empty());
    // Chunk 0 ends at stored byte 4260, so 200 bytes cannot hold it. Too little input is reported
    // as Other, apart from the Crypto error for altered data.
    EXPECT_EQ(error_in(reader.read(std::span(s).first(200), 0, 0, c)).kind(), Error::Kind::Other);
}

TEST_F(FormatFixture, ReadsIntoACallersBufferStopAtTheEnd) {
    constexpr std::uint64_t c = 4096;
    auto plain = pattern(2 * c + 7);
    auto s = stored(plain);
    auto reader = Reader::open(s, s.size(), file_key).value();
    struct Case {
        std::uint64_t offset, room, got;
    };
    // The third case takes 3 bytes of chunk 0, all 4096 of chunk 1 and 3 of chunk 2, 4102 in all.
    // Starting exactly at the end is a valid read of 0 bytes.
    for (auto [offset, room, got] : {Case{0, 2 * c + 7, 2 * c + 7}, Case{c, c, c}, Case{c - 3, c + 6, c + 6},
                                     Case{2 * c, 100, 7}, Case{2 * c + 7, 10, 0}, Case{5, 0, 0}}) {
        Bytes dest(room, 0xee);
        auto n = reader.read(s, 0, offset, std::span(dest));
        ASSERT_TRUE(n) << offset;
        EXPECT_EQ(*n, got) << offset;
        EXPECT_TRUE(std::equal(dest.begin(), dest.begin() + got, plain.begin() + offset)) << offset;
        // Room beyond the returned count must keep its old contents.
        EXPECT_TRUE(std::all_of(dest.begin() + got, dest.end(), [](auto b) { return b == 0xee; })) << offset;
    }
}

TEST_F(FormatFixture, RangeReadsOpenOnlyTheChunksTheyCover) {
    constexpr std::uint64_t c = 4096;
    auto plain = pattern(4 * c);
    auto s = stored(plain);
    auto reader = Reader::open(s, s.size(), file_key).value();
    // Damage chunks 0 and 3: a read of chunks 1-2 does not notice, one touching 3 does.
    s[header_len + 5] ^= 1;
    s[header_len + 3 * (c + 16) + 5] ^= 1;
    auto mid = reader.read(s, 0, c + 10, c);
    ASSERT_TRUE(mid);
    EXPECT_TRUE(std::equal(mid->begin(), mid->end(), plain.begin() + c + 10));
    // Covers chunk 2 and a single byte of chunk 3; one bad chunk fails the whole read, with no
    // partial result.
    EXPECT_EQ(error_in(reader.read(s, 0, 2 * c, c + 1)).kind(), Error::Kind::Crypto);
}

TEST_F(FormatFixture, EveryFlippedByteFromTheReservedOneOnIsACryptoError) {
    auto plain = pattern(4096 + 10);
    const auto good = stored(plain);
    ASSERT_TRUE(read_all(good));
    // Header bytes through the bucket key, body bytes through the file key.
    auto reader = Reader::open(good, good.size(), file_key).value();
    for (std::size_t at = 7; at < good.size(); ++at) {
        for (std::uint8_t bit : {0x01, 0x80}) {
            // Body bytes get one flip instead of two, which nearly halves the number of reads.
            if (at >= header_len && bit == 0x80) continue;
            auto s = good;
            s[at] ^= bit;
            auto r = at < header_len ? read_all(s) : reader.read(s, 0, 0, plain.size());
            ASSERT_FALSE(r) << at;
            EXPECT_EQ(r.error().kind(), Error::Kind::Crypto) << at;
        }
    }
    const std::pair<std::size_t, const char*> format_bytes[] = {
        {0, "not an TBv1 file"}, {3, "not an TBv1 file"}, {4, "unsupported version 0 / suite 1"},
        {5, "unsupported version 1 / suite 0"}, {6, "unsupported chunk size"}};
    for (auto [at, msg] : format_bytes) {
        auto s = good;
        // Flipping the low bit of byte 6 would turn 12 into 13, still an accepted exponent. The
        // high bit gives 140, which is out of range.
        s[at] ^= (at == 6 ? 0x80 : 0x01);
        auto r = read_all(s);
        ASSERT_FALSE(r) << at;
        EXPECT_EQ(r.error().message(), msg);
    }
}

TEST_F(FormatFixture, TruncationAfterAFullChunkIsCaught) {
    constexpr std::size_t c = 4096;
    auto s = stored(pattern(2 * c + 1));
    // The length alone looks valid, for exactly 4096 bytes. Chunk 0 is then opened as final
    // although it was sealed as non-final, and that mismatch exposes the cut.
    s.resize(header_len + c + 16);  // now reads as a one-chunk file
    auto r = read_all(s);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), Error::Kind::Crypto);
    s.resize(header_len + c + 16 + 16);  // a full chunk then a lone tag
    EXPECT_EQ(error_in(read_all(s)).message(), "ciphertext length is inconsistent");
}

TEST_F(FormatFixture, ThumbnailsAreSealedToTheirFile) {
    auto thumb = pattern(300);
    auto sealed = seal_thumb(file_key, file, thumb);
    EXPECT_EQ(sealed.size(), thumb.size() + 40);
    auto back = open_thumb(file_key, file, sealed);
    ASSERT_TRUE(back);
    EXPECT_TRUE(std::equal(back->begin(), back->end(), thumb.begin(), thumb.end()));
    EXPECT_EQ(error_in(open_thumb(file_key, FileId::random(), sealed)).kind(), Error::Kind::Crypto);
    EXPECT_EQ(error_in(open_thumb(Key32::random(), file, sealed)).kind(), Error::Kind::Crypto);
    // Not the content or header key.
    auto keys = FileKeys::derive(file_key, file);
    // The file id is passed as associated data in both calls, so only the choice of derived key
    // decides the outcome.
    EXPECT_FALSE(crypto::open(keys.content, sealed, file.bytes));
    EXPECT_TRUE(crypto::open(keys.thumb, sealed, file.bytes));
}

}  // namespace
}  // namespace tb::format
