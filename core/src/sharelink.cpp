/*
 * Makes share links whose key travels in the address after '#', opens them again, and seals and
 * uploads the file a link may carry. create draws an id, link key and salt, derives the working
 * keys, and puts only sealed blobs and a hash of the auth text in the request; the address and
 * file key stay beside it. A recipient takes id and key from parse_url and, with LinkMeta, repeats
 * the same derivation in auth_for, open and file_key_for. upload_to sends the sealed chunks as one
 * put or as ordered parts. Both sides agree only through the constants and labels below.
 */
#include "sharelink.hpp"

#include <argon2.h>
#include <fmt/format.h>

#include <algorithm>

#include "b64.hpp"
#include "bucket.hpp"
#include "record_codec.hpp"
#include "s3.hpp"
#include "store.hpp"
#include "tagged.hpp"
#include "text.hpp"

namespace tb::sharelink {
namespace {

using crypto::Bytes;
using crypto::BytesView;
using crypto::SecretString;

constexpr std::string_view domain = "tambrel";
// The cost settings are not carried in LinkMeta, so both sides must use the same ones: changing
// any of the three gives other keys for password links that already exist.
constexpr std::uint32_t argon_memory_kib = 19'456;
constexpr std::uint32_t argon_passes = 2;
constexpr std::uint32_t argon_lanes = 1;

// Associated data ties each sealed text to its use and its link: a blob copied to another link, or
// a note passed off as a payload, does not open.
std::string payload_aad(const LinkId& link) { return "tambrel/link/v1|" + link.to_string(); }
std::string note_aad(const LinkId& link) { return "tambrel/link-label/v1|" + link.to_string(); }
// Index and last flag are bound too, so chunks cannot be reordered and a file cut short at a chunk
// boundary does not pass as whole. Chunk 8 of 9 gets "…|8|1", the ones before it end in "|0".
std::string chunk_aad(const LinkId& link, std::uint64_t index, bool last) {
    return fmt::format("tambrel/link-file/v1|{}|{}|{}", link.to_string(), index, last ? 1 : 0);
}

// Strips however many there are ("a//" becomes "a"), so address never yields "//s/" and parse_url
// accepts an id followed by slashes.
std::string_view without_trailing_slashes(std::string_view base) {
    while (base.ends_with('/')) base.remove_suffix(1);
    return base;
}

// The form parse_url reads back: base, "/s/", id, '#', key. The key sits in the fragment, which
// browsers do not send to the server; the result is a SecretString because it holds that key.
template <class Key>
SecretString address(std::string_view base, const LinkId& link, const Key& key_text) {
    SecretString out;
    out.append(without_trailing_slashes(base));
    out.append("/s/");
    out.append(link.to_string());
    out.append("#");
    out.append(std::string_view(key_text));
    return out;
}

// A password is mixed in only where the link has one.
std::optional<std::string_view> password_if(bool has_password, std::optional<std::string_view> password) {
    if (!has_password) return std::nullopt;
    return password;
}

// The salt is decoded even for a link without a password, so malformed salt text fails there too.
// A password given for such a link is ignored. A missing one for a password link is not an error
// here; auth_for is what reports it.
Result<LinkKeys> keys_of(const Key32& link_key, const LinkMeta& meta, std::optional<std::string_view> password) {
    auto salt = TRY(b64::dec(meta.salt));
    return derive(link_key, salt, password_if(meta.has_password, password));
}

Error not_a_link() { return Error(Error::Kind::Format, "not a tambrel share link (\u2026/s/ID#KEY)"); }

}  // namespace

// The password, when there is one, is stretched with Argon2id and takes the place of the fixed
// domain in deriving the root, so the root then needs both link key and password. Without one the
// salt has no effect on the keys. A wrong password still succeeds here and merely gives different
// keys.
Result<LinkKeys> derive(const Key32& link_key, BytesView salt, std::optional<std::string_view> password) {
    // Declared outside the branch because s may view its bytes until root is derived.
    Key32 stretched;
    BytesView s = domain;
    if (password) {
        int rc = argon2id_hash_raw(argon_passes, argon_memory_kib, argon_lanes, password->data(), password->size(),
                                   salt.data(), salt.size(), stretched.data(), Key32::size);
        if (rc != ARGON2_OK) return fail(Error::Kind::Other, argon2_error_message(rc));
        s = stretched.bytes();
    }
    const Key32 root = Key32::derive(link_key, s, "tb/link/v1");
    // Separate labels keep the three keys independent: auth can be shown to the service without
    // giving away enc or file.
    const Key32 auth = Key32::derive(root, domain, "tb/link/auth");
    return LinkKeys{b64::enc_secret(auth.bytes()), Key32::derive(root, domain, "tb/link/enc"),
                    Key32::derive(root, domain, "tb/link/file")};
}

Result<NewLink> create(std::string_view base, const LinkPayload& payload, std::optional<std::string_view> password,
                       std::uint32_t views, Time expires_at, const Key32& label_key, std::string_view label,
                       std::optional<LinkFor> target, const Clock& clock) {
    if (views < 1 || views > max_views) return fail(Error::Kind::Format, fmt::format("views must be 1\u2013{}", max_views));
    const Time now = clock.now();
    // The limit is 2,592,300 seconds, 30 days plus 5 minutes, so a request for exactly 30 days
    // still passes if the clock here runs slightly behind the one that set the expiry. An expiry
    // equal to now is refused.
    if (expires_at <= now || expires_at > now.plus_secs(max_lifetime_secs))
        return fail(Error::Kind::Format, "a link can last at most 30 days");
    if (payload.file) {
        if (payload.file->size > max_file_size) return fail(Error::Kind::Format, "a link can carry files up to 250 MB");
        // Sealing and the size sums use the constant chunk_size, so a payload announcing another
        // value would describe chunks that upload_to does not produce.
        if (payload.file->chunk != chunk_size) return fail(Error::Kind::Format, "unsupported chunk size");
    }

    // The id has to exist before anything is sealed, since payload and note both bind it as
    // associated data.
    const LinkId link = LinkId::random();
    const Key32 link_key = Key32::random();
    const Bytes salt = crypto::random_bytes(16);
    // Must come before derive and has_password: an empty password kept here would mark the link as
    // protected, and auth_for refuses empty passwords, so nobody could open it.
    if (password && password->empty()) password.reset();
    auto keys = TRY(derive(link_key, salt, password));

    json::Out plain;
    json::write_text(plain, payload);
    // Measured on the JSON before sealing and base64url; exactly 65,536 bytes still fits.
    if (plain.size() > max_payload) return fail(Error::Kind::Format, "too much to share in one link (max 64 KiB)");
    const Bytes blob = crypto::seal(keys.enc, plain, payload_aad(link));

    const SecretString key_text = b64::enc_secret(link_key.bytes());
    // The note keeps the link key so the owner can rebuild the address later through
    // OwnerNote::url. It is sealed under label_key, not under the link's own keys. Version 1 is
    // what lets open_note tell it from an older plain label.
    OwnerNote note{std::string(text::first_chars(label, label_chars)), key_text, std::move(target), 1};
    json::Out note_text;
    json::write_text(note_text, note);
    const Bytes sealed_note = crypto::seal(label_key, note_text, note_aad(link));

    NewLink out;
    out.request.link_id = link;
    out.request.blob = b64::enc(blob);
    out.request.salt = b64::enc(salt);
    out.request.auth_hash = auth_hash(keys.auth);
    out.request.has_password = password.has_value();
    out.request.max_views = views;
    out.request.expires_at = expires_at;
    out.request.label = b64::enc(sealed_note);
    // The sealed size, not the plain one: 2,500,000 bytes make 3 chunks and are announced as
    // 2,500,120. It has to match what upload_to stores.
    if (payload.file) out.request.file_size = sealed_file_size(payload.file->size);
    // Address and file key stay outside the request, since either would let its holder read what
    // the link carries.
    out.url = address(base, link, key_text);
    out.file_key = keys.file;
    return out;
}

// The request carries this hash in place of the auth text, which a recipient gets from auth_for.
std::string auth_hash(std::string_view auth) { return store::hex(crypto::sha256(auth)); }

Key32 label_key(const Key32& secrets_key) { return Key32::derive(secrets_key, domain, "tb/link-label"); }

// Text that is not base64url, or does not open under this key and link, gives the empty note, so
// one bad row does not stop a listing.
OwnerNote open_note(const Key32& label_key, const LinkId& link, std::string_view note) {
    auto sealed = b64::dec(note);
    if (!sealed) return {};
    auto plain = crypto::open(label_key, *sealed, note_aad(link));
    if (!plain) return {};
    std::string_view text(reinterpret_cast<const char*>(plain->data()), plain->size());
    // A missing "v" reads as 0, so an old label that happens to be valid JSON, such as "{}", still
    // falls through and is kept word for word.
    if (auto read = json::from_text<OwnerNote>(text); read && read->v != 0) return std::move(*read);
    OwnerNote old;
    // Opened bytes that are not UTF-8 leave the label empty.
    if (text::is_utf8(text)) old.label = std::string(text);
    return old;
}

std::string open_label(const Key32& label_key, const LinkId& link, std::string_view note) {
    return open_note(label_key, link, note).label;
}

// The returned string is an ordinary copy holding the link key, no longer a SecretString. Older
// notes carry no key and give nullopt.
std::optional<std::string> OwnerNote::url(std::string_view base, const LinkId& link) const {
    if (!key) return std::nullopt;
    return std::string(address(base, link, *key).view());
}

Result<LinkUrl> parse_url(std::string_view text) {
    text = text::trim(text);
    const auto hash = text.find('#');
    if (hash == std::string_view::npos) return fail(not_a_link());
    const std::string_view addr = text.substr(0, hash);
    const std::string_view key_text = text.substr(hash + 1);
    // The last "/s/" counts, so a base whose own path contains "/s/" survives; the returned base
    // is everything before it.
    const auto s = addr.rfind("/s/");
    if (s == std::string_view::npos) return fail(not_a_link());
    const std::string_view id_text = without_trailing_slashes(addr.substr(s + 3));
    // Only the 26 ASCII letters and digits of an id, in either case: the id
    // reader's Unicode case mapping would let other letters through.
    const bool ascii = std::ranges::all_of(id_text, [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '2' && c <= '7');
    });
    if (id_text.size() != 26 || !ascii) return fail(not_a_link());
    auto link = LinkId::parse(id_text);
    if (!link) return fail(not_a_link());
    auto key = b64::dec_secret(key_text);
    // The length check comes first because the from_slice result below is dereferenced unchecked.
    if (!key || key->size() != Key32::size) return fail(not_a_link());
    return LinkUrl{std::string(addr.substr(0, s)), *link, *Key32::from_slice(*key)};
}

