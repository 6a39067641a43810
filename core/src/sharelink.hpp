// Share links: the key schedule, the sealed payload and owner note, the
// recipient's reading of an address, and the link's file (1 MiB chunks
// sealed with the link's file key, uploaded through storage the service
// presigns for the link).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>
#include <vector>

#include "api.hpp"
#include "crypto.hpp"
#include "error.hpp"
#include "ids.hpp"
#include "json.hpp"
#include "presign.hpp"
#include "runtime.hpp"
#include "time.hpp"

namespace tb::bucket {
class ByteSource;
}
namespace tb::store {
class ObjectStore;
}

namespace tb::sharelink {

inline constexpr std::uint32_t max_views = 100;
inline constexpr std::int64_t max_lifetime_secs = 2'592'000 + 300;
inline constexpr std::uint64_t max_file_size = 262'144'000;
inline constexpr std::uint64_t chunk_size = 1'048'576;
inline constexpr std::size_t max_payload = 65'536;
inline constexpr std::size_t label_chars = 200;
// Chunks per multipart part; a file of at most this many goes up in one put.
inline constexpr std::uint64_t part_chunks = 8;

struct LinkKeys {
    crypto::SecretString auth;  // base64url of the authentication key
    Key32 enc;
    Key32 file;
};

struct LinkFile {
    std::string name;
    std::uint64_t size = 0;
    std::string mime;
    std::uint64_t chunk = chunk_size;

    friend bool operator==(const LinkFile&, const LinkFile&) = default;
    static constexpr std::string_view json_name = "LinkFile";
    static constexpr auto json_fields() {
        using namespace json;
        using R = LinkFile;
        return std::tuple{req("name", &R::name), req("size", &R::size), def("mime", &R::mime),
                          req("chunk", &R::chunk)};
    }
};

struct LinkPayload {
    std::string title;
    crypto::SecretString value;
    std::optional<std::string> username;
    std::optional<std::string> url;
    std::optional<crypto::SecretString> note;
    std::optional<LinkFile> file;

    friend bool operator==(const LinkPayload&, const LinkPayload&) = default;
    static constexpr std::string_view json_name = "LinkPayload";
    static constexpr auto json_fields() {
        using namespace json;
        using R = LinkPayload;
        return std::tuple{def("title", &R::title),         req("value", &R::value),
                          opt_omit("username", &R::username), opt_omit("url", &R::url),
                          opt_omit("note", &R::note),       opt_omit("file", &R::file)};
    }
};

// What a link was made for, tagged by "kind".
struct LinkFor {
    struct Item {
        static constexpr std::string_view op = "item";
        std::string id, vault, name;
        friend bool operator==(const Item&, const Item&) = default;
        static constexpr std::string_view json_name = "Item";
        static constexpr auto json_fields() {
            using namespace json;
            return std::tuple{req("id", &Item::id), req("vault", &Item::vault), req("name", &Item::name)};
        }
    };
    struct File {
        static constexpr std::string_view op = "file";
        std::string bucket, file, name;
        friend bool operator==(const File&, const File&) = default;
        static constexpr std::string_view json_name = "File";
        static constexpr auto json_fields() {
            using namespace json;
            return std::tuple{req("bucket", &File::bucket), req("file", &File::file), req("name", &File::name)};
        }
    };
    struct Text {
        static constexpr std::string_view op = "text";
        friend bool operator==(const Text&, const Text&) = default;
        static constexpr std::string_view json_name = "Text";
        static constexpr auto json_fields() { return std::tuple{}; }
    };
    using Variant = std::variant<Item, File, Text>;
    Variant v;

    friend bool operator==(const LinkFor&, const LinkFor&) = default;
};

struct OwnerNote {
    std::string label;
    std::optional<crypto::SecretString> key;  // the link key's text
    std::optional<LinkFor> target;
    std::uint8_t v = 0;

    // The link's address, when the note holds its key.
    std::optional<std::string> url(std::string_view base, const LinkId& link) const;

    friend bool operator==(const OwnerNote&, const OwnerNote&) = default;
    static constexpr std::string_view json_name = "OwnerNote";
    static constexpr auto json_fields() {
        using namespace json;
        using R = OwnerNote;
        return std::tuple{def("label", &R::label), opt_omit("key", &R::key), opt_omit("for", &R::target),
                          def("v", &R::v)};
    }
};

struct CreateLinkReq {
    LinkId link_id;
    std::string blob;
    std::string salt;
    std::string auth_hash;
    bool has_password = false;
    std::uint32_t max_views = 0;
    Time expires_at;
    std::string label;
    std::optional<std::uint64_t> file_size;

    static constexpr std::string_view json_name = "CreateLinkReq";
    static constexpr auto json_fields() {
        using namespace json;
        using R = CreateLinkReq;
        return std::tuple{req("link_id", &R::link_id),         req("blob", &R::blob),
                          req("salt", &R::salt),               req("auth_hash", &R::auth_hash),
                          req("has_password", &R::has_password), req("max_views", &R::max_views),
                          req("expires_at", &R::expires_at),   req("label", &R::label),
                          opt_omit("file_size", &R::file_size)};
    }
};

struct NewLink {
    CreateLinkReq request;
    crypto::SecretString url;  // holds the link key
    Key32 file_key;
};

// One row of the server's list of the user's links.
struct LinkInfo {
    LinkId link_id;
    std::string label;
    bool has_password = false;
    std::uint32_t max_views = 0;
    std::uint32_t views = 0;
    Time created_at;
    Time expires_at;
    std::optional<Time> last_viewed_at;
    bool gone = false;
    std::optional<std::uint64_t> file_size;

