#include "format.hpp"

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

namespace tb::format {
namespace {

constexpr std::uint8_t magic[4] = {'T', 'B', 'V', '1'};
constexpr std::size_t mac_at = 116;

void put_be32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 3; i >= 0; --i, v >>= 8) p[i] = static_cast<std::uint8_t>(v);
}

void put_be64(std::uint8_t* p, std::uint64_t v) {
    for (int i = 7; i >= 0; --i, v >>= 8) p[i] = static_cast<std::uint8_t>(v);
}

std::uint32_t get_be32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

std::uint64_t ceil_div(std::uint64_t a, std::uint64_t b) { return a / b + (a % b != 0); }

// The 116 bytes the header MAC covers.
std::array<std::uint8_t, mac_at> mac_input(const Header& h) {
    std::array<std::uint8_t, mac_at> b{};
    std::memcpy(b.data(), magic, 4);
    b[4] = 1;
    b[5] = 1;
    b[6] = h.chunk_exp;
    b[7] = 0;
    std::memcpy(b.data() + 8, h.file.bytes.data(), 16);
    std::memcpy(b.data() + 24, h.bucket.bytes.data(), 16);
    put_be32(b.data() + 40, h.epoch);
    std::memcpy(b.data() + 44, h.wrapped_fk.data(), wrapped_len);
    return b;
}

Key32 header_key(const Key32& file_key, const FileId& file) { return Key32::derive(file_key, file.bytes, "tb/header"); }
Key32 content_key(const Key32& file_key, const FileId& file) { return Key32::derive(file_key, file.bytes, "tb/content"); }
Key32 thumb_key(const Key32& file_key, const FileId& file) { return Key32::derive(file_key, file.bytes, "tb/thumb"); }

Result<void> check_mac(std::span<const std::uint8_t> stored, const Header& h, const Key32& file_key) {
    return crypto::hmac_verify(header_key(file_key, h.file), stored.first(mac_at), stored.subspan(mac_at, 32));
}

}  // namespace

std::array<std::uint8_t, 43> fk_aad(const FileId& file, const BucketId& bucket, std::uint32_t epoch) {
    std::array<std::uint8_t, 43> a{};
    std::memcpy(a.data(), "tbv1/fk", 7);
    std::memcpy(a.data() + 7, file.bytes.data(), 16);
    std::memcpy(a.data() + 23, bucket.bytes.data(), 16);
    put_be32(a.data() + 39, epoch);
    return a;
}

FileKeys FileKeys::derive(const Key32& file_key, const FileId& file) {
    return {content_key(file_key, file), thumb_key(file_key, file), header_key(file_key, file)};
}

Header Header::create(const FileId& file, const BucketId& bucket, std::uint32_t epoch, const Key32& bucket_key,
                      const Key32& file_key) {
    Header h;
    h.file = file;
    h.bucket = bucket;
    h.epoch = epoch;
    auto wrapped = crypto::wrap_key(bucket_key, file_key, fk_aad(file, bucket, epoch));
    if (wrapped.size() != wrapped_len) crypto::fatal("wrapped file key is not 72 bytes");
    std::copy(wrapped.begin(), wrapped.end(), h.wrapped_fk.begin());
    return h;
}

std::array<std::uint8_t, header_len> Header::encode(const Key32& file_key) const {
    std::array<std::uint8_t, header_len> out{};
    auto body = mac_input(*this);
    std::copy(body.begin(), body.end(), out.begin());
    auto mac = crypto::hmac_sha256(header_key(file_key, file), body);
    std::copy(mac.begin(), mac.end(), out.begin() + mac_at);
    return out;
}

Result<Header> Header::decode(std::span<const std::uint8_t> s) {
    if (s.size() < header_len) return fail(Error::Kind::Format, "header too short");
    if (std::memcmp(s.data(), magic, 4) != 0) return fail(Error::Kind::Format, "not an TBv1 file");
    if (s[4] != 1 || s[5] != 1) return fail(Error::Kind::Format, fmt::format("unsupported version {} / suite {}", s[4], s[5]));
    if (s[6] < min_chunk_exp || s[6] > max_chunk_exp) return fail(Error::Kind::Format, "unsupported chunk size");
    Header h;
    h.chunk_exp = s[6];
    std::memcpy(h.file.bytes.data(), s.data() + 8, 16);
    std::memcpy(h.bucket.bytes.data(), s.data() + 24, 16);
    h.epoch = get_be32(s.data() + 40);
    std::memcpy(h.wrapped_fk.data(), s.data() + 44, wrapped_len);
    return h;
}

