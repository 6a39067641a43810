/*
 * Draws a one-page PDF that holds a recovery code as text and as a QR code, and saves it where the
 * person chooses. offer() gets the page's bytes, waits for the save dialog, writes the file and
 * then overwrites the bytes in memory. pdf() sets up a writer whose unit is a point, and the
 * painter works down the page: each text is laid out before it is drawn, so its measured height
 * places whatever comes below. current() hands out the object put in place with use(), or else the
 * program's own.
 */
#include "emergency_kit.hpp"

#include <QBuffer>
#include <QCoroFuture>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QPageSize>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>
#include <QPointer>
#include <QPromise>
#include <QTextLayout>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <unicode/uloc.h>
#include <vector>

#include "account.hpp"
#include "app_model.hpp"
#include "brand_mark.hpp"
#include "continuous_rect.hpp"
#include "dates.hpp"
#include "device.hpp"
#include "files.hpp"
#include "qr_codec.hpp"
#include "save_dialog.hpp"

namespace tb::app {

namespace {

// The page's own colours; it never follows the desktop's appearance.
namespace Paper {
const QColor brand(0x0B, 0x7A, 0x55);
const QColor ink = QColor::fromRgbF(0.1f, 0.1f, 0.1f);
const QColor quiet = QColor::fromRgbF(0.42f, 0.42f, 0.42f);
const QColor card(0xF3, 0xF5, 0xF4);
}  // namespace Paper

// Sizes in points, 72 to the inch: 612 x 792 is 8.5 x 11 inches, and A4's 210 x 297 mm rounds to
// 595 x 842.
constexpr QSizeF letter(612, 792);
constexpr QSizeF a4(595, 842);

// The font comes by value, so the application's own font keeps its size and weight.
QFont font_of(QFont font, qreal points, QFont::Weight weight) {
    font.setPointSizeF(points);
    font.setWeight(weight);
    return font;
}

QFont general(qreal points, QFont::Weight weight = QFont::Normal) {
    return font_of(QGuiApplication::font(), points, weight);
}

// A text laid out in lines of at most width points, drawn as text.
class Block {
public:
    // The layout is given the target device, so text is measured with the PDF's resolution and not
    // the screen's. Height and width are final once this returns, before anything is drawn.
    Block(const QString& text, const QFont& font, const QColor& color, qreal width, QPaintDevice* device)
        : layout_(text, font, device), color_(color) {
        QTextOption option;
        // Breaks between words where it can, and inside a word that is wider than the line, so a
        // long device name or account cannot run past the margin.
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout_.setTextOption(option);
        layout_.beginLayout();
        for (QTextLine line = layout_.createLine(); line.isValid(); line = layout_.createLine()) {
            line.setLineWidth(width);
            line.setPosition(QPointF(0, height_));
            height_ += line.height();
            // The widest line's own width, not the width allowed: CodeGrid allows 1e5 points and
            // still gets narrow columns.
            width_ = std::max(width_, line.naturalTextWidth());
        }
        layout_.endLayout();
    }
    qreal height() const { return height_; }
    qreal width() const { return width_; }
    void draw(QPainter& painter, QPointF at) const {
        // The layout has no colour of its own and draws with the painter's pen.
        painter.setPen(color_);
        layout_.draw(&painter, at);
    }

private:
    QTextLayout layout_;
    QColor color_;
    qreal height_ = 0;
    qreal width_ = 0;
};

// Blocks one under another with a fixed gap.
class Stack {
public:
    explicit Stack(qreal spacing) : spacing_(spacing) {}
    void add(const QString& text, const QFont& font, const QColor& color, qreal width, QPaintDevice* device) {
        // Held by pointer because a QTextLayout can be neither copied nor moved, which a growing
        // vector would need.
        blocks_.push_back(std::make_unique<Block>(text, font, color, width, device));
    }
    qreal height() const {
        qreal h = 0;
        for (const auto& block : blocks_) h += block->height();
        // Gaps lie only between blocks: three blocks with a spacing of 3 add 6. The empty case is
        // separate because size() - 1 would wrap around at zero.
        return blocks_.empty() ? 0 : h + spacing_ * qreal(blocks_.size() - 1);
    }
    void draw(QPainter& painter, QPointF at) const {
        for (const auto& block : blocks_) {
            block->draw(painter, at);
            at.ry() += block->height() + spacing_;
        }
    }

private:
    qreal spacing_;
    std::vector<std::unique_ptr<Block>> blocks_;
};

// The code's groups, three to a line in monospaced columns; each group is
// its own run of text and no hyphen is drawn, so the page's text never
// holds the code in its typed form.
class CodeGrid {
public:
    // The gaps follow from the type size: 21 * 0.55 = 11.55 points between rows and 21 * 0.9 =
    // 18.9 between columns.
    static constexpr qreal size = 21;
    // Wide enough that a group stays on one line; the real column width is measured afterwards.
    static constexpr qreal unbounded = 1e5;

