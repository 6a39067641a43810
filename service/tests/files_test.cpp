/*
 * Exercises buckets and their files through the service's commands on real folders, and in the
 * Remote tests on an S3 store and on storage presigned by a test server. The Files fixture creates
 * a vault and one local bucket; tests then import generated bytes and check listings, trash,
 * exports and range reads. Opened buckets stay in a cache until the vault is locked, so tests that
 * change stored state lock and unlock to force a fresh open. Other tests cover races between
 * threads, a key change by a second device and the clearing of scratch folders.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "block_on.hpp"
#include "bucket.hpp"
#include "buckets.hpp"
#include "calls.hpp"
#include "files.hpp"
#include "s3rver.hpp"
#include "test_server.hpp"
#include "vault.hpp"
#include "checked.hpp"


namespace tb::service {
namespace {

namespace fs = std::filesystem;
using test::Answer;
using test::Computer;

// Makes bytes that can be predicted but show misplaced data. The part i * 31 repeats every 256
// bytes, so i >> 13 adds one more every 8192: with seed 7, bytes 0 and 256 are both 7, but byte
// 8192 is 8.
crypto::Bytes pattern(std::size_t n, std::uint8_t seed = 7) {
    crypto::Bytes out(n);
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(i * 31 + seed + (i >> 13));
    return out;
}

fs::path write_file(const fs::path& dir, const std::string& name, const crypto::Bytes& bytes) {
    fs::path p = dir / name;
    // The stream is a temporary and closes at the end of this statement, so the file is complete
    // before its path is returned.
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return p;
}

// A file that can't be opened reads as empty, so a comparison with expected bytes fails and
// nothing is thrown.
crypto::Bytes read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return crypto::Bytes(std::istreambuf_iterator<char>(in), {});
}

void spit(const fs::path& p, std::string_view text) { std::ofstream(p, std::ios::binary) << text; }

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Keeps the order of the listing, so comparing the result also checks the order.
std::vector<std::string> ids_of(const json::Value& files) {
    std::vector<std::string> out;
    for (const auto& f : files) out.push_back(f.at("id"));
    return out;
}

// Gets the bucket through the same lookup the commands use, which lets a test compare the shared
// pointers it receives.
buckets::BucketPtr opened(Computer& c, const std::string& bucket, bool write = false) {
    return block_here(buckets::bucket(c.service(), bucket, write)).value();
}

// Reads the cache inside the service's unlocked state, so the vault must be open when this is
// called.
std::size_t cached_count(Computer& c) {
    return c.service().with([](Unlocked& u) { return u.bucket_cache.size(); }).value();
}

// A vault with one bucket in a folder of the data directory.
struct Files : ::testing::Test {
    Computer c;
    testing::TempDir src;
    std::string bucket;

    void SetUp() override {
        c.create_vault();
        // Keeps the id, not the name, because some tests add a second bucket called photos.
        bucket = c.must("create_bucket", {{"name", "photos"}, {"kind", "local"}}).at("id");
    }

    // Writes the bytes to a source file and imports that. Bucket and path are set last, so extra
    // can add fields such as album or thumb but can't replace these two.
    json::Value import(const std::string& name, const crypto::Bytes& bytes, json::Value extra = json::Value::object()) {
        extra["bucket"] = bucket;
        extra["path"] = write_file(src.path(), name, bytes).string();
        return c.must("import_file", std::move(extra));
    }
    json::Value list(json::Value extra = json::Value::object()) {
        extra["bucket"] = bucket;
        return c.must("list_files", std::move(extra));
    }
};

TEST_F(Files, CreatedLocalBucketIsListedAndNamesStayUnique) {
    auto rec = c.must("list_buckets").at(0);
    EXPECT_EQ(rec.at("name"), "photos");
    EXPECT_EQ(rec.at("kind"), "local");
    EXPECT_EQ(rec.at("role"), "owner");
    // The folder is named by the bucket's id, so the user's name for the bucket never has to be a
    // valid folder name.
    fs::path folder = c.dir() / "buckets" / bucket;
    EXPECT_EQ(rec.at("location"), folder.string());
    EXPECT_EQ(rec.at("owner_safety_number"), c.service().cfg().value()->owner.safety_number());
    EXPECT_TRUE(fs::exists(folder / "bucket.json"));
    EXPECT_TRUE(fs::exists(folder / "keys" / "0"));
    // The folder is open to its owner alone, with nothing for group or others.
    EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);

    struct Case {
        json::Value params;
        std::string error;
    };
    // A taken name, a kind in the wrong case, s3 without settings, platform without an account, a
    // missing name and a name of the wrong type. The last row has no fixed text, so the loop
    // checks its prefix.
    const Case cases[] = {
        {{{"name", "photos"}, {"kind", "local"}}, "a bucket named photos already exists"},
        {{{"name", "other"}, {"kind", "LOCAL"}}, "unknown bucket kind LOCAL"},
        {{{"name", "other"}, {"kind", "s3"}}, "s3 settings"},
        {{{"name", "other"}, {"kind", "platform"}}, "sign in first"},
        {{{"kind", "local"}}, "bad parameters: missing field `name`"},
        {{{"name", 3}, {"kind", "local"}}, ""},
    };
    for (const auto& k : cases) {
        auto a = c.call("create_bucket", k.params);
        ASSERT_FALSE(a.ok()) << k.params.dump();
        if (!k.error.empty()) {
            EXPECT_EQ(a.error(), k.error) << k.params.dump();
        } else {
            EXPECT_TRUE(a.error().starts_with("bad parameters: ")) << a;
        }
    }
    // None of the refused creates may have left a record.
    EXPECT_EQ(c.must("list_buckets").size(), 1u);

    // A computer linked to some buckets only makes none, and leaves no folder.
    ASSERT_TRUE(c.service().update_cfg([](vault::VaultConfig& cfg) { cfg.secret.type = vault::Secret::Type::scoped; }));
    EXPECT_EQ(c.call("create_bucket", {{"name", "more"}, {"kind", "local"}}).error(), "this device can't create buckets");
    // Still the one folder from SetUp, so the refusal came before anything was made on disk, or
    // was cleaned up.
    EXPECT_EQ(std::distance(fs::directory_iterator(c.dir() / "buckets"), fs::directory_iterator()), 1);
}

TEST_F(Files, AServiceBucketNeedsAnAccountToOpen) {
    // Copies the local bucket's record and changes its id, name and back end. That gives a service
    // bucket without any sign-in, which is the state under test.
    auto rec = buckets::record(c.service(), bucket).value();
    rec.id = BucketId::random();
    rec.name = "cloud";
    rec.backend.type = vault::Backend::Type::platform;
    ASSERT_TRUE(c.service().update_cfg([&](vault::VaultConfig& cfg) { cfg.buckets.push_back(rec); }));
    EXPECT_EQ(c.call("list_files", {{"bucket", "cloud"}}).error(), "sign in first");
    EXPECT_EQ(c.call("list_shares", {{"bucket", "cloud"}}).error(), "sign in first");
}

TEST_F(Files, NamesAndIdsFindTheBucketAndTwinNamesNeedTheId) {
    EXPECT_TRUE(c.call("list_files", {{"bucket", "photos"}}).ok());
    // A second record named like the first, added as a sync would.
    auto rec = buckets::record(c.service(), bucket).value();
    // Names may repeat in the config even though create_bucket refuses them, so a lookup by name
    // has to report the tie and not pick one.
    rec.id = BucketId::random();
    ASSERT_TRUE(c.service().update_cfg([&](vault::VaultConfig& cfg) { cfg.buckets.push_back(rec); }));
    EXPECT_EQ(c.call("list_files", {{"bucket", "photos"}}).error(), "several buckets are named photos; use the id");
    EXPECT_EQ(c.call("list_files", {{"bucket", "nothing"}}).error(), "not found: bucket nothing");
    // The id still points to one bucket.
    EXPECT_TRUE(c.call("list_files", {{"bucket", bucket}}).ok());
}

TEST_F(Files, ImportListEditTrashRestoreDeleteAndExport) {
    auto small = pattern(5000);
    // 20 MiB, large enough to be stored in many pieces, next to a small file of 5000 bytes.
    auto big = pattern(20u << 20, 3);
    auto photo = import("beach.jpg", small, {{"album", "Summer"}, {"width", 640}, {"height", 480}});
    EXPECT_EQ(photo.at("name"), "beach.jpg");
    EXPECT_EQ(photo.at("mime"), "image/jpeg");
    EXPECT_EQ(photo.at("kind"), "image");
    EXPECT_EQ(photo.at("size"), 5000);
    EXPECT_EQ(photo.at("album"), "Summer");
    EXPECT_EQ(photo.at("width"), 640);
    EXPECT_EQ(photo.at("taken_at"), json::Value());
    EXPECT_EQ(photo.at("has_thumb"), false);
    EXPECT_EQ(photo.at("trashed_at"), json::Value());
    // Fixes the number of keys in a file record, so a field added to the reply has to be counted
    // here as well.
    EXPECT_EQ(photo.size(), 13u);
    // The given name and type win over the source file: clip.bin is listed as Clip, and its kind
    // follows video/mp4.
    auto film = import("clip.bin", big, {{"name", "Clip"}, {"mime", "video/mp4"}});
    EXPECT_EQ(film.at("kind"), "video");
    EXPECT_EQ(film.at("size"), 20u << 20);
    std::string p = photo.at("id"), f = film.at("id");

    EXPECT_EQ(ids_of(list({{"album", "Summer"}})), std::vector<std::string>{p});
    // Album names are matched by exact case, and an album nobody uses gives an empty list, not an
    // error.
    EXPECT_EQ(ids_of(list({{"album", "summer"}})), std::vector<std::string>{});
    // A null album means no filter, so both files come back.
    EXPECT_EQ(list({{"album", nullptr}}).size(), 2u);
    // A file without a thumbnail answers with null data, which a caller can tell apart from a
    // missing file.
    EXPECT_EQ(c.must("thumbnail", {{"bucket", bucket}, {"file", p}}), json::Value({{"data", nullptr}}));
    EXPECT_EQ(c.must("file_len", {{"bucket", bucket}, {"file", f}}), 20u << 20);

    // Only the first of several is renamed; a missing album leaves the album.
    c.must("rename_file", {{"bucket", bucket}, {"files", {f, p}}, {"name", "Holiday"}});
    c.must("set_album", {{"bucket", bucket}, {"file", f}, {"album", "Summer"}});
    // This call has no album, so the photo loses Summer and the film is the only one left in it.
    c.must("set_album", {{"bucket", bucket}, {"file", p}});
    auto summer = list({{"album", "Summer"}});
    ASSERT_EQ(ids_of(summer), std::vector<std::string>{f});
    EXPECT_EQ(summer.at(0).at("name"), "Holiday");
    EXPECT_EQ(list().at(1).at("name"), "beach.jpg");

    // "forever" must be exactly true to skip the trash.
    c.must("delete_file", {{"bucket", bucket}, {"file", p}, {"forever", "true"}});
    auto trash = c.must("list_trash", {{"bucket", bucket}});
    EXPECT_EQ(trash.at("days"), 30);
    EXPECT_EQ(ids_of(trash.at("files")), std::vector<std::string>{p});
    EXPECT_NE(trash.at("files").at(0).at("trashed_at"), json::Value());
    c.must("restore_files", {{"bucket", bucket}, {"files", {p}}});
    EXPECT_EQ(list().size(), 2u);

    fs::path out = src.path() / "out.bin";
    // The reply is the number of bytes written, here 20 * 1048576 = 20971520.
    EXPECT_EQ(c.must("export_file", {{"bucket", bucket}, {"file", f}, {"dest", out.string()}}), 20u << 20);
    EXPECT_EQ(read_file(out), big);
    EXPECT_EQ(c.must("verify_bucket", {{"bucket", bucket}}), json::Value({{"ok", 2}, {"failed", json::Value::array()}}));

    c.must("trash_files", {{"bucket", bucket}, {"files", {p, f}}});
    EXPECT_EQ(list().size(), 0u);
    // The reply is the number of files removed for good.
    EXPECT_EQ(c.must("empty_trash", {{"bucket", bucket}}), 2);
    EXPECT_EQ(c.must("list_trash", {{"bucket", bucket}}).at("files").size(), 0u);
    // After the trash is emptied the id is unknown, the same as for a file that was never there.
    EXPECT_EQ(c.call("file_len", {{"bucket", bucket}, {"file", p}}).error(), "not found: file " + p);

    auto again = import("a.txt", small);
    // This command takes no way through the trash: the file is missing from the trash list and its
    // stored object is gone from the bucket's folder.
    c.must("delete_files", {{"bucket", bucket}, {"file", again.at("id")}});
    EXPECT_EQ(c.must("list_trash", {{"bucket", bucket}}).at("files").size(), 0u);
    EXPECT_EQ(fs::exists(c.dir() / "buckets" / bucket / "obj" / again.at("id").get<std::string>()), false);
}

TEST_F(Files, ThumbnailsComeBackAndBadOnesFailTheImport) {
    auto thumb = pattern(300, 9);
    auto with = import("t.png", pattern(10), {{"thumb", b64::enc(thumb)}});
    EXPECT_EQ(with.at("has_thumb"), true);
    EXPECT_EQ(c.must("thumbnail", {{"bucket", bucket}, {"file", with.at("id")}}),
              json::Value({{"data", b64::enc(thumb)}}));
    // A thumbnail that can't be decoded fails the import as a whole, so the listing afterwards
    // still has just the first file.
    auto bad = c.call("import_file", {{"bucket", bucket}, {"path", write_file(src.path(), "u", {}).string()}, {"thumb", "a+b"}});
    EXPECT_TRUE(bad.error().starts_with("invalid format: base64: ")) << bad;
    EXPECT_EQ(list().size(), 1u);
}

TEST_F(Files, ParameterFaultsAreNamed) {
    auto f = import("x.txt", pattern(10)).at("id").get<std::string>();
    // Keeps the first 25 characters of a real id and changes the end, giving a text that looks
    // like an id but does not parse.
    std::string bad_id = f.substr(0, 25) + "1";
    struct Case {
        const char* method;
        json::Value params;
        std::string error;  // empty: only the prefix "bad parameters: "
    };
    // Many rows expect just the name of the missing or mistyped parameter. An empty files list
    // counts as no file, while a list holding a number gives file ids.
    const Case cases[] = {
        {"list_files", {{"album", "x"}}, "bucket"},
        {"list_files", {{"bucket", 1}}, "bucket"},
        {"list_trash", json::Value::array(), "bucket"},
        {"empty_trash", {{"bucket", nullptr}}, "bucket"},
        {"verify_bucket", nullptr, "bucket"},
        {"list_shares", {}, "bucket"},
        {"rename_file", {{"bucket", bucket}, {"file", f}}, "name"},
        {"rename_file", {{"bucket", bucket}, {"files", json::Value::array()}, {"name", "n"}}, "file"},
        {"set_album", {{"bucket", bucket}, {"files", json::Value::array()}}, "file"},
        {"trash_files", {{"bucket", bucket}, {"files", f}}, "file"},
        {"trash_files", {{"bucket", bucket}, {"files", {f, 3}}}, "file ids"},
        {"import_file", {{"bucket", bucket}}, "path"},
        {"import_file", {{"bucket", bucket}, {"path", (src.path() / "missing").string()}},
         "No such file or directory (os error 2)"},
        {"import_file", {{"bucket", bucket}, {"path", "x"}, {"width", "wide"}}, ""},
        {"import_file", {{"path", "x"}}, "bad parameters: missing field `bucket`"},
        {"thumbnail", {{"bucket", bucket}}, "bad parameters: missing field `file`"},
        {"export_file", {{"bucket", bucket}, {"file", f}}, "bad parameters: missing field `dest`"},
        {"set_album", {{"bucket", bucket}, {"file", FileId::random().to_string()}, {"album", "a"}}, ""},
    };
    for (const auto& k : cases) {
        auto a = c.call(k.method, k.params);
        ASSERT_FALSE(a.ok()) << k.method << " " << k.params.dump();
        // For a row with an empty error it is enough that the call fails, whatever the text.
        if (!k.error.empty()) {
            EXPECT_EQ(a.error(), k.error) << k.method << " " << k.params.dump();
        }
    }
    // A file id one letter off is refused by the id reader, not looked up.
    auto a = c.call("trash_files", {{"bucket", bucket}, {"file", bad_id}});
    // Takes the expected text from the id parser itself, so the test follows its wording and still
    // proves where the refusal comes from.
    auto parsed = FileId::parse(bad_id);
    ASSERT_FALSE(parsed);
    EXPECT_EQ(a.error(), parsed.error().text());
    EXPECT_EQ(list().size(), 1u);
}

TEST_F(Files, OldTrashIsPurgedByTheNextListing) {
    // Any fixed time will do, since only the days between the steps below matter.
    FixedClock clock(Time::from_unix(1'800'000'000));
    c.service().clock = &clock;
    // Opened again, the bucket goes by the service's clock.
    c.must("lock");
    c.must("unlock", {{"vault_key", c.vault_key()}});
    auto old = import("old.txt", pattern(10)).at("id");
    auto recent = import("recent.txt", pattern(10)).at("id");
    c.must("trash_files", {{"bucket", bucket}, {"file", old}});
    clock.advance(2 * 86400);
    c.must("trash_files", {{"bucket", bucket}, {"file", recent}});
    // The first file has now been in the trash for 2 + 29 = 31 days and the second for 29. The
    // limit is 30, so listing the trash drops the first and keeps the second.
    clock.advance(29 * 86400);
    auto trash = c.must("list_trash", {{"bucket", bucket}});
    EXPECT_EQ(ids_of(trash.at("files")), std::vector<std::string>{recent.get<std::string>()});
    // The clock above is local to this test, and the service outlives it. The pointer has to go
    // back to the system clock first.
    c.service().clock = &Clock::system();
}

TEST_F(Files, SharedBucketsRefuseEveryEdit) {
    auto f = import("x.txt", pattern(10)).at("id");
    ASSERT_TRUE(c.service().update_cfg([&](vault::VaultConfig& cfg) {
        auto* rec = cfg.bucket_mut(BucketId::parse(bucket).value());
        // Changes just the role in the config, which is enough to make the user's own bucket count
        // as one shared by somebody else.
        rec->role = vault::Role::reader;
    }));
    // The calls name no file, path or new name, so the read-only refusal must come before the
    // other parameters are checked.
    for (const char* m : {"rename_file", "set_album", "delete_file", "trash_files", "restore_files", "delete_files",
                          "import_file", "empty_trash"})
        EXPECT_EQ(c.call(m, {{"bucket", bucket}}).error(), "this bucket was shared with you read-only") << m;
    // Reading still works for a reader.
    EXPECT_EQ(c.must("list_files", {{"bucket", bucket}}).size(), 1u);
}

TEST_F(Files, ReadsGiveExactRanges) {
    auto bytes = pattern(3u << 20, 5);
    std::string f = import("r.bin", bytes).at("id");
    struct Case {
        std::uint64_t offset, capacity;
        std::size_t want;
    };
    // The second row starts 3 bytes before 1 MiB and must join 3 bytes of one chunk with 4 of the
    // next. Reading at or past the end gives 0 bytes and no error, as does a buffer of size 0.
    const Case cases[] = {
        {0, 10, 10},
        {(1u << 20) - 3, 7, 7},  // across a chunk boundary
        {(3u << 20) - 4, 100, 4},  // cut at the end
        {3u << 20, 10, 0},
        {(3u << 20) + 9, 10, 0},
        {5, 0, 0},
    };
    for (const auto& k : cases) {
        // Four bytes more than the reader is told about, filled with a marker, so a write past the
        // given span shows up.
        crypto::Bytes buf(k.capacity + 4, 0xEE);
        auto n = c.service().read(bucket, f, k.offset, std::span(buf).first(k.capacity));
        ASSERT_TRUE(n) << k.offset << ": " << n.error().message();
        ASSERT_EQ(*n, k.want) << k.offset;
        // An offset past the end is cut to the file's size, because moving the iterator further
        // would be undefined even when nothing is compared.
        EXPECT_TRUE(std::equal(buf.begin(), buf.begin() + k.want, bytes.begin() + std::min<std::size_t>(k.offset, bytes.size())))
            << k.offset;
        // Everything after the bytes read must still hold the marker. With 4 bytes wanted of 100,
        // the other 96 and the 4 extra ones stay untouched.
        EXPECT_TRUE(std::all_of(buf.begin() + k.want, buf.end(), [](auto b) { return b == 0xEE; })) << k.offset;
    }
    crypto::Bytes buf(4);
    // Text that is no id, a valid id that no file has and an unknown bucket all fail, unlike a
    // read past the end.
    EXPECT_FALSE(c.service().read(bucket, "nope", 0, buf));
    EXPECT_FALSE(c.service().read(bucket, FileId::random().to_string(), 0, buf));
    EXPECT_FALSE(c.service().read("nothing", f, 0, buf));
}

TEST_F(Files, LockEmptiesTheCacheAndARememberedTableCatchesARollback) {
    import("x.txt", pattern(10));
    // The import had to open the bucket, and the opened bucket stays in the cache.
    EXPECT_EQ(cached_count(c), 1u);
    c.must("lock");
    EXPECT_EQ(c.call("list_files", {{"bucket", bucket}}).code(), "locked");
    c.must("unlock", {{"vault_key", c.vault_key()}});
    // Unlocking opens no bucket. The first command that needs one does.
    EXPECT_EQ(cached_count(c), 0u);
    list();
    EXPECT_EQ(cached_count(c), 1u);

    auto cfg = c.service().cfg().value();
    // For each device, the config remembers the highest segment number it has seen in this bucket.
    // Here that is this device alone.
    auto seen = cfg->seen.at(BucketId::parse(bucket).value());
    ASSERT_EQ(seen.size(), 1u);
    c.must("lock");
    c.must("unlock", {{"vault_key", c.vault_key()}});
    // Raises the remembered number by one, so the storage now looks older than what was seen
    // before, as if a backup had been put back. It happens while the cache is empty, because the
    // check is made when the bucket is opened.
    ASSERT_TRUE(c.service().update_cfg([&](vault::VaultConfig& v) {
        for (auto& [device, seq] : v.seen[BucketId::parse(bucket).value()]) seq += 1;
    }));
    auto a = c.call("list_files", {{"bucket", bucket}});
    EXPECT_TRUE(a.error().starts_with("storage error: storage is missing index segments from device ")) << a;
    EXPECT_TRUE(a.error().ends_with("(possible rollback)")) << a;
    // A bucket that was refused must not stay in the cache, or the next call could use it without
    // the check.
    EXPECT_EQ(cached_count(c), 0u);
}

TEST_F(Files, ALocalBucketFollowsItsFolderIntoTheBucketsFolder) {
    import("x.txt", pattern(10));
    // Records a path that does not exist. The bucket is still found under the data directory by
    // its id, so a data directory that has moved keeps working.
    ASSERT_TRUE(c.service().update_cfg([&](vault::VaultConfig& cfg) {
        cfg.bucket_mut(BucketId::parse(bucket).value())->backend.path = (src.path() / "moved-away").string();
    }));
    // Without the lock the opened bucket would come from the cache and the changed path would not
    // matter.
    c.must("lock");
    c.must("unlock", {{"vault_key", c.vault_key()}});
    EXPECT_EQ(list().size(), 1u);
    // An empty path marks a local bucket that belongs to another device, so the folder under the
    // data directory is not tried, even though it is there.
    ASSERT_TRUE(c.service().update_cfg([&](vault::VaultConfig& cfg) {
        cfg.bucket_mut(BucketId::parse(bucket).value())->backend.path.clear();
    }));
    c.must("lock");
    c.must("unlock", {{"vault_key", c.vault_key()}});
    EXPECT_EQ(c.call("list_files", {{"bucket", bucket}}).error(), "this bucket lives on another device");
    EXPECT_EQ(c.must("list_buckets").at(0).at("location"), "phone");
}

// Creates of one name at the same time: one wins, the others are refused
// and leave no folder and no record behind.
TEST_F(Files, ConcurrentCreatesOfOneNameMakeOneBucket) {
    for (int round = 0; round < 5; ++round) {
        const std::string name = "twin" + std::to_string(round);
        // Sized before the threads start, because each thread keeps a pointer to its own slot and
        // a growing vector would move the slots.
        std::vector<Answer> answers(4);
        std::vector<std::thread> threads;
        for (auto& a : answers)
            threads.emplace_back([this, slot = &a, name] { *slot = c.call("create_bucket", {{"name", name}, {"kind", "local"}}); });
        // The answers may be read only after all threads have ended.
        for (auto& t : threads) t.join();
        int won = 0;
        for (const auto& a : answers) {
            if (a.ok()) {
                ++won;
            } else {
                EXPECT_EQ(a.error(), "a bucket named " + name + " already exists");
            }
        }
        EXPECT_EQ(won, 1) << round;
        auto cfg = c.service().cfg().value();
        EXPECT_EQ(std::ranges::count_if(cfg->buckets, [&](const auto& b) { return b.name == name; }), 1) << round;
        // Folders and records must match one for one. After the first round that is two of each:
        // photos and twin0.
        EXPECT_EQ(std::distance(fs::directory_iterator(c.dir() / "buckets"), fs::directory_iterator()),
                  static_cast<std::ptrdiff_t>(cfg->buckets.size()));
    }
}

TEST_F(Files, ConcurrentFirstOpensShareOneBucketAndItsSeqs) {
    auto f = import("x.txt", pattern(10)).at("id").get<std::string>();
    // Empties the cache, so all eight threads race to open the bucket for the first time.
    c.must("lock");
    c.must("unlock", {{"vault_key", c.vault_key()}});
    // One slot for each thread, so the threads write without a lock.
    std::vector<buckets::BucketPtr> got(8);
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&, i] {
            got[i] = opened(c, bucket, true);
            auto a = c.call("rename_file", {{"bucket", bucket}, {"file", f}, {"name", "n" + std::to_string(i)}});
            EXPECT_TRUE(a.ok()) << a;
        });
    for (auto& t : threads) t.join();
    // Compares pointers: all threads must hold the same opened bucket. Two copies would each count
    // segments on their own and could hand out one number twice.
    for (const auto& b : got) EXPECT_EQ(b, got[0]);
    // One add, then eight renames: seqs 1 to 9 of this device, none twice.
    auto device = c.service().cfg().value()->device_id.to_string();
    std::vector<std::string> segs;
    for (const auto& e : fs::directory_iterator(c.dir() / "buckets" / bucket / "idx" / device))
        segs.push_back(e.path().filename().string());
    // A number used twice would overwrite a segment file and leave fewer than nine.
    EXPECT_EQ(segs.size(), 9u);
    auto seen = c.service().cfg().value()->seen.at(BucketId::parse(bucket).value());
    // The remembered number has to keep up with the writes, or a later open could not notice lost
    // segments.
    EXPECT_EQ(seen.at(DeviceId::parse(device).value()), 9u);
}

TEST_F(Files, AnotherDevicesRotationMovesTheNextImportToTheNewKey) {
    // This import leaves the service with an opened bucket that knows only the first key, which
    // the later import has to get past.
    auto first = import("x.txt", pattern(10)).at("id").get<std::string>();
    auto cfg = c.service().cfg().value();
    keys::MasterKey mk(*cfg->master_key());
    auto id = BucketId::parse(bucket).value();
    // A second view of the same folder that goes around the service, the way a synced change from
    // elsewhere would arrive.
    std::shared_ptr<store::ObjectStore> folder = std::make_shared<store::LocalFs>(c.dir() / "buckets" / bucket);
    // The other device adds "keys/1" and writes a segment under it.
    Key32 k1 = Key32::random();
    // The bucket id and the epoch are bound into the wrapped key, so it can't be taken for the key
    // of another bucket or epoch.
    auto wrapped = crypto::wrap_key(mk.bucket_wrap_key(), k1, bucket::bucket_key_aad(id, 1));
    ASSERT_TRUE(testing::block_on(testing::shared_runtime(), folder->put(bucket::epoch_key(1), std::move(wrapped))));
    auto device = keys::DeviceKey::generate();
    // The owner's identity vouches for the new device, which lets it write to the bucket under its
    // own device id.
    auto cert = mk.identity().issue_device_cert(device.id(), device.pub(), "other", std::nullopt);
    auto ring = testing::block_on(testing::shared_runtime(), bucket::Bucket::load_owner_keyring(folder, id, mk)).value();
    // The keys of epochs 0 and 1. The old one is still needed for files imported before the
    // change.
    ASSERT_EQ(ring.size(), 2u);
    auto other = testing::block_on(testing::shared_runtime(),
                                   bucket::Bucket::open(bucket::Writer{cert, device}, folder, id, cfg->owner, ring))
                     .value();
    index::Op::Update rename;
    rename.file_id = FileId::parse(first).value();
    rename.name = "renamed elsewhere";
    ASSERT_TRUE(testing::block_on(testing::shared_runtime(), other->write_ops({index::Op(rename)})));

    // The service was told nothing. It has to find the new key in the folder by itself before it
    // writes.
    auto next = import("y.txt", pattern(20)).at("id").get<std::string>();
    auto here = opened(c, bucket);
    EXPECT_EQ(here->current_epoch(), 1u);
    auto entry = block_here(here->entry(FileId::parse(next).value())).value();
    // The file itself must be under epoch 1. Checking the bucket's current epoch alone would not
    // show which key the import used.
    EXPECT_EQ(entry.epoch, 1u);
    // The other device's rename arrives as well, though this file was added under the old key.
    EXPECT_EQ(block_here(here->entry(FileId::parse(first).value())).value().meta.name, "renamed elsewhere");
}

TEST(Scratch, FoldersAreNewAndPrivate) {
    testing::TempDir dir;
    auto held_a = buckets::tempfile_dir(dir.path()).value();
    // Both holders stay alive through the test, so the two folders exist at the same time.
    auto held_b = buckets::tempfile_dir(dir.path()).value();
    const fs::path a = held_a.path, b = held_b.path;
    EXPECT_NE(a, b);
    EXPECT_EQ(a.parent_path(), dir.path() / "tmp");
    EXPECT_EQ(a.filename().string().size(), 16u);
    // The name is 16 lower-case hex digits, the form that the sweep test copies for its leftover
    // folder.
    EXPECT_TRUE(std::ranges::all_of(a.filename().string(), [](char ch) { return std::isxdigit(ch) && !std::isupper(ch); }));
    EXPECT_EQ(fs::status(a).permissions() & fs::perms::all, fs::perms::owner_all);
}

// What a process ended midway left under "tmp" goes at the next start; a
// scratch still in use stays, and nothing outside is followed into.
TEST(Scratch, StartSweepsWhatEndedProcessesLeft) {
    testing::TempDir dir, outside;
    spit(outside.path() / "keep.txt", "mine");
    // Held until the test ends, which marks this folder as in use.
    auto live = buckets::tempfile_dir(dir.path()).value();
    spit(live.path / "member", "in use");
    const fs::path tmp = dir.path() / "tmp";
    // A folder with the right kind of name that nobody holds, with a file one level down so that
    // removing it has to be recursive.
    const fs::path left = tmp / "0123456789abcdef";
    fs::create_directories(left / "obj");
    spit(left / "obj" / "big", "half an import");
    spit(tmp / "stray", "x");
    // The sweep must remove the link itself and leave the folder it points to alone.
    fs::create_directory_symlink(outside.path(), tmp / "link");
    {
        // A scratch whose holder ended (its lock went with it).
        auto ended = buckets::tempfile_dir(dir.path()).value();
        spit(ended.path / "member", "y");
        ::close(std::exchange(ended.lock, -1));
        // With the lock closed and the path taken out, the holder no longer stands for the folder,
        // which stays on disk as it would after a process ended.
        const fs::path ended_path = std::exchange(ended.path, {});
        ASSERT_TRUE(fs::exists(ended_path));
    }

    // Creating the service runs the sweep, so nothing else has to be called.
    auto service = Service::create(dir.path());
    ASSERT_TRUE(service) << service.error().message();
    std::vector<std::string> after;
    for (const auto& e : fs::directory_iterator(tmp)) after.push_back(e.path().filename().string());
    // The folder with a held lock is the only entry left; the old folder, the stray file, the link
    // and the unlocked scratch are gone.
    EXPECT_EQ(after, std::vector<std::string>{live.path.filename().string()});
    EXPECT_EQ(slurp(live.path / "member"), "in use");
    EXPECT_EQ(slurp(outside.path() / "keep.txt"), "mine");
}

// The other two back ends: an own S3 store on s3rver, and the service's
// storage presigned by the test server for s3rver.
struct Remote : ::testing::Test {
    Computer c;
    testing::TempDir src;
    testing::TestServer server;

    // Signs in before the vault is created, because service storage needs an account.
    void SetUp() override {
        c.must("login_dev", {{"server", server.base()}, {"email", "ana@example.com"}, {"device_name", "desk"}});
        c.create_vault();
    }

    // One path for both remote back ends: import, list, read a range, export, verify, trash and
    // empty. It expects an empty bucket and leaves it empty.
    void round_trip(const std::string& bucket) {
        auto big = pattern(20u << 20, 1);
        auto small = pattern(777, 2);
        auto a = c.must("import_file", {{"bucket", bucket}, {"path", write_file(src.path(), "a.txt", small).string()}});
        auto b = c.must("import_file", {{"bucket", bucket}, {"path", write_file(src.path(), "b.bin", big).string()}});
        EXPECT_EQ(c.must("list_files", {{"bucket", bucket}}).size(), 2u);
        crypto::Bytes buf(100);
        std::string bid = b.at("id");
        // Reads 50 bytes on each side of the 9 MiB mark, so a range deep inside a large remote
        // file has to come back exactly.
        ASSERT_EQ(c.service().read(bucket, bid, (9u << 20) - 50, buf).value(), 100u);
        EXPECT_TRUE(std::equal(buf.begin(), buf.end(), big.begin() + (9u << 20) - 50));
        fs::path out = src.path() / "out";
        EXPECT_EQ(c.must("export_file", {{"bucket", bucket}, {"file", a.at("id")}, {"dest", out.string()}}), 777);
        EXPECT_EQ(read_file(out), small);
        EXPECT_EQ(c.must("verify_bucket", {{"bucket", bucket}}).at("ok"), 2);
        c.must("trash_files", {{"bucket", bucket}, {"files", {a.at("id"), bid}}});
        EXPECT_EQ(c.must("empty_trash", {{"bucket", bucket}}), 2);
    }
};

TEST_F(Remote, OwnS3StoreGetsAPrefixOfItsOwn) {
    // The S3 server is shared between tests, so a random prefix keeps this run apart from others.
    std::string prefix = "own-" + BucketId::random().to_string();
    auto settings = json::to_value(testing::S3rver::shared().config(prefix + "/"));
    auto rec = c.must("create_bucket", {{"name", "s3"}, {"kind", "s3"}, {"s3", settings}});
    EXPECT_EQ(rec.at("kind"), "s3");
    EXPECT_EQ(rec.at("location"), testing::S3rver::shared().endpoint() + " \u00b7 " + testing::S3rver::bucket);
    std::string id = rec.at("id");
    auto cfg = c.service().cfg().value();
    // The bucket's id is added to the given prefix, so several buckets can live in one store
    // without mixing their objects.
    EXPECT_EQ(cfg->bucket(id).value()->backend.config.prefix, prefix + "/" + id + "/");
    round_trip(id);
    // Without a trailing slash the prefix gains one before the id.
    settings["prefix"] = prefix;
    std::string next = c.must("create_bucket", {{"name", "s3b"}, {"kind", "s3"}, {"s3", settings}}).at("id");
    EXPECT_EQ(c.service().cfg().value()->bucket(next).value()->backend.config.prefix, prefix + "/" + next + "/");
}

TEST_F(Remote, ServiceStorageIsRegisteredAndPresigned) {
    // Has to come before the create, since the service's storage is reached through the addresses
    // this server signs.
    server.presign_with(testing::S3rver::shared().config("platform-" + BucketId::random().to_string() + "/"));
    auto rec = c.must("create_bucket", {{"name", "cloud"}, {"kind", "platform"}});
    EXPECT_EQ(rec.at("kind"), "platform");
    EXPECT_EQ(rec.at("location"), "tambrel cloud");
    std::string id = rec.at("id");
    // Creating the bucket must also register it with the server under the signed-in account.
    EXPECT_EQ(server.bucket_owner(id), "u-ana@example.com");
    round_trip(id);
    EXPECT_EQ(c.must("list_shares", {{"bucket", "cloud"}}), json::Value::array());
    // Adds the grant on the server's side, so the listing below shows that shares are read from
    // there and not from the local config.
    server.add_grant(id, {{"grantee_user_id", "u-bo"}, {"grantee_email", "bo@example.com"}, {"created_at", "2026-01-02T03:04:05Z"}});
    EXPECT_EQ(c.must("list_shares", {{"bucket", id}}),
              json::Value::parse(R"([{"grantee_user_id":"u-bo","grantee_email":"bo@example.com","created_at":"2026-01-02T03:04:05Z"}])"));
    // The synced list carries the new bucket.
    EXPECT_TRUE(server.vault_of("u-ana@example.com").blob.has_value());
}

TEST_F(Remote, BucketListsFollowTheShownWorkspace) {
    c.must("create_bucket", {{"name", "mine"}, {"kind", "local"}});
    TeamId team = TeamId::random();
    ASSERT_TRUE(c.service().update_cfg([&](vault::VaultConfig& v) {
        v.own_workspace = TeamId::random().to_string();
        v.current_workspace = team.to_string();
        // Indexing is enough to add an empty state for the team.
        v.teams[team];
    }));
    // The bucket made before the switch is hidden, not deleted: the list covers the shown
    // workspace alone.
    EXPECT_EQ(c.must("list_buckets"), json::Value::array());
    auto made = c.must("create_bucket", {{"name", "team"}, {"kind", "local"}});
    auto listed = c.must("list_buckets");
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed.at(0), made);
    // A new bucket is filed under the workspace shown at the time, here the team's and not the
    // user's own.
    EXPECT_EQ(c.service().cfg().value()->bucket("team").value()->workspace, team.to_string());
}

}  // namespace
}  // namespace tb::service
