/*
 * Turns camera frames into scanned texts. CameraScanner::start() connects a camera to the view's
 * sink and sets a FrameAnalyser on the same sink. The analyser passes frames to its worker thread
 * and posts the first text it reads back to CodeScanner::deliver(), which drops repeats and emits
 * the rest. The objects of one run hang from a single owner, so stop() ends the run by deleting
 * that owner.
 */
#include "code_scanner.hpp"

#include <QCamera>
#include <QCameraDevice>
#include <QFileInfo>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QThread>
#include <QVideoFrame>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "qr_codec.hpp"

namespace tb::app {
namespace {

// Null means the system's cameras. The pointer is not owned, so whoever sets it must clear it
// before the object goes.
const Cameras* chosen = nullptr;

std::optional<QCameraDevice> camera() {
    QCameraDevice device = QMediaDevices::defaultVideoInput();
    if (device.isNull()) {
        const auto inputs = QMediaDevices::videoInputs();
        if (inputs.isEmpty()) return std::nullopt;
        device = inputs.front();
    }
    return device;
}

}  // namespace

std::optional<QString> Cameras::node() const {
    const auto device = camera();
    if (!device) return std::nullopt;
    const QString id = QString::fromUtf8(device->id());
    return id.startsWith(QLatin1String("/dev/")) ? id : QString();
}

bool Cameras::denied(const QString& node) const {
    const QByteArray path = QFile::encodeName(node);
    const int fd = ::open(path.constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd >= 0) {
        ::close(fd);
        return false;
    }
    // Only a refused permission counts. A device that is busy or has vanished is not denied, and
    // its trouble shows when the camera starts.
    return errno == EACCES || errno == EPERM;
}

bool Cameras::start(QObject* owner, QVideoSink* sink, std::function<void()> failed) const {
    const auto device = camera();
    if (!device) return false;
    auto* camera = new QCamera(*device, owner);
    // The failed camera is not deleted here: it belongs to owner and goes with it.
    if (camera->error() != QCamera::NoError) return false;
    auto* session = new QMediaCaptureSession(owner);
    session->setCamera(camera);
    session->setVideoSink(sink);
    // Queued, so failed() runs from the event loop and not inside the camera's own signal, where a
    // receiver that stops the scanner would delete the camera in mid-call. With owner as context,
    // a call still waiting is dropped once owner is gone.
    QObject::connect(camera, &QCamera::errorOccurred, owner, [failed](QCamera::Error error) {
        if (error != QCamera::NoError) failed();
    }, Qt::QueuedConnection);
    camera->start();
    return true;
}

const Cameras& Cameras::current() {
    static const Cameras system;
    return chosen ? *chosen : system;
}

void Cameras::use(const Cameras* cameras) { chosen = cameras; }

void CodeScanner::setAccess(Access access) {
    if (access == access_) return;
    access_ = access;
    emit accessChanged();
}

void CodeScanner::ask() {
    const Cameras& cameras = Cameras::current();
    const auto node = cameras.node();
    const bool there = node && !node->isEmpty() && QFileInfo::exists(*node);
    // Without a camera, a node or its file the answer is Allowed; NoCamera comes later from
    // CameraScanner, when the start fails or the camera reports an error.
    setAccess(there && cameras.denied(*node) ? Denied : Allowed);
}

CameraScanner::CameraScanner(QObject* parent) : QObject(parent) {}

CameraScanner::~CameraScanner() { stop(); }

bool CameraScanner::start() {
    stop();
    if (!scanner_ || !sink_) return false;
    // Parent of the analyser, the camera and the session, so resetting it takes them all down
    // together.
    running_ = std::make_unique<QObject>();
    auto* analyser = new FrameAnalyser(scanner_, {}, {}, running_.get());
    analyser->watch(sink_);
    QPointer<CodeScanner> scanner = scanner_;
    const bool started = Cameras::current().start(running_.get(), sink_, [scanner] {
        if (scanner) scanner->setAccess(CodeScanner::NoCamera);
    });
    if (!started) {
        running_.reset();
        // After the preview's making, which this change tears down.
        QMetaObject::invokeMethod(
            scanner_.data(), [scanner] { scanner->setAccess(CodeScanner::NoCamera); }, Qt::QueuedConnection);
    }
    return started;
}

void CameraScanner::stop() { running_.reset(); }

void CodeScanner::deliver(const QString& text) {
    // any_ tells an empty text delivered first from nothing delivered yet, as last_ starts out
    // empty. The texts A, A, B, A are emitted as A, B, A.
    if (any_ && text == last_) return;
    any_ = true;
    last_ = text;
    emit found(text);
}

FrameAnalyser::FrameAnalyser(CodeScanner* scanner, Clock clock, Reader reader, QObject* parent)
    : QObject(parent),
      scanner_(scanner),
      clock_(clock ? std::move(clock)
                   : Clock([] { return std::chrono::steady_clock::now().time_since_epoch(); })),
      reader_(reader ? std::move(reader)
                     : Reader([](const uchar* grey, int width, int height, int stride) {
                           return QrCodec::decode(grey, width, height, stride);
                       })),
      thread_(std::make_unique<QThread>()),
      worker_(std::make_unique<QObject>()) {
    thread_->setObjectName(QStringLiteral("scanner"));
    // The worker has no slots of its own; it only gives the queued functions a thread to run on.
    worker_->moveToThread(thread_.get());
    thread_->start();
}

FrameAnalyser::~FrameAnalyser() {
    // The worker ends before this goes, so it posts nothing to a dead object.
    thread_->quit();
    // quit() lets a function already running finish, so this can block for as long as one frame
    // takes to read.
    thread_->wait();
}

void FrameAnalyser::watch(QVideoSink* sink) {
    // The sink may signal from the camera's thread: no hop to the main one.
    connect(sink, &QVideoSink::videoFrameChanged, this, [this](const QVideoFrame& frame) { offer(frame); },
            Qt::DirectConnection);
}

void FrameAnalyser::offer(const QVideoFrame& frame) {
    // Tests and sets in one step, so of two threads offering at once only one posts its frame.
    if (busy_.exchange(true)) return;
    QMetaObject::invokeMethod(
        worker_.get(),
        [this, frame] {
            analyse(frame);
            // Cleared here because analyse() has several early returns; a flag left set would drop
            // every later frame.
            busy_ = false;
        },
        Qt::QueuedConnection);
}

void FrameAnalyser::analyse(const QVideoFrame& frame) {
    const auto now = clock_();
    // With frames about 33 ms apart, a look at 0 ms skips those up to 133 ms and takes the one at
    // 167 ms. A gap of exactly 150 ms is still skipped.
    if (lastLook_ && now - *lastLook_ <= pace) return;
    QVideoFrame mapped = frame;
    if (!mapped.isValid() || !mapped.map(QVideoFrame::ReadOnly)) return;
    // Noted only once the frame is mapped, so an unreadable frame does not delay the look at the
    // next one.
    lastLook_ = now;
    ++analysed_;
    QStringList texts;
    const auto format = mapped.pixelFormat();
    if (format == QVideoFrameFormat::Format_NV12 || format == QVideoFrameFormat::Format_YUV420P) {
        // The luma plane is the grey picture.
        texts = reader_(mapped.bits(0), mapped.width(), mapped.height(), mapped.bytesPerLine(0));
        mapped.unmap();
    } else {
        mapped.unmap();
        const QImage grey = frame.toImage().convertToFormat(QImage::Format_Grayscale8);
        if (!grey.isNull()) texts = reader_(grey.constBits(), grey.width(), grey.height(), int(grey.bytesPerLine()));
    }
    if (texts.isEmpty()) return;
    // Posted to this, on the main thread: dropped if this goes first.
    QMetaObject::invokeMethod(
        this,
        [this, text = texts.front()] {
            if (scanner_) scanner_->deliver(text);
        },
        Qt::QueuedConnection);
}

}  // namespace tb::app
