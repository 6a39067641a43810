// The reader of kit files: candidates from the QR codes of a picture or of
// a PDF's first three pages and from the pages' text, in the order the
// onboarding relies on, with each page rendered once at 1800 pixels.
#include <QBuffer>
#include <QImage>
#include <QPageSize>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfWriter>
#include <gtest/gtest.h>
#include <thread>

#include "code_scanner.hpp"
#include "kit_files.hpp"
#include "media/made_files.hpp"
#include "qr_codec.hpp"

namespace code_reader_test {

using tb::app::CodeReader;
using tb::testing::file_in;
using tb::testing::kit_pdf;
using tb::testing::recovery_code;
using tb::testing::TempDir;

// One page of a made PDF: lines of text, and QR codes side by side.
struct Page {
    QStringList lines;
    QStringList codes;
};

// Builds a PDF in memory, one sheet for each Page. Text starts at the top left and the codes share
// a row at y 300, so a handful of lines never touches them. An empty list still gives one blank
// page.
QByteArray pdf_of(const QList<Page>& pages) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    // At 72 dots an inch one painter unit is one point, so the numbers below are points on a
    // Letter sheet of 612 by 792.
    writer.setResolution(72);
    writer.setPageSize(QPageSize(QPageSize::Letter));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Point);
    QPainter p(&writer);
    QFont font = p.font();
    font.setPointSizeF(8);
    p.setFont(font);
    for (qsizetype i = 0; i < pages.size(); ++i) {
        // The writer opens on its first page, so a new page is due only between pages; asking
        // before the first would shift each page number by one.
        if (i > 0) writer.newPage();
        qreal y = 60;
        for (const QString& line : pages[i].lines) {
            p.drawText(QPointF(40, y), line);
            y += 14;
        }
        // Codes are 170 wide and start 240 apart: the first covers 40 to 210, the second 280 to
        // 450. A third would start at 520 and run past the sheet's edge at 612.
        qreal x = 40;
        for (const QString& code : pages[i].codes) {
            p.drawImage(QRectF(x, 300, 170, 170), tb::app::QrCodec::image(code));
            x += 240;
        }
    }
    // Ending the painter writes the PDF's closing parts into the buffer, so it has to come before
    // bytes is returned.
    p.end();
    return bytes;
}

// A PDF whose page tree is empty, written by hand.
QByteArray pdf_without_pages() {
    QByteArray out = "%PDF-1.4\n";
    QList<qsizetype> offsets;
    for (const char* object : {"1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n",
                               "2 0 obj\n<< /Type /Pages /Kids [] /Count 0 >>\nendobj\n"}) {
        // The cross-reference table needs the byte at which each object starts, so the size is
        // noted before the object is added. The first follows the nine bytes of the header line
        // and gets offset 9.
        offsets << out.size();
        out += object;
    }
    const qsizetype xref = out.size();
    out += "xref\n0 3\n0000000000 65535 f \n";
    // A table entry is exactly 20 bytes, with the offset padded to ten digits: offset 9 becomes
    // 0000000009. The blank before the line break counts towards the 20.
    for (qsizetype at : offsets) out += QByteArray::number(at).rightJustified(10, '0') + " 00000 n \n";
    out += "trailer\n<< /Size 3 /Root 1 0 R >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
    return out;
}

QByteArray encoded(const QImage& image, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, 90);
    return bytes;
}

// The QR code of text on white, with room around it.
QImage code_picture(const QString& text) {
    const QImage code = tb::app::QrCodec::image(text);
    // The 96 extra pixels are 48 on each side, which is four modules of 12 pixels, the quiet zone
    // a QR reader expects.
    QImage out(code.width() + 96, code.height() + 96, QImage::Format_RGB32);
    out.fill(Qt::white);
    // The painter is a temporary that ends with this statement, so the drawing is complete before
    // the image is returned.
    QPainter(&out).drawImage(48, 48, code);
    return out;
}

// The first page of a PDF as the reader sees it.
QImage first_page(const QByteArray& pdf, const TempDir& dir) {
    QPdfDocument document;
    document.load(file_in(dir, "render.pdf", pdf));
    // A Letter page 1800 high is 1800 * 612 / 792 = 1390.9 wide, rounded to 1391.
    return document.render(0, QSize(1391, 1800));
}

// A list as one line, for messages.
std::string listed(const QStringList& texts) { return texts.join(" | ").toStdString(); }

// Notes each page render and passes it on to the real one, so the reading itself runs unchanged.
struct CountingReader final : CodeReader {
    // Mutable because render is const in the base class and still has to add to the list.
    mutable QList<std::pair<int, QSize>> renders;
    QImage render(QPdfDocument& document, int page, QSize size) const override {
        renders << std::pair{page, size};
        return CodeReader::render(document, page, size);
    }
};

