// The Emergency Kit: its paper by region, the PDF as independent tools read
// it (pdfinfo, qpdf, pdftotext, pdftoppm and zbarimg), the same page under
// either appearance, and the save through the dialog and the atomic write.
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPalette>
#include <QPdfDocument>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "appearance.hpp"
#include "dates.hpp"
#include "emergency_kit.hpp"
#include "fake_save_dialogs.hpp"
#include "kit_files.hpp"
#include "model_harness.hpp"
#include "qr_codec.hpp"
#include "screenshot.hpp"
#include "tool_run.hpp"
#include "unprivileged.hpp"

namespace emergency_kit_test {

using tb::app::EmergencyKit;
using tb::app::RecoveryKit;
using tb::testing::file_in;
using tb::testing::kit_pdf;
using tb::testing::recovery_code;
using tb::testing::run_tool;
using tb::testing::TempDir;

// The seed fixes the code: the same seed has to give the same one, since a test compares the
// groups of kit_of(7) with a page made from recovery_code(7).
RecoveryKit kit_of(int seed) {
    RecoveryKit kit;
    kit.code = recovery_code(seed);
    return kit;
}

TEST(EmergencyKitPaper, FollowsTheRegionOfTheLocaleThatDecidesPaper) {
    struct Case {
        const char* all;
        const char* paper;
        const char* lang;
        QSizeF size;
    };
    // Sizes are in points, 72 to the inch: 612 by 792 is 8.5 by 11 inches, and 595 by 842 is A4 in
    // whole points.
    const QSizeF letter(612, 792), a4(595, 842);
    // The first non-empty of all, paper and lang decides, and the later ones are not consulted.
    // With "", "de_DE" and "en_US.UTF-8" the paper value wins and gives A4. Only the region
    // counts: US, CA, MX and PH mean Letter, an encoding or "@" suffix is ignored, and a locale
    // without a region, such as "en", gets A4.
    const Case cases[] = {
        {"en_US.UTF-8", "", "", letter},
        {"fr_CA", "", "", letter},
        {"es_MX", "", "", letter},
        {"fil_PH", "", "", letter},
        {"de_DE", "", "", a4},
        {"en_GB", "", "", a4},
        {"ja_JP", "", "", a4},
        {"C", "", "", a4},
        {"POSIX", "", "", a4},
        {"en", "", "", a4},
        {"", "", "", a4},
        {"", "de_DE", "en_US.UTF-8", a4},
        {"", "en_US.UTF-8", "de_DE.UTF-8", letter},
        {"", "", "en_CA.UTF-8", letter},
        {"de_DE.UTF-8", "en_US.UTF-8", "en_US.UTF-8", a4},
        {"en_US@euro", "", "", letter},
        // ICU reads a three-letter region as its two-letter one.
        {"en_USA", "", "", letter},
        // Near misses: a region must be exactly one of the four.
        {"us", "", "", a4},
        {"en_UM", "", "", a4},
        {"es_419", "", "", a4},
    };
    for (const Case& c : cases)
        EXPECT_EQ(EmergencyKit::pageSize(c.all, c.paper, c.lang), c.size) << c.all << "|" << c.paper << "|" << c.lang;
    // The overload without arguments takes its locale from the surroundings, which ScopedPaper
    // sets for the rest of this test.
    const tb::testing::ScopedPaper paper("fil_PH.UTF-8");
    EXPECT_EQ(EmergencyKit::pageSize(), letter);
}

// Every word of pdftotext's reading of the file.
QStringList words_of(const QString& text) { return text.split(QRegularExpression("\\s+"), Qt::SkipEmptyParts); }

TEST(EmergencyKitPdf, IndependentToolsReadOnePageWithTheCodeAsGroupsAndAsQr) {
    const TempDir dir;
    const QString code = recovery_code(7);
    const QStringList groups = kit_of(7).groups();
    // This must match the date and device that kit_pdf() puts on its page. The date goes through
    // the app's own formatter, so the test does not depend on one spelling of it.
    const QString created =
        QStringLiteral("Created %1 for desk (Linux)").arg(tb::app::DateStyles::longDate(QDate(2026, 3, 9)));
    struct Case {
        const char* locale;
        std::optional<QString> account;
        const char* size;
    };
    const Case cases[] = {
        {"en_US.UTF-8", "ann@example.com", "612 x 792 pts"},
        {"en_US.UTF-8", std::nullopt, "612 x 792 pts"},
        {"de_DE.UTF-8", "ann@example.com", "595 x 842 pts"},
        {"de_DE.UTF-8", std::nullopt, "595 x 842 pts"},
    };
    for (const Case& c : cases) {
        const std::string name = std::string(c.locale) + (c.account ? " with account" : " without account");
        const QString path = file_in(dir, "kit.pdf", kit_pdf(code, c.locale, c.account));

        const auto info = run_tool("pdfinfo", {path});
        // An assertion that stops the test, because the checks below mean nothing without the
        // tool's output.
        ASSERT_EQ(info.exitCode, 0) << name;
        // MultilineOption lets ^ and $ match at each line of the output and not just at its two
        // ends.
        EXPECT_TRUE(info.out.contains(QRegularExpression("^Pages: +1$", QRegularExpression::MultilineOption)))
            << name << info.out.toStdString();
        // The pattern has no $ at its end, since pdfinfo may add the name of the paper after the
        // size.
        EXPECT_TRUE(info.out.contains(QRegularExpression(QString("^Page size: +%1").arg(c.size),
                                                         QRegularExpression::MultilineOption)))
            << name << info.out.toStdString();
        EXPECT_TRUE(info.out.contains(QRegularExpression("^Title: +Tambrel Emergency Kit$",
                                                         QRegularExpression::MultilineOption)))
            << name << info.out.toStdString();
        EXPECT_TRUE(info.out.contains(QRegularExpression("^Creator: +Tambrel$", QRegularExpression::MultilineOption)))
            << name << info.out.toStdString();

        // Nothing of the page is a picture.
        const auto images = run_tool("pdfimages", {"-list", path});
        EXPECT_EQ(images.exitCode, 0) << name;
        // pdfimages prints two heading lines even when it finds no image, so two lines mean none.
        // The QR code is therefore drawn as shapes, not embedded as a bitmap.
        EXPECT_EQ(images.out.trimmed().split('\n').size(), 2) << name << images.out.toStdString();

        const auto check = run_tool("qpdf", {"--check", path});
        EXPECT_EQ(check.exitCode, 0) << name << check.out.toStdString();
        EXPECT_TRUE(check.out.contains("No syntax or stream encoding errors found")) << name;

        // "-" sends the text to standard output, and -layout keeps what stands on one line of the
        // page on one line of text, which the whole-line comparisons below need.
        const auto text = run_tool("pdftotext", {"-layout", path, "-"});
        ASSERT_EQ(text.exitCode, 0) << name;
        const QStringList lines = text.out.split('\n');
        EXPECT_TRUE(text.out.contains("Emergency Kit")) << name;
        EXPECT_TRUE(lines.contains(created)) << name << text.out.toStdString();
        // One check for both cases: the line has to be there with an account and absent without
        // one. The next check also rules out a bare "Account:" label when there is no account.
        EXPECT_EQ(lines.contains("Account: ann@example.com"), c.account.has_value()) << name;
        EXPECT_FALSE(text.out.contains("Account:") && !c.account) << name;
        EXPECT_TRUE(lines.contains("Sign in at api.tambrel.io")) << name << text.out.toStdString();
        const QStringList words = words_of(text.out);
        for (const QString& group : groups) EXPECT_TRUE(words.contains(group)) << name << " " << group.toStdString();
        // The groups are there as separate words, but the code must not be readable in one piece:
        // "TBR1" and eleven groups of a hyphen and six characters, 4 + 11 * 7 = 81 characters.
        EXPECT_FALSE(text.out.contains(QRegularExpression("TBR1(-[0-9A-Z]{6}){11}"))) << name;
        // Skipping "TBR1-", five characters, mid(5, 6) is the first group after the prefix. It
        // must not follow a hyphen in the text, so the groups are printed without their hyphens.
        EXPECT_FALSE(text.out.contains('-' + code.mid(5, 6))) << name;

        const QString render = QString::fromStdString((dir.path() / "render").string());
        // -singlefile keeps the page number out of the name, so the picture is exactly render.png.
        // -scale-to sets the long side: a Letter page becomes 1800 pixels high and about 1391
        // wide.
        ASSERT_EQ(run_tool("pdftoppm", {"-png", "-singlefile", "-scale-to", "1800", path, render}).exitCode, 0) << name;
        const QImage page(render + ".png");
        EXPECT_EQ(std::max(page.width(), page.height()), 1800) << name;
        // Comparing with a list of one also fails when a second QR code is found on the page.
        EXPECT_EQ(tb::app::QrCodec::decode(page), QStringList{code}) << name;
        const auto read = tb::testing::zxing_read(page);
        ASSERT_EQ(read.size(), 1u) << name;
        EXPECT_EQ(read.front(), std::pair(code, QStringLiteral("M"))) << name;
        // The order of the two -S options matters: the first turns every kind of code off, the
        // second turns QR back on. --raw leaves out the type prefix, so the output is the code and
        // a line end.
        const auto zbar = run_tool("zbarimg", {"--quiet", "--raw", "-Sdisable", "-Sqrcode.enable", render + ".png"});
        EXPECT_EQ(zbar.exitCode, 0) << name;
        EXPECT_EQ(zbar.out.trimmed(), code) << name;
    }
}

// The page rendered as the reader renders it.
QImage rendered(const QByteArray& pdf, const TempDir& dir) {
    QPdfDocument document;
    document.load(file_in(dir, "look.pdf", pdf));
    const QSizeF points = document.pagePointSize(0);
    // Scales the long side to 1800 pixels and keeps the proportions: for A4, 1800 / 842 is about
    // 2.138, which makes the width 1272.
    const qreal scale = 1800 / std::max(points.width(), points.height());
    return document.render(0, QSize(qRound(points.width() * scale), qRound(points.height() * scale)));
}

TEST(EmergencyKitPdf, TheDarkAppearanceChangesNothing) {
    const TempDir dir;
    const QString code = recovery_code(8);
    // The appearance and the palette belong to the whole process, so both are put back at the end,
    // or later tests would run in dark.
    auto& appearance = tb::app::Appearance::shared();
    const QPalette light = QGuiApplication::palette();
    QPalette dark = light;
    dark.setColor(QPalette::Window, QColor(30, 30, 30));
    dark.setColor(QPalette::WindowText, Qt::white);
    dark.setColor(QPalette::Base, QColor(20, 20, 20));
    dark.setColor(QPalette::Text, Qt::white);
    for (const auto& [paper, locale] : {std::pair{"letter", "en_US.UTF-8"}, std::pair{"a4", "en_GB.UTF-8"}}) {
        appearance.force(false);
        QGuiApplication::setPalette(light);
        const QImage day = rendered(kit_pdf(code, locale), dir);
        // Both the app's own switch and Qt's palette go dark, so a page that took its colours from
        // either one would differ from the light one.
        appearance.force(true);
        QGuiApplication::setPalette(dark);
        const QImage night = rendered(kit_pdf(code, locale), dir);
        // Two null images compare equal, so a failed rendering has to stop the test before the
        // comparison.
        ASSERT_FALSE(day.isNull()) << paper;
        EXPECT_EQ(day, night) << paper;
        for (const auto& [image, state] : {std::pair{&day, "light"}, std::pair{&night, "dark"}}) {
            const QString path = tb::testing::screenshot_path("emergency_kit", QString("%1_%2").arg(paper, state));
            // QImage::save() does not create folders, so the path has to exist first.
            QDir().mkpath(QFileInfo(path).absolutePath());
            EXPECT_TRUE(image->save(path)) << path.toStdString();
        }
    }
    appearance.force(std::nullopt);
    QGuiApplication::setPalette(light);
}

// A kit whose page cannot be made.
struct NoPage final : EmergencyKit {
    using EmergencyKit::EmergencyKit;
    // Takes the place of the page that offer() asks for, so a test can follow what happens when
    // there is none.
    std::optional<QByteArray> page(const RecoveryKit&, const std::optional<QString>&, const QString&,
                                   const QDateTime&) const override {
        return std::nullopt;
    }
};

TEST(EmergencyKitOffer, AsksForAPdfAndReplacesTheChosenFileInMode0600) {
    tb::testing::Harness h;
    tb::testing::FakeSaveDialogs dialogs;
    const TempDir dir;
    // A file already stands at the chosen path, with other contents and a wider mode (0644), so
    // the test sees both replaced.
    const QString path = file_in(dir, "Tambrel Emergency Kit.pdf", "an older kit");
    ::chmod(path.toLocal8Bit().constData(), 0644);
    EmergencyKit kit(h.model.get());
    // The call returns while the dialog is still open. The result is there only after answer() has
    // been given and waited for.
    auto offered = kit.offer(kit_of(1), QStringLiteral("ann@example.com"));
    ASSERT_TRUE(dialogs.showing());
    // Stops here on any other count, because front() on an empty list is undefined.
    ASSERT_EQ(dialogs.asks.size(), 1);
    const auto& ask = dialogs.asks.front();
    EXPECT_EQ(ask.mode, tb::app::SaveDialogs::Ask::Mode::Save);
    EXPECT_EQ(ask.name, "Tambrel Emergency Kit.pdf");
    EXPECT_EQ(ask.types, QStringList{"PDF (*.pdf)"});
    EXPECT_TRUE(ask.newFolders);
    EXPECT_EQ(ask.message, "Save it somewhere you can print it, then keep the paper safe and offline.");
    EXPECT_EQ(ask.modality, Qt::ApplicationModal) << "no window is active here";
    dialogs.answer(path);
    EXPECT_TRUE(tb::testing::waitFor(offered));

    QFile saved(path);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_TRUE(saved.readAll().startsWith("%PDF-"));
    struct stat st {};
    ASSERT_EQ(::stat(path.toLocal8Bit().constData(), &st), 0);
    // The mask drops the file type bits from st_mode and leaves the permissions: 0600 is read and
    // write for the owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600);
    // The folder holds just the kit, so the atomic write has left no temporary file beside it.
    EXPECT_EQ(QDir(QString::fromStdString(dir.path().string())).entryList(QDir::Files), QStringList{"Tambrel Emergency Kit.pdf"});
    EXPECT_FALSE(h.model->error());
}

TEST(EmergencyKitOffer, CancellingWritesNothing) {
    tb::testing::Harness h;
    tb::testing::FakeSaveDialogs dialogs;
    const TempDir dir;
    EmergencyKit kit(h.model.get());
    auto offered = kit.offer(kit_of(2), std::nullopt);
    ASSERT_TRUE(dialogs.showing());
    // An answer without a path stands for cancelling. The offer ends as false, but that is no
    // error, so the model reports none.
    dialogs.answer(std::nullopt);
    EXPECT_FALSE(tb::testing::waitFor(offered));
    EXPECT_TRUE(QDir(QString::fromStdString(dir.path().string())).isEmpty());
    EXPECT_FALSE(h.model->error());
}

TEST(EmergencyKitOffer, NoPageShowsNoDialog) {
    tb::testing::Harness h;
    tb::testing::FakeSaveDialogs dialogs;
    NoPage kit(h.model.get());
    // Nobody answers a dialog here, so this wait ends only because offer() makes the page first
    // and gives up before it asks for a place.
    EXPECT_FALSE(tb::testing::waitFor(kit.offer(kit_of(3), std::nullopt)));
    EXPECT_TRUE(dialogs.asks.isEmpty());
    EXPECT_FALSE(h.model->error());
}

TEST(EmergencyKitOffer, AReadOnlyFolderShowsTheSystemsReason) {
    // Root writes into a read-only folder.
    if (tb::testing::ran_as_nobody()) return;
    tb::testing::Harness h;
    tb::testing::FakeSaveDialogs dialogs;
    const TempDir dir;
    const QString folder = QString::fromStdString(dir.path().string());
    // 0500 lets the owner list and enter the folder but not create anything in it, so the save
    // fails whether it writes the file directly or a temporary one first.
    ASSERT_EQ(::chmod(folder.toLocal8Bit().constData(), 0500), 0);
    EmergencyKit kit(h.model.get());
    auto offered = kit.offer(kit_of(4), std::nullopt);
    // The dialog still opens: the page can be made, and the folder is known only once the answer
    // comes. The failure therefore belongs to the write, and unlike cancelling it does set the
    // model's error.
    ASSERT_TRUE(dialogs.showing());
    dialogs.answer(folder + "/Tambrel Emergency Kit.pdf");
    EXPECT_FALSE(tb::testing::waitFor(offered));
    EXPECT_EQ(h.model->errorText(), "Permission denied");
    ::chmod(folder.toLocal8Bit().constData(), 0700);
    EXPECT_TRUE(QDir(folder).isEmpty());
}

}  // namespace emergency_kit_test
