/*
 * Runs LocalFs, atomic_write, sweep_uploads and offload_both against real temporary folders and
 * checks both the returned results and what is left on disk. Store calls are tasks, so each goes
 * through run, which blocks until the result is there. The multipart tests follow one path, start,
 * then parts, then complete or abort, and reach into .uploads/<id> to age, cut or remove the data
 * file and the part records. The atomic write tests pass in file operations that log each step,
 * fail at a chosen one or plant a file between two. Many error texts are compared word for word,
 * so rewording a message breaks tests here.
 */
#include "store.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <regex>
#include <set>
#include <stdexcept>

#include "store_helpers.hpp"
#include "recording_ops.hpp"
#include "testing.hpp"
#include "checked.hpp"

using tb::testing::error_in;

namespace tb::store {
namespace {
namespace fs = std::filesystem;

using helpers::bytes_of;
using helpers::run;
using helpers::text_of;

// A file that cannot be opened reads as an empty string, so a missing file fails a comparison with
// expected content instead of throwing.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// lstat looks at a link itself and not at its target. The mask drops the file type bits and keeps
// the permission, setuid, setgid and sticky bits, so a result compares directly with 0600 or 0700.
mode_t mode_of(const fs::path& p) {
    struct stat st;
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
}

// Directory order is unspecified, hence the sort. Hidden names are included and subfolders are not
// entered, so a comparison with a single name also proves that no temporary file lies beside it.
std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

TEST(LocalFsKeys, RefusesEmptyAndParentSegments) {
    // The test never creates /r: only the mapping from key to path is checked here.
    LocalFs store("/r");
    struct Case {
        const char* key;
        bool ok;
    };
    // A segment is refused when it is empty or exactly "..", so "/a", "a/" and "a//b" all fail on
    // an empty segment while "..." and "b..c" pass. Keys must also be UTF-8: \xc3 alone is the
    // first half of a two-byte character, \xff never occurs in UTF-8, and \xc0\xaf is an overlong
    // form of the slash.
    const Case cases[] = {
        {"", false},       {"/a", false},   {"a/", false},    {"a//b", false}, {"..", false},
        {"../x", false},   {"a/../b", false}, {"a/..", false}, {"a/./b", true}, {"...", true},
        {".hidden", true}, {"a/b..c", true}, {".", true},      {"obj/X", true},
        {"caf\xc3\xa9", true}, {"caf\xc3", false}, {"a\xff/b", false}, {"a/\xc0\xaf", false},
    };
    for (const auto& c : cases) {
        auto p = store.path(c.key);
        if (c.ok) {
            ASSERT_TRUE(p) << c.key;
            // Paths compare element by element without being normalised, so for "a/./b" this also
            // proves that the "." segment is kept.
            EXPECT_EQ(*p, fs::path("/r") / c.key);
        } else {
            ASSERT_FALSE(p) << c.key;
            // The message repeats the key's bytes as they came, even those that are not UTF-8.
            EXPECT_EQ(p.error().text(), std::string("storage error: invalid key ") + c.key);
        }
    }
}

TEST(LocalFsKeys, UploadIdsAreLettersAndDigitsOnly) {
    LocalFs store("/r");
    struct Case {
        const char* id;
        bool ok;
    };
    // The id becomes one folder name below .uploads, so separators and dots are refused. Letters
    // means ASCII letters: the two bytes of an accented one fail. Upper case passes here, although
    // multipart_start hands out lower-case hex.
    const Case cases[] = {
        {"ab12", true}, {"ABC", true}, {"0", true}, {"ab-12", false}, {"ab/12", false},
        {"../x", false}, {"", false},  {"ab 12", false}, {"ab12\xc3\xa9", false},
    };
    for (const auto& c : cases) {
        auto d = store.upload_dir(c.id);
        if (c.ok) {
            ASSERT_TRUE(d) << c.id;
            EXPECT_EQ(*d, fs::path("/r/.uploads") / c.id);
        } else {
            ASSERT_FALSE(d) << c.id;
            EXPECT_EQ(d.error().text(), "storage error: invalid upload id");
        }
    }
}

TEST(LocalFsObjects, RoundTripAcceptedKeysPrivately) {
    testing::TempDir dir;
    // The root does not exist yet, so the first put has to create it; that is what makes the mode
    // checks below say something about the store and not about TempDir.
    LocalFs store(dir.path() / "root");
    // Each object holds its own key as content, so two keys landing in the same file would show up
    // as a wrong text.
    for (const char* key : {"a/./b", "...", ".hidden", "deep/er/key"}) {
        ASSERT_TRUE(run(store.put(key, bytes_of(key)))) << key;
        EXPECT_EQ(text_of(run(store.get(key)).value()), key);
    }
    EXPECT_EQ(mode_of(dir.path() / "root"), 0700u);
    // The intermediate folders are private as well as the last one: "deep/er/key" needs two of
    // them.
    EXPECT_EQ(mode_of(dir.path() / "root" / "deep" / "er"), 0700u);
    EXPECT_EQ(mode_of(dir.path() / "root" / "deep" / "er" / "key"), 0600u);
    auto bad = run(store.put("a//b", bytes_of("x")));
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().text(), "storage error: invalid key a//b");
}

// Names in the folder that are not UTF-8 are no keys: listing them lossily
// would merge two files into one entry that names neither.
TEST(LocalFsObjects, NamesThatAreNotUtf8AreNotListed) {
    testing::TempDir dir;
    LocalFs store(dir.path());
    // The one valid name stands beside "x\xc3", which is its own first two bytes, so a listing
    // that cut or repaired names could confuse the two.
    ASSERT_TRUE(run(store.put("x\xc3\xa9", bytes_of("kept"))));
    for (const char* name : {"x\xfe", "x\xff", "x\xc3", "d\xff"}) {
        std::ofstream(dir.path() / name) << "planted";
    }
    // The file inside has a plain name, but its key would start with the folder's bytes, so the
    // whole subtree has to stay out of the listing.
    fs::create_directories(dir.path() / "d\xfe");
    std::ofstream(dir.path() / "d\xfe" / "inner") << "planted";
    auto listed = run(store.list(""));
    ASSERT_TRUE(listed) << listed.error().text();
    // The size is that of the content "kept", 4 bytes; the bad names are passed over without
    // turning the listing into an error.
    EXPECT_EQ(*listed, (std::vector<ObjectInfo>{{"x\xc3\xa9", 4}}));
}

TEST(LocalFsObjects, RangesUpToAndPastTheEnd) {
    testing::TempDir dir;
    LocalFs store(dir.path());
    std::string hundred;
    for (int i = 0; i < 100; ++i) hundred += static_cast<char>('a' + i % 26);
    ASSERT_TRUE(run(store.put("obj", bytes_of(hundred))));
    struct Case {
        std::uint64_t offset, length;
        std::string want;
    };
    // A range is clipped to the object and never an error for reaching past it: offset 95 with
    // length 10 gives the last 5 bytes, and offsets 100 and 150 give an empty success. Offset 99
    // with length 1 is the last byte that exists.
    const Case cases[] = {
        {0, 100, hundred},           {10, 20, hundred.substr(10, 20)}, {95, 10, hundred.substr(95)},
        {99, 1, hundred.substr(99)}, {100, 10, ""},                     {150, 10, ""},
        {0, 0, ""},                  {0, 1000, hundred},
    };
    for (const auto& c : cases)
        EXPECT_EQ(text_of(run(store.get_range("obj", c.offset, c.length)).value()), c.want) << c.offset << "+" << c.length;

    // A length of zero must not be answered early with an empty result: the missing key is still
    // reported, just as with a length of 5.
    for (std::uint64_t length : {0u, 5u}) {
        auto missing = run(store.get_range("nope", 0, length));
        ASSERT_FALSE(missing);
        EXPECT_EQ(missing.error().text(), "not found: nope");
    }
    auto missing = run(store.get("nope"));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().text(), "not found: nope");
}

