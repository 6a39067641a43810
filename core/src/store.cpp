#include "store.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <fmt/format.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>

#include "race.hpp"
#include "text.hpp"

namespace tb::store {
namespace fs = std::filesystem;

// ---- the system calls ----

int FileOps::open(const char* path, int flags, mode_t mode) const { return ::open(path, flags, mode); }
ssize_t FileOps::write(int fd, const void* data, std::size_t n) const { return ::write(fd, data, n); }
int FileOps::fchmod(int fd, mode_t mode) const { return ::fchmod(fd, mode); }
int FileOps::fsync(int fd) const { return ::fsync(fd); }
int FileOps::close(int fd) const { return ::close(fd); }
int FileOps::rename(const char* from, const char* to) const { return ::rename(from, to); }
int FileOps::unlink(const char* path) const { return ::unlink(path); }
int FileOps::mkdir(const char* path, mode_t mode) const { return ::mkdir(path, mode); }

const FileOps& FileOps::system() {
    static const FileOps& ops = *new FileOps;
    return ops;
}

namespace {

std::unexpected<Error> os_error(int err = errno) {
    return std::unexpected(Error::io(std::error_code(err, std::generic_category())));
}

// Closes on scope exit unless handed over.
struct Fd {
    const FileOps& ops;
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ops.close(fd);
    }
    int release() { return std::exchange(fd, -1); }
};


}  // namespace

Result<void> sync_folder(const FileOps& ops, const fs::path& folder) {
    Fd dir{ops, ops.open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0)};
    if (dir.fd < 0) return os_error();
    if (ops.fsync(dir.fd) != 0) return os_error();
    if (ops.close(dir.release()) != 0) return os_error();
    return {};
}

Result<void> write_all(const FileOps& ops, int fd, crypto::BytesView bytes) {
    while (!bytes.empty()) {
        ssize_t n = ops.write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return os_error();
        }
        bytes = crypto::BytesView(bytes.subspan(static_cast<std::size_t>(n)));
    }
    return {};
}

