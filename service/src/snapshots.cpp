/*
 * Writes a bucket as a tar archive for one recipient and imports such archives, or plain packs of
 * bucket objects, again. share_snapshot copies the bucket into a scratch folder, swaps its "keys/"
 * objects for a grant sealed to the recipient, and packs the folder. import_archive unpacks into a
 * scratch folder under size limits and then goes by the grant file: with one the folder becomes a
 * new shared bucket, without one its objects are copied into an existing bucket. Both directions
 * work in the scratch folder first, so a failure while copying or unpacking leaves buckets and
 * output file untouched.
 */
#include "record_codec.hpp"
#include "snapshots.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <system_error>

#include "b64.hpp"
#include "bucket.hpp"
#include "buckets.hpp"
#include "host.hpp"
#include "params.hpp"
#include "service.hpp"
#include "share.hpp"
#include "sharing.hpp"
#include "store.hpp"
#include "text.hpp"
#include "vault.hpp"

namespace tb::service::snapshots {

namespace fs = std::filesystem;
using share::Access;
using share::Grant;

namespace {

// Its presence at the top of an unpacked archive is what tells a snapshot from a pack, so writer
// and importer must use the same name.
constexpr std::string_view grant_file = "grant.bin";
// 1,048,576 bytes, the most that is read of an imported grant.
constexpr std::size_t max_grant_size = std::size_t{1} << 20;
constexpr std::string_view code_prefix = "tbid1:";

// A scratch folder removed on every way out, unless moved elsewhere.
using Scratch = buckets::ScratchFolder;

using ArchivePtr = std::unique_ptr<archive, int (*)(archive*)>;

Failure archive_failure(archive* a, std::string_view what) {
    const char* text = archive_error_string(a);
    // libarchive may have no message for a handle, and then gives null.
    return Failure::plain(fmt::format("{}: {}", what, text ? text : "archive error"));
}

// Compares with six fixed ASCII characters, so the locale plays no part; a text of blanks alone
// comes out empty.
std::string_view trim(std::string_view s) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

}  // namespace

// An identity code is the prefix followed by base64 of the identity as JSON. Blanks around it are
// dropped first, since a pasted code may end in a newline; a wrong prefix, bad base64 and bad JSON
// each fail.
Outcome<keys::IdentityPublic> imp::read_identity_code(std::string_view code) {
    code = trim(code);
    if (!code.starts_with(code_prefix)) return failed("not an identity code");
    auto bytes = b64::dec(code.substr(code_prefix.size()));
    if (!bytes) return std::unexpected(Failure(std::move(bytes).error()));
    auto identity = json::from_text<keys::IdentityPublic>(
        std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    if (!identity) return std::unexpected(Failure(std::move(identity).error()));
    return *identity;
}

namespace {

// One member of the archive from a file or folder under the root; links
// are followed, as a tar writer does by default here.
Outcome<void> add_member(archive* out, archive* disk, const fs::path& file, const std::string& name) {
    // stat, not lstat: the entry gets the type and size of a link's target, which matches the open
    // below that follows links too.
    struct stat st{};
    if (::stat(file.c_str(), &st) != 0) return std::unexpected(Failure::io(std::error_code(errno, std::generic_category())));
    std::unique_ptr<archive_entry, void (*)(archive_entry*)> entry(archive_entry_new(), archive_entry_free);
    // The source path tells libarchive where the file is on disk; the name stored in the archive
    // is set separately below, so the scratch folder's path does not get into it.
    archive_entry_copy_sourcepath(entry.get(), file.c_str());
    if (archive_read_disk_entry_from_file(disk, entry.get(), -1, &st) != ARCHIVE_OK)
        return std::unexpected(archive_failure(disk, file.string()));
    archive_entry_copy_pathname(entry.get(), name.c_str());
    if (archive_write_header(out, entry.get()) != ARCHIVE_OK) return std::unexpected(archive_failure(out, name));
    // A folder is complete with its header; only regular files have data to follow.
    if (!S_ISREG(st.st_mode)) return {};
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(Failure::io(std::error_code(errno, std::generic_category())));
    char buf[1 << 16];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            auto ec = std::error_code(errno, std::generic_category());
            ::close(fd);
            return std::unexpected(Failure::io(ec));
        }
        if (n == 0) break;
        if (archive_write_data(out, buf, static_cast<std::size_t>(n)) < 0) {
            ::close(fd);
            return std::unexpected(archive_failure(out, name));
        }
    }
    ::close(fd);
    return {};
}

// The folder as an uncompressed GNU tar written to `fd`.
Outcome<void> tar_into(const fs::path& root, int fd, const fs::path& dest) {
    ArchivePtr out(archive_write_new(), archive_write_free);
    ArchivePtr disk(archive_read_disk_new(), archive_read_free);
    if (!out || !disk) return failed("archive: out of memory");
    // Lets libarchive look up the user and group names for the numeric owners of the files.
    archive_read_disk_set_standard_lookup(disk.get());
    if (archive_write_set_format_gnutar(out.get()) != ARCHIVE_OK ||
        archive_write_add_filter_none(out.get()) != ARCHIVE_OK || archive_write_open_fd(out.get(), fd) != ARCHIVE_OK)
        return std::unexpected(archive_failure(out.get(), dest.string()));
    // The iterator below does not yield the root itself, so it gets its own entry. On import "./"
    // normalizes to "." and lands on the root again.
    auto done = add_member(out.get(), disk.get(), root, "./");
    if (!done) return done;
    std::error_code ec;
    // Errors go into ec instead of being thrown; one ends the loop and is reported after it, so a
    // partly walked folder does not pass as a whole archive.
    for (fs::recursive_directory_iterator it(root, fs::directory_options::follow_directory_symlink, ec), end;
         !ec && it != end; it.increment(ec)) {
        // Names are relative to the root with forward slashes: under /tmp/x, the folder
        // /tmp/x/index is stored as "index/" and a file in it as "index/a".
        std::string name = it->path().lexically_relative(root).generic_string();
        if (it->is_directory()) name += '/';
        auto added = add_member(out.get(), disk.get(), it->path(), name);
        if (!added) return added;
    }
    if (ec) return std::unexpected(Failure::io(ec));
    // Closing writes the end of the archive, so its failure counts like that of any write. The
    // descriptor stays open for the caller, who still has to force it to disk.
    if (archive_write_close(out.get()) != ARCHIVE_OK) return std::unexpected(archive_failure(out.get(), dest.string()));
    return {};
}

// The folder as a tar at `dest`, written beside it ("tbpart", as exported
// files are), forced to disk and renamed over it: a process ended midway
// never leaves a cut archive under the name.
Outcome<void> write_tar(const fs::path& root, const fs::path& dest) {
    fs::path temp = dest;
    // Replaces the extension, so out/share.tar is written as out/share.tbpart. Being in the same
    // folder keeps the final rename within one file system.
    temp.replace_extension("tbpart");
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return std::unexpected(Failure::io(std::error_code(errno, std::generic_category())));
    auto written = tar_into(root, fd, dest);
    // Comes before the rename; otherwise a crash could leave the final name on a file whose data
    // never reached the disk.
    if (written && ::fsync(fd) != 0) written = std::unexpected(Failure::io(std::error_code(errno, std::generic_category())));
    // Closes on success and failure alike, but an earlier error is the one that is kept.
    if (::close(fd) != 0 && written)
        written = std::unexpected(Failure::io(std::error_code(errno, std::generic_category())));
    if (written && ::rename(temp.c_str(), dest.c_str()) != 0)
        written = std::unexpected(Failure::io(std::error_code(errno, std::generic_category())));
    if (!written) {
        ::unlink(temp.c_str());
        return written;
    }
    // Makes the rename itself last through a crash. The archive is already under its name here, so
    // a failure at this step is reported with the file in place.
    auto synced = store::sync_folder(store::FileOps::system(), dest.parent_path());
    if (!synced) return std::unexpected(Failure(std::move(synced).error()));
    return {};
}

// The member's place under the root, or none when its name leads out of it.
std::optional<fs::path> inside(const fs::path& root, std::string_view name) {
    // Normalizing folds inner dots first, so a ".." that is left leads out of the root: "a/../b"
    // becomes "b" and is accepted, "a/../../x" becomes "../x" and is not. Empty and absolute names
    // are turned down as well.
    fs::path rel = fs::path(std::string(name)).lexically_normal();
    if (rel.empty() || rel.is_absolute() || rel.has_root_name()) return std::nullopt;
    for (const auto& part : rel)
        if (part == "..") return std::nullopt;
    if (rel == ".") return root;
    return root / rel;
}

Outcome<void> write_member(archive* in, const fs::path& dest, const std::string& name) {
    // A file may come in the archive before its folder, or without an entry for it.
    auto made = host::imp::make_dirs(dest.parent_path());
    if (!made) return made;
    // Only this import writes in its scratch folder, and it makes no links,
    // so no name here can lead elsewhere; O_NOFOLLOW keeps it that way.
    int fd = ::open(dest.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return std::unexpected(Failure::io(std::error_code(errno, std::generic_category())));
    const void* block = nullptr;
    std::size_t size = 0;
    la_int64_t offset = 0;
    // End of the data written so far. After a block of 10240 bytes at offset 0 the next one must
    // start at 10240; one at 20480 is refused as a hole.
    la_int64_t at = 0;
    for (;;) {
        int r = archive_read_data_block(in, &block, &size, &offset);
        if (r == ARCHIVE_EOF) break;
        if (r != ARCHIVE_OK) {
            ::close(fd);
            return std::unexpected(archive_failure(in, dest.filename().string()));
        }
        // A block past the end of the last one is a hole, whatever the
        // header said: a malformed sparse map gets here with no count.
        if (offset != at) {
            ::close(fd);
            return failed(fmt::format("the archive member {} is a sparse file", text::utf8_lossy(name)));
        }
        const char* p = static_cast<const char*>(block);
        std::size_t left = size;
        // write may take fewer bytes than asked for, so the rest is offered again until none is
        // left.
        while (left > 0) {
            ssize_t n = ::write(fd, p, left);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                auto ec = std::error_code(errno, std::generic_category());
                ::close(fd);
                return std::unexpected(Failure::io(ec));
            }
            p += n;
            left -= static_cast<std::size_t>(n);
        }
        at = offset + static_cast<la_int64_t>(size);
    }
    // A write error can show up only at close, so this result decides too. The cut file of a
    // failed import goes with the scratch folder.
    if (::close(fd) != 0) return std::unexpected(Failure::io(std::error_code(errno, std::generic_category())));
    return {};
}

}  // namespace

