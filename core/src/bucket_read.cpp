// Reading a bucket: its listings, each file's checked key, byte ranges of a
// file through one ranged read of the chunks that hold them, thumbnails,
// whole files into local files, and raw copies of every object.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "bucket.hpp"
#include "format.hpp"

namespace tb::bucket {
namespace fs = std::filesystem;

// A file's key with the reader of its stored object; the object never
// changes after it was stored, so this stays right for the file's life.
struct Bucket::CachedFile {
    Key32 key;
    format::Reader reader;
};

namespace {

using Entries = std::vector<index::Entry>;

// Newest first by `at`, then by name; equal ones keep their id order.
template <class At>
void sort_newest_first(Entries& entries, At at) {
    std::ranges::stable_sort(entries, [&](const index::Entry& a, const index::Entry& b) {
        auto ta = at(a.meta), tb = at(b.meta);
        if (ta != tb) return ta > tb;
        return a.meta.name < b.meta.name;
    });
}

// Plaintext from `offset` into `dest`, with one ranged read.
Task<Result<std::size_t>> read_cached(store::ObjectStore& store, const FileId& file, const format::Reader& reader,
                                      std::uint64_t offset, std::span<std::uint8_t> dest, Error short_read) {
    if (offset >= reader.len() || dest.empty()) co_return std::size_t{0};
    // Ranges map onto chunks of the one size this system writes.
    if (reader.header().chunk_exp != format::default_chunk_exp) co_return fail(Error::crypto());
    auto span = reader.stored_span(offset, dest.size());
    std::string key = obj_key(file);
    auto got = co_await store.get_range(std::move(key), span.offset, span.length);
    if (!got) co_return std::unexpected(std::move(got).error());
    if (got->size() < span.length) co_return fail(std::move(short_read));
    co_return reader.read(*got, span.offset, offset, dest);
}

std::unexpected<Error> errno_error(int err = errno) {
    return std::unexpected(Error::io(std::error_code(err, std::generic_category())));
}

// Closes on scope exit unless closed already.
struct OpenFile {
    int fd = -1;
    OpenFile() = default;
    OpenFile(const OpenFile&) = delete;
    ~OpenFile() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

Error Bucket::short_read(const FileId& file) {
    return Error(Error::Kind::Storage, "short read of " + obj_key(file));
}

// ---- listings ----

Task<Result<index::Entry>> Bucket::entry(FileId file) {
    auto held = co_await index_lock_.lock();
    auto it = index_.entries.find(file);
    if (it == index_.entries.end()) co_return fail(Error::Kind::NotFound, "file " + file.to_string());
    co_return it->second;
}

Task<std::vector<index::Entry>> Bucket::files() {
    Entries out;
    {
        auto held = co_await index_lock_.lock();
        for (const auto& [id, e] : index_.entries)
            if (!e.meta.trashed_at) out.push_back(e);
    }
    sort_newest_first(out, [](const index::FileMeta& m) { return m.imported_at; });
    co_return out;
}

Task<std::vector<index::Entry>> Bucket::trash() {
    Entries out;
    {
        auto held = co_await index_lock_.lock();
        for (const auto& [id, e] : index_.entries)
            if (e.meta.trashed_at) out.push_back(e);
    }
    sort_newest_first(out, [](const index::FileMeta& m) { return *m.trashed_at; });
    co_return out;
}

Task<std::vector<index::Entry>> Bucket::all_entries() {
    Entries out;
    auto held = co_await index_lock_.lock();
    out.reserve(index_.entries.size());
    for (const auto& [id, e] : index_.entries) out.push_back(e);
    co_return out;
}

// ---- file keys ----

Task<Result<std::shared_ptr<const Bucket::CachedFile>>> Bucket::cached_file(const index::Entry& entry) {
    const FileId file = entry.id;
    {
        auto held = co_await file_keys_lock_.lock();
        if (auto it = file_keys_.find(file); it != file_keys_.end()) co_return it->second;
    }
    auto bk = keys_.find(entry.epoch);
    if (bk == keys_.end()) co_return fail(index::no_epoch_key(entry.epoch));
    auto fk = crypto::unwrap_key(bk->second, entry.wrapped_fk, format::fk_aad(file, id_, entry.epoch));
    if (!fk) co_return std::unexpected(std::move(fk).error());
    const std::string key = obj_key(file);
    std::string range_key = key, head_key = key;
    auto head = co_await store_->get_range(std::move(range_key), 0, format::header_len);
    if (!head) co_return std::unexpected(std::move(head).error());
    auto header = format::Header::verify_with_fk(*head, *fk);
    if (!header) co_return std::unexpected(std::move(header).error());
    if (header->file != file || header->bucket != id_)
        co_return fail(Error::Kind::Format, "object header does not match index");
    auto size = co_await store_->head(std::move(head_key));
    if (!size) co_return std::unexpected(std::move(size).error());
    if (!*size) co_return fail(Error::Kind::NotFound, key);
    auto reader = format::Reader::open(*head, **size, *fk);
    if (!reader) co_return std::unexpected(std::move(reader).error());
    auto cached = std::make_shared<const CachedFile>(CachedFile{std::move(*fk), std::move(*reader)});
    {
        // A first read running alongside may have put the same values in.
        auto held = co_await file_keys_lock_.lock();
        file_keys_.insert_or_assign(file, cached);
    }
    co_return cached;
}

Task<Result<Bucket::FileKey>> Bucket::file_key(index::Entry entry) {
    auto cached = co_await cached_file(entry);
    if (!cached) co_return std::unexpected(std::move(cached).error());
    co_return FileKey{(*cached)->key, (*cached)->reader.len()};
}

Task<Result<std::uint64_t>> Bucket::file_len(FileId file) {
    auto e = co_await entry(file);
    if (!e) co_return std::unexpected(std::move(e).error());
    auto cached = co_await cached_file(*e);
    if (!cached) co_return std::unexpected(std::move(cached).error());
    co_return (*cached)->reader.len();
}

// ---- contents ----

Task<Result<std::size_t>> Bucket::read_range(FileId file, std::uint64_t offset, std::span<std::uint8_t> dest) {
    auto e = co_await entry(file);
    if (!e) co_return std::unexpected(std::move(e).error());
    auto cached = co_await cached_file(*e);
    if (!cached) co_return std::unexpected(std::move(cached).error());
    Error cut = short_read(file);
    co_return co_await read_cached(*store_, file, (*cached)->reader, offset, dest, std::move(cut));
}

Task<Result<Bytes>> Bucket::read_range(FileId file, std::uint64_t offset, std::uint64_t length) {
    auto e = co_await entry(file);
    if (!e) co_return std::unexpected(std::move(e).error());
    auto cached = co_await cached_file(*e);
    if (!cached) co_return std::unexpected(std::move(cached).error());
    const auto& reader = (*cached)->reader;
    Bytes out(offset >= reader.len() ? 0 : static_cast<std::size_t>(std::min(length, reader.len() - offset)));
    Error cut = short_read(file);
    auto read = co_await read_cached(*store_, file, reader, offset, std::span(out), std::move(cut));
    if (!read) co_return std::unexpected(std::move(read).error());
    co_return out;
}

Task<Result<Bytes>> Bucket::read_all(FileId file) {
    auto n = co_await file_len(file);
    if (!n) co_return std::unexpected(std::move(n).error());
    co_return co_await read_range(file, 0, std::max<std::uint64_t>(*n, 1));
}

Task<Result<std::optional<Bytes>>> Bucket::thumbnail(FileId file) {
    auto e = co_await entry(file);
    if (!e) co_return std::unexpected(std::move(e).error());
    if (!e->meta.has_thumb) co_return std::optional<Bytes>{};
    auto bk = keys_.find(e->epoch);
    if (bk == keys_.end()) co_return fail(Error::Kind::Permission, "missing epoch key");
    auto fk = crypto::unwrap_key(bk->second, e->wrapped_fk, format::fk_aad(file, id_, e->epoch));
    if (!fk) co_return std::unexpected(std::move(fk).error());
    std::string key = thumb_key(file);
    auto sealed = co_await store_->get(std::move(key));
    if (!sealed) co_return std::unexpected(std::move(sealed).error());
    auto plain = format::open_thumb(*fk, file, *sealed);
    if (!plain) co_return std::unexpected(std::move(plain).error());
    co_return std::optional<Bytes>(Bytes(plain->begin(), plain->end()));
}

// "{dest name}.{16 hex digits}.tbpart" beside the destination.
static fs::path download_temp(const fs::path& dest) {
    fs::path temp = dest;
    temp += "." + store::hex(crypto::random_bytes(8)) + ".tbpart";
    return temp;
}

Task<Result<std::uint64_t>> Bucket::download_to(FileId file, fs::path dest, const store::FileOps& ops) {
    auto n = co_await file_len(file);
    if (!n) co_return std::unexpected(std::move(n).error());
    // A name of its own, made here and never followed, so no other export
    // and no planted link can share the decrypted bytes.
    const fs::path temp = download_temp(dest);
    OpenFile out;
    bool named = false;
    auto create = [&ops, temp]() -> Result<int> {
        int fd = ops.open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, store::file_mode);
        if (fd < 0) return errno_error();
        // The umask may have taken bits the mode asked for; none beyond it.
        if (ops.fchmod(fd, store::file_mode) != 0) {
            int err = errno;
            ops.close(fd);
            ops.unlink(temp.c_str());
            return errno_error(err);
        }
        return fd;
    };
    auto created = co_await store::offload(create);
    if (!created) co_return std::unexpected(std::move(created).error());
    out.fd = *created;
    // Decrypted bytes never stay behind a failed export.
    struct Cleanup {
        const store::FileOps& ops;
        const fs::path& temp;
        const bool& named;
        ~Cleanup() {
            if (!named) ops.unlink(temp.c_str());
        }
    } cleanup{ops, temp, named};
    Bytes piece;
    for (std::uint64_t pos = 0; pos < *n;) {
        piece.resize(static_cast<std::size_t>(std::min(part_size, *n - pos)));
        auto got = co_await read_range(file, pos, std::span(piece));
        if (!got) co_return std::unexpected(std::move(got).error());
        if (*got == 0) co_return fail(short_read(file));
        auto write = [&ops, fd = out.fd, bytes = crypto::BytesView(std::span(piece).first(*got))] {
            return store::write_all(ops, fd, bytes);
        };
        auto written = co_await store::offload(write);
        if (!written) co_return std::unexpected(std::move(written).error());
        pos += *got;
    }
    auto finish = [&ops, &named, fd = std::exchange(out.fd, -1), temp, dest]() -> Result<void> {
        if (ops.fsync(fd) != 0) {
            int err = errno;
            ops.close(fd);
            return errno_error(err);
        }
        if (ops.close(fd) != 0) return errno_error();
        if (ops.rename(temp.c_str(), dest.c_str()) != 0) return errno_error();
        named = true;
        return store::sync_folder(ops, dest.parent_path());
    };
    auto finished = co_await store::offload(finish);
    if (!finished) co_return std::unexpected(std::move(finished).error());
    co_return *n;
}

Task<Result<std::uint64_t>> Bucket::copy_to(std::shared_ptr<store::ObjectStore> dest) {
    std::string all;
    auto listed = co_await store_->list(std::move(all));
    if (!listed) co_return std::unexpected(std::move(listed).error());
    std::uint64_t copied = 0;
    for (const auto& info : *listed) {
        // A local folder's own bookkeeping, such as ".uploads".
        if (info.key.starts_with('.')) continue;
        // Large files in parts: never whole in memory, and past what one
        // PUT of an S3 store takes.
        auto copying = store::copy_object(*store_, *dest, info.key, info.size);
        auto put = co_await std::move(copying);
        if (!put) co_return std::unexpected(std::move(put).error());
        ++copied;
    }
    co_return copied;
}

}  // namespace tb::bucket