TEST(LocalFsObjects, HeadAndDeleteOfMissingKeys) {
    testing::TempDir dir;
    LocalFs store(dir.path());
    // The outer value() unwraps the call's success and the empty optional inside says there is no
    // such object, so absence is an answer and not an error.
    EXPECT_EQ(run(store.head("nope")).value(), std::nullopt);
    // Deleting what is not there succeeds, so a caller may repeat a delete.
    EXPECT_TRUE(run(store.del("nope")));
    ASSERT_TRUE(run(store.put("a/b", bytes_of("12345"))));
    EXPECT_EQ(run(store.head("a/b")).value(), 5u);
    EXPECT_TRUE(run(store.del("a/b")));
    EXPECT_EQ(run(store.head("a/b")).value(), std::nullopt);
    EXPECT_TRUE(fs::is_directory(dir.path() / "a"));  // emptied folders stay
}

TEST(LocalFsList, MissingRootListsNothing) {
    testing::TempDir dir;
    // Nothing creates this folder, and a store that was never written to lists as empty instead of
    // failing.
    LocalFs store(dir.path() / "never");
    EXPECT_TRUE(run(store.list("")).value().empty());
}

// The prefix is matched as plain text and not as a folder, so "idx" also finds "idxa" while "idx/"
// does not. Results come in byte order over the whole key: "/" sorts before "a", which puts
// "idx/b/2" ahead of "idxa". Each size is the key's own length, since the key was written as
// content.
TEST(LocalFsList, PrefixOrderAndBookkeepingNamesSkipped) {
    testing::TempDir dir;
    LocalFs store(dir.path());
    for (const char* key : {"idx/b/2", "idx/a/1", "idxa", "rev/a"}) ASSERT_TRUE(run(store.put(key, bytes_of(key))));
    EXPECT_EQ(run(store.list("idx/")).value(), (std::vector<ObjectInfo>{{"idx/a/1", 7}, {"idx/b/2", 7}}));
    EXPECT_EQ(run(store.list("idx")).value(),
              (std::vector<ObjectInfo>{{"idx/a/1", 7}, {"idx/b/2", 7}, {"idxa", 4}}));

    // Bookkeeping names can be written and read but are never listed.
    for (const char* key : {"a.tmp/b", ".uploads/x", "c.tmp", ".uploadsy"}) {
        ASSERT_TRUE(run(store.put(key, bytes_of("z")))) << key;
        EXPECT_EQ(text_of(run(store.get(key)).value()), "z");
    }
    // An open upload adds a folder with a data file and a record below .uploads, and the listing
    // must not show those either.
    auto id = run(store.multipart_start("big")).value();
    ASSERT_TRUE(run(store.multipart_part("big", id, 1, bytes_of("p1"))));
    EXPECT_EQ(run(store.list("")).value(),
              (std::vector<ObjectInfo>{{"idx/a/1", 7}, {"idx/b/2", 7}, {"idxa", 4}, {"rev/a", 5}}));
}