    // Works in two passes: first every group is laid out, then each column takes the width of its
    // widest group over all rows, so the groups line up. A later, longer row adds columns, and a
    // shorter one leaves its last columns empty.
    CodeGrid(const RecoveryKit& kit, QPaintDevice* device) {
        QFont mono = font_of(QFontDatabase::systemFont(QFontDatabase::FixedFont), size, QFont::Medium);
        int index = 0;
        for (const QStringList& row : RecoveryCodeLayout::rows(kit)) {
            std::vector<std::unique_ptr<Block>> cells;
            for (const QString& group : row) {
                // The index runs on across the rows, so only the very first group of the code is
                // grey.
                cells.push_back(std::make_unique<Block>(group, mono, index == 0 ? Paper::quiet : Paper::ink,
                                                        unbounded, device));
                ++index;
            }
            rows_.push_back(std::move(cells));
        }
        for (const auto& row : rows_) {
            qreal h = 0;
            for (std::size_t c = 0; c < row.size(); ++c) {
                if (columns_.size() <= c) columns_.push_back(0);
                columns_[c] = std::max(columns_[c], row[c]->width());
                h = std::max(h, row[c]->height());
            }
            heights_.push_back(h);
        }
    }
    qreal height() const {
        qreal h = 0;
        for (qreal row : heights_) h += row;
        // As in Stack, only the gaps between rows count: three rows add 2 * 11.55 = 23.1 points.
        return heights_.empty() ? 0 : h + size * 0.55 * qreal(heights_.size() - 1);
    }
    void draw(QPainter& painter, QPointF at) const {
        for (std::size_t r = 0; r < rows_.size(); ++r) {
            qreal x = at.x();
            for (std::size_t c = 0; c < rows_[r].size(); ++c) {
                rows_[r][c]->draw(painter, QPointF(x, at.y()));
                // Moves on by the column's width and not the group's, which keeps the next group
                // in line with those above it.
                x += columns_[c] + size * 0.9;
            }
            at.ry() += heights_[r] + size * 0.55;
        }
    }

private:
    std::vector<std::vector<std::unique_ptr<Block>>> rows_;
    std::vector<qreal> columns_;
    std::vector<qreal> heights_;
};

// The page, drawn top down in points: header, facts, instructions, the
// code panel, the QR panel, and the footer at the bottom margin.
class EmergencyKitPainter {
public:
    static constexpr qreal side = 54;
    static constexpr qreal top = 50;
    static constexpr qreal qr = 150;
    static constexpr qreal plate = 8;

    EmergencyKitPainter(const RecoveryKit& kit, const std::optional<QString>& account, const QString& device,
                        const QDateTime& date)
        : kit_(kit), account_(account), device_(device), date_(date) {}

