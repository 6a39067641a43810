#include "index.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <limits>

#include "record_codec.hpp"
#include "tagged.hpp"

namespace tb::index {

// ---- kinds and metadata ----

namespace {

struct KindName {
    Kind::Value value;
    std::string_view text;
    std::string_view name;
};
constexpr KindName kind_names[] = {
    {Kind::Image, "image", "Image"},          {Kind::Gif, "gif", "Gif"},
    {Kind::Video, "video", "Video"},          {Kind::Audio, "audio", "Audio"},
    {Kind::Document, "document", "Document"}, {Kind::Other, "other", "Other"},
};

// Extension (lower case) → MIME type, sorted by extension.
constexpr std::pair<std::string_view, std::string_view> mime_types[] = {
    {"3gp", "video/3gpp"},
    {"7z", "application/x-7z-compressed"},
    {"aac", "audio/aac"},
    {"aif", "audio/aiff"},
    {"aiff", "audio/aiff"},
    {"avi", "video/x-msvideo"},
    {"avif", "image/avif"},
    {"bmp", "image/bmp"},
    {"bz2", "application/x-bzip2"},
    {"css", "text/css"},
    {"csv", "text/csv"},
    {"doc", "application/msword"},
    {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
    {"epub", "application/epub+zip"},
    {"flac", "audio/flac"},
    {"gif", "image/gif"},
    {"gz", "application/gzip"},
    {"heic", "image/heic"},
    {"heif", "image/heif"},
    {"htm", "text/html"},
    {"html", "text/html"},
    {"ico", "image/vnd.microsoft.icon"},
    {"ics", "text/calendar"},
    {"jpeg", "image/jpeg"},
    {"jpg", "image/jpeg"},
    {"js", "text/javascript"},
    {"json", "application/json"},
    {"key", "application/vnd.apple.keynote"},
    {"m4a", "audio/mp4"},
    {"m4v", "video/x-m4v"},
    {"md", "text/markdown"},
    {"mid", "audio/midi"},
    {"midi", "audio/midi"},
    {"mkv", "video/x-matroska"},
    {"mov", "video/quicktime"},
    {"mp3", "audio/mpeg"},
    {"mp4", "video/mp4"},
    {"mpeg", "video/mpeg"},
    {"mpg", "video/mpeg"},
    {"numbers", "application/vnd.apple.numbers"},
    {"odp", "application/vnd.oasis.opendocument.presentation"},
    {"ods", "application/vnd.oasis.opendocument.spreadsheet"},
    {"odt", "application/vnd.oasis.opendocument.text"},
    {"oga", "audio/ogg"},
    {"ogg", "audio/ogg"},
    {"ogv", "video/ogg"},
    {"opus", "audio/opus"},
    {"pages", "application/vnd.apple.pages"},
    {"pdf", "application/pdf"},
    {"png", "image/png"},
    {"ppt", "application/vnd.ms-powerpoint"},
    {"pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
    {"rar", "application/vnd.rar"},
    {"rtf", "application/rtf"},
    {"svg", "image/svg+xml"},
    {"tar", "application/x-tar"},
    {"tif", "image/tiff"},
    {"tiff", "image/tiff"},
    {"ts", "video/mp2t"},
    {"tsv", "text/tab-separated-values"},
    {"txt", "text/plain"},
    {"wav", "audio/wav"},
    {"weba", "audio/webm"},
    {"webm", "video/webm"},
    {"webp", "image/webp"},
    {"wmv", "video/x-ms-wmv"},
    {"xls", "application/vnd.ms-excel"},
    {"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
    {"xml", "application/xml"},
    {"zip", "application/zip"},
};

static_assert(std::ranges::is_sorted(mime_types, {}, &std::pair<std::string_view, std::string_view>::first));

}  // namespace

Kind Kind::from_mime(std::string_view mime) {
    if (mime == "image/gif") return Gif;
    if (mime.starts_with("image/")) return Image;
    if (mime.starts_with("video/")) return Video;
    if (mime.starts_with("audio/")) return Audio;
    if (mime.starts_with("text/") || mime == "application/pdf") return Document;
    for (std::string_view word : {"document", "sheet", "presentation"})
        if (mime.find(word) != std::string_view::npos) return Document;
    return Other;
}

std::string_view Kind::text() const { return kind_names[value].text; }
std::string_view Kind::name() const { return kind_names[value].name; }

std::optional<Kind> Kind::parse(std::string_view text) {
    for (const auto& k : kind_names)
        if (k.text == text) return Kind(k.value);
    return std::nullopt;
}

std::optional<std::string_view> mime_of_extension(std::string_view ext) {
    std::string lower(ext);
    std::ranges::transform(lower, lower.begin(), [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
    auto it = std::ranges::lower_bound(mime_types, std::string_view(lower), {}, &std::pair<std::string_view, std::string_view>::first);
    if (it == std::end(mime_types) || it->first != lower) return std::nullopt;
    return it->second;
}

FileMeta FileMeta::create(std::string name, std::uint64_t size, const Clock& clock) {
    std::string_view last = name;
    if (auto slash = last.rfind('/'); slash != std::string_view::npos) last.remove_prefix(slash + 1);
    std::string_view mime = "application/octet-stream";
    auto dot = last.rfind('.');
    if (dot != std::string_view::npos && dot != 0)
        if (auto known = mime_of_extension(last.substr(dot + 1))) mime = *known;
    FileMeta m;
    m.name = std::move(name);
    m.mime = std::string(mime);
    m.kind = Kind::from_mime(mime);
    m.size = size;
    m.imported_at = clock.now();
    return m;
}

const FileId& Op::file_id() const {
    return std::visit([](const auto& o) -> const FileId& { return o.file_id; }, v);
}

// ---- segments ----

namespace {

void put_be(std::uint8_t* out, std::uint64_t n, int bytes) {
    for (int i = bytes - 1; i >= 0; --i, n >>= 8) out[i] = static_cast<std::uint8_t>(n);
}

Key32 index_key(const Key32& bucket_key) { return Key32::derive(bucket_key, "tambrel", "tb/index"); }

Bytes signed_bytes(std::span<const std::uint8_t> aad, const Bytes& ct) {
    Bytes msg(aad.begin(), aad.end());
    msg.insert(msg.end(), ct.begin(), ct.end());
    return msg;
}

}  // namespace

std::array<std::uint8_t, 62> segment_aad(const BucketId& bucket, const DeviceId& device, std::uint64_t seq,
                                         std::uint32_t epoch) {
    std::array<std::uint8_t, 62> out{};
    constexpr std::string_view label = "tambrel/segment/v1";
    std::copy(label.begin(), label.end(), out.begin());
    std::copy(bucket.bytes.begin(), bucket.bytes.end(), out.begin() + 18);
    std::copy(device.bytes.begin(), device.bytes.end(), out.begin() + 34);
    put_be(out.data() + 50, seq, 8);
    put_be(out.data() + 58, epoch, 4);
    return out;
}

std::string segment_key(const DeviceId& device, std::uint64_t seq) {
    return fmt::format("idx/{}/{:012}", device.to_string(), seq);
}

std::optional<std::uint64_t> parse_decimal(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t n = 0;
    for (char ch : text) {
        if (ch < '0' || ch > '9') return std::nullopt;
        auto d = static_cast<std::uint64_t>(ch - '0');
        if (n > (std::numeric_limits<std::uint64_t>::max() - d) / 10) return std::nullopt;
        n = n * 10 + d;
    }
    return n;
}

std::optional<std::pair<DeviceId, std::uint64_t>> parse_segment_key(std::string_view key) {
    if (key.size() <= 3 || !key.starts_with("idx/")) return std::nullopt;
    auto rest = key.substr(4);
    auto slash = rest.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    auto device = DeviceId::parse(rest.substr(0, slash));
    if (!device) return std::nullopt;
    auto seq = parse_decimal(rest.substr(slash + 1));
    if (!seq) return std::nullopt;
    return std::pair{*device, *seq};
}

Error no_epoch_key(std::uint32_t epoch) {
    return Error(Error::Kind::Permission, fmt::format("no bucket key for epoch {}", epoch)).with_code("new_epoch");
}

Result<keys::DeviceRevocation> parse_revocation(crypto::BytesView bytes, const keys::PublicKey& owner) {
    std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    auto r = json::from_text<keys::DeviceRevocation>(text);
    if (!r) return std::unexpected(std::move(r).error());
    TRY_VOID(r->verify(owner));
    return r;
}

Result<SegmentEnvelope> SegmentEnvelope::seal(const SegmentBody& body, std::uint32_t epoch, const Key32& bucket_key,
                                              const keys::DeviceKey& device_key, const keys::DeviceCert& cert) {
    if (cert.device_id != device_key.id() || cert.device_pub != device_key.pub())
        return fail(Error::Kind::Other, "certificate does not match device key");
    auto aad = segment_aad(body.bucket_id, body.device_id, body.seq, epoch);
    auto plain = json::to_text(body);
    SegmentEnvelope env;
    env.bucket_id = body.bucket_id;
    env.device_id = body.device_id;
    env.seq = body.seq;
    env.epoch = epoch;
    env.cert = cert;
    env.ct = crypto::seal(index_key(bucket_key), crypto::BytesView(plain), aad);
    env.sig = device_key.sign(signed_bytes(aad, env.ct));
    return env;
}

Result<SegmentBody> SegmentEnvelope::open(const keys::PublicKey& owner, const Keyring& keys,
                                          const Revocations& revoked) const {
    if (v != 1) return fail(Error::Kind::Format, fmt::format("unknown segment version {}", v));
    TRY_VOID(cert.verify_for(owner, bucket_id));
    if (cert.device_id != device_id) return fail(Error::Kind::Signature, "segment device does not match certificate");
    auto aad = segment_aad(bucket_id, device_id, seq, epoch);
    TRY_VOID(keys::verify_ed25519(cert.device_pub, signed_bytes(aad, ct), sig));
    auto key = keys.find(epoch);
    if (key == keys.end())
        return fail(no_epoch_key(epoch));
    auto plain = crypto::open(index_key(key->second), ct, aad);
    if (!plain) return std::unexpected(std::move(plain).error());
    auto body = json::from_text<SegmentBody>(
        std::string_view(reinterpret_cast<const char*>(plain->data()), plain->size()));
    if (!body) return std::unexpected(std::move(body).error());
    if (body->bucket_id != bucket_id || body->device_id != device_id || body->seq != seq)
        return fail(Error::Kind::Format, "segment envelope/body mismatch");
    if (auto r = revoked.find(device_id); r != revoked.end() && body->ts >= r->second)
        return fail(Error(Error::Kind::Signature, fmt::format("device {} was revoked", device_id.to_string()))
                        .with_code("revoked"));
    return body;
}

// ---- the file table ----

void IndexState::add_body(SegmentBody body) {
    auto& high = seen[body.device_id];
    high = std::max(high, body.seq);
    applied_.emplace(body.device_id, body.seq);
    Position at{body.ts, body.device_id, body.seq};
    segments.insert_or_assign(at, std::move(body));
}

void IndexState::insert(SegmentBody body) {
    add_body(std::move(body));
    replay();
}

void IndexState::insert(std::vector<SegmentBody> bodies) {
    for (auto& b : bodies) add_body(std::move(b));
    replay();
}

bool IndexState::has_segment(const DeviceId& device, std::uint64_t seq) const {
    return applied_.contains({device, seq});
}

std::uint64_t IndexState::next_seq(const DeviceId& device) const {
    auto it = seen.find(device);
    return it == seen.end() ? 1 : it->second + 1;
}

void IndexState::replay() {
    entries.clear();
    deleted.clear();
    for (const auto& [at, body] : segments) {
        for (const auto& op : body.ops) {
            std::visit(
                [&, ts = at.ts](const auto& o) {
                    using T = std::decay_t<decltype(o)>;
                    if constexpr (std::is_same_v<T, Op::Add>) {
                        if (deleted.contains(o.file_id) || entries.contains(o.file_id)) return;
                        Entry e{o.file_id, o.meta, o.epoch, o.wrapped_fk};
                        e.meta.trashed_at.reset();
                        entries.emplace(o.file_id, std::move(e));
                    } else if constexpr (std::is_same_v<T, Op::Update>) {
                        auto it = entries.find(o.file_id);
                        if (it == entries.end()) return;
                        FileMeta& m = it->second.meta;
                        if (o.name) m.name = *o.name;
                        if (o.album) m.album = *o.album;
                        else if (o.clear_album) m.album.reset();
                        if (o.trash == false) m.trashed_at.reset();
                        else if (o.trash == true && !m.trashed_at) m.trashed_at = ts;
                    } else if constexpr (std::is_same_v<T, Op::Delete>) {
                        entries.erase(o.file_id);
                        deleted.insert(o.file_id);
                    } else {
                        auto it = entries.find(o.file_id);
                        if (it == entries.end() || o.epoch <= it->second.epoch) return;
                        it->second.epoch = o.epoch;
                        it->second.wrapped_fk = o.wrapped_fk;
                    }
                },
                op.v);
        }
    }
}

}  // namespace tb::index

namespace tb::json {

Result<index::Kind> Codec<index::Kind>::read(Cursor& c) {
    if (!c.is(Kind::string)) return std::unexpected(type_error(c, "a string"));
    auto k = index::Kind::parse(c.str());
    if (!k)
        return std::unexpected(error(fmt::format(
            "unknown variant `{}`, expected one of `image`, `gif`, `video`, `audio`, `document`, `other`", c.str())));
    c.next();
    return *k;
}

Result<index::Op> Codec<index::Op>::read(Cursor& c) { return tagged::read<index::Op>(c, "internally tagged enum Op"); }
void Codec<index::Op>::write(Out& out, const index::Op& op) { tagged::write(out, op); }
Value Codec<index::Op>::value(const index::Op& op) { return tagged::value(op); }

}  // namespace tb::json