// What another program plants in the folder in place of an object: each is
// refused at once, whole or ranged, and never listed; a real object beside
// them reads and lists as before.
TEST(LocalFsPlanted, LinksFifosAndDevicesAreNoObjects) {
    testing::TempDir dir;
    LocalFs store(dir.path() / "b");
    ASSERT_TRUE(run(store.put("real", bytes_of("real bytes"))));
    ASSERT_TRUE(run(store.put("files/kept", bytes_of("kept"))));
    const fs::path root = dir.path() / "b";
    const fs::path outside = dir.path() / "outside";
    {
        std::ofstream big(outside, std::ios::binary);
        // Seeking past the end and writing one byte makes a file of 64 MiB plus 2 bytes without
        // writing them all. That is over the whole-read limit, yet the link to it must be refused
        // for being a link and not for its size.
        big.seekp((std::int64_t{64} << 20) + 1);
        big.put('x');
    }
    fs::create_directories(root / "folder");
    struct Case {
        const char* key;
        std::function<void(const fs::path&)> plant;
        const char* error;
    };
    // The type has to be settled before any read: /dev/zero never ends, and a plain open of a fifo
    // for reading waits until a writer comes. "to-real" points at a proper object inside the root
    // and is refused too, so where a link leads does not matter. The folder exists already, so its
    // plant step does nothing.
    const Case cases[] = {
        {"bucket.json", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }, "bucket.json is a link, not an object"},
        {"fifo", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, "fifo is not a regular file"},
        {"files/big", [&](const fs::path& p) { fs::create_symlink(outside, p); }, "files/big is a link, not an object"},
        {"to-real", [&](const fs::path& p) { fs::create_symlink(root / "real", p); }, "to-real is a link, not an object"},
        {"folder", [](const fs::path&) {}, "folder is not a regular file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        c.plant(root / c.key);
        // On an unexpected success the failure message gives the size, which shows how far a read
        // got through the planted entry.
        auto whole = run(store.get(c.key));
        ASSERT_FALSE(whole) << whole->size() << " bytes read";
        EXPECT_TRUE(whole.error().is(Error::Kind::Io)) << whole.error().text();
        EXPECT_EQ(whole.error().message(), c.error);
        // The ranged read must apply the same checks as the whole one, with the same message.
        auto part = run(store.get_range(c.key, 0, 1000));
        ASSERT_FALSE(part) << part->size() << " bytes read";
        EXPECT_EQ(part.error().message(), c.error);
    }
    // Listing leaves the planted entries out, while "files/kept" shows that a link in a folder
    // does not hide its neighbours.
    EXPECT_EQ(run(store.list("")).value(), (std::vector<ObjectInfo>{{"files/kept", 4}, {"real", 10}}));
    EXPECT_EQ(text_of(run(store.get("real")).value()), "real bytes");
    EXPECT_EQ(text_of(run(store.get_range("real", 5, 100)).value()), "bytes");
}

// A regular file read whole is read no further than a stored object can be,
// and only as far as its size when opened.
TEST(LocalFsPlanted, WholeReadsStopAtTheLargestObject) {
    testing::TempDir dir;
    LocalFs store(dir.path());
    // The two sizes sit on either side of the limit: exactly max_get_size is still read, and one
    // byte more is refused.
    for (std::uint64_t size : {max_get_size, max_get_size + 1}) {
        const fs::path p = dir.path() / "o";
        {
            std::ofstream f(p, std::ios::binary | std::ios::trunc);
            // Writing one byte at position size - 1 gives the file exactly this size with little
            // actual writing. The same path is used in both rounds, and trunc drops the earlier
            // content first.
            f.seekp(static_cast<std::streamoff>(size - 1));
            f.put('x');
        }
        ::chmod(p.c_str(), 0600);
        auto r = run(store.get("o"));
        if (size == max_get_size) {
            ASSERT_TRUE(r) << r.error().text();
            EXPECT_EQ(r->size(), size);
        } else {
            ASSERT_FALSE(r) << r->size() << " bytes read";
            EXPECT_EQ(r.error().message(), "o is larger than 67108864 bytes");
            // The limit holds for whole reads only. Starting 2 bytes before the end and asking for
            // 10 returns those 2, even though the file is too large for get.
            EXPECT_EQ(run(store.get_range("o", size - 2, 10)).value().size(), 2u);
        }
    }
}

// Two pieces of work at once: a piece that throws fails alone.
TEST(Offload, BothPiecesKeepTheirOwnResults) {
    // The closure is a temporary that lives until the full expression ends, and run has finished
    // the coroutine by then. Both callables are locals of the coroutine, so they stay alive across
    // the co_await.
    auto [kept, failed] = run([]() -> Task<std::pair<Result<int>, Result<int>>> {
        const auto ok = []() -> Result<int> { return 7; };
        const auto boom = []() -> Result<int> { throw std::runtime_error("x"); };
        co_return co_await offload_both(ok, boom);
    }());
    ASSERT_TRUE(kept) << kept.error().text();
    EXPECT_EQ(*kept, 7);
    // The exception's own text, "x", does not come through; the caller sees a fixed message as an
    // ordinary error result.
    EXPECT_EQ(error_in(failed).text(), "io error: background task failed");
}

TEST(LocalFsMultipart, AssemblesTaggedPartsInOrder) {
    testing::TempDir dir;
    LocalFs store(dir.path());
    auto id = run(store.multipart_start("obj/X")).value();
    // Twenty-four lower-case hex digits, which also satisfies the letters-and-digits rule that
    // upload_dir puts on ids.
    EXPECT_TRUE(std::regex_match(id, std::regex("[0-9a-f]{24}"))) << id;
    EXPECT_TRUE(fs::is_directory(dir.path() / ".uploads" / id));
    std::vector<std::string> tags;
    // Part n is n copies of the letter n places after "a", so the parts are "b", "cc" and "ddd":
    // lengths and letters both differ, and a swapped or misplaced part would change the result.
    for (std::uint16_t n = 1; n <= 3; ++n) tags.push_back(run(store.multipart_part("obj/X", id, n, bytes_of(std::string(n, 'a' + n)))).value());
    // The tag is the part's SHA-256 digest.
    EXPECT_EQ(tags[0], "3e23e8160039594a33894f6564e1b1348bbd7a0088d42c4acb73eeaed59c009d");  // "b"
    // Writing a part again replaces it.
    tags[2] = run(store.multipart_part("obj/X", id, 3, bytes_of("DDD"))).value();
    // Parts beyond the tags are not read and go with the folder.
    ASSERT_TRUE(run(store.multipart_part("obj/X", id, 4, bytes_of("ignored"))));
    // Three tags are given for four stored parts, and the tag at index i stands for part i + 1.
    // The result is "b", "cc" and "DDD" joined, with no trace of "ignored".
    ASSERT_TRUE(run(store.multipart_complete("obj/X", id, tags)));
    EXPECT_EQ(text_of(run(store.get("obj/X")).value()), "bccDDD");
    EXPECT_FALSE(fs::exists(dir.path() / ".uploads" / id));

    // Completion removed the upload's folder, so the id is now unknown and a late part cannot
    // bring it back.
    auto after = run(store.multipart_part("obj/X", id, 1, bytes_of("late")));
    ASSERT_FALSE(after);
    EXPECT_EQ(after.error().text(), "not found: upload " + id);
}

