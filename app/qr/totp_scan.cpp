/*
 * Finds a two-factor QR code in the clipboard's picture or on a screen and turns it into a setup
 * link with its current code. A scan tries the clipboard first and asks for a capture only when no
 * payload there starts with "otpauth"; both ways end in the same check, which sends a link to the
 * core only after sorting out what can be answered locally. The capture comes from the desktop
 * portal when the bus offers one, else on X11 from a screen the user picks. Coroutines that touch
 * members after a wait hold a QPointer to their object and test it first, since the object may be
 * deleted meanwhile.
 */
#include "totp_scan.hpp"

#include <QCoreApplication>
#include <QFile>
#include <QCoroSignal>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusReply>
#include <QDBusServiceWatcher>
#include <QGuiApplication>
#include <QJsonObject>
#include <QPointer>
#include <QRandomGenerator>
#include <QScreen>
#include <QCoroTimer>
#include <QUrl>
#include <QWindow>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <variant>

#include "clipboard.hpp"
#include "core.hpp"
#include "qr_codec.hpp"

namespace tb::app {

namespace {

QString text(const char* english) { return QCoreApplication::translate("TotpQR", english); }

// The empty first member is what finish() later reads as "nothing found, show the message".
TotpScanOutcome problem(QString message) { return {std::nullopt, std::move(message)}; }

}  // namespace

namespace TotpQR {

QString counterBasedMessage() {
    return text(
        "This QR code is for counter-based codes, which Tambrel doesn't support. Choose time-based codes on the "
        "site if it offers them.");
}
QString incompleteLinkMessage() {
    return text("This QR code's setup link isn't complete. Ask the site to show a new QR code.");
}
QString exportMessage() {
    return text(
        "This is a Google Authenticator export, not a site's QR code. Scan the QR code on the site's two-factor "
        "setup page instead.");
}
QString notSetupCodeMessage() {
    return text(
        "This QR code isn't a two-factor setup code. Look for the QR code on the site's two-factor setup page.");
}
QString noCodeInWindowMessage() {
    return text("No QR code found in that window. Make sure the whole QR code is visible, then try again.");
}
QString couldNotLookMessage() {
    return text(
        "Tambrel couldn't look at that window. Try again, or copy a screenshot of the QR code and click Scan QR "
        "Code.");
}

QStringList payloads(const QImage& image) { return QrCodec::decode(image); }

// The prefix stops before "://" so that an "otpauth-migration:" export counts too: a copied export
// then gets its own message instead of opening the screen pick.
bool mentionsSetup(const QStringList& payloads) {
    return std::any_of(payloads.begin(), payloads.end(),
                       [](const QString& payload) { return payload.trimmed().startsWith(QLatin1String("otpauth"), Qt::CaseInsensitive); });
}

namespace {

bool starts(const QString& text, const char* prefix) {
    return text.startsWith(QLatin1String(prefix), Qt::CaseInsensitive);
}

// The outcome decided without the core, or the link to send it.
std::variant<TotpScanOutcome, QString> decide(QStringList& payloads, const QString& none) {
    // Trimming in place changes only check's own by-value copy. The prefix tests below need it, as
    // they look at the very first character.
    for (QString& payload : payloads) payload = payload.trimmed();
    if (payloads.isEmpty()) return problem(none);
    for (const QString& payload : std::as_const(payloads)) {
        if (!starts(payload, "otpauth://")) continue;
        if (starts(payload, "otpauth://hotp")) return problem(counterBasedMessage());
        // Other types than hotp aren't judged here; the core's answer decides whether the link is
        // usable.
        return payload;
    }
    for (const QString& payload : std::as_const(payloads))
        if (starts(payload, "otpauth-migration:")) return problem(exportMessage());
    return problem(notSetupCodeMessage());
}

// A failed call and an answer without a string "uri" give the same message. A missing code becomes
// an empty string, which grouped() leaves empty.
TotpScanOutcome parsed(const Expected<QJsonValue>& reply) {
    if (!reply) return problem(incompleteLinkMessage());
    const QJsonObject answer = reply->toObject();
    const QJsonValue uri = answer.value(QLatin1String("uri"));
    if (!uri.isString()) return problem(incompleteLinkMessage());
    return {TotpScanOutcome::Found{uri.toString(), grouped(answer.value(QLatin1String("code")).toString())}, {}};
}

QJsonObject parse_params(const QString& link) { return {{QStringLiteral("uri"), link}}; }

}  // namespace

// The parameters are taken by value because a coroutine's frame keeps its own copies across the
// wait, while references could outlive what they refer to. A locally decided outcome returns
// without a call to the core.
QCoro::Task<TotpScanOutcome> check(QStringList payloads, QString none) {
    auto decided = decide(payloads, none);
    if (auto* outcome = std::get_if<TotpScanOutcome>(&decided)) co_return *outcome;
    const QString method = QStringLiteral("totp_parse");
    const auto reply = co_await Core::call(method, parse_params(std::get<QString>(decided)));
    co_return parsed(reply);
}

QString grouped(const QString& code) {
    if (code.size() < 6) return code;
    // Integer division puts the odd character in the second half: "12345678" becomes "1234 5678"
    // and "1234567" becomes "123 4567".
    const qsizetype half = code.size() / 2;
    return code.left(half) + QLatin1Char(' ') + code.mid(half);
}

}  // namespace TotpQR

// The portal's screenshots are small; anything far larger is no screenshot.
constexpr qint64 largest_capture = 256LL * 1024 * 1024;

// The type and size are checked on the open descriptor rather than on the path, so they hold for
// the very file that is read even if the path is replaced meanwhile.
QImage take_captured_file(const QString& uri) {
    const QUrl url(uri, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("file") || !url.host().isEmpty()) return {};
    const QByteArray path = QFile::encodeName(url.toLocalFile());
    if (path.isEmpty()) return {};
    // No link is followed, and only a regular file is read and removed.
    const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    // O_NONBLOCK keeps the open from waiting on a FIFO that has no writer, and O_NOFOLLOW makes it
    // fail when the last path component is a symbolic link.
    if (fd < 0) return {};
    struct stat facts {};
    // A file refused here is closed and left in place. The device and inode in facts are needed
    // again before the removal.
    if (::fstat(fd, &facts) != 0 || !S_ISREG(facts.st_mode) || facts.st_size > largest_capture) {
        ::close(fd);
        return {};
    }
    QByteArray bytes;
    bytes.reserve(qsizetype(facts.st_size));
    char chunk[65536];
    bool failed = false;
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n == 0) break;
        if (n < 0) {
            // A signal came before any data was read; nothing is lost, so the read is tried again.
            if (errno == EINTR) continue;
            failed = true;
            break;
        }
        // The file can grow after fstat, so the limit is tested again before each append and bytes
        // never exceeds it.
        if (bytes.size() + n > largest_capture) {
            failed = true;
            break;
        }
        bytes.append(chunk, n);
    }
    // The same file, if it is still at the path: it holds the setup secret.
    struct stat now {};
    // Device and inode together identify the file, and lstat looks at the path itself rather than
    // through a link. This runs before failed is tested, so a partly read file is removed as well.
    if (::lstat(path.constData(), &now) == 0 && now.st_dev == facts.st_dev && now.st_ino == facts.st_ino)
        ::unlink(path.constData());
    ::close(fd);
    if (failed) return {};
    // Bytes that are no picture give a null image, which viaPortal reports as a failure.
    return QImage::fromData(bytes);
}

