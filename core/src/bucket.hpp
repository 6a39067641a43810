// An encrypted file bucket: the objects of one store ("bucket.json",
// "keys/{epoch}", "idx/…", "rev/…", "obj/{file}", "thm/{file}"), the keys
// that open them, and the opened bucket every file operation works on.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "b64.hpp"
#include "crypto.hpp"
#include "error.hpp"
#include "ids.hpp"
#include "index.hpp"
#include "json.hpp"
#include "keys.hpp"
#include "runtime.hpp"
#include "store.hpp"
#include "time.hpp"

namespace tb::bucket {

using crypto::Bytes;
using crypto::Key32;
using index::Keyring;

// Chunks of every stored file, and the step of whole-file work.
inline constexpr std::uint64_t chunk_size = 1u << 20;
inline constexpr std::uint64_t chunks_per_part = 8;
inline constexpr std::uint64_t part_size = chunk_size * chunks_per_part;
// The largest file stored with one write.
inline constexpr std::uint64_t single_write_max = part_size;
// The largest object a bucket writes: the header and the sealed chunks of a
// file of as many parts as a part number counts.
inline constexpr std::uint64_t max_parts = store::max_copy_parts;
inline constexpr std::uint64_t max_object_size = 148 + max_parts * chunks_per_part * (chunk_size + 16);
// At most this many operations go into one segment when many files change.
inline constexpr std::size_t ops_per_segment = 500;

// "bucket.json": who owns the bucket, signed by the owner's identity.
struct BucketManifest {
    std::uint32_t format = 1;
    BucketId bucket_id;
    keys::IdentityPublic owner;
    Time created_at;
    Bytes sig;

    // "tambrel/bucket/v1|{format}|{bucket_id}|{owner ed25519}|{created_at, +00:00}".
    Bytes signing_bytes() const;
    // Indented by two spaces, members in declared order.
    std::string to_json() const;
    static Result<BucketManifest> from_json(std::string_view text);

    friend bool operator==(const BucketManifest&, const BucketManifest&) = default;

    static constexpr std::string_view json_name = "BucketManifest";
    static constexpr auto json_fields() {
        using namespace json;
        return std::tuple{req("format", &BucketManifest::format), req("bucket_id", &BucketManifest::bucket_id),
                          req("owner", &BucketManifest::owner), req("created_at", &BucketManifest::created_at),
                          req<b64::bytes>("sig", &BucketManifest::sig)};
    }
};

// "tambrel/bk/v1", the bucket id, the epoch big-endian: 33 bytes.
std::array<std::uint8_t, 33> bucket_key_aad(const BucketId& bucket, std::uint32_t epoch);
std::string obj_key(const FileId& file);
std::string thumb_key(const FileId& file);
std::string epoch_key(std::uint32_t epoch);

// This device's certificate and signing key: what may append segments.
struct Writer {
    keys::DeviceCert cert;
    keys::DeviceKey key;
};

// Plaintext of a bucket file, fed to others through a reference to an
// object of unknown type.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    // At most `length` bytes from `offset`; fewer only at the end.
    virtual Task<Result<Bytes>> read(std::uint64_t offset, std::uint64_t length) = 0;
    virtual void progress(std::uint64_t /*done*/, std::uint64_t /*total*/) {}
};

// (plaintext bytes done, in total); called from the adding task only.
using Progress = std::function<void(std::uint64_t, std::uint64_t)>;

// What a resumable upload keeps on disk after every part. The file key is
// there only wrapped.
struct UploadJournal {
    std::string source;
    std::uint64_t source_len = 0;
    std::int64_t source_mtime = 0;  // whole seconds
    FileId file_id;
    std::uint32_t epoch = 0;
    Bytes wrapped_fk;
    std::string upload_id;
    std::vector<std::string> etags;  // element k: part k + 1
    // The source's identity beyond size and whole seconds, so a file
    // rewritten within one second is not resumed with another's parts.
    // Absent in a journal means unknown, and the upload starts afresh.
    std::optional<std::int64_t> source_mtime_ns;
    std::optional<std::int64_t> source_ctime_ns;
    std::optional<std::uint64_t> source_inode;

    friend bool operator==(const UploadJournal&, const UploadJournal&) = default;