// An empty password counts as missing. A wrong one is not noticed here: it yields an auth text
// whose hash differs from the one in the create request.
Result<SecretString> auth_for(const Key32& link_key, const LinkMeta& meta, std::optional<std::string_view> password) {
    if (meta.has_password && (!password || password->empty()))
        return fail(Error::Kind::Permission, "this link needs a password");
    auto keys = TRY(keys_of(link_key, meta, password));
    return std::move(keys.auth);
}

// Fails at crypto::open when link id, key or password differs from those used in create, as the
// key or the associated data then no longer matches.
Result<LinkPayload> open(const LinkId& link, const Key32& link_key, const LinkMeta& meta,
                         std::optional<std::string_view> password, std::string_view blob) {
    auto keys = TRY(keys_of(link_key, meta, password));
    auto sealed = TRY(b64::dec(blob));
    auto plain = TRY(crypto::open(keys.enc, sealed, payload_aad(link)));
    return json::from_text<LinkPayload>(std::string_view(reinterpret_cast<const char*>(plain.data()), plain.size()));
}

// Gives the same key that create returned as file_key. It does not check the password: a wrong one
// gives a key with which open_chunk fails.
Result<Key32> file_key_for(const Key32& link_key, const LinkMeta& meta, std::optional<std::string_view> password) {
    auto keys = TRY(keys_of(link_key, meta, password));
    return keys.file;
}