namespace {

const QString portal_service = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portal_path = QStringLiteral("/org/freedesktop/portal/desktop");

// The static inside the function is made on first use, so the order in which other statics are set
// up doesn't matter. Returning a reference lets make() read it and use() replace it.
std::function<ScreenQRScanner*(QObject*)>& scanner_maker() {
    static std::function<ScreenQRScanner*(QObject*)> maker;
    return maker;
}

// One portal request's answer; it may come before the call returns.
class PortalRequest : public QObject {
    Q_OBJECT

public:
    // Empty until an answer comes. viaPortal must test it before waiting, because an early answer
    // has already emitted its signal and won't emit again.
    std::optional<uint> response;
    QVariantMap results;

public slots:
    void Response(uint code, const QVariantMap& answer) {
        // The first answer wins: a portal that vanishes after answering can't turn a result into a
        // failure, and answered fires at most once.
        if (response) return;
        // Both values are stored before the signal, since the coroutine it wakes reads them.
        response = code;
        results = answer;
        emit answered();
    }

signals:
    void answered();
};

// A name refers to a connection registered earlier under it. An unknown name gives an unconnected
// one, for which portalPresent() is false.
QDBusConnection connection(const QString& name) {
    return name.isEmpty() ? QDBusConnection::sessionBus() : QDBusConnection(name);
}

}  // namespace