TEST(LocalFsMultipart, TagMismatchAndMissingPartKeepTheUpload) {
    testing::TempDir dir;
    LocalFs store(dir.path());
    auto id = run(store.multipart_start("k")).value();
    auto t1 = run(store.multipart_part("k", id, 1, bytes_of("one"))).value();
    auto t2 = run(store.multipart_part("k", id, 2, bytes_of("two"))).value();

    std::string off_by_one = t2;
    // Swapping the last digit for another hex digit always gives a different tag of the right
    // shape, so only the comparison itself can reject it.
    off_by_one.back() = off_by_one.back() == '0' ? '1' : '0';
    auto mismatch = run(store.multipart_complete("k", id, {t1, off_by_one}));
    ASSERT_FALSE(mismatch);
    EXPECT_EQ(mismatch.error().text(), "storage error: part 2 etag mismatch");
    // Tags are compared as exact text: the same digest in upper case is a mismatch.
    auto upper = t2;
    std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
    EXPECT_EQ(error_in(run(store.multipart_complete("k", id, {t1, upper}))).text(), "storage error: part 2 etag mismatch");
    EXPECT_TRUE(fs::is_directory(dir.path() / ".uploads" / id));
    // Neither failed completion may have made the object, not even from part 1, whose tag was
    // right.
    EXPECT_EQ(run(store.head("k")).value(), std::nullopt);

    // Three tags for two stored parts: there is no part 3 to read, which is an Io error and not a
    // tag mismatch. The repeated t2 is never the issue.
    auto missing = run(store.multipart_complete("k", id, {t1, t2, t2}));
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().is(Error::Kind::Io)) << missing.error().text();

    // An invalid key is found only once the parts are checked.
    auto bad_key = run(store.multipart_complete("a//b", id, {t1}));
    ASSERT_FALSE(bad_key);
    EXPECT_EQ(bad_key.error().text(), "storage error: invalid key a//b");

    // Every failure above left the upload usable, so it still completes. Only part 1 is named this
    // time, and the object is "one" without "two".
    ASSERT_TRUE(run(store.multipart_complete("k", id, {t1})));
    EXPECT_EQ(text_of(run(store.get("k")).value()), "one");
}

// Each part lies right after the one before it, so a part comes after its
// predecessor, and rewriting one drops those after it.
TEST(LocalFsMultipart, PartsTakeTheirPlacesInOrder) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::uint16_t, std::string>> writes;
        std::size_t tagged;        // parts named at completion
        const char* refused;       // the error of the last write, if any
        const char* completed;     // the object, or the completion's error
    };
    // In "a longer rewrite" the second "AAAA" drops part 2, so "B" has to be sent again and lands
    // after it, giving "AAAAB". In "parts past the tags go" eight bytes of part 2 lie behind part
    // 1, and the object must be cut back to "a". With no parts named, completing makes an empty
    // object.
    const Case cases[] = {
        {"in order", {{1, "aaa"}, {2, "bb"}, {3, "c"}}, 3, nullptr, "aaabbc"},
        {"a short first part", {{1, "a"}, {2, "bbbb"}}, 2, nullptr, "abbbb"},
        {"a part before its predecessor", {{1, "a"}, {3, "c"}}, 1, "storage error: part 3 before part 2", "a"},
        {"first part missing", {{2, "b"}}, 0, "storage error: part 2 before part 1", ""},
        {"part zero", {{0, "z"}}, 0, "storage error: part numbers start at 1", ""},
        {"a longer rewrite", {{1, "a"}, {2, "b"}, {1, "AAAA"}, {2, "B"}}, 2, nullptr, "AAAAB"},
        {"a rewrite drops later parts", {{1, "a"}, {2, "b"}, {3, "c"}, {2, "BB"}}, 3, nullptr, "io error"},
        {"parts past the tags go", {{1, "a"}, {2, "bbbbbbbb"}}, 1, nullptr, "a"},
    };
    for (const auto& c : cases) {
        testing::TempDir dir;
        LocalFs store(dir.path());
        auto id = run(store.multipart_start("k")).value();
        std::map<std::uint16_t, std::string> tags;
        Result<std::string> last = std::string();
        for (const auto& [n, text] : c.writes) {
            last = run(store.multipart_part("k", id, n, bytes_of(text)));
            // A rewritten part overwrites its earlier tag, so completion uses the newest one. A
            // refused write leaves the map as it was.
            if (last) tags[n] = *last;
        }
        if (c.refused) {
            ASSERT_FALSE(last) << c.name;
            EXPECT_EQ(last.error().text(), c.refused) << c.name;
        } else {
            EXPECT_TRUE(last) << c.name << ": " << last.error().text();
        }
        // For "a rewrite drops later parts" the map still holds the old tag of part 3. Naming it
        // makes completion look for a part that the rewrite of part 2 removed, which is the Io
        // error expected there.
        std::vector<std::string> named;
        for (std::uint16_t n = 1; n <= c.tagged; ++n) named.push_back(tags.count(n) ? tags[n] : std::string(64, '0'));
        auto done = run(store.multipart_complete("k", id, named));
        // "io error" is a marker in the table and not object content; the string_view makes this a
        // comparison of text and not of pointers.
        if (std::string_view(c.completed) == "io error") {
            ASSERT_FALSE(done) << c.name;
            EXPECT_TRUE(done.error().is(Error::Kind::Io)) << c.name << ": " << done.error().text();
            EXPECT_EQ(run(store.head("k")).value(), std::nullopt) << c.name;
            continue;
        }
        ASSERT_TRUE(done) << c.name << ": " << done.error().text();
        EXPECT_EQ(text_of(run(store.get("k")).value()), c.completed) << c.name;
        EXPECT_FALSE(fs::exists(dir.path() / ".uploads" / id)) << c.name;
    }
}

