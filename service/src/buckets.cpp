/*
 * Opens the vault's buckets, keeps them cached, and coordinates commands that write with moves. A
 * command enters through with_bucket: a write takes a WriterLease, then bucket() syncs the cached
 * bucket or opens one behind a gate, and the operation runs on it. The cache, open gates and
 * writer gates are maps in Unlocked, keyed by bucket id and reached through Service::with. The
 * lease must come before the opening, because a move waits for leases and not for open buckets.
 * Creation and scratch folders live here too; a scratch folder's flock tells a sweep that it is in
 * use.
 */
#include "record_codec.hpp"
#include "buckets.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <set>
#include <system_error>

#include "api.hpp"
#include "bucket.hpp"
#include "host.hpp"
#include "params.hpp"
#include "s3.hpp"
#include "secrets_api.hpp"
#include "service.hpp"
#include "signin.hpp"
#include "store.hpp"
#include "text.hpp"
#include "vault.hpp"
#include "workspaces.hpp"

namespace tb::service::buckets {

namespace fs = std::filesystem;
using vault::Backend;
using vault::BucketRecord;
using vault::Role;

namespace {

// A bucket call that failed because the store holds a key newer than the
// opened bucket knows: opened again, it loads "keys/" anew.
bool new_epoch(const Failure& f) { return f.core() && f.core()->code() == "new_epoch"; }

// The cached bucket this call may use, or null.
Outcome<BucketPtr> cached(Service& s, const BucketId& id, bool write) {
    // Null also stands for a bucket that was opened without a writer when this call means to
    // write; the caller then opens it again.
    return s.with([&](Unlocked& u) -> BucketPtr {
        auto it = u.bucket_cache.find(id);
        if (it == u.bucket_cache.end() || (write && !it->second->writer())) return nullptr;
        return it->second;
    });
}

// Drops the cache entry when it still is `b`; a newer one stays.
void forget(Service& s, const BucketPtr& b) {
    BucketPtr dropped;  // let go outside the slot's lock
    (void)s.with([&](Unlocked& u) {
        auto it = u.bucket_cache.find(b->id());
        // Two commands may fail on the same outdated bucket. Comparing pointers keeps the second
        // from throwing out the one the first has opened since.
        if (it != u.bucket_cache.end() && it->second == b) {
            dropped = std::move(it->second);
            u.bucket_cache.erase(it);
        }
    });
}

}  // namespace

Outcome<void> keep(Service& s, const BucketPtr& b) {
    // Declared outside the lambda so that the bucket pushed out of the cache is let go after the
    // slot's lock, not under it.
    BucketPtr replaced;
    return s.with([&](Unlocked& u) {
        auto& slot = u.bucket_cache[b->id()];
        replaced = std::exchange(slot, b);
    });
}

// Unlike forget(), takes out whichever bucket is cached under the id. Calls that already hold a
// pointer to it keep theirs.
void drop(Service& s, const BucketId& id) {
    BucketPtr dropped;  // let go outside the slot's lock
    (void)s.with([&](Unlocked& u) {
        auto it = u.bucket_cache.find(id);
        if (it == u.bucket_cache.end()) return;
        dropped = std::move(it->second);
        u.bucket_cache.erase(it);
    });
}

// The mutex is looked up or made under the slot's lock but awaited after it, so other commands can
// use the slot while this one waits its turn.
Task<Outcome<OpenGate>> open_gate(Service& s, const BucketId& id) {
    auto g = s.with([&](Unlocked& u) {
        auto& slot = u.bucket_opens[id];
        if (!slot) slot = std::make_shared<runtime::AsyncMutex>();
        return slot;
    });
    CO_TRY(g);
    OpenGate out;
    // The pointer travels with the guard, so the mutex exists as long as it is held, whatever
    // happens to the map entry.
    out.gate = std::move(*g);
    out.held = co_await out.gate->lock();
    co_return out;
}

// Counts the writers inside one bucket and lets a move shut out new ones. Writers don't exclude
// each other; they only take turns at the entrance.
struct WriterGate {
    // Held by a move for all of it; a writer passes through it to enter.
    runtime::AsyncMutex turn;
    // Guards the fields below. It blocks a thread, so it is released before each co_await.
    std::mutex m;
    std::size_t writers = 0;
    // True from the time a move has its turn, even while it still waits for writers to leave,
    // until its MoveHold ends.
    bool moving = false;
    // Woken when the last writer leaves while a move waits.
    std::shared_ptr<runtime::Signal> drained;
};

WriterLease& WriterLease::operator=(WriterLease&& o) noexcept {
    if (this != &o) {
        // The lease held so far ends with this local, which counts its writer out. Simply
        // overwriting gate_ would leave the count too high, and a move would wait for a writer
        // that is gone.
        WriterLease gone(std::move(*this));
        gate_ = std::move(o.gate_);
    }
    return *this;
}

WriterLease::~WriterLease() {
    // A default-made or moved-from lease has no gate and counts nobody out.
    if (!gate_) return;
    std::shared_ptr<runtime::Signal> wake;
    {
        std::lock_guard g(gate_->m);
        // With three writers inside, 3 to 2 and 2 to 1 wake nobody; 1 to 0 takes the signal, which
        // is null when no move waits. The copy keeps the signal alive for the notify after the
        // lock.
        if (--gate_->writers == 0) wake = gate_->drained;
    }
    if (wake) wake->notify();
}

MoveHold::MoveHold(std::shared_ptr<WriterGate> gate, runtime::AsyncMutex::Guard turn)
    : gate_(std::move(gate)), turn_(std::move(turn)) {}

MoveHold::~MoveHold() {
    if (!gate_) return;
    std::lock_guard g(gate_->m);
    // turn_ is a member and ends after this body, so the next move can't set its own flag and
    // signal until these are cleared.
    gate_->moving = false;
    gate_->drained.reset();
}

namespace {

Outcome<std::shared_ptr<WriterGate>> writer_gate(Service& s, const BucketId& id) {
    return s.with([&](Unlocked& u) {
        // All callers must share one gate per bucket: with two, a move would wait on a count that
        // misses some writers.
        auto& slot = u.bucket_writers[id];
        if (!slot) slot = std::make_shared<WriterGate>();
        return slot;
    });
}

}  // namespace

Task<Outcome<WriterLease>> enter_writer(Service& s, const BucketId& id) {
    auto gate = writer_gate(s, id);
    CO_TRY(gate);
    // Held just until the count is raised. During a move this is where a new writer waits, since
    // the move keeps the turn to its end.
    auto turn = co_await (*gate)->turn.lock();
    {
        std::lock_guard g((*gate)->m);
        ++(*gate)->writers;
    }
    co_return WriterLease(std::move(*gate));
}

Task<Outcome<MoveHold>> hold_for_move(Service& s, const BucketId& id) {
    auto gate = writer_gate(s, id);
    CO_TRY(gate);
    // Once the turn is held no writer can enter, so the count can only fall.
    auto turn = co_await (*gate)->turn.lock();
    auto drained = std::make_shared<runtime::Signal>(co_await asio::this_coro::executor);
    {
        std::lock_guard g((*gate)->m);
        (*gate)->moving = true;
        (*gate)->drained = drained;
    }
    // Made before the wait, so that its destructor clears the flag and the signal even if the wait
    // is left by an exception.
    MoveHold hold(*gate, std::move(turn));
    for (;;) {
        {
            // Looked at before the first wait, as a bucket without writers has nobody to wake the
            // move, and again after each wake.
            std::lock_guard g((*gate)->m);
            if ((*gate)->writers == 0) break;
        }
        co_await drained->wait();
    }
    co_return std::move(hold);
}

bool moving(Service& s, const BucketId& id) {
    auto gate = s.with([&](Unlocked& u) {
        auto it = u.bucket_writers.find(id);
        return it == u.bucket_writers.end() ? nullptr : it->second;
    });
    // A failed with() and a bucket that has no gate yet both count as not moving.
    if (!gate || !*gate) return false;
    std::lock_guard g((*gate)->m);
    return (*gate)->moving;
}

namespace {

Outcome<bucket::Writer> writer_of(const vault::VaultConfig& cfg) {
    auto key = cfg.device_key();
    if (!key) return std::unexpected(Failure(std::move(key).error()));
    return bucket::Writer{cfg.device_cert, std::move(*key)};
}

}  // namespace

// Opens from the given record without touching the cache or the open gate. bucket() adds both; a
// move calls this directly.
Task<Outcome<BucketPtr>> open_record(Service& s, const BucketRecord& rec) {
    auto cfg = s.cfg();
    CO_TRY(cfg);
    auto store = store_for(s, rec);
    CO_TRY(store);
    index::Keyring keys;
    if (!rec.keys.empty()) {
        auto ring = rec.keyring();
        CO_TRY(ring);
        keys = std::move(*ring);
    } else {
        // A record without keys needs the master key, which unlocks the owner's keyring in the
        // store; a device lacking it can't open such a bucket.
        auto master = (*cfg)->master_key();
        if (!master) co_return failed("no key for this bucket");
        auto loading = bucket::Bucket::load_owner_keyring(*store, rec.id, keys::MasterKey(std::move(*master)));
        auto ring = co_await std::move(loading);
        CO_TRY(ring);
        keys = std::move(*ring);
    }
    std::optional<bucket::Writer> writer;
    // Only an owner's bucket gets a writer; a reader's is opened without one.
    if (rec.role == Role::owner) {
        auto w = writer_of(**cfg);
        CO_TRY(w);
        writer = std::move(*w);
    }
    auto opening = bucket::Bucket::open(std::move(writer), *store, rec.id, rec.owner, std::move(keys), *s.clock);
    auto opened = co_await std::move(opening);
    CO_TRY(opened);
    // The seen table is handed over after the opening, so a second sync is needed to load the
    // index with those numbers in force.
    if (auto it = (*cfg)->seen.find(rec.id); it != (*cfg)->seen.end()) {
        auto raising = (*opened)->set_seen(it->second);
        co_await std::move(raising);
        auto again = co_await (*opened)->sync();
        CO_TRY(again);
    }
    co_return std::move(*opened);
}

// Returns a copy, which outlives the configuration it came from but may be outdated after an
// await. bucket() and migrate_bucket look the record up again for that reason.
Outcome<BucketRecord> record(Service& s, std::string_view bucket) {
    auto cfg = TRY(s.cfg());
    auto found = cfg->bucket(bucket);
    if (!found) return std::unexpected(Failure(std::move(found).error()));
    return **found;
}

Outcome<BucketRecord> record_param(Service& s, const json::Value& params) {
    auto name = text_param(params, "bucket");
    if (!name) return failed("bucket");
    return record(s, *name);
}

namespace {

// 1 MiB, the limit given when a journal is read.
constexpr std::size_t max_journal_size = std::size_t{1} << 20;
// Longer than any pause between two parts of a live upload.
constexpr std::chrono::seconds upload_idle{15 * 60};

// The uploads the journals of unfinished adds will resume.
std::vector<std::string> journaled_uploads(const fs::path& journals) {
    std::vector<std::string> ids;
    std::error_code ec;
    // Errors end the walk quietly, so a missing journal folder gives an empty list.
    for (fs::directory_iterator it(journals, ec), end; !ec && it != end; it.increment(ec)) {
        auto text = host::imp::read_source(it->path(), max_journal_size);
        // An unreadable or unparsable journal adds no id, which leaves the idle time as its
        // upload's only protection from the sweep.
        if (!text) continue;
        auto journal = json::from_text<bucket::UploadJournal>(
            std::string_view(reinterpret_cast<const char*>(text->data()), text->size()));
        if (journal) ids.push_back(std::move(journal->upload_id));
    }
    return ids;
}

// The first opening of a local folder in this process sweeps what uploads
// ended by a kill left in it. An upload still written by another process
// touches its data at every part, so only those idle for a while go.
void sweep_once(const Service& s, const fs::path& root) {
    static std::mutex mutex;
    static std::set<fs::path> swept;
    {
        std::lock_guard lock(mutex);
        // The root is entered before the sweep starts, and the sweep runs outside the lock: a
        // second opener neither repeats it nor waits for it.
        if (!swept.insert(root).second) return;
    }
    store::sweep_uploads(root, journaled_uploads(s.journal_dir()), upload_idle);
}

}  // namespace

Outcome<std::shared_ptr<store::ObjectStore>> store_for(Service& s, const BucketRecord& rec) {
    switch (rec.backend.type) {
        case Backend::Type::local: {
            if (rec.backend.path.empty()) return failed("this bucket lives on another device");
            fs::path path = rec.backend.path;
            std::error_code ec;
            // The recorded path wins if it exists; only then is the folder named after the id not
            // tried. When neither exists, the store is made on the recorded path.
            if (!fs::exists(path, ec)) {
                // A folder moved into this computer's own buckets folder.
                fs::path own = s.buckets_dir() / rec.id.to_string();
                if (fs::exists(own, ec)) path = std::move(own);
            }
            // Comes after the path is settled, so the folder swept is the one the store will use.
            sweep_once(s, path);
            return std::make_shared<store::LocalFs>(std::move(path));
        }
        case Backend::Type::platform: {
            auto api = TRY(s.api());
            return store::platform_store(std::move(api), rec.id);
        }
        case Backend::Type::s3: {
            auto direct = store::S3Store::direct(rec.backend.config);
            if (!direct) return std::unexpected(Failure(std::move(direct).error()));
            return std::shared_ptr<store::ObjectStore>(std::move(*direct));
        }
    }
    // Each case returns, so this is reached only with a type value outside the three.
    return failed("unknown backend");
}

Task<Outcome<BucketPtr>> bucket(Service& s, std::string bucket, bool write) {
    auto rec = record(s, bucket);
    CO_TRY(rec);
    if (write && rec->role == Role::reader) co_return failed("this bucket was shared with you read-only");
    // One open of a bucket at a time: a second opener waits and then finds
    // the first one's bucket, so no two writers ever issue the same seq.
    OpenGate gate;
    // The first pass looks into the cache without the gate, so a cached bucket costs no wait for
    // other openers. After a miss the gate is taken and the cache is looked at again, since the
    // previous holder may have filled it. A miss with the gate held ends the loop, and this call
    // does the opening.
    for (;;) {
        auto hit = cached(s, rec->id, write);
        CO_TRY(hit);
        if (*hit) {
            auto synced = co_await (*hit)->sync();
            if (synced) co_return std::move(*hit);
            Failure f(std::move(synced).error());
            // Only a newer key makes the cached bucket useless and leads on to a new opening.
            // Other sync errors go to the caller, and the entry stays cached.
            if (!new_epoch(f)) co_return std::unexpected(std::move(f));
            forget(s, *hit);
        }
        if (gate.held.owns_lock()) break;
        auto opening_gate = open_gate(s, rec->id);
        auto g = co_await std::move(opening_gate);
        CO_TRY(g);
        gate = std::move(*g);
    }
    auto opening = open_record(s, *rec);
    auto opened = co_await std::move(opening);
    CO_TRY(opened);
    // A bucket moved while this one opened stays out of the cache: later
    // commands must find it at its new place.
    auto now = record(s, rec->id.to_string());
    // A bucket removed meanwhile fails the lookup and isn't cached either; the caller still gets
    // the bucket it opened.
    if (now && now->backend == rec->backend) {
        auto kept = keep(s, *opened);
        CO_TRY(kept);
    }
    co_return std::move(*opened);
}

// Runs op on the opened bucket, and once more from its start if it fails with new_epoch. The
// second result is final, whatever it is. An op must therefore bear being repeated after a failed
// run.
Task<Reply> with_bucket(Service& s, std::string name, bool write, std::function<Task<Reply>(BucketPtr)> op) {
    // Declared first, so it is released after the opened buckets, and it covers both runs: no move
    // can slip in between them.
    WriterLease lease;
    if (write) {
        // Gates are keyed by id, while the caller may have given a name.
        auto rec = record(s, name);
        CO_TRY(rec);
        auto entering = enter_writer(s, rec->id);
        auto entered = co_await std::move(entering);
        CO_TRY(entered);
        lease = std::move(*entered);
    }
    auto opening = bucket(s, name, write);
    auto b = co_await std::move(opening);
    CO_TRY(b);
    auto first = op(*b);
    auto out = co_await std::move(first);
    if (out || !new_epoch(out.error())) co_return out;
    forget(s, *b);
    auto reopening = bucket(s, name, write);
    auto again = co_await std::move(reopening);
    CO_TRY(again);
    auto second = op(*again);
    co_return co_await std::move(second);
}

Outcome<std::optional<std::string>> bucket_workspace(Service& s) {
    auto shown = TRY(workspaces::shown(s));
    // Without a team the result is an empty optional. create_bucket stores it as such and
    // list_buckets compares it as such, so those buckets are listed only while no team is chosen.
    if (shown.team) return std::optional(shown.team->to_string());
    return std::optional<std::string>();
}

ScratchFolder::~ScratchFolder() {
    if (!path.empty()) {
        std::error_code ec;
        // Removed while the lock is still held; with the lock gone first, a sweep could start on
        // the same folder.
        fs::remove_all(path, ec);
    }
    if (lock >= 0) ::close(lock);
}

Outcome<ScratchFolder> tempfile_dir(const fs::path& data_dir) {
    auto seed = crypto::random_bytes(32);
    auto digest = crypto::sha256(seed);
    // Eight bytes of the digest give a name of 16 hex digits.
    fs::path dir = data_dir / "tmp" / store::hex(crypto::BytesView(digest).first(8));
    auto made = store::make_dirs(dir);
    if (!made) return std::unexpected(Failure(std::move(made).error()));
    // Reads errno when called, so it has to follow the failed system call directly.
    auto io = [] { return std::unexpected(Failure::io(std::error_code(errno, std::generic_category()))); };
    // O_NOFOLLOW and O_DIRECTORY refuse a link or a plain file under this name. O_CLOEXEC keeps
    // programs started by exec from inheriting the descriptor and, with it, the lock.
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return io();
    // From here on each early return removes the folder and closes the descriptor through the
    // destructor.
    ScratchFolder scratch(dir, fd);
    if (::flock(fd, LOCK_EX) != 0) return io();
    // A sweep that began before the lock may have removed it.
    struct stat st {};
    if (::fstat(fd, &st) != 0) return io();
    // An open descriptor outlives the removal of its folder, so the lock alone proves nothing; a
    // link count of 0 shows that the folder is gone.
    if (st.st_nlink == 0) return failed("the scratch folder was removed");
    return scratch;
}

std::size_t sweep_scratch(const fs::path& data_dir) {
    // Collected first, so nothing is removed from the folder while an iterator still walks it.
    std::vector<fs::path> entries;
    std::error_code ec;
    for (fs::directory_iterator it(data_dir / "tmp", ec), end; !ec && it != end; it.increment(ec))
        entries.push_back(it->path());
    std::size_t swept = 0;
    for (const auto& entry : entries) {
        // The flags make this fail for links and plain files; those skip the lock check and are
        // removed without one.
        int fd = ::open(entry.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0 && errno == ENOENT) continue;
        // A held folder belongs to a scratch still in use.
        if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            continue;
        }
        // Links and files were never made here: they go as themselves.
        std::error_code removed;
        fs::remove_all(entry, removed);
        if (fd >= 0) ::close(fd);
        // Counts removals that reported no error: of three entries, one held and one failing, the
        // result is 1.
        swept += !removed;
    }
    return swept;
}