ScreenQRScanner::ScreenQRScanner(QObject* parent, QString bus) : QObject(parent), bus_(std::move(bus)) {}

ScreenQRScanner* ScreenQRScanner::make(QObject* parent) {
    if (scanner_maker()) return scanner_maker()(parent);
    return new ScreenQRScanner(parent);
}

void ScreenQRScanner::use(std::function<ScreenQRScanner*(QObject*)> maker) { scanner_maker() = std::move(maker); }

QCoro::Task<ScreenQRScanner::Result> ScreenQRScanner::pick() {
    // A second pick must not reach the wait below, where both would listen for the same chosen
    // signal.
    if (waiting_) co_return Result{Status::Cancelled, {}};
    waiting_ = true;
    QPointer self(this);
    // Starts out as Failed, which stands when there is neither a portal nor the xcb platform.
    Result result;
    if (portalPresent())
        result = co_await viaPortal();
    else if (QGuiApplication::platformName() == QLatin1String("xcb"))
        result = co_await viaScreens();
    if (self) waiting_ = false;
    co_return result;
}

// A portal counts as present when it runs or when the bus can start it on demand. An error reply
// to the second question counts as absent.
bool ScreenQRScanner::portalPresent() const {
    QDBusConnection bus = connection(bus_);
    if (!bus.isConnected() || !bus.interface()) return false;
    if (bus.interface()->isServiceRegistered(portal_service)) return true;
    const QDBusReply<QStringList> activatable = bus.interface()->call(QStringLiteral("ListActivatableNames"));
    return activatable.isValid() && activatable.value().contains(portal_service);
}

