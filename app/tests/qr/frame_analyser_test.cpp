// The camera's frame analysis on a test clock: frames painted from QR
// pictures, in NV12 and in RGB, pushed straight into a video sink; the
// pace of 0.15 s, frames without data, a busy worker, the first of two
// codes, and deliveries that find their scanner gone.
#include <QCoreApplication>
#include <QPainter>
#include <QSemaphore>
#include <QVideoFrame>
#include <QVideoSink>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

#include "code_scanner.hpp"
#include "deadline.hpp"
#include "qr_codec.hpp"

namespace frame_analyser_test {

using namespace std::chrono_literals;
using tb::app::CodeScanner;
using tb::app::FrameAnalyser;
namespace QrCodec = tb::app::QrCodec;

// The codes of the texts side by side on white, each with a quiet zone; an
// empty list gives white paper. Even sides, as NV12 needs.
QImage paper(const QStringList& texts) {
    const int margin = 48;
    QList<QImage> codes;
    int width = margin, height = 2 * margin + 300;
    for (const QString& t : texts) {
        codes << QrCodec::image(t);
        width += codes.back().width() + margin;
        height = std::max(height, codes.back().height() + 2 * margin);
    }
    width = std::max(width, 400);
    QImage out((width + 1) & ~1, (height + 1) & ~1, QImage::Format_RGB32);
    out.fill(Qt::white);
    QPainter painter(&out);
    int x = margin;
    for (const QImage& c : codes) {
        painter.drawImage(x, margin, c);
        x += c.width() + margin;
    }
    return out;
}

QVideoFrame nv12(const QImage& picture) {
    const QImage grey = picture.convertToFormat(QImage::Format_Grayscale8);
    QVideoFrame frame(QVideoFrameFormat(grey.size(), QVideoFrameFormat::Format_NV12));
    if (!frame.map(QVideoFrame::WriteOnly)) return {};
    for (int y = 0; y < grey.height(); ++y)
        std::memcpy(frame.bits(0) + y * frame.bytesPerLine(0), grey.constScanLine(y), std::size_t(grey.width()));
    // Grey: no colour in the chroma plane.
    std::memset(frame.bits(1), 128, std::size_t(frame.mappedBytes(1)));
    frame.unmap();
    return frame;
}

QVideoFrame rgb(const QImage& picture) {
    const QImage rgbx = picture.convertToFormat(QImage::Format_RGBX8888);
    QVideoFrame frame(QVideoFrameFormat(rgbx.size(), QVideoFrameFormat::Format_RGBX8888));
    if (!frame.map(QVideoFrame::WriteOnly)) return {};
    for (int y = 0; y < rgbx.height(); ++y)
        std::memcpy(frame.bits(0) + y * frame.bytesPerLine(0), rgbx.constScanLine(y), std::size_t(rgbx.width()) * 4);
    frame.unmap();
    return frame;
}

using Make = QVideoFrame (*)(const QImage&);

// A scanner, its analyser on a clock the test sets, and the sink that
// stands for the preview's.
struct Camera {
    std::atomic<std::int64_t> now{1'000'000'000'000};
    std::unique_ptr<CodeScanner> scanner = std::make_unique<CodeScanner>();
    std::unique_ptr<FrameAnalyser> analyser;
    QVideoSink sink;
    QStringList found;