std::string hex(crypto::BytesView bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (std::uint8_t b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

fs::path temp_path(const fs::path& path, std::string_view digits) {
    fs::path temp = path;
    temp.replace_extension("tmp" + std::string(digits));
    return temp;
}

Result<void> make_dirs(const fs::path& path, const FileOps& ops) {
    if (path.empty()) return {};
    fs::path so_far;
    for (const auto& part : path) {
        so_far /= part;
        if (part.empty() || part == "/") continue;
        if (ops.mkdir(so_far.c_str(), folder_mode) == 0) continue;
        int err = errno;
        struct stat st;
        if (err == EEXIST && ::stat(so_far.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
        return os_error(err == EEXIST ? ENOTDIR : err);
    }
    return {};
}

namespace {

// The steps of an atomic write, with the content written by `fill`.
template <class Fill>
Result<void> atomic_write_with(const fs::path& path, const FileOps& ops, mode_t mode, Fill fill) {
    TRY_VOID(make_dirs(path.parent_path(), ops));
    fs::path temp = temp_path(path, hex(crypto::random_bytes(4)));
    // A file or link left at the temporary name goes first; the exclusive,
    // non-following open then guarantees the bytes and the mode land in a
    // file of our own, never through a link planted there.
    if (ops.unlink(temp.c_str()) != 0 && errno != ENOENT) return os_error();
    Fd file{ops, ops.open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode)};
    if (file.fd < 0) return os_error();
    // The process's umask may have narrowed the mode; state it exactly.
    if (ops.fchmod(file.fd, mode) != 0) return os_error();
    TRY_VOID(fill(file.fd));
    if (ops.fsync(file.fd) != 0) return os_error();
    if (ops.close(file.release()) != 0) return os_error();
    if (ops.rename(temp.c_str(), path.c_str()) != 0) return os_error();
    return sync_folder(ops, path.parent_path());
}

}  // namespace

Result<void> atomic_write(const fs::path& path, crypto::BytesView bytes, const FileOps& ops, mode_t mode) {
    return atomic_write_with(path, ops, mode, [&](int fd) { return write_all(ops, fd, bytes); });
}

// ---- the local folder store ----

namespace {

// Opened without following a link and without waiting on a FIFO or device,
// and read only as far as the regular file's size at the open: what is
// planted in the folder costs no more than a real object of that size.
Result<Bytes> read_file(const fs::path& path, const std::string& key, std::uint64_t offset,
                        std::optional<std::uint64_t> length) {
    const FileOps& ops = FileOps::system();
    Fd file{ops, ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK)};
    if (file.fd < 0) {
        if (errno == ENOENT) return fail(Error::Kind::NotFound, key);
        if (errno == ELOOP) return fail(Error::io(fmt::format("{} is a link, not an object", key)));
        return os_error();
    }
    struct stat st;
    if (::fstat(file.fd, &st) != 0) return os_error();
    if (!S_ISREG(st.st_mode)) return fail(Error::io(fmt::format("{} is not a regular file", key)));
    const auto size = static_cast<std::uint64_t>(st.st_size);
    std::uint64_t left = offset < size ? size - offset : 0;
    if (length) left = std::min(left, *length);
    else if (left > max_get_size)
        return fail(Error::io(fmt::format("{} is larger than {} bytes", key, max_get_size)));
    Bytes out;
    out.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(left, 1u << 24)));
    std::uint8_t buf[65536];
    while (left > 0) {
        ssize_t n = ::pread(file.fd, buf, static_cast<std::size_t>(std::min<std::uint64_t>(sizeof buf, left)),
                            static_cast<off_t>(offset + out.size()));
        if (n < 0) {
            if (errno == EINTR) continue;
            return os_error();
        }
        if (n == 0) break;
        out.insert(out.end(), buf, buf + n);
        left -= static_cast<std::uint64_t>(n);
    }
    return out;
}

Result<void> remove_tree(const fs::path& folder) {
    std::error_code ec;
    fs::remove_all(folder, ec);
    if (ec) return fail(Error::io(ec));
    return {};
}

// An upload's folder leaves its name in one step before it is removed, so a
// process ended midway leaves the upload whole or gone, never with some
// parts missing. What an earlier such end left goes first.
Result<void> remove_upload(const fs::path& folder) {
    fs::path doomed = folder;
    doomed += ".gone";
    TRY_VOID(remove_tree(doomed));
    std::error_code ec;
    fs::rename(folder, doomed, ec);
    if (ec == std::errc::no_such_file_or_directory) return {};
    if (ec) return fail(Error::io(ec));
    return remove_tree(doomed);
}

bool skipped(std::string_view key) { return key.starts_with(".uploads") || key.find(".tmp") != std::string_view::npos; }

Result<std::vector<ObjectInfo>> walk(const fs::path& root, const std::string& prefix) {
    std::vector<ObjectInfo> out;
    std::vector<fs::path> stack{root};
    while (!stack.empty()) {
        fs::path folder = std::move(stack.back());
        stack.pop_back();
        std::error_code ec;
        fs::directory_iterator it(folder, ec);
        if (ec == std::errc::no_such_file_or_directory) continue;
        if (ec) return fail(Error::io(ec));
        for (; it != fs::directory_iterator(); it.increment(ec)) {
            const auto& entry = *it;
            std::string key = entry.path().lexically_relative(root).string();
            // A name that isn't UTF-8 is no key this store writes; listed
            // lossily it would name neither file, and two could merge.
            if (!text::is_utf8(key)) continue;
            std::replace(key.begin(), key.end(), '\\', '/');
            if (skipped(key)) continue;
            auto type = entry.symlink_status(ec);
            if (ec) return fail(Error::io(ec));
            if (fs::is_directory(type)) {
                stack.push_back(entry.path());
                continue;
            }
            // Only regular files are objects: a link, FIFO or device planted
            // in the folder is not listed.
            if (!fs::is_regular_file(type) || !key.starts_with(prefix)) continue;
            struct stat st;
            if (::lstat(entry.path().c_str(), &st) != 0) return os_error();
            out.push_back({std::move(key), static_cast<std::uint64_t>(st.st_size)});
        }
        if (ec) return fail(Error::io(ec));
    }
    std::stable_sort(out.begin(), out.end(), [](const ObjectInfo& a, const ObjectInfo& b) { return a.key < b.key; });
    return out;
}

std::string part_name(std::size_t part) { return fmt::format("{:05}", part); }

// An upload's bytes, each part written at its place, become the object.
constexpr const char* upload_data = "data";

// Where a written part lies in the upload's data, and its tag.
struct PartPlace {
    std::uint64_t at = 0;
    std::uint64_t size = 0;
    std::string tag;
    friend bool operator==(const PartPlace&, const PartPlace&) = default;
};

Result<void> write_all_at(int fd, crypto::BytesView bytes, std::uint64_t at) {
    while (!bytes.empty()) {
        ssize_t n = ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(at));
        if (n < 0) {
            if (errno == EINTR) continue;
            return os_error();
        }
        bytes = crypto::BytesView(bytes.subspan(static_cast<std::size_t>(n)));
        at += static_cast<std::uint64_t>(n);
    }
    return {};
}

