/*
 * Adds files to a bucket on a local store that can be told to fail, then compares the stored
 * objects with a second encryption of the same plaintext. Large files go up in parts, and an add
 * that breaks off leaves a journal from which a later add of the same source takes the file id,
 * the upload and the finished parts. Tests arm a fault, run the add, look at or alter the journal,
 * and add again. Keeping the file id means the upload was resumed; a new id means it started over.
 * The last test repeats a large add against an S3 service.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fstream>

#include "block_on.hpp"
#include "bucket.hpp"
#include "bucket_helpers.hpp"
#include "bucket_fixture.hpp"
#include "format.hpp"
#include "record_codec.hpp"
#include "runtime.hpp"
#include "s3.hpp"
#include "s3rver.hpp"
#include "testing.hpp"
#include "checked.hpp"

using tb::testing::error_in;
using tb::testing::element_at;

namespace tb::bucket {
namespace {

namespace fs = std::filesystem;
using testing::BucketFixture;
using testing::FaultyStore;
using testing::TempDir;
using testkit::pattern;

// The location is a default argument, so it names the line of the calling test and not this
// helper.
template <class T>
T block(Task<T> t, std::source_location at = std::source_location::current()) {
    return testing::block_on(testing::shared_runtime(), std::move(t), testing::wait_limit, at);
}

constexpr std::uint64_t MiB = 1u << 20;

// Truncates an existing file in place, so a rewritten source keeps its path and inode. The stream
// is closed on return, before anything reads the file.
void write_file(const fs::path& p, const Bytes& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Sets the modification time to `secs` and `nanos`.
void set_mtime(const fs::path& p, std::int64_t secs, long nanos) {
    // The first entry is the access time, the second the modification time; both get the same
    // value.
    struct timespec times[2] = {{secs, nanos}, {secs, nanos}};
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
}

// 148 fixed bytes, the plaintext, and 16 bytes for each chunk of 1 MiB begun, with at least one
// chunk. An empty file gives 148 + 0 + 16 = 164; 8 MiB + 1 has 9 chunks and gives 148 + 8388609 +
// 144 = 8388901.
std::uint64_t stored_len(std::uint64_t n) { return 148 + n + 16 * std::max<std::uint64_t>(1, (n + MiB - 1) / MiB); }

struct Added {
    FileId id;
    // Pairs of bytes done and total, in the order they were reported.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> progress;
};

// `local` and `store` share one folder. The bucket works through `store`, which injects faults and
// records uploads; the tests read results through `local`, which does neither. The order of the
// members matters: `local` needs `dir`, and `store` needs `local`.
struct AddFixture : ::testing::Test {
    BucketFixture fx;
    TempDir dir, src, journals;
    std::shared_ptr<store::LocalFs> local = std::make_shared<store::LocalFs>(dir.path());
    std::shared_ptr<FaultyStore> store = std::make_shared<FaultyStore>(local);
    std::shared_ptr<Bucket> bucket;

    void SetUp() override {
        fx.lay_out(*local);
        bucket = fx.open(store);
    }
    // Calls without a name rewrite the same path; give a name to keep an earlier source.
    fs::path source(const Bytes& bytes, std::string name = "source.bin") {
        auto p = src.path() / name;
        write_file(p, bytes);
        return p;
    }
    // With `journal` false the add gets no journal folder, so there is nothing to resume from
    // later.
    Result<Added> add(const fs::path& path, std::optional<Bytes> thumb = std::nullopt, bool journal = true) {
        Added a;
        std::optional<fs::path> where;
        if (journal) where = journals.path();
        // `fs::file_size` throws for a missing path, so tests of unreadable sources call
        // `add_path` themselves.
        auto meta = index::FileMeta::create(path.filename().string(), fs::file_size(path));
        auto id = block(bucket->add_path(path, meta, std::move(thumb), where,
                                         [&](std::uint64_t d, std::uint64_t t) { a.progress.emplace_back(d, t); }));
        if (!id) return std::unexpected(id.error());
        a.id = *id;
        return a;
    }
    Bytes object(const std::string& key) { return block(local->get(key)).value(); }
    // The object as the format makes it from the plaintext, under the
    // header's own wrapped key and file key.
    Bytes expected_object(const Bytes& stored, const Bytes& plain) {
        // The stored object is needed as input because its header holds the file key, wrapped.
        // Encrypting again under that header and key gives the same bytes, so one comparison
        // covers the header and all chunks. A header that doesn't open throws at `value()`.
        auto [header, fk] = format::Header::open(stored, fx.key0).value();
        Bytes out;
        format::encrypt_stream(plain, out, header, fk);
        return out;
    }
    std::vector<fs::path> journal_files() {
        std::vector<fs::path> out;
        // With an error code, a folder that doesn't exist yet gives an empty list instead of an
        // exception.
        std::error_code ec;
        for (auto& e : fs::directory_iterator(journals.path(), ec)) out.push_back(e.path());
        return out;
    }
    UploadJournal journal() {
        auto files = journal_files();
        EXPECT_EQ(files.size(), 1u);
        // `at` throws when there is no journal, which ends the test here instead of parsing an
        // empty text.
        std::ifstream in(files.at(0));
        std::string text((std::istreambuf_iterator<char>(in)), {});
        return json::from_text<UploadJournal>(text).value();
    }
};

// Sizes around the single-write limit and the part size: the object's
// length, its bytes, the published entry and the segment numbers.
TEST_F(AddFixture, FilesOfEverySizeAreStoredAndPublished) {
    // 8 MiB is the largest size sent in a single write, and one byte more is the first to need
    // parts. 20 MiB makes two full parts and a half one.
    const std::uint64_t sizes[] = {0, MiB, 8 * MiB, 8 * MiB + 1, 20 * MiB};
    std::uint64_t seq = 0;
    const DeviceId device = bucket->writer()->cert.device_id;
    for (auto n : sizes) {
        auto plain = pattern(n, static_cast<std::uint8_t>(seq));
        auto added = add(source(plain)).value();
        // Raised before the segment is looked up, so the first add is expected under number 1.
        ++seq;
        auto stored = object(obj_key(added.id));
        EXPECT_EQ(stored.size(), stored_len(n)) << n;
        EXPECT_EQ(stored, expected_object(stored, plain)) << n;
        EXPECT_TRUE(block(local->head(index::segment_key(device, seq))).value()) << n;
        auto entry = block(bucket->entry(added.id)).value();
        EXPECT_EQ(entry.meta.size, n);
        EXPECT_EQ(entry.epoch, 0u);
        auto header = format::Header::decode(stored).value();
        // The index entry and the object's header must carry the same wrapped key.
        EXPECT_EQ(entry.wrapped_fk, Bytes(header.wrapped_fk.begin(), header.wrapped_fk.end()));
        EXPECT_EQ(header.bucket, fx.id);
        EXPECT_EQ(header.file, added.id);
        EXPECT_FALSE(entry.meta.has_thumb);
        EXPECT_EQ(added.progress.back(), (std::pair{n, n}));
        // A single write reports once, when all is done; for the empty file that report is (0, 0).
        if (n <= 8 * MiB) EXPECT_EQ(added.progress.size(), 1u) << n;
    }
    // One segment for each of the five adds.
    EXPECT_EQ(block(local->list("idx/")).value().size(), 5u);
    // Only 8 MiB + 1 and 20 MiB are over the single-write limit.
    EXPECT_TRUE(store->uploads_started().size() == 2);
    EXPECT_TRUE(journal_files().empty());
    // Finishing removes the journal file but leaves its folder.
    EXPECT_TRUE(fs::is_directory(journals.path()));
}

TEST_F(AddFixture, PartsOfEightChunksAndTheirProgress) {
    auto plain = pattern(8 * MiB + 1);
    auto added = add(source(plain)).value();
    EXPECT_EQ(store->parts_sent(), (std::vector<std::uint16_t>{1, 2}));
    // Progress counts plaintext bytes, so it ends at 8 MiB + 1 and not at the longer length of the
    // stored object.
    EXPECT_EQ(added.progress, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{8 * MiB, 8 * MiB + 1},
                                                                                    {8 * MiB + 1, 8 * MiB + 1}}));
    // An exact multiple of the part size must end with its last full part: 16 MiB is two parts,
    // with no empty third.
    auto exact = add(source(pattern(16 * MiB), "sixteen")).value();
    auto stored = object(obj_key(exact.id));
    EXPECT_EQ(stored.size(), stored_len(16 * MiB));
    // The list grows over the life of the store, so the first add's parts are still in front.
    EXPECT_EQ(store->parts_sent(), (std::vector<std::uint16_t>{1, 2, 1, 2}));
}

TEST_F(AddFixture, ThumbnailIsSealedWithTheFileKey) {
    auto plain = pattern(100);
    const Bytes thumb = pattern(50, 9);
    auto added = add(source(plain), thumb).value();
    auto entry = block(bucket->entry(added.id)).value();
    EXPECT_TRUE(entry.meta.has_thumb);
    auto [header, fk] = format::Header::open(object(obj_key(added.id)), fx.key0).value();
    // Opening takes both the file key and the file id.
    auto opened = format::open_thumb(fk, added.id, object(thumb_key(added.id))).value();
    EXPECT_EQ(Bytes(opened.begin(), opened.end()), thumb);

    // A failed thumbnail write publishes nothing.
    store->fail_puts("thm/", 1, Error(Error::Kind::Storage, "full"));
    EXPECT_EQ(error_in(add(source(plain, "b"), thumb)).text(), "storage error: full");
    // The one segment left is from the first add, so the thumbnail has to be written before the
    // index entry.
    EXPECT_EQ(block(local->list("idx/")).value().size(), 1u);
}

TEST_F(AddFixture, SourceErrorsAreIoErrors) {
    auto meta = index::FileMeta::create("x", 1);
    // A path that doesn't exist and a path that is a folder. Both must fail before anything is
    // written under "obj/".
    for (const fs::path& p : {src.path() / "missing", src.path()}) {
        auto r = block(bucket->add_path(p, meta, std::nullopt, journals.path(), nullptr));
        EXPECT_TRUE(error_in(r).is(Error::Kind::Io)) << error_in(r).text();
    }
    EXPECT_TRUE(block(local->list("obj/")).value().empty());
}

// Five parts; the store fails part 4; the same add again sends 4 and 5 only,
// under the first file id and upload.
TEST_F(AddFixture, InterruptedUploadResumes) {
    // 36 MiB is four parts of 8 MiB and one of 4 MiB.
    auto plain = pattern(36 * MiB);
    auto path = source(plain);
    store->fail_part(4, 1, Error(Error::Kind::Storage, "HTTP 503"));
    EXPECT_EQ(error_in(add(path)).text(), "storage error: HTTP 503");
    auto j = journal();
    // Parts 1 to 3 were accepted before the failure, and each left its etag.
    EXPECT_EQ(j.etags.size(), 3u);
    EXPECT_EQ(j.source, path.string());
    EXPECT_EQ(j.source_len, plain.size());
    EXPECT_EQ(element_at(journal_files(), 0).filename().string(), journal_name(fx.id, path, plain.size()));
    EXPECT_TRUE(block(local->list("idx/")).value().empty());

    auto again = add(path).value();
    EXPECT_EQ(again.id, j.file_id);
    EXPECT_EQ(store->uploads_started(), std::vector{j.upload_id});
    // The failed try at part 4 is not in the list, and parts 1 to 3 appear once, so they were not
    // sent again.
    EXPECT_EQ(store->parts_sent(), (std::vector<std::uint16_t>{1, 2, 3, 4, 5}));
    // The first report comes after part 4, at 4 × 8 = 32 MiB; the parts taken over from the
    // journal give no reports of their own.
    EXPECT_EQ(again.progress.front(), (std::pair{32 * MiB, 36 * MiB}));
    auto stored = object(obj_key(again.id));
    EXPECT_EQ(stored, expected_object(stored, plain));
    EXPECT_TRUE(journal_files().empty());
}

// A resume in a later process after a power loss: parts the journal names
// may have reached the disk as zeros, or lost their records. The upload then
// starts over, and the stored file is the source's.
TEST_F(AddFixture, ResumeAfterLostPartsStartsOver) {
    auto plain = pattern(36 * MiB);
    auto path = source(plain);
    struct Case {
        const char* name;
        std::function<void(const fs::path& upload)> lose;
        bool resumed;
    };
    const Case cases[] = {
        {"nothing lost", [](const fs::path&) {}, true},
        {"the data read back as zeros",
         [](const fs::path& u) {
             // Cutting the file to nothing and growing it again leaves the old length filled with
             // zeros, so a check of the size alone would not notice the loss.
             auto size = fs::file_size(u / "data");
             fs::resize_file(u / "data", 0);
             fs::resize_file(u / "data", size);
         },
         false},
        {"the last record left empty", [](const fs::path& u) { fs::resize_file(u / "00003", 0); }, false},
    };
    auto meta = index::FileMeta::create(path.filename().string(), plain.size());
    for (const auto& c : cases) {
        // Each process opens the bucket afresh.
        store->fail_part(4, 1, Error(Error::Kind::Storage, "HTTP 503"));
        ASSERT_FALSE(block(fx.open(store)->add_path(path, meta, std::nullopt, journals.path(), nullptr))) << c.name;
        auto first = journal();
        ASSERT_EQ(first.etags.size(), 3u) << c.name;
        // The local store keeps the parts of an open upload in a folder named by the upload id.
        // `journal()` needs exactly one journal, which holds in each round because the round
        // before finished its add.
        c.lose(dir.path() / ".uploads" / first.upload_id);

        // A new store object on the same folder: nothing held in memory by the first one can help,
        // and no fault is armed.
        auto later = fx.open(std::make_shared<store::LocalFs>(dir.path()));
        auto id = block(later->add_path(path, meta, std::nullopt, journals.path(), nullptr));
        ASSERT_TRUE(id) << c.name << ": " << id.error().text();
        // The "nothing lost" row shows that a new process alone doesn't force a restart.
        EXPECT_EQ(*id == first.file_id, c.resumed) << c.name;
        auto stored = block(local->get(obj_key(*id)));
        ASSERT_TRUE(stored) << c.name << ": " << stored.error().text();
        // Checked first because `expected_object` would throw on a header that doesn't open.
        ASSERT_TRUE(format::Header::open(*stored, fx.key0)) << c.name << ": the stored header does not open";
        EXPECT_EQ(*stored, expected_object(*stored, plain)) << c.name;
        EXPECT_TRUE(journal_files().empty()) << c.name;
    }
}

// Rewritten in the same whole second with the same size: the journal's
// finer identity no longer matches, and the upload starts afresh.
TEST_F(AddFixture, SourceRewrittenInTheSameSecondRestarts) {
    auto path = source(pattern(17 * MiB, 1));
    set_mtime(path, 1'700'000'000, 100);
    store->fail_part(2, 1, Error(Error::Kind::Storage, "HTTP 500"));
    EXPECT_FALSE(add(path));
    auto first = journal();
    EXPECT_EQ(first.source_mtime, 1'700'000'000);

    // Path, size, inode and whole second all stay the same; only the nanoseconds differ, 100
    // against 200.
    auto changed = pattern(17 * MiB, 2);
    write_file(path, changed);
    set_mtime(path, 1'700'000'000, 200);
    auto again = add(path).value();
    EXPECT_NE(again.id, first.file_id);
    EXPECT_EQ(store->uploads_started().size(), 2u);
    // Part 1 of the first try, then all three parts of the new upload.
    EXPECT_EQ(store->parts_sent(), (std::vector<std::uint16_t>{1, 1, 2, 3}));
    auto stored = object(obj_key(again.id));
    // Resuming would have joined the old first part to the new remainder, which this comparison
    // would catch.
    EXPECT_EQ(stored, expected_object(stored, changed));
}

// A journal the add cannot use is ignored and overwritten by a fresh upload.
TEST_F(AddFixture, UnusableJournalsAreIgnored) {
    auto plain = pattern(9 * MiB);
    auto path = source(plain);
    struct Case {
        const char* what;
        std::function<void(json::Value&)> change;
        bool used;
    };
    const Case cases[] = {
        {"as written", [](json::Value&) {}, true},
        {"an extra key", [](json::Value& j) { j["later"] = 1; }, true},
        {"mtime a second off", [](json::Value& j) { j["source_mtime"] = j["source_mtime"].get<std::int64_t>() + 1; },
         false},
        {"an epoch without key", [](json::Value& j) { j["epoch"] = 3; }, false},
        {"no upload_id", [](json::Value& j) { j.erase("upload_id"); }, false},
        {"etags not an array", [](json::Value& j) { j["etags"] = "x"; }, false},
        {"no inode", [](json::Value& j) { j.erase("source_inode"); }, false},
        {"not JSON", [](json::Value& j) { j = "{"; }, false},
    };
    for (const auto& c : cases) {
        // Both parts of the 9 MiB file are stored and only the completing call fails, so the
        // journal that stays behind is a full one.
        store->fail_complete(1, Error(Error::Kind::Http, "reset"));
        ASSERT_FALSE(add(path)) << c.what;
        auto written = journal();
        auto value = json::parse(json::to_text(written)).value();
        c.change(value);
        // The "not JSON" row swaps the value for the string "{", which is written raw; dumping it
        // would add quotes and make it valid JSON.
        std::string text = value.is_string() ? value.get<std::string>() : json::dump(value);
        std::ofstream(element_at(journal_files(), 0), std::ios::trunc) << text;
        // Uploads add up over all rows, so the count is taken just before the second add.
        auto started = store->uploads_started().size();
        auto again = add(path).value();
        EXPECT_EQ(again.id == written.file_id, c.used) << c.what;
        EXPECT_EQ(store->uploads_started().size(), started + (c.used ? 0 : 1)) << c.what;
        auto stored = object(obj_key(again.id));
        EXPECT_EQ(stored, expected_object(stored, plain)) << c.what;
    }
}

// An upload the store no longer holds is a definite answer: start afresh.
// Any other failure keeps the journal for the next try.
TEST_F(AddFixture, GoneUploadRestartsOtherFailuresKeepTheJournal) {
    auto plain = pattern(17 * MiB);
    auto path = source(plain);
    store->fail_part(3, 1, Error(Error::Kind::Storage, "HTTP 502"));
    ASSERT_FALSE(add(path));
    auto first = journal();

    store->fail_part(3, 1, Error(Error::Kind::Http, "connection reset"));
    EXPECT_EQ(add(path).error().text(), "http error: connection reset");
    // The second failure hit part 3 again, so no part was added and the journal must be exactly as
    // before.
    EXPECT_EQ(journal(), first);

    // Aborts the upload behind the bucket's back, while the journal still names it.
    ASSERT_TRUE(block(local->multipart_abort(obj_key(first.file_id), first.upload_id)));
    auto again = add(path).value();
    EXPECT_NE(again.id, first.file_id);
    EXPECT_EQ(store->uploads_started().size(), 2u);
    auto stored = object(obj_key(again.id));
    EXPECT_EQ(stored, expected_object(stored, plain));

    // Without a journal folder an interruption leaves nothing to resume.
    store->fail_part(2, 1, Error(Error::Kind::Storage, "HTTP 502"));
    ASSERT_FALSE(add(path, std::nullopt, false));
    EXPECT_TRUE(journal_files().empty());
    EXPECT_NE(add(path, std::nullopt, false).value().id, again.id);
}

TEST(UploadJournalName, DependsOnBucketPathAndSize) {
    BucketId b = BucketId::random(), c = BucketId::random();
    auto name = journal_name(b, "/home/a/x.mov", 9 * MiB);
    // "upload-" has 7 characters, 12 digest bytes make 24 hex digits, and ".json" has 5: 36 in
    // all.
    EXPECT_EQ(name.size(), 7 + 24 + 5u);
    EXPECT_TRUE(name.starts_with("upload-") && name.ends_with(".json"));
    EXPECT_EQ(journal_name(b, "/home/a/x.mov", 9 * MiB), name);
    EXPECT_NE(journal_name(c, "/home/a/x.mov", 9 * MiB), name);
    EXPECT_NE(journal_name(b, "/home/a/y.mov", 9 * MiB), name);
    EXPECT_NE(journal_name(b, "/home/a/x.mov", 9 * MiB + 1), name);
    // The hashed text is bucket id, path and size joined by bars, here ending in
    // "|/home/a/x.mov|9437184". With another recipe, journals already on disk would no longer be
    // found.
    auto digest = crypto::sha256(b.to_string() + "|/home/a/x.mov|" + std::to_string(9 * MiB));
    EXPECT_EQ(name, "upload-" + store::hex(std::span(digest).first(12)) + ".json");
}

// The same 20 MiB add on an S3 service: parts through real multipart
// requests, one object equal to the stream encryption of the bytes.
TEST(BucketAddS3, LargeFileOnS3rver) {
    auto& s3 = testing::S3rver::shared();
    // A random prefix for each run keeps objects of other runs out, which the count of index
    // segments at the end relies on.
    auto config = s3.config("bucket-add-" + BucketId::random().to_string() + "/");
    std::shared_ptr<store::ObjectStore> store = store::S3Store::direct(config).value();
    BucketFixture fx;
    fx.lay_out(*store);
    auto bucket = fx.open(store);
    TempDir src, journals;
    auto plain = pattern(20 * MiB, 7);
    auto path = src.path() / "big.bin";
    write_file(path, plain);
    auto id = block(bucket->add_path(path, index::FileMeta::create("big.bin", plain.size()), std::nullopt,
                                     journals.path(), nullptr))
                  .value();
    auto stored = block(store->get(obj_key(id))).value();
    ASSERT_EQ(stored.size(), stored_len(plain.size()));
    auto [header, fk] = format::Header::open(stored, fx.key0).value();
    Bytes expected;
    format::encrypt_stream(plain, expected, header, fk);
    EXPECT_EQ(stored, expected);
    // The owner's keyring read back from the service still holds just the key of epoch 0, so the
    // add left the keys alone.
    EXPECT_EQ(block(Bucket::load_owner_keyring(store, fx.id, fx.master)).value(), (Keyring{{0, fx.key0}}));
    EXPECT_EQ(block(store->list("idx/")).value().size(), 1u);
}

}  // namespace
}  // namespace tb::bucket