TEST(CodeReader, FindsTheCandidatesOfEachKindOfFile) {
    const TempDir dir;
    const QString code = recovery_code(1);
    QStringList c;
    for (int i = 0; i < 6; ++i) c << recovery_code(10 + i);
    QString lower = code;
    lower.replace("TBR1", "tbr1");
    QString spaced = code;
    spaced.replace('-', ' ');
    // Index 3 is the fourth page. It holds the code both as text and as QR, so an empty result
    // shows that neither way of looking goes past page three.
    QList<Page> five(5);
    five[3].lines = {code};
    five[3].codes = {code};
    const QByteArray letter_kit = kit_pdf(code, "en_US.UTF-8");
    // Half of an empty kit would also give no candidates, so the cut.pdf case would pass without
    // testing anything.
    ASSERT_FALSE(letter_kit.isEmpty());

    struct Case {
        const char* name;
        QString file;
        QByteArray bytes;
        QStringList expected;
    };
    // Expected lists are in the reader's order and keep duplicates: both.pdf gives the same code
    // twice, once from its QR and once from its text. In three.pdf the QR codes come as pages 3,
    // 2, 1 and the texts as pages 1, 2, 3.
    const Case cases[] = {
        {"a saved kit: its QR only", "Tambrel Emergency Kit.pdf", letter_kit, {code}},
        {"a saved A4 kit without an account", "a4.pdf", kit_pdf(code, "de_DE.UTF-8", std::nullopt), {code}},
        {"hyphenated text and a QR: the QR first", "both.pdf", pdf_of({{{"Code: " + code}, {code}}}), {code, code}},
        {"a .PDF name is read as a PDF", "LOUD.PDF", pdf_of({{{code}, {}}}), {code}},
        {"a code only on page 4 of 5", "five.pdf", pdf_of(five), {}},
        {"no pages", "empty.pdf", pdf_without_pages(), {}},
        {"lower case", "lower.pdf", pdf_of({{{lower}, {}}}), {}},
        {"spaces for hyphens", "spaced.pdf", pdf_of({{{spaced}, {}}}), {}},
        {"one group short", "short.pdf", pdf_of({{{code.chopped(7)}, {}}}), {}},
        {"two codes in one page's text: the first", "two.pdf", pdf_of({{{c[0], c[1]}, {}}}), {c[0]}},
        {"two codes in one line: the first", "line.pdf", pdf_of({{{c[1] + " " + c[0]}, {}}}), {c[1]}},
        {"three pages: QR codes from the back, then text from the front",
         "three.pdf",
         pdf_of({{{c[3]}, {c[0]}}, {{c[4]}, {c[1]}}, {{c[5]}, {c[2]}}}),
         {c[2], c[1], c[0], c[3], c[4], c[5]}},
        {"another QR code's content is a candidate too", "setup.pdf", pdf_of({{{}, {"tbjoin1:abc"}}}), {"tbjoin1:abc"}},
        {"a PNG render of the kit", "photo.png", encoded(first_page(letter_kit, dir), "PNG"), {code}},
        {"a JPEG named .pdf is read as a picture", "fake.pdf", encoded(code_picture(code), "JPG"), {code}},
        {"a photo without a QR code", "photo2.png",
         tb::testing::png_picture({800, 600}, QColor(90, 120, 60), QColor(200, 180, 160)), {}},
        {"a text file", "notes.txt", "TBR1 is not in here\n" + code.toUtf8(), {}},
        {"a text file named .pdf", "notes.pdf", code.toUtf8(), {}},
        {"half a kit", "cut.pdf", letter_kit.left(letter_kit.size() / 2), {}},
        {"nothing at all", "zero.pdf", QByteArray(), {}},
    };
    const CodeReader& reader = CodeReader::current();
    for (const Case& c : cases) {
        const QString path = file_in(dir, c.file, c.bytes);
        EXPECT_EQ(listed(reader.read(path)), listed(c.expected)) << c.name;
    }
    // A path with no file gives an empty list, the same answer as a file without codes.
    EXPECT_EQ(reader.read(QString::fromStdString((dir.path() / "missing.pdf").string())), QStringList());
}

TEST(CodeReader, RendersAPageOnceAt1800PixelsAndAtMostThree) {
    const TempDir dir;
    const QString code = recovery_code(2);
    struct Case {
        const char* name;
        QByteArray pdf;
        QList<std::pair<int, QSize>> renders;
    };
    // Pages count from 0 and the height is fixed at 1800, so the width follows the paper: A4 at
    // 595 by 842 points gives 1800 * 595 / 842 = 1272. The five blank pages stop after index 2.
    const Case cases[] = {
        {"Letter", kit_pdf(code, "en_US.UTF-8"), {{0, {1391, 1800}}}},
        {"A4", kit_pdf(code, "en_GB.UTF-8"), {{0, {1272, 1800}}}},
        {"five pages", pdf_of(QList<Page>(5)), {{0, {1391, 1800}}, {1, {1391, 1800}}, {2, {1391, 1800}}}},
    };
    for (const Case& c : cases) {
        // A new reader for each case starts with an empty list, so renders of the case before are
        // not counted.
        CountingReader reader;
        reader.read(file_in(dir, "kit.pdf", c.pdf));
        EXPECT_EQ(reader.renders, c.renders) << c.name;
    }
}

TEST(CodeReader, TwoReadsAtOnceBothFindTheCode) {
    const TempDir dir;
    const QString code = recovery_code(3);
    const QString letter = file_in(dir, "letter.pdf", kit_pdf(code, "en_US.UTF-8"));
    const QString picture = file_in(dir, "code.png", encoded(code_picture(code), "PNG"));
    const CodeReader& reader = CodeReader::current();
    // Each thread writes only its own slot, so the results need no lock.
    QStringList found[4];
    {
        // The threads join when this vector goes out of scope, so the checks after the block see
        // finished results.
        std::vector<std::jthread> reads;
        // Odd numbers read the PDF and even ones the picture, so both kinds run twice and side by
        // side on the one shared reader.
        for (int i = 0; i < 4; ++i)
            reads.emplace_back([&, i] { found[i] = reader.read(i % 2 ? letter : picture); });
    }
    for (const QStringList& one : found) EXPECT_EQ(one, QStringList{code});
}

}  // namespace code_reader_test
