// Trash and deletion: trashing only marks a file in the index; deleting
// removes it from the index on every device, then its objects.
#include <limits>

#include "bucket.hpp"

namespace tb::bucket {

Task<Result<std::vector<index::Entry>>> Bucket::entries_of(const std::vector<FileId>& files) {
    std::vector<index::Entry> out;
    out.reserve(files.size());
    for (const auto& id : files) {
        auto e = co_await entry(id);
        if (!e) co_return std::unexpected(std::move(e).error());
        out.push_back(std::move(*e));
    }
    co_return out;
}

Task<Result<void>> Bucket::write_batches(std::vector<index::Op> ops) {
    for (std::size_t at = 0; at < ops.size(); at += ops_per_segment) {
        auto end = ops.begin() + static_cast<std::ptrdiff_t>(std::min(ops.size(), at + ops_per_segment));
        std::vector<index::Op> batch(std::make_move_iterator(ops.begin() + static_cast<std::ptrdiff_t>(at)),
                                     std::make_move_iterator(end));
        auto written = co_await write_ops(std::move(batch));
        if (!written) co_return std::unexpected(std::move(written).error());
    }
    co_return Result<void>{};
}

Task<Result<void>> Bucket::set_trashed(std::vector<FileId> files, bool trashed) {
    auto writable = require_writer();
    if (!writable) co_return std::unexpected(std::move(writable).error());
    auto entries = co_await entries_of(files);
    if (!entries) co_return std::unexpected(std::move(entries).error());
    std::vector<index::Op> ops;
    for (const auto& e : *entries) {
        if (e.meta.trashed_at.has_value() == trashed) continue;
        index::Op::Update update{e.id};
        update.trash = trashed;
        ops.emplace_back(std::move(update));
    }
    co_return co_await write_batches(std::move(ops));
}

Task<Result<void>> Bucket::delete_files(std::vector<FileId> files) {
    auto writable = require_writer();
    if (!writable) co_return std::unexpected(std::move(writable).error());
    auto entries = co_await entries_of(files);
    if (!entries) co_return std::unexpected(std::move(entries).error());
    std::vector<index::Op> ops;
    ops.reserve(files.size());
    for (const auto& id : files) ops.emplace_back(index::Op::Delete{id});
    auto written = co_await write_batches(std::move(ops));
    if (!written) co_return std::unexpected(std::move(written).error());
    // The files are gone for every device now; what fails below stays
    // stored, referenced by nothing.
    for (const auto& id : files) {
        std::string obj = obj_key(id);
        auto removed = co_await store_->del(std::move(obj));
        if (!removed) co_return std::unexpected(std::move(removed).error());
        std::string thumb = thumb_key(id);
        removed = co_await store_->del(std::move(thumb));
        if (!removed) co_return std::unexpected(std::move(removed).error());
        auto held = co_await file_keys_lock_.lock();
        file_keys_.erase(id);
    }
    co_return Result<void>{};
}

namespace {

std::vector<FileId> ids_of(const std::vector<index::Entry>& entries, auto keep) {
    std::vector<FileId> out;
    for (const auto& e : entries)
        if (keep(e)) out.push_back(e.id);
    return out;
}

}  // namespace

Task<Result<std::uint64_t>> Bucket::empty_trash() {
    auto writable = require_writer();
    if (!writable) co_return std::unexpected(std::move(writable).error());
    auto trashed = co_await trash();
    auto ids = ids_of(trashed, [](const index::Entry&) { return true; });
    const std::uint64_t n = ids.size();
    auto deleted = co_await delete_files(std::move(ids));
    if (!deleted) co_return std::unexpected(std::move(deleted).error());
    co_return n;
}

Task<Result<std::uint64_t>> Bucket::purge_trash(std::int64_t days) {
    if (!writer_) co_return std::uint64_t{0};
    std::int64_t span = 0;
    if (__builtin_mul_overflow(days, std::int64_t{86'400}, &span))
        span = days > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    Time now = clock_->now();
    std::int64_t cutoff_secs = 0;
    if (__builtin_sub_overflow(now.secs, span, &cutoff_secs))
        cutoff_secs = span > 0 ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
    const Time cutoff = Time::from_unix(cutoff_secs, now.nanos);
    auto trashed = co_await trash();
    auto ids = ids_of(trashed, [&](const index::Entry& e) { return *e.meta.trashed_at < cutoff; });
    const std::uint64_t n = ids.size();
    auto deleted = co_await delete_files(std::move(ids));
    if (!deleted) co_return std::unexpected(std::move(deleted).error());
    co_return n;
}

}  // namespace tb::bucket