// Goes through the members in archive order and checks type, holes and size of each before writing
// it. The first refusal ends the import; files already written stay under the root for the caller
// to remove.
Outcome<void> imp::unpack(const fs::path& source, const fs::path& root, const UnpackLimits& limits) {
    ArchivePtr in(archive_read_new(), archive_read_free);
    if (!in) return failed("archive: out of memory");
    archive_read_support_format_tar(in.get());
    archive_read_support_format_gnutar(in.get());
    // Archives are written uncompressed: a compressed one could unpack to
    // any size, and some filters would start outside programs.
    archive_read_support_filter_none(in.get());
    // Sum of the sizes the headers declare for regular files, counted before their data is
    // written. With a total limit of 100, files of 60 and 50 fail at the second header, when the
    // sum reaches 110.
    std::uint64_t total = 0;
    if (archive_read_open_filename(in.get(), source.c_str(), 1 << 16) != ARCHIVE_OK)
        return std::unexpected(archive_failure(in.get(), source.string()));
    for (;;) {
        archive_entry* entry = nullptr;
        int r = archive_read_next_header(in.get(), &entry);
        if (r == ARCHIVE_EOF) break;
        if (r != ARCHIVE_OK) return std::unexpected(archive_failure(in.get(), source.string()));
        const char* raw = archive_entry_pathname(entry);
        std::string name = raw ? raw : "";
        auto type = archive_entry_filetype(entry);
        // A hard link can carry the type of a regular file, so it is asked for separately.
        if ((type != AE_IFREG && type != AE_IFDIR) || archive_entry_hardlink(entry))
            return failed(fmt::format("the archive member {} is neither a file nor a folder", text::utf8_lossy(name)));
        // Holes would let a small archive unpack to a file of any size,
        // which the import then reads whole; our own archives have none.
        if (archive_entry_sparse_count(entry) > 0)
            return failed(fmt::format("the archive member {} is a sparse file", text::utf8_lossy(name)));
        if (type == AE_IFREG) {
            // The header's size, before any byte of it is written.
            const la_int64_t size = archive_entry_size_is_set(entry) ? archive_entry_size(entry) : 0;
            // A negative size counts as 0; converted directly, -1 would become the largest 64-bit
            // number.
            const auto n = static_cast<std::uint64_t>(std::max<la_int64_t>(size, 0));
            if (n > limits.member)
                return failed(fmt::format("the archive member {} is larger than any bucket object", text::utf8_lossy(name)));
            total += n;
            if (total > limits.total) return failed("the archive unpacks to more than the free space");
        }
        auto dest = inside(root, name);
        // A name without a place under the root is skipped rather than failing the import, and so
        // is a member without a name.
        if (!dest) continue;
        if (type == AE_IFDIR) {
            auto made = host::imp::make_dirs(*dest);
            if (!made) return made;
            continue;
        }
        auto wrote = write_member(in.get(), *dest, name);
        if (!wrote) return wrote;
    }
    return {};
}