QCoro::Task<ScreenQRScanner::Result> ScreenQRScanner::viaPortal() {
    QDBusConnection bus = connection(bus_);
    // The random part makes it unlikely that two requests share a path and receive each other's
    // answers.
    const QString token = QStringLiteral("tambrel%1").arg(QRandomGenerator::global()->generate());
    // The portal derives the request's path from the caller's bus name, without the colon and with
    // dots as underscores. For ":1.42" and token "tambrel7" it ends in "/request/1_42/tambrel7".
    QString sender = bus.baseService().mid(1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    const QString request = portal_path + QStringLiteral("/request/") + sender + QLatin1Char('/') + token;
    // Listening first: the answer may come before the call's reply.
    auto answer = std::make_unique<PortalRequest>();
    const QString interface = QStringLiteral("org.freedesktop.portal.Request");
    const QString member = QStringLiteral("Response");
    if (!bus.connect(portal_service, request, interface, member, answer.get(), SLOT(Response(uint, QVariantMap))))
        co_return Result{};
    // Stays empty, meaning no parent window, except on X11 with a focused window, whose id is
    // passed in hexadecimal.
    QString parent;
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        if (QWindow* window = QGuiApplication::focusWindow())
            parent = QStringLiteral("x11:") + QString::number(window->winId(), 16);
    QDBusMessage call = QDBusMessage::createMethodCall(portal_service, portal_path,
                                                       QStringLiteral("org.freedesktop.portal.Screenshot"),
                                                       QStringLiteral("Screenshot"));
    // handle_token must be the token in the path subscribed to above, or the answer would arrive
    // where nobody listens.
    call << parent
         << QVariantMap{{QStringLiteral("handle_token"), token},
                        {QStringLiteral("interactive"), true},
                        {QStringLiteral("modal"), true}};
    // A portal that goes away ends the pick as a failure.
    QDBusServiceWatcher gone(portal_service, bus, QDBusServiceWatcher::WatchForUnregistration);
    // Code 2 is neither success (0) nor cancel (1), so it ends as Failed, and Response drops it if
    // a real answer is already stored.
    QObject::connect(&gone, &QDBusServiceWatcher::serviceUnregistered, answer.get(),
                     [request = answer.get()] { request->Response(2, {}); });
    auto watcher = std::make_unique<QDBusPendingCallWatcher>(bus.asyncCall(call));
    // A call that has already finished won't emit finished again, so waiting for it would never
    // end.
    if (!watcher->isFinished()) co_await qCoro(watcher.get(), &QDBusPendingCallWatcher::finished);
    const bool called = !watcher->isError();
    // The same holds for the answer: wait only if the call went through and nothing has been
    // stored yet.
    if (called && !answer->response) co_await qCoro(answer.get(), &PortalRequest::answered);
    bus.disconnect(portal_service, request, interface, member, answer.get(), SLOT(Response(uint, QVariantMap)));
    if (!called) co_return Result{};
    // The response has a value here, because the call succeeded and either an early answer or the
    // wait above filled it.
    if (*answer->response == 1) co_return Result{Status::Cancelled, {}};
    const QVariant uri = answer->results.value(QStringLiteral("uri"));
    if (*answer->response != 0 || !uri.canConvert<QString>()) co_return Result{};
    QImage image = take_captured_file(uri.toString());
    if (image.isNull()) co_return Result{};
    co_return Result{Status::Image, std::move(image)};
}

QStringList ScreenQRScanner::screens() const {
    QStringList names;
    if (!choosing_) return names;
    for (QScreen* screen : QGuiApplication::screens()) {
        // Logical size times the ratio gives real pixels: 1280 × 720 at ratio 1.5 is listed as
        // 1920 × 1080.
        const QSize pixels = screen->geometry().size() * screen->devicePixelRatio();
        names << QStringLiteral("%1 (%2 × %3)").arg(screen->name()).arg(pixels.width()).arg(pixels.height());
    }
    return names;
}

void ScreenQRScanner::choose(int index) {
    // With no picker up no coroutine waits for the signal, so the index is dropped.
    if (choosing_) emit chosen(index);
}

QCoro::Task<ScreenQRScanner::Result> ScreenQRScanner::viaScreens() {
    QPointer self(this);
    // Set before the signal, because screens() gives an empty list until then and listeners read
    // it when notified.
    choosing_ = true;
    emit choosingChanged();
    const int index = co_await qCoro(this, &ScreenQRScanner::chosen);
    if (!self) co_return Result{Status::Cancelled, {}};
    // The picker has to be told to close before the grab, or it would be in the picture.
    choosing_ = false;
    emit choosingChanged();
    const QList<QScreen*> all = QGuiApplication::screens();
    if (index < 0 || index >= all.size()) co_return Result{Status::Cancelled, {}};
    // Without a compositor the windows under the closed picker draw
    // themselves again first.
    co_await QCoro::sleepFor(std::chrono::milliseconds(250));
    if (!self) co_return Result{Status::Cancelled, {}};
    // The screen may have been unplugged during the pause, so its pointer is only compared with
    // the current list before it is used.
    QScreen* screen = all.at(index);
    if (!QGuiApplication::screens().contains(screen)) co_return Result{};
    // grabWindow takes logical pixels, and window 0 stands for the whole screen.
    const QSize size = screen->geometry().size();
    QImage image =
        screen->grabWindow(0, 0, 0, std::max(1, size.width()), std::max(1, size.height())).toImage();
    if (image.isNull() || image.width() < 1 || image.height() < 1) co_return Result{};
    co_return Result{Status::Image, std::move(image)};
}

namespace {

// Read once by the QML constructor, so a change affects only the TotpScan objects made after it.
ClipboardLayer*& clipboard_override() {
    static ClipboardLayer* layer = nullptr;
    return layer;
}

}  // namespace

TotpScan::TotpScan(QObject* parent) : QObject(parent), clipboard_(clipboard_override()), screen_(nullptr) {
    // The fallback clipboard is made with this object as parent; an override isn't owned and must
    // outlive the scan.
    if (!clipboard_) clipboard_ = new QtClipboardLayer(this);
    screen_ = ScreenQRScanner::make(this);
    connect(screen_, &ScreenQRScanner::choosingChanged, this, &TotpScan::choosingChanged);
}

// Both arguments are borrowed and must outlive this object. Neither the clipboard override nor
// ScreenQRScanner::make is consulted.
TotpScan::TotpScan(ClipboardLayer& clipboard, ScreenQRScanner& screen, QObject* parent)
    : QObject(parent), clipboard_(&clipboard), screen_(&screen) {
    connect(screen_, &ScreenQRScanner::choosingChanged, this, &TotpScan::choosingChanged);
}

TotpScan::~TotpScan() = default;

void TotpScan::useClipboard(ClipboardLayer* clipboard) { clipboard_override() = clipboard; }

bool TotpScan::choosing() const { return screen_->choosing(); }
QStringList TotpScan::screens() const { return screen_->screens(); }
void TotpScan::choose(int index) { screen_->choose(index); }

// run() sets busy_ before its first wait, so a second click is ignored until the scan ends.
// Dropping the returned task doesn't stop the coroutine.
void TotpScan::scan() {
    if (busy_) return;
    run();
}

void TotpScan::dismiss() { setProblem({}); }

QCoro::Task<> TotpScan::run() {
    QPointer self(this);
    setBusy(true);
    const QImage clip = clipboard_->image();
    if (!clip.isNull()) {
        const QStringList found = TotpQR::payloads(clip);
        // A clipboard picture without a setup code doesn't end the scan; it goes on to the screen
        // pick.
        if (TotpQR::mentionsSetup(found)) {
            // The message for an empty list can stay empty, since mentionsSetup is true only with
            // at least one payload.
            const TotpScanOutcome outcome = co_await TotpQR::check(found, QString());
            if (!self) co_return;
            finish(outcome);
            setBusy(false);
            co_return;
        }
    }
    const ScreenQRScanner::Result picked = co_await screen_->pick();
    if (!self) co_return;
    switch (picked.status) {
    // Cancelling is no error: the last code and message stay as they are.
    case ScreenQRScanner::Status::Cancelled:
        break;
    case ScreenQRScanner::Status::Failed:
        setProblem(TotpQR::couldNotLookMessage());
        break;
    case ScreenQRScanner::Status::Image: {
        const TotpScanOutcome outcome =
            co_await TotpQR::check(TotpQR::payloads(picked.image), TotpQR::noCodeInWindowMessage());
        if (!self) co_return;
        finish(outcome);
        break;
    }
    }
    setBusy(false);
}

void TotpScan::finish(const TotpScanOutcome& outcome) {
    // A failed scan leaves the last found code in place.
    if (!outcome.found) {
        setProblem(outcome.problem);
        return;
    }
    if (code_ != outcome.found->code) {
        code_ = outcome.found->code;
        emit codeChanged();
    }
    // Emitted for each successful scan, even when the code is unchanged, and after code_ is set so
    // that a handler reads the new code.
    emit found(outcome.found->uri);
}

void TotpScan::setBusy(bool busy) {
    if (busy_ == busy) return;
    busy_ = busy;
    emit busyChanged();
}

// Signals only a real change, so dismissing with no message shown is silent.
void TotpScan::setProblem(const QString& problem) {
    if (problem_ == problem) return;
    problem_ = problem;
    emit problemChanged();
}

}  // namespace tb::app

#include "totp_scan.moc"