// ---- the link's file ----

std::uint64_t file_chunks(std::uint64_t size) { return size <= chunk_size ? 1 : (size + chunk_size - 1) / chunk_size; }

// Uses the same chunk count as upload_to, so the two must change together.
std::uint64_t sealed_file_size(std::uint64_t size) { return size + crypto::seal_overhead * file_chunks(size); }

Bytes seal_chunk(const Key32& file_key, const LinkId& link, std::uint64_t index, bool last, BytesView plain) {
    return crypto::seal(file_key, plain, chunk_aad(link, index, last));
}

// The caller must pass the index and last flag used in sealing; with the file size known, last is
// index == file_chunks(size) - 1.
Result<crypto::SecretBytes> open_chunk(const Key32& file_key, const LinkId& link, std::uint64_t index, bool last,
                                       BytesView sealed) {
    return crypto::open(file_key, sealed, chunk_aad(link, index, last));
}

namespace {

// A run of neighbouring chunks that is uploaded as one body.
struct Group {
    std::uint64_t first;  // chunk index
    std::uint64_t count;
};

// The sealed chunks of one group back to back. Each chunk is read only once
// the one before it is sealed.
Task<Result<Bytes>> seal_group(bucket::ByteSource& source, const Key32& key, const LinkId& link, std::uint64_t size,
                               std::uint64_t n, Group g) {
    Bytes out;
    // The inner min keeps the unsigned subtraction from wrapping when the group starts past the
    // end. For 9,000,000 bytes, group {8, 1} starts at 8,388,608 and holds 611,392 plain bytes, so
    // 611,432 are reserved.
    std::uint64_t plain_len = std::min(size - std::min(size, g.first * chunk_size), g.count * chunk_size);
    out.reserve(plain_len + g.count * crypto::seal_overhead);
    for (std::uint64_t i = g.first; i < g.first + g.count; ++i) {
        const std::uint64_t offset = i * chunk_size;
        // Zero only for the single chunk of an empty file, which is sealed without reading the
        // source.
        const std::uint64_t length = offset < size ? std::min(chunk_size, size - offset) : 0;
        crypto::SecretBytes plain;
        if (offset < size) {
            auto reading = source.read(offset, length);
            auto got = co_await std::move(reading);
            if (!got) co_return std::unexpected(std::move(got).error());
            // The source hands plain bytes: held in wiping memory from here.
            plain.assign(got->begin(), got->end());
            // Wiped before the length check, so the early return below leaves no plain bytes in
            // the source's buffer either.
            crypto::wipe(got->data(), got->size());
            // The size is already fixed in the payload and the request, so a short or long read
            // ends the upload instead of storing a file that does not match them.
            if (plain.size() != length) co_return fail(Error::Kind::Format, "the file changed while it was being shared");
        }
        // n counts the chunks of the whole file, not of the group, so only the file's final chunk
        // is marked last.
        Bytes sealed = seal_chunk(key, link, i, i == n - 1, plain);
        // Frees the plain chunk before the next read, so at most one is held in this buffer at a
        // time.
        crypto::SecretBytes().swap(plain);
        out.insert(out.end(), sealed.begin(), sealed.end());
        // Counts plain bytes sealed, not bytes sent: a group reaches its end here before its
        // upload starts.
        source.progress(offset + length, size);
    }
    co_return out;
}

constexpr const char* data_key = "data";

}  // namespace

