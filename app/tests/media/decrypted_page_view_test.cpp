// The decrypted page's view on the fake core: the loading state with and
// without the blurred thumbnail, the picture's double-click and Ctrl +
// wheel, a PDF's pages, text blocks and the card, with their screenshots.
#include <QBuffer>
#include <QImage>
#include <QJsonObject>
#include <QLinearGradient>
#include <QPainter>
#include <QPageSize>
#include <QPdfWriter>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include "appearance.hpp"
#include "decrypted_page.hpp"
#include "kit_scene.hpp"
#include "model_harness.hpp"
#include "screenshot.hpp"
#include "thumbnails.hpp"

namespace decrypted_page_view_test {

using tb::app::DecryptedPage;
using tb::app::Thumbnails;
using tb::app::VaultFile;
using tb::testing::FakeCore;
using tb::testing::Harness;
using tb::testing::Scene;
using Reply = FakeCore::Reply;
using Shows = DecryptedPage::Shows;

namespace {

// Both the scene's size and the size handed to every screenshot; the PDF test also expects a page
// to be exactly this wide.
const QSize page_size{480, 360};

// QBuffer writes straight into bytes, so the array holds the whole encoded picture once save
// returns and the tests need no image files.
QByteArray encoded(const QImage& image, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// Draws a diagonal blend with a white ellipse inset by a quarter of each side: 800 x 600 gives a
// 400 x 300 ring, so scale and offset show up in a screenshot.
QImage gradient(QSize size, QColor from, QColor to) {
    QImage image(size, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient g(0, 0, size.width(), size.height());
    g.setColorAt(0, from);
    g.setColorAt(1, to);
    p.fillRect(image.rect(), g);
    p.setPen(QPen(Qt::white, 6));
    p.drawEllipse(QRect(QPoint(0, 0), size).adjusted(size.width() / 4, size.height() / 4, -size.width() / 4,
                                                     -size.height() / 4));
    return image;
}

// Page one carries a red bar and page two a blue one, so the two can be told apart by colour as
// well as by their titles.
QByteArray two_page_pdf() {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setPageSize(QPageSize(QPageSize::A6));
    QPainter p(&writer);
    for (int i = 0; i < 2; ++i) {
        // The writer starts with its first page already open, so a new one is begun only before
        // the second.
        if (i > 0) writer.newPage();
        p.setFont(QFont("DejaVu Sans", 28));
        p.drawText(QRect(0, 0, writer.width(), writer.height() / 3), Qt::AlignCenter,
                   QStringLiteral("Page %1 of 2").arg(i + 1));
        p.fillRect(QRect(writer.width() / 4, writer.height() / 2, writer.width() / 2, writer.height() / 6),
                   i == 0 ? QColor(200, 60, 60) : QColor(60, 90, 200));
    }
    // Ending the painter finishes the PDF; its closing part would be missing from bytes if they
    // were returned before this.
    p.end();
    return bytes;
}

// The id is fixed to "f" to match the file and replies registered on the fake core. The size is
// only what the listing claims and need not agree with the bytes served.
VaultFile vault_file(const QString& name, const QString& mime, const QString& kind, qint64 size, bool thumb = false) {
    VaultFile f;
    f.id = "f";
    f.name = name;
    f.mime = mime;
    f.kind = kind;
    f.size = size;
    f.hasThumb = thumb;
    return f;
}

// theFile comes from the map that View::open passes to the scene, and the object name is how open
// finds the item whose model property holds the C++ page.
const char body[] = R"(
Rectangle {
    anchors.fill: parent
    color: "black"
    DecryptedPage { objectName: "page"; anchors.fill: parent; bucket: "b"; file: theFile }
}
)";

// Owns the fake core and the scene for one test. The two-argument constructor opens the page at
// once; a test that must prepare replies first builds an empty View, sets them, then calls open.
struct View {
    Harness h;
    std::unique_ptr<Scene> scene;
    // Stays null if the scene fails to build the item, so each test asserts it before use and
    // prints the scene's error.
    DecryptedPage* page = nullptr;

    // The thumbnail store is shared by the whole process and these tests all use the same bucket
    // and file id, so it is emptied before and after each View.
    View() { Thumbnails::shared().clear(); }
    View(const VaultFile& file, QByteArray bytes) : View() { open(file, std::move(bytes)); }
    void open(const VaultFile& file, QByteArray bytes = {}) {
        // A null array registers no contents at all, while an empty but non-null one would
        // register an empty file. This comes before the scene, because building the scene creates
        // the page that asks for them.
        if (!bytes.isNull()) h.fake.file("b", "f", std::move(bytes));
        scene = std::make_unique<Scene>(body, page_size, QVariantMap{{"theFile", QVariant::fromValue(file)}});
        if (auto* item = scene->item("page")) page = item->property("model").value<DecryptedPage*>();
    }
    // The order matters: held replies are let go first, then the scene goes, then the core is
    // given time to fall quiet. The thumbnails are cleared last, so a late arrival is not left for
    // the next test.
    ~View() {
        h.fake.release();
        scene.reset();
        Harness::settle([&] { return h.fake.quiet(); });
        Thumbnails::shared().clear();
    }
    bool reaches(Shows shows) const {
        return Harness::settle([&] { return page->shows() == shows; });
    }
    QQuickItem* find(const char* name) const {
        const auto found = Scene::all(scene->window->contentItem(), name);
        return found.isEmpty() ? nullptr : found.first();
    }
    // Tests compare the result with an empty string, so any text returned here is printed in the
    // failure.
    QString shoot(const char* state) const {
        return tb::testing::shoot(*scene->window, "document-pages", state, page_size);
    }
};

// Keeps the page in Loading for the whole test, since the reply is let go only in View's
// destructor. Call it before open, or the page may ask for the length before the held reply is in
// place.
void hold_file_len(FakeCore& fake) {
    fake.replyFor("file_len", QJsonObject{{"bucket", "b"}, {"file", "f"}}, Reply::ok(qint64(10)).hold());
}

}  // namespace

TEST(DecryptedPageView, LoadingShowsTheBlurredThumbnailUnderTheSpinner) {
    View v;
    const QByteArray thumb = encoded(gradient({240, 180}, QColor(255, 140, 60), QColor(120, 40, 160)), "JPG");
    v.h.fake.replyFor("thumbnail", QJsonObject{{"bucket", "b"}, {"file", "f"}},
                      Reply::ok(QJsonObject{{"data", QString::fromLatin1(thumb.toBase64(QByteArray::Base64UrlEncoding |
                                                                                          QByteArray::OmitTrailingEquals))}}));
    hold_file_len(v.h.fake);
    v.open(vault_file("Beach.jpg", "image/jpeg", "image", 5'000'000, true));
    ASSERT_TRUE(v.page) << v.scene->error.toStdString();
    ASSERT_TRUE(Harness::settle([&] { return v.page->hasThumb(); }));
    // Waiting for the held request proves that loading has begun and is stuck on the length, so
    // the state checked next cannot change under the test.
    ASSERT_TRUE(v.h.fake.waitHeld(1));
    EXPECT_EQ(v.page->shows(), Shows::Loading);
    auto* shown = v.find("pageThumb");
    ASSERT_TRUE(shown);
    EXPECT_TRUE(shown->isVisible());
    EXPECT_DOUBLE_EQ(shown->opacity(), 0.7);
    ASSERT_TRUE(v.find("pageSpinner"));
    EXPECT_EQ(v.shoot("loading_thumbnail"), "");
}

TEST(DecryptedPageView, LoadingWithoutAThumbnailShowsTheSpinnerAlone) {
    View v;
    hold_file_len(v.h.fake);
    v.open(vault_file("Beach.jpg", "image/jpeg", "image", 5'000'000, false));
    ASSERT_TRUE(v.page) << v.scene->error.toStdString();
    ASSERT_TRUE(v.h.fake.waitHeld(1));
    // The thumbnail item exists even when the file has none; it is hidden rather than left out.
    EXPECT_FALSE(v.find("pageThumb")->isVisible());
    EXPECT_TRUE(v.find("pageSpinner")->isVisible());
}

TEST(DecryptedPageView, APictureZoomsByDoubleClickAndCtrlWheel) {
    const QByteArray jpeg = encoded(gradient({800, 600}, QColor(40, 180, 120), QColor(20, 60, 140)), "JPG");
    View v(vault_file("Garden.jpg", "image/jpeg", "image", jpeg.size()), jpeg);
    ASSERT_TRUE(v.page) << v.scene->error.toStdString();
    ASSERT_TRUE(v.reaches(Shows::Picture));
    auto* zoomed = v.find("zoomedPicture");
    ASSERT_TRUE(zoomed);
    EXPECT_EQ(v.shoot("picture_1x"), "");
    // Taken once at 1x and reused for every later click, drag and wheel turn.
    const QPoint centre = Scene::centre(zoomed);
    QTest::mouseDClick(v.scene->window, Qt::LeftButton, {}, centre);
    ASSERT_TRUE(Harness::settle([&] { return zoomed->property("zoom").toDouble() == 2.5; }));
    EXPECT_EQ(v.shoot("picture_2_5x"), "");
    QTest::mouseDClick(v.scene->window, Qt::LeftButton, {}, centre);
    ASSERT_TRUE(Harness::settle([&] { return zoomed->property("zoom").toDouble() == 1; }));
    // Ctrl + wheel zooms at once; a wheel without Ctrl does not.
    auto wheel = [&](Qt::KeyboardModifiers modifiers, int delta) {
        // The delta goes in as an angle, where 120 is one notch of a common wheel. sendEvent
        // returns after delivery, so the zoom can be read on the next line without waiting.
        QWheelEvent e(centre, v.scene->window->mapToGlobal(centre), {}, {0, delta}, Qt::NoButton, modifiers,
                      Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(v.scene->window, &e);
    };
    // At 1x a drag moves nothing; zoomed in, it pans.
    auto drag = [&](QPoint by) {
        QTest::mousePress(v.scene->window, Qt::LeftButton, {}, centre);
        // Multiplying before dividing makes the last step land exactly on the target: for (60, 30)
        // the first move is (8, 4) after rounding and the eighth is (60, 30).
        for (int i = 1; i <= 8; ++i) QTest::mouseMove(v.scene->window, centre + by * i / 8, 5);
        QTest::mouseRelease(v.scene->window, Qt::LeftButton, {}, centre + by, 5);
    };
    const QPointF home = zoomed->position();
    drag({60, 30});
    EXPECT_EQ(zoomed->position(), home);
    QTest::mouseDClick(v.scene->window, Qt::LeftButton, {}, centre);
    ASSERT_TRUE(Harness::settle([&] { return zoomed->property("zoom").toDouble() == 2.5; }));
    const QPointF zoomedHome = zoomed->position();
    drag({60, 30});
    // The picture follows the pointer one to one; the distance is not scaled by the zoom, so 60
    // stays 60 at 2.5x.
    ASSERT_TRUE(Harness::settle([&] { return zoomed->position() == zoomedHome + QPointF(60, 30); }));
    QTest::mouseDClick(v.scene->window, Qt::LeftButton, {}, centre);
    // Going back to 1x must also undo the pan, so both the zoom and the position are awaited.
    ASSERT_TRUE(Harness::settle([&] { return zoomed->property("zoom").toDouble() == 1 && zoomed->position() == home; }));
    wheel(Qt::NoModifier, 120);
    EXPECT_EQ(zoomed->property("zoom").toDouble(), 1);
    wheel(Qt::ControlModifier, 120);
    EXPECT_DOUBLE_EQ(zoomed->property("zoom").toDouble(), 1.25);
    // Even if a notch added only 0.25, the 21 notches in all would come to 6.25, so a reading of
    // exactly 6 shows the upper limit.
    for (int i = 0; i < 20; ++i) wheel(Qt::ControlModifier, 120);
    EXPECT_DOUBLE_EQ(zoomed->property("zoom").toDouble(), 6);
}

TEST(DecryptedPageView, APdfShowsItsPagesAtTheViewsWidth) {
    const QByteArray bytes = two_page_pdf();
    View v(vault_file("Lease.pdf", "application/pdf", "document", bytes.size()), bytes);
    ASSERT_TRUE(v.page) << v.scene->error.toStdString();
    ASSERT_TRUE(v.reaches(Shows::Document));
    QList<QQuickItem*> pages;
    ASSERT_TRUE(Harness::settle([&] {
        // Collected afresh on each try, because the view creates its page items while the test
        // waits.
        pages = Scene::all(v.scene->window->contentItem(), "pdfPage");
        return !pages.isEmpty() && pages[0]->property("rendered").toBool();
    }));
    EXPECT_EQ(v.find("pdfPages")->property("count").toInt(), 2);
    EXPECT_EQ(pages[0]->width(), page_size.width());
    const QSize a6 = QPageSize(QPageSize::A6).sizePoints();
    // An A6 page stretched to 480 wide is about 676.5 tall, well over the 360 of the window, so
    // the second page starts out of sight.
    EXPECT_NEAR(pages[0]->height(), page_size.width() * double(a6.height()) / a6.width(), 0.5);
    // The second page is rendered once it comes into view.
    QMetaObject::invokeMethod(v.find("pdfPages"), "positionViewAtEnd");
    ASSERT_TRUE(Harness::settle([&] {
        pages = Scene::all(v.scene->window->contentItem(), "pdfPage");
        for (auto* p : pages)
            if (p->property("page").toInt() == 1) return p->property("rendered").toBool();
        return false;
    }));
    QMetaObject::invokeMethod(v.find("pdfPages"), "positionViewAtBeginning");
    EXPECT_EQ(v.shoot("pdf_two_pages"), "");
}

TEST(DecryptedPageView, TextShowsReplacementCharactersInBlocks) {
    // The bytes c3 a9 are a valid é, ff and fe never occur in UTF-8, and the last c3 lacks its
    // second byte. Each escape is followed by something other than a hex digit, which would
    // otherwise be read as part of it.
    const QByteArray bytes("Shopping list\n- bread\n- caf\xc3\xa9 au lait\n- \xff\xfe broken bytes\n- olives \xc3\n");
    View v(vault_file("list.md", "application/octet-stream", "document", bytes.size()), bytes);
    ASSERT_TRUE(v.page) << v.scene->error.toStdString();
    ASSERT_TRUE(v.reaches(Shows::Text));
    auto* block = v.find("textBlock");
    // The Text state can come before the block's item exists, so the item is awaited separately.
    ASSERT_TRUE(Harness::settle([&] { return (block = v.find("textBlock")) != nullptr; }));
    EXPECT_TRUE(block->property("text").toString().contains(QChar(0xFFFD)));
    EXPECT_TRUE(block->property("selectByMouse").toBool());
    EXPECT_EQ(block->mapToScene({0, 0}), QPointF(20, 80));
    EXPECT_EQ(v.shoot("text_replacement"), "");
}

TEST(DecryptedPageView, TheCardOfA200MiBFile) {
    // The viewer is dark whatever the desktop's appearance; the brand colour
    // is drawn for it.
    struct Dark {
        Dark() { tb::app::Appearance::shared().force(true); }
        ~Dark() { tb::app::Appearance::shared().force(std::nullopt); }
    } dark;
    // Built after dark and so destroyed before it: the forced appearance covers the scene's whole
    // life. No contents are registered, so the card has only the listed size to go by.
    View v(vault_file("Backup of the old laptop.jpg", "image/jpeg", "image", 209'715'200), {});
    ASSERT_TRUE(v.page) << v.scene->error.toStdString();
    ASSERT_TRUE(v.reaches(Shows::Card));
    auto* size = v.find("unreadableSize");
    ASSERT_TRUE(size);
    // Sizes are written in decimal units: 200 x 1024 x 1024 is 209,715,200 bytes, hence 209.7 and
    // not 200.
    EXPECT_EQ(size->property("text").toString(), "209.7 MB");
    EXPECT_EQ(v.find("unreadableName")->property("text").toString(), "Backup of the old laptop.jpg");
    EXPECT_EQ(v.find("unreadableSymbol")->property("size").toInt(), 54);
    // The page must choose the card without reading any of the file.
    EXPECT_TRUE(v.h.fake.reads().empty());
    EXPECT_EQ(v.shoot("card_200_mib"), "");
}

}  // namespace decrypted_page_view_test