    // y is the running top edge: each section is measured, drawn at y and then moves y down by its
    // height and a gap. The order of the sections therefore is their order on the page. Nothing
    // checks for the end of the page, so longer texts bring the QR panel closer to the footer.
    void draw(QPainter& painter, QSizeF page) const {
        QPaintDevice* target = painter.device();
        // On A4 this leaves 595 - 108 = 487 points, on Letter 504.
        const qreal width = page.width() - 2 * side;
        painter.fillRect(QRectF(QPointF(0, 0), page), Qt::white);
        qreal y = top;

        // Header: the mark beside the product name and the title.
        constexpr qreal mark = 48;
        Stack names(1);
        names.add(QStringLiteral("Tambrel"), general(15, QFont::DemiBold), Paper::brand, width - mark - 14, target);
        names.add(EmergencyKit::tr("Emergency Kit"), general(30, QFont::Bold), Paper::ink, width - mark - 14, target);
        // The taller of the two sets the header's height and the other is centred on it: with
        // names 60 points high, the mark starts (60 - 48) / 2 = 6 points lower.
        const qreal header = std::max(mark, names.height());
        kit::BrandMark::draw(painter, QRectF(side, y + (header - mark) / 2, mark, mark));
        names.draw(painter, QPointF(side + mark + 14, y + (header - names.height()) / 2));
        y += header + 14;

        // Facts.
        Stack facts(3);
        const QFont small = general(11);
        facts.add(EmergencyKit::tr("Created %1 for %2").arg(DateStyles::longDate(DateStyles::localDay(date_)), device_),
                  small, Paper::quiet, width, target);
        // Without an account the line is left out altogether, and what follows moves up.
        if (account_) facts.add(EmergencyKit::tr("Account: %1").arg(*account_), small, Paper::quiet, width, target);
        QString host = Account::site().host();
        if (host.isEmpty()) host = QString::fromLatin1(Account::publicDomain);
        facts.add(EmergencyKit::tr("Sign in at %1").arg(host), small, Paper::quiet, width, target);
        facts.draw(painter, QPointF(side, y));
        y += facts.height() + 26;

        // Instructions.
        const QFont body = general(12.5);
        Stack instructions(6);
        instructions.add(EmergencyKit::tr("If you have no other signed-in device and no passkey, sign in with your "
                                          "email and enter this recovery code to open your vault."),
                         body, Paper::ink, width, target);
        instructions.add(EmergencyKit::tr("Keep this page somewhere safe and offline, like with your passport. A new "
                                          "recovery code replaces this one."),
                         body, Paper::ink, width, target);
        instructions.draw(painter, QPointF(side, y));
        y += instructions.height() + 22;

        // The code panel.
        const QFont heading = general(13, QFont::DemiBold);
        {
            constexpr qreal pad = 22;
            Block title(EmergencyKit::tr("Recovery Code"), heading, Paper::brand, width - 2 * pad, target);
            const CodeGrid grid(kit_, target);
            // The height must be known before drawing, because the card is painted first and the
            // title and code go on top of it.
            const qreal height = pad + title.height() + 14 + grid.height() + pad;
            fill(painter, QRectF(side, y, width, height), 18, Paper::card);
            title.draw(painter, QPointF(side + pad, y + pad));
            grid.draw(painter, QPointF(side + pad, y + pad + title.height() + 14));
            y += height + 14;
        }

        // The QR panel; without a QR code only its texts.
        {
            constexpr qreal pad = 18;
            constexpr qreal gap = 22;
            // The QR code holds the code in its typed form, unlike the printed groups. When
            // encoding gives nothing the page is still made, only without the image.
            const auto matrix = QrCodec::encode(kit_.code);
            const qreal image = matrix ? qr + 2 * plate : 0;
            // On A4 the image takes 150 + 2 * 8 = 166 points, which leaves 487 - 36 - 166 - 22 =
            // 263 for the texts; without an image they get 451.
            const qreal texts = width - 2 * pad - (matrix ? image + gap : 0);
            Stack scan(6);
            scan.add(EmergencyKit::tr("Scan Instead of Typing"), heading, Paper::brand, texts, target);
            scan.add(EmergencyKit::tr("On a new device, sign in to Tambrel, choose Scan Emergency Kit, and scan this "
                                      "code."),
                     body, Paper::ink, texts, target);
            const qreal inner = std::max(image, scan.height());
            fill(painter, QRectF(side, y, width, inner + 2 * pad), 18, Paper::card);
            qreal x = side + pad;
            if (matrix) {
                const QRectF white(x, y + pad + (inner - image) / 2, image, image);
                fill(painter, white, 10, Qt::white);
                // Inset by the plate on each side: scanners need a light border around the
                // modules, and the card behind is tinted.
                modules(painter, *matrix, QRectF(white.x() + plate, white.y() + plate, qr, qr));
                x += image + gap;
            }
            scan.draw(painter, QPointF(x, y + pad + (inner - scan.height()) / 2));
        }

        // The footer on the bottom margin.
        const Block footer(EmergencyKit::tr("Tambrel never asks for your recovery code by email, by phone or on a "
                                            "website."),
                           general(10), Paper::quiet, width, target);
        // Measured up from the bottom edge and independent of y: a footer 14 points high on A4
        // starts at 842 - 50 - 14 = 778.
        footer.draw(painter, QPointF(side, page.height() - top - footer.height()));
    }

private:
    static void fill(QPainter& painter, const QRectF& box, qreal radius, const QColor& color) {
        // Save and restore keep the brush, the missing pen and the render hint from leaking into
        // what is drawn next.
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawPath(kit::continuous_rect_path(box, radius));
        painter.restore();
    }