namespace {

// Turns the unpacked folder into a shared bucket of this vault. Whatever can be refused is tried
// first: the grant must open with this vault's identity and the record must fit the configuration.
// Only then is the folder of an earlier import replaced.
Task<Reply> import_snapshot(Service& s, Scratch& scratch) {
    auto master = sharing::full_access(s);
    CO_TRY(master);
    // A grant holds a few keys; an archive's member could be of any size.
    auto bytes = host::imp::read_source(scratch.path / grant_file, max_grant_size);
    CO_TRY(bytes);
    auto grant = Grant::open(*bytes, master->identity());
    CO_TRY(grant);
    // One folder per bucket id, so importing a newer snapshot of the same bucket takes the place
    // of the older one.
    fs::path dest = s.dir() / "shared" / grant->bucket_id.to_string();
    // Read here because the next statement moves the grant away.
    std::string owner_number = grant->owner.safety_number();
    auto record = std::move(*grant).into_record(text::utf8_lossy(dest.string()), *s.clock);
    auto cfg = s.cfg();
    CO_TRY(cfg);
    // Adds the record to a throwaway copy of the configuration. A refusal then comes before
    // remove_all below deletes a copy that is still in use.
    vault::VaultConfig trial = **cfg;
    auto tried = trial.add_shared(record, "snapshot");
    CO_TRY(tried);
    std::error_code ec;
    // The grant has been read; without this it would lie among the bucket's objects after the
    // move.
    fs::remove(scratch.path / grant_file, ec);
    if (ec) co_return std::unexpected(Failure::io(ec));
    // A folder cannot be renamed over one that still has files in it.
    fs::remove_all(dest, ec);
    if (ec) co_return std::unexpected(Failure::io(ec));
    auto made = host::imp::make_dirs(dest.parent_path());
    CO_TRY(made);
    fs::rename(scratch.path, dest, ec);
    if (ec) co_return std::unexpected(Failure::io(ec));
    // The folder now belongs to the bucket; an empty path keeps the scratch guard from removing
    // it.
    scratch.path.clear();
    auto added = s.update_cfg([&](vault::VaultConfig& c) -> Outcome<std::string> {
        auto r = c.add_shared(record, "snapshot");
        if (!r) return std::unexpected(Failure(std::move(r).error()));
        return std::move(*r);
    });
    CO_TRY(added);
    buckets::drop(s, record.id);
    // add_shared returns the name the record was stored under, and the reply has to show that one.
    record.name = *added;
    co_return json::Value{{"type", "share"}, {"bucket", buckets::bucket_json(record)}, {"owner_safety_number", owner_number}};
}

Task<Reply> import_pack(Service& s, const json::Value& params, Scratch& scratch) {
    auto name = text_param(params, "bucket");
    if (!name) co_return failed("choose a bucket to import into");
    auto rec = buckets::record(s, *name);
    CO_TRY(rec);
    // The writer's lease is taken before the bucket is opened and held to the end of the function,
    // so it covers the import, the sync and the saving of the seen table.
    auto entering = buckets::enter_writer(s, rec->id);
    auto lease = co_await std::move(entering);
    CO_TRY(lease);
    auto opening = buckets::bucket(s, *name, true);
    auto b = co_await std::move(opening);
    CO_TRY(b);
    // Reads straight from the scratch folder, which belongs to import_archive and has to stay
    // until the copying is done.
    auto source = std::make_shared<store::LocalFs>(scratch.path);
    auto importing = (*b)->import_from(source);
    auto copied = co_await std::move(importing);
    CO_TRY(copied);
    auto syncing = (*b)->sync();
    auto synced = co_await std::move(syncing);
    CO_TRY(synced);
    auto remembering = buckets::remember(s, **b);
    auto remembered = co_await std::move(remembering);
    CO_TRY(remembered);
    co_return json::Value{{"type", "pack"}, {"objects", *copied}};
}

}  // namespace