// An upload left unfinished or aborted shows nothing: the listing, and every
// object already there, stay as they were.
TEST(LocalFsMultipart, UnfinishedUploadLeavesTheStoreAsItWas) {
    testing::TempDir dir;
    LocalFs store(dir.path());
    ASSERT_TRUE(run(store.put("obj/A", bytes_of("old"))));
    const auto before = run(store.list("")).value();
    // One upload targets a key that already has an object and is left open, the other a new key
    // and is aborted, so both an overwrite and a creation are covered.
    auto left = run(store.multipart_start("obj/A")).value();
    auto aborted = run(store.multipart_start("obj/B")).value();
    for (const auto& id : {left, aborted}) {
        // Both uploads get their parts under "obj/A", though the second was started for "obj/B".
        // The calls succeed, so a part finds its upload by id and not by matching the key given at
        // the start.
        ASSERT_TRUE(run(store.multipart_part("obj/A", id, 1, bytes_of("new one"))));
        ASSERT_TRUE(run(store.multipart_part("obj/A", id, 2, bytes_of("new two"))));
    }
    ASSERT_TRUE(run(store.multipart_abort("obj/B", aborted)));
    EXPECT_EQ(run(store.list("")).value(), before);
    EXPECT_EQ(text_of(run(store.get("obj/A")).value()), "old");
    EXPECT_EQ(run(store.head("obj/B")).value(), std::nullopt);
    EXPECT_FALSE(fs::exists(dir.path() / ".uploads" / aborted));
    // An empty tag list is valid for a live upload, so the refusal here comes from the missing
    // upload alone.
    auto late = run(store.multipart_complete("obj/B", aborted, {}));
    ASSERT_FALSE(late);
    EXPECT_EQ(late.error().text(), "not found: upload " + aborted);
}

// The parts' flushes while an upload is written: a write error one of them
// met is the completion's, which would not see it again in its own fsync.
// The flushes read the file (O_RDONLY); the completion writes it.
TEST(LocalFsMultipart, AFlushThatFailedWhilePartsCameFailsTheCompletion) {
    // Passes every call on to the real operations and keeps the set of descriptors that were
    // opened for reading, so that fsync can tell the background flushes from the completion's own.
    // The members are mutable because the overridden methods are const, and locked because flushes
    // may run on other threads than the writes.
    struct FlushOps : FileOps {
        bool fail = false;
        mutable std::mutex m;
        mutable std::set<int> reading;
        mutable std::atomic<int> flushes{0};
        int open(const char* path, int flags, mode_t mode) const override {
            int fd = FileOps::open(path, flags, mode);
            std::lock_guard lock(m);
            // O_RDONLY is zero on the usual platforms, so it cannot be tested as a bit: the access
            // mode has to be masked out and compared.
            if (fd >= 0 && (flags & O_ACCMODE) == O_RDONLY) reading.insert(fd);
            return fd;
        }
        int fsync(int fd) const override {
            {
                std::lock_guard lock(m);
                if (reading.count(fd)) {
                    ++flushes;
                    if (fail) {
                        // Fails as the kernel would, with -1 and errno set, without calling the
                        // real fsync. A later fsync through the writing descriptor therefore
                        // succeeds, and only a remembered flush error can fail the completion.
                        errno = EIO;
                        return -1;
                    }
                }
            }
            // The lock is released before this call, so a slow flush does not hold up opens and
            // closes elsewhere.
            return FileOps::fsync(fd);
        }
        int close(int fd) const override {
            {
                std::lock_guard lock(m);
                // The number is forgotten before the real close. Once closed it may be handed out
                // again at once, and erasing afterwards could drop the entry of a new reader with
                // the same number.
                reading.erase(fd);
            }
            return FileOps::close(fd);
        }
    };
    // The run without failure is the control: it shows that flushes do happen and that the same
    // sequence otherwise completes.
    for (bool fail : {false, true}) {
        SCOPED_TRACE(fail ? "a flush fails" : "no flush fails");
        testing::TempDir dir;
        FlushOps ops;
        ops.fail = fail;
        {
            // The store reaches ops while it works, so ops and the folder are declared outside
            // this block and outlive it.
            LocalFs store(dir.path(), ops);
            auto id = run(store.multipart_start("obj/F")).value();
            std::vector<std::string> tags;
            for (std::uint16_t n = 1; n <= 3; ++n)
                tags.push_back(run(store.multipart_part("obj/F", id, n, bytes_of(std::string(1000, 'a' + n)))).value());
            auto done = run(store.multipart_complete("obj/F", id, tags));
            // A lower bound only: how many flushes three parts cause is left to the store, but
            // without at least one the failing round would prove nothing.
            EXPECT_GE(ops.flushes.load(), 1);
            if (!fail) {
                ASSERT_TRUE(done) << done.error().text();
                EXPECT_EQ(run(store.get("obj/F")).value().size(), 3000u);
                continue;
            }
            ASSERT_FALSE(done);
            EXPECT_EQ(done.error().text(), "io error: Input/output error (os error 5)");
            // No object was made, although all the bytes were written and every tag matched.
            EXPECT_EQ(run(store.head("obj/F")).value(), std::nullopt);
            // The upload is gone: its bytes cannot be trusted.
            EXPECT_FALSE(fs::exists(dir.path() / ".uploads" / id));
        }
    }
}

