// The stored form of a file in an encrypted bucket ("TBV1"): a 148-byte
// authenticated header naming the file, the bucket and the wrapped file key,
// then the contents cut into chunks sealed one by one, so that any byte range
// can be read without touching the rest.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>

#include "crypto.hpp"
#include "error.hpp"
#include "ids.hpp"

namespace tb::format {

using crypto::Bytes;
using crypto::Key32;
using crypto::SecretBytes;

inline constexpr std::size_t header_len = 148;
inline constexpr std::size_t tag_len = 16;
inline constexpr std::size_t wrapped_len = 72;
inline constexpr std::uint8_t default_chunk_exp = 20;
inline constexpr std::uint8_t min_chunk_exp = 12;
inline constexpr std::uint8_t max_chunk_exp = 26;

struct Header {
    std::array<std::uint8_t, wrapped_len> wrapped_fk{};
    FileId file;
    BucketId bucket;
    std::uint32_t epoch = 0;
    std::uint8_t chunk_exp = default_chunk_exp;

    std::uint64_t chunk_size() const { return std::uint64_t{1} << chunk_exp; }

    // A header with the default chunk size whose file key is wrapped under the
    // bucket key of `epoch`.
    static Header create(const FileId& file, const BucketId& bucket, std::uint32_t epoch, const Key32& bucket_key,
                         const Key32& file_key);
    // The 148 stored bytes, MAC included.
    std::array<std::uint8_t, header_len> encode(const Key32& file_key) const;
    // Reads the fields of the first 148 bytes; does not test the MAC.
    static Result<Header> decode(std::span<const std::uint8_t> stored);
    // Unwraps the file key with the bucket key of the header's epoch and tests the MAC.
    static Result<std::pair<Header, Key32>> open(std::span<const std::uint8_t> stored, const Key32& bucket_key);
    static Result<Header> verify_with_fk(std::span<const std::uint8_t> stored, const Key32& file_key);

    friend bool operator==(const Header&, const Header&) = default;
};

// Associated data of the wrapped file key: "tbv1/fk", file id, bucket id, epoch.
std::array<std::uint8_t, 43> fk_aad(const FileId& file, const BucketId& bucket, std::uint32_t epoch);

struct FileKeys {
    Key32 content;
    Key32 thumb;
    Key32 header;

    static FileKeys derive(const Key32& file_key, const FileId& file);
};

std::array<std::uint8_t, 12> chunk_nonce(std::uint64_t index, bool final);
Bytes encrypt_chunk(const Key32& content_key, std::uint64_t index, bool final, std::span<const std::uint8_t> plain);
Result<SecretBytes> decrypt_chunk(const Key32& content_key, std::uint64_t index, bool final,
                            std::span<const std::uint8_t> stored);

// Plaintext length of a stored object of `stored_len` bytes with chunks of
// `chunk` plaintext bytes.
Result<std::uint64_t> plaintext_len(std::uint64_t stored_len, std::uint64_t chunk);

// Plaintext for encrypt_stream.
class Source {
public:
    virtual ~Source() = default;
    // The next bytes, `max` of them unless the source ends first. The view may
    // point into `scratch` (which the source may resize) and stays valid until
    // `scratch` is next handed to the source.
    virtual std::span<const std::uint8_t> next(std::size_t max, Bytes& scratch) = 0;
};

// Bytes already in memory, handed out in place.
class MemorySource final : public Source {
public:
    explicit MemorySource(std::span<const std::uint8_t> data) : data_(data) {}
    std::span<const std::uint8_t> next(std::size_t max, Bytes& scratch) override;

private:
    std::span<const std::uint8_t> data_;
};

// Appends the whole stored object (header and chunks) to `out`; returns the
// plaintext length.
std::uint64_t encrypt_stream(Source& source, Bytes& out, const Header& header, const Key32& file_key);
std::uint64_t encrypt_stream(std::span<const std::uint8_t> plain, Bytes& out, const Header& header,
                             const Key32& file_key);

Bytes seal_thumb(const Key32& file_key, const FileId& file, std::span<const std::uint8_t> thumb);
Result<SecretBytes> open_thumb(const Key32& file_key, const FileId& file, std::span<const std::uint8_t> sealed);

// Plaintext ranges of one stored object, opening only the chunks a range covers.
class Reader {
public:
    // Stored bytes [offset, offset + length).
    struct Span {
        std::uint64_t offset;
        std::uint64_t length;
    };

    // `head` holds at least the header; `stored_len` is the whole object's length.
    static Result<Reader> open(std::span<const std::uint8_t> head, std::uint64_t stored_len, const Key32& file_key);

    const Header& header() const { return header_; }
    std::uint64_t len() const { return len_; }
    std::uint64_t chunks() const { return chunks_; }
    // Where chunk i lies in the stored object.
    Span chunk_span(std::uint64_t index) const;
    // The stored bytes that hold plaintext [offset, offset + length), clamped
    // to the end of the file (empty when nothing is left).
    Span stored_span(std::uint64_t offset, std::uint64_t length) const;
    // Plaintext [offset, offset + length), clamped to the end of the file,
    // from `part`: stored bytes beginning at stored offset `part_offset` that
    // cover stored_span() of the same range (the whole object will do).
    Result<Bytes> read(std::span<const std::uint8_t> part, std::uint64_t part_offset, std::uint64_t offset,
                       std::uint64_t length) const;
    // The same into `dest`, as much of it as the file has from `offset` on;
    // returns the number of bytes written.
    Result<std::size_t> read(std::span<const std::uint8_t> part, std::uint64_t part_offset, std::uint64_t offset,
                             std::span<std::uint8_t> dest) const;

private:
    Reader(Header h, Key32 content, std::uint64_t len);

    Header header_;
    Key32 content_;
    std::uint64_t len_;
    std::uint64_t chunks_;
};

}  // namespace tb::format
