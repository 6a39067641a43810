// Two-factor QR scanning: the grouping of codes, the check of payloads on
// the fake core, pictures made by qrencode read back (zbarimg agreeing),
// scans over the fake clipboard with a scripted screen, and the portal's
// screenshot on a private bus with a dbusmock portal of our own.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QPainter>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>
#include <deque>
#include <functional>

#include "appearance.hpp"
#include "fake_clipboard.hpp"
#include "fake_core.hpp"
#include "paths.hpp"
#include "kit_scene.hpp"
#include "private_bus.hpp"
#include "qrencode_files.hpp"
#include "qr_codec.hpp"
#include "screenshot.hpp"
#include "task_wait.hpp"
#include "tool_run.hpp"
#include "totp_scan.hpp"
#include "qt_children.hpp"

using tb::testing::child_named;

namespace totp_scan_test {

using tb::app::ScreenQRScanner;
using tb::app::TotpScan;
using tb::app::TotpScanOutcome;
using tb::testing::FakeCore;
using Reply = FakeCore::Reply;
using Status = ScreenQRScanner::Status;
namespace TotpQR = tb::app::TotpQR;
using tb::testing::qrencode_image;
using tb::testing::qrencode_png;

namespace {

// Runs payload checks and whole scans against fakes that record what they were asked, with
// pictures generated from known texts. A scan reads the clipboard's picture first and asks the
// screen only when that gives no otpauth text; the link it finds goes to the core as totp_parse,
// whose reply supplies both the link handed on and the code shown. Portal cases must script the
// portal, start the pick, wait for asked() and only then answer, unless the answer is early or the
// call fails. The button scene replaces the clipboard and screen for the whole process, so it must
// put them back when it ends.
const QString setup = QStringLiteral("otpauth://totp/Example:ann?secret=JBFHX9CSUMMI2IFV&issuer=Example");
// Differs from the scanned link only by the added period, so a test that sees this text knows the
// link came out of the core's reply and not straight from the picture.
const QString canonical = QStringLiteral("otpauth://totp/Example:ann?secret=JBFHX9CSUMMI2IFV&issuer=Example&period=30");
// Not an otpauth text. Next to a setup link it must be passed over; alone on the clipboard it
// sends the scan on to the screen.
const QString web = QStringLiteral("https://a.example/login");

// The pictures beside each other on white.
QImage side_by_side(const QList<QImage>& pictures) {
    // Two pictures 100 wide give a canvas of 200 + 80 = 280: the first is drawn at 20, the second
    // at 160, ending at 260 and leaving 20 at the right. The height is that of the tallest picture
    // plus 40.
    int width = 0, height = 0;
    for (const QImage& p : pictures) width += p.width(), height = std::max(height, p.height());
    // The 40 for each picture is 20 on either side, so neighbours stand 40 apart. A QR code needs
    // a light border around it to be found, and codes that touched could fail to read.
    QImage out(width + 40 * int(pictures.size()), height + 40, QImage::Format_RGB32);
    out.fill(Qt::white);
    QPainter painter(&out);
    int x = 20;
    for (const QImage& p : pictures) {
        painter.drawImage(x, 20, p);
        x += p.width() + 40;
    }
    return out;
}

// What zbarimg reads in the picture, one text a line.
QStringList zbar_read(const QImage& image, const QTemporaryDir& dir) {
    // The tool reads a file, so the picture goes through one. The name is fixed, and each call in
    // the same folder overwrites the last picture.
    const QString path = dir.filePath("zbar.png");
    image.save(path);
    return tb::testing::zbar_read(path);
}

// The parameters of the calls to one method, in the order they were made. Tests compare whole
// values, so an extra or missing key fails as much as a wrong link does; an empty list means the
// method was not called.
QList<QJsonValue> sent(const FakeCore& fake, const QString& method) {
    QList<QJsonValue> out;
    for (const auto& call : fake.calls())
        if (call.method == method) out << call.params;
    return out;
}

// Waits for the asynchronous check and returns its outcome. The core is not a parameter, so the
// caller must have its FakeCore alive and scripted by now. The second argument is the problem text
// expected back for an empty list of payloads.
TotpScanOutcome checked(const QStringList& payloads, const QString& none = "nothing") {
    return tb::testing::waitFor(TotpQR::check(payloads, none));
}

// A screen whose picks answer from a queue (cancelled when empty), noting
// the owner's busy state at each pick.
class ScriptedScreen : public ScreenQRScanner {
public:
    using ScreenQRScanner::ScreenQRScanner;
    // Nothing is awaited here, so the pick is over by the time the call returns. The hook runs
    // before the queue is read: it sees the owner in the middle of its scan, and could still queue
    // the answer for this very pick.
    QCoro::Task<Result> pick() override {
        ++picks;
        if (onPick) onPick();
        // A pick that no test queued ends as a quiet cancel, with no problem text; the count in
        // picks is what gives it away.
        Result result{Status::Cancelled, {}};
        if (!results.empty()) {
            result = results.front();
            results.pop_front();
        }
        co_return result;
    }
    std::deque<Result> results;
    int picks = 0;
    std::function<void()> onPick;
};

// A scan over the fake clipboard and a scripted screen.
struct Scan {
    // Order matters: the model is handed the clipboard and the screen, so they are declared before
    // it, built first and destroyed after it. The fake core comes first and outlives them all.
    FakeCore fake;
    tb::testing::FakeClipboardLayer clipboard{nullptr};
    ScriptedScreen screen;
    TotpScan model{clipboard, screen, nullptr};
    QStringList founds;
    // The model's code as it stood inside the found handler, which shows whether the code was
    // already set when the link was handed on.
    QStringList codesAtFound;
    int codeSignals = 0, problemSignals = 0, busySignals = 0;
    // One entry for each pick, so it shows both that the screen was asked and that the model was
    // busy at that moment.
    QList<bool> busyAtPick;