// Uploads a kill left go at the next start, unless a journal will resume
// them or they were written lately (another process may still be at them).
TEST(LocalFsMultipart, SweepRemovesWhatEndedUploadsLeft) {
    testing::TempDir dir, outside;
    LocalFs store(dir.path());
    std::ofstream(outside.path() / "keep") << "mine";
    // Makes an upload with one part and sets its age. Both the data file and the folder get the
    // old time, because a recent time on either keeps the upload. The times are set last, since
    // writing the part would renew them.
    auto upload = [&](std::int64_t age_seconds) {
        auto id = run(store.multipart_start("k")).value();
        EXPECT_TRUE(run(store.multipart_part("k", id, 1, bytes_of("part"))));
        const auto when = fs::file_time_type::clock::now() - std::chrono::seconds(age_seconds);
        fs::last_write_time(dir.path() / ".uploads" / id / "data", when);
        fs::last_write_time(dir.path() / ".uploads" / id, when);
        return id;
    };
    // The sweep below uses a limit of 15 minutes: 3600 seconds is well past it and 60 seconds well
    // inside. The journaled one is as old as the first and stays only because its id is handed to
    // the sweep.
    const auto old_one = upload(3600), journaled = upload(3600), recent = upload(60);
    auto half_aged = run(store.multipart_start("k")).value();
    ASSERT_TRUE(run(store.multipart_part("k", half_aged, 1, bytes_of("part"))));
    // Only the folder is made to look two hours old while its data file was just written. Writing
    // into a file does not touch its folder's time, so a running upload can look like this.
    fs::last_write_time(dir.path() / ".uploads" / half_aged, fs::file_time_type::clock::now() - std::chrono::hours(2));
    const fs::path uploads = dir.path() / ".uploads";
    // This folder was made a moment ago and still has to go: the age limit does not protect names
    // ending in .gone. The nested folder means that removal must be recursive.
    fs::create_directories(uploads / (recent + "x.gone") / "inner");
    // The link's name has the shape of an upload id and its target is made old below, so it would
    // qualify if links were followed. It has to stay, and so does the file behind it.
    fs::create_directory_symlink(outside.path(), uploads / "0123abcd");
    fs::last_write_time(outside.path(), fs::file_time_type::clock::now() - std::chrono::hours(2));

    // Two are counted: the old upload without a journal and the .gone folder.
    EXPECT_EQ(sweep_uploads(dir.path(), {journaled}, std::chrono::minutes(15)), 2u);
    struct Row {
        std::string name;
        bool stays;
    };
    const Row rows[] = {
        {old_one, false},           {journaled, true}, {recent, true},
        {half_aged, true},          {recent + "x.gone", false}, {"0123abcd", true},
    };
    // symlink_status looks at the entry itself, so the link counts as present whatever its target
    // is.
    for (const auto& r : rows) EXPECT_EQ(fs::exists(fs::symlink_status(uploads / r.name)), r.stays) << r.name;
    EXPECT_TRUE(fs::exists(outside.path() / "keep"));
    // What stays still completes.
    auto tag = hex(crypto::sha256(bytes_of("part")));
    ASSERT_TRUE(run(store.multipart_complete("k", journaled, {tag})));
    EXPECT_EQ(text_of(run(store.get("k")).value()), "part");
    auto gone = run(store.multipart_complete("k", old_one, {tag}));
    ASSERT_FALSE(gone);
    EXPECT_TRUE(gone.error().is(Error::Kind::NotFound)) << gone.error().text();
    // A root that does not exist is no error: there is nothing to sweep.
    EXPECT_EQ(sweep_uploads(dir.path() / "nowhere", {}, std::chrono::minutes(15)), 0u);
}

// Parts are flushed only at completion, so after a power loss an upload a
// later process resumes may hold records whose bytes never reached the disk,
// or lost records. A store that did not write a part checks it before the
// object is made; an upload it cannot prove is gone, and leaves nothing.
TEST(LocalFsMultipart, ResumedPartsAreCheckedBeforeTheyCount) {
    // Overwrites n bytes in place. Opening for both reading and writing matters, as a stream
    // opened for writing alone would empty the file first.
    auto zero = [](const fs::path& file, std::uint64_t at, std::uint64_t n) {
        std::fstream f(file, std::ios::binary | std::ios::in | std::ios::out);
        f.seekp(static_cast<std::streamoff>(at));
        f << std::string(n, '\0');
    };
    struct Case {
        const char* name;
        bool later_writes_last;  // the later process sends part 3 itself
        std::function<void(const fs::path& upload)> lose;
        bool kept;
    };
    // In the data file part 1 takes bytes 0 to 3, part 2 bytes 4 to 7, part 3 bytes 8 and 9, and
    // the stray "zzzzzz" bytes 10 to 15. Zeroing 10 to 15 thus harms nothing, cutting to 9 bytes
    // leaves half of part 3, and cutting to 6 leaves half of part 2. Records are files named by
    // the part number in five digits.
    const Case cases[] = {
        {"nothing lost", false, [](const fs::path&) {}, true},
        {"nothing lost, part 3 sent later", true, [](const fs::path&) {}, true},
        {"bytes past the parts zeroed", false, [&](const fs::path& u) { zero(u / "data", 10, 6); }, true},
        {"part 2 read back as zeros", false, [&](const fs::path& u) { zero(u / "data", 4, 4); }, false},
        {"one byte of part 1 zeroed", true, [&](const fs::path& u) { zero(u / "data", 3, 1); }, false},
        {"the data cut inside part 3", false, [](const fs::path& u) { fs::resize_file(u / "data", 9); }, false},
        {"the data cut inside part 2", true, [](const fs::path& u) { fs::resize_file(u / "data", 6); }, false},
        {"the data file lost", false, [](const fs::path& u) { fs::remove(u / "data"); }, false},
        {"a record left empty", false, [](const fs::path& u) { fs::resize_file(u / "00002", 0); }, false},
        {"the last record lost", false, [](const fs::path& u) { fs::remove(u / "00003"); }, false},
    };
    const std::string texts[] = {"aaaa", "bbbb", "cc"};
    for (const auto& c : cases) {
        testing::TempDir dir;
        std::vector<std::string> tags;
        std::string id;
        {
            // This store goes out of scope before anything is lost, so whatever it remembered
            // about the parts is gone and the later one has only the disk to go by.
            LocalFs earlier(dir.path());
            id = run(earlier.multipart_start("k")).value();
            // When the later process sends part 3 itself, only parts 1 and 2 are written here.
            for (std::uint16_t n = 1; n <= (c.later_writes_last ? 2 : 3); ++n) {
                auto tag = run(earlier.multipart_part("k", id, n, bytes_of(texts[n - 1])));
                ASSERT_TRUE(tag) << c.name << ": " << tag.error().text();
                tags.push_back(*tag);
            }
            // Bytes past the last part, as a longer earlier write left them.
            std::ofstream(dir.path() / ".uploads" / id / "data", std::ios::binary | std::ios::app) << "zzzzzz";
        }
        const fs::path upload = dir.path() / ".uploads" / id;
        c.lose(upload);
        // A new store over the same folder stands for the process after the restart. It wrote none
        // of the earlier parts and has to read them back to trust them.
        LocalFs later(dir.path());
        if (c.later_writes_last) {
            // Sending part 3 succeeds even in the cases where part 1 or 2 is already damaged:
            // placing a part needs its predecessor's record, and the bytes are checked only at
            // completion.
            auto tag = run(later.multipart_part("k", id, 3, bytes_of(texts[2])));
            ASSERT_TRUE(tag) << c.name << ": " << tag.error().text();
            tags.push_back(*tag);
        }
        auto done = run(later.multipart_complete("k", id, tags));
        if (c.kept) {
            ASSERT_TRUE(done) << c.name << ": " << done.error().text();
            // The stray bytes behind part 3 must not reach the object, whether they are still "z"
            // or were zeroed.
            EXPECT_EQ(text_of(run(later.get("k")).value()), "aaaabbbbcc") << c.name;
        } else {
            ASSERT_FALSE(done) << c.name;
            // Damage is reported like an upload that never existed, not as a tag mismatch, which
            // would leave the upload in place. The caller's way on is to start a new one.
            EXPECT_EQ(done.error().text(), "not found: upload " + id) << c.name;
            EXPECT_EQ(run(later.list("")).value(), std::vector<ObjectInfo>{}) << c.name;
            EXPECT_FALSE(fs::exists(upload)) << c.name;
            // The second attempt proves that the upload was really dropped and that the same tags
            // cannot complete it later.
            auto again = run(later.multipart_complete("k", id, tags));
            ASSERT_FALSE(again) << c.name;
            EXPECT_TRUE(again.error().is(Error::Kind::NotFound)) << c.name << ": " << again.error().text();
        }
    }
}

