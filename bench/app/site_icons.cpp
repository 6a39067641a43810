// Website icons: decoding one cached 128-pixel PNG, the cost per icon on the
// main thread, and decoding and normalising an image of almost 512 KiB, the
// cost per load off it; each beside Qt's plain decode of the same bytes.
#include <QBuffer>
#include <QImage>
#include <QRandomGenerator>
#include <benchmark/benchmark.h>

#include "site_icon_fetch.hpp"

namespace icons = tb::app::site_icons;

namespace {

QByteArray png(const QImage& image) {
    QByteArray bytes;
    QBuffer out(&bytes);
    out.open(QIODevice::WriteOnly);
    image.save(&out, "PNG");
    return bytes;
}

QImage noise(int side) {
    QImage image(side, side, QImage::Format_RGB32);
    QRandomGenerator random(11);
    for (int y = 0; y < side; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < side; ++x) line[x] = random.generate() | 0xff000000u;
    }
    return image;
}

// The cache holds normalised icons: a 128-pixel PNG of a drawn icon.
const QByteArray& cached() {
    static const QByteArray bytes = *icons::normalized(noise(512));
    return bytes;
}

// The largest noise PNG that still fits under the body limit.
const QByteArray& large() {
    static const QByteArray bytes = [] {
        QByteArray best;
        for (int side = 300;; side += 8) {
            QByteArray next = png(noise(side));
            if (next.size() > icons::max_body) return best;
            best = std::move(next);
        }
    }();
    return bytes;
}

void CachedIconDecode(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(icons::decode(cached()));
    state.counters["bytes"] = double(cached().size());
}
BENCHMARK(CachedIconDecode)->Unit(benchmark::kMicrosecond);

void CachedIconPlainQtDecode(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(QImage::fromData(cached()));
}
BENCHMARK(CachedIconPlainQtDecode)->Unit(benchmark::kMicrosecond);

void LargeImageDecodeAndNormalise(benchmark::State& state) {
    for (auto _ : state) {
        auto image = icons::decode(large());
        benchmark::DoNotOptimize(icons::normalized(*image));
    }
    state.counters["bytes"] = double(large().size());
}
BENCHMARK(LargeImageDecodeAndNormalise)->Unit(benchmark::kMillisecond);

void LargeImagePlainQtDecode(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(QImage::fromData(large()));
}
BENCHMARK(LargeImagePlainQtDecode)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