    static constexpr std::string_view json_name = "UploadJournal";
    static constexpr auto json_fields() {
        using namespace json;
        return std::tuple{req("source", &UploadJournal::source),
                          req("source_len", &UploadJournal::source_len),
                          req("source_mtime", &UploadJournal::source_mtime),
                          req("file_id", &UploadJournal::file_id),
                          req("epoch", &UploadJournal::epoch),
                          req<b64::bytes>("wrapped_fk", &UploadJournal::wrapped_fk),
                          req("upload_id", &UploadJournal::upload_id),
                          req("etags", &UploadJournal::etags),
                          opt_omit("source_mtime_ns", &UploadJournal::source_mtime_ns),
                          opt_omit("source_ctime_ns", &UploadJournal::source_ctime_ns),
                          opt_omit("source_inode", &UploadJournal::source_inode)};
    }
};

// The highest seq seen of each device: what the rollback check compares
// the store with, kept between runs.
using SeenTable = std::map<DeviceId, std::uint64_t>;

// The check of every file: how many passed, and the others with their error
// text, in file id order.
struct VerifyReport {
    std::uint64_t ok = 0;
    std::vector<std::pair<FileId, std::string>> failed;
};

// "upload-{h}.json": h = the first 12 bytes of SHA-256("{bucket}|{path}|{n}") in hex.
std::string journal_name(const BucketId& bucket, const std::filesystem::path& source, std::uint64_t n);

// An opened bucket, shared by reference between the commands using it. The
// store, id, owner, keys and writer never change; the index, the
// revocations and the file-key cache each have their own lock, and the
// revocation lock is always taken before the index lock.
class Bucket {
public:
    Bucket(std::shared_ptr<store::ObjectStore> store, BucketId id, keys::IdentityPublic owner, Keyring keys,
           std::optional<Writer> writer, const Clock& clock = Clock::system());

    // Checks "bucket.json" against the expected id and owner, then builds
    // the index with a first sync.
    static Task<Result<std::shared_ptr<Bucket>>> open(std::optional<Writer> writer,
                                                      std::shared_ptr<store::ObjectStore> store, BucketId id,
                                                      keys::IdentityPublic owner, Keyring keys,
                                                      const Clock& clock = Clock::system());

    // Every "keys/{epoch}" object unwrapped with `wrap`.
    static Task<Result<Keyring>> load_keyring_with(std::shared_ptr<store::ObjectStore> store, BucketId id, Key32 wrap);
    // The same with the wrap key of the owner's master key.
    static Task<Result<Keyring>> load_owner_keyring(std::shared_ptr<store::ObjectStore> store, BucketId id,
                                                    keys::MasterKey master);

    const std::shared_ptr<store::ObjectStore>& store() const { return store_; }
    const BucketId& id() const { return id_; }
    const keys::IdentityPublic& owner() const { return owner_; }
    const Keyring& keys() const { return keys_; }
    const std::optional<Writer>& writer() const { return writer_; }

    std::pair<std::uint32_t, const Key32&> current_bk() const;
    std::uint32_t current_epoch() const;
    // Permission "this bucket is read-only on this device" without a writer.
    Result<void> require_writer() const;

    // Adds a local file: at most 8 MiB in one write, larger ones in parts
    // with a journal in `journals` (none: not resumable).
    Task<Result<FileId>> add_path(std::filesystem::path source, index::FileMeta meta, std::optional<Bytes> thumb,
                                  std::optional<std::filesystem::path> journals, Progress progress);
    Task<Result<FileId>> add_bytes(crypto::SecretBytes plain, index::FileMeta meta, std::optional<Bytes> thumb);
    // Stores the thumbnail, then publishes the file with one "add" segment.
    Task<Result<void>> finish_add(FileId file, index::FileMeta meta, std::uint32_t epoch, Bytes wrapped_fk,
                                  Key32 file_key, std::optional<Bytes> thumb);
    // Appends the operations as one signed segment and applies it.
    Task<Result<void>> write_ops(std::vector<index::Op> ops);
    // A new key epoch: "keys/{n}" wrapped for the owner, every file key
    // wrapped again under it in segments of at most ops_per_segment. Returns
    // the new epoch. The keyring grows, so only an instance no other command
    // holds may be rotated.
    Task<Result<std::uint32_t>> rotate(keys::MasterKey master);
    // Copies the "obj/", "thm/" and "idx/" objects of `source` this store
    // lacks: every segment is checked first (at most single_write_max bytes,
    // opening with this bucket's owner and keys), then files and thumbnails
    // are copied in parts, then the segments. A failure before the segments
    // removes the objects copied. Returns the number copied.
    Task<Result<std::uint64_t>> import_from(std::shared_ptr<store::ObjectStore> source);