// A part's record is written after its bytes and renamed into place, so a
// process ended midway leaves the part recorded whole or not at all. The
// record is never forced to disk: the completion checks what it reads.
Result<void> write_part(const FileOps& ops, const fs::path& dir, std::size_t part, const PartPlace& place) {
    const fs::path record = dir / part_name(part);
    const fs::path temp = temp_path(record, hex(crypto::random_bytes(4)));
    std::string text = fmt::format("{} {} {}", place.at, place.size, place.tag);
    Fd file{ops, ops.open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, file_mode)};
    if (file.fd < 0) return os_error();
    auto written = write_all(ops, file.fd, crypto::BytesView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    if (written && ops.close(file.release()) != 0) written = os_error();
    if (written && ops.rename(temp.c_str(), record.c_str()) != 0) written = os_error();
    if (!written) ops.unlink(temp.c_str());
    return written;
}

// None when the part was never written.
Result<std::optional<PartPlace>> read_part(const fs::path& dir, std::size_t part) {
    auto bytes = read_file(dir / part_name(part), part_name(part), 0, 256);
    if (!bytes && bytes.error().is(Error::Kind::NotFound)) return std::nullopt;
    if (!bytes) return std::unexpected(bytes.error());
    std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    PartPlace place;
    auto number = [&](std::uint64_t& out) {
        auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
        if (ec != std::errc() || end == text.data() + text.size() || *end != ' ') return false;
        text.remove_prefix(static_cast<std::size_t>(end - text.data()) + 1);
        return true;
    };
    if (!number(place.at) || !number(place.size) || text.size() != 64)
        return fail(Error::Kind::Storage, fmt::format("part {} record is damaged", part));
    place.tag = std::string(text);
    return place;
}

}  // namespace

namespace {

// Flushes an upload's data file on a thread of its own while its parts are
// written, one fsync after another until no part came during the last, so
// the disk's cache empties as the parts come instead of all at completion.
// A failed flush is kept for the completion to report: the fsync that saw
// a write error has taken it from every later one.
struct Flush {
    std::mutex mutex;
    std::condition_variable idle;
    std::uint64_t asked = 0;
    bool running = false;
    pid_t runner = 0;  // a forked child has no such thread to wait for
    int error = 0;

    static void ask(const std::shared_ptr<Flush>& self, const FileOps& ops, const fs::path& file) {
        std::unique_lock lock(self->mutex);
        ++self->asked;
        if (self->running && self->runner == ::getpid()) return;
        self->running = true;
        self->runner = ::getpid();
        lock.unlock();
        try {
            std::thread([self, &ops, file] { self->run(ops, file); }).detach();
        } catch (const std::system_error&) {
            lock.lock();
            self->running = false;
            self->idle.notify_all();
        }
    }

    void run(const FileOps& ops, const fs::path& file) {
        int fd = ops.open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC, 0);
        // A file already gone was completed or abandoned.
        int failed = fd < 0 && errno != ENOENT ? errno : 0;
        std::unique_lock lock(mutex);
        while (fd >= 0) {
            const std::uint64_t seen = asked;
            lock.unlock();
            if (ops.fsync(fd) != 0 && !failed) failed = errno;
            lock.lock();
            if (asked == seen) break;
        }
        if (failed && !error) error = failed;
        running = false;
        idle.notify_all();
        lock.unlock();
        if (fd >= 0) ops.close(fd);
    }

