#include "bucket.hpp"
#include "record_codec.hpp"

#include <fmt/format.h>

#include <limits>
#include <set>
#include <nlohmann/json.hpp>

#include "record_codec.hpp"

namespace tb::bucket {

// ---- objects and the manifest ----

Bytes BucketManifest::signing_bytes() const {
    std::string text = fmt::format("tambrel/bucket/v1|{}|{}|{}|{}", format, bucket_id.to_string(),
                                   b64::enc(owner.ed25519), created_at.rfc3339_offset());
    return Bytes(text.begin(), text.end());
}

std::string BucketManifest::to_json() const {
    return nlohmann::ordered_json::parse(json::to_text(*this)).dump(2);
}

Result<BucketManifest> BucketManifest::from_json(std::string_view text) {
    return json::from_text<BucketManifest>(text);
}

std::array<std::uint8_t, 33> bucket_key_aad(const BucketId& bucket, std::uint32_t epoch) {
    std::array<std::uint8_t, 33> out{};
    constexpr std::string_view label = "tambrel/bk/v1";
    std::copy(label.begin(), label.end(), out.begin());
    std::copy(bucket.bytes.begin(), bucket.bytes.end(), out.begin() + 13);
    for (int i = 0; i < 4; ++i) out[29 + i] = static_cast<std::uint8_t>(epoch >> (24 - 8 * i));
    return out;
}

std::string obj_key(const FileId& file) { return "obj/" + file.to_string(); }
std::string thumb_key(const FileId& file) { return "thm/" + file.to_string(); }
std::string epoch_key(std::uint32_t epoch) { return "keys/" + std::to_string(epoch); }

// ---- keys ----

Task<Result<Keyring>> Bucket::load_keyring_with(std::shared_ptr<store::ObjectStore> store, BucketId id, Key32 wrap) {
    std::string prefix = "keys/";
    auto listed = co_await store->list(std::move(prefix));
    if (!listed) co_return std::unexpected(std::move(listed).error());
    Keyring ring;  // wiped by its keys on every way out
    for (const auto& info : *listed) {
        auto epoch = index::parse_decimal(std::string_view(info.key).substr(5));
        if (!epoch || *epoch > std::numeric_limits<std::uint32_t>::max())
            co_return fail(Error::Kind::Format, fmt::format("bad key object {}", info.key));
        auto e = static_cast<std::uint32_t>(*epoch);
        std::string key = info.key;
        auto wrapped = co_await store->get(std::move(key));
        if (!wrapped) co_return std::unexpected(std::move(wrapped).error());
        auto bk = crypto::unwrap_key(wrap, *wrapped, bucket_key_aad(id, e));
        if (!bk) co_return std::unexpected(std::move(bk).error());
        ring.insert_or_assign(e, std::move(*bk));
    }
    if (ring.empty()) co_return fail(Error::Kind::NotFound, "bucket keys");
    co_return ring;
}

Task<Result<Keyring>> Bucket::load_owner_keyring(std::shared_ptr<store::ObjectStore> store, BucketId id,
                                                 keys::MasterKey master) {
    Key32 wrap = master.bucket_wrap_key();
    co_return co_await load_keyring_with(std::move(store), id, wrap);
}

// ---- the opened bucket ----

Bucket::Bucket(std::shared_ptr<store::ObjectStore> store, BucketId id, keys::IdentityPublic owner, Keyring keys,
               std::optional<Writer> writer, const Clock& clock)
    : store_(std::move(store)), id_(id), owner_(owner), keys_(std::move(keys)), writer_(std::move(writer)),
      clock_(&clock) {
    if (keys_.empty()) crypto::fatal("a bucket needs at least one key");
}

std::pair<std::uint32_t, const Key32&> Bucket::current_bk() const {
    const auto& last = *keys_.rbegin();
    return {last.first, last.second};
}

std::uint32_t Bucket::current_epoch() const { return keys_.rbegin()->first; }

Result<void> Bucket::require_writer() const {
    if (!writer_) return fail(Error::Kind::Permission, "this bucket is read-only on this device");
    return {};
}

Task<Result<void>> Bucket::require_current_epoch() const {
    std::string prefix = "keys/";
    auto listed = co_await store_->list(std::move(prefix));
    if (!listed) co_return std::unexpected(std::move(listed).error());
    std::uint32_t newest = current_epoch();
    for (const auto& info : *listed) {
        // A name that is no epoch fails the next opening, not this write.
        auto epoch = index::parse_decimal(std::string_view(info.key).substr(5));
        if (epoch && *epoch <= std::numeric_limits<std::uint32_t>::max())
            newest = std::max(newest, static_cast<std::uint32_t>(*epoch));
    }
    if (newest > current_epoch()) co_return fail(index::no_epoch_key(newest));
    co_return Result<void>{};
}

Task<Result<void>> Bucket::write_ops(std::vector<index::Op> ops) {
    auto writable = require_writer();
    if (!writable) co_return std::unexpected(std::move(writable).error());
    // Another device's rotation (an unshare) must not go on being sealed
    // under the key the former recipient holds.
    auto current = co_await require_current_epoch();
    if (!current) co_return std::unexpected(std::move(current).error());
    auto held = co_await index_lock_.lock();
    const DeviceId& device = writer_->cert.device_id;
    index::SegmentBody body;
    body.bucket_id = id_;
    body.device_id = device;
    body.seq = std::max(index_.next_seq(device), seq_floor_);
    body.ts = clock_->now();
    body.ops = std::move(ops);
    auto [epoch, key] = current_bk();
    auto env = index::SegmentEnvelope::seal(body, epoch, key, writer_->key, writer_->cert);
    if (!env) co_return std::unexpected(std::move(env).error());
    auto text = json::to_text(*env);
    Bytes stored(text.begin(), text.end());
    // From here on this seq is spent, whatever the store answers: a put
    // that failed may still have landed, and a later sync applies it.
    seq_floor_ = body.seq + 1;
    std::string name = index::segment_key(device, body.seq);
    auto put = co_await store_->put(std::move(name), std::move(stored));
    if (!put) co_return std::unexpected(std::move(put).error());
    index_.insert(std::move(body));
    co_return Result<void>{};
}

// ---- opening and syncing ----

Task<Result<std::shared_ptr<Bucket>>> Bucket::open(std::optional<Writer> writer,
                                                   std::shared_ptr<store::ObjectStore> store, BucketId id,
                                                   keys::IdentityPublic owner, Keyring keys, const Clock& clock) {
    std::string name = "bucket.json";
    auto stored = co_await store->get(std::move(name));
    if (!stored) co_return std::unexpected(std::move(stored).error());
    auto manifest = BucketManifest::from_json(std::string_view(reinterpret_cast<const char*>(stored->data()),
                                                               stored->size()));
    if (!manifest) co_return std::unexpected(std::move(manifest).error());
    if (manifest->bucket_id != id) co_return fail(Error::Kind::Format, "bucket id mismatch");
    if (manifest->owner != owner)
        co_return fail(Error::Kind::Signature, "bucket owner does not match the expected identity");
    auto signed_ok = owner.verify(manifest->signing_bytes(), manifest->sig);
    if (!signed_ok) co_return std::unexpected(std::move(signed_ok).error());
    if (keys.empty()) co_return fail(Error::Kind::Permission, "no bucket keys");
    auto bucket = std::make_shared<Bucket>(std::move(store), id, owner, std::move(keys), std::move(writer), clock);
    auto synced = co_await bucket->sync();
    if (!synced) co_return std::unexpected(std::move(synced).error());
    co_return bucket;
}

namespace {

std::string_view text_of(const Bytes& bytes) {
    return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

}  // namespace

Task<Result<std::uint64_t>> Bucket::sync() {
    auto revocations_held = co_await revoked_lock_.lock();
    std::string rev = "rev/";
    auto revs = co_await store_->list(std::move(rev));
    if (!revs) co_return std::unexpected(std::move(revs).error());
    for (const auto& info : *revs) {
        std::string key = info.key;
        auto bytes = co_await store_->get(std::move(key));
        if (!bytes) co_return std::unexpected(std::move(bytes).error());
        auto r = index::parse_revocation(*bytes, owner_.ed25519);
        if (!r) co_return std::unexpected(std::move(r).error());
        revoked_.insert_or_assign(r->device_id, r->revoked_at);
    }

    auto index_held = co_await index_lock_.lock();
    std::string idx = "idx/";
    auto listed = co_await store_->list(std::move(idx));
    if (!listed) co_return std::unexpected(std::move(listed).error());
    std::map<DeviceId, std::uint64_t> listed_max;
    // Opened this round and applied together, with one replay; also what
    // is applied when a later segment fails.
    std::vector<index::SegmentBody> bodies;
    std::set<std::pair<DeviceId, std::uint64_t>> taken;
    std::optional<Error> failed;
    for (const auto& info : *listed) {
        auto parsed = index::parse_segment_key(info.key);
        if (!parsed) continue;
        auto& high = listed_max[parsed->first];
        high = std::max(high, parsed->second);
        // "idx/D/5" and "idx/D/000000000005" name one segment.
        if (index_.has_segment(parsed->first, parsed->second) || !taken.insert(*parsed).second) continue;
        std::string key = info.key;
        auto bytes = co_await store_->get(std::move(key));
        if (!bytes) {
            failed = std::move(bytes).error();
            break;
        }
        auto env = json::from_text<index::SegmentEnvelope>(text_of(*bytes));
        if (!env) {
            failed = std::move(env).error();
            break;
        }
        if (env->device_id != parsed->first || env->seq != parsed->second || env->bucket_id != id_) {
            failed = Error(Error::Kind::Format, fmt::format("segment {} has mismatched name", info.key));
            break;
        }
        auto body = env->open(owner_.ed25519, keys_, revoked_);
        if (body) {
            bodies.push_back(std::move(*body));
        } else if (!(body.error().is(Error::Kind::Signature) && body.error().code() == "revoked")) {
            failed = std::move(body).error();
            break;
        }
    }
    const std::uint64_t applied = bodies.size();
    if (!bodies.empty()) index_.insert(std::move(bodies));
    if (failed) co_return fail(std::move(*failed));
    for (const auto& [device, seq] : index_.seen) {
        auto it = listed_max.find(device);
        if ((it == listed_max.end() ? 0 : it->second) < seq)
            co_return fail(Error::Kind::Storage,
                           fmt::format("storage is missing index segments from device {} (possible rollback)",
                                       device.to_string()));
    }
    co_return applied;
}

Task<void> Bucket::set_seen(SeenTable seen) {
    auto held = co_await index_lock_.lock();
    for (const auto& [device, seq] : seen) {
        auto& high = index_.seen[device];
        high = std::max(high, seq);
    }
}

Task<SeenTable> Bucket::seen() {
    auto held = co_await index_lock_.lock();
    co_return index_.seen;
}

Task<VerifyReport> Bucket::verify() {
    VerifyReport report;
    auto entries = co_await all_entries();
    Bytes piece;
    for (const auto& e : entries) {
        auto checked = co_await verify_file(e, piece);
        if (checked) ++report.ok;
        else report.failed.emplace_back(e.id, checked.error().text());
    }
    co_return report;
}

Task<Result<void>> Bucket::verify_file(const index::Entry& e, Bytes& piece) {
    auto len = co_await file_len(e.id);
    if (!len) co_return std::unexpected(std::move(len).error());
    for (std::uint64_t pos = 0; pos < *len;) {
        piece.resize(static_cast<std::size_t>(std::min(part_size, *len - pos)));
        auto got = co_await read_range(e.id, pos, std::span(piece));
        if (!got) co_return std::unexpected(std::move(got).error());
        // Only an object changed under the check reads short; stop there.
        if (*got == 0) co_return fail(short_read(e.id));
        pos += *got;
    }
    if (e.meta.has_thumb) {
        auto thumb = co_await thumbnail(e.id);
        if (!thumb) co_return std::unexpected(std::move(thumb).error());
    }
    co_return Result<void>{};
}

}  // namespace tb::bucket