    // The dark modules as one path of row runs: hard edges, and no seams
    // between neighbours when a viewer smooths edges.
    static void modules(QPainter& painter, const QrCodec::Matrix& matrix, const QRectF& box) {
        // Rarely a whole number: 25 modules give 6 points each, but 29 give about 5.17.
        const qreal unit = box.width() / matrix.size;
        QPainterPath path;
        for (int y = 0; y < matrix.size; ++y) {
            // The loop has no step of its own: x moves by one over a light module, or past a whole
            // dark run. Dark modules at 2, 3 and 4 become one rectangle that starts at 2 and is 3
            // wide.
            for (int x = 0; x < matrix.size;) {
                if (!matrix.at(x, y)) {
                    ++x;
                    continue;
                }
                const int start = x;
                while (x < matrix.size && matrix.at(x, y)) ++x;
                path.addRect(QRectF(box.x() + start * unit, box.y() + y * unit, (x - start) * unit, unit));
            }
        }
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.fillPath(path, Qt::black);
        painter.restore();
    }

    // References, not copies: the arguments must outlive the painter. pdf() creates, uses and
    // drops it within one statement.
    const RecoveryKit& kit_;
    const std::optional<QString>& account_;
    const QString& device_;
    const QDateTime& date_;
};

// Returns a reference to the pointer itself, so that use() can assign through it.
EmergencyKit*& slot() {
    static EmergencyKit* in = nullptr;
    return in;
}

// The chosen path, once the dialog answered; none for Cancel.
QFuture<std::optional<QString>> ask_where(std::unique_ptr<SaveDialogs::Request>& request) {
    // Shared with the callback, because the answer may come after this function has returned.
    auto promise = std::make_shared<QPromise<std::optional<QString>>>();
    promise->start();
    QFuture<std::optional<QString>> answer = promise->future();
    SaveDialogs::Ask ask;
    ask.name = EmergencyKit::tr("Tambrel Emergency Kit") + QStringLiteral(".pdf");
    ask.types = {EmergencyKit::tr("PDF (*.pdf)")};
    ask.newFolders = true;
    ask.message = EmergencyKit::tr("Save it somewhere you can print it, then keep the paper safe and offline.");
    // The request goes into the caller's variable, which holds on to it while the dialog is open.
    // A Cancel arrives as a result too, an empty path, so offer() has a value to take from the
    // future.
    request = SaveDialogs::current().show(std::move(ask), [promise](std::optional<QString> path) {
        promise->addResult(std::move(path));
        promise->finish();
    });
    return answer;
}

}  // namespace

QSizeF EmergencyKit::pageSize() {
    return pageSize(qgetenv("LC_ALL"), qgetenv("LC_PAPER"), qgetenv("LANG"));
}

QSizeF EmergencyKit::pageSize(const QByteArray& all, const QByteArray& paper, const QByteArray& lang) {
    // The usual order of the locale variables: LC_ALL overrides LC_PAPER, which overrides LANG. An
    // empty variable counts as unset.
    const QByteArray& name = !all.isEmpty() ? all : !paper.isEmpty() ? paper : lang;
    if (name.isEmpty()) return a4;
    char region[ULOC_COUNTRY_CAPACITY] = {};
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = uloc_getCountry(name.constData(), region, sizeof region, &status);
    // "en_US.UTF-8" yields "US" and goes on; "C" has no region and "es_419" has one of three
    // digits, so both get A4. A missing terminator is only a warning to ICU, not a failure, so it
    // is tested separately: strcmp() below needs a terminated text.
    if (U_FAILURE(status) || status == U_STRING_NOT_TERMINATED_WARNING || length != 2) return a4;
    for (const char* letters : {"US", "CA", "MX", "PH"})
        if (std::strcmp(region, letters) == 0) return letter;
    return a4;
}

std::optional<QByteArray> EmergencyKit::pdf(const RecoveryKit& kit, const std::optional<QString>& account,
                                            const QString& device, const QDateTime& date) {
    const QSizeF size = pageSize();
    QByteArray bytes;
    // Room for the whole page up front: a buffer that grows leaves copies
    // of the code behind, where offer()'s wipe cannot reach them.
    bytes.reserve(256 * 1024);
    {
        // The inner scope ends the painter, the writer and the buffer, in that order, before the
        // bytes are looked at.
        QBuffer buffer(&bytes);
        if (!buffer.open(QIODevice::WriteOnly)) return std::nullopt;
        QPdfWriter writer(&buffer);
        // One unit is one point.
        writer.setResolution(72);
        // Done before painting begins, so that it applies to the first page. Zero margins put the
        // origin at the paper's corner; the painter keeps its own margins.
        if (!writer.setPageSize(QPageSize(size, QPageSize::Point)) ||
            !writer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Point))
            return std::nullopt;
        writer.setTitle(tr("Tambrel Emergency Kit"));
        writer.setCreator(QStringLiteral("Tambrel"));
        QPainter painter;
        if (!painter.begin(&writer)) return std::nullopt;
        EmergencyKitPainter(kit, account, device, date).draw(painter, size);
        // The document is only finished here, so a failure at this point means the bytes are no
        // complete PDF.
        if (!painter.end()) return std::nullopt;
    }
    if (bytes.isEmpty()) return std::nullopt;
    return bytes;
}

