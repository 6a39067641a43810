// Object stores: the asynchronous interface under buckets, the store on a
// local folder, and the atomic file write every local store uses.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "crypto.hpp"
#include "error.hpp"
#include "runtime.hpp"

namespace tb::store {

using crypto::Bytes;

struct ObjectInfo {
    std::string key;  // relative to the store's root, as given to get
    std::uint64_t size = 0;
    friend bool operator==(const ObjectInfo&, const ObjectInfo&) = default;
};

// A flat map from text keys to bytes, shared by many tasks at once. An
// operation keeps no state between calls.
class ObjectStore {
public:
    virtual ~ObjectStore() = default;
    // NotFound with the key when absent.
    virtual Task<Result<Bytes>> get(std::string key) = 0;
    // At most `length` bytes from `offset`.
    virtual Task<Result<Bytes>> get_range(std::string key, std::uint64_t offset, std::uint64_t length) = 0;
    // None when the object does not exist.
    virtual Task<Result<std::optional<std::uint64_t>>> head(std::string key) = 0;
    virtual Task<Result<void>> put(std::string key, Bytes bytes) = 0;
    // An absent object counts as removed.
    virtual Task<Result<void>> del(std::string key) = 0;
    // Every object whose key begins with `prefix`, ascending by key bytes.
    virtual Task<Result<std::vector<ObjectInfo>>> list(std::string prefix) = 0;
    virtual Task<Result<std::string>> multipart_start(std::string key) = 0;
    // The part's tag; part numbers start at 1.
    virtual Task<Result<std::string>> multipart_part(std::string key, std::string upload_id, std::uint16_t part,
                                                     Bytes bytes) = 0;
    // The object becomes parts 1..n in order; `tags` are in part order.
    virtual Task<Result<void>> multipart_complete(std::string key, std::string upload_id,
                                                  std::vector<std::string> tags) = 0;
    virtual Task<Result<void>> multipart_abort(std::string key, std::string upload_id) = 0;
};

// A copy moves objects above one part in parts of this size.
inline constexpr std::uint64_t copy_part = std::uint64_t{8} << 20;
// Part numbers are 16 bits.
inline constexpr std::uint64_t max_copy_parts = 65535;

// Copies the object `key` of `size` bytes (as listed) from one store to
// another: in one get and put when it fits one part, else as a multipart
// upload of ranged reads, so at most one part is held whatever the size.
// An upload that fails is aborted.
Task<Result<void>> copy_object(ObjectStore& from, ObjectStore& to, std::string key, std::uint64_t size,
                               std::uint64_t part = copy_part);

// The system calls of an atomic write, so tests can watch their order and
// fail any one of them.
struct FileOps {
    virtual ~FileOps() = default;
    virtual int open(const char* path, int flags, mode_t mode) const;
    virtual ssize_t write(int fd, const void* data, std::size_t n) const;
    virtual int fchmod(int fd, mode_t mode) const;
    virtual int fsync(int fd) const;
    virtual int close(int fd) const;
    virtual int rename(const char* from, const char* to) const;
    virtual int unlink(const char* path) const;
    virtual int mkdir(const char* path, mode_t mode) const;
    static const FileOps& system();
};

// The most a whole-object read of a local folder takes, as much as the HTTP
// client keeps of an answer.
inline constexpr std::uint64_t max_get_size = std::uint64_t{64} << 20;

// Files are readable by their owner only, and so are the folders made for them.
inline constexpr mode_t file_mode = 0600;
inline constexpr mode_t folder_mode = 0700;

// The temporary sibling of `path`: its extension replaced by "tmp" and the
// 8 hex digits ("bucket.json" → "bucket.tmp1a2b3c4d").
std::filesystem::path temp_path(const std::filesystem::path& path, std::string_view digits);

// Writes all of `bytes` to `fd`, going on after short writes. Io on failure.
Result<void> write_all(const FileOps& ops, int fd, crypto::BytesView bytes);

// Flushes `folder`'s entries (a rename into it, say) to the disk.
Result<void> sync_folder(const FileOps& ops, const std::filesystem::path& folder);

// Creates the missing parent folders (0700), writes the bytes to a fresh
// temporary sibling (`mode`, 0600 unless told), forces it to disk, renames it
// over the target and forces the folder, so a crash leaves the old content or
// the new. Io on failure; a failed write may leave its temporary file.
Result<void> atomic_write(const std::filesystem::path& path, crypto::BytesView bytes,
                          const FileOps& ops = FileOps::system(), mode_t mode = file_mode);

// Creates the folder and its missing parents, each one private; existing
// folders are kept as they are.
Result<void> make_dirs(const std::filesystem::path& path, const FileOps& ops = FileOps::system());

// Runs file-system work on the blocking pool of the runtime the task runs
// on; a task driven outside any runtime does it in place. A failure of the
// pool itself is Io "background task failed". Callers hand it a named
// lambda: g++ 12 destroys a temporary argument of a coroutine twice.
template <class F>
Task<std::invoke_result_t<F&>> offload(F f) {
    try {
        auto* rt = runtime::Runtime::current();
        if (!rt) co_return f();
        co_return co_await rt->blocking(std::move(f));
    } catch (...) {
        co_return fail(Error::io("background task failed"));
    }
}

// Two pieces of file-system work at once, as offload runs one: the task
// resumes once, after both. A piece that throws is Io "background task
// failed" alone.
template <class F, class G>
Task<std::pair<std::invoke_result_t<F&>, std::invoke_result_t<G&>>> offload_both(F f, G g) {
    using A = std::invoke_result_t<F&>;
    using B = std::invoke_result_t<G&>;
    auto guard = [](auto& work) {
        return [&work]() -> std::invoke_result_t<decltype(work)&> {
            try {
                return work();
            } catch (...) {
                return fail(Error::io("background task failed"));
            }
        };
    };
    auto first = guard(f);
    auto second = guard(g);
    try {
        auto* rt = runtime::Runtime::current();
        if (!rt) {
            A a = first();
            co_return std::pair<A, B>(std::move(a), second());
        }
        co_return co_await rt->blocking_both(first, second);
    } catch (...) {
        co_return std::pair<A, B>(fail(Error::io("background task failed")), fail(Error::io("background task failed")));
    }
}

// Removes what ended uploads left in the local folder `root`: folders caught
// midway through removal, and every upload no id in `keep` names whose
// folder and data were last changed more than `idle` ago. Returns how many
// went; a folder that cannot be read is left as it is.
std::size_t sweep_uploads(const std::filesystem::path& root, const std::vector<std::string>& keep,
                          std::chrono::seconds idle);

// Lower-case hexadecimal.
std::string hex(crypto::BytesView bytes);

// A folder of the local file system: the object K is the file root/K;
// unfinished uploads lie in root/".uploads"/{id}.
class LocalFs final : public ObjectStore {
public:
    // `ops` makes the uploads' system calls.
    explicit LocalFs(std::filesystem::path root, const FileOps& ops = FileOps::system());
    ~LocalFs() override;

