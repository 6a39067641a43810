#include "code_scanner.hpp"

#include <QThread>
#include <QVideoFrame>
#include <QVideoSink>

#include "qr_codec.hpp"

namespace tb::app {

void CodeScanner::deliver(const QString& text) {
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
    worker_->moveToThread(thread_.get());
    thread_->start();
}

FrameAnalyser::~FrameAnalyser() {
    // The worker ends before this goes, so it posts nothing to a dead object.
    thread_->quit();
    thread_->wait();
}

void FrameAnalyser::watch(QVideoSink* sink) {
    // The sink may signal from the camera's thread: no hop to the main one.
    connect(sink, &QVideoSink::videoFrameChanged, this, [this](const QVideoFrame& frame) { offer(frame); },
            Qt::DirectConnection);
}

void FrameAnalyser::offer(const QVideoFrame& frame) {
    if (busy_.exchange(true)) return;
    QMetaObject::invokeMethod(
        worker_.get(),
        [this, frame] {
            analyse(frame);
            busy_ = false;
        },
        Qt::QueuedConnection);
}

void FrameAnalyser::analyse(const QVideoFrame& frame) {
    const auto now = clock_();
    if (lastLook_ && now - *lastLook_ <= pace) return;
    QVideoFrame mapped = frame;
    if (!mapped.isValid() || !mapped.map(QVideoFrame::ReadOnly)) return;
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