    // Applies the revocations and the segments not applied yet; refuses a
    // store holding fewer segments of a device than were seen. Returns the
    // number of segments applied.
    Task<Result<std::uint64_t>> sync();
    // Raises the seen table to `seen`, device by device.
    Task<void> set_seen(SeenTable seen);
    Task<SeenTable> seen();
    // Reads every file whole, and its thumbnail; changes nothing.
    Task<VerifyReport> verify();

    // Copies of entries. NotFound "file {id}" when the index lacks it.
    Task<Result<index::Entry>> entry(FileId file);
    // Not in the trash, newest import first, then by name.
    Task<std::vector<index::Entry>> files();
    // In the trash, most recently trashed first, then by name.
    Task<std::vector<index::Entry>> trash();
    // Every file in id order.
    Task<std::vector<index::Entry>> all_entries();

    struct FileKey {
        Key32 key;
        std::uint64_t len = 0;  // plaintext bytes
    };
    // The file key, checked against the stored header once and cached.
    Task<Result<FileKey>> file_key(index::Entry entry);
    Task<Result<std::uint64_t>> file_len(FileId file);
    // Plaintext [offset, offset + length), cut at the end of the file, with
    // one ranged read of the chunks that hold it.
    Task<Result<Bytes>> read_range(FileId file, std::uint64_t offset, std::uint64_t length);
    // The same into `dest` (its size is the length); returns the bytes written.
    Task<Result<std::size_t>> read_range(FileId file, std::uint64_t offset, std::span<std::uint8_t> dest);
    // The whole plaintext in one ranged read.
    Task<Result<Bytes>> read_all(FileId file);
    // None when the file has no thumbnail.
    Task<Result<std::optional<Bytes>>> thumbnail(FileId file);
    // The whole plaintext into `dest`, through a fresh private
    // "{name}.{random}.tbpart" beside it, on the disk before it takes the
    // name; a failed export removes it.
    Task<Result<std::uint64_t>> download_to(FileId file, std::filesystem::path dest,
                                            const store::FileOps& ops = store::FileOps::system());
    // Every object, still sealed, into `dest`, except keys beginning with
    // "."; objects above 8 MiB go in 8 MiB parts, one held at a time.
    Task<Result<std::uint64_t>> copy_to(std::shared_ptr<store::ObjectStore> dest);

    // Moves files into the trash or back; files already there cost nothing.
    Task<Result<void>> set_trashed(std::vector<FileId> files, bool trashed);
    // Deletes files for good: first from the index, then their objects.
    Task<Result<void>> delete_files(std::vector<FileId> files);
    Task<Result<std::uint64_t>> empty_trash();
    // Deletes what was trashed more than `days` days ago; 0 when read-only.
    Task<Result<std::uint64_t>> purge_trash(std::int64_t days);

    struct SourceInfo;
    struct CachedFile;

private:
    // Fails with the "new_epoch" mark when the store holds a key of a newer
    // epoch than this bucket was opened with.
    Task<Result<void>> require_current_epoch() const;
    // write_ops in segments of at most ops_per_segment.
    Task<Result<void>> write_batches(std::vector<index::Op> ops);
    // The entries of `files`, in order; the first unknown one fails.
    Task<Result<std::vector<index::Entry>>> entries_of(const std::vector<FileId>& files);
    Task<Result<std::shared_ptr<const CachedFile>>> cached_file(const index::Entry& entry);
    // One file of verify(); `piece` is the reused read buffer.
    Task<Result<void>> verify_file(const index::Entry& entry, Bytes& piece);
    // A segment of `source` that this bucket can open, read whole.
    Task<Result<Bytes>> checked_segment(store::ObjectStore& source, const store::ObjectInfo& info);
    // Storage "short read of obj/{file}": the object is shorter than its header says.
    static Error short_read(const FileId& file);

    Task<Result<FileId>> add_parts(std::filesystem::path source, SourceInfo info, index::FileMeta meta,
                                   std::optional<Bytes> thumb, std::optional<std::filesystem::path> journals,
                                   Progress progress);

    std::shared_ptr<store::ObjectStore> store_;
    BucketId id_;
    keys::IdentityPublic owner_;
    Keyring keys_;
    std::optional<Writer> writer_;
    const Clock* clock_;

    runtime::AsyncMutex index_lock_;
    index::IndexState index_;
    // The lowest seq this device may use next: raised past every segment
    // write it tried, so a write that failed but landed is never replaced.
    std::uint64_t seq_floor_ = 1;

    runtime::AsyncMutex revoked_lock_;
    index::Revocations revoked_;

    runtime::AsyncMutex file_keys_lock_;
    std::map<FileId, std::shared_ptr<const CachedFile>> file_keys_;
};

}  // namespace tb::bucket
