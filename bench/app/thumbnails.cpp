// The thumbnail cache over 10,000 files on the fake core: cached() per
// key, the lookup a tile makes each time it is built, and the heap held
// once 10,000 thumbnails are fetched, beside their encoded size, with the
// bounded set of decoded pictures filled by drawing every one.
#include <QBuffer>
#include <QCoreApplication>
#include <QCoroTask>
#include <QImage>
#include <QJsonObject>
#include <QPainter>
#include <QRandomGenerator>
#include <benchmark/benchmark.h>
#include <malloc.h>

#include "fake_core.hpp"
#include "thumbnails.hpp"

using tb::app::Thumbnails;
using tb::testing::FakeCore;

namespace {

// Every thumbnail request is answered by the fake core with the same small JPEG, so the figures
// show the cache's own cost and not that of storage or a network. One filled cache is built on
// first use and kept for the whole run; the lookup benchmark reads from it. The memory benchmark
// fills a second cache of its own and takes heap readings around each stage.
constexpr int file_count = 10'000;

// A 400 by 300 JPEG with some texture, as the importer makes.
QByteArray jpeg() {
    QImage image(400, 300, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient g(0, 0, 400, 300);
    g.setColorAt(0, QColor(250, 140, 60));
    g.setColorAt(1, QColor(60, 40, 160));
    p.fillRect(image.rect(), g);
    // The fixed seed keeps the encoded size the same from run to run.
    QRandomGenerator random(7);
    for (int i = 0; i < 400; ++i)
        p.fillRect(QRect(random.bounded(400), random.bounded(300), 12, 12), QColor::fromRgb(random.generate()));
    p.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 80);
    return bytes;
}

std::size_t heap() {
    const struct mallinfo2 m = mallinfo2();
    // Adds blocks that malloc maps on their own to those in its arenas; large buffers such as
    // decoded pictures may be in either.
    return m.uordblks + m.hblkhd;
}

// Pads to five digits, so 7 becomes file-00007.
QString file_id(int i) { return QStringLiteral("file-%1").arg(i, 5, 10, QLatin1Char('0')); }

// Every file fetched once.
void fill(Thumbnails& t) {
    // Aborts on a failed fetch, as a partly filled cache would give figures that look valid.
    for (int i = 0; i < file_count; ++i)
        if (!QCoro::waitFor(t.get(QStringLiteral("bucket"), file_id(i)))) std::abort();
}

struct Filled {
    FakeCore fake;
    QByteArray encoded = jpeg();
    Thumbnails thumbnails{nullptr};
    Filled() {
        // The reply has to be in place before fill() asks for the first thumbnail.
        fake.fallback("thumbnail", FakeCore::Reply::ok(QJsonObject{
                                       {"data", QString::fromLatin1(encoded.toBase64(QByteArray::Base64UrlEncoding |
                                                                                      QByteArray::OmitTrailingEquals))}}));
        fill(thumbnails);
    }
};

Filled& filled() {
    // Never deleted, so it is not torn down after the application object in main() has gone.
    static Filled* f = new Filled;
    return *f;
}

void BM_Cached10000(benchmark::State& state) {
    Filled& f = filled();
    const QString bucket = QStringLiteral("bucket");
    QStringList ids;
    // Built ahead of the loop so that formatting the ids is not timed.
    for (int i = 0; i < file_count; ++i) ids << file_id(i);
    int i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(f.thumbnails.cached(bucket, ids[i]));
        if (++i == file_count) i = 0;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Cached10000);

void BM_Held10000(benchmark::State& state) {
    // This call also sets up the fake core that the fetches below need, and does so before the
    // first heap reading, which keeps the shared cache out of the differences.
    FakeCore& fake = filled().fake;
    const QByteArray& encoded = filled().encoded;
    (void)fake;
    for (auto _ : state) {
        const std::size_t before = heap();
        Thumbnails t(nullptr);
        fill(t);
        const std::size_t fetched = heap();
        for (int i = 0; i < file_count; ++i) benchmark::DoNotOptimize(t.image(Thumbnails::key("bucket", file_id(i))));
        const std::size_t drawn = heap();
        // What the pictures would take if each were held once in encoded form: 20,000 bytes each
        // would make about 191 MiB.
        state.counters["encoded_MiB"] = double(encoded.size()) * file_count / (1024 * 1024);
        state.counters["held_MiB"] = double(fetched - before) / (1024 * 1024);
        state.counters["held_with_decoded_MiB"] = double(drawn - before) / (1024 * 1024);
        state.counters["decoded_kept"] = double(t.decodedCount());
    }
}
BENCHMARK(BM_Held10000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
}