    // The first error of any flush, once none runs.
    int wait() {
        std::unique_lock lock(mutex);
        idle.wait(lock, [this] { return !running || runner != ::getpid(); });
        return error;
    }
};

}  // namespace

struct LocalFs::Written {
    explicit Written(const FileOps& o) : ops(o) {}
    // A flush still running holds the ops: it ends first.
    ~Written() {
        for (auto& [upload, flush] : flushes) flush->wait();
    }

    const FileOps& ops;
    std::mutex mutex;
    std::map<std::string, std::map<std::size_t, PartPlace>, std::less<>> uploads;
    std::map<std::string, std::shared_ptr<Flush>, std::less<>> flushes;

    void note(const std::string& upload, std::size_t part, const PartPlace& place) {
        std::lock_guard lock(mutex);
        uploads[upload][part] = place;
    }
    std::map<std::size_t, PartPlace> of(const std::string& upload) {
        std::lock_guard lock(mutex);
        auto it = uploads.find(upload);
        return it == uploads.end() ? std::map<std::size_t, PartPlace>{} : it->second;
    }
    void forget(const std::string& upload) {
        std::lock_guard lock(mutex);
        uploads.erase(upload);
    }
    // Starts flushing the upload's data file, or has the running flush go
    // once more.
    void flush(const std::string& upload, const fs::path& file) {
        std::shared_ptr<Flush> f;
        {
            std::lock_guard lock(mutex);
            auto& slot = flushes[upload];
            if (!slot) slot = std::make_shared<Flush>();
            f = slot;
        }
        Flush::ask(f, ops, file);
    }
    // Waits for the upload's flush and ends it: the first error it met, or 0.
    int end_flush(const std::string& upload) {
        std::shared_ptr<Flush> f;
        {
            std::lock_guard lock(mutex);
            auto it = flushes.find(upload);
            if (it == flushes.end()) return 0;
            f = std::move(it->second);
            flushes.erase(it);
        }
        return f->wait();
    }
};

LocalFs::LocalFs(fs::path root, const FileOps& ops)
    : root_(std::move(root)), written_(std::make_unique<Written>(ops)) {}
LocalFs::~LocalFs() = default;

Result<fs::path> LocalFs::path(std::string_view key) const {
    bool bad = key.empty() || key.front() == '/' || !text::is_utf8(key);
    for (std::size_t start = 0; !bad;) {
        auto end = key.find('/', start);
        auto piece = key.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        bad = piece.empty() || piece == "..";
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    if (bad) return fail(Error::Kind::Storage, fmt::format("invalid key {}", key));
    return root_ / fs::path(std::string(key));
}

Result<fs::path> LocalFs::upload_dir(std::string_view upload_id) const {
    // The empty id would name the ".uploads" folder itself, and aborting it
    // would discard every unfinished upload.
    bool ok = !upload_id.empty() && std::all_of(upload_id.begin(), upload_id.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    });
    if (!ok) return fail(Error::Kind::Storage, "invalid upload id");
    return root_ / ".uploads" / std::string(upload_id);
}

Task<Result<Bytes>> LocalFs::get(std::string key) {
    auto p = path(key);
    if (!p) co_return std::unexpected(p.error());
    auto work = [p = *p, key] { return read_file(p, key, 0, std::nullopt); };
    co_return co_await offload(std::move(work));
}

Task<Result<Bytes>> LocalFs::get_range(std::string key, std::uint64_t offset, std::uint64_t length) {
    auto p = path(key);
    if (!p) co_return std::unexpected(p.error());
    auto work = [p = *p, key, offset, length] { return read_file(p, key, offset, length); };
    co_return co_await offload(std::move(work));
}