    static constexpr std::string_view json_name = "LinkInfo";
    static constexpr auto json_fields() {
        using namespace json;
        using R = LinkInfo;
        return std::tuple{req("link_id", &R::link_id),       req("label", &R::label),
                          req("has_password", &R::has_password), req("max_views", &R::max_views),
                          req("views", &R::views),           req("created_at", &R::created_at),
                          req("expires_at", &R::expires_at), opt("last_viewed_at", &R::last_viewed_at),
                          req("gone", &R::gone),             opt("file_size", &R::file_size)};
    }
};

// The link's public description as a recipient gets it from the server.
struct LinkMeta {
    std::string salt;
    bool has_password = false;

    static constexpr std::string_view json_name = "LinkMeta";
    static constexpr auto json_fields() {
        using namespace json;
        return std::tuple{req("salt", &LinkMeta::salt), req("has_password", &LinkMeta::has_password)};
    }
};

// ---- keys, payload and owner note ----

// Other with the password hash's own words when it refuses its input (a
// salt under 8 bytes).
Result<LinkKeys> derive(const Key32& link_key, crypto::BytesView salt, std::optional<std::string_view> password);

// Checks the terms before anything random is drawn; an empty password makes
// a link without one. Sends nothing.
Result<NewLink> create(std::string_view base, const LinkPayload& payload, std::optional<std::string_view> password,
                       std::uint32_t views, Time expires_at, const Key32& label_key, std::string_view label,
                       std::optional<LinkFor> target, const Clock& clock = Clock::system());

// Lower-case hex of SHA-256 over the text.
std::string auth_hash(std::string_view auth);
// The owner-note key of a vault's secrets key.
Key32 label_key(const Key32& secrets_key);
// Never fails: what cannot be read is the empty note; an older plain label
// reads as a note of version 0 with that label.
OwnerNote open_note(const Key32& label_key, const LinkId& link, std::string_view note);
std::string open_label(const Key32& label_key, const LinkId& link, std::string_view note);

// ---- the recipient's side ----

struct LinkUrl {
    std::string base;
    LinkId link;
    Key32 key;
};
// Format "not a tambrel share link (…/s/ID#KEY)" for anything else.
Result<LinkUrl> parse_url(std::string_view text);
// Permission "this link needs a password" for a password link without one.
Result<crypto::SecretString> auth_for(const Key32& link_key, const LinkMeta& meta,
                                      std::optional<std::string_view> password);
Result<LinkPayload> open(const LinkId& link, const Key32& link_key, const LinkMeta& meta,
                         std::optional<std::string_view> password, std::string_view blob);
Result<Key32> file_key_for(const Key32& link_key, const LinkMeta& meta, std::optional<std::string_view> password);

// ---- the link's file ----

// Chunks of a file of `size` bytes: an empty file has one empty chunk.
std::uint64_t file_chunks(std::uint64_t size);
// What the "data" object holds: 40 bytes more per chunk.
std::uint64_t sealed_file_size(std::uint64_t size);
crypto::Bytes seal_chunk(const Key32& file_key, const LinkId& link, std::uint64_t index, bool last,
                         crypto::BytesView plain);
Result<crypto::SecretBytes> open_chunk(const Key32& file_key, const LinkId& link, std::uint64_t index, bool last,
                                       crypto::BytesView sealed);

// Seals the source chunk by chunk into the object "data" of `store`: one put
// for up to 8 chunks, else a multipart upload in parts of 8 chunks, aborted
// when a part fails. The caller keeps `store` and `source` alive until the
// task ends.
Task<Result<void>> upload_to(store::ObjectStore& store, LinkId link, Key32 file_key, std::uint64_t size,
                             bucket::ByteSource& source);
// upload_to through the storage the service presigns for the link.
Task<Result<void>> upload_file(api::ApiClient api, LinkId link, Key32 file_key, std::uint64_t size,
                               std::shared_ptr<bucket::ByteSource> source);

// Every storage request of one link's file, signed by the service.
struct LinkPresigner final : store::Presigner {
    api::ApiClient api;
    LinkId link;

    LinkPresigner(api::ApiClient api, LinkId link) : api(std::move(api)), link(link) {}
    Task<Result<std::vector<store::SignedRequest>>> presign(std::vector<store::S3Op> ops) const override;
};

}  // namespace tb::sharelink

namespace tb::json {
template <>
struct Codec<sharelink::LinkFor> {
    static Result<sharelink::LinkFor> read(Cursor& c);
    static void write(Out& out, const sharelink::LinkFor& f);
    static Value value(const sharelink::LinkFor& f);
};
extern template struct Codec<sharelink::LinkFile>;
extern template struct Codec<sharelink::LinkPayload>;
extern template struct Codec<sharelink::OwnerNote>;
extern template struct Codec<sharelink::CreateLinkReq>;
extern template struct Codec<sharelink::LinkInfo>;
extern template struct Codec<sharelink::LinkMeta>;
}  // namespace tb::json
