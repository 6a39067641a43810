// Adding files to a bucket: small ones in one write, larger ones in parts of
// eight chunks with a journal that lets an interrupted upload resume.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <string_view>

#include "bucket.hpp"
#include "format.hpp"
#include "race.hpp"
#include "record_codec.hpp"

namespace tb::bucket {
namespace fs = std::filesystem;

struct Bucket::SourceInfo {
    std::uint64_t len = 0;
    std::int64_t mtime = 0;  // whole seconds
    std::int64_t mtime_ns = 0;
    std::int64_t ctime_ns = 0;
    std::uint64_t inode = 0;
};

namespace {

std::unexpected<Error> os_error(int err = errno) {
    return std::unexpected(Error::io(std::error_code(err, std::generic_category())));
}

std::int64_t nanos(const struct timespec& t) { return std::int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec; }

Result<Bucket::SourceInfo> source_info(const fs::path& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return os_error();
    if (!S_ISREG(st.st_mode)) return os_error(S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
    return Bucket::SourceInfo{static_cast<std::uint64_t>(st.st_size), st.st_mtim.tv_sec, nanos(st.st_mtim),
                              nanos(st.st_ctim), static_cast<std::uint64_t>(st.st_ino)};
}

// Closes on scope exit.
struct Fd {
    int fd = -1;
    explicit Fd(int f) : fd(f) {}
    Fd(const Fd&) = delete;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

// Fills `out` from `offset`; a source that ends first is an Io error.
Result<void> read_at(int fd, std::uint64_t offset, std::span<std::uint8_t> out) {
    while (!out.empty()) {
        ssize_t n = ::pread(fd, out.data(), out.size(), static_cast<off_t>(offset));
        if (n < 0) {
            if (errno == EINTR) continue;
            return os_error();
        }
        if (n == 0) return fail(Error::io("unexpected end of file"));
        out = out.subspan(static_cast<std::size_t>(n));
        offset += static_cast<std::uint64_t>(n);
    }
    return {};
}

Result<crypto::SecretBytes> read_whole(const fs::path& path, std::uint64_t n) {
    Fd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.fd < 0) return os_error();
    crypto::SecretBytes out(static_cast<std::size_t>(n));
    TRY_VOID(read_at(file.fd, 0, out));
    return out;
}

std::uint64_t ceil_div(std::uint64_t a, std::uint64_t b) { return (a + b - 1) / b; }

// Reads and seals the source a part at a time, the stored header first.
// Each part is sealed in two halves at once, each with its own plaintext
// buffer.
struct PartSealer {
    int fd;
    std::uint64_t n;
    std::uint64_t chunks;
    const Key32& content;
    std::array<std::uint8_t, format::header_len> head;
    crypto::SecretBytes plain[2] = {crypto::SecretBytes(chunk_size), crypto::SecretBytes(chunk_size)};

    // Chunks [from, to) sealed into `out`, which holds them exactly.
    Result<void> seal(std::uint64_t from, std::uint64_t to, std::span<std::uint8_t> out, crypto::SecretBytes& buf) {
        for (std::uint64_t i = from; i < to; ++i) {
            const std::uint64_t len = std::min(chunk_size, n - i * chunk_size);
            std::span<std::uint8_t> into(buf.data(), static_cast<std::size_t>(len));
            TRY_VOID(read_at(fd, i * chunk_size, into));
            const std::size_t sealed = into.size() + format::tag_len;
            crypto::chunk_seal_into(content, format::chunk_nonce(i, i + 1 == chunks), into, out.first(sealed));
            out = out.subspan(sealed);
        }
        return {};
    }

    Task<Result<Bytes>> part(std::uint64_t p) {
        const std::uint64_t first = p * chunks_per_part;
        const std::uint64_t last = std::min(first + chunks_per_part, chunks);
        const std::uint64_t mid = first + (last - first + 1) / 2;
        const std::size_t lead = p == 0 ? head.size() : 0;
        auto bytes_of = [&](std::uint64_t from, std::uint64_t to) {
            return static_cast<std::size_t>(std::min(to * chunk_size, n) - from * chunk_size + (to - from) * format::tag_len);
        };
        Bytes body(lead + bytes_of(first, last));
        std::copy_n(head.begin(), lead, body.begin());
        std::span<std::uint8_t> out(body);
        auto front = [&, out = out.subspan(lead, bytes_of(first, mid))] { return seal(first, mid, out, plain[0]); };
        auto back = [&, out = out.subspan(lead + bytes_of(first, mid))] { return seal(mid, last, out, plain[1]); };
        auto [a, b] = co_await store::offload_both(std::move(front), std::move(back));
        if (!a) co_return std::unexpected(std::move(a).error());
        if (!b) co_return std::unexpected(std::move(b).error());
        co_return body;
    }
};

// Written in place, without a temporary file or a forced flush: a torn
// journal reads as none and the upload starts afresh.
Result<void> save_journal(const std::optional<fs::path>& path, const UploadJournal& journal) {
    if (!path) return {};
    TRY_VOID(store::make_dirs(path->parent_path()));
    auto text = json::to_text(journal);
    Fd file(::open(path->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, store::file_mode));
    if (file.fd < 0) return os_error();
    std::string_view rest(text);
    while (!rest.empty()) {
        ssize_t n = ::write(file.fd, rest.data(), rest.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return os_error();
        }
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
    if (::close(std::exchange(file.fd, -1)) != 0) return os_error();
    return {};
}

// Any failure means no journal.
Result<UploadJournal> load_journal(const fs::path& path) {
    Fd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.fd < 0) return os_error();
    std::string text;
    char buf[4096];
    for (;;) {
        ssize_t n = ::read(file.fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0 || text.size() > (1u << 20)) break;
        text.append(buf, static_cast<std::size_t>(n));
    }
    return json::from_text<UploadJournal>(text);
}

// The store's definite answer that the multipart upload is gone (or never
// held these parts), as opposed to a failure that may pass.
bool upload_gone(const Error& e) {
    if (e.is(Error::Kind::NotFound)) return true;
    if (!e.is(Error::Kind::Storage)) return false;
    return e.message().find("etag mismatch") != std::string::npos || e.message().find(" before part ") != std::string::npos ||
           e.message().find("NoSuchUpload") != std::string::npos;
}

}  // namespace

std::string journal_name(const BucketId& bucket, const fs::path& source, std::uint64_t n) {
    auto digest = crypto::sha256(fmt::format("{}|{}|{}", bucket.to_string(), source.string(), n));
    return "upload-" + store::hex(std::span(digest).first(12)) + ".json";
}

Task<Result<FileId>> Bucket::add_path(fs::path source, index::FileMeta meta, std::optional<Bytes> thumb,
                                      std::optional<fs::path> journals, Progress progress) {
    auto writable = require_writer();
    if (!writable) co_return std::unexpected(std::move(writable).error());
    auto stat_work = [source] { return source_info(source); };
    auto info = co_await store::offload(std::move(stat_work));
    if (!info) co_return std::unexpected(std::move(info).error());
    std::uint64_t n = info->len;
    if (n > single_write_max)
        co_return co_await add_parts(std::move(source), *info, std::move(meta), std::move(thumb), std::move(journals),
                                     std::move(progress));
    auto read_work = [source, n] { return read_whole(source, n); };
    auto plain = co_await store::offload(std::move(read_work));
    if (!plain) co_return std::unexpected(std::move(plain).error());
    auto added = co_await add_bytes(std::move(*plain), std::move(meta), std::move(thumb));
    if (added && progress) progress(n, n);
    co_return added;
}

Task<Result<FileId>> Bucket::add_bytes(crypto::SecretBytes plain, index::FileMeta meta, std::optional<Bytes> thumb) {
    auto writable = require_writer();
    if (!writable) co_return std::unexpected(std::move(writable).error());
    auto current = co_await require_current_epoch();
    if (!current) co_return std::unexpected(std::move(current).error());
    FileId file = FileId::random();
    Key32 file_key = Key32::random();
    auto [epoch, bucket_key] = current_bk();
    auto header = format::Header::create(file, id_, epoch, bucket_key, file_key);
    Bytes stored;
    format::encrypt_stream(plain, stored, header, file_key);
    crypto::SecretBytes().swap(plain);  // freed before the store call
    std::string key = obj_key(file);
    auto put = co_await store_->put(std::move(key), std::move(stored));
    if (!put) co_return std::unexpected(std::move(put).error());
    Bytes wrapped(header.wrapped_fk.begin(), header.wrapped_fk.end());
    auto done = co_await finish_add(file, std::move(meta), epoch, std::move(wrapped), file_key, std::move(thumb));
    if (!done) co_return std::unexpected(std::move(done).error());
    co_return file;
}

Task<Result<void>> Bucket::finish_add(FileId file, index::FileMeta meta, std::uint32_t epoch, Bytes wrapped_fk,
                                      Key32 file_key, std::optional<Bytes> thumb) {
    if (thumb) {
        Bytes sealed = format::seal_thumb(file_key, file, *thumb);
        std::string key = thumb_key(file);
        auto put = co_await store_->put(std::move(key), std::move(sealed));
        if (!put) co_return std::unexpected(std::move(put).error());
        meta.has_thumb = true;
    }
    std::vector<index::Op> ops;
    ops.emplace_back(index::Op::Add{file, std::move(meta), epoch, std::move(wrapped_fk)});
    co_return co_await write_ops(std::move(ops));
}

Task<Result<FileId>> Bucket::add_parts(fs::path source, SourceInfo info, index::FileMeta meta,
                                       std::optional<Bytes> thumb, std::optional<fs::path> journals,
                                       Progress progress) {
    const std::uint64_t n = info.len;
    const std::uint64_t chunks = ceil_div(n, chunk_size);
    const std::uint64_t parts = ceil_div(chunks, chunks_per_part);
    std::optional<fs::path> journal_path;
    if (journals) journal_path = *journals / journal_name(id_, source, n);

    auto open_work = [source]() -> Result<int> {
        int fd = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return os_error();
        return fd;
    };

    // A resumed upload the store no longer holds starts once more, afresh.
    for (bool may_resume = true;; may_resume = false) {
        std::optional<UploadJournal> found;
        if (journal_path && may_resume) {
            auto load_work = [p = *journal_path] { return load_journal(p); };
            auto loaded = co_await store::offload(std::move(load_work));
            if (loaded) found = std::move(*loaded);
            bool same = found && found->source_len == n && found->source_mtime == info.mtime &&
                        found->source_mtime_ns == info.mtime_ns && found->source_ctime_ns == info.ctime_ns &&
                        found->source_inode == info.inode && keys_.contains(found->epoch) &&
                        found->etags.size() <= parts;
            if (!same) found.reset();
        }
        const bool resumed = found.has_value();
        UploadJournal journal;
        Key32 file_key;
        if (resumed) {
            journal = std::move(*found);
            auto fk = crypto::unwrap_key(keys_.at(journal.epoch), journal.wrapped_fk,
                                         format::fk_aad(journal.file_id, id_, journal.epoch));
            if (!fk) co_return std::unexpected(std::move(fk).error());
            file_key = *fk;
        } else {
            auto current = co_await require_current_epoch();
            if (!current) co_return std::unexpected(std::move(current).error());
            journal.file_id = FileId::random();
            file_key = Key32::random();
            auto [epoch, bucket_key] = current_bk();
            journal.epoch = epoch;
            journal.wrapped_fk = crypto::wrap_key(bucket_key, file_key, format::fk_aad(journal.file_id, id_, epoch));
            std::string key = obj_key(journal.file_id);
            auto started = co_await store_->multipart_start(std::move(key));
            if (!started) co_return std::unexpected(std::move(started).error());
            journal.source = source.string();
            journal.source_len = n;
            journal.source_mtime = info.mtime;
            journal.source_mtime_ns = info.mtime_ns;
            journal.source_ctime_ns = info.ctime_ns;
            journal.source_inode = info.inode;
            journal.upload_id = std::move(*started);
        }
        if (journal.wrapped_fk.size() != format::wrapped_len) co_return fail(Error::crypto());
        const FileId file = journal.file_id;
        const std::string object = obj_key(file);

        format::Header header;
        header.file = file;
        header.bucket = id_;
        header.epoch = journal.epoch;
        std::copy(journal.wrapped_fk.begin(), journal.wrapped_fk.end(), header.wrapped_fk.begin());
        const auto file_keys = format::FileKeys::derive(file_key, file);

        auto opened = co_await store::offload(open_work);
        if (!opened) co_return std::unexpected(std::move(opened).error());
        Fd src(*opened);
        auto saved = save_journal(journal_path, journal);
        if (!saved) co_return std::unexpected(std::move(saved).error());

        // Part p+1 is read and sealed while the store writes part p, so at
        // most two parts are held; a part enters the journal only once the
        // store has acknowledged it.
        PartSealer sealer{src.fd, n, chunks, file_keys.content, header.encode(file_key)};
        bool gone = false;
        Result<Bytes> next;
        if (journal.etags.size() < parts) next = co_await sealer.part(journal.etags.size());
        for (std::uint64_t p = journal.etags.size(); p < parts; ++p) {
            if (!next) co_return std::unexpected(std::move(next).error());
            auto send = store_->multipart_part(object, journal.upload_id, static_cast<std::uint16_t>(p + 1),
                                               std::move(*next));
            Result<std::string> tag;
            if (p + 1 < parts) std::tie(tag, next) = co_await runtime::both(std::move(send), sealer.part(p + 1));
            else tag = co_await std::move(send);
            if (!tag) {
                if (resumed && upload_gone(tag.error())) {
                    gone = true;
                    break;
                }
                co_return std::unexpected(std::move(tag).error());
            }
            journal.etags.push_back(std::move(*tag));
            saved = save_journal(journal_path, journal);
            if (!saved) co_return std::unexpected(std::move(saved).error());
            if (progress) progress(std::min(chunk_size * std::min((p + 1) * chunks_per_part, chunks), n), n);
        }
        if (gone) continue;

        std::string key = object;
        std::string upload = journal.upload_id;
        std::vector<std::string> tags = journal.etags;
        auto completed = co_await store_->multipart_complete(std::move(key), std::move(upload), std::move(tags));
        if (!completed) {
            if (resumed && upload_gone(completed.error())) continue;
            co_return std::unexpected(std::move(completed).error());
        }
        if (journal_path) {
            std::error_code ec;
            fs::remove(*journal_path, ec);
        }
        auto done = co_await finish_add(file, std::move(meta), journal.epoch, std::move(journal.wrapped_fk), file_key,
                                        std::move(thumb));
        if (!done) co_return std::unexpected(std::move(done).error());
        co_return file;
    }
}

}  // namespace tb::bucket