    explicit Camera(FrameAnalyser::Reader reader = {}) {
        analyser = std::make_unique<FrameAnalyser>(
            scanner.get(), [this] { return std::chrono::nanoseconds(now.load()); }, std::move(reader));
        analyser->watch(&sink);
        QObject::connect(scanner.get(), &CodeScanner::found, [this](const QString& t) { found << t; });
    }
    void idle() const {
        tb::testing::within("the analyser's worker", [&] {
            while (analyser->busy()) std::this_thread::yield();
        });
    }
    // The frame at that time since the first; back once it is dealt with.
    void push(const QVideoFrame& frame, std::chrono::nanoseconds at, bool deliver = true) {
        now = 1'000'000'000'000 + at.count();
        sink.setVideoFrame(frame);
        idle();
        if (deliver) QCoreApplication::processEvents();
    }
};

TEST(FrameAnalyser, ThirtyFramesASecondAreReadSixTimes) {
    for (Make make : {&nv12, &rgb}) {
        Camera c;
        const QImage picture = paper({"A"});
        ASSERT_TRUE(make(picture).isValid());
        std::vector<int> read;
        for (int k = 0; k < 60; ++k) {
            const int before = c.analyser->analysed();
            // A new frame each time, as a camera's are: the sink shows a
            // frame it already shows without signalling.
            c.push(make(picture), std::chrono::nanoseconds(k * 1'000'000'000ll / 30));
            if (c.analyser->analysed() > before) read.push_back(k);
        }
        EXPECT_EQ(read, (std::vector<int>{0, 5, 10, 15, 20, 25, 30, 35, 40, 45, 50, 55}));
        // A code held in view is handed over once.
        EXPECT_EQ(c.found, QStringList{"A"});
    }
    // 0.15 s after the last look is still too soon; a moment later is not.
    Camera c;
    const QImage picture = paper({"A"});
    c.push(nv12(picture), 0ms);
    c.push(nv12(picture), 150ms);
    EXPECT_EQ(c.analyser->analysed(), 1);
    c.push(nv12(picture), 150ms + 1ns);
    EXPECT_EQ(c.analyser->analysed(), 2);
}

TEST(FrameAnalyser, EachNewCodeIsHandedOverOnce) {
    struct Row {
        QList<QStringList> frames;
        QStringList found;
    };
    const std::vector<Row> rows{
        {{{"A"}, {"B"}, {"A"}}, {"A", "B", "A"}},
        {{{"A"}, {"A"}}, {"A"}},
        {{{"A"}, {}, {"A"}}, {"A"}},
        {{{}, {"tbjoin1:x"}}, {"tbjoin1:x"}},
    };
    for (Make make : {&nv12, &rgb})
        for (const Row& r : rows) {
            Camera c;
            std::chrono::nanoseconds at = 0ns;
            for (const QStringList& texts : r.frames) {
                c.push(make(paper(texts)), at);
                at += 1s;
            }
            EXPECT_EQ(c.found, r.found) << r.frames.size();
            EXPECT_EQ(c.analyser->analysed(), r.frames.size());
        }
}

TEST(FrameAnalyser, OfTwoCodesTheReadersFirstIsHandedOver) {
    const QImage two = paper({"left code", "right code"});
    const QStringList order = QrCodec::decode(two);
    ASSERT_EQ(order.size(), 2);
    for (Make make : {&nv12, &rgb}) {
        Camera c;
        c.push(make(two), 0ns);
        EXPECT_EQ(c.found, QStringList{order.front()});
    }
}

TEST(FrameAnalyser, AFrameWithoutDataLeavesTheLastLook) {
    Camera c;
    c.push(nv12(paper({"A"})), 0ms);
    c.push(QVideoFrame(), 200ms);
    EXPECT_EQ(c.analyser->analysed(), 1);
    // 0.1 s after the empty frame, 0.3 s after the last look: read.
    c.push(nv12(paper({"B"})), 300ms);
    EXPECT_EQ(c.analyser->analysed(), 2);
    EXPECT_EQ(c.found, (QStringList{"A", "B"}));
}

TEST(FrameAnalyser, AFrameWhileTheWorkerIsBusyIsDropped) {
    QSemaphore entered, gate;
    Camera c([&](const uchar* grey, int w, int h, int stride) {
        entered.release();
        tb::testing::within("the test's gate", [&] { gate.acquire(); });
        return QrCodec::decode(grey, w, h, stride);
    });
    c.now = 0;
    c.sink.setVideoFrame(nv12(paper({"A"})));
    tb::testing::within("the first frame's reading", [&] { entered.acquire(); });
    ASSERT_TRUE(c.analyser->busy());
    // Much later by the clock, but the worker is still on the first.
    c.now = 5'000'000'000;
    c.sink.setVideoFrame(nv12(paper({"B"})));
    gate.release();
    c.idle();
    QCoreApplication::processEvents();
    EXPECT_EQ(c.analyser->analysed(), 1);
    EXPECT_EQ(c.found, QStringList{"A"});
    // The next frame after that is read.
    gate.release();
    c.push(nv12(paper({"C"})), 10s);
    EXPECT_EQ(c.found, (QStringList{"A", "C"}));
}

TEST(FrameAnalyser, ADeliveryAfterItsScannerWentCallsNothing) {
    {
        Camera c;
        int calls = 0;
        QObject::connect(c.scanner.get(), &CodeScanner::found, [&] { ++calls; });
        c.push(nv12(paper({"A"})), 0ns, false);
        c.scanner.reset();
        QCoreApplication::processEvents();
        EXPECT_EQ(calls, 0);
        EXPECT_TRUE(c.found.isEmpty());
    }
    {
        // The analyser gone too: its queued delivery goes with it.
        Camera c;
        c.push(nv12(paper({"A"})), 0ns, false);
        c.analyser.reset();
        QCoreApplication::processEvents();
        EXPECT_TRUE(c.found.isEmpty());
    }
}

}  // namespace frame_analyser_test