Result<std::pair<Header, Key32>> Header::open(std::span<const std::uint8_t> stored, const Key32& bucket_key) {
    auto h = TRY(decode(stored));
    auto fk = TRY(crypto::unwrap_key(bucket_key, h.wrapped_fk, fk_aad(h.file, h.bucket, h.epoch)));
    // The MAC covers byte 7 too, which decode() leaves alone: test the stored
    // bytes, not a re-encoding of the fields.
    TRY_VOID(check_mac(stored, h, fk));
    return std::pair{std::move(h), std::move(fk)};
}

Result<Header> Header::verify_with_fk(std::span<const std::uint8_t> stored, const Key32& file_key) {
    auto h = TRY(decode(stored));
    TRY_VOID(check_mac(stored, h, file_key));
    return h;
}

std::array<std::uint8_t, 12> chunk_nonce(std::uint64_t index, bool final) {
    std::array<std::uint8_t, 12> n{};
    put_be64(n.data() + 3, index);
    n[11] = final ? 1 : 0;
    return n;
}

Bytes encrypt_chunk(const Key32& content_key, std::uint64_t index, bool final, std::span<const std::uint8_t> plain) {
    return crypto::chunk_seal(content_key, chunk_nonce(index, final), plain);
}

Result<SecretBytes> decrypt_chunk(const Key32& content_key, std::uint64_t index, bool final,
                            std::span<const std::uint8_t> stored) {
    return crypto::chunk_open(content_key, chunk_nonce(index, final), stored);
}

Result<std::uint64_t> plaintext_len(std::uint64_t stored_len, std::uint64_t chunk) {
    if (stored_len < header_len) return fail(Error::Kind::Format, "ciphertext shorter than header");
    std::uint64_t body = stored_len - header_len;
    if (body < tag_len) return fail(Error::Kind::Format, "missing final chunk");
    // Chunk sizes come from a header exponent; anything else cannot describe a body.
    if (chunk == 0 || chunk > (std::uint64_t{1} << 62)) return fail(Error::Kind::Format, "ciphertext length is inconsistent");
    std::uint64_t n = ceil_div(body, chunk + tag_len);
    std::uint64_t len = body - tag_len * n;
    if ((len > 0 && ceil_div(len, chunk) == n) || (len == 0 && n == 1)) return len;
    return fail(Error::Kind::Format, "ciphertext length is inconsistent");
}

std::span<const std::uint8_t> MemorySource::next(std::size_t max, Bytes&) {
    auto n = std::min(max, data_.size());
    auto out = data_.first(n);
    data_ = data_.subspan(n);
    return out;
}

std::uint64_t encrypt_stream(Source& source, Bytes& out, const Header& header, const Key32& file_key) {
    auto content = content_key(file_key, header.file);
    auto head = header.encode(file_key);
    out.insert(out.end(), head.begin(), head.end());

    const std::size_t c = header.chunk_size();
    // At most two chunk buffers: the current chunk and the look-ahead that
    // tells whether it is the last one.
    Bytes scratch[2];
    int cur = 0;
    auto current = source.next(c, scratch[cur]);
    std::uint64_t total = 0;
    for (std::uint64_t i = 0;; ++i) {
        std::span<const std::uint8_t> ahead;
        if (current.size() == c) ahead = source.next(c, scratch[1 - cur]);
        bool final = ahead.empty();
        auto at = out.size();
        out.resize(at + current.size() + tag_len);
        crypto::chunk_seal_into(content, chunk_nonce(i, final), current, std::span(out).subspan(at));
        total += current.size();
        if (final) break;
        current = ahead;
        cur = 1 - cur;
    }
    return total;
}