Task<Result<std::optional<std::uint64_t>>> LocalFs::head(std::string key) {
    auto p = path(key);
    if (!p) co_return std::unexpected(p.error());
    auto work = [p = *p]() -> Result<std::optional<std::uint64_t>> {
        struct stat st;
        if (::stat(p.c_str(), &st) == 0) return static_cast<std::uint64_t>(st.st_size);
        if (errno == ENOENT) return std::nullopt;
        return os_error();
    };
    co_return co_await offload(std::move(work));
}

Task<Result<void>> LocalFs::put(std::string key, Bytes bytes) {
    auto p = path(key);
    if (!p) co_return std::unexpected(p.error());
    auto work = [p = *p, bytes = std::move(bytes)] { return atomic_write(p, bytes); };
    co_return co_await offload(std::move(work));
}

Task<Result<void>> LocalFs::del(std::string key) {
    auto p = path(key);
    if (!p) co_return std::unexpected(p.error());
    auto work = [p = *p]() -> Result<void> {
        if (::unlink(p.c_str()) == 0 || errno == ENOENT) return {};
        return os_error();
    };
    co_return co_await offload(std::move(work));
}

Task<Result<std::vector<ObjectInfo>>> LocalFs::list(std::string prefix) {
    auto work = [root = root_, prefix = std::move(prefix)] { return walk(root, prefix); };
    co_return co_await offload(std::move(work));
}

Task<Result<std::string>> LocalFs::multipart_start(std::string) {
    std::string id = hex(crypto::random_bytes(12));
    auto dir = upload_dir(id);
    if (!dir) co_return std::unexpected(dir.error());
    auto work = [d = *dir, &ops = written_->ops]() -> Result<void> {
        TRY_VOID(make_dirs(d, ops));
        Fd data{ops, ops.open((d / upload_data).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, file_mode)};
        if (data.fd < 0) return os_error();
        if (ops.fchmod(data.fd, file_mode) != 0) return os_error();
        if (ops.close(data.release()) != 0) return os_error();
        return {};
    };
    auto made = co_await offload(std::move(work));
    if (!made) co_return std::unexpected(made.error());
    co_return id;
}

Task<Result<std::string>> LocalFs::multipart_part(std::string, std::string upload_id, std::uint16_t part, Bytes bytes) {
    auto dir = upload_dir(upload_id);
    if (!dir) co_return std::unexpected(dir.error());
    if (part == 0) co_return fail(Error::Kind::Storage, "part numbers start at 1");
    // The tag is hashed while the bytes are written.
    auto hash_work = [&bytes]() -> Result<std::string> { return hex(crypto::sha256(bytes)); };
    auto write_work = [&bytes, d = *dir, &upload_id, part, &ops = written_->ops]() -> Result<std::uint64_t> {
        Fd data{ops, ops.open((d / upload_data).c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0)};
        if (data.fd < 0 && errno == ENOENT) return fail(Error::Kind::NotFound, fmt::format("upload {}", upload_id));
        if (data.fd < 0) return os_error();
        // Each part lies right after the one before it.
        std::uint64_t at = 0;
        if (part > 1) {
            auto before = read_part(d, static_cast<std::size_t>(part - 1));
            // A damaged record (a power loss can leave one) places nothing.
            if (!before && !before.error().is(Error::Kind::Storage)) return std::unexpected(before.error());
            if (!before || !*before) return fail(Error::Kind::Storage, fmt::format("part {} before part {}", part, part - 1));
            at = (*before)->at + (*before)->size;
        }
        // Parts after a rewritten one may have lost their places: they go.
        for (std::size_t later = part + std::size_t{1};; ++later) {
            if (ops.unlink((d / part_name(later)).c_str()) == 0) continue;
            if (errno == ENOENT) break;
            return os_error();
        }
        TRY_VOID(write_all_at(data.fd, bytes, at));
        if (ops.close(data.release()) != 0) return os_error();
        return at;
    };
    // Whichever of the two ends second writes the record, so no hop to the
    // task and back lies between them.
    struct Halves {
        const FileOps& ops;
        std::atomic<int> left{2};
        Result<std::string> tag = std::string();
        Result<std::uint64_t> at = std::uint64_t{0};
        Result<void> recorded;
        void ended(const fs::path& d, std::uint16_t part, std::size_t size) {
            if (left.fetch_sub(1, std::memory_order_acq_rel) != 1 || !tag || !at) return;
            recorded = write_part(ops, d, part, PartPlace{*at, size, *tag});
        }
    } halves{written_->ops};
    auto hashed = [&halves, &hash_work, &d = *dir, part, size = bytes.size()]() -> Result<void> {
        halves.tag = hash_work();
        halves.ended(d, part, size);
        return {};
    };
    auto wrote = [&halves, &write_work, &d = *dir, part, size = bytes.size(), this, &upload_id]() -> Result<void> {
        halves.at = write_work();
        if (halves.at) written_->flush(upload_id, d / upload_data);
        halves.ended(d, part, size);
        return {};
    };
    auto [hash_ran, write_ran] = co_await offload_both(std::move(hashed), std::move(wrote));
    if (!write_ran) co_return std::unexpected(write_ran.error());
    if (!halves.at) co_return std::unexpected(halves.at.error());
    if (!hash_ran) co_return std::unexpected(hash_ran.error());
    if (!halves.tag) co_return std::unexpected(halves.tag.error());
    if (!halves.recorded) co_return std::unexpected(halves.recorded.error());
    PartPlace place{*halves.at, bytes.size(), std::move(*halves.tag)};
    written_->note(upload_id, part, place);
    co_return std::move(place.tag);
}