// A part written after a predecessor whose record a power loss emptied has
// no place: the caller must send the predecessor again.
TEST(LocalFsMultipart, EmptiedRecordPlacesNoLaterPart) {
    testing::TempDir dir;
    LocalFs store(dir.path());
    auto id = run(store.multipart_start("k")).value();
    ASSERT_TRUE(run(store.multipart_part("k", id, 1, bytes_of("aaaa"))));
    // The record file is still there but empty, and has to count as missing: it no longer tells
    // where part 1 ends, so part 2 has no starting place.
    fs::resize_file(dir.path() / ".uploads" / id / "00001", 0);
    EXPECT_EQ(error_in(run(store.multipart_part("k", id, 2, bytes_of("bb")))).text(),
              "storage error: part 2 before part 1");
    // Sending part 1 again writes its record anew, after which part 2 is accepted and the upload
    // completes as usual.
    auto t1 = run(store.multipart_part("k", id, 1, bytes_of("aaaa")));
    ASSERT_TRUE(t1) << t1.error().text();
    auto t2 = run(store.multipart_part("k", id, 2, bytes_of("bb")));
    ASSERT_TRUE(t2) << t2.error().text();
    ASSERT_TRUE(run(store.multipart_complete("k", id, {*t1, *t2})));
    EXPECT_EQ(text_of(run(store.get("k")).value()), "aaaabb");
}

TEST(LocalFsMultipart, AbortAndRefusedIds) {
    testing::TempDir dir;
    LocalFs store(dir.path());
    // This second upload is only there to be found untouched at the end, since aborting one id
    // must not reach its neighbours.
    auto keep = run(store.multipart_start("k")).value();
    auto id = run(store.multipart_start("k")).value();
    // A well-formed id without an upload aborts successfully, so an abort may be repeated; a
    // malformed id, below, is an error.
    EXPECT_TRUE(run(store.multipart_abort("k", "0123456789abcdef01234567")));  // never existed
    ASSERT_TRUE(run(store.multipart_abort("k", id)));
    EXPECT_EQ(error_in(run(store.multipart_part("k", id, 1, bytes_of("x")))).text(), "not found: upload " + id);

    // The empty id would name every upload at once.
    for (const char* bad : {"", "../x", "ab-12"}) {
        // Each of the three calls that take an id has to refuse a bad one itself, with the same
        // message, before the id becomes part of a path.
        EXPECT_EQ(error_in(run(store.multipart_abort("k", bad))).text(), "storage error: invalid upload id") << bad;
        EXPECT_EQ(error_in(run(store.multipart_part("k", bad, 1, bytes_of("x")))).text(), "storage error: invalid upload id");
        EXPECT_EQ(error_in(run(store.multipart_complete("k", bad, {}))).text(), "storage error: invalid upload id");
    }
    EXPECT_TRUE(fs::is_directory(dir.path() / ".uploads" / keep));
}

// ---- the atomic write ----

using Recording = testing::RecordingOps;

TEST(AtomicWrite, TemporaryNameReplacesTheExtension) {
    struct Case {
        const char* path;
        const char* temp;
    };
    // Only the last extension is replaced, so "a.b.c" keeps "a.b". A leading dot does not start an
    // extension, so ".hidden" keeps its full name and gets the suffix added, as "X" does. The
    // folder never changes, which keeps the later rename within one directory.
    const Case cases[] = {
        {"d/bucket.json", "d/bucket.tmp0a1b2c3d"}, {"obj/X", "obj/X.tmp0a1b2c3d"},
        {"d/a.b.c", "d/a.b.tmp0a1b2c3d"},          {"d/.hidden", "d/.hidden.tmp0a1b2c3d"},
        {"vault.bin", "vault.tmp0a1b2c3d"},
    };
    for (const auto& c : cases) EXPECT_EQ(temp_path(c.path, "0a1b2c3d"), fs::path(c.temp)) << c.path;
}