// The kit and the account come by value, so the coroutine owns them while the dialog is open. True
// only when the file was written; a page that could not be made, a Cancel and a failed write all
// give false.
QCoro::Task<bool> EmergencyKit::offer(RecoveryKit kit, std::optional<QString> account) {
    // Made before the person is asked, so nobody picks a place for a page that cannot be drawn.
    std::optional<QByteArray> bytes = page(kit, account, Device::name(), QDateTime::currentDateTime());
    if (!bytes) co_return false;
    std::unique_ptr<SaveDialogs::Request> request;
    const std::optional<QString> path = co_await ask_where(request);
    request.reset();
    bool saved = false;
    if (path) {
        const auto written = files::write_atomic_or_error(*path, *bytes);
        saved = written.has_value();
        // Only a failed write is reported, to errors_ when that is set and else to the shared
        // model; a Cancel stays silent.
        if (!saved) (errors_ ? *errors_ : AppModel::shared()).setError(written.error().message);
    }
    // The page holds the recovery code.
    bytes->detach();
    // Reached after a save, a Cancel and a failed write alike. A plain memset() could be optimised
    // away here, as the bytes are not read again.
    explicit_bzero(bytes->data(), std::size_t(bytes->size()));
    co_return saved;
}

EmergencyKit& EmergencyKit::current() {
    EmergencyKit* in = slot();
    static EmergencyKit program;
    return in ? *in : program;
}

// Only the pointer is kept, so the caller owns the object and must keep it alive while it is in
// place. Null brings back the program's own.
void EmergencyKit::use(EmergencyKit* kit) { slot() = kit; }

}  // namespace tb::app