Task<Outcome<void>> remember(Service& s, bucket::Bucket& b) {
    // A number read from the old store during a copy could name a segment the new store lacks, and
    // the bucket would then look rolled back after the switch.
    if (moving(s, b.id())) co_return Outcome<void>{};
    auto seen = co_await b.seen();
    // Nothing new: spare the vault file a write.
    auto cfg = s.cfg();
    CO_TRY(cfg);
    auto kept = (*cfg)->seen.find(b.id());
    // With 7 kept for a device, 5 and 7 are known and 8 is not; a single unknown entry is enough
    // for a write.
    auto known = [&](const auto& entry) {
        if (kept == (*cfg)->seen.end()) return false;
        auto it = kept->second.find(entry.first);
        return it != kept->second.end() && it->second >= entry.second;
    };
    // The first test matters when seen is empty: all_of then holds, yet a bucket without a table
    // is still passed on to be recorded.
    if (kept != (*cfg)->seen.end() && std::ranges::all_of(seen, known)) co_return Outcome<void>{};
    co_return signin::remember(s, b.id(), std::move(seen));
}

// "backups" and "backups/" both become "backups/<id>/", and an empty prefix becomes "<id>/". Each
// call adds the id again, so it is meant for the prefix as the user gave it.
void own_prefix(std::string& prefix, const BucketId& id) {
    if (!prefix.empty() && !prefix.ends_with('/')) prefix += '/';
    prefix += id.to_string() + "/";
}

