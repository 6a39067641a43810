/*
 * Runs buckets end to end over a local folder or an S3 test server and checks the text, kind or
 * code of the errors that come back. A bucket is opened from its signed manifest and a keyring,
 * and devices then learn of each other through numbered index segments that sync reads from the
 * store. Each bucket remembers the highest segment number seen per device, and the rollback checks
 * rest on that table. Tests arrange trouble by writing to or deleting from the store directly,
 * past the bucket. The verify tests also watch ranged reads through a hook on the store wrapper.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "bucket.hpp"
#include "bucket_helpers.hpp"
#include "s3.hpp"
#include "s3rver.hpp"
#include "checked.hpp"

using tb::testing::error_in;

// Inside testkit, whose helpers come first in lookup.
namespace tb::bucket::testkit::sync_test {
namespace {

namespace fs = std::filesystem;
using testing::BucketFixture;

Bytes bytes_of(std::string_view s) { return Bytes(s.begin(), s.end()); }

// ASSERT_TRUE needs a void function and returns from this helper alone, so after a failed put the
// calling test is marked failed but runs on.
void put(store::ObjectStore& s, std::string key, Bytes bytes) { ASSERT_TRUE(block(s.put(std::move(key), bytes))); }

std::string rollback(const DeviceId& d) {
    return "storage error: storage is missing index segments from device " + d.to_string() + " (possible rollback)";
}

// The cases also fix the order of the checks: with an empty keyring and a foreign owner together,
// the owner error is the one reported, so the manifest is judged before the keys.
TEST(BucketOpen, ChecksTheManifestThenTheKeys) {
    BucketFixture fx, other;
    // The signer and the bucket id are chosen separately, so a case can hold a manifest for the
    // right bucket with a valid signature by the wrong owner.
    auto signed_manifest = [&](const BucketFixture& by, const BucketId& id, Time at) {
        BucketManifest m;
        m.bucket_id = id;
        m.owner = by.identity().pub();
        m.created_at = at;
        m.sig = by.identity().sign(m.signing_bytes());
        return m;
    };
    const Time at = Time::from_unix(1'700'000'000, 120'000'000);
    struct Case {
        const char* what;
        std::function<void(store::ObjectStore&)> arrange;
        std::string text;  // empty: opens
        bool keys = true;
    };
    const Case cases[] = {
        {"no manifest", [](store::ObjectStore&) {}, "not found: bucket.json"},
        {"another bucket's manifest", [&](store::ObjectStore& s) { other.lay_out(s); },
         "invalid format: bucket id mismatch"},
        {"another owner, validly signed",
         [&](store::ObjectStore& s) { put(s, "bucket.json", bytes_of(signed_manifest(other, fx.id, at).to_json())); },
         "signature verification failed: bucket owner does not match the expected identity"},
        {"a changed creation time",
         [&](store::ObjectStore& s) {
             auto m = signed_manifest(fx, fx.id, at);
             // Moved by one second after signing, so the signature no longer covers the stored
             // time.
             m.created_at = Time::from_unix(1'700'000'001, 120'000'000);
             put(s, "bucket.json", bytes_of(m.to_json()));
         },
         "signature verification failed: bad signature"},
        {"keys reordered, not indented",
         [&](store::ObjectStore& s) {
             // Parsing and dumping sorts the keys by name and drops the indentation. The manifest
             // must still open, because the signature covers signing_bytes(), built from the
             // fields, and not the stored text.
             auto text = signed_manifest(fx, fx.id, at).to_json();
             put(s, "bucket.json", bytes_of(nlohmann::json::parse(text).dump()));
         },
         ""},
        {"no JSON", [&](store::ObjectStore& s) { put(s, "bucket.json", bytes_of("bucket")); }, "json error"},
        {"an empty keyring", [&](store::ObjectStore& s) { fx.lay_out(s); }, "permission denied: no bucket keys",
         false},
        {"an empty keyring and another owner",
         [&](store::ObjectStore& s) { put(s, "bucket.json", bytes_of(signed_manifest(other, fx.id, at).to_json())); },
         "signature verification failed: bucket owner does not match the expected identity", false},
    };
    for (const auto& c : cases) {
        // A new folder for each case, so no manifest or key is left over from the case before.
        Folder folder;
        c.arrange(*folder.local);
        index::Keyring ring;
        if (c.keys) ring.emplace(0, fx.key0);
        auto opened = block(Bucket::open(std::nullopt, folder.local, fx.id, fx.identity().pub(), ring));
        if (c.text.empty()) {
            EXPECT_TRUE(opened) << c.what << ": " << opened.error().text();
        } else {
            ASSERT_FALSE(opened) << c.what;
            // Compared by prefix because the JSON case lists just the start of its message; the
            // parser's own details may follow.
            EXPECT_TRUE(opened.error().text().starts_with(c.text)) << c.what << ": " << opened.error().text();
        }
    }
}

// Two devices of the owner on one store see each other's additions, trash
// changes and deletions after a sync.
void two_devices(std::shared_ptr<store::ObjectStore> store) {
    BucketFixture fx;
    fx.lay_out(*store);
    auto a = fx.open_synced(store, fx.writer()).value();
    auto b = fx.open_synced(store, fx.writer()).value();
    // Content is sealed in pieces of 1 MiB, so the first file takes four pieces, the last holding
    // 7 bytes.
    const Bytes one = pattern(3 * MiB + 7, 1), two = pattern(10, 2);
    FileId f1 = add(*a, one, "one.bin");
    FileId f2 = add(*b, two, "two.txt", Bytes{9, 9});
    // The count is of segments new to this device. Each side has already applied its own write, so
    // it takes in one segment from the other, and a further sync finds 0.
    EXPECT_EQ(block(a->sync()).value(), 1u);
    EXPECT_EQ(block(b->sync()).value(), 1u);
    EXPECT_EQ(block(a->sync()).value(), 0u);
    EXPECT_EQ(block(a->files()), block(b->files()));
    EXPECT_EQ(ids_of(block(a->files())).size(), 2u);
    // The range starts on the last byte of the third piece and runs past the end of the file. It
    // is cut to what exists: 1 byte of that piece plus the 7 of the fourth, 8 in all.
    EXPECT_EQ(block(b->read_range(f1, 3 * MiB - 1, 100)).value(), Bytes(one.end() - 8, one.end()));
    EXPECT_EQ(block(a->thumbnail(f2)).value(), (Bytes{9, 9}));

    ASSERT_TRUE(block(b->set_trashed({f1}, true)));
    EXPECT_EQ(block(a->sync()).value(), 1u);
    EXPECT_EQ(ids_of(block(a->trash())), std::vector{f1});
    EXPECT_EQ(ids_of(block(a->files())), std::vector{f2});

    // Device a deletes a file that b added: deletion is not tied to the device that wrote the
    // entry. The stored object goes too, as the listing below shows.
    ASSERT_TRUE(block(a->delete_files({f2})));
    EXPECT_EQ(block(b->sync()).value(), 1u);
    EXPECT_EQ(error_in(block(b->entry(f2))).text(), "not found: file " + f2.to_string());
    EXPECT_TRUE(block(b->files()).empty());
    EXPECT_TRUE(keys_under(*store, "obj/" + f2.to_string()).empty());

    ASSERT_TRUE(block(a->set_trashed({f1}, false)));
    EXPECT_EQ(block(b->sync()).value(), 1u);
    EXPECT_EQ(ids_of(block(b->files())), std::vector{f1});
    // By now a has written three segments (add, delete, restore) and b two (add, trash), and both
    // tables must hold both counts.
    EXPECT_EQ(block(b->seen()), block(a->seen()));
}

TEST(BucketSync, TwoDevicesOnALocalFolder) {
    testing::TempDir dir;
    two_devices(std::make_shared<store::LocalFs>(dir.path()));
}

TEST(BucketSync, TwoDevicesOnS3rver) {
    auto& s3 = testing::S3rver::shared();
    // The server is shared between tests, so a random prefix keeps this run's objects apart from
    // others.
    auto config = s3.config("bucket-sync-" + BucketId::random().to_string() + "/");
    two_devices(store::S3Store::direct(config).value());
}

TEST(BucketSync, StrayObjectsAreIgnoredAndMisnamedSegmentsRefused) {
    BucketFixture fx;
    Folder folder;
    fx.lay_out(*folder.local);
    auto a = fx.open_synced(folder.local, fx.writer()).value();
    add(*a, pattern(5));
    // Each call of writer() stands for another device, so `other` differs from the device that
    // wrote the segment.
    const DeviceId da = a->writer()->cert.device_id, other = fx.writer().cert.device_id;
    // Two kinds of stray: one directly under idx/, one inside a device's folder with a name that
    // is no number. Neither may stop a sync or show up in the seen table.
    put(*folder.local, "idx/notes.txt", bytes_of("hello"));
    put(*folder.local, "idx/" + other.to_string() + "/notes", bytes_of("hello"));
    auto r = fx.open_synced(folder.local, std::nullopt).value();
    EXPECT_EQ(block(r->files()).size(), 1u);
    EXPECT_EQ(block(r->seen()), (SeenTable{{da, 1}}));

    // The bytes are a valid, signed segment of device da; just the name claims another device. The
    // name has to agree with the signed content, or a segment could be passed off as another
    // device's.
    auto segment = block(folder.local->get(index::segment_key(da, 1))).value();
    const std::string misnamed = index::segment_key(other, 1);
    put(*folder.local, misnamed, segment);
    EXPECT_EQ(error_in(block(r->sync())).text(), "invalid format: segment " + misnamed + " has mismatched name");
    EXPECT_EQ(error_in(fx.open_synced(folder.local, std::nullopt)).text(),
              "invalid format: segment " + misnamed + " has mismatched name");
    ASSERT_TRUE(block(folder.local->del(misnamed)));
    // Here the name is well formed but the content is cut off, so the error comes from parsing and
    // not from the name check.
    put(*folder.local, index::segment_key(other, 1), bytes_of("{"));
    EXPECT_EQ(error_in(block(r->sync())).kind(), Error::Kind::Json);
}

TEST(BucketSync, RollbackIsReportedAgainstTheSeenTable) {
    BucketFixture fx;
    Folder folder;
    fx.lay_out(*folder.local);
    auto a = fx.open_synced(folder.local, fx.writer()).value();
    const DeviceId d = a->writer()->cert.device_id;
    FileId f = add(*a, pattern(5));
    // The add took number 1, and these four changes take 2 to 5: trashed on even numbers, restored
    // on odd ones.
    for (int i = 2; i <= 5; ++i) ASSERT_TRUE(block(a->set_trashed({f}, i % 2 == 0)));
    auto r = fx.open_synced(folder.local, std::nullopt).value();
    EXPECT_EQ(block(r->seen()), (SeenTable{{d, 5}}));

    const std::string fifth = index::segment_key(d, 5), third = index::segment_key(d, 3);
    auto kept = block(folder.local->get(fifth)).value();
    // The highest listed number falls to 4 while both tables remember 5. The device that wrote the
    // segment reports it as well as the reader.
    ASSERT_TRUE(block(folder.local->del(fifth)));
    EXPECT_EQ(error_in(block(r->sync())).text(), rollback(d));
    EXPECT_EQ(error_in(block(a->sync())).text(), rollback(d));
    put(*folder.local, fifth, kept);
    EXPECT_EQ(block(r->sync()).value(), 0u);
    // Only the highest number counts.
    ASSERT_TRUE(block(folder.local->del(third)));
    EXPECT_EQ(block(r->sync()).value(), 0u);

    // A remembered table survives a restart: a fresh opening raised to it.
    auto fresh = fx.open_synced(folder.local, std::nullopt).value();
    // set_seen raises and does not lower: 3 against the 5 already read leaves 5, and 9 replaces
    // it. With 9 remembered and 5 the highest listed, the next sync must fail.
    block(fresh->set_seen({{d, 3}}));
    EXPECT_EQ(block(fresh->seen()), (SeenTable{{d, 5}}));
    EXPECT_TRUE(block(fresh->sync()));
    block(fresh->set_seen({{d, 9}}));
    EXPECT_EQ(block(fresh->seen()), (SeenTable{{d, 9}}));
    EXPECT_EQ(error_in(block(fresh->sync())).text(), rollback(d));
    // A device known only from the table, with nothing listed at all.
    auto unknown = fx.writer().cert.device_id;
    // A third opening is needed because the table of `fresh` now holds 9 for d, which would
    // already fail the sync for the wrong device.
    auto third_open = fx.open_synced(folder.local, std::nullopt).value();
    block(third_open->set_seen({{unknown, 1}}));
    EXPECT_EQ(error_in(block(third_open->sync())).text(), rollback(unknown));
}

// The cut is by segment time and strict: a segment dated one nanosecond before the revocation
// counts, one dated exactly at it does not.
TEST(BucketSync, ARevokedDeviceKeepsWhatItWroteBeforeItsRevocation) {
    BucketFixture fx;
    Folder folder;
    fx.lay_out(*folder.local);
    const Time t = Time::from_unix(1'700'000'000);
    FixedClock clock(Time::from_unix(1'699'999'999, 999'999'999));
    auto d = fx.open_synced(folder.local, fx.writer(), clock).value();
    const DeviceId device = d->writer()->cert.device_id;
    FileId before = add(*d, pattern(5), "before");
    clock.set(t);
    FileId at = add(*d, pattern(5), "at");
    clock.set(t.plus_secs(60));
    add(*d, pattern(5), "after");
    // The revocation takes its time from the clock it is given, so it carries exactly t, the same
    // instant as the second file.
    FixedClock revoked_at(t);
    auto rev = keys::DeviceRevocation::create(fx.identity(), device, revoked_at);
    put(*folder.local, "rev/" + device.to_string(), bytes_of(json::to_text(rev)));

    auto r = fx.open_synced(folder.local, std::nullopt).value();
    EXPECT_EQ(ids_of(block(r->files())), std::vector{before});
    EXPECT_EQ(error_in(block(r->entry(at))).kind(), Error::Kind::NotFound);
    // The skipped segments still count as listed: no rollback.
    block(r->set_seen({{device, 3}}));
    EXPECT_EQ(block(r->sync()).value(), 0u);

    // A revocation the owner did not sign stops the sync.
    BucketFixture stranger;
    // It names the right device but is signed by a different identity. The object's name is no
    // device id either, yet it is still read and checked.
    auto forged = keys::DeviceRevocation::create(stranger.identity(), device, revoked_at);
    put(*folder.local, "rev/forged", bytes_of(json::to_text(forged)));
    EXPECT_EQ(error_in(block(r->sync())).kind(), Error::Kind::Signature);
    put(*folder.local, "rev/forged", bytes_of("not json"));
    EXPECT_EQ(error_in(block(r->sync())).kind(), Error::Kind::Json);
}

// Another device rotated the key: this one, opened before, can neither
// read the new segments nor go on sealing under the old key.
TEST(BucketSync, ANewerEpochIsMarkedForReopening) {
    BucketFixture fx;
    Folder folder;
    fx.lay_out(*folder.local);
    // Opened through the wrapper store and not the plain folder, so that uploads it starts are
    // recorded for the check near the end.
    auto old = fx.open_synced(folder.store, fx.writer()).value();
    FileId f0 = add(*old, pattern(5), "zero");
    Key32 key1 = Key32::random();
    fx.add_key(*folder.local, 1, key1);
    // With keys 0 and 1 in the ring the current epoch is the highest, 1. New segments are sealed
    // under it, while the file from epoch 0 stays readable through the old key.
    auto rotated = block(Bucket::open(fx.writer(), folder.local, fx.id, fx.identity().pub(),
                                      index::Keyring{{0, fx.key0}, {1, key1}}))
                       .value();
    EXPECT_EQ(block(rotated->read_range(f0, 0, 5)).value(), pattern(5));
    add(*rotated, pattern(6), "one");

    const std::string text = "permission denied: no bucket key for epoch 1";
    auto synced = block(old->sync());
    ASSERT_FALSE(synced);
    EXPECT_EQ(synced.error().text(), text);
    // The text names the epoch, but the code is what marks the case for reopening, so both are
    // held fixed here.
    EXPECT_EQ(synced.error().code(), "new_epoch");
    EXPECT_EQ(error_in(fx.open_synced(folder.local, std::nullopt)).code(), "new_epoch");

    // Taken before the refused writes and compared after them: a refusal must leave neither an
    // object nor a segment behind.
    const auto objects = keys_under(*folder.local, "obj/"), segments = keys_under(*folder.local, "idx/");
    auto added = block(old->add_bytes(crypto::SecretBytes(3), index::FileMeta::create("x", 3), std::nullopt));
    EXPECT_EQ(error_in(added).text(), text);
    EXPECT_EQ(error_in(added).code(), "new_epoch");
    auto trashed = block(old->set_trashed({f0}, true));
    EXPECT_EQ(error_in(trashed).code(), "new_epoch");
    testing::TempDir src;
    auto big = src.path() / "big.bin";
    ASSERT_TRUE(store::atomic_write(big, pattern(9 * MiB)));
    EXPECT_EQ(block(old->add_path(big, index::FileMeta::create("big.bin", 9 * MiB), std::nullopt, std::nullopt,
                                  nullptr))
                  .error()
                  .code(),
              "new_epoch");
    // The list of started uploads must stay empty too, so the epoch is checked before a large
    // file's upload begins, not when its segment is written.
    EXPECT_TRUE(folder.store->uploads_started().empty());
    EXPECT_EQ(keys_under(*folder.local, "obj/"), objects);
    EXPECT_EQ(keys_under(*folder.local, "idx/"), segments);
}

// One recorded ranged read, with equality so that whole sequences can be compared.
struct Range {
    std::string key;
    std::uint64_t offset, length;
    friend bool operator==(const Range&, const Range&) = default;
};

TEST(BucketVerify, ReportsEachBadFileInIdOrder) {
    BucketFixture fx;
    Folder folder;
    fx.lay_out(*folder.local);
    auto b = fx.open_synced(folder.store, fx.writer()).value();
    FileId good = add(*b, pattern(2 * MiB + 3), "good", Bytes{1});
    FileId empty = add(*b, Bytes{}, "empty");
    FileId flipped = add(*b, pattern(3 * MiB), "flipped");
    FileId thumbless = add(*b, pattern(10), "thumbless", Bytes{2});
    // The content follows a header of 148 bytes, and each sealed piece takes MiB + 16 bytes.
    // Skipping two pieces and 5 bytes more lands inside the third, so the damage shows only if
    // verify reads past the start of the file.
    testkit::flip(*folder.local, obj_key(flipped), 148 + 2 * (MiB + 16) + 5);
    ASSERT_TRUE(block(folder.local->del(thumb_key(thumbless))));

    std::vector<Range> reads;
    // Returning an empty optional lets the real read go ahead; the hook just takes notes.
    folder.store->on_get_range([&](const std::string& key, std::uint64_t o, std::uint64_t l) {
        reads.push_back({key, o, l});
        return std::optional<Error>{};
    });
    auto report = block(b->verify());
    EXPECT_EQ(report.ok, 2u);
    std::vector<std::pair<FileId, std::string>> failed = {
        {flipped, "decryption failed or data was tampered with"},
        {thumbless, "not found: thm/" + thumbless.to_string()},
    };
    // File ids are random, so the order of the two failures differs from run to run and the
    // expected list has to be sorted by id bytes as well.
    std::ranges::sort(failed, {}, [](const auto& p) { return p.first.bytes; });
    EXPECT_EQ(report.failed, failed);
    // The empty file's header is read for its length, its content never.
    EXPECT_EQ(std::ranges::count(reads, obj_key(empty), &Range::key), 1);
}

TEST(BucketVerify, ReadsInPiecesAndEndsWhenAnObjectShrinksUnderIt) {
    BucketFixture fx;
    Folder folder;
    fx.lay_out(*folder.local);
    auto b = fx.open_synced(folder.store, fx.writer()).value();
    FileId big = add(*b, pattern(20 * MiB), "big");
    FileId other = add(*b, pattern(100), "other");
    std::vector<Range> reads;
    bool cut = false;
    folder.store->on_get_range([&](const std::string& key, std::uint64_t o, std::uint64_t l) {
        if (key == obj_key(big)) reads.push_back({key, o, l});
        // The file is shortened just before its first content read, leaving 4 sealed pieces where
        // verify is about to ask for 8. The header, below offset 148, is left whole.
        if (cut && key == obj_key(big) && o >= 148)
            fs::resize_file(folder.dir.path() / key, 148 + 4 * (MiB + 16));
        return std::optional<Error>{};
    });
    auto report = block(b->verify());
    EXPECT_EQ(report.ok, 2u);
    const std::uint64_t sealed = MiB + 16;
    // Twenty sealed pieces are fetched 8 at a time: 8, 8 and the remaining 4, after one read of
    // the header.
    EXPECT_EQ(reads, (std::vector<Range>{{obj_key(big), 0, 148},
                                         {obj_key(big), 148, 8 * sealed},
                                         {obj_key(big), 148 + 8 * sealed, 8 * sealed},
                                         {obj_key(big), 148 + 16 * sealed, 4 * sealed}}));
    reads.clear();
    cut = true;
    report = block(b->verify());
    EXPECT_EQ(report.ok, 1u);
    ASSERT_EQ(report.failed.size(), 1u);
    EXPECT_EQ(report.failed[0], std::pair(big, "storage error: short read of " + obj_key(big)));
    // The single read is the first content request: the header is not fetched again on this second
    // pass, and verify gives up on the file after the short read while the other file still counts
    // as ok.
    EXPECT_EQ(reads.size(), 1u);
    (void)other;
}

}  // namespace
}  // namespace tb::bucket::testkit::sync_test
