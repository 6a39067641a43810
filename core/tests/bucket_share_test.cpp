#include <gtest/gtest.h>

#include "bucket_helpers.hpp"
#include "format.hpp"

namespace tb::bucket {
namespace {

using namespace testkit;

struct Rotation : ::testing::Test {
    Folder f;
    testing::BucketFixture fx;
    std::shared_ptr<Bucket> b;

    void SetUp() override {
        fx.lay_out(*f.store);
        b = fx.open_synced(f.store, fx.writer()).value();
    }
    // `n` index entries without stored objects, some of them trashed, and
    // the file key of each.
    std::map<FileId, Key32> seed_entries(std::size_t n) {
        std::map<FileId, Key32> out;
        std::vector<index::Op> ops;
        for (std::size_t i = 0; i < n; ++i) {
            FileId id = FileId::random();
            Key32 fk = Key32::random();
            ops.push_back(index::Op::Add{id, index::FileMeta::create("f" + std::to_string(i), 10), 0,
                                         crypto::wrap_key(fx.key0, fk, format::fk_aad(id, fx.id, 0))});
            if (i % 7 == 0) ops.push_back(index::Op::Update{id, {}, {}, true});
            out.emplace(id, std::move(fk));
        }
        for (std::size_t at = 0; at < ops.size(); at += ops_per_segment) {
            std::vector<index::Op> batch(ops.begin() + std::ptrdiff_t(at),
                                         ops.begin() + std::ptrdiff_t(std::min(ops.size(), at + ops_per_segment)));
            EXPECT_TRUE(block(b->write_ops(std::move(batch))));
        }
        return out;
    }
    // Segments written from `first` on, with the key ring after rotation.
    std::vector<index::SegmentBody> segments_since(std::size_t first) {
        auto all = bodies(*f.store, fx, b->keys());
        std::erase_if(all, [&](const index::SegmentBody& s) { return s.seq < first; });
        std::ranges::sort(all, {}, &index::SegmentBody::seq);
        return all;
    }
};

TEST_F(Rotation, RewrapsEveryEntryInBatchesUnderANewEpoch) {
    auto fks = seed_entries(1201);
    auto before = keys_under(*f.store, "idx/").size();
    auto n = block(b->rotate(fx.master));
    ASSERT_TRUE(n) << n.error().text();
    EXPECT_EQ(*n, 1u);
    EXPECT_EQ(b->current_epoch(), 1u);

    auto wrapped = block(f.store->get("keys/1")).value();
    Key32 k = crypto::unwrap_key(fx.master.bucket_wrap_key(), wrapped, bucket_key_aad(fx.id, 1)).value();
    EXPECT_EQ(k, b->keys().at(1));

    auto written = segments_since(before + 1);
    ASSERT_EQ(written.size(), 3u);
    std::vector<std::size_t> sizes;
    std::size_t checked = 0;
    for (const auto& s : written) {
        sizes.push_back(s.ops.size());
        for (const auto& op : s.ops) {
            const auto& r = std::get<index::Op::Rewrap>(op.v);
            EXPECT_EQ(r.epoch, 1u);
            auto fk = crypto::unwrap_key(k, r.wrapped_fk, format::fk_aad(r.file_id, fx.id, 1));
            ASSERT_TRUE(fk);
            EXPECT_EQ(*fk, fks.at(r.file_id));
            ++checked;
        }
    }
    EXPECT_EQ(sizes, (std::vector<std::size_t>{500, 500, 201}));
    EXPECT_EQ(checked, 1201u);
    for (const auto& e : block(b->all_entries())) EXPECT_EQ(e.epoch, 1u);

    // The owner opens it again from the store with both keys.
    auto ring = block(Bucket::load_owner_keyring(f.store, fx.id, fx.master)).value();
    EXPECT_EQ(ring.size(), 2u);
    auto again = block(Bucket::open(fx.writer(), f.store, fx.id, fx.identity().pub(), ring));
    ASSERT_TRUE(again) << again.error().text();
    EXPECT_EQ(block((*again)->all_entries()).size(), 1201u);
}

TEST_F(Rotation, EmptyBucketWritesOneDeleteOfTheZeroId) {
    auto before = keys_under(*f.store, "idx/").size();
    ASSERT_TRUE(block(b->rotate(fx.master)));
    auto written = segments_since(before + 1);
    ASSERT_EQ(written.size(), 1u);
    ASSERT_EQ(written[0].ops.size(), 1u);
    EXPECT_EQ(std::get<index::Op::Delete>(written[0].ops[0].v).file_id, FileId{});
    EXPECT_TRUE(block(f.store->head("keys/1")).value());
    // Files added afterwards use the new key and still read back.
    auto file = add(*b, pattern(100));
    EXPECT_EQ(block(b->entry(file)).value().epoch, 1u);
    EXPECT_EQ(block(b->read_range(file, 0, 100)).value(), pattern(100));
}

TEST_F(Rotation, RefusesWithoutWriterOrKey) {
    auto reader = fx.open(f.store, false);
    auto r = block(reader->rotate(fx.master));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "permission denied: this bucket is read-only on this device");
    EXPECT_FALSE(block(f.store->head("keys/1")).value());