Task<Result<void>> upload_to(store::ObjectStore& store, LinkId link, Key32 file_key, std::uint64_t size,
                             bucket::ByteSource& source) {
    const std::uint64_t n = file_chunks(size);
    // Up to 8 chunks, 8,388,608 plain bytes, fit in one put; one byte more makes 9 chunks and two
    // parts.
    if (n <= part_chunks) {
        auto sealing = seal_group(source, file_key, link, size, n, {0, n});
        auto whole = co_await std::move(sealing);
        if (!whole) co_return std::unexpected(std::move(whole).error());
        auto putting = store.put(data_key, std::move(*whole));
        co_return co_await std::move(putting);
    }
    auto starting = store.multipart_start(data_key);
    auto upload = co_await std::move(starting);
    if (!upload) co_return std::unexpected(std::move(upload).error());
    std::vector<std::string> tags;
    // Held until after the loop so that the abort is awaited in one place and the first error is
    // the one returned.
    std::optional<Error> failure;
    for (std::uint64_t first = 0; first < n; first += part_chunks) {
        auto sealing = seal_group(source, file_key, link, size, n, {first, std::min(part_chunks, n - first)});
        auto part = co_await std::move(sealing);
        if (!part) {
            failure = std::move(part).error();
            break;
        }
        // S3 part numbers start at 1 and follow the order of tags. The largest file create accepts
        // has 250 chunks, so 32 parts, well within 16 bits.
        const auto number = static_cast<std::uint16_t>(tags.size() + 1);
        auto sending = store.multipart_part(data_key, *upload, number, std::move(*part));
        auto tag = co_await std::move(sending);
        if (!tag) {
            failure = std::move(tag).error();
            break;
        }
        tags.push_back(std::move(*tag));
    }
    if (failure) {
        // The abort's own result is dropped, so it cannot hide the error that caused it.
        auto aborting = store.multipart_abort(data_key, *upload);
        (void)co_await std::move(aborting);
        co_return fail(std::move(*failure));
    }
    auto completing = store.multipart_complete(data_key, *upload, std::move(tags));
    co_return co_await std::move(completing);
}