Task<Result<void>> LocalFs::multipart_complete(std::string key, std::string upload_id, std::vector<std::string> tags) {
    auto dir = upload_dir(upload_id);
    if (!dir) co_return std::unexpected(dir.error());
    auto target = path(key);
    if (!target) co_return std::unexpected(target.error());
    auto work = [&upload_id, d = *dir, t = *target, &tags, ours = written_->of(upload_id), this]() -> Result<void> {
        const FileOps& ops = written_->ops;
        const fs::path data_path = d / upload_data;
        Fd data{ops, ops.open(data_path.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0)};
        auto gone = [&]() -> Result<void> {
            TRY_VOID(remove_upload(d));
            return fail(Error::Kind::NotFound, fmt::format("upload {}", upload_id));
        };
        if (data.fd < 0 && errno == ENOENT) return gone();
        if (data.fd < 0) return os_error();
        std::uint64_t end = 0;
        for (std::size_t i = 1; i <= tags.size(); ++i) {
            auto place = read_part(d, i);
            auto mine = ours.find(i);
            // A part an earlier process wrote may have lost its record or
            // its bytes to a power loss: such an upload cannot be completed.
            // A part missing from an upload this object wrote to was never
            // sent, which is the caller's fault and keeps the upload.
            if (mine == ours.end() && (place ? !*place && ours.empty() : place.error().is(Error::Kind::Storage)))
                return gone();
            if (!place) return std::unexpected(place.error());
            // A missing part is a broken upload, not a missing object.
            if (!*place) return os_error(ENOENT);
            if ((*place)->tag != tags[i - 1]) return fail(Error::Kind::Storage, fmt::format("part {} etag mismatch", i));
            if ((*place)->at != end) return fail(Error::Kind::Storage, fmt::format("part {} out of place", i));
            if (mine == ours.end() || mine->second != **place) {
                // Read back whole, so a part beyond the read limit is one
                // this store cannot check.
                if ((*place)->size > max_get_size) return gone();
                auto held = read_file(data_path, upload_data, (*place)->at, (*place)->size);
                if (!held) return std::unexpected(held.error());
                if (held->size() != (*place)->size || hex(crypto::sha256(*held)) != (*place)->tag) return gone();
            }
            end += (*place)->size;
        }
        TRY_VOID(make_dirs(t.parent_path(), ops));
        // Bytes of parts past the tags go.
        if (::ftruncate(data.fd, static_cast<off_t>(end)) != 0) return os_error();
        // The bytes a failed flush lost are not on the disk, and no later
        // fsync would say so.
        if (int lost = written_->end_flush(upload_id)) {
            written_->forget(upload_id);
            TRY_VOID(remove_upload(d));
            return os_error(lost);
        }
        if (ops.fsync(data.fd) != 0) return os_error();
        if (ops.close(data.release()) != 0) return os_error();
        if (ops.rename(data_path.c_str(), t.c_str()) != 0) return os_error();
        TRY_VOID(sync_folder(ops, t.parent_path()));
        return remove_upload(d);
    };
    auto done = co_await offload(std::move(work));
    if (done || done.error().is(Error::Kind::NotFound)) written_->forget(upload_id);
    co_return done;
}

