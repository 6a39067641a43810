// The camera's frame analysis on one 1280 × 720 NV12 frame holding a
// QR code: the frame handed to the analyser, its luma plane read, until
// the worker is free again. Reported beside the time: the pace of analyses
// (one in 0.15 s at most), which the time must stay well under.
#include <QCoreApplication>
#include <QPainter>
#include <QVideoFrame>
#include <atomic>
#include <benchmark/benchmark.h>
#include <cstring>
#include <thread>

#include "code_scanner.hpp"
#include "qr_codec.hpp"

using tb::app::CodeScanner;
using tb::app::FrameAnalyser;

namespace {

QVideoFrame frame_with_code() {
    QImage picture(1280, 720, QImage::Format_Grayscale8);
    picture.fill(200);
    QPainter(&picture).drawImage(440, 160, tb::app::QrCodec::image(QStringLiteral("tbjoin1:bench")).scaled(400, 400));
    QVideoFrame frame(QVideoFrameFormat(picture.size(), QVideoFrameFormat::Format_NV12));
    if (!frame.map(QVideoFrame::WriteOnly)) return {};
    for (int y = 0; y < picture.height(); ++y)
        std::memcpy(frame.bits(0) + y * frame.bytesPerLine(0), picture.constScanLine(y), std::size_t(picture.width()));
    std::memset(frame.bits(1), 128, std::size_t(frame.mappedBytes(1)));
    frame.unmap();
    return frame;
}

void BM_AnalyseOneFrame(benchmark::State& state) {
    const QVideoFrame frame = frame_with_code();
    CodeScanner scanner;
    std::atomic<std::int64_t> now{0};
    // Each frame a second after the last, so none is held back by the pace.
    FrameAnalyser analyser(&scanner, [&] { return std::chrono::nanoseconds(now.load()); });
    for (auto _ : state) {
        now += 1'000'000'000;
        analyser.offer(frame);
        while (analyser.busy()) std::this_thread::yield();
    }
    state.counters["pace_ms"] = double(FrameAnalyser::pace.count());
    state.counters["analysed"] = analyser.analysed();
}
BENCHMARK(BM_AnalyseOneFrame)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