    Scan() {
        QObject::connect(&model, &TotpScan::found, [this](const QString& uri) {
            founds << uri;
            codesAtFound << model.code().toString();
        });
        QObject::connect(&model, &TotpScan::codeChanged, [this] { ++codeSignals; });
        QObject::connect(&model, &TotpScan::problemChanged, [this] { ++problemSignals; });
        QObject::connect(&model, &TotpScan::busyChanged, [this] { ++busySignals; });
        screen.onPick = [this] { busyAtPick << model.busy(); };
    }
    // One scan to its end: busy went on and off again.
    void run() {
        // Counted from the present value because one Scan runs several times: the second run
        // starts at 2 and waits for 4. It is read before scan(), since with these fakes busy may
        // already change during that call.
        const int before = busySignals;
        model.scan();
        // A failed ASSERT leaves only run(), not the test that called it; the test goes on to its
        // own checks.
        ASSERT_TRUE(tb::testing::until([&] { return busySignals == before + 2; }));
        EXPECT_FALSE(model.busy());
        EXPECT_TRUE(fake.quiet());
    }
};

}  // namespace

TEST(TotpQR, GroupsCodesInHalves) {
    // Six to eight digits are cut at half the length rounded down, so an odd digit goes to the
    // second part: 7 / 2 is 3, giving "123 4567". Five digits and the empty text come back
    // unchanged.
    const std::pair<const char*, const char*> cases[] = {
        {"123456", "123 456"}, {"1234567", "123 4567"}, {"12345678", "1234 5678"}, {"12345", "12345"}, {"", ""},
    };
    for (const auto& [code, shown] : cases) EXPECT_EQ(TotpQR::grouped(code), shown) << code;
}

// Each row: the payloads, the core's reply (none: nothing may be sent),
// the link sent, and the outcome.
TEST(TotpQR, CheckClassifiesPayloads) {
    // Scheme and type in capitals: the link must be recognised whatever its case, yet sent exactly
    // as written, since changing case could damage the secret.
    const QString upper = "OTPAUTH://TOTP/A?secret=JBFHX9CSUMMI2IFV";
    // What the core answers. It differs from the sent link in case and period, so the outcome can
    // only match if it was taken from the reply.
    const QString u = "otpauth://totp/A?secret=JBFHX9CSUMMI2IFV&period=30";
    struct Case {
        const char* name;
        QStringList payloads;
        // Does two jobs: it scripts the core, and its absence says that the core must not be
        // called at all.
        std::optional<Reply> reply;
        QString sentUri;
        TotpScanOutcome outcome;
    };
    // Each of the four problem outcomes has no found value. A message and a found link never
    // appear together in the expected rows.
    const TotpScanOutcome counter{std::nullopt, TotpQR::counterBasedMessage()};
    const TotpScanOutcome incomplete{std::nullopt, TotpQR::incompleteLinkMessage()};
    const TotpScanOutcome exported{std::nullopt, TotpQR::exportMessage()};
    const TotpScanOutcome notSetup{std::nullopt, TotpQR::notSetupCodeMessage()};
    // Order in the list counts: a counter-based link ahead of a time-based one ends the check
    // without a call, while an export ahead of a setup link gives way to it. A reply without a
    // usable uri is an incomplete link, but a reply that lacks only the code still counts as
    // found, with an empty code.
    const Case cases[] = {
        {"empty list", {}, std::nullopt, {}, {std::nullopt, "nothing"}},
        {"counter-based", {"otpauth://hotp/A?secret=JBFHX9CSUMMI2IFV&counter=1"}, std::nullopt, {}, counter},
        {"counter-based in capitals", {"OTPAUTH://HOTP/A?secret=X"}, std::nullopt, {}, counter},
        {"trimmed, in its own case, after a web link",
         {"https://a.example", " " + upper + " \n"},
         Reply::ok(QJsonObject{{"uri", u}, {"code", "123456"}}),
         upper,
         {TotpScanOutcome::Found{u, "123 456"}, {}}},
        {"no code in the reply", {upper}, Reply::ok(QJsonObject{{"uri", u}}), upper,
         {TotpScanOutcome::Found{u, ""}, {}}},
        {"no uri in the reply", {upper}, Reply::ok(QJsonObject{{"code", "123456"}}), upper, incomplete},
        {"a uri that is no text", {upper}, Reply::ok(QJsonObject{{"uri", 5}}), upper, incomplete},
        {"a reply that is no object", {upper}, Reply::ok(QJsonArray{u}), upper, incomplete},
        {"the core refuses; its text is not shown", {upper}, Reply::fail("secret is too short", "invalid"), upper,
         incomplete},
        {"counter-based before time-based", {"otpauth://hotp/A?secret=X", upper}, std::nullopt, {}, counter},
        {"migration export", {"otpauth-migration://offline?data=x"}, std::nullopt, {}, exported},
        {"a setup link decides over an export", {"otpauth-migration://offline?data=x", upper},
         Reply::ok(QJsonObject{{"uri", u}, {"code", "654321"}}), upper, {TotpScanOutcome::Found{u, "654 321"}, {}}},
        {"no slashes", {"otpauth:x"}, std::nullopt, {}, notSetup},
        {"a web link", {"https://a.example"}, std::nullopt, {}, notSetup},
        {"blank texts stay in the list", {"", " \n "}, std::nullopt, {}, notSetup},
    };
    for (const Case& c : cases) {
        // A new core for each row, so calls and replies from one row cannot leak into the next.
        FakeCore fake;
        if (c.reply) fake.reply("totp_parse", *c.reply);
        const TotpScanOutcome outcome = checked(c.payloads);
        EXPECT_EQ(outcome.found, c.outcome.found) << c.name;
        EXPECT_EQ(outcome.problem, c.outcome.problem) << c.name;
        // One call with the trimmed link when a reply was scripted, otherwise none. The row with
        // blanks around the link therefore fails if the blanks reach the core.
        const QList<QJsonValue> expected =
            c.reply ? QList<QJsonValue>{QJsonObject{{"uri", c.sentUri}}} : QList<QJsonValue>{};
        EXPECT_EQ(sent(fake, "totp_parse"), expected) << c.name;
        // The count of all calls equals the count of totp_parse calls, so no other method was used
        // on the side.
        EXPECT_EQ(fake.calls().size(), std::size_t(expected.size())) << c.name;
    }
}

TEST(TotpQR, TheMessagesAsWritten) {
    // The other tests compare against these functions and would pass with any wording. Only here
    // is the text itself pinned, so a change of wording has to be made in both places.
    EXPECT_EQ(TotpQR::incompleteLinkMessage(),
              "This QR code's setup link isn't complete. Ask the site to show a new QR code.");
    EXPECT_EQ(TotpQR::counterBasedMessage(),
              "This QR code is for counter-based codes, which Tambrel doesn't support. Choose time-based codes on the "
              "site if it offers them.");
    EXPECT_EQ(TotpQR::exportMessage(),
              "This is a Google Authenticator export, not a site's QR code. Scan the QR code on the site's "
              "two-factor setup page instead.");
    EXPECT_EQ(TotpQR::notSetupCodeMessage(),
              "This QR code isn't a two-factor setup code. Look for the QR code on the site's two-factor setup page.");
    EXPECT_EQ(TotpQR::noCodeInWindowMessage(),
              "No QR code found in that window. Make sure the whole QR code is visible, then try again.");
    EXPECT_EQ(TotpQR::couldNotLookMessage(),
              "Tambrel couldn't look at that window. Try again, or copy a screenshot of the QR code and click Scan QR "
              "Code.");
}

// Pictures made by qrencode, read back in the reader's order; zbarimg reads
// the same texts.
TEST(TotpQR, ReadsPicturesMadeByQrencode) {
    QTemporaryDir dir;
    const QImage both = side_by_side({qrencode_image(dir, "web", web), qrencode_image(dir, "setup", setup)});
    const QStringList read = TotpQR::payloads(both);
    // Must stop here on a wrong count, as the comparisons below are about the order and text of
    // exactly two codes.
    ASSERT_EQ(read.size(), 2);
    // The order in which codes are found in a picture is left open here, so a sorted copy is
    // compared: "https" sorts before "otpauth". The untouched list is kept for the comparison with
    // the codec.
    QStringList sorted = read;
    sorted.sort();
    EXPECT_EQ(sorted, (QStringList{web, setup}));
    EXPECT_EQ(zbar_read(both, dir), sorted);
    // The reader's order is the codec's.
    EXPECT_EQ(read, tb::app::QrCodec::decode(both));

    // A valid picture with nothing in it gives an empty list, which the scan can tell apart from a
    // screen that failed.
    QImage blank(300, 300, QImage::Format_RGB32);
    blank.fill(Qt::white);
    EXPECT_EQ(TotpQR::payloads(blank), QStringList());
    // The first half of a PNG of a setup code.
    QFile whole(qrencode_png(dir, "whole", setup));
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    const QByteArray bytes = whole.readAll();
    // Whatever Qt makes of the cut file, a null image or a partial one, the reader must return an
    // empty list and not fail.
    EXPECT_EQ(TotpQR::payloads(QImage::fromData(bytes.left(bytes.size() / 2))), QStringList());

    // A leading blank is read as it stands, and the check trims it.
    const QString blanked = " " + setup;
    const QStringList padded = TotpQR::payloads(qrencode_image(dir, "padded", blanked));
    EXPECT_EQ(padded, QStringList{blanked});
    FakeCore fake;
    fake.reply("totp_parse", Reply::ok(QJsonObject{{"uri", canonical}, {"code", "123456"}}));
    const TotpScanOutcome outcome = checked(padded);
    // The core gets the link without the blank, although the reader returned it with one: trimming
    // belongs to the check, not to the reader.
    EXPECT_EQ(sent(fake, "totp_parse"), (QList<QJsonValue>{QJsonObject{{"uri", setup}}}));
    // Has to be an ASSERT, because the next line dereferences the optional.
    ASSERT_TRUE(outcome.found);
    EXPECT_EQ(outcome.found->uri, canonical);
}

// Scans over the fake clipboard: which path each picture takes, what is
// sent and shown. Each row: the clipboard's texts (none: no picture), what
// the screen answers, whether it is asked, and the outcome.
TEST(TotpScan, ClipboardFirstThenTheScreen) {
    QTemporaryDir dir;
    const QImage setupCode = qrencode_image(dir, "setup", setup);
    // A valid white picture, to be returned with Status::Image. It leads to the message about no
    // code in the window, not to the one for a failed look.
    const QImage nothing = [] {
        QImage blank(200, 200, QImage::Format_RGB32);
        blank.fill(Qt::white);
        return blank;
    }();
    struct Case {
        const char* name;
        // No value leaves the fake clipboard without a picture; a list puts all its texts as codes
        // into one picture.
        std::optional<QStringList> clipboard;
        std::optional<ScreenQRScanner::Result> screen;
        bool picks;
        QString found;   // the link handed on, or empty
        QString problem;
    };
    // What keeps a scan on the clipboard is a text that begins with otpauth once trimmed, not a
    // usable one. "otpauth:x" and the export both end in a message without the screen being asked,
    // while a lone web link moves on to the screen. A cancelled screen leaves neither link nor
    // message.
    const Case cases[] = {
        {"web and setup link on the clipboard", QStringList{web, setup}, std::nullopt, false, canonical, {}},
        {"a leading blank still takes the clipboard", QStringList{" " + setup}, std::nullopt, false, canonical, {}},
        {"only a web link: the screen, cancelled", QStringList{web}, ScreenQRScanner::Result{Status::Cancelled, {}},
         true, {}, {}},
        {"no picture: the screen, cancelled", std::nullopt, ScreenQRScanner::Result{Status::Cancelled, {}}, true, {},
         {}},
        {"a migration code", QStringList{"otpauth-migration://offline?data=x"}, std::nullopt, false, {},
         TotpQR::exportMessage()},
        {"otpauth without slashes", QStringList{"otpauth:x"}, std::nullopt, false, {}, TotpQR::notSetupCodeMessage()},
        {"the screen fails", std::nullopt, ScreenQRScanner::Result{Status::Failed, {}}, true, {},
         TotpQR::couldNotLookMessage()},
        {"the screen shows no code", QStringList{web}, ScreenQRScanner::Result{Status::Image, nothing}, true, {},
         TotpQR::noCodeInWindowMessage()},
        {"the screen shows a setup code", std::nullopt, ScreenQRScanner::Result{Status::Image, setupCode}, true,
         canonical, {}},
    };
    for (const Case& c : cases) {
        Scan s;
        // Offered in every row, also where a problem is expected: a link sent by mistake would
        // come back as found and fail the row.
        s.fake.fallback("totp_parse", Reply::ok(QJsonObject{{"uri", canonical}, {"code", "123456"}}));
        if (c.clipboard) {
            QList<QImage> codes;
            // The running count makes the file names differ, c0 and c1, so the second code does
            // not overwrite the first.
            for (const QString& text : *c.clipboard) codes << qrencode_image(dir, "c" + QString::number(codes.size()), text);
            // A single code takes this way too, which gives it the same white margin as a pair.
            s.clipboard.foreignImage(side_by_side(codes));
        }
        if (c.screen) s.screen.results.push_back(*c.screen);
        s.run();
        EXPECT_EQ(s.screen.picks, c.picks ? 1 : 0) << c.name;
        // Exactly one true entry when the screen is asked; a pick made before busy went on would
        // leave false here.
        EXPECT_EQ(s.busyAtPick, c.picks ? QList<bool>{true} : QList<bool>{}) << c.name;
        EXPECT_EQ(s.founds, c.found.isEmpty() ? QStringList() : QStringList{c.found}) << c.name;
        EXPECT_EQ(s.model.problem(), c.problem) << c.name;
        // The problem starts out empty, so a scan that ends well changes nothing and must not
        // signal.
        EXPECT_EQ(s.problemSignals, c.problem.isEmpty() ? 0 : 1) << c.name;
        if (!c.found.isEmpty()) {
            // The same link is expected for clipboard and screen pictures, and for the row whose
            // text has a leading blank.
            EXPECT_EQ(sent(s.fake, "totp_parse"), (QList<QJsonValue>{QJsonObject{{"uri", setup}}})) << c.name;
            // The code is set before the link is handed on.
            EXPECT_EQ(s.codesAtFound, QStringList{"123 456"}) << c.name;
        } else {
            EXPECT_TRUE(s.fake.calls().empty()) << c.name;
            // An invalid value means that no code was ever found, which is not the same as a found
            // link with an empty code.
            EXPECT_FALSE(s.model.code().isValid()) << c.name;
        }
    }
}

// The code stays through a later failure and a dismissed alert; each
// property signals only when it changes.
TEST(TotpScan, KeepsTheCodeAndSignalsOnlyChanges) {
    QTemporaryDir dir;
    Scan s;
    s.fake.fallback("totp_parse", Reply::ok(QJsonObject{{"uri", canonical}, {"code", "123456"}}));
    s.clipboard.foreignImage(qrencode_image(dir, "setup", setup));
    s.run();
    EXPECT_EQ(s.model.code().toString(), "123 456");
    s.run();  // the same code again
    // Two scans of one picture: the code changed once, from none to "123 456", while found is an
    // event and fires for each scan. Busy goes on and off in both, 2 × 2 = 4.
    EXPECT_EQ(s.codeSignals, 1);
    EXPECT_EQ(s.founds.size(), 2);
    EXPECT_EQ(s.busySignals, 4);

    // A counter-based code never reaches the core, so from here on only the problem can change.
    s.clipboard.foreignImage(qrencode_image(dir, "hotp", "otpauth://hotp/A?secret=X"));
    s.run();
    EXPECT_EQ(s.model.problem(), TotpQR::counterBasedMessage());
    EXPECT_EQ(s.model.code().toString(), "123 456");
    s.run();  // the same message while the alert is up
    // Still 1 after two failures with the same text. A scan that cleared the message at its start
    // would have signalled 3 times: set, cleared, set again.
    EXPECT_EQ(s.problemSignals, 1);
    s.model.dismiss();
    // The second call finds the problem already empty and adds no signal, so the total is 2: one
    // for the message, one for clearing it.
    s.model.dismiss();
    EXPECT_EQ(s.model.problem(), "");
    EXPECT_EQ(s.problemSignals, 2);
    EXPECT_EQ(s.codeSignals, 1);
    EXPECT_EQ(s.founds.size(), 2);
}

namespace {

// The bus name and object path under which desktop portals are known. The mock takes them on the
// private bus, so the scanner needs no special address.
const QString portal = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portal_path = QStringLiteral("/org/freedesktop/portal/desktop");
// An interface of the mock alone, used by the tests to steer it and to ask what it was called
// with; the scanner has no part in it.
const QString script_interface = QStringLiteral("io.tambrel.test.Portal");

// A private bus with the scripted portal, and a scanner asking on it.
struct Portal {
    // Declared ahead of the scanner, so the bus outlives it. The folder also stays until after the
    // scanner is gone.
    tb::testing::PrivateBus bus{"totp_portal"};
    QTemporaryDir dir;
    // A constructor cannot end the test, so it records success here. Each test must assert it
    // first: without it the scanner is null.
    bool ready = false;
    std::unique_ptr<ScreenQRScanner> scanner;