    // Storage "invalid key {}" for a key with an empty or ".." segment.
    Result<std::filesystem::path> path(std::string_view key) const;
    // Storage "invalid upload id" unless the id is ASCII letters and digits.
    Result<std::filesystem::path> upload_dir(std::string_view upload_id) const;
    const std::filesystem::path& root() const { return root_; }

    Task<Result<Bytes>> get(std::string key) override;
    Task<Result<Bytes>> get_range(std::string key, std::uint64_t offset, std::uint64_t length) override;
    Task<Result<std::optional<std::uint64_t>>> head(std::string key) override;
    Task<Result<void>> put(std::string key, Bytes bytes) override;
    Task<Result<void>> del(std::string key) override;
    Task<Result<std::vector<ObjectInfo>>> list(std::string prefix) override;
    Task<Result<std::string>> multipart_start(std::string key) override;
    Task<Result<std::string>> multipart_part(std::string key, std::string upload_id, std::uint16_t part,
                                             Bytes bytes) override;
    Task<Result<void>> multipart_complete(std::string key, std::string upload_id,
                                          std::vector<std::string> tags) override;
    Task<Result<void>> multipart_abort(std::string key, std::string upload_id) override;

private:
    // The parts this object wrote, by upload: only those are trusted
    // without reading them back, since none is known to be on the disk
    // before completion; and the uploads' flushes.
    struct Written;
    std::filesystem::path root_;
    std::unique_ptr<Written> written_;
};

}  // namespace tb::store
