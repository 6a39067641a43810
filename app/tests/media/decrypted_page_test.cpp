// The decrypted document page on the fake core: what it ends on by name,
// mime, kind, size and bytes, the limit on both sides, stored lengths that
// lie, the thumbnail before the read, leaving during a read; the picture
// decoder's scaling, the text blocks, the blur and the zoom's gestures.
#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QJsonObject>
#include <QPainter>
#include <QPdfWriter>
#include <QSignalSpy>
#include <gtest/gtest.h>
#include <semaphore>

#include "decrypted_page.hpp"
#include "model_harness.hpp"
#include "thumbnails.hpp"
#include "zoom_state.hpp"

namespace decrypted_page_test {

using tb::app::DecryptedPage;
using tb::app::Thumbnails;
using tb::app::VaultFile;
using tb::app::ZoomState;
using tb::testing::FakeCore;
using tb::testing::Harness;
using Reply = FakeCore::Reply;
using Shows = DecryptedPage::Shows;

namespace {

// Runs DecryptedPage on a fake core that serves file bytes and scripted replies, and checks which
// view it ends on. A file first has to be readable by type and size; then come the thumbnail if it
// has one, the stored length, the reads in chunks, and the attempts as picture, PDF and text, with
// the card when none fits. Loading goes on in the background, so tests wait for Page::ends() or
// for a held reply before they look. Picture scaling, text blocks, blur and ZoomState are called
// directly, mostly from tables of cases.
QByteArray encoded(const QImage& image, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

QByteArray picture(QSize size = {40, 30}, const char* format = "PNG") {
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(200, 80, 40));
    return encoded(image, format);
}

// A PDF of pages pages, written by Qt.
QByteArray pdf(int pages) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setPageSize(QPageSize(QPageSize::A5));
    QPainter p(&writer);
    for (int i = 0; i < pages; ++i) {
        // The writer starts on its first page, so a new one is begun only between pages; otherwise
        // the count would be one too high.
        if (i > 0) writer.newPage();
        p.setFont(QFont("DejaVu Sans", 40));
        p.drawText(QRect(0, 0, 2000, 600), Qt::AlignCenter, QStringLiteral("Page %1").arg(i + 1));
    }
    // Ending the painter writes the last part of the PDF, so the bytes are complete only after
    // this.
    p.end();
    return bytes;
}

// The size is the listed one. It is independent of the bytes given to the fake core and of its
// file_len reply, which lets a test make the three disagree.
VaultFile vault_file(const QString& id, const QString& name, const QString& mime, const QString& kind, qint64 size,
                     bool thumb = false) {
    VaultFile f;
    f.id = id;
    f.name = name;
    f.mime = mime;
    f.kind = kind;
    f.size = size;
    f.hasThumb = thumb;
    return f;
}

// A page on the harness's fake core for bucket "b".
struct Page {
    // Declared before the page, so the harness is built first and destroyed last, and the page
    // never outlives its fake core.
    Harness h;
    DecryptedPage page;
    // The tests reuse bucket "b" and file "f", and the thumbnail cache is shared by the process,
    // so one left by an earlier test must not be found here.
    Page() { Thumbnails::shared().clear(); }
    // Goes inactive first so that no further chunk is read, then releases held replies so that a
    // waiting task can end, and waits until both sides are quiet. The cache is cleared last, when
    // nothing can add to it any more. Tests may therefore finish with a reply still held.
    ~Page() {
        page.setActive(false);
        h.fake.release();
        Harness::settle([&] { return h.fake.quiet() && !page.running(); });
        Thumbnails::shared().clear();
    }
    // The bucket goes first, because setFile() starts the loading.
    void open(const VaultFile& f) {
        page.setBucket("b");
        page.setFile(f);
    }
    // Asks for both: no task running and a view chosen. False when that doesn't come about in
    // time, so callers assert it.
    bool ends() {
        return Harness::settle([&] { return !page.running() && page.shows() != Shows::Loading; });
    }
    // The newline between two blocks is dropped when the text is cut, and the join puts it back.
    QString text() const { return page.textBlocks().join('\n'); }
};

}  // namespace

