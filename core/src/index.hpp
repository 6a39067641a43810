// A bucket's index: the signed, sealed segments each device appends (one per
// change batch), their operations, and the file table replayed from them in
// one fixed order, so every device holding the same segments sees the same
// files.
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "b64.hpp"
#include "crypto.hpp"
#include "error.hpp"
#include "ids.hpp"
#include "json.hpp"
#include "keys.hpp"
#include "time.hpp"

namespace tb::index {

using crypto::Bytes;
using crypto::Key32;
// Bucket keys by epoch, lowest first; the last one is current.
using Keyring = std::map<std::uint32_t, Key32>;
// From when each device is revoked.
using Revocations = std::map<DeviceId, Time>;

struct Kind {
    enum Value : std::uint8_t { Image, Gif, Video, Audio, Document, Other };
    Value value = Other;

    constexpr Kind(Value v = Other) : value(v) {}
    static Kind from_mime(std::string_view mime);
    // "image", "gif", … as stored.
    std::string_view text() const;
    // "Image", "Gif", …
    std::string_view name() const;
    static std::optional<Kind> parse(std::string_view text);

    friend bool operator==(Kind, Kind) = default;
};

}  // namespace tb::index

namespace tb::json {
template <>
struct Codec<index::Kind> {
    static Result<index::Kind> read(Cursor& c);
    static void write(Out& out, index::Kind k) { write_string(out, k.text()); }
    static Value value(index::Kind k) { return std::string(k.text()); }
};
}  // namespace tb::json

namespace tb::index {

struct FileMeta {
    std::string name;
    std::string mime;
    Kind kind;
    std::uint64_t size = 0;
    std::optional<std::string> album;
    std::optional<Time> taken_at;
    Time imported_at;
    std::optional<std::uint32_t> width;
    std::optional<std::uint32_t> height;
    std::optional<std::uint64_t> duration_ms;
    bool has_thumb = false;
    std::optional<Time> trashed_at;

    // A file about to be added: MIME type and kind from the name's extension,
    // imported now.
    static FileMeta create(std::string name, std::uint64_t size, const Clock& clock = Clock::system());

    friend bool operator==(const FileMeta&, const FileMeta&) = default;

    static constexpr std::string_view json_name = "FileMeta";
    static constexpr auto json_fields() {
        using namespace json;
        return std::tuple{req("name", &FileMeta::name),
                          req("mime", &FileMeta::mime),
                          req("kind", &FileMeta::kind),
                          req("size", &FileMeta::size),
                          opt("album", &FileMeta::album),
                          opt("taken_at", &FileMeta::taken_at),
                          req("imported_at", &FileMeta::imported_at),
                          opt("width", &FileMeta::width),
                          opt("height", &FileMeta::height),
                          opt("duration_ms", &FileMeta::duration_ms),
                          def("has_thumb", &FileMeta::has_thumb),
                          opt_omit("trashed_at", &FileMeta::trashed_at)};
    }
};

// The MIME type listed first for an extension (any case), if known.
std::optional<std::string_view> mime_of_extension(std::string_view ext);

// One change to one file.
struct Op {
#define TB_INDEX_OP(NAME, TAG, ...)                                    \
    static constexpr std::string_view json_name = #NAME;               \
    static constexpr std::string_view op = TAG;                        \
    friend bool operator==(const NAME&, const NAME&) = default;        \
    static constexpr auto json_fields() {                              \
        using namespace json;                                          \
        return std::tuple{__VA_ARGS__};                                \
    }
    struct Add {
        FileId file_id;
        FileMeta meta;
        std::uint32_t epoch = 0;
        Bytes wrapped_fk;
        TB_INDEX_OP(Add, "add", req("file_id", &Add::file_id), req("meta", &Add::meta), req("epoch", &Add::epoch),
                    req<b64::bytes>("wrapped_fk", &Add::wrapped_fk))
    };
    // None leaves a part as it is. An album is cleared by `clear_album`,
    // stored as "clear_album": true, since "" is an album name of its own and
    // null means unchanged.
    struct Update {
        FileId file_id;
        std::optional<std::string> name;
        std::optional<std::string> album;
        std::optional<bool> trash;
        bool clear_album = false;
        TB_INDEX_OP(Update, "update", req("file_id", &Update::file_id), opt("name", &Update::name),
                    opt("album", &Update::album), opt_omit("trash", &Update::trash),
                    def_omit("clear_album", &Update::clear_album))
    };
    struct Delete {
        FileId file_id;
        TB_INDEX_OP(Delete, "delete", req("file_id", &Delete::file_id))
    };
    struct Rewrap {
        FileId file_id;
        std::uint32_t epoch = 0;
        Bytes wrapped_fk;
        TB_INDEX_OP(Rewrap, "rewrap", req("file_id", &Rewrap::file_id), req("epoch", &Rewrap::epoch),
                    req<b64::bytes>("wrapped_fk", &Rewrap::wrapped_fk))
    };
#undef TB_INDEX_OP
    using Variant = std::variant<Add, Update, Delete, Rewrap>;
    Variant v;