Task<Result<void>> LocalFs::multipart_abort(std::string, std::string upload_id) {
    auto dir = upload_dir(upload_id);
    if (!dir) co_return std::unexpected(dir.error());
    written_->forget(upload_id);
    auto work = [d = *dir, this, &upload_id] {
        written_->end_flush(upload_id);
        return remove_upload(d);
    };
    co_await offload(std::move(work));
    co_return Result<void>{};
}

std::size_t sweep_uploads(const fs::path& root, const std::vector<std::string>& keep, std::chrono::seconds idle) {
    const fs::path uploads = root / ".uploads";
    std::error_code ec;
    std::vector<fs::path> entries;
    for (fs::directory_iterator it(uploads, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(it->path());
    const auto cutoff = fs::file_time_type::clock::now() - idle;
    std::size_t swept = 0;
    for (const auto& entry : entries) {
        const std::string name = entry.filename().string();
        if (!name.ends_with(".gone")) {
            if (std::find(keep.begin(), keep.end(), name) != keep.end()) continue;
            // A link or a stray file is no upload of ours: it stays.
            if (!fs::is_directory(fs::symlink_status(entry, ec)) || ec) continue;
            auto changed = fs::last_write_time(entry, ec);
            if (ec) continue;
            auto data = fs::last_write_time(entry / upload_data, ec);
            if (!ec) changed = std::max(changed, data);
            if (changed > cutoff) continue;
        }
        auto removed = name.ends_with(".gone") ? remove_tree(entry) : remove_upload(entry);
        swept += removed.has_value();
    }
    return swept;
}

Task<Result<void>> copy_object(ObjectStore& from, ObjectStore& to, std::string key, std::uint64_t size,
                               std::uint64_t part) {
    if (size <= part) {
        std::string read_key = key;
        auto bytes = co_await from.get(std::move(read_key));
        if (!bytes) co_return std::unexpected(std::move(bytes).error());
        co_return co_await to.put(std::move(key), std::move(*bytes));
    }
    const std::uint64_t parts = (size + part - 1) / part;
    if (parts > max_copy_parts) co_return fail(Error::Kind::Storage, fmt::format("{} is too large to copy", key));
    std::string start_key = key;
    auto started = co_await to.multipart_start(std::move(start_key));
    if (!started) co_return std::unexpected(std::move(started).error());
    auto copy_parts = [&]() -> Task<Result<std::vector<std::string>>> {
        std::vector<std::string> tags;
        for (std::uint64_t i = 0; i < parts; ++i) {
            const std::uint64_t at = i * part, length = std::min(part, size - at);
            std::string range_key = key;
            auto bytes = co_await from.get_range(std::move(range_key), at, length);
            if (!bytes) co_return std::unexpected(std::move(bytes).error());
            if (bytes->size() != length) co_return fail(Error::Kind::Storage, fmt::format("short read of {}", key));
            std::string part_key = key;
            auto tag = co_await to.multipart_part(std::move(part_key), *started, static_cast<std::uint16_t>(i + 1),
                                                  std::move(*bytes));
            if (!tag) co_return std::unexpected(std::move(tag).error());
            tags.push_back(std::move(*tag));
        }
        co_return tags;
    };
    auto copying = copy_parts();
    auto tags = co_await std::move(copying);
    Result<void> done = tags ? Result<void>{} : Result<void>(std::unexpected(tags.error()));
    if (tags) {
        std::string complete_key = key;
        done = co_await to.multipart_complete(std::move(complete_key), *started, std::move(*tags));
    }
    if (!done) {
        // Parts of an upload that never completes would stay, and cost.
        std::string abort_key = key;
        auto aborting = to.multipart_abort(std::move(abort_key), *started);
        (void)co_await std::move(aborting);
    }
    co_return done;
}

}  // namespace tb::store