    // An entry sealed under an epoch this instance lacks.
    FileId id = FileId::random();
    ASSERT_TRUE(block(b->write_ops({index::Op::Add{id, index::FileMeta::create("x", 1), 7, crypto::Bytes(72, 1)}})));
    auto missing = block(b->rotate(fx.master));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().text(), "permission denied: missing epoch key");

    // A failing key put stops before any segment is written.
    Folder g;
    fx.lay_out(*g.store);
    auto fresh = fx.open_synced(g.store, fx.writer()).value();
    auto segs = keys_under(*g.store, "idx/").size();
    g.store->fail_puts("keys/", 1, Error(Error::Kind::Storage, "full"));
    EXPECT_FALSE(block(fresh->rotate(fx.master)));
    EXPECT_EQ(keys_under(*g.store, "idx/").size(), segs);
    EXPECT_EQ(fresh->current_epoch(), 0u);
}

TEST_F(Rotation, ImportCopiesWhatIsMissingOnce) {
    auto file = add(*b, pattern(300), "a.bin", Bytes{1, 2, 3});
    Folder dest;
    fx.lay_out(*dest.store);
    auto target = fx.open_synced(dest.store, fx.writer()).value();
    auto n = block(target->import_from(f.store));
    ASSERT_TRUE(n) << n.error().text();
    EXPECT_EQ(*n, 3u);  // obj, thm, one segment
    ASSERT_TRUE(block(target->sync()));
    EXPECT_EQ(block(target->read_range(file, 0, 300)).value(), pattern(300));
    EXPECT_EQ(block(target->import_from(f.store)).value(), 0u);
}

// Files past one part are copied in parts; a failure before the segments
// takes back every object the import stored, so the next import starts
// clean and the bucket never holds an object no listing shows.
TEST_F(Rotation, ImportCopiesLargeFilesInPartsAndAFailedOneLeavesNothing) {
    testing::TempDir in;
    const Bytes large = pattern(17 * MiB + 3, 4);
    FileId big = add_large(*b, large, in.path());
    FileId small = add(*b, pattern(10), "small.bin", Bytes{1, 2});
    Folder dest;
    fx.lay_out(*dest.store);
    auto target = fx.open_synced(dest.store, fx.writer()).value();
    dest.store->fail_puts("thm/", 1, Error(Error::Kind::Storage, "full"));
    auto failed = block(target->import_from(f.store));
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().text(), "storage error: full");
    EXPECT_TRUE(keys_under(*dest.store, "obj/").empty());
    EXPECT_TRUE(keys_under(*dest.store, "thm/").empty());
    EXPECT_TRUE(keys_under(*dest.store, "idx/").empty());
    EXPECT_EQ(dest.store->parts_sent(), (std::vector<std::uint16_t>{1, 2, 3}));

    auto n = block(target->import_from(f.store));
    ASSERT_TRUE(n) << n.error().text();
    EXPECT_EQ(*n, 5u);  // two files, one thumbnail, two segments
    ASSERT_TRUE(block(target->sync()));
    EXPECT_EQ(block(target->read_all(big)).value(), large);
    EXPECT_EQ(block(target->read_all(small)).value(), pattern(10));
}

// A failure storing the first segment leaves no object the import stored:
// no segment names them.
TEST_F(Rotation, ImportWhoseFirstSegmentFailsLeavesNothing) {
    FileId small = add(*b, pattern(10), "small.bin", Bytes{1, 2});
    Folder dest;
    fx.lay_out(*dest.store);
    auto target = fx.open_synced(dest.store, fx.writer()).value();
    const auto before = keys_under(*dest.store, "");
    dest.store->fail_puts("idx/", 1, Error(Error::Kind::Storage, "full"));
    auto failed = block(target->import_from(f.store));
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().text(), "storage error: full");
    EXPECT_EQ(keys_under(*dest.store, ""), before);

    auto n = block(target->import_from(f.store));
    ASSERT_TRUE(n) << n.error().text();
    ASSERT_TRUE(block(target->sync()));
    EXPECT_EQ(block(target->read_all(small)).value(), pattern(10));
}

TEST_F(Rotation, ImportRefusesASegmentOfAnotherBucket) {
    // A source holding a valid file and a segment signed by someone else.
    Folder src;
    testing::BucketFixture stranger;
    stranger.id = fx.id;
    stranger.lay_out(*src.store);
    auto theirs = stranger.open_synced(src.store, stranger.writer()).value();
    add(*theirs, pattern(10));
    auto r = block(b->import_from(src.store));
    ASSERT_FALSE(r);
    EXPECT_TRUE(keys_under(*f.store, "idx/").empty());
    // Segments are checked before any file is copied.
    EXPECT_TRUE(keys_under(*f.store, "obj/").empty());
    // The bucket still syncs: nothing unreadable landed in its index.
    EXPECT_TRUE(block(b->sync()));
}

}  // namespace
}  // namespace tb::bucket