    template <class Alt>
        requires std::is_constructible_v<Variant, Alt>
    Op(Alt alt) : v(std::move(alt)) {}
    Op() = default;
    const FileId& file_id() const;
    friend bool operator==(const Op&, const Op&) = default;
};

}  // namespace tb::index

namespace tb::json {
// The kind's own members after its "op" tag.
template <>
struct Codec<index::Op> {
    static Result<index::Op> read(Cursor& c);
    static void write(Out& out, const index::Op& op);
    static Value value(const index::Op& op);
};
}  // namespace tb::json

namespace tb::index {

struct SegmentBody {
    BucketId bucket_id;
    DeviceId device_id;
    std::uint64_t seq = 0;
    Time ts;
    std::vector<Op> ops;

    friend bool operator==(const SegmentBody&, const SegmentBody&) = default;

    static constexpr std::string_view json_name = "SegmentBody";
    static constexpr auto json_fields() {
        using namespace json;
        return std::tuple{req("bucket_id", &SegmentBody::bucket_id), req("device_id", &SegmentBody::device_id),
                          req("seq", &SegmentBody::seq), req("ts", &SegmentBody::ts), req("ops", &SegmentBody::ops)};
    }
};

struct SegmentEnvelope {
    std::uint8_t v = 1;
    BucketId bucket_id;
    DeviceId device_id;
    std::uint64_t seq = 0;
    std::uint32_t epoch = 0;
    keys::DeviceCert cert;
    Bytes ct;
    Bytes sig;

    // The body's bucket, device and seq become the envelope's.
    static Result<SegmentEnvelope> seal(const SegmentBody& body, std::uint32_t epoch, const Key32& bucket_key,
                                        const keys::DeviceKey& device_key, const keys::DeviceCert& cert);
    // Every check in order; a revoked device's segment fails with the
    // Signature error coded "revoked", a missing epoch key with the
    // Permission error coded "new_epoch".
    Result<SegmentBody> open(const keys::PublicKey& owner, const Keyring& keys, const Revocations& revoked) const;

    friend bool operator==(const SegmentEnvelope&, const SegmentEnvelope&) = default;

    static constexpr std::string_view json_name = "SegmentEnvelope";
    static constexpr auto json_fields() {
        using namespace json;
        return std::tuple{req("v", &SegmentEnvelope::v),
                          req("bucket_id", &SegmentEnvelope::bucket_id),
                          req("device_id", &SegmentEnvelope::device_id),
                          req("seq", &SegmentEnvelope::seq),
                          req("epoch", &SegmentEnvelope::epoch),
                          req("cert", &SegmentEnvelope::cert),
                          req<b64::bytes>("ct", &SegmentEnvelope::ct),
                          req<b64::bytes>("sig", &SegmentEnvelope::sig)};
    }
};

// "tambrel/segment/v1", bucket, device, seq and epoch big-endian: 62 bytes.
std::array<std::uint8_t, 62> segment_aad(const BucketId& bucket, const DeviceId& device, std::uint64_t seq,
                                         std::uint32_t epoch);
// "idx/{device}/{seq}", seq zero-padded to 12 digits (never cut).
std::string segment_key(const DeviceId& device, std::uint64_t seq);
std::optional<std::pair<DeviceId, std::uint64_t>> parse_segment_key(std::string_view key);
// Digits with at most one leading "+", leading zeros allowed, no overflow.
std::optional<std::uint64_t> parse_decimal(std::string_view text);
// Permission "no bucket key for epoch {epoch}", marked "new_epoch": the
// keyring predates a key rotation.
Error no_epoch_key(std::uint32_t epoch);
Result<keys::DeviceRevocation> parse_revocation(crypto::BytesView bytes, const keys::PublicKey& owner);

// One file of the table.
struct Entry {
    FileId id;
    FileMeta meta;
    std::uint32_t epoch = 0;
    Bytes wrapped_fk;

    friend bool operator==(const Entry&, const Entry&) = default;
};

// Where a body stands in the replay: by time, then device bytes, then seq.
struct Position {
    Time ts;
    DeviceId device;
    std::uint64_t seq = 0;
    friend auto operator<=>(const Position&, const Position&) = default;
};

struct IndexState {
    std::map<Position, SegmentBody> segments;
    std::map<DeviceId, std::uint64_t> seen;
    std::map<FileId, Entry> entries;
    std::set<FileId> deleted;

    void insert(SegmentBody body);
    // Many bodies with one replay.
    void insert(std::vector<SegmentBody> bodies);
    bool has_segment(const DeviceId& device, std::uint64_t seq) const;
    std::uint64_t next_seq(const DeviceId& device) const;

private:
    void add_body(SegmentBody body);
    void replay();

    std::set<std::pair<DeviceId, std::uint64_t>> applied_;
};

}  // namespace tb::index

