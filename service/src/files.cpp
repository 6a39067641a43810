/*
 * Carries out the file commands on one bucket. Most commands read their parameters, wrap the work
 * in a lambda and hand it to buckets::with_bucket, which supplies the bucket; list_shares goes by
 * the bucket's record and the API instead. Commands that edit, import or empty the trash pass true
 * to with_bucket, the others false. After a change, and when listing, buckets::remember is called
 * on the bucket before the reply is built. The lambdas refer to locals and parameters of the
 * command's own coroutine, so each command must await the task to its end.
 */
#include "record_codec.hpp"
#include "files.hpp"

#include <filesystem>
#include <system_error>
#include <vector>

#include "api.hpp"
#include "b64.hpp"
#include "bucket.hpp"
#include "buckets.hpp"
#include "params.hpp"
#include "proto.hpp"
#include "service.hpp"
#include "text.hpp"
#include "vault.hpp"

namespace tb::service::files {

namespace fs = std::filesystem;
using buckets::BucketPtr;

namespace {

// Old trash goes after this many days.
constexpr std::int64_t trash_days = 30;

template <class T>
json::Value or_null(const std::optional<T>& v) {
    return v ? json::Value(*v) : json::Value(nullptr);
}
json::Value time_or_null(const std::optional<Time>& t) { return t ? json::Value(t->rfc3339()) : json::Value(nullptr); }

// A null album means no filter. With one given, an entry that has no album never matches, because
// an empty optional differs from every text, even "".
json::Value entry_list(const std::vector<index::Entry>& entries, const std::string* album) {
    json::Value out = json::Value::array();
    for (const auto& e : entries)
        if (!album || e.meta.album == *album) out.push_back(entry_json(e));
    return out;
}

// "bucket" as a plain key: missing or not a text fails with "bucket".
Outcome<std::string> bucket_param(const json::Value& params) {
    auto b = text_param(params, "bucket");
    if (!b) return failed("bucket");
    return *b;
}

Outcome<FileId> file_id(std::string_view text) {
    auto id = FileId::parse(text);
    if (!id) return std::unexpected(Failure(std::move(id).error()));
    return *id;
}

// The files an edit acts on: "files" when it is an array, else "file".
Outcome<std::vector<FileId>> selection(const json::Value& params) {
    // One bad id fails the whole selection before anything is edited. An empty "files" array gives
    // an empty list and does not fall back to "file", whereas a "files" that is no array is passed
    // over in favour of "file". Duplicates are kept as sent.
    std::vector<FileId> out;
    auto files = param(params, "files");
    if (files && files->is_array()) {
        for (const auto& f : *files) {
            if (!f.is_string()) return failed("file ids");
            out.push_back(TRY(file_id(f.get_ref<const std::string&>())));
        }
        return out;
    }
    auto one = text_param(params, "file");
    if (!one) return failed("file");
    out.push_back(TRY(file_id(*one)));
    return out;
}

struct FileRef {
    std::string bucket;
    std::string file;

    static constexpr std::string_view json_name = "FileRef";
    static constexpr auto json_fields() {
        using namespace json;
        return std::tuple{req("bucket", &FileRef::bucket), req("file", &FileRef::file)};
    }
};

struct ExportParams {
    std::string bucket;
    std::string file;
    std::string dest;

    static constexpr std::string_view json_name = "ExportParams";
    static constexpr auto json_fields() {
        using namespace json;
        return std::tuple{req("bucket", &ExportParams::bucket), req("file", &ExportParams::file),
                          req("dest", &ExportParams::dest)};
    }
};

struct ImportParams {
    std::string bucket;
    std::optional<std::string> path;
    std::optional<std::string> name;
    std::optional<std::string> mime;
    std::optional<std::string> album;
    std::optional<std::string> thumb;
    std::optional<std::uint32_t> width;
    std::optional<std::uint32_t> height;
    std::optional<std::uint64_t> duration_ms;
    std::optional<Time> taken_at;

