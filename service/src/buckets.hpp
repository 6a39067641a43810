// Buckets as commands reach them: the record a command names, the store it
// lives on, the opened bucket from the cache of the open vault, and the
// bucket commands "create_bucket" and "list_buckets".
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "dispatch.hpp"
#include "failure.hpp"
#include "ids.hpp"
#include "json.hpp"
#include "runtime.hpp"

namespace tb::bucket {
class Bucket;
}
namespace tb::store {
class ObjectStore;
}
namespace tb::vault {
struct BucketRecord;
}

namespace tb::service::buckets {

using BucketPtr = std::shared_ptr<bucket::Bucket>;

// The record named by its id or its name; exactly one must match.
Outcome<vault::BucketRecord> record(Service& s, std::string_view bucket);
// The record named by the "bucket" parameter (failing with "bucket" when it
// is absent or not a string).
Outcome<vault::BucketRecord> record_param(Service& s, const json::Value& params);
Outcome<std::shared_ptr<store::ObjectStore>> store_for(Service& s, const vault::BucketRecord& rec);
// The opened bucket, freshly synced. `write` refuses a bucket shared
// read-only and never reuses a cached bucket without a writer.
Task<Outcome<BucketPtr>> bucket(Service& s, std::string bucket, bool write);
// Held while a bucket is opened or rotated: a command that wants the bucket
// meanwhile waits and then finds what the holder left in the cache.
struct OpenGate {
    std::shared_ptr<runtime::AsyncMutex> gate;
    runtime::AsyncMutex::Guard held;
};
Task<Outcome<OpenGate>> open_gate(Service& s, const BucketId& id);

// The writer gate of a bucket. Every command that writes into a bucket holds
// a lease for as long as it writes; a move holds the gate, which waits until
// no lease is out and makes new leases wait for the move's end, so no write
// lands in the store the bucket is leaving.
struct WriterGate;
class WriterLease {
public:
    WriterLease() = default;
    explicit WriterLease(std::shared_ptr<WriterGate> gate) : gate_(std::move(gate)) {}
    WriterLease(WriterLease&&) noexcept = default;
    WriterLease& operator=(WriterLease&& o) noexcept;
    ~WriterLease();

private:
    std::shared_ptr<WriterGate> gate_;
};
class MoveHold {
public:
    MoveHold(std::shared_ptr<WriterGate> gate, runtime::AsyncMutex::Guard turn);
    MoveHold(MoveHold&&) noexcept = default;
    ~MoveHold();

private:
    std::shared_ptr<WriterGate> gate_;
    runtime::AsyncMutex::Guard turn_;
};
// Waits while the bucket moves.
Task<Outcome<WriterLease>> enter_writer(Service& s, const BucketId& id);
// Waits until the writers inside have left.
Task<Outcome<MoveHold>> hold_for_move(Service& s, const BucketId& id);
bool moving(Service& s, const BucketId& id);
// A new instance of the record's bucket, not cached, raised to the seen
// table kept of it (so a store that lost segments is caught as a rollback).
Task<Outcome<BucketPtr>> open_record(Service& s, const vault::BucketRecord& rec);
// Puts `b` in the cache of opened buckets, or takes the bucket out.
Outcome<void> keep(Service& s, const BucketPtr& b);
void drop(Service& s, const BucketId& id);
// Runs `op` on the opened bucket; when it fails because another device
// moved the bucket to a newer key, the bucket is opened again and `op`
// runs once more.
Task<Reply> with_bucket(Service& s, std::string bucket, bool write, std::function<Task<Reply>(BucketPtr)> op);
// The team workspace shown, as text; none for the personal one.
Outcome<std::optional<std::string>> bucket_workspace(Service& s);
// A private scratch folder under "tmp" in the data directory, held under a
// lock while this lives and removed with it, unless its path was cleared
// (moved elsewhere).
struct ScratchFolder {
    std::filesystem::path path;
    int lock = -1;
    ScratchFolder(std::filesystem::path p, int fd) : path(std::move(p)), lock(fd) {}
    ScratchFolder(ScratchFolder&& other) noexcept
        : path(std::exchange(other.path, {})), lock(std::exchange(other.lock, -1)) {}
    ScratchFolder& operator=(ScratchFolder&&) = delete;
    ~ScratchFolder();
};
Outcome<ScratchFolder> tempfile_dir(const std::filesystem::path& data_dir);
// Removes the scratch folders under "tmp" that no live scratch holds: what
// a process ended midway left. Returns how many went.
std::size_t sweep_scratch(const std::filesystem::path& data_dir);
// Keeps the bucket's seen table in the vault configuration; nothing while
// the bucket moves, whose new store is the one the table must match.
Task<Outcome<void>> remember(Service& s, bucket::Bucket& b);

// The bucket's own key prefix inside the user's S3 bucket: "{prefix}/{id}/".
void own_prefix(std::string& prefix, const BucketId& id);

json::Value bucket_json(const vault::BucketRecord& rec);

Task<Reply> create_bucket(Service& s, const json::Value& params);
Reply list_buckets(Service& s);

}  // namespace tb::service::buckets