    Portal() {
        if (!bus.up()) return;
        const QString file = QString::fromStdString(tb::testing::source_dir()) + "/testing/qt/portal_desktop.py";
        if (!bus.mock(portal, {"--template", file})) return;
        // A portal names its request objects after the caller's unique bus name, without the colon
        // and with dots as underscores: ":1.42" becomes "1_42". The mock needs this form to answer
        // on the path where the scanner listens.
        QString sender = bus.bus().baseService().mid(1);
        sender.replace('.', '_');
        bus.call(portal, portal_path, script_interface, "SetSender", {sender});
        // Given the name of the same connection whose sender was just set. On another connection
        // the unique name would differ, and answers would go to the wrong path.
        scanner = std::make_unique<ScreenQRScanner>(nullptr, bus.bus().name());
        ready = true;
    }
    // Sets what the next Screenshot call leads to, so it must come before pick(). With early the
    // answer is sent without waiting for answer(); with fail the call itself returns an error and
    // there is no request to answer.
    void script(uint response, const QString& uri, bool early = false, bool fail = false) {
        bus.call(portal, portal_path, script_interface, "Script", {response, uri, early, fail});
    }
    // What the last Screenshot call asked: parent, interactive, modal, token.
    QVariantList seen() { return bus.call(portal, portal_path, script_interface, "Seen").arguments(); }
    // The token at index 3 is empty until a Screenshot call has arrived. Answering before that
    // would find no waiting request.
    bool asked() { return tb::testing::until([&] { return !seen().value(3).toString().isEmpty(); }); }
    void answer() { bus.call(portal, portal_path, script_interface, "Answer"); }
    QString png(const QString& name, const QString& text) { return qrencode_png(dir, name, text); }
};

QString file_uri(const QString& path) { return QUrl::fromLocalFile(path).toString(); }

}  // namespace

// Response 0 with a PNG: the picture, and the PNG is gone; the request
// asked for an interactive, modal dialog with our token.
TEST(ScreenQRScanner, PortalPictureIsReadAndDeleted) {
    Portal p;
    ASSERT_TRUE(p.ready);
    const QString path = p.png("shot", setup);
    p.script(0, file_uri(path));
    // The task is kept and awaited only after the answer: waiting for it here would hang, since
    // the mock stays silent until answer() is called.
    auto pick = p.scanner->pick();
    ASSERT_TRUE(p.asked());
    const QVariantList seen = p.seen();
    EXPECT_EQ(seen.value(0).toString(), "");  // offscreen: no X11 window
    EXPECT_TRUE(seen.value(1).toBool());
    EXPECT_TRUE(seen.value(2).toBool());
    EXPECT_TRUE(seen.value(3).toString().startsWith("tambrel"));
    p.answer();
    const auto result = tb::testing::waitFor(pick);
    ASSERT_EQ(result.status, Status::Image);
    // The picture can still be read although its file is gone, so the file must be loaded in full
    // before it is deleted.
    EXPECT_EQ(TotpQR::payloads(result.image), QStringList{setup});
    EXPECT_FALSE(QFile::exists(path));
}

// Each row: the response, the uri, and what the pick gives; nothing but
// the portal's own file is ever deleted.
TEST(ScreenQRScanner, PortalAnswersThatGiveNoPicture) {
    Portal p;
    ASSERT_TRUE(p.ready);
    // A good picture of a setup code, so a row that yields no image was refused for its response
    // or address and not because the file was unreadable.
    const QString target = p.png("target", setup);
    const QString link = p.dir.filePath("link.png");
    // Points at the good picture. The row with the link must fail and leave both the link and its
    // target in place.
    ASSERT_TRUE(QFile::link(target, link));
    const QString notPng = p.dir.filePath("text.png");
    {
        QFile f(notPng);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not a picture");
    }
    struct Case {
        const char* name;
        uint response;
        QString uri;
        bool fail;
        Status status;
    };
    // The response counts before the uri: 1 and 2 end the pick although a readable file is named.
    // In the remote row the path after the host exists on this machine, so only the host can be
    // the reason for refusing it.
    const Case cases[] = {
        {"cancelled", 1, file_uri(target), false, Status::Cancelled},
        {"ended otherwise", 2, file_uri(target), false, Status::Failed},
        {"no uri", 0, "", false, Status::Failed},
        {"not file://", 0, "https://a.example/shot.png", false, Status::Failed},
        {"a remote file://", 0, "file://host.example" + target, false, Status::Failed},
        {"a symbolic link", 0, file_uri(link), false, Status::Failed},
        {"a folder", 0, file_uri(p.dir.path()), false, Status::Failed},
        {"a missing file", 0, file_uri(p.dir.filePath("gone.png")), false, Status::Failed},
        {"the call fails", 0, file_uri(target), true, Status::Failed},
    };
    for (const Case& c : cases) {
        p.script(c.response, c.uri, false, c.fail);
        auto pick = p.scanner->pick();
        // When the call itself fails no request is left open, so there is nothing to wait for or
        // to answer and the pick ends by itself.
        if (!c.fail) {
            ASSERT_TRUE(p.asked()) << c.name;
            p.answer();
        }
        EXPECT_EQ(tb::testing::waitFor(pick).status, c.status) << c.name;
        // Checked after each row, so the name in the message tells which answer caused a wrong
        // deletion.
        EXPECT_TRUE(QFile::exists(target)) << c.name;
        EXPECT_TRUE(QFileInfo(link).isSymLink()) << c.name;
        // Puts the script back to a plain cancel without a uri. The response is written 1u because
        // D-Bus is strict about types and a plain 1 would travel as a signed integer.
        p.bus.call(portal, portal_path, script_interface, "Script", {1u, QString(), false, false});
    }
    // A file that is no picture is still the portal's: it goes, and the pick fails.
    p.script(0, file_uri(notPng));
    auto pick = p.scanner->pick();
    ASSERT_TRUE(p.asked());
    p.answer();
    EXPECT_EQ(tb::testing::waitFor(pick).status, Status::Failed);
    EXPECT_FALSE(QFile::exists(notPng));
}

// An answer sent before the call's own reply is heard; a second pick
// while one waits is cancelled at once and the first still completes.
TEST(ScreenQRScanner, EarlyAnswersAndOnePickAtATime) {
    Portal p;
    ASSERT_TRUE(p.ready);
    // With early set there is no asked() and no answer(): the mock sends the response on its own.
    // It would be lost if the scanner began to listen only after the call had returned.
    p.script(0, file_uri(p.png("early", setup)), true);
    auto early = p.scanner->pick();
    ASSERT_EQ(tb::testing::waitFor(early).status, Status::Image);

    p.script(0, file_uri(p.png("first", setup)));
    auto first = p.scanner->pick();
    // Makes sure that the first pick is really waiting on the portal, since the second is to be
    // turned away for that reason.
    ASSERT_TRUE(p.asked());
    auto second = p.scanner->pick();
    // Ready without any event loop in between, so the refusal happens inside the pick() call
    // itself.
    ASSERT_TRUE(second.isReady());
    EXPECT_EQ(tb::testing::waitFor(second).status, Status::Cancelled);
    // The second pick must not end the first or take its answer; the checks below show that it
    // still gets its picture.
    EXPECT_FALSE(first.isReady());
    p.answer();
    const auto result = tb::testing::waitFor(first);
    ASSERT_EQ(result.status, Status::Image);
    EXPECT_EQ(TotpQR::payloads(result.image), QStringList{setup});
}

// A portal that goes away while its dialog is up ends the pick as failed.
TEST(ScreenQRScanner, APortalThatGoesAwayFailsThePick) {
    Portal p;
    ASSERT_TRUE(p.ready);
    p.script(0, file_uri(p.png("never", setup)));
    auto pick = p.scanner->pick();
    ASSERT_TRUE(p.asked());
    // No response will ever come now, so the pick can end only by noticing that the portal's name
    // has left the bus. Without that the wait below would run out of time.
    p.bus.stopMocks();
    EXPECT_EQ(tb::testing::waitFor(pick).status, Status::Failed);
}

// The scan through the portal: found, cancelled, ended, and a picture
// without a code.
TEST(TotpScan, ThroughThePortal) {
    Portal p;
    ASSERT_TRUE(p.ready);
    FakeCore fake;
    fake.fallback("totp_parse", Reply::ok(QJsonObject{{"uri", canonical}, {"code", "123456"}}));
    // Left empty, so each scan goes past the clipboard and on to the portal.
    tb::testing::FakeClipboardLayer clipboard(nullptr);
    TotpScan model(clipboard, *p.scanner, nullptr);
    QStringList founds;
    QObject::connect(&model, &TotpScan::found, [&](const QString& uri) { founds << uri; });
    QImage blank(200, 200, QImage::Format_RGB32);
    blank.fill(Qt::white);
    const QString empty = p.dir.filePath("empty.png");
    struct Case {
        const char* name;
        uint response;
        QString file;
        QString problem;
        bool found;
    };
    // The rows share one model and their order matters: the first sets the code, and the later
    // ones check that it stays. If the blank picture could not be saved, its row would name no
    // file and fail with the other message.
    const Case cases[] = {
        {"found", 0, p.png("shot", setup), {}, true},
        {"cancelled", 1, {}, {}, false},
        {"ended", 2, {}, TotpQR::couldNotLookMessage(), false},
        {"no code", 0, blank.save(empty) ? empty : QString(), TotpQR::noCodeInWindowMessage(), false},
    };
    for (const Case& c : cases) {
        founds.clear();
        // Clears the previous row's message, so that the problem compared below belongs to this
        // row.
        model.dismiss();
        p.script(c.response, c.file.isEmpty() ? QString() : file_uri(c.file));
        model.scan();
        // The dialog waits for answer(), so the scan cannot be over yet when scan() returns.
        ASSERT_TRUE(model.busy()) << c.name;
        ASSERT_TRUE(p.asked()) << c.name;
        p.answer();
        ASSERT_TRUE(tb::testing::until([&] { return !model.busy(); })) << c.name;
        EXPECT_EQ(model.problem(), c.problem) << c.name;
        EXPECT_EQ(founds, c.found ? QStringList{canonical} : QStringList{}) << c.name;
        EXPECT_EQ(model.code().toString(), "123 456") << c.name;
        // The portal's file goes even when the picture holds no code: deleting it depends on the
        // answer, not on what is read from it.
        if (!c.file.isEmpty()) EXPECT_FALSE(QFile::exists(c.file)) << c.name;
        p.bus.call(portal, portal_path, script_interface, "Script", {1u, QString(), false, false});
    }
}

namespace {

// Looks among the direct children for an attached object, such as a tool tip or accessible data,
// by its exact class name, since those classes are not part of Qt's public headers. Returns null
// if the item has none.
QObject* attached(QQuickItem* item, const char* className) {
    for (QObject* child : item->children())
        if (qstrcmp(child->metaObject()->className(), className) == 0) return child;
    return nullptr;
}

// The button in a window, its scans over the fake clipboard and a
// scripted screen.
struct ButtonScene {
    FakeCore fake;
    tb::testing::FakeClipboardLayer clipboard{nullptr};
    // Not owned here: the factory below builds it with the parent it is given. It is null until
    // then and must not be used once the scene is gone.
    ScriptedScreen* screen = nullptr;
    std::unique_ptr<tb::testing::Scene> scene;
    static constexpr QSize size{480, 300};