TEST(AtomicWrite, DurabilityStepsInOrder) {
    testing::TempDir dir;
    Recording ops;
    auto target = dir.path() / "sub" / "bucket.json";
    ASSERT_TRUE(atomic_write(target, std::string_view("{}"), ops));
    // Every missing ancestor is made private, the new folder last.
    auto calls = ops.calls;
    // How many folders get made depends on what is missing above the target, so the leading mkdir
    // calls are split off and only the last of them is checked.
    auto first = std::find_if(calls.begin(), calls.end(), [](const std::string& c) { return !c.starts_with("mkdir"); });
    ASSERT_NE(first, calls.begin());
    EXPECT_EQ(*(first - 1), "mkdir sub 700");
    calls.erase(calls.begin(), first);
    ASSERT_EQ(calls.size(), 10u) << ::testing::PrintToString(calls);
    std::smatch m;
    std::string unlink = calls[0];
    // The eight hex digits differ from run to run, so the temporary name is read from the first
    // call and used to build the expected list.
    ASSERT_TRUE(std::regex_match(unlink, m, std::regex("unlink (bucket\\.tmp[0-9a-f]{8})"))) << unlink;
    std::string temp = m[1];
    // The order carries the guarantee. Removing first lets the exclusive open succeed over
    // leftovers, and setting the mode before writing means that no content lies in a file with
    // wider access. Flushing before the rename keeps the final name from pointing at bytes that
    // are not on disk, and flushing the folder makes the rename itself last.
    const std::vector<std::string> want = {
        "unlink " + temp,
        "open " + temp + " excl",
        "fchmod " + temp + " 600",
        "write " + temp,
        "fsync " + temp,
        "close " + temp,
        "rename " + temp + " bucket.json",
        "open dir",
        "fsync dir",
        "close dir",
    };
    EXPECT_EQ(calls, want);
    EXPECT_EQ(slurp(target), "{}");
    EXPECT_EQ(mode_of(target), 0600u);
    EXPECT_EQ(mode_of(target.parent_path()), 0700u);
    EXPECT_EQ(names_in(target.parent_path()), std::vector<std::string>{"bucket.json"});
}

TEST(AtomicWrite, AFailedStepKeepsTheOldContent) {
    // The temporary name is known once it is removed; the step fails after.
    for (const char* step : {"open", "fchmod", "write", "fsync", "rename", "open dir", "fsync dir"}) {
        testing::TempDir dir;
        auto target = dir.path() / "bucket.json";
        std::ofstream(target) << "old";
        Recording ops;
        std::string s = step;
        ops.on_unlink = [&](const char* path) {
            std::string temp = fs::path(path).filename().string();
            // Opening and flushing happen for the folder as well as for the file, so these two
            // steps are tied to the temporary name; otherwise "open" could not be told from "open
            // dir".
            if (s == "open" || s == "fsync") ops.fail_at = s + " " + temp;
            else ops.fail_at = s;
        };
        auto r = atomic_write(target, std::string_view("new"), ops);
        // The last two steps come after the rename. The call still reports an error, but the new
        // content is already in place, so a caller cannot take a failure to mean that the old
        // content is there.
        bool renamed = s == "open dir" || s == "fsync dir";
        ASSERT_FALSE(r) << step;
        EXPECT_TRUE(r.error().is(Error::Kind::Io)) << step;
        EXPECT_EQ(r.error().text(), "io error: Input/output error (os error 5)") << step;
        EXPECT_EQ(slurp(target), renamed ? "new" : "old") << step;
    }
}

TEST(AtomicWrite, PlantedLinkAtTheTemporaryNameIsNeverFollowed) {
    testing::TempDir dir;
    auto victim = dir.path() / "victim";
    std::ofstream(victim) << "precious";
    // The mode differs from the 0600 that atomic_write sets, so a mode change that went through
    // the link would show, even if the content were left alone.
    fs::permissions(victim, fs::perms(0644));
    auto target = dir.path() / "bucket.json";

    // A link already at the temporary name is removed, not written through.
    Recording before;
    // The hook acts before the real removal, so the link is there when unlink runs. unlink removes
    // the link and not its target.
    before.on_unlink = [&](const char* path) { fs::create_symlink(victim, path); };
    ASSERT_TRUE(atomic_write(target, std::string_view("new"), before));
    EXPECT_EQ(slurp(target), "new");
    EXPECT_FALSE(fs::is_symlink(target));
    EXPECT_EQ(slurp(victim), "precious");
    EXPECT_EQ(mode_of(victim), 0644u);

    // A link planted between the removal and the open makes the write fail.
    struct Racing : Recording {
        fs::path victim;
        // Plants the link after the real removal, in the gap before the open. The error_code
        // overload keeps a failed planting from throwing through atomic_write.
        int unlink(const char* path) const override {
            int r = Recording::unlink(path);
            std::error_code ec;
            fs::create_symlink(victim, path, ec);
            return r;
        }
    } racing;
    racing.victim = victim;
    auto r = atomic_write(target, std::string_view("newer"), racing);
    ASSERT_FALSE(r);
    // The exclusive open refuses any existing name, links included, and does not follow them. The
    // write fails here instead of trying again.
    EXPECT_EQ(r.error().text(), "io error: File exists (os error 17)");
    // The content is still that of the first write, as the failure came before anything was
    // renamed.
    EXPECT_EQ(slurp(target), "new");
    EXPECT_EQ(slurp(victim), "precious");
    EXPECT_EQ(mode_of(victim), 0644u);
}

TEST(AtomicWrite, StaleTemporaryFileIsReplaced) {
    testing::TempDir dir;
    auto target = dir.path() / "bucket.json";
    Recording ops;
    // The leftover is longer than the new content and open to everyone, so reusing the file would
    // show either as a tail of old bytes or as the wrong mode.
    ops.on_unlink = [](const char* path) {
        std::ofstream(path) << "stale and long";
        ::chmod(path, 0666);
    };
    ASSERT_TRUE(atomic_write(target, std::string_view("new"), ops));
    EXPECT_EQ(slurp(target), "new");
    EXPECT_EQ(mode_of(target), 0600u);
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"bucket.json"});
}

TEST(AtomicWrite, PutLeavesNoTemporaryBehind) {
    testing::TempDir dir;
    LocalFs store(dir.path());
    ASSERT_TRUE(run(store.put("bucket.json", bytes_of("one"))));
    ASSERT_TRUE(run(store.put("bucket.json", bytes_of("two"))));
    // The second put replaced the first by rename. Hidden names are listed too, so this also shows
    // that plain puts create no .uploads folder.
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"bucket.json"});
    EXPECT_EQ(text_of(run(store.get("bucket.json")).value()), "two");
}

}  // namespace
}  // namespace tb::store
