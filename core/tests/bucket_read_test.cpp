/*
 * Checks how a bucket reads back what it stores: byte ranges, whole files, thumbnails, listings,
 * downloads and copies to another store. Most tests use one fixture, where the bucket works
 * through a store with a hook on ranged reads, and tests reach behind it to the local folder to
 * damage, replace or remove objects. The hook's log of object reads is shared state, so a test
 * empties it before the step it wants to measure. Expected offsets count sealed bytes in the
 * stored object, while the ranges asked for count plain bytes. Tests that need a controlled clock
 * or plain index entries build their own bucket.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <limits>
#include <regex>
#include <thread>

#include "bucket.hpp"
#include "bucket_helpers.hpp"
#include "format.hpp"
#include "recording_ops.hpp"
#include "checked.hpp"

using tb::testing::error_in;

// Inside testkit, whose helpers come first in lookup.
namespace tb::bucket::testkit::read_test {
namespace {

namespace fs = std::filesystem;
using testing::BucketFixture;

constexpr std::uint64_t C = MiB;
// Each chunk takes 16 bytes more in the object than in the file, and the chunks follow a 148-byte
// header. Chunk k, counted from 0, therefore starts at 148 + k * sealed_chunk; for k = 2 that is
// 2,097,332.
constexpr std::uint64_t sealed_chunk = C + 16;

// Holds stored offsets when it comes from the hook, but plain file offsets when a test uses it as
// a request. The equality operator lets whole vectors of ranges be compared in order.
struct Range {
    std::uint64_t offset, length;
    friend bool operator==(const Range&, const Range&) = default;
};

// A bucket on a local folder that records the ranged reads of obj/ objects.
struct BucketReading : ::testing::Test {
    BucketFixture fx;
    Folder folder;
    // Declared after the fixture and the folder, so the test lets go of the bucket before either
    // of them is destroyed.
    std::shared_ptr<Bucket> bucket;
    // Filled by the hook in the order the reads arrive and guarded by no lock. This works while a
    // test waits for each call to end before making the next; a test that reads from two threads
    // has to replace the hook first.
    std::vector<Range> fetched;

    // The layout is written straight to the local folder and has to exist before the bucket opens.
    // The bucket itself gets the wrapping store, as reads made on the local one would bypass the
    // hook. An empty optional from the hook lets the read go ahead.
    void SetUp() override {
        fx.lay_out(*folder.local);
        bucket = fx.open(folder.store);
        folder.store->on_get_range([this](const std::string& key, std::uint64_t o, std::uint64_t l) {
            if (key.starts_with("obj/")) fetched.push_back({o, l});
            return std::optional<Error>{};
        });
    }
    // Hands over the log and leaves it empty, so each expectation covers just the reads since the
    // previous call.
    std::vector<Range> take_fetched() { return std::exchange(fetched, {}); }
    // An entry whose object the test stores itself.
    void publish(const FileId& f, std::uint32_t epoch, const Bytes& wrapped, std::string name = "x.bin") {
        // The entry claims a size of 0 whatever the object holds, so a correct length reported
        // later must have come from the object and not from the index.
        std::vector<index::Op> ops{index::Op::Add{f, index::FileMeta::create(std::move(name), 0), epoch, wrapped}};
        ASSERT_TRUE(block(bucket->write_ops(ops)));
    }
};

// Asking for the length first gets the header read out of the way. The cases after it then log
// chunk reads alone, which also shows that the header is not fetched again.
TEST_F(BucketReading, RangesOfAThreeChunkFileFetchExactlyTheirChunks) {
    const std::uint64_t n = 2'500'000, last = n - 2 * C;
    ASSERT_EQ(last, 402'848u);
    const Bytes plain = pattern(n, 3);
    FileId f = add(*bucket, plain);
    EXPECT_EQ(block(bucket->file_len(f)).value(), n);
    // The header and the size, once per file.
    EXPECT_EQ(take_fetched(), (std::vector<Range>{{0, 148}}));

    constexpr auto max = std::numeric_limits<std::uint64_t>::max();
    struct Case {
        std::uint64_t offset, length;
        std::optional<Range> fetch;
        std::uint64_t returned;
    };
    // A range is widened to whole chunks, as a chunk can only be opened whole. Offset 1,048,570
    // with length 10 takes 6 bytes from the first chunk and 4 from the second, so both are fetched
    // in a single read. Lengths are cut at the end of the file without adding offset and length
    // first: 5 + max would wrap around to 4.
    const Case cases[] = {
        {0, 10, Range{148, sealed_chunk}, 10},
        {1'048'570, 10, Range{148, sealed_chunk + C + 16}, 10},
        {C - 1, 1, Range{148, sealed_chunk}, 1},
        {C, 1, Range{148 + sealed_chunk, sealed_chunk}, 1},
        {2 * C - 1, 2, Range{148 + sealed_chunk, sealed_chunk + last + 16}, 2},
        {2'097'152, 1'000'000, Range{2'097'332, 402'864}, 402'848},
        {n - 1, 10, Range{2'097'332, 402'864}, 1},
        {0, n, Range{148, 2 * sealed_chunk + last + 16}, n},
        {0, max, Range{148, 2 * sealed_chunk + last + 16}, n},
        {5, max, Range{148, 2 * sealed_chunk + last + 16}, n - 5},
        {n, 10, std::nullopt, 0},
        {n + 1, 1, std::nullopt, 0},
        {max, max, std::nullopt, 0},
        {0, 0, std::nullopt, 0},
    };
    for (const auto& c : cases) {
        auto got = block(bucket->read_range(f, c.offset, c.length)).value();
        ASSERT_EQ(got.size(), c.returned) << c.offset << "+" << c.length;
        EXPECT_TRUE(std::equal(got.begin(), got.end(), plain.begin() + static_cast<std::ptrdiff_t>(c.offset)))
            << c.offset;
        // No expected range means an empty log: a request that starts at or past the end, or has
        // length 0, must be answered without touching the object.
        auto want = c.fetch ? std::vector<Range>{*c.fetch} : std::vector<Range>{};
        EXPECT_EQ(take_fetched(), want) << c.offset << "+" << c.length;
    }
    // The form that fills a buffer: as much as the file has from the offset.
    Bytes buf(20, 0xee);
    // Only 6 of the 20 bytes can be filled. The byte after them must keep its 0xee filler, so the
    // call may not write beyond the count it returns. The last chunk is still fetched whole for
    // those 6 bytes.
    EXPECT_EQ(block(bucket->read_range(f, n - 6, std::span(buf))).value(), 6u);
    EXPECT_TRUE(std::equal(buf.begin(), buf.begin() + 6, plain.end() - 6));
    EXPECT_EQ(buf[6], 0xee);
    EXPECT_EQ(take_fetched(), (std::vector<Range>{{2'097'332, 402'864}}));
    EXPECT_EQ(block(bucket->read_range(f, n, std::span(buf))).value(), 0u);
    EXPECT_TRUE(take_fetched().empty());
}

// Each chunk is authenticated by itself, so damage in the second one must not spoil its
// neighbours. The pairs sit on both sides of the chunk borders: one byte at C - 1 still reads,
// while two bytes from there reach into the damaged chunk and fail.
TEST_F(BucketReading, AFlippedByteFailsOnlyTheRangesTouchingItsChunk) {
    const std::uint64_t n = 2'500'000;
    const Bytes plain = pattern(n, 4);
    FileId f = add(*bucket, plain);
    // Skips the header and the first sealed chunk and lands 1000 bytes into the second. The change
    // goes to the local folder directly, behind the bucket's back.
    testkit::flip(*folder.local, obj_key(f), 148 + sealed_chunk + 1000);
    const std::string crypto = "decryption failed or data was tampered with";
    const std::pair<Range, bool> cases[] = {
        {{0, C}, true},         {{C - 1, 1}, true},         {{C - 1, 2}, false}, {{C, 1}, false},
        {{2 * C - 1, 1}, false}, {{2 * C - 1, 2}, false},    {{2 * C, 5}, true},  {{0, n}, false},
    };
    for (const auto& [r, reads] : cases) {
        auto got = block(bucket->read_range(f, r.offset, r.length));
        if (reads) {
            ASSERT_TRUE(got) << r.offset;
            EXPECT_TRUE(std::equal(got->begin(), got->end(), plain.begin() + static_cast<std::ptrdiff_t>(r.offset)));
        } else {
            ASSERT_FALSE(got) << r.offset;
            EXPECT_EQ(got.error().text(), crypto) << r.offset;
        }
    }
}

// A file of 3 bytes is asked for ranges at its end, past its end and of no length. All of them
// give empty results rather than errors, and an empty file behaves the same way.
TEST_F(BucketReading, SmallAndEmptyFiles) {
    FileId three = add(*bucket, Bytes{1, 2, 3});
    FileId empty = add(*bucket, Bytes{});
    EXPECT_EQ(block(bucket->read_range(three, 0, 10)).value(), (Bytes{1, 2, 3}));
    take_fetched();
    for (auto [o, l] : {std::pair<std::uint64_t, std::uint64_t>{3, 10}, {5, 1}, {0, 0}})
        EXPECT_TRUE(block(bucket->read_range(three, o, l)).value().empty()) << o;
    EXPECT_TRUE(take_fetched().empty());
    EXPECT_EQ(block(bucket->file_len(empty)).value(), 0u);
    EXPECT_TRUE(block(bucket->read_range(empty, 0, 10)).value().empty());
    // the whole file, in one ranged read
    take_fetched();
    EXPECT_EQ(block(bucket->read_all(three)).value(), (Bytes{1, 2, 3}));
    // The header is already known from the earlier reads of this file, so the one read left is for
    // its content.
    EXPECT_EQ(take_fetched().size(), 1u);
    EXPECT_TRUE(block(bucket->read_all(empty)).value().empty());
    // An id the index has never seen fails with "file" and the id, unlike an entry whose object is
    // gone, which names the obj/ key.
    FileId unknown = FileId::random();
    EXPECT_EQ(error_in(block(bucket->read_all(unknown))).text(), "not found: file " + unknown.to_string());
    EXPECT_EQ(error_in(block(bucket->read_range(unknown, 0, 1))).text(), "not found: file " + unknown.to_string());
    EXPECT_EQ(error_in(block(bucket->file_len(unknown))).text(), "not found: file " + unknown.to_string());
}

// Each way a file's key or object can fail to match its entry.
TEST_F(BucketReading, FileKeyChecksTheObjectAgainstTheEntry) {
    const auto& bk = fx.key0;
    // Builds an object whose header can name any file or bucket and use any file key, so that one
    // property at a time disagrees with the entry.
    auto stored = [&](const FileId& named, const BucketId& in, const Key32& fk, const Bytes& plain) {
        auto h = format::Header::create(named, in, 0, bk, fk);
        Bytes out;
        format::encrypt_stream(plain, out, h, fk);
        return out;
    };
    // Wraps the file key for the entry, bound to the file, this bucket and the epoch. A case that
    // publishes epoch 3 must wrap for epoch 3 too, so that the missing key is the only thing
    // wrong.
    auto wrapped = [&](const FileId& f, const Key32& fk, std::uint32_t epoch = 0) {
        return crypto::wrap_key(bk, fk, format::fk_aad(f, fx.id, epoch));
    };
    const Bytes plain = pattern(5000);
    struct Case {
        const char* what;
        std::function<void(const FileId&, const Key32&)> arrange;
        std::string text;
    };
    const Case cases[] = {
        {"a header naming another file",
         [&](const FileId& f, const Key32& fk) {
             ASSERT_TRUE(block(folder.local->put(obj_key(f), stored(FileId::random(), fx.id, fk, plain))));
             publish(f, 0, wrapped(f, fk));
         },
         "invalid format: object header does not match index"},
        {"a header naming another bucket",
         [&](const FileId& f, const Key32& fk) {
             ASSERT_TRUE(block(folder.local->put(obj_key(f), stored(f, BucketId::random(), fk, plain))));
             publish(f, 0, wrapped(f, fk));
         },
         "invalid format: object header does not match index"},
        {"a header whose MAC fails",
         [&](const FileId& f, const Key32& fk) {
             ASSERT_TRUE(block(folder.local->put(obj_key(f), stored(f, fx.id, Key32::random(), plain))));
             publish(f, 0, wrapped(f, fk));
         },
         "decryption failed or data was tampered with"},
        {"a damaged wrapped key",
         [&](const FileId& f, const Key32& fk) {
             ASSERT_TRUE(block(folder.local->put(obj_key(f), stored(f, fx.id, fk, plain))));
             auto w = wrapped(f, fk);
             w[30] ^= 1;
             publish(f, 0, w);
         },
         "decryption failed or data was tampered with"},
        {"an epoch the keyring lacks",
         [&](const FileId& f, const Key32& fk) {
             ASSERT_TRUE(block(folder.local->put(obj_key(f), stored(f, fx.id, fk, plain))));
             publish(f, 3, wrapped(f, fk, 3));
         },
         "permission denied: no bucket key for epoch 3"},
        {"no object", [&](const FileId& f, const Key32& fk) { publish(f, 0, wrapped(f, fk)); }, ""},
    };
    for (const auto& c : cases) {
        FileId f = FileId::random();
        Key32 fk = Key32::random();
        c.arrange(f, fk);
        // The id is random for each case, so a message that contains it can only be put together
        // here.
        std::string want = c.text.empty() ? "not found: obj/" + f.to_string() : c.text;
        // Both calls must give the same error, since a length is no more to be believed than
        // content when the object does not fit its entry.
        EXPECT_EQ(error_in(block(bucket->file_len(f))).text(), want) << c.what;
        EXPECT_EQ(error_in(block(bucket->read_range(f, 0, 1))).text(), want) << c.what;
        // Nothing is cached from a failure: a sound object read later opens.
        if (std::string_view(c.what) == "no object") {
            ASSERT_TRUE(block(folder.local->put(obj_key(f), stored(f, fx.id, fk, plain))));
            EXPECT_EQ(block(bucket->file_len(f)).value(), plain.size());
        }
    }
}

// The length is asked for while the object is whole, so the bucket goes on expecting 3 * C bytes
// after the cut. The first chunk is intact and reads. The second request needs two sealed chunks
// where 10 bytes remain, and must report a storage error, not a decryption failure or fewer bytes.
TEST_F(BucketReading, AnObjectCutShortFailsTheReadAsAShortRead) {
    const Bytes plain = pattern(3 * C);
    FileId f = add(*bucket, plain);
    ASSERT_EQ(block(bucket->file_len(f)).value(), 3 * C);
    fs::resize_file(folder.dir.path() / obj_key(f), 148 + sealed_chunk + 10);
    EXPECT_EQ(block(bucket->read_range(f, 0, 10)).value(), Bytes(plain.begin(), plain.begin() + 10));
    auto cut = block(bucket->read_range(f, C, 2 * C));
    EXPECT_EQ(error_in(cut).text(), "storage error: short read of obj/" + f.to_string());
}

TEST_F(BucketReading, AnotherChunkSizeGivesALengthButNoContent) {
    Key32 fk = Key32::random();
    FileId f = FileId::random();
    auto h = format::Header::create(f, fx.id, 0, fx.key0, fk);
    // Set after the header is created and before the stream is encrypted, so the object is sealed
    // under the changed value. The header is still accepted and yields the length of 10,000, yet
    // no content comes out.
    h.chunk_exp = 12;
    Bytes stored;
    const Bytes plain = pattern(10'000);
    format::encrypt_stream(plain, stored, h, fk);
    ASSERT_TRUE(block(folder.local->put(obj_key(f), stored)));
    publish(f, 0, Bytes(h.wrapped_fk.begin(), h.wrapped_fk.end()));
    EXPECT_EQ(block(bucket->file_len(f)).value(), plain.size());
    EXPECT_EQ(error_in(block(bucket->read_range(f, 0, 10))).text(), "decryption failed or data was tampered with");
}

TEST_F(BucketReading, ThumbnailsAreReadOnlyWhenTheEntrySaysSo) {
    const Bytes thumb{0x89, 'P', 'N', 'G', 1, 2, 3};
    FileId with = add(*bucket, pattern(10), "a.png", thumb);
    FileId without = add(*bucket, pattern(10), "b.png");
    EXPECT_EQ(block(bucket->thumbnail(with)).value(), thumb);
    // An object under thm/ is not even read when the entry has no thumbnail.
    ASSERT_TRUE(block(folder.local->put(thumb_key(without), Bytes{1, 2, 3})));
    EXPECT_EQ(block(bucket->thumbnail(without)).value(), std::nullopt);
    ASSERT_TRUE(block(folder.local->del(thumb_key(with))));
    // The same thumbnail was read successfully just before, so this error also shows that its
    // bytes are not kept between calls.
    EXPECT_EQ(error_in(block(bucket->thumbnail(with))).text(), "not found: thm/" + with.to_string());

    // An entry that promises a thumbnail under epoch 4, for which there is no key. Nothing is
    // stored under thm/ for it either, and the missing key is the error that must be reported.
    FileId later = FileId::random();
    auto meta = index::FileMeta::create("c.png", 1);
    meta.has_thumb = true;
    std::vector<index::Op> ops{index::Op::Add{later, meta, 4, Bytes(72, 1)}};
    ASSERT_TRUE(block(bucket->write_ops(ops)));
    EXPECT_EQ(error_in(block(bucket->thumbnail(later))).text(), "permission denied: missing epoch key");
}

// Files come newest import first, and equal times are ordered by name, so "a" precedes "b" at 150.
// Trash comes latest trashed first and ignores import times: the entry imported at 50 leads the
// one imported at 300. The full list holds both kinds in id order.
TEST(BucketListings, SortOrders) {
    BucketFixture fx;
    Folder folder;
    fx.lay_out(*folder.local);
    FixedClock clock(Time::from_unix(1'700'000'000));
    auto b = fx.open(folder.store, true, clock);
    auto entry_at = [&](std::string name, std::int64_t secs) {
        FileId f = FileId::random();
        auto meta = index::FileMeta::create(std::move(name), 1);
        meta.imported_at = Time::from_unix(secs);
        std::vector<index::Op> ops{index::Op::Add{f, meta, 0, Bytes(72)}};
        EXPECT_TRUE(block(b->write_ops(ops)));
        return f;
    };
    FileId old = entry_at("zeta", 100), newer = entry_at("alpha", 200), same_b = entry_at("b", 150),
           same_a = entry_at("a", 150), gone = entry_at("trashed", 300), gone2 = entry_at("also", 50);
    // The bucket takes its trashing time from this clock, so the clock must be moved before each
    // call to give the two entries different times.
    clock.set(Time::from_unix(1'700'000'100));
    ASSERT_TRUE(block(b->set_trashed({gone}, true)));
    clock.set(Time::from_unix(1'700'000'200));
    ASSERT_TRUE(block(b->set_trashed({gone2}, true)));
    EXPECT_EQ(ids_of(block(b->files())), (std::vector{newer, same_a, same_b, old}));
    EXPECT_EQ(ids_of(block(b->trash())), (std::vector{gone2, gone}));
    auto all = ids_of(block(b->all_entries()));
    EXPECT_EQ(all.size(), 6u);
    EXPECT_TRUE(std::ranges::is_sorted(all, {}, [](const FileId& f) { return f.bytes; }));
    EXPECT_EQ(block(b->entry(gone)).value().meta.trashed_at, Time::from_unix(1'700'000'100));
}

// Two files with the same import instant and the same name keep their id order.
TEST(BucketListings, TiesKeepIdOrder) {
    BucketFixture fx;
    Folder folder;
    fx.lay_out(*folder.local);
    auto b = fx.open(folder.store);
    std::vector<index::Op> ops;
    std::vector<FileId> ids;
    for (int i = 0; i < 5; ++i) {
        ids.push_back(FileId::random());
        auto meta = index::FileMeta::create("same", 1);
        meta.imported_at = Time::from_unix(7);
        ops.emplace_back(index::Op::Add{ids.back(), meta, 0, Bytes(72)});
    }
    ASSERT_TRUE(block(b->write_ops(ops)));
    // The ids are random, so the order of adding says nothing about the expected order; sorting by
    // bytes gives it.
    std::ranges::sort(ids, {}, [](const FileId& f) { return f.bytes; });
    EXPECT_EQ(ids_of(block(b->files())), ids);
}

// Keeps the permission bits alone. If the file cannot be examined, the failure is recorded and the
// zeroed structure gives 0.
mode_t mode_of(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return st.st_mode & 0777;
}

// The download's temporary name: "{destination}.{16 hex digits}.tbpart".
bool is_temp_of(const std::string& name, const std::string& dest) {
    // The whole remainder after the destination name must match, so
    // "out.mov.0123456789abcdef.tbpart" counts and "out.mov.tbpart" does not.
    static const std::regex shape(R"(\.[0-9a-f]{16}\.tbpart)");
    return name.starts_with(dest) && std::regex_match(name.substr(dest.size()), shape);
}

Bytes read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
    // A directory is walked in no specified order, so the names are sorted to be comparable.
    std::ranges::sort(out);
    return out;
}

// The copy is flushed before it takes its name, and the rename before the
// download reports success; a failed step is the download's error, and
// before the rename it takes the temporary file away.
TEST_F(BucketReading, DownloadIsOnTheDiskBeforeItTakesItsName) {
    testing::TempDir out;
    FileId f = add(*bucket, pattern(3000, 4));
    // The digits in the temporary name change with each download; mapping it to one fixed name
    // makes the recorded calls comparable.
    auto as_temp = [](std::string name) { return is_temp_of(name, "out.mov") ? std::string("out.tbpart") : name; };
    const std::vector<std::string> durable = {"fsync out.tbpart",          "close out.tbpart", "rename out.tbpart out.mov",
                                              "open dir",                  "fsync dir",        "close dir"};
    {
        tb::testing::RecordingOps ops;
        ops.name_as = as_temp;
        ASSERT_EQ(block(bucket->download_to(f, out.path() / "out.mov", ops)).value(), 3000u);
        // Created afresh, never through a link, private from the start.
        ASSERT_GE(ops.calls.size(), 2u);
        EXPECT_EQ(ops.calls[0], "open out.tbpart excl");
        EXPECT_EQ(ops.calls[1], "fchmod out.tbpart 600");
        // Collects from the first fsync onwards and leaves out writes, whose number depends on how
        // the content is split.
        std::vector<std::string> tail;
        for (const std::string& call : ops.calls)
            if (!call.starts_with("write") && (!tail.empty() || call.starts_with("fsync"))) tail.push_back(call);
        EXPECT_EQ(tail, durable);
    }
    // The flag says whether the destination exists after the failure. Flushing the folder comes
    // after the rename, so there the file already has its name and stays, although the download
    // reports an error.
    const std::pair<const char*, bool> failing[] = {
        {"fsync out.tbpart", false}, {"rename", false}, {"fsync dir", true}};
    for (auto [step, named] : failing) {
        fs::remove(out.path() / "out.mov");
        tb::testing::RecordingOps ops;
        ops.name_as = as_temp;
        ops.fail_at = step;
        auto done = block(bucket->download_to(f, out.path() / "out.mov", ops));
        ASSERT_FALSE(done) << step;
        EXPECT_TRUE(done.error().is(Error::Kind::Io)) << step;
        EXPECT_EQ(names_in(out.path()), named ? std::vector<std::string>{"out.mov"} : std::vector<std::string>{}) << step;
    }
}

TEST_F(BucketReading, DownloadWritesThroughAPrivateTemporaryFile) {
    testing::TempDir out;
    const Bytes plain = pattern(10 * MiB + 5, 9);
    FileId f = add(*bucket, plain);
    FileId empty = add(*bucket, Bytes{});
    // What the temporary file was once named, planted as a longer file of
    // another mode and as a link: neither is touched.
    {
        std::ofstream junk(out.path() / "out.tbpart");
        junk << std::string(11 * MiB, 'j');
    }
    fs::permissions(out.path() / "out.tbpart", fs::perms(0644));
    fs::create_symlink(out.path() / "elsewhere", out.path() / "out.mov.tbpart");
    // With no mask to strip permissions, a mode of 0600 can only come from the download itself.
    // The mask belongs to the whole process, so it is put back before the first assertion that
    // could leave the test.
    mode_t old = ::umask(0);
    auto n = block(bucket->download_to(f, out.path() / "out.mov"));
    ::umask(old);
    ASSERT_EQ(n.value(), plain.size());
    std::ifstream in(out.path() / "out.mov", std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    Bytes back((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(back, plain);
    EXPECT_EQ(mode_of(out.path() / "out.mov"), 0600u);
    EXPECT_EQ(names_in(out.path()), (std::vector<std::string>{"out.mov", "out.mov.tbpart", "out.tbpart"}));
    EXPECT_EQ(fs::file_size(out.path() / "out.tbpart"), 11 * MiB);
    // The planted link points at a name that does not exist, so writing through it would have
    // created that file.
    EXPECT_FALSE(fs::exists(out.path() / "elsewhere"));
    // Two pieces of 8 MiB at most, after the header.
    auto ranges = take_fetched();
    // The file has ten full chunks and one of 5 bytes. After the header come eight chunks in one
    // read, then two chunks and the 5 + 16 byte rest.
    ASSERT_EQ(ranges.size(), 3u);
    EXPECT_EQ(ranges[1], (Range{148, 8 * sealed_chunk}));
    EXPECT_EQ(ranges[2], (Range{148 + 8 * sealed_chunk, 2 * sealed_chunk + 5 + 16}));

    EXPECT_EQ(block(bucket->download_to(empty, out.path() / "empty.txt")).value(), 0u);
    EXPECT_EQ(fs::file_size(out.path() / "empty.txt"), 0u);

    // A failure in the middle leaves neither the destination nor any
    // decrypted piece.
    testing::TempDir failing;
    for (const char* dest : {"photo.jpg", "archive.tar.gz", "README"}) {
        int reads = 0;
        // Replaces the fixture's hook, so nothing is logged from here on. The header is already
        // known, so read 1 brings the first eight chunks and read 2 fails once decrypted content
        // exists. The counter lives for one round, and each round installs a hook of its own
        // before it downloads.
        folder.store->on_get_range([&](const std::string& key, std::uint64_t, std::uint64_t) -> std::optional<Error> {
            if (key.starts_with("obj/") && ++reads == 2) return Error(Error::Kind::Storage, "gone");
            return std::nullopt;
        });
        EXPECT_EQ(error_in(block(bucket->download_to(f, failing.path() / dest))).text(), "storage error: gone") << dest;
        EXPECT_EQ(names_in(failing.path()), std::vector<std::string>{}) << dest;
    }
}

// Exports of two files whose names differ only in the extension, into one
// folder at the same time, each get their own bytes.
TEST_F(BucketReading, ExportsIntoOneFolderKeepTheirOwnBytes) {
    testing::TempDir out;
    // Both sizes exceed 8 MiB, so each download takes more than one piece and the two have time to
    // overlap.
    const Bytes jpg = pattern(9 * MiB + 1, 1), png = pattern(9 * MiB + 2, 2);
    FileId a = add(*bucket, jpg), b = add(*bucket, png);
    // The fixture's hook appends to an unguarded vector, which two downloads at once must not do.
    folder.store->on_get_range([](const std::string&, std::uint64_t, std::uint64_t) { return std::optional<Error>{}; });
    // The folder is kept between rounds, so the second and third also replace files that already
    // exist.
    for (int round = 0; round < 3; ++round) {
        Result<std::uint64_t> ra, rb;
        std::thread one([&] { ra = block(bucket->download_to(a, out.path() / "photo.jpg")); });
        std::thread two([&] { rb = block(bucket->download_to(b, out.path() / "photo.png")); });
        one.join();
        two.join();
        ASSERT_EQ(ra.value(), jpg.size());
        ASSERT_EQ(rb.value(), png.size());
        EXPECT_EQ(read_file(out.path() / "photo.jpg"), jpg) << round;
        EXPECT_EQ(read_file(out.path() / "photo.png"), png) << round;
        EXPECT_EQ(names_in(out.path()), (std::vector<std::string>{"photo.jpg", "photo.png"}));
    }
}

// A stored object past one part goes as a multipart upload of 8 MiB
// ranged reads; a part the store refuses aborts the upload and leaves no
// object.
TEST_F(BucketReading, CopyMovesLargeObjectsInParts) {
    testing::TempDir in;
    const Bytes large = pattern(17 * MiB + 3, 4);
    FileId f = add_large(*bucket, large, in.path());
    take_fetched();
    Folder copy;
    ASSERT_TRUE(block(bucket->copy_to(copy.store)));
    EXPECT_EQ(copy.store->parts_sent(), (std::vector<std::uint16_t>{1, 2, 3}));
    // The object is 17 MiB + 439 bytes: 148 for the header, 17 * 16 for the full chunks, and 3 +
    // 16 for the last. Copying moves stored bytes as they are, so its ranges start at 0 and ignore
    // chunk borders; the third has 1 MiB + 439 bytes.
    const std::uint64_t stored = 148 + 17 * sealed_chunk + 3 + 16;
    EXPECT_EQ(take_fetched(), (std::vector<Range>{{0, 8 * MiB}, {8 * MiB, 8 * MiB}, {16 * MiB, stored - 16 * MiB}}));
    auto opened = fx.open_synced(copy.local, std::nullopt).value();
    EXPECT_EQ(block(opened->read_all(f)).value(), large);

    Folder broken;
    broken.store->fail_part(2, 1, Error(Error::Kind::Storage, "full"));
    auto r = block(bucket->copy_to(broken.store));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "storage error: full");
    EXPECT_TRUE(keys_under(*broken.local, "obj/").empty());
    // Names with a leading dot are checked as well, so the aborted upload must not leave anything
    // there either.
    EXPECT_TRUE(keys_under(*broken.local, ".").empty());
}

TEST_F(BucketReading, CopyMovesEveryObjectButBookkeepingAndOpensTheSame) {
    FileId a = add(*bucket, pattern(2 * MiB, 1), "a.bin", Bytes{1, 2});
    add(*bucket, pattern(10, 2), "b.txt");
    // Bookkeeping of a store, as a local folder keeps it.
    ASSERT_TRUE(block(folder.local->put(".state", Bytes{1})));
    // Makes sure the source really lists a dot key; otherwise its absence from the copy would
    // prove nothing.
    ASSERT_EQ(keys_under(*folder.local, ".").size(), 1u);
    Folder copy;
    auto copied = block(bucket->copy_to(copy.local)).value();
    auto source = keys_under(*folder.local, "");
    std::erase_if(source, [](const std::string& k) { return k.starts_with('.'); });
    EXPECT_EQ(copied, source.size());
    EXPECT_EQ(keys_under(*copy.local, ""), source);
    auto opened = fx.open_synced(copy.local, std::nullopt).value();
    EXPECT_EQ(block(opened->files()), block(bucket->files()));
    // Two bytes across the border of the first chunk, so both chunks of the copy have to open.
    EXPECT_EQ(block(opened->read_range(a, MiB - 1, 2)).value(), block(bucket->read_range(a, MiB - 1, 2)).value());
    EXPECT_EQ(block(opened->thumbnail(a)).value(), (Bytes{1, 2}));
}

}  // namespace
}  // namespace tb::bucket::testkit::read_test