    ButtonScene() {
        // Both replacements must be in place before the scene is made, because the button creates
        // its own model and screen while it loads. The tests use the screen pointer straight after
        // construction.
        TotpScan::useClipboard(&clipboard);
        ScreenQRScanner::use([this](QObject* parent) { return screen = new ScriptedScreen(parent); });
        scene = std::make_unique<tb::testing::Scene>(
            "TotpScanButton { objectName: \"row\"; anchors.centerIn: parent }", size);
        fake.fallback("totp_parse", Reply::ok(QJsonObject{{"uri", canonical}, {"code", "123456"}}));
    }
    ~ButtonScene() {
        // The scene goes first, as its model still works with the fake clipboard and screen. Only
        // then are the replacements withdrawn; left behind, they would point to members of a dead
        // object.
        scene.reset();
        TotpScan::useClipboard(nullptr);
        ScreenQRScanner::use({});
    }
    // Null when no item has that name, since value(0) on an empty list gives a null pointer.
    QQuickItem* item(const QString& name) const { return tb::testing::Scene::all(scene->window->contentItem(), name).value(0); }
    QObject* alert() const { return scene->window->findChild<QObject*>("totpScanAlert"); }
    bool alertOpen() const { return alert()->property("opened").toBool(); }
    QObject* model() const { return scene->window->findChild<TotpScan*>(); }
    // Clicks the button and waits for the scan to end.
    void scan() {
        scene->click(item("totpScanButton"));
        ASSERT_TRUE(tb::testing::until([&] { return !model()->property("busy").toBool() && fake.quiet(); }));
    }
    void shoot(const QString& state) {
        scene->settle();
        // Each state is taken in both appearances. An empty text from the helper means success;
        // anything else is shown as the failure.
        for (bool dark : {false, true}) {
            tb::app::Appearance::shared().force(dark);
            EXPECT_EQ(tb::testing::shoot(*scene->window, "totp-scan", state + (dark ? "_dark" : "_light"), size), "")
                << state.toStdString();
        }
        // The appearance is shared by the whole process, so it is handed back, or later tests
        // would stay dark.
        tb::app::Appearance::shared().force(std::nullopt);
    }
};

}  // namespace

// Idle, busy, found and the alert; the code label and its name; OK
// closes the alert and a later failure leaves the code.
TEST(TotpScanButton, ShowsTheCodeAndTheAlert) {
    QTemporaryDir dir;
    ButtonScene b;
    ASSERT_TRUE(b.scene->window) << b.scene->error.toStdString();
    QQuickItem* button = b.item("totpScanButton");
    ASSERT_TRUE(button);
    EXPECT_EQ(button->property("text").toString(), "Scan QR Code");
    EXPECT_TRUE(button->isEnabled());
    EXPECT_FALSE(b.item("totpScanCode")->isVisible());
    QObject* tip = attached(button, "QQuickToolTipAttached");
    ASSERT_TRUE(tip);
    EXPECT_EQ(tip->property("text").toString(),
              "Reads the QR code from an image on the clipboard, or from a window you pick");
    b.shoot("idle");

    // Busy while the screen is asked: the button is off.
    bool offWhilePicking = false;
    // The scripted screen answers at once, so the inside of a pick is the only moment at which the
    // busy state can be seen and photographed.
    b.screen->onPick = [&] {
        offWhilePicking = !button->isEnabled();
        b.shoot("busy");
    };
    b.screen->results.push_back({Status::Cancelled, {}});
    b.scan();
    // The flag starts as false, so this also fails if the screen was never asked.
    EXPECT_TRUE(offWhilePicking);
    EXPECT_TRUE(button->isEnabled());
    EXPECT_FALSE(b.alertOpen());
    // The later cases ask this screen again. Left in place, the hook would take the busy picture
    // anew, by then with a code showing.
    b.screen->onPick = nullptr;

    // The signal is named by its text because the row is known here only as a QQuickItem, which
    // has no such member in C++. The one spy serves the whole test.
    QSignalSpy found(b.item("row"), SIGNAL(found(QString)));
    b.clipboard.foreignImage(qrencode_image(dir, "setup", setup));
    b.scan();
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found.at(0).at(0).toString(), canonical);
    EXPECT_TRUE(b.item("totpScanCode")->isVisible());
    EXPECT_EQ(b.item("totpScanCodeText")->property("text").toString(), "123 456");
    EXPECT_EQ(b.item("totpScanCheck")->property("name").toString(), "checkmark");
    // A screen reader gets the words "Current code" as well, which the visible label does not
    // contain.
    QObject* name = attached(b.item("totpScanCode"), "QQuickAccessibleAttached");
    ASSERT_TRUE(name);
    EXPECT_EQ(name->property("name").toString(), "Current code 123 456");
    b.shoot("found");

