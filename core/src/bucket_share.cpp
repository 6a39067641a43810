// Key rotation of a bucket being unshared, and the import of another
// store's objects into a bucket.
#include "bucket.hpp"

#include <fmt/format.h>

#include <array>
#include <limits>
#include <vector>

#include "format.hpp"

namespace tb::bucket {

static_assert(max_object_size == format::header_len + max_parts * chunks_per_part * (chunk_size + 16));

Task<Result<std::uint32_t>> Bucket::rotate(keys::MasterKey master) {
    auto writable = require_writer();
    if (!writable) co_return std::unexpected(std::move(writable).error());
    const std::uint32_t old_epoch = current_epoch();
    if (old_epoch == std::numeric_limits<std::uint32_t>::max())
        co_return fail(Error::Kind::Other, "the bucket has no epoch left");
    const std::uint32_t n = old_epoch + 1;
    Key32 k = Key32::random();
    auto wrapped = crypto::wrap_key(master.bucket_wrap_key(), k, bucket_key_aad(id_, n));
    auto put = co_await store_->put(epoch_key(n), std::move(wrapped));
    if (!put) co_return std::unexpected(std::move(put).error());

    std::vector<index::Op> ops;
    auto entries = co_await all_entries();
    for (const auto& entry : entries) {
        auto held = keys_.find(entry.epoch);
        if (held == keys_.end()) co_return fail(Error::Kind::Permission, "missing epoch key");
        auto fk = crypto::unwrap_key(held->second, entry.wrapped_fk, format::fk_aad(entry.id, id_, entry.epoch));
        if (!fk) co_return std::unexpected(std::move(fk).error());
        ops.push_back(index::Op::Rewrap{entry.id, n, crypto::wrap_key(k, *fk, format::fk_aad(entry.id, id_, n))});
    }
    // Before the segments are written: they are sealed under the newest key,
    // and the store already lists keys/{n}.
    keys_.insert_or_assign(n, std::move(k));
    if (ops.empty()) ops.push_back(index::Op::Delete{FileId{}});
    auto written = co_await write_batches(std::move(ops));
    if (!written) co_return std::unexpected(std::move(written).error());
    co_return n;
}

// A segment of `source` read and checked against this bucket's name, owner
// and keys: one this bucket cannot open would fail every later sync.
Task<Result<Bytes>> Bucket::checked_segment(store::ObjectStore& source, const store::ObjectInfo& info) {
    if (info.size > single_write_max) co_return fail(Error::Kind::Format, fmt::format("segment {} is too large", info.key));
    auto name = index::parse_segment_key(info.key);
    if (!name) co_return fail(Error::Kind::Format, fmt::format("bad segment name {}", info.key));
    std::string key = info.key;
    auto bytes = co_await source.get(std::move(key));
    if (!bytes) co_return std::unexpected(std::move(bytes).error());
    if (bytes->size() > single_write_max) co_return fail(Error::Kind::Format, fmt::format("segment {} is too large", info.key));
    auto env = json::from_text<index::SegmentEnvelope>(
        std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    if (!env) co_return std::unexpected(std::move(env).error());
    if (env->device_id != name->first || env->seq != name->second || env->bucket_id != id_)
        co_return fail(Error::Kind::Format, fmt::format("segment {} has mismatched name", info.key));
    auto revocations_held = co_await revoked_lock_.lock();
    auto body = env->open(owner_.ed25519, keys_, revoked_);
    if (!body && !(body.error().is(Error::Kind::Signature) && body.error().code() == "revoked"))
        co_return std::unexpected(std::move(body).error());
    co_return std::move(*bytes);
}

Task<Result<std::uint64_t>> Bucket::import_from(std::shared_ptr<store::ObjectStore> source) {
    auto writable = require_writer();
    if (!writable) co_return std::unexpected(std::move(writable).error());
    std::string all;
    auto listed = co_await source->list(std::move(all));
    if (!listed) co_return std::unexpected(std::move(listed).error());
    // What this store lacks, segments apart.
    std::vector<store::ObjectInfo> files, segments;
    for (const auto& info : *listed) {
        std::string_view kind = std::string_view(info.key).substr(0, 4);
        if (kind != "obj/" && kind != "thm/" && kind != "idx/") continue;
        if (info.size > max_object_size) co_return fail(Error::Kind::Format, fmt::format("{} is too large", info.key));
        std::string key = info.key;
        auto there = co_await store_->head(std::move(key));
        if (!there) co_return std::unexpected(std::move(there).error());
        if (*there) continue;
        (kind == "idx/" ? segments : files).push_back(info);
    }
    for (const auto& info : segments) {
        auto checking = checked_segment(*source, info);
        auto checked = co_await std::move(checking);
        if (!checked) co_return std::unexpected(std::move(checked).error());
    }
    // No segment names these yet: on a failure they go again.
    std::vector<std::string> written;
    auto copy_files = [&]() -> Task<Result<void>> {
        for (const auto& info : files) {
            auto copying = store::copy_object(*source, *store_, info.key, info.size);
            auto copied = co_await std::move(copying);
            if (!copied) co_return std::unexpected(std::move(copied).error());
            written.push_back(info.key);
        }
        co_return Result<void>{};
    };
    auto take_back = [&]() -> Task<void> {
        for (std::string key : written) {
            auto removing = store_->del(std::move(key));
            (void)co_await std::move(removing);
        }
    };
    auto copying = copy_files();
    auto copied = co_await std::move(copying);
    if (!copied) {
        auto taking = take_back();
        co_await std::move(taking);
        co_return std::unexpected(std::move(copied).error());
    }
    // A stored segment may be read at once by any device, so it stays, and
    // so do the files once one is stored.
    bool stored_one = false;
    for (const auto& info : segments) {
        auto checking = checked_segment(*source, info);
        auto bytes = co_await std::move(checking);
        Result<void> stored = bytes ? Result<void>{} : Result<void>(std::unexpected(bytes.error()));
        if (bytes) {
            std::string key = info.key;
            stored = co_await store_->put(std::move(key), std::move(*bytes));
        }
        if (!stored) {
            if (!stored_one) {
                auto taking = take_back();
                co_await std::move(taking);
            }
            co_return std::unexpected(std::move(stored).error());
        }
        stored_one = true;
    }
    co_return static_cast<std::uint64_t>(files.size() + segments.size());
}

}  // namespace tb::bucket