json::Value bucket_json(const BucketRecord& rec) {
    std::string kind, location;
    switch (rec.backend.type) {
        case Backend::Type::local:
            kind = "local";
            // An empty path means that the folder is on another device; store_for refuses to open
            // such a bucket here.
            location = rec.backend.path.empty() ? "phone" : rec.backend.path;
            break;
        case Backend::Type::platform:
            kind = "platform";
            location = "tambrel cloud";
            break;
        case Backend::Type::s3:
            kind = "s3";
            // Of the S3 settings, only the endpoint and the bucket name go into the reply.
            location = rec.backend.config.endpoint + " \u00b7 " + rec.backend.config.bucket;
            break;
    }
    return {{"id", rec.id.to_string()},
            {"name", rec.name},
            {"role", rec.role == Role::owner ? "owner" : "reader"},
            {"kind", kind},
            {"location", location},
            {"owner_safety_number", rec.owner.safety_number()}};
}

namespace {

// s3 may be missing for the other kinds; new_backend refuses "s3" without it.
struct CreateParams {
    std::string name;
    std::string kind;
    std::optional<store::S3Config> s3;

    static constexpr std::string_view json_name = "CreateParams";
    static constexpr auto json_fields() {
        using namespace json;
        return std::tuple{req("name", &CreateParams::name), req("kind", &CreateParams::kind),
                          opt("s3", &CreateParams::s3)};
    }
};

// The backend of a new bucket, with what its kind needs made first.
Task<Outcome<Backend>> new_backend(Service& s, const CreateParams& p, const BucketId& id) {
    Backend b;
    if (p.kind == "local") {
        fs::path folder = s.buckets_dir() / id.to_string();
        auto made = store::make_dirs(folder);
        CO_TRY(made);
        b.type = Backend::Type::local;
        // The record keeps the path as text. If that text names no existing folder, store_for
        // falls back to the one named after the id.
        b.path = text::utf8_lossy(folder.string());
    } else if (p.kind == "platform") {
        auto api = s.api();
        CO_TRY(api);
        auto registered = co_await api->create_bucket(id);
        CO_TRY(registered);
        b.type = Backend::Type::platform;
    } else if (p.kind == "s3") {
        if (!p.s3) co_return failed("s3 settings");
        b.type = Backend::Type::s3;
        b.config = *p.s3;
        // Keeps buckets that share one S3 bucket and prefix apart, as a move does.
        own_prefix(b.config.prefix, id);
    } else {
        co_return failed(fmt::format("unknown bucket kind {}", p.kind));
    }
    co_return b;
}

Task<Outcome<void>> put(store::ObjectStore& store, std::string key, crypto::Bytes bytes) {
    auto r = co_await store.put(std::move(key), std::move(bytes));
    CO_TRY(r);
    co_return Outcome<void>{};
}

std::unexpected<Failure> taken(const std::string& name) {
    return failed(fmt::format("a bucket named {} already exists", name));
}

// Takes back what a create that lost its name wrote: the objects, and the
// folder of a local bucket. A platform bucket stays with the server, empty.
Task<void> undo_create(Service& s, store::ObjectStore& store, const BucketRecord& rec) {
    // These are the two objects create_bucket puts itself. Failures are ignored, since the caller
    // reports the lost name anyway.
    for (std::string key : {std::string("bucket.json"), bucket::epoch_key(0)}) {
        auto removing = store.del(std::move(key));
        (void)co_await std::move(removing);
    }
    if (rec.backend.type == Backend::Type::local) {
        std::error_code ec;
        fs::remove_all(s.buckets_dir() / rec.id.to_string(), ec);
    }
}

}  // namespace