std::uint64_t encrypt_stream(std::span<const std::uint8_t> plain, Bytes& out, const Header& header,
                             const Key32& file_key) {
    std::uint64_t c = header.chunk_size();
    std::uint64_t n = std::max<std::uint64_t>(1, ceil_div(plain.size(), c));
    out.reserve(out.size() + header_len + plain.size() + tag_len * n);
    MemorySource source(plain);
    return encrypt_stream(source, out, header, file_key);
}

Bytes seal_thumb(const Key32& file_key, const FileId& file, std::span<const std::uint8_t> thumb) {
    return crypto::seal(thumb_key(file_key, file), thumb, file.bytes);
}

Result<SecretBytes> open_thumb(const Key32& file_key, const FileId& file, std::span<const std::uint8_t> sealed) {
    return crypto::open(thumb_key(file_key, file), sealed, file.bytes);
}

Reader::Reader(Header h, Key32 content, std::uint64_t len)
    : header_(std::move(h)), content_(std::move(content)), len_(len),
      chunks_(std::max<std::uint64_t>(1, ceil_div(len, header_.chunk_size()))) {}

Result<Reader> Reader::open(std::span<const std::uint8_t> head, std::uint64_t stored_len, const Key32& file_key) {
    auto h = TRY(Header::verify_with_fk(head, file_key));
    auto len = TRY(plaintext_len(stored_len, h.chunk_size()));
    auto content = content_key(file_key, h.file);
    return Reader(std::move(h), std::move(content), len);
}

Reader::Span Reader::chunk_span(std::uint64_t index) const {
    std::uint64_t c = header_.chunk_size();
    std::uint64_t plain = index + 1 < chunks_ ? c : len_ - c * (chunks_ - 1);
    return {header_len + index * (c + tag_len), plain + tag_len};
}

Reader::Span Reader::stored_span(std::uint64_t offset, std::uint64_t length) const {
    if (offset >= len_ || length == 0) return {header_len, 0};
    std::uint64_t end = offset + std::min(length, len_ - offset);
    std::uint64_t c = header_.chunk_size();
    auto first = chunk_span(offset / c);
    auto last = chunk_span((end - 1) / c);
    return {first.offset, last.offset + last.length - first.offset};
}

Result<std::size_t> Reader::read(std::span<const std::uint8_t> part, std::uint64_t part_offset, std::uint64_t offset,
                                 std::span<std::uint8_t> dest) const {
    if (offset >= len_ || dest.empty()) return 0;
    std::uint64_t end = offset + std::min<std::uint64_t>(dest.size(), len_ - offset);
    auto need = stored_span(offset, end - offset);
    if (need.offset < part_offset || need.offset + need.length > part_offset + part.size())
        return fail(Error::Kind::Other, "stored bytes do not cover the requested range");
    std::uint64_t c = header_.chunk_size();
    std::size_t written = 0;
    for (std::uint64_t i = offset / c; i <= (end - 1) / c; ++i) {
        auto at = chunk_span(i);
        auto stored = part.subspan(at.offset - part_offset, at.length);
        auto nonce = chunk_nonce(i, i + 1 == chunks_);
        std::uint64_t from = i * c, plain_len = at.length - tag_len;
        std::uint64_t lo = std::max(offset, from) - from;
        std::uint64_t hi = std::min(end, from + plain_len) - from;
        // Whole chunks open straight into the destination; only the partial
        // ones at the ends of a range go through a chunk buffer.
        if (lo == 0 && hi == plain_len) {
            TRY_VOID(crypto::chunk_open_into(content_, nonce, stored, dest.subspan(written, plain_len)));
        } else {
            auto plain = TRY(crypto::chunk_open(content_, nonce, stored));
            std::copy(plain.begin() + lo, plain.begin() + hi, dest.begin() + written);
        }
        written += hi - lo;
    }
    return written;
}

Result<Bytes> Reader::read(std::span<const std::uint8_t> part, std::uint64_t part_offset, std::uint64_t offset,
                           std::uint64_t length) const {
    Bytes out(offset >= len_ ? 0 : std::min(length, len_ - offset));
    TRY(read(part, part_offset, offset, std::span(out)));
    return out;
}

}  // namespace tb::format