    // The new file's metadata, for a source of `size` bytes named `file_name`.
    index::FileMeta meta(std::string file_name, std::uint64_t size, const Clock& clock) const {
        auto m = index::FileMeta::create(std::move(file_name), size, clock);
        // A given type replaces the one create() set, and the kind is derived again with it so
        // that the two stay in agreement.
        if (mime) {
            m.mime = *mime;
            m.kind = index::Kind::from_mime(*mime);
        }
        // These are assigned even when the parameter is absent, so after this point they hold what
        // the caller sent or nothing.
        m.album = album;
        m.taken_at = taken_at;
        m.duration_ms = duration_ms;
        m.width = width;
        m.height = height;
        return m;
    }

    static constexpr std::string_view json_name = "ImportParams";
    static constexpr auto json_fields() {
        using namespace json;
        return std::tuple{req("bucket", &ImportParams::bucket),
                          opt("path", &ImportParams::path),
                          opt("name", &ImportParams::name),
                          opt("mime", &ImportParams::mime),
                          opt("album", &ImportParams::album),
                          opt("thumb", &ImportParams::thumb),
                          opt("width", &ImportParams::width),
                          opt("height", &ImportParams::height),
                          opt("duration_ms", &ImportParams::duration_ms),
                          opt("taken_at", &ImportParams::taken_at)};
    }
};

// Runs `op` on the bucket named by a typed record's "bucket" and "file".
Task<Reply> on_file(Service& s, const json::Value& params,
                    std::function<Task<Reply>(BucketPtr, FileId)> op) {
    auto ref = p<FileRef>(params);
    CO_TRY(ref);
    // The file id is parsed inside the lambda, so a bucket that cannot be opened is reported
    // before a malformed id.
    auto run = [&op, file = ref->file](BucketPtr b) -> Task<Reply> {
        auto id = file_id(file);
        CO_TRY(id);
        auto task = op(std::move(b), *id);
        co_return co_await std::move(task);
    };
    // A coroutine lambda reaches its captures through the closure object, not through its own
    // frame. Holding the closure in a local of this coroutine keeps it alive until the awaited
    // task has finished; the commands below do the same.
    std::function<Task<Reply>(BucketPtr)> on_bucket = run;
    auto task = buckets::with_bucket(s, ref->bucket, false, on_bucket);
    co_return co_await std::move(task);
}

Task<Outcome<void>> purge_old_trash(Service& s, bucket::Bucket& b) {
    // A failed purge leaves the listing as it is.
    auto purged = co_await b.purge_trash(trash_days);
    // The bucket is remembered again only when something went: a purge of 0 files or a failed one
    // ends in success without it. A failure of remember itself is passed on, so that one does stop
    // the listing.
    if (purged && *purged > 0) co_return co_await buckets::remember(s, b);
    co_return Outcome<void>{};
}

// One edit on the opened bucket, after its selection was read.
Task<Outcome<void>> apply_edit(bucket::Bucket& b, std::string_view name, const json::Value& params,
                               std::vector<FileId> files) {
    if (name == "rename_file" || name == "set_album") {
        // An empty selection has no first file to act on.
        if (files.empty()) co_return failed("file");
        // Rename and album changes act on the first id alone: a selection of A and B changes A and
        // leaves B as it was.
        index::Op::Update update;
        update.file_id = files.front();
        if (name == "rename_file") {
            auto text = text_param(params, "name");
            if (!text) co_return failed("name");
            update.name = *text;
        } else if (auto album = text_param(params, "album")) {
            update.album = *album;
        } else {
            // Without a text "album" the file is taken out of its album. This needs its own flag,
            // since an update with no album set could not be told from one that leaves the album
            // alone.
            update.clear_album = true;
        }
        // Looked up for its error alone: when the entry cannot be had, the edit fails here and no
        // operation is written.
        auto found = co_await b.entry(update.file_id);
        CO_TRY(found);
        std::vector<index::Op> ops{index::Op(std::move(update))};
        auto wrote = co_await b.write_ops(std::move(ops));
        CO_TRY(wrote);
        co_return Outcome<void>{};
    }
    auto forever = param(params, "forever");
    // "delete_files" deletes for good, "delete_file" only when "forever" is the JSON value true. A
    // "forever" of false or the text "true" sends the file to the trash, and "trash_files" ignores
    // the parameter.
    bool for_good = name == "delete_files" || (name == "delete_file" && forever && *forever == json::Value(true));
    if (for_good) {
        auto done = co_await b.delete_files(std::move(files));
        CO_TRY(done);
    } else {
        // The flag is true for trashing and false for restoring. Every name that reaches this
        // point other than "restore_files" trashes, so a new edit name needs its own branch above.
        auto done = co_await b.set_trashed(std::move(files), name != "restore_files");
        CO_TRY(done);
    }
    co_return Outcome<void>{};
}

}  // namespace

// Every key is present in the record, with null for a value the file does not have, so a reader
// can tell "unknown" from 0 or an empty text.
json::Value entry_json(const index::Entry& e) {
    const auto& m = e.meta;
    return {{"id", e.id.to_string()},
            {"name", m.name},
            {"mime", m.mime},
            {"kind", std::string(m.kind.text())},
            {"size", m.size},
            {"album", or_null(m.album)},
            {"taken_at", time_or_null(m.taken_at)},
            {"imported_at", m.imported_at.rfc3339()},
            {"width", or_null(m.width)},
            {"height", or_null(m.height)},
            {"duration_ms", or_null(m.duration_ms)},
            {"has_thumb", m.has_thumb},
            {"trashed_at", time_or_null(m.trashed_at)}};
}

Task<Reply> list_files(Service& s, const json::Value& params) {
    auto name = bucket_param(params);
    CO_TRY(name);
    auto run = [&s, &params](BucketPtr b) -> Task<Reply> {
        // Remembered before the purge, because purge_old_trash does so only when it removed
        // something.
        auto remembered = co_await buckets::remember(s, *b);
        CO_TRY(remembered);
        auto purging = purge_old_trash(s, *b);
        auto purged = co_await std::move(purging);
        CO_TRY(purged);
        // Read after the purge, so the reply shows the bucket as the purge left it.
        auto files = co_await b->files();
        co_return entry_list(files, text_param(params, "album"));
    };
    std::function<Task<Reply>(BucketPtr)> op = run;
    auto task = buckets::with_bucket(s, *name, false, op);
    co_return co_await std::move(task);
}

Task<Reply> import_file(Service& s, const json::Value& params) {
    auto p = service::p<ImportParams>(params);
    CO_TRY(p);
    auto run = [&s, &p](BucketPtr b) -> Task<Reply> {
        // "path" is optional in the record, so its absence is not a reading error but is reported
        // here, once the bucket is open.
        if (!p->path) co_return failed("path");
        fs::path source = *p->path;
        std::error_code ec;
        // The error_code form returns a missing or unreadable source as a failure; the other form
        // would throw.
        auto size = fs::file_size(source, ec);
        if (ec) co_return std::unexpected(Failure::io(ec));
        // A given name wins over the source's own: "/a/b.jpg" without a "name" becomes "b.jpg". An
        // empty "name" counts as given, skips the path and ends up as "file" on the next line.
        std::string name = p->name ? *p->name : text::utf8_lossy(source.filename().string());
        if (name.empty()) name = "file";
        auto meta = p->meta(std::move(name), size, *s.clock);
        std::optional<crypto::Bytes> thumb;
        if (p->thumb) {
            // Decoded before add_path, so a thumbnail that is not valid base64 fails the import
            // while nothing has been added yet.
            auto decoded = b64::dec(*p->thumb);
            CO_TRY(decoded);
            thumb = std::move(*decoded);
        }
        auto adding = b->add_path(source, std::move(meta), std::move(thumb), s.journal_dir(),
                                  [](std::uint64_t, std::uint64_t) {});
        auto added = co_await std::move(adding);
        CO_TRY(added);
        auto remembered = co_await buckets::remember(s, *b);
        CO_TRY(remembered);
        // Read back by the new id, so the reply describes the entry the bucket holds and not the
        // metadata passed in.
        auto entry = co_await b->entry(*added);
        CO_TRY(entry);
        co_return entry_json(*entry);
    };
    std::function<Task<Reply>(BucketPtr)> op = run;
    auto task = buckets::with_bucket(s, p->bucket, true, op);
    co_return co_await std::move(task);
}

Task<Reply> edit_file(Service& s, std::string_view name, const json::Value& params) {
    auto bucket = bucket_param(params);
    CO_TRY(bucket);
    auto run = [&s, name, &params](BucketPtr b) -> Task<Reply> {
        // Read after the opening, so a read-only bucket says so first.
        auto files = selection(params);
        CO_TRY(files);
        // The selection is moved into the edit and must not be used afterwards. The edit borrows
        // the bucket, which `b` keeps alive while it is awaited.
        auto editing = apply_edit(*b, name, params, std::move(*files));
        auto edited = co_await std::move(editing);
        CO_TRY(edited);
        // Reached only after the edit succeeded, so a failed edit leaves without remembering the
        // bucket.
        auto remembered = co_await buckets::remember(s, *b);
        CO_TRY(remembered);
        co_return nullptr;
    };
    std::function<Task<Reply>(BucketPtr)> op = run;
    auto task = buckets::with_bucket(s, *bucket, true, op);
    co_return co_await std::move(task);
}

Task<Reply> thumbnail(Service& s, const json::Value& params) {
    auto run = [](BucketPtr b, FileId file) -> Task<Reply> {
        auto thumb = co_await b->thumbnail(file);
        CO_TRY(thumb);
        // Two layers are unwrapped: the outer one is the outcome, checked above, the inner one
        // says whether there is a thumbnail. A file without one is a success with "data" null, not
        // an error.
        co_return json::Value{{"data", *thumb ? json::Value(b64::enc(**thumb)) : json::Value(nullptr)}};
    };
    std::function<Task<Reply>(BucketPtr, FileId)> op = run;
    auto task = on_file(s, params, op);
    co_return co_await std::move(task);
}

Task<Reply> file_len(Service& s, const json::Value& params) {
    auto run = [](BucketPtr b, FileId file) -> Task<Reply> {
        auto len = co_await b->file_len(file);
        CO_TRY(len);
        co_return json::Value(*len);
    };
    std::function<Task<Reply>(BucketPtr, FileId)> op = run;
    auto task = on_file(s, params, op);
    co_return co_await std::move(task);
}

Task<Reply> export_file(Service& s, const json::Value& params) {
    auto p = service::p<ExportParams>(params);
    CO_TRY(p);
    auto run = [&p](BucketPtr b) -> Task<Reply> {
        // Parsed before download_to is called, so a malformed id fails without the destination
        // being touched.
        auto id = file_id(p->file);
        CO_TRY(id);
        auto writing = b->download_to(*id, fs::path(p->dest));
        auto written = co_await std::move(writing);
        CO_TRY(written);
        co_return json::Value(*written);
    };
    std::function<Task<Reply>(BucketPtr)> op = run;
    auto task = buckets::with_bucket(s, p->bucket, false, op);
    co_return co_await std::move(task);
}

Task<Reply> list_trash(Service& s, const json::Value& params) {
    auto name = bucket_param(params);
    CO_TRY(name);
    auto run = [&s](BucketPtr b) -> Task<Reply> {
        // Runs before the trash is read, so files this purge removes are not listed. A failed
        // purge can leave files older than the 30 days in the reply.
        auto purged = co_await b->purge_trash(trash_days);
        (void)purged;  // the listing goes on without it
        // Called whether or not the purge removed anything, so one call after it is enough here,
        // where list_files needs one before and perhaps another after.
        auto remembered = co_await buckets::remember(s, *b);
        CO_TRY(remembered);
        auto trash = co_await b->trash();
        co_return json::Value{{"days", trash_days}, {"files", entry_list(trash, nullptr)}};
    };
    std::function<Task<Reply>(BucketPtr)> op = run;
    auto task = buckets::with_bucket(s, *name, false, op);
    co_return co_await std::move(task);
}

Task<Reply> empty_trash(Service& s, const json::Value& params) {
    auto name = bucket_param(params);
    CO_TRY(name);
    auto run = [&s](BucketPtr b) -> Task<Reply> {
        auto deleted = co_await b->empty_trash();
        CO_TRY(deleted);
        auto remembered = co_await buckets::remember(s, *b);
        CO_TRY(remembered);
        co_return json::Value(*deleted);
    };
    std::function<Task<Reply>(BucketPtr)> op = run;
    auto task = buckets::with_bucket(s, *name, true, op);
    co_return co_await std::move(task);
}

Task<Reply> verify_bucket(Service& s, const json::Value& params) {
    auto name = bucket_param(params);
    CO_TRY(name);
    auto run = [](BucketPtr b) -> Task<Reply> {
        auto report = co_await b->verify();
        // A file that does not verify is a row in the reply, not a failure of the command, so one
        // damaged file does not hide the results of the others. Inside this lambda the name
        // `failed` is this array and hides the failed() helper.
        json::Value failed = json::Value::array();
        for (const auto& [id, error] : report.failed) failed.push_back({{"id", id.to_string()}, {"error", error}});
        co_return json::Value{{"ok", report.ok}, {"failed", std::move(failed)}};
    };
    std::function<Task<Reply>(BucketPtr)> op = run;
    auto task = buckets::with_bucket(s, *name, false, op);
    co_return co_await std::move(task);
}

Task<Reply> list_shares(Service& s, const json::Value& params) {
    auto name = bucket_param(params);
    CO_TRY(name);
    // The record supplies the id the API is asked with. If it or the API client cannot be had, the
    // command ends before any request is made.
    auto rec = buckets::record(s, *name);
    CO_TRY(rec);
    auto api = s.api();
    CO_TRY(api);
    auto grants = co_await api->grants(rec->id);
    CO_TRY(grants);
    json::Value out = json::Value::array();
    for (const auto& g : *grants) out.push_back(json::to_value(g));
    co_return out;
}

}  // namespace tb::service::files

namespace tb::service {

// The names are taken by value because the coroutine may run after the call has returned. `dest`
// is only a view: the caller must keep its memory valid and leave it alone until the task has
// finished.
Task<Outcome<std::size_t>> Service::read_async(std::string bucket, std::string file, std::uint64_t offset,
                                               std::span<std::uint8_t> dest) {
    auto run = [&file, offset, dest](buckets::BucketPtr b) -> Task<Reply> {
        auto id = FileId::parse(file);
        CO_TRY(id);
        // The bytes go straight into `dest`; only their number travels back through the reply.
        auto read = co_await b->read_range(*id, offset, dest);
        CO_TRY(read);
        co_return json::Value(*read);
    };
    std::function<Task<Reply>(buckets::BucketPtr)> op = run;
    auto reading = buckets::with_bucket(*this, std::move(bucket), false, op);
    auto read = co_await std::move(reading);
    CO_TRY(read);
    // with_bucket carries a JSON reply, so the count was wrapped as a JSON number in the lambda
    // and is turned back into a size here.
    co_return read->get<std::size_t>();
}

}  // namespace tb::service