Task<Reply> share_snapshot(Service& s, const json::Value& params) {
    auto rec = buckets::record_param(s, params);
    CO_TRY(rec);
    auto code = text_param(params, "identity_code");
    if (!code) co_return failed("identity_code");
    auto recipient = imp::read_identity_code(*code);
    CO_TRY(recipient);
    auto out = text_param(params, "out");
    if (!out) co_return failed("out");
    auto cfg = s.cfg();
    CO_TRY(cfg);
    // Asked for before any copying: the grant is sealed with the master key's identity, so without
    // full access there would be nothing to send.
    auto master = sharing::full_access(s);
    CO_TRY(master);
    // By id: a received share can carry the name of another bucket.
    auto opening = buckets::bucket(s, rec->id.to_string(), false);
    auto b = co_await std::move(opening);
    CO_TRY(b);
    auto grant = Grant::make(*rec, (*b)->keys(), (*cfg)->owner, *recipient, Access{Access::Type::snapshot, {}}, *s.clock);
    auto dir = buckets::tempfile_dir(s.dir());
    CO_TRY(dir);
    Scratch& scratch = *dir;
    auto copy = std::make_shared<store::LocalFs>(scratch.path);
    auto copying = (*b)->copy_to(copy);
    auto copied = co_await std::move(copying);
    CO_TRY(copied);
    auto listing = copy->list("keys/");
    auto keys = co_await std::move(listing);
    CO_TRY(keys);
    // The recipient gets the bucket's keys through the grant, so the copied "keys/" objects are
    // taken out. One that cannot be deleted stops the command before an archive is written.
    for (const auto& info : *keys) {
        auto deleting = copy->del(info.key);
        auto deleted = co_await std::move(deleting);
        CO_TRY(deleted);
    }
    // The empty "keys" folder would name what the archive must not hold.
    std::error_code ec;
    fs::remove(scratch.path / "keys", ec);
    auto sealed = grant.seal(master->identity());
    CO_TRY(sealed);
    // Placed at the top of the folder, where import_archive looks for it, and before packing, so
    // that it goes into the tar.
    auto wrote = host::imp::write_atomic(scratch.path / grant_file, *sealed);
    CO_TRY(wrote);
    auto packed = write_tar(scratch.path, fs::path(*out));
    CO_TRY(packed);
    co_return json::Value{{"recipient_safety_number", recipient->safety_number()}};
}

