#include "bucket.hpp"
#include "record_codec.hpp"

#include <fmt/format.h>

#include <limits>
#include <nlohmann/json.hpp>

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

Task<Result<void>> Bucket::write_ops(std::vector<index::Op> ops) {
    auto writable = require_writer();
    if (!writable) co_return std::unexpected(std::move(writable).error());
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

Task<std::optional<index::Entry>> Bucket::entry(FileId file) {
    auto held = co_await index_lock_.lock();
    auto it = index_.entries.find(file);
    if (it == index_.entries.end()) co_return std::nullopt;
    co_return it->second;
}

}  // namespace tb::bucket
