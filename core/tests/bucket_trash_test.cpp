#include <gtest/gtest.h>

#include <limits>

#include "bucket.hpp"
#include "bucket_helpers.hpp"
#include "checked.hpp"

using tb::testing::error_in;

// Inside testkit, whose helpers come first in lookup.
namespace tb::bucket::testkit::trash_test {
namespace {

using testing::BucketFixture;

constexpr std::int64_t day = 86'400;
const std::string read_only = "permission denied: this bucket is read-only on this device";

struct BucketTrash : ::testing::Test {
    BucketFixture fx;
    Folder folder;
    FixedClock clock{Time::from_unix(1'700'000'000)};
    std::shared_ptr<Bucket> bucket;

    void SetUp() override {
        fx.lay_out(*folder.local);
        bucket = fx.open_synced(folder.store, fx.writer(clock), clock).value();
    }
    // n entries published in one segment; their objects are not needed here.
    std::vector<FileId> entries(std::size_t n) {
        std::vector<FileId> ids;
        std::vector<index::Op> ops;
        for (std::size_t i = 0; i < n; ++i) {
            ids.push_back(FileId::random());
            ops.emplace_back(index::Op::Add{ids.back(), index::FileMeta::create("f", 0, clock), 0, Bytes(72)});
        }
        EXPECT_TRUE(block(bucket->write_ops(ops)));
        return ids;
    }
    std::size_t segments() { return keys_under(*folder.local, "idx/").size(); }
    std::optional<Time> trashed_at(const FileId& f) { return block(bucket->entry(f)).value().meta.trashed_at; }
    void at(std::int64_t secs) { clock.set(Time::from_unix(1'700'000'000 + secs)); }
};

TEST_F(BucketTrash, ManyFilesGoInSegmentsOfFiveHundredInTheOrderGiven) {
    auto ids = entries(1201);
    std::ranges::reverse(ids);
    ASSERT_TRUE(block(bucket->set_trashed(ids, true)));
    auto bodies = testkit::bodies(*folder.local, fx, index::Keyring{{0, fx.key0}});
    ASSERT_EQ(bodies.size(), 4u);
    std::vector<FileId> written;
    std::vector<std::size_t> sizes;
    for (std::size_t i = 1; i < bodies.size(); ++i) {
        sizes.push_back(bodies[i].ops.size());
        for (const auto& op : bodies[i].ops) {
            const auto& u = std::get<index::Op::Update>(op.v);
            EXPECT_EQ(u.trash, true);
            EXPECT_FALSE(u.name || u.album || u.clear_album);
            written.push_back(u.file_id);
        }
    }
    EXPECT_EQ(sizes, (std::vector<std::size_t>{500, 500, 201}));
    EXPECT_EQ(written, ids);
    EXPECT_EQ(block(bucket->trash()).size(), 1201u);
    EXPECT_TRUE(block(bucket->files()).empty());
}

TEST_F(BucketTrash, FilesAlreadyInTheWantedStateCostNothing) {
    auto ids = entries(2);
    at(10);
    ASSERT_TRUE(block(bucket->set_trashed({ids[0]}, true)));
    const auto before = segments();
    at(20);
    ASSERT_TRUE(block(bucket->set_trashed({ids[0]}, true)));
    ASSERT_TRUE(block(bucket->set_trashed({ids[1]}, false)));
    EXPECT_EQ(segments(), before);
    EXPECT_EQ(trashed_at(ids[0]), Time::from_unix(1'700'000'010));
    // Restored and trashed again: a new trash time.
    ASSERT_TRUE(block(bucket->set_trashed({ids[0]}, false)));
    EXPECT_EQ(trashed_at(ids[0]), std::nullopt);
    at(30);
    ASSERT_TRUE(block(bucket->set_trashed({ids[0], ids[1], ids[0]}, true)));
    EXPECT_EQ(trashed_at(ids[0]), Time::from_unix(1'700'000'030));
    EXPECT_EQ(trashed_at(ids[1]), Time::from_unix(1'700'000'030));
    EXPECT_EQ(segments(), before + 2);
}

TEST_F(BucketTrash, AnUnknownIdChangesNothing) {
    auto ids = entries(3);
    FileId unknown = FileId::random();
    const auto before = segments();
    const std::string text = "not found: file " + unknown.to_string();
    EXPECT_EQ(error_in(block(bucket->set_trashed({ids[0], unknown, ids[1]}, true))).text(), text);
    EXPECT_EQ(error_in(block(bucket->delete_files({ids[0], ids[1], unknown}))).text(), text);
    EXPECT_EQ(segments(), before);
    EXPECT_EQ(block(bucket->files()).size(), 3u);
}

TEST_F(BucketTrash, DeletingRemovesTheEntryTheObjectsAndTheCachedKey) {
    FileId thumbed = add(*bucket, pattern(10), "a.png", Bytes{1}, clock);
    FileId plain = add(*bucket, pattern(10), "b.txt", std::nullopt, clock);
    FileId kept = add(*bucket, pattern(10), "c.txt", std::nullopt, clock);
    ASSERT_EQ(block(bucket->read_range(thumbed, 0, 3)).value().size(), 3u);
    ASSERT_TRUE(block(bucket->set_trashed({thumbed}, true)));
    ASSERT_TRUE(block(bucket->delete_files({thumbed, plain})));
    for (const auto& f : {thumbed, plain}) {
        EXPECT_EQ(error_in(block(bucket->entry(f))).text(), "not found: file " + f.to_string());
        EXPECT_FALSE(block(folder.local->head(obj_key(f))).value());
        EXPECT_FALSE(block(folder.local->head(thumb_key(f))).value());
    }
    EXPECT_EQ(keys_under(*folder.local, "obj/"), std::vector{obj_key(kept)});
    EXPECT_TRUE(block(bucket->trash()).empty());
    // A list of nothing deletes nothing, but still needs a writer.
    const auto before = segments();
    ASSERT_TRUE(block(bucket->delete_files({})));
    EXPECT_EQ(segments(), before);
}

TEST_F(BucketTrash, AFailedRemovalLeavesTheIndexChangedAndLaterObjectsStored) {
    FileId a = add(*bucket, pattern(10), "a", std::nullopt, clock);
    FileId b = add(*bucket, pattern(10), "b", std::nullopt, clock);
    FileId c = add(*bucket, pattern(10), "c", std::nullopt, clock);
    folder.store->fail_dels(obj_key(b), 1, Error(Error::Kind::Storage, "down"));
    EXPECT_EQ(error_in(block(bucket->delete_files({a, b, c}))).text(), "storage error: down");
    EXPECT_TRUE(block(bucket->all_entries()).empty());
    std::vector<std::string> left{obj_key(b), obj_key(c)};
    std::ranges::sort(left);
    EXPECT_EQ(keys_under(*folder.local, "obj/"), left);
}

TEST_F(BucketTrash, PurgeKeepsTheExactEdge) {
    auto ids = entries(4);
    at(0);
    ASSERT_TRUE(block(bucket->set_trashed({ids[0]}, true)));
    at(1);
    ASSERT_TRUE(block(bucket->set_trashed({ids[1]}, true)));
    at(2 + day);
    ASSERT_TRUE(block(bucket->set_trashed({ids[2]}, true)));
    // Now: 30 days and 1 s after the first, exactly 30 days after the
    // second, 29 days after the third.
    at(1 + 30 * day);
    EXPECT_EQ(block(bucket->purge_trash(30)).value(), 1u);
    EXPECT_EQ(ids_of(block(bucket->trash())), (std::vector{ids[2], ids[1]}));
    EXPECT_EQ(error_in(block(bucket->entry(ids[0]))).kind(), Error::Kind::NotFound);
    EXPECT_EQ(ids_of(block(bucket->files())), std::vector{ids[3]});
    EXPECT_EQ(block(bucket->purge_trash(0)).value(), 2u);
    EXPECT_EQ(block(bucket->purge_trash(std::numeric_limits<std::int64_t>::max())).value(), 0u);
    EXPECT_EQ(block(bucket->purge_trash(std::numeric_limits<std::int64_t>::min())).value(), 0u);
}

TEST_F(BucketTrash, EmptyTrashAndReadOnlyBuckets) {
    auto ids = entries(3);
    const auto before = segments();
    EXPECT_EQ(block(bucket->empty_trash()).value(), 0u);
    EXPECT_EQ(segments(), before);
    at(0);
    ASSERT_TRUE(block(bucket->set_trashed({ids[0], ids[1]}, true)));

    auto reader = fx.open_synced(folder.local, std::nullopt, clock).value();
    at(100 * day);
    const auto stored = keys_under(*folder.local, "");
    EXPECT_EQ(block(reader->purge_trash(30)).value(), 0u);
    EXPECT_EQ(error_in(block(reader->empty_trash())).text(), read_only);
    EXPECT_EQ(error_in(block(reader->set_trashed({ids[2]}, true))).text(), read_only);
    EXPECT_EQ(error_in(block(reader->delete_files({}))).text(), read_only);
    EXPECT_EQ(keys_under(*folder.local, ""), stored);
    EXPECT_EQ(block(reader->trash()).size(), 2u);

    EXPECT_EQ(block(bucket->empty_trash()).value(), 2u);
    EXPECT_EQ(ids_of(block(bucket->files())), std::vector{ids[2]});
    auto empty_reader = fx.open_synced(folder.local, std::nullopt, clock).value();
    EXPECT_EQ(error_in(block(empty_reader->empty_trash())).text(), read_only);
}

}  // namespace
}  // namespace tb::bucket::testkit::trash_test