// Makes the backend, writes the signed manifest and the wrapped key, opens the bucket, and only
// then adds the record, so a create that fails on the way leaves no entry in the vault.
Task<Reply> create_bucket(Service& s, const json::Value& params) {
    auto p = service::p<CreateParams>(params);
    CO_TRY(p);
    auto cfg = s.cfg();
    CO_TRY(cfg);
    // Catches a used name before anything is made; the check inside update_cfg below is the one
    // that decides.
    for (const auto& b : (*cfg)->buckets)
        if (b.name == p->name) co_return taken(p->name);
    // Needed twice: the identity derived from it signs the manifest, and its wrap key seals the
    // bucket key.
    auto master = (*cfg)->master_key();
    if (!master) co_return failed("this device can't create buckets");
    keys::MasterKey mk(std::move(*master));
    BucketId id = BucketId::random();
    auto making = new_backend(s, *p, id);
    auto backend = co_await std::move(making);
    CO_TRY(backend);
    auto workspace = bucket_workspace(s);
    CO_TRY(workspace);
    BucketRecord rec;
    rec.id = id;
    rec.name = p->name;
    rec.role = Role::owner;
    rec.owner = (*cfg)->owner;
    rec.backend = std::move(*backend);
    rec.added_at = s.clock->now();
    rec.workspace = std::move(*workspace);
    auto store = store_for(s, rec);
    CO_TRY(store);
    auto writer = writer_of(**cfg);
    CO_TRY(writer);
    auto identity = mk.identity();

    std::string manifest_key = "bucket.json";
    // Writing on would replace the manifest of the bucket that is already there.
    auto there = co_await (*store)->head(manifest_key);
    CO_TRY(there);
    if (*there) co_return failed("store already contains a bucket");
    bucket::BucketManifest manifest;
    manifest.bucket_id = id;
    manifest.owner = identity.pub();
    manifest.created_at = s.clock->now();
    // Signed once id, owner and time are set; a field changed later would no longer match the
    // signature if it is among the signed bytes.
    manifest.sig = identity.sign(manifest.signing_bytes());
    auto text = manifest.to_json();
    auto writing = put(**store, manifest_key, crypto::Bytes(text.begin(), text.end()));
    auto wrote = co_await std::move(writing);
    CO_TRY(wrote);
    Key32 bk = Key32::random();
    // Only the wrapped form goes to the store, bound to this bucket's id and epoch 0. rec.keys
    // stays empty, so a later open_record loads the key from there with the master key.
    auto wrapped = crypto::wrap_key(mk.bucket_wrap_key(), bk, bucket::bucket_key_aad(id, 0));
    auto writing_key = put(**store, bucket::epoch_key(0), std::move(wrapped));
    auto wrote_key = co_await std::move(writing_key);
    CO_TRY(wrote_key);

    // Uses the key just made as epoch 0, so no keyring has to be loaded back from the store.
    auto opening = bucket::Bucket::open(std::move(*writer), *store, id, identity.pub(), index::Keyring{{0, bk}},
                                        *s.clock);
    auto opened = co_await std::move(opening);
    CO_TRY(opened);
    // Again under the configuration lock: another create may have taken
    // the name while this one awaited its store.
    auto added = s.update_cfg([&](vault::VaultConfig& c) -> Outcome<void> {
        if (std::ranges::any_of(c.buckets, [&](const BucketRecord& b) { return b.name == p->name; }))
            return taken(p->name);
        c.buckets.push_back(rec);
        return {};
    });
    if (!added) {
        // The record was not added, so nothing in the vault refers to what was written.
        auto undoing = undo_create(s, **store, rec);
        co_await std::move(undoing);
        co_return std::unexpected(std::move(added).error());
    }
    auto remembered = co_await remember(s, **opened);
    CO_TRY(remembered);
    // Cached only after the record is stored, so a create that lost its name leaves no cache
    // entry.
    auto kept = keep(s, *opened);
    CO_TRY(kept);
    // The list reaches the server with the next push when this one fails.
    auto pushing = signin::push_vault(s);
    (void)co_await std::move(pushing);
    co_return bucket_json(rec);
}

Reply list_buckets(Service& s) {
    auto workspace = TRY(bucket_workspace(s));
    auto cfg = TRY(s.cfg());
    // Made an array at once, so that a workspace without buckets answers with an empty list.
    json::Value out = json::Value::array();
    for (const auto& rec : cfg->buckets)
        if (rec.workspace == workspace) out.push_back(bucket_json(rec));
    return out;
}

}  // namespace tb::service::buckets