    // All three texts begin with otpauth, so each scan ends on the clipboard and the screen is not
    // asked.
    const std::pair<QString, QString> failures[] = {
        {"otpauth://hotp/A?secret=X", TotpQR::counterBasedMessage()},
        {"otpauth-migration://offline?data=x", TotpQR::exportMessage()},
        {"otpauth:x", TotpQR::notSetupCodeMessage()},
    };
    for (const auto& [text, message] : failures) {
        b.clipboard.foreignImage(qrencode_image(dir, "bad", text));
        b.scan();
        ASSERT_TRUE(tb::testing::until([&] { return b.alertOpen(); })) << message.toStdString();
        EXPECT_EQ(b.alert()->property("title").toString(), "Can't Add the One-Time Code");
        EXPECT_EQ(child_named<QQuickItem*>(b.scene->window, "totpScanMessage")->property("text").toString(), message);
        if (text.startsWith("otpauth://hotp")) b.shoot("alert");
        // Lets the alert come to rest, so that the click meets the button where it finally stands.
        b.scene->settle();
        b.scene->click(b.scene->window->findChild<QQuickItem*>("totpScanOK"));
        ASSERT_TRUE(tb::testing::until([&] { return !b.alertOpen(); }));
        // Closing must clear the model's problem, not just hide the alert. The model signals only
        // changes, so the same failure after this would otherwise go unannounced.
        EXPECT_EQ(b.model()->property("problem").toString(), "");
        EXPECT_EQ(b.item("totpScanCodeText")->property("text").toString(), "123 456");
    }
    // The screen's messages.
    b.clipboard.clear();
    QImage blank(200, 200, QImage::Format_RGB32);
    blank.fill(Qt::white);
    for (const auto& [result, message] : {std::pair{ScreenQRScanner::Result{Status::Failed, {}}, TotpQR::couldNotLookMessage()},
                                          std::pair{ScreenQRScanner::Result{Status::Image, blank}, TotpQR::noCodeInWindowMessage()}}) {
        b.screen->results.push_back(result);
        b.scan();
        ASSERT_TRUE(tb::testing::until([&] { return b.alertOpen(); }));
        EXPECT_EQ(child_named<QQuickItem*>(b.scene->window, "totpScanMessage")->property("text").toString(), message);
        b.scene->settle();
        // Escape has to do the same as OK, including clearing the problem in the model.
        QTest::keyClick(b.scene->window, Qt::Key_Escape);
        ASSERT_TRUE(tb::testing::until([&] { return !b.alertOpen(); }));
        EXPECT_EQ(b.model()->property("problem").toString(), "");
    }
    // Still the one link from the good scan: none of the five failures handed anything on.
    EXPECT_EQ(found.size(), 1);
    EXPECT_EQ(b.item("totpScanCodeText")->property("text").toString(), "123 456");
}

}  // namespace totp_scan_test