TEST(DecryptedPage, ReadableByNameMimeKindAndSize) {
    struct Case {
        const char* name;
        const char* mime;
        const char* kind;
        qint64 size;
        bool readable, text;
    };
    // Either the name or the mime is enough: Scan.PDF passes by its extension, in any case of
    // letters, under a mime that says nothing, and doc passes by its mime with no extension. The
    // kind "document" alone isn't enough, as config.yaml shows.
    const Case cases[] = {
        {"a.jpg", "image/jpeg", "image", 10, true, false},
        {"a.gif", "image/gif", "gif", 10, true, false},
        {"Scan.PDF", "application/octet-stream", "document", 10, true, false},
        {"doc", "application/pdf", "document", 10, true, false},
        {"notes.MD", "application/octet-stream", "document", 10, true, true},
        {"README", "text/plain", "document", 10, true, true},
        {"a.csv", "application/octet-stream", "other", 10, true, true},
        {"a.json", "application/json", "document", 10, true, true},
        {"a.log", "application/octet-stream", "other", 10, true, true},
        {"a.txt", "application/octet-stream", "other", 10, true, true},
        {"config.yaml", "application/x-yaml", "document", 10, false, false},
        // Near misses: the extension after the last dot only.
        {"a.txt.bak", "application/octet-stream", "other", 10, false, false},
        {"txt", "application/octet-stream", "other", 10, false, false},
        {"a.pdf.zip", "application/zip", "other", 10, false, false},
        {"a.mp4", "video/mp4", "video", 10, false, false},
        // The limit: 200 MiB is never read.
        {"a.jpg", "image/jpeg", "image", 209'715'199, true, false},
        {"a.jpg", "image/jpeg", "image", 209'715'200, false, false},
        {"a.txt", "text/plain", "document", 209'715'200, false, true},
    };
    for (const Case& c : cases) {
        const VaultFile f = vault_file("f", c.name, c.mime, c.kind, c.size);
        // The limit is 200 * 1,048,576 = 209,715,200 bytes, which is the first size refused; one
        // byte less is still readable.
        EXPECT_EQ(DecryptedPage::readable(f), c.readable) << c.name << " " << c.size;
        // isText() goes by type and not by size: a.txt at the limit is still text although
        // readable() refuses it.
        EXPECT_EQ(DecryptedPage::isText(f), c.text) << c.name;
    }
}

