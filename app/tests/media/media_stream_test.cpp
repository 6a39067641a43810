// Decrypted media: the block-aligned read plan, the "tambrel-media"
// addresses and their registry, and the asset made from a file on the
// fake core.
#include <QCoroTask>
#include <gtest/gtest.h>
#include <thread>

#include "fake_core.hpp"
#include "media_stream.hpp"
#include "task_wait.hpp"
#include "checked.hpp"

using tb::testing::element_at;

namespace media_stream_test {

using tb::app::VaultFile;
using tb::testing::FakeCore;
namespace DecryptingLoader = tb::app::DecryptingLoader;
namespace media = tb::app::media;

namespace {

QList<qint64> lengths(const QList<media::Read>& reads) {
    QList<qint64> out;
    for (const auto& r : reads) out << r.length;
    return out;
}

// The id is fixed, so two films with the same extension share one address.
VaultFile film(const QString& name, const QString& mime = "video/mp4") {
    VaultFile f;
    f.id = "01HZXF3M6QK8V4T2N9R5W7Y0AB";
    f.name = name;
    f.mime = mime;
    return f;
}

}  // namespace

TEST(MediaPlan, ReadsNeverCrossABlockBoundary) {
    struct Row {
        qint64 start, end;
        QList<qint64> lengths;
    };
    // The first row, traced: 1,500,000 up to the boundary at 2,097,152 is 597,152 bytes, two whole
    // blocks reach 4,194,304, and 305,696 remain up to 4,500,000. Empty, reversed and negative
    // ranges give no reads.
    const Row rows[] = {
        {1'500'000, 1'500'000 + 3'000'000, {597'152, 1'048'576, 1'048'576, 305'696}},
        {0, 2'500'000, {1'048'576, 1'048'576, 402'848}},
        {1'048'575, 1'048'578, {1, 2}},
        {0, 1'048'576, {1'048'576}},
        {1'048'576, 2'097'153, {1'048'576, 1}},
        {5, 6, {1}},
        {0, 0, {}},
        {7, 7, {}},
        {9, 3, {}},
        {-1, 10, {}},
    };
    for (const Row& r : rows) {
        const auto reads = media::plan(r.start, r.end);
        EXPECT_EQ(lengths(reads), r.lengths) << r.start << "-" << r.end;
        // Lengths alone would not show a gap or an overlap, so at walks the range and each read
        // has to start where the one before ended.
        qint64 at = r.start;
        for (const auto& read : reads) {
            EXPECT_EQ(read.offset, at);
            // The last byte is offset + length - 1. Without the - 1, a read that ends exactly on a
            // boundary would count as crossing it.
            EXPECT_EQ(read.offset / media::block_size, (read.offset + read.length - 1) / media::block_size);
            at += read.length;
        }
    }
    // A request at or past a file's length reads nothing once clamped.
    const qint64 length = 2'500'000;
    // The clamp leaves an empty range at the length, and a reversed one past it: 2,500,001 to
    // 2,500,000.
    for (qint64 offset : {length, length + 1})
        EXPECT_TRUE(media::plan(offset, std::min(offset + 4096, length)).isEmpty()) << offset;
    // So does any request of a file of length 0.
    EXPECT_TRUE(media::plan(0, std::min<qint64>(4096, 0)).isEmpty());
}

TEST(MediaAddress, EveryNameGivesAValidAddressInOneSegment) {
    struct Row {
        const char* name;
        const char* path;
    };
    // Only what follows the last dot is kept, with its case, and .mp4 stands in when that is empty
    // or there is no dot. Characters that would split the path or start a query or fragment have
    // to come out percent-encoded.
    const Row rows[] = {
        {"clip.mp4", "/01HZXF3M6QK8V4T2N9R5W7Y0AB.mp4"},
        {"clip.MOV", "/01HZXF3M6QK8V4T2N9R5W7Y0AB.MOV"},
        {"no extension", "/01HZXF3M6QK8V4T2N9R5W7Y0AB.mp4"},
        {"ends with dot.", "/01HZXF3M6QK8V4T2N9R5W7Y0AB.mp4"},
        {"a.tar.gz", "/01HZXF3M6QK8V4T2N9R5W7Y0AB.gz"},
        {"odd.a/b", "/01HZXF3M6QK8V4T2N9R5W7Y0AB.a%2Fb"},
        {"odd.a?b", "/01HZXF3M6QK8V4T2N9R5W7Y0AB.a%3Fb"},
        {"odd.a b", "/01HZXF3M6QK8V4T2N9R5W7Y0AB.a%20b"},
        {"odd.a#b%", "/01HZXF3M6QK8V4T2N9R5W7Y0AB.a%23b%25"},
    };
    for (const Row& r : rows) {
        const QUrl url = media::address(film(QString::fromUtf8(r.name), "application/x-anything"));
        EXPECT_TRUE(url.isValid()) << r.name;
        EXPECT_EQ(url.scheme(), "tambrel-media") << r.name;
        EXPECT_EQ(url.host(), "file") << r.name;
        // Compared in encoded form, since a decoded path would show %2F as a plain slash and hide
        // whether the name stayed in one segment.
        EXPECT_EQ(url.path(QUrl::FullyEncoded), r.path) << r.name;
        EXPECT_FALSE(url.hasQuery() || url.hasFragment()) << r.name;
    }
}

TEST(MediaRegistry, AnOlderHandleLeavesANewerRegistration) {
    const QUrl url = media::address(film("clip.mp4"));
    // Compared with at the end instead of a fixed value, as the registry is reached through free
    // functions and is not made afresh for this test.
    const auto before = media::registered();
    auto older = media::enroll(url, {"b", "F", 10, "video/mp4"});
    EXPECT_EQ(media::lookup(url), (media::Registration{"b", "F", 10, "video/mp4"}));
    auto newer = media::enroll(url, {"c", "F", 20, "video/mp4"});
    // Both handles carry the same address, so releasing the older one must not remove by address
    // alone: that would cut off whoever enrolled last.
    older.reset();
    EXPECT_EQ(media::lookup(url), (media::Registration{"c", "F", 20, "video/mp4"}));
    newer.reset();
    EXPECT_FALSE(media::lookup(url));
    EXPECT_EQ(media::registered(), before);
}

TEST(DecryptingLoaderAsset, RegistersTheLengthOrFailsWithFileLen) {
    FakeCore fake;
    fake.file("b", "01HZXF3M6QK8V4T2N9R5W7Y0AB", QByteArray(3000, 'x'));
    auto made = tb::testing::waitFor(DecryptingLoader::asset("b", film("clip.MOV", "video/quicktime")));
    ASSERT_TRUE(made) << made.error().message.toStdString();
    EXPECT_EQ(made->url.toString(), "tambrel-media://file/01HZXF3M6QK8V4T2N9R5W7Y0AB.MOV");
    EXPECT_EQ(media::lookup(made->url), (media::Registration{"b", "01HZXF3M6QK8V4T2N9R5W7Y0AB", 3000, "video/quicktime"}));
    const QUrl url = made->url;
    // The handle keeps the registration alive. Once it is reset the address leads nowhere, so a
    // caller has to hold it for as long as the address is in use.
    made->handle.reset();
    EXPECT_FALSE(media::lookup(url));

    // When the length can't be had, the core's own text stays in raw and nothing may be left
    // enrolled.
    const auto before = media::registered();
    fake.reply("file_len", FakeCore::Reply::fail("not found: file"));
    auto failed = tb::testing::waitFor(DecryptingLoader::asset("b", film("clip.mp4")));
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().raw, "not found: file");
    EXPECT_EQ(media::registered(), before);
}

namespace {

// The i / 4096 term shifts the sequence at every 4096 bytes, and the blocks start differently too:
// byte 0 is 0, byte 1,048,576 is 44. Data from a wrong offset thus shows up in a comparison.
QByteArray pattern(qint64 n) {
    QByteArray out(n, '\0');
    for (qint64 i = 0; i < n; ++i) out[i] = char((i * 7 + i / 4096) % 251);
    return out;
}

// Two whole blocks and a last one of 402,848 bytes, so reading it through takes three reads.
const media::Registration clip{"b", "F", 2'500'000, "video/mp4"};

// Reads the whole range in requests of step bytes, as a demuxer does.
QByteArray read_through(media::Reader& reader, qint64 from, qint64 step) {
    QByteArray out;
    // An empty answer is the end of the stream and the only normal way out. The position moves by
    // what came, not by step, because an answer may be shorter than asked. A failure also returns,
    // or the loop would never end.
    for (qint64 at = from;;) {
        auto got = reader.request(at, step);
        EXPECT_TRUE(got) << at;
        if (!got || got->isEmpty()) return out;
        out.append(*got);
        at += got->size();
    }
}

QList<std::uint64_t> offsets(const FakeCore& fake) {
    QList<std::uint64_t> out;
    for (const auto& r : fake.reads()) out << r.offset;
    return out;
}

}  // namespace

TEST(MediaReader, StraightThroughReadsEachBlockOnceInsideItsBlock) {
    FakeCore fake;
    const QByteArray bytes = pattern(clip.length);
    fake.file("b", "F", bytes);
    media::Reader reader(clip);
    // A thread without an event loop, as GStreamer's streaming thread.
    QByteArray got;
    std::thread streaming([&] { got = read_through(reader, 0, 4096); });
    streaming.join();
    EXPECT_EQ(got, bytes);
    // 256 requests of 4096 bytes fall in each whole block, yet the core sees one read for it: the
    // rest is served from the kept chunk.
    EXPECT_EQ(offsets(fake), (QList<std::uint64_t>{0, 1'048'576, 2'097'152}));
    for (const auto& r : fake.reads()) {
        EXPECT_EQ(r.offset / media::block_size, (r.offset + r.length - 1) / media::block_size) << r.offset;
        EXPECT_EQ(r.thread.name, "io.tambrel.core");
        EXPECT_GE(r.thread.stack, std::size_t(16 * 1024 * 1024));
        EXPECT_FALSE(r.thread.main);
    }
    // The chunk is replaced, not added to, so memory stays within one block however long the film
    // is.
    EXPECT_LE(reader.mostHeld(), media::block_size);
    // Past the end: nothing, and no read.
    EXPECT_TRUE(reader.request(clip.length, 4096)->isEmpty());
    EXPECT_TRUE(reader.request(clip.length + 5, 4096)->isEmpty());
    EXPECT_EQ(fake.reads().size(), 3u);
}

TEST(MediaReader, ASeekReadsOnlyFromThereAndShortReadsGoOn) {
    FakeCore fake;
    const QByteArray bytes = pattern(clip.length);
    fake.file("b", "F", bytes);
    // Reads count from 0, so the second one, at 2,097,152, yields only 1000 bytes. The reader must
    // go on at 2,098,152 instead of taking the short answer for the end.
    fake.shortRead(1, 1000);
    media::Reader reader(clip);
    EXPECT_EQ(read_through(reader, 1'500'000, 65536), bytes.mid(1'500'000));
    EXPECT_EQ(offsets(fake), (QList<std::uint64_t>{1'500'000, 2'097'152, 2'098'152}));
    EXPECT_EQ(element_at(fake.reads(), 0).length, 597'152u);
    // A request inside the kept chunk costs no read.
    EXPECT_EQ(*reader.request(2'400'000, 10), bytes.mid(2'400'000, 10));
    EXPECT_EQ(fake.reads().size(), 3u);
    // One request crossing a boundary is served in offset order.
    EXPECT_EQ(*reader.request(1'048'570, 12), bytes.mid(1'048'570, 12));
    // Six bytes lie on each side of the boundary at 1,048,576, hence two reads. The first starts
    // at the requested offset, not at the start of its block.
    EXPECT_EQ(offsets(fake).mid(3), (QList<std::uint64_t>{1'048'570, 1'048'576}));
    EXPECT_LE(reader.mostHeld(), media::block_size);
}

TEST(MediaReader, FailuresCancellationAndTheEndOfAShortFile) {
    FakeCore fake;
    fake.file("b", "F", pattern(clip.length));
    // The first request uses up read 0, so the failure meets the second block.
    fake.failRead(1);
    media::Reader reader(clip);
    ASSERT_TRUE(reader.request(0, 4096));
    auto failed = reader.request(1'048'576, 4096);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message, "Couldn't decrypt this file.");

    // Cancelled: no further read until resumed.
    const auto reads = fake.reads().size();
    reader.cancel();
    // A cancelled request gives an empty success, not an error. The offset lies in the block whose
    // read just failed, so no kept chunk could answer it, and an unchanged count proves that
    // cancelling held the read back.
    EXPECT_TRUE(reader.request(2'000'000, 4096)->isEmpty());
    EXPECT_EQ(fake.reads().size(), reads);
    reader.resume();
    EXPECT_EQ(reader.request(2'000'000, 4096)->size(), 4096);

    // A file that ends before its stated length ends the stream there.
    fake.file("b", "short", QByteArray(100, 'x'));
    // The registration states 5000 bytes but the core has 100. The request at 100 is still inside
    // the stated length, and must give an empty answer and not an error.
    media::Reader early({"b", "short", 5000, "video/mp4"});
    EXPECT_EQ(early.request(0, 4096)->size(), 100);
    EXPECT_TRUE(early.request(100, 4096)->isEmpty());
}

}  // namespace media_stream_test