// The task owns the source through its shared_ptr and holds the store in its frame, which keeps
// both alive for the references upload_to takes until it ends.
Task<Result<void>> upload_file(api::ApiClient api, LinkId link, Key32 file_key, std::uint64_t size,
                               std::shared_ptr<bucket::ByteSource> source) {
    auto presigner = std::make_shared<LinkPresigner>(std::move(api), link);
    auto store = store::S3Store::make(std::move(presigner));
    auto uploading = upload_to(*store, link, std::move(file_key), size, *source);
    co_return co_await std::move(uploading);
}

Task<Result<std::vector<store::SignedRequest>>> LinkPresigner::presign(std::vector<store::S3Op> ops) const {
    return api.link_presign(link, std::move(ops));
}

}  // namespace tb::sharelink

namespace tb::json {

// The header declares most of these codecs extern, so their code has to be instantiated here;
// dropping one leaves its users with unresolved symbols at link time.
template struct Codec<sharelink::LinkFile>;
template struct Codec<sharelink::LinkPayload>;
template struct Codec<sharelink::LinkFor::Item>;
template struct Codec<sharelink::LinkFor::File>;
template struct Codec<sharelink::LinkFor::Text>;
template struct Codec<sharelink::OwnerNote>;
template struct Codec<sharelink::CreateLinkReq>;
template struct Codec<sharelink::LinkInfo>;
template struct Codec<sharelink::LinkMeta>;

// LinkFor wraps a variant and has no json_fields, so it needs this hand-written codec; all three
// functions must use the same "kind" tag, or notes written by one would not read back in the
// other.
Result<sharelink::LinkFor> Codec<sharelink::LinkFor>::read(Cursor& c) {
    return tagged::read<sharelink::LinkFor>(c, "internally tagged enum LinkFor", "kind");
}
void Codec<sharelink::LinkFor>::write(Out& out, const sharelink::LinkFor& f) { tagged::write(out, f, "kind"); }
Value Codec<sharelink::LinkFor>::value(const sharelink::LinkFor& f) { return tagged::value(f, "kind"); }

}  // namespace tb::json