TEST(DecryptedPage, EndsOnByFileAndBytes) {
    // Not valid UTF-8 throughout, yet a text file with these bytes must still end on Text and not
    // on the card.
    const QByteArray invalid("caf\xc3\xa9 \xff\xfe ok\n\xc3", 13);
    // Qt writes no GIF: a picture of one pixel.
    const QByteArray gif("GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\xff\xff\x00\x00\x00!\xf9\x04\x01\x00\x00\x00\x00,"
                         "\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02"
                         "D\x01\x00;",
                         43);
    struct Case {
        const char* name;
        const char* mime;
        const char* kind;
        QByteArray bytes;
        Shows shows;
        // Whether the page gets as far as asking for the stored length.
        bool read;
    };
    // Name, mime and kind decide what may be tried, the bytes decide what is shown. photo.jpg can
    // only be a picture, so bytes that don't decode leave the card after a read, while broken.pdf
    // with a text mime falls through to Text. Only config.yaml is turned away before file_len.
    const Case cases[] = {
        {"Photo.png", "image/png", "image", picture(), Shows::Picture, true},
        {"Dance.gif", "image/gif", "gif", gif, Shows::Picture, true},
        {"Scan.PDF", "application/octet-stream", "document", pdf(1), Shows::Document, true},
        {"doc", "application/pdf", "document", pdf(2), Shows::Document, true},
        // A picture that doesn't decode goes on to the PDF test.
        {"page.pdf", "application/pdf", "image", pdf(1), Shows::Document, true},
        {"notes.MD", "application/octet-stream", "document", "# Notes\n", Shows::Text, true},
        {"bad.txt", "text/plain", "document", invalid, Shows::Text, true},
        {"empty.txt", "text/plain", "document", "", Shows::Text, true},
        // A PDF that doesn't open goes on to the text test.
        {"broken.pdf", "text/plain", "document", "not a pdf", Shows::Text, true},
        {"config.yaml", "application/x-yaml", "document", "a: 1\n", Shows::Card, false},
        {"photo.jpg", "image/jpeg", "image", "not a picture", Shows::Card, true},
        {"empty.png", "image/png", "image", "", Shows::Card, true},
        {"empty.pdf", "application/pdf", "document", "", Shows::Card, true},
        {"broken.pdf", "application/pdf", "document", "%PDF-1.4 not really", Shows::Card, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Page p;
        // The fake core finds files by bucket and id; the name matters only to the page.
        p.h.fake.file("b", "f", c.bytes);
        p.open(vault_file("f", c.name, c.mime, c.kind, c.bytes.size()));
        ASSERT_TRUE(p.ends());
        EXPECT_EQ(p.page.shows(), c.shows);
        // Exactly one request for a file that is read, none for one refused by type.
        EXPECT_EQ(p.h.sent("file_len"), c.read ? 1 : 0);
        EXPECT_EQ(p.h.sent("thumbnail"), 0);
        if (c.shows == Shows::Document) EXPECT_GE(p.page.pdf()->pageCount(), 1);
        // The expected width is decoded from the same bytes, so the table needs no column for it.
        if (c.shows == Shows::Picture) EXPECT_EQ(p.page.image().width(), QImage::fromData(c.bytes).width());
    }
}

TEST(DecryptedPage, TextKeepsEveryLineAndReplacesInvalidSequences) {
    Page p;
    p.h.fake.file("b", "f", QByteArray("caf\xc3\xa9 \xff ok\nline 2\n\xc3", 19));
    p.open(vault_file("f", "bad.txt", "text/plain", "document", 19));
    ASSERT_TRUE(p.ends());
    // One replacement character for each bad sequence. The one cut off by the end of the file is
    // replaced too, not dropped, and the valid é before them is untouched.
    EXPECT_EQ(p.text(), QString::fromUtf8("caf\u00e9 \ufffd ok\nline 2\n\ufffd"));
}

TEST(DecryptedPage, TheLimitOnBothSides) {
    // Listed at 200 MiB: the card, and not one command or read.
    {
        Page p;
        // The file claims a thumbnail, yet none may be asked for: the limit is checked before that
        // step.
        p.open(vault_file("f", "big.jpg", "image/jpeg", "image", 209'715'200, true));
        // Checked without waiting, since the refusal is decided inside setFile().
        EXPECT_EQ(p.page.shows(), Shows::Card);
        // Gives a task started by mistake the time to send something before the checks below.
        QTest::qWait(20);
        EXPECT_FALSE(p.page.running());
        EXPECT_TRUE(p.h.fake.reads().empty());
        EXPECT_EQ(p.h.sent("file_len") + p.h.sent("thumbnail"), 0);
    }
    // One byte less is read through, in chunks of 4 MiB.
    {
        Page p;
        p.h.fake.file("b", "f", QByteArray(209'715'199, 'x'));
        p.open(vault_file("f", "big.jpg", "image/jpeg", "image", 209'715'199));
        ASSERT_TRUE(p.ends());
        const auto reads = p.h.fake.reads();
        // 50 chunks of 4,194,304 bytes would be 209,715,200, one more than the file has, so the
        // last read asks for 4,194,303. The lengths must add up to the exact size.
        EXPECT_EQ(reads.size(), 50u);
        std::uint64_t total = 0;
        for (const auto& r : reads) {
            EXPECT_LE(r.length, std::uint64_t(4 * 1024 * 1024));
            total += r.length;
        }
        EXPECT_EQ(total, 209'715'199u);
        // Bytes that are no picture: the card after the read.
        EXPECT_EQ(p.page.shows(), Shows::Card);
    }
}

TEST(DecryptedPage, AStoredLengthThatLiesEndsOnTheCard) {
    // Listed at 1 KB, stored at 100 GB: refused before any read.
    {
        Page p;
        p.h.fake.file("b", "f", QByteArray(1000, 'a'));
        // Overrides only the length the core reports; the bytes behind it are still the 1000 given
        // above.
        p.h.fake.replyFor("file_len", QJsonObject{{"bucket", "b"}, {"file", "f"}}, Reply::ok(qint64(100'000'000'000)));
        p.open(vault_file("f", "notes.txt", "text/plain", "document", 1000));
        ASSERT_TRUE(p.ends());
        EXPECT_EQ(p.page.shows(), Shows::Card);
        EXPECT_TRUE(p.h.fake.reads().empty());
    }
    // Reads that stop before the stored length: never shown as whole.
    {
        Page p;
        p.h.fake.file("b", "f", QByteArray(1000, 'a'));
        // Listed and stored length agree at 5000, so reading does begin, but the bytes run out at
        // 1000.
        p.h.fake.replyFor("file_len", QJsonObject{{"bucket", "b"}, {"file", "f"}}, Reply::ok(qint64(5000)));
        p.open(vault_file("f", "notes.txt", "text/plain", "document", 5000));
        ASSERT_TRUE(p.ends());
        EXPECT_EQ(p.page.shows(), Shows::Card);
        // Shows that the card came from the short reads and not from a refusal beforehand, as in
        // the block above.
        EXPECT_FALSE(p.h.fake.reads().empty());
    }
    // Near miss: a stored length that matches reads through.
    {
        Page p;
        p.h.fake.file("b", "f", QByteArray(1000, 'a'));
        p.open(vault_file("f", "notes.txt", "text/plain", "document", 1000));
        ASSERT_TRUE(p.ends());
        EXPECT_EQ(p.page.shows(), Shows::Text);
    }
}

TEST(DecryptedPage, TheThumbnailComesBeforeTheRead) {
    Page p;
    QImage thumb(64, 48, QImage::Format_RGB32);
    thumb.fill(Qt::blue);
    const QByteArray jpeg = encoded(thumb, "JPG");
    // The picture travels as base64 in the URL alphabet without padding. The reply is held, which
    // freezes the page between asking for the thumbnail and reading the file.
    p.h.fake.replyFor("thumbnail", QJsonObject{{"bucket", "b"}, {"file", "f"}},
                      Reply::ok(QJsonObject{{"data", QString::fromLatin1(jpeg.toBase64(QByteArray::Base64UrlEncoding |
                                                                                         QByteArray::OmitTrailingEquals))}})
                          .hold());
    p.h.fake.file("b", "f", picture());
    p.open(vault_file("f", "Photo.png", "image/png", "image", 100, true));
    // Waits until the request has reached the core; before that, the checks below would pass
    // simply because nothing had happened yet.
    ASSERT_TRUE(p.h.fake.waitHeld(1));
    // Time for a read that didn't wait for the thumbnail to show itself.
    QTest::qWait(20);
    EXPECT_EQ(p.page.shows(), Shows::Loading);
    EXPECT_FALSE(p.page.hasThumb());
    EXPECT_EQ(p.h.sent("file_len"), 0);
    EXPECT_TRUE(p.h.fake.reads().empty());
    p.h.fake.release();
    ASSERT_TRUE(p.ends());
    EXPECT_EQ(p.page.shows(), Shows::Picture);
    // The blurred thumbnail stays set under the picture.
    EXPECT_TRUE(p.page.hasThumb());
    // The blur keeps the size of the thumbnail it was given, 64 by 48.
    EXPECT_EQ(p.page.thumb().size(), QSize(64, 48));
}

TEST(DecryptedPage, NoThumbnailAskedWithoutOne) {
    Page p;
    // Held at the stored length, which comes after the point where a thumbnail would have been
    // asked for. The reply is never released in the test; ~Page does that.
    p.h.fake.replyFor("file_len", QJsonObject{{"bucket", "b"}, {"file", "f"}}, Reply::ok(qint64(10)).hold());
    p.open(vault_file("f", "Photo.png", "image/png", "image", 10, false));
    ASSERT_TRUE(p.h.fake.waitHeld(1));
    EXPECT_EQ(p.page.shows(), Shows::Loading);
    EXPECT_FALSE(p.page.hasThumb());
    EXPECT_EQ(p.h.sent("thumbnail"), 0);
}

TEST(DecryptedPage, LeavingDuringAReadStopsAtTheNextChunk) {
    Page p;
    // Three full chunks and one byte: four reads if nothing stops the page.
    p.h.fake.file("b", "f", QByteArray(3 * 4 * 1024 * 1024 + 1, 'a'));
    std::binary_semaphore entered(0), go(0);
    // Called for a read, away from the test's thread: it reports that the read has begun, then
    // blocks it until the test lets it go.
    p.h.fake.onRead([&] {
        entered.release();
        go.acquire();
    });
    p.open(vault_file("f", "notes.txt", "text/plain", "document", 3 * 4 * 1024 * 1024 + 1));
    // Polls without blocking, so events are still handled while the first read gets under way.
    ASSERT_TRUE(Harness::settle([&] { return entered.try_acquire(); }));
    // Must come before go.release(): the page is left while the first read is certain to be still
    // in progress.
    p.page.setActive(false);
    go.release();
    ASSERT_TRUE(Harness::settle([&] { return p.page.failed(); }));
    // The read in progress finishes, and the next of the four is never begun.
    EXPECT_EQ(p.h.fake.reads().size(), 1u);
    EXPECT_TRUE(p.page.failed());
    EXPECT_EQ(p.page.shows(), Shows::Card);
    // The callback refers to the two semaphores, which are destroyed before p. It has to be gone
    // by then, because ~Page still waits on the fake core.
    p.h.fake.onRead({});
}

TEST(DecryptedPage, AnotherDocumentReplacesTheShownOne) {
    Page p;
    p.h.fake.file("b", "one", pdf(1));
    p.h.fake.file("b", "two", pdf(2));
    p.page.setBucket("b");
    // Listed at 10 bytes although the PDF is longer. The listed size serves the limit; how much is
    // read follows the stored length.
    p.page.setFile(vault_file("one", "one.pdf", "application/pdf", "document", 10));
    ASSERT_TRUE(p.ends());
    ASSERT_EQ(p.page.shows(), Shows::Document);
    EXPECT_EQ(p.page.pdf()->pageCount(), 1);
    QSignalSpy changed(&p.page, &DecryptedPage::changed);
    p.page.setFile(vault_file("two", "two.pdf", "application/pdf", "document", 10));
    // Back to Loading at once, so the first document isn't shown for the second file. It also
    // keeps ends() below from being satisfied by the old view.
    EXPECT_EQ(p.page.shows(), Shows::Loading);
    ASSERT_TRUE(p.ends());
    ASSERT_EQ(p.page.shows(), Shows::Document);
    EXPECT_EQ(p.page.pdf()->pageCount(), 2);
}

TEST(DecryptedPage, APictureAboveTheAllocationLimitIsScaledDown) {
    // At Qt's limit set to 1 MiB, 262,144 pixels of 32 bits fit.
    struct Case {
        const char* format;
        QSize size;
        bool scaled, decoded;
    };
    const Case cases[] = {
        {"JPG", {400, 300}, false, true},
        {"JPG", {1600, 900}, true, true},
        {"JPG", {4000, 3000}, true, true},
        {"JPG", {9000, 300}, true, true},
        {"PNG", {500, 500}, false, true},
        {"PNG", {1200, 800}, true, true},
        {"GIF", {1200, 800}, true, false},
    };
    // The limit is one setting for the whole process, so it is kept here and put back at the end;
    // other tests would otherwise decode under 1 MiB.
    const int limit = QImageReader::allocationLimit();
    QImageReader::setAllocationLimit(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.format) + " " + std::to_string(c.size.width()));
        // Made directly and not through a reader, so the limit doesn't apply, even to the
        // 12,000,000 pixels of 4000 by 3000.
        QImage image(c.size, QImage::Format_RGB32);
        image.fill(Qt::green);
        // Qt writes no GIF: bytes that are no picture.
        const QByteArray bytes = c.decoded ? encoded(image, c.format) : QByteArray("GIF89a not a picture");
        const QImage got = DecryptedPage::decodePicture(bytes);
        EXPECT_EQ(!got.isNull(), c.decoded);
        if (got.isNull()) continue;
        // 400 by 300 is 120,000 pixels and 500 by 500 is 250,000; both fit and must come back at
        // full size.
        if (!c.scaled) {
            EXPECT_EQ(got.size(), c.size);
            continue;
        }
        const qint64 area = qint64(got.width()) * got.height();
        EXPECT_LE(area, 262'144);
        // Halving both sides quarters the area, so halving until it fits never falls below a
        // quarter of the limit. 1600 by 900 halved twice is 400 by 225, or 90,000 pixels, and the
        // floor is 65,536. More shrinking than that loses detail for nothing.
        EXPECT_GE(area, 262'144 / 4);
        // Two percent leaves room for rounding to whole pixels: 9000 by 300 is 30 to 1, so 29.4 to
        // 30.6 passes.
        EXPECT_NEAR(double(got.width()) / got.height(), double(c.size.width()) / c.size.height(),
                    0.02 * c.size.width() / c.size.height());
    }
    QImageReader::setAllocationLimit(limit);
}

TEST(DecryptedPage, TextBlocksOfWholeLines) {
    struct Case {
        QByteArray bytes;
        // The number of lines in a block.
        qsizetype lines;
        QStringList blocks;
    };
    // The newline at a cut belongs to neither block, but one that ends the text stays in the last
    // block and opens no empty one. So "\n\n\n" in blocks of one line gives "", "" and "\n", and
    // two joining newlines plus the kept one make three again. Empty input still gives one block.
    const Case cases[] = {
        {"", 2, {""}},
        {"a", 2, {"a"}},
        {"a\nb\nc\nd\ne", 2, {"a\nb", "c\nd", "e"}},
        {"a\nb\nc\nd\n", 2, {"a\nb", "c\nd\n"}},
        {"a\nb\n", 2, {"a\nb\n"}},
        {"\n\n\n", 1, {"", "", "\n"}},
        // Cut in the bytes: every sequence stays whole or is replaced as in
        // the whole text.
        {"caf\xc3\xa9\n\xe2\x82\xac", 1, {"caf\u00e9", "\u20ac"}},
        {"a\xc3\nb\xff", 1, {"a\ufffd", "b\ufffd"}},
    };
    for (const Case& c : cases) {
        const QStringList got = DecryptedPage::textBlocks(c.bytes, c.lines);
        EXPECT_EQ(got, c.blocks) << c.bytes.toStdString();
        // Joined, the blocks are the text.
        EXPECT_EQ(got.join('\n'), QString::fromUtf8(c.bytes)) << c.bytes.toStdString();
    }
}

TEST(DecryptedPage, TheBlurSpreadsAndKeepsAnEvenPicture) {
    QImage even(30, 20, QImage::Format_RGB32);
    even.fill(QColor(10, 120, 240));
    const QImage same = DecryptedPage::blurred(even);
    // The corners are the test here: pixels missing beyond the edge must not count as black and
    // darken it.
    EXPECT_EQ(same.pixelColor(0, 0), QColor(10, 120, 240));
    EXPECT_EQ(same.pixelColor(29, 19), QColor(10, 120, 240));
    // One white point on black spreads three radii each way and no further.
    QImage dot(61, 61, QImage::Format_RGB32);
    dot.fill(Qt::black);
    dot.setPixelColor(30, 30, QColor(255, 255, 255));
    dot.setPixelColor(29, 30, QColor(255, 255, 255));
    dot.setPixelColor(31, 30, QColor(255, 255, 255));
    const QImage spread = DecryptedPage::blurred(dot);
    EXPECT_LT(spread.pixelColor(30, 30).red(), 255);
    EXPECT_GT(spread.pixelColor(30, 30).red(), spread.pixelColor(30, 40).red());
    // Both points are 19 pixels from the nearest white one: 49 - 30 down, and 50 - 31 across, as
    // the white row reaches to 31.
    EXPECT_EQ(spread.pixelColor(30, 30 + 19).red(), 0);
    EXPECT_EQ(spread.pixelColor(30 + 20, 30).red(), 0);
}

TEST(ZoomState, Gestures) {
    enum Step { Pinch, PinchEnd, Drag, DragEnd, Double };
    struct Action {
        Step step;
        // For Pinch, x is the magnification; for Drag, x and y are the movement. The other steps
        // use neither.
        qreal x = 0, y = 0;
    };
    struct Case {
        const char* name;
        std::vector<Action> actions;
        // The scale follows the gesture as it happens, while the base is the scale a pinch starts
        // from and moves only when a gesture is done.
        qreal scale, base;
        // The offset is the pan already finished, the drag is the one in progress; ending a drag
        // adds it to the offset.
        QPointF offset, drag;
    };
    // Values are relative to the start of their gesture. After a pinch to 2 has ended, a pinch of
    // 1.5 gives 2 * 1.5 = 3 with the base still 2, and Drag 20 followed by Drag 3 leaves 3, not
    // 23. A drag of 6, 7 is about 9.2 long, under the 10 it needs to start. Two finished drags add
    // up: 30 - 10 = 20 and 40 + 5 = 45.
    const Case cases[] = {
        {"pinch in", {{Pinch, 2}}, 2, 1, {}, {}},
        {"pinch ends", {{Pinch, 2}, {PinchEnd}}, 2, 2, {}, {}},
        {"a second pinch multiplies", {{Pinch, 2}, {PinchEnd}, {Pinch, 1.5}}, 3, 2, {}, {}},
        {"never above 6x", {{Pinch, 10}, {PinchEnd}}, 6, 6, {}, {}},
        {"never below 1x", {{Pinch, 0.2}}, 1, 1, {}, {}},
        {"held from 6x", {{Pinch, 4}, {PinchEnd}, {Pinch, 2}}, 6, 4, {}, {}},
        {"a drag at 1x moves nothing", {{Drag, 30, 40}, {DragEnd}}, 1, 1, {}, {}},
        {"a drag at 2x", {{Pinch, 2}, {PinchEnd}, {Drag, 30, 40}}, 2, 2, {}, {30, 40}},
        {"under 10 points it has not started", {{Pinch, 2}, {PinchEnd}, {Drag, 6, 7}}, 2, 2, {}, {}},
        {"once started it follows", {{Pinch, 2}, {PinchEnd}, {Drag, 20, 0}, {Drag, 3, 0}}, 2, 2, {}, {3, 0}},
        {"two drags add",
         {{Pinch, 2}, {PinchEnd}, {Drag, 30, 40}, {DragEnd}, {Drag, -10, 5}, {DragEnd}},
         2,
         2,
         {20, 45},
         {}},
        {"a pinch ending at 1x resets the pan",
         {{Pinch, 2}, {PinchEnd}, {Drag, 30, 40}, {DragEnd}, {Pinch, 0.5}, {PinchEnd}},
         1,
         1,
         {},
         {}},
        {"a pinch ending above 1x keeps it",
         {{Pinch, 2}, {PinchEnd}, {Drag, 30, 40}, {DragEnd}, {Pinch, 0.75}, {PinchEnd}},
         1.5,
         1.5,
         {30, 40},
         {}},
        {"double-click at 1x", {{Double}}, 2.5, 2.5, {}, {}},
        {"double-click at 3x", {{Pinch, 3}, {PinchEnd}, {Drag, 30, 40}, {DragEnd}, {Double}}, 1, 1, {}, {}},
        {"double-click twice", {{Double}, {Double}}, 1, 1, {}, {}},
        {"double-click during a drag keeps it", {{Double}, {Drag, 30, 0}, {Double}}, 1, 1, {}, {30, 0}},
    };
    for (const Case& c : cases) {
        ZoomState z;
        for (const Action& a : c.actions) {
            switch (a.step) {
            case Pinch: z.pinchChanged(a.x); break;
            case PinchEnd: z.pinchEnded(); break;
            case Drag: z.dragChanged({a.x, a.y}); break;
            case DragEnd: z.dragEnded(); break;
            case Double: z.doubleClicked(); break;
            }
        }
        EXPECT_DOUBLE_EQ(z.scale(), c.scale) << c.name;
        EXPECT_DOUBLE_EQ(z.base(), c.base) << c.name;
        EXPECT_EQ(z.offset(), c.offset) << c.name;
        EXPECT_EQ(z.drag(), c.drag) << c.name;
        // Panning is possible only above 1x, which is why a drag at 1x leaves no trace.
        EXPECT_EQ(z.pans(), c.scale > 1) << c.name;
    }
}

TEST(ZoomState, CtrlWheelIsHeldBetween1xAnd6x) {
    struct Case {
        // 120 is one notch of an ordinary wheel in Qt. It multiplies the scale by 1.25, so 240 in
        // one event equals two notches: 1.25 * 1.25 = 1.5625.
        std::vector<qreal> deltas;
        qreal scale;
    };
    const Case cases[] = {
        {{120}, 1.25},
        {{120, 120}, 1.5625},
        {{120, -120}, 1},
        {{-120}, 1},
        {{240}, 1.5625},
        {{0}, 1},
        {std::vector<qreal>(20, 120), 6},
        {[] {
             // Eight notches give about 5.96 and the ninth is held at 6. The notches beyond it
             // aren't remembered, so a single one back takes effect at once: 6 / 1.25 = 4.8.
             std::vector<qreal> d(20, 120);
             d.push_back(-120);
             return d;
         }(),
         4.8},
    };
    for (const Case& c : cases) {
        ZoomState z;
        for (qreal d : c.deltas) z.wheel(d);
        EXPECT_NEAR(z.scale(), c.scale, 1e-9) << c.deltas.size();
        // A wheel has no end of gesture, so the base follows the scale with each event and a pinch
        // can start from there.
        EXPECT_DOUBLE_EQ(z.base(), z.scale());
    }
    // Back to 1x by the wheel resets the pan, as a pinch does.
    ZoomState z;
    // To 1.5625x first, since a drag at 1x would be ignored and leave no pan to reset.
    z.wheel(240);
    z.dragChanged({30, 0});
    z.dragEnded();
    // Four notches down would give 1.5625 / 1.25^4 = 0.64, which is held at exactly 1.
    z.wheel(-480);
    EXPECT_EQ(z.scale(), 1);
    EXPECT_EQ(z.offset(), QPointF());
}

}  // namespace decrypted_page_test