Task<Reply> import_archive(Service& s, const json::Value& params) {
    auto path = text_param(params, "path");
    if (!path) co_return failed("path");
    auto dir = buckets::tempfile_dir(s.dir());
    CO_TRY(dir);
    Scratch& scratch = *dir;
    struct statvfs fsinfo {};
    if (::statvfs(scratch.path.c_str(), &fsinfo) != 0)
        co_return std::unexpected(Failure::io(std::error_code(errno, std::generic_category())));
    // A member may be as large as a bucket object, and all together may fill the space open to
    // ordinary users on the scratch folder's file system: 1,000,000 free blocks of 4096 bytes
    // allow 4,096,000,000 bytes.
    const imp::UnpackLimits limits{bucket::max_object_size,
                                   static_cast<std::uint64_t>(fsinfo.f_bavail) * fsinfo.f_frsize};
    auto unpacked = imp::unpack(fs::path(*path), scratch.path, limits);
    CO_TRY(unpacked);
    // A snapshot brings its own bucket, so the "bucket" parameter is read only on the other path.
    if (fs::exists(scratch.path / grant_file)) {
        auto importing = import_snapshot(s, scratch);
        // Awaited here rather than handed on as a task, because the import refers to the scratch
        // folder that this coroutine owns.
        co_return co_await std::move(importing);
    }
    auto importing = import_pack(s, params, scratch);
    co_return co_await std::move(importing);
}

}  // namespace tb::service::snapshots
