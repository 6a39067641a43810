// The thumbnail cache on the fake core: one command per key, the strict
// base64url decoder, what counts as missing, clear() with fetches still
// running, and the bounded set of decoded pictures the tiles draw from.
#include <QBuffer>
#include <QImage>
#include <QJsonObject>
#include <QPainter>
#include <QSignalSpy>
#include <gtest/gtest.h>
#include <vector>

#include "base64url.hpp"
#include "model_harness.hpp"
#include "task_wait.hpp"
#include "thumbnails.hpp"
#include "checked.hpp"

using tb::testing::element_at;

namespace thumbnails_test {

using tb::app::fromBase64Url;
using tb::app::Thumbnail;
using tb::app::Thumbnails;
using tb::testing::FakeCore;
using tb::testing::Harness;
using Reply = FakeCore::Reply;

namespace {

// A small picture of one colour, encoded as format.
QByteArray picture(QColor colour, const char* format = "PNG", QSize size = {8, 6}) {
    // RGB32 has no alpha, so the same image can be saved as PNG or JPG. The default 8 by 6 is not
    // square, so a swapped width and height would fail the size checks.
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// Leaves out the padding: the single byte "A" becomes "QQ", not "QQ==".
QString url64(const QByteArray& bytes) {
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// Takes any JSON value, so tests can also send data of the wrong type.
Reply data(const QJsonValue& value) { return Reply::ok(QJsonObject{{"data", value}}); }

QJsonObject params(const char* bucket, const char* file) { return {{"bucket", bucket}, {"file", file}}; }

// Runs the event loop until the fetch ends, so it can't be used while its reply is held; those
// tests start coroutines instead.
std::optional<Thumbnail> get(Thumbnails& t, const char* bucket, const char* file) {
    return tb::testing::waitFor(t.get(bucket, file));
}

}  // namespace

TEST(Base64Url, DecodesStrictly) {
    struct Case {
        const char* text;
        std::optional<QByteArray> bytes;
    };
    // Empty text decodes to empty bytes, which is not the same as a refusal. Padding may be
    // missing or short, but stands only at the end and is at most two signs. A lone "Q" carries 6
    // bits, less than a byte, and is refused. "-_8" is 62, 63, 60, or 111110 111111 111100, which
    // gives fb ff and four... two spare zero bits.
    const Case cases[] = {
        {"", QByteArray()},
        {"QQ", QByteArray("A")},
        {"QQ=", QByteArray("A")},
        {"QQ==", QByteArray("A")},
        {"QUI", QByteArray("AB")},
        {"QUJD", QByteArray("ABC")},
        {"-_8", QByteArray("\xfb\xff", 2)},
        // The standard alphabet's two reads the same after the swap.
        {"+/8", QByteArray("\xfb\xff", 2)},
        {"Q", std::nullopt},
        {"QQ Q", std::nullopt},
        {" QQ", std::nullopt},
        {"QQ\n", std::nullopt},
        {"QQ*Q", std::nullopt},
        {"QQ==QQ==", std::nullopt},
        {"Q=Q=", std::nullopt},
        {"QQ===", std::nullopt},
        {"Q===", std::nullopt},
        {"QUJD\xc3\xa9", std::nullopt},
    };
    for (const Case& c : cases) {
        auto got = fromBase64Url(QString::fromUtf8(c.text));
        EXPECT_EQ(got, c.bytes) << c.text;
    }
}

TEST(Thumbnails, WhatAReplyGives) {
    Harness h;
    const QByteArray png = picture(Qt::red), jpeg = picture(Qt::blue, "JPG");
    struct Case {
        const char* name;
        Reply reply;
        bool image;
    };
    // Good base64url is not enough: plain text, half a PNG and zero bytes all decode but give no
    // picture. A blank or star inside the text spoils it instead of being skipped.
    const Case cases[] = {
        {"unpadded png", data(url64(png)), true},
        {"jpeg", data(url64(jpeg)), true},
        {"padded", data(QString::fromLatin1(png.toBase64(QByteArray::Base64UrlEncoding))), true},
        {"with a blank", data(url64(png).insert(4, ' ')), false},
        {"with a star", data(url64(png).insert(4, '*')), false},
        {"null data", data(QJsonValue::Null), false},
        {"number data", data(12), false},
        {"no data", Reply::ok(QJsonObject{}), false},
        {"not an object", Reply::ok(QJsonArray{url64(png)}), false},
        {"no picture", data(url64("plain text, no picture")), false},
        {"half a picture", data(url64(png.left(png.size() / 2))), false},
        {"empty", data(""), false},
        {"failed", Reply::fail("locked", "locked"), false},
    };
    int n = 0;
    for (const Case& c : cases) {
        // The cache is new for each case but the harness is shared, so each case uses its own file
        // number to get its own reply.
        Thumbnails t(nullptr);
        const QString file = QString::number(++n);
        h.fake.replyFor("thumbnail", QJsonObject{{"bucket", "b"}, {"file", file}}, c.reply);
        auto got = tb::testing::waitFor(t.get("b", file));
        EXPECT_EQ(got.has_value(), c.image) << c.name;
        EXPECT_EQ(t.cached("b", file).has_value(), c.image) << c.name;
        // Each finished fetch ends in exactly one of the two tables, cached or missing, and is no
        // longer fetching.
        EXPECT_EQ(t.missing("b", file), !c.image) << c.name;
        EXPECT_FALSE(t.fetching("b", file)) << c.name;
        if (got) EXPECT_EQ(got->size, QSize(8, 6)) << c.name;
    }
    EXPECT_EQ(h.sent("thumbnail"), n);
}

TEST(Thumbnails, TwentyCallersShareOneCommand) {
    Harness h;
    Thumbnails t(nullptr);
    // Held, so all twenty callers arrive while the one fetch is still running.
    h.fake.reply("thumbnail", data(url64(picture(Qt::green))).hold());
    // Sized up front: the coroutines keep references to the slots, so the vector must not grow
    // while they run.
    std::vector<std::optional<Thumbnail>> got(20);
    int done = 0;
    for (auto& slot : got) {
        // The lambda captures nothing and gets all it needs as parameters. The lambda object is
        // gone after this statement while the coroutine still runs, so captures would dangle.
        [](Thumbnails& t, std::optional<Thumbnail>& slot, int& done) -> QCoro::Task<> {
            slot = co_await t.get("b", "f");
            ++done;
        }(t, slot, done);
    }
    ASSERT_TRUE(h.fake.waitHeld(1));
    EXPECT_TRUE(t.fetching("b", "f"));
    // Being fetched is not cached.
    EXPECT_FALSE(t.cached("b", "f"));
    h.fake.release();
    ASSERT_TRUE(Harness::settle([&] { return done == 20; }));
    EXPECT_EQ(h.sent("thumbnail"), 1);
    ASSERT_TRUE(got[0]);
    for (const auto& g : got) EXPECT_EQ(g, got[0]);
    EXPECT_EQ(t.cached("b", "f"), got[0]);
    // Later calls are a lookup.
    EXPECT_EQ(get(t, "b", "f"), got[0]);
    EXPECT_EQ(h.sent("thumbnail"), 1);
}

TEST(Thumbnails, MissingStaysMissingUntilClear) {
    Harness h;
    Thumbnails t(nullptr);
    h.fake.reply("thumbnail", Reply::fail("not found"));
    EXPECT_FALSE(get(t, "b", "f"));
    // The failure is remembered, so the second call sends nothing and the count stays at 1.
    EXPECT_FALSE(get(t, "b", "f"));
    EXPECT_EQ(h.sent("thumbnail"), 1);
    t.clear();
    EXPECT_FALSE(t.missing("b", "f"));
    h.fake.reply("thumbnail", data(url64(picture(Qt::red))));
    EXPECT_TRUE(get(t, "b", "f"));
    EXPECT_EQ(h.sent("thumbnail"), 2);
    EXPECT_EQ(element_at(tb::testing::sentParams(h.fake, "thumbnail"), 1), QJsonValue(params("b", "f")));
}

TEST(Thumbnails, KeysOfTwoBucketsAreDistinct) {
    Harness h;
    Thumbnails t(nullptr);
    h.fake.replyFor("thumbnail", params("one", "f"), data(url64(picture(Qt::red))));
    h.fake.replyFor("thumbnail", params("two", "f"), data(url64(picture(Qt::blue, "PNG", {4, 4}))));
    // Bucket "one/f" with an empty file must not meet bucket "one" with file "f". Three commands
    // show three separate keys.
    h.fake.replyFor("thumbnail", params("one/f", ""), Reply::fail("none"));
    EXPECT_EQ(get(t, "one", "f")->size, QSize(8, 6));
    EXPECT_EQ(get(t, "two", "f")->size, QSize(4, 4));
    EXPECT_FALSE(get(t, "one/f", ""));
    EXPECT_EQ(t.cached("one", "f")->size, QSize(8, 6));
    EXPECT_EQ(h.sent("thumbnail"), 3);
}

// A fetch running as the vault locks: whatever it brings back lands in
// neither table and reaches none of its callers.
TEST(Thumbnails, AFetchHeldAcrossClearStoresNothing) {
    for (const bool works : {true, false}) {
        Harness h;
        Thumbnails t(nullptr);
        h.fake.reply("thumbnail", (works ? data(url64(picture(Qt::red))) : Reply::fail("locked", "locked")).hold());
        // Both start out filled, so finding them empty later proves that get() returned nothing,
        // not merely that they were never written.
        std::optional<Thumbnail> first = Thumbnail{}, second = Thumbnail{};
        int done = 0;
        for (auto* slot : {&first, &second})
            [](Thumbnails& t, std::optional<Thumbnail>* slot, int& done) -> QCoro::Task<> {
                *slot = co_await t.get("b", "f");
                ++done;
            }(t, slot, done);
        ASSERT_TRUE(h.fake.waitHeld(1));
        t.clear();
        EXPECT_FALSE(t.fetching("b", "f"));
        h.fake.release();
        // The callers are still resumed after clear(), with no thumbnail; none is left waiting.
        ASSERT_TRUE(Harness::settle([&] { return done == 2; }));
        EXPECT_FALSE(first) << works;
        EXPECT_FALSE(second) << works;
        EXPECT_FALSE(t.cached("b", "f")) << works;
        EXPECT_FALSE(t.missing("b", "f")) << works;
        EXPECT_EQ(t.decodedCount(), 0);
        // After the unlock the tile asks again, and gets it.
        h.fake.reply("thumbnail", data(url64(picture(Qt::red))));
        EXPECT_TRUE(get(t, "b", "f")) << works;
        EXPECT_EQ(h.sent("thumbnail"), 2);
    }
}

// A fetch started after clear() while an older one for the key still runs
// is its own, and the older one's end leaves it alone.
TEST(Thumbnails, AFetchAfterClearIsNotTheOldOne) {
    Harness h;
    Thumbnails t(nullptr);
    // The old fetch fails and the new one works, so a late write by the old one would show up as
    // missing.
    h.fake.reply("thumbnail", Reply::fail("locked", "locked").hold());
    bool oldDone = false;
    [](Thumbnails& t, bool& done) -> QCoro::Task<> {
        (void)co_await t.get("b", "f");
        done = true;
    }(t, oldDone);
    ASSERT_TRUE(h.fake.waitHeld(1));
    t.clear();
    h.fake.reply("thumbnail", data(url64(picture(Qt::red))).hold());
    std::optional<Thumbnail> fresh;
    bool freshDone = false;
    [](Thumbnails& t, std::optional<Thumbnail>& slot, bool& done) -> QCoro::Task<> {
        slot = co_await t.get("b", "f");
        done = true;
    }(t, fresh, freshDone);
    // Two held commands prove that the second get() sent its own and did not join the fetch from
    // before clear().
    ASSERT_TRUE(h.fake.waitHeld(2));
    EXPECT_TRUE(t.fetching("b", "f"));
    h.fake.release();
    ASSERT_TRUE(Harness::settle([&] { return oldDone && freshDone; }));
    EXPECT_TRUE(fresh);
    EXPECT_TRUE(t.cached("b", "f"));
    EXPECT_FALSE(t.missing("b", "f"));
}

TEST(Thumbnails, DrawsFromABoundedSetOfDecodedPictures) {
    Harness h;
    Thumbnails t(nullptr);
    h.fake.fallback("thumbnail", data(url64(picture(Qt::red))));
    const int files = int(Thumbnails::decoded_limit) + 8;
    for (int i = 0; i < files; ++i) ASSERT_TRUE(tb::testing::waitFor(t.get("b", QString::number(i))));
    // Fetching alone puts nothing in the decoded set; image() fills it as pictures are drawn.
    EXPECT_EQ(t.decodedCount(), 0);
    for (int i = 0; i < files; ++i) {
        const QImage image = t.image(Thumbnails::key("b", QString::number(i)));
        ASSERT_FALSE(image.isNull()) << i;
        EXPECT_EQ(image.size(), QSize(8, 6));
        EXPECT_EQ(image.pixelColor(0, 0), QColor(Qt::red));
    }
    // Eight more pictures than the limit were drawn, so the set has dropped eight and sits exactly
    // at the limit.
    EXPECT_EQ(t.decodedCount(), Thumbnails::decoded_limit);
    // Drawn again, a picture still in the set is not decoded anew.
    const QImage again = t.image(Thumbnails::key("b", QString::number(files - 1)));
    // The same pixel address means the same decoded image. again keeps its pixels alive, so a new
    // decode could not land at that address.
    EXPECT_EQ(again.constBits(), t.image(Thumbnails::key("b", QString::number(files - 1))).constBits());
    EXPECT_TRUE(t.image(Thumbnails::key("b", "nope")).isNull());

    QSignalSpy cleared(&t, &Thumbnails::cleared);
    t.clear();
    EXPECT_EQ(cleared.count(), 1);
    EXPECT_EQ(t.decodedCount(), 0);
    EXPECT_EQ(t.count(), 0);
    EXPECT_TRUE(t.image(Thumbnails::key("b", "0")).isNull());
}

}  // namespace thumbnails_test
