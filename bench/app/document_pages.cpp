// The decrypted document page loading a 199 MiB file on the fake core: a
// text file, and a picture followed by padding (the decoder stops at its
// end). Reported: the reads and the largest, and the resident memory the
// load adds at its peak over the file the fake core holds, beside the
// file's size.
#include <QBuffer>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QImage>
#include <QPainter>
#include <QThread>
#include <benchmark/benchmark.h>

#include "decrypted_page.hpp"
#include "fake_core.hpp"
#include "rss.hpp"

using tb::app::DecryptedPage;
using tb::app::VaultFile;
using tb::testing::FakeCore;

namespace {

constexpr qint64 file_size = 199LL * 1024 * 1024;
constexpr double mib = 1024.0 * 1024.0;

// Whole lines are added while they fit, then filler makes the size exact. A line is 69 bytes, so
// 3,024,153 lines take 208,666,557 of the 208,666,624 bytes and 67 bytes of x follow.
QByteArray text_file() {
    QByteArray line("2026-12-18 03:40:44 INFO the quick brown fox jumps over the lazy dog\n");
    QByteArray bytes;
    bytes.reserve(file_size);
    while (bytes.size() + line.size() <= file_size) bytes.append(line);
    bytes.append(QByteArray(file_size - bytes.size(), 'x'));
    return bytes;
}

QByteArray picture_file() {
    QImage image(4000, 3000, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient g(0, 0, 4000, 3000);
    g.setColorAt(0, QColor(250, 140, 60));
    g.setColorAt(1, QColor(60, 40, 160));
    p.fillRect(image.rect(), g);
    // The painter has to let go of the image before it is encoded.
    p.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 90);
    buffer.close();
    // Relies on the encoded picture being smaller than file_size; even its raw pixels, 4000 × 3000
    // × 4 bytes, come to only 48 MB.
    bytes.append(QByteArray(file_size - bytes.size(), '\0'));
    return bytes;
}

void load(benchmark::State& state, const QByteArray& bytes, VaultFile file, DecryptedPage::Shows ends) {
    FakeCore fake;
    fake.file("b", file.id, bytes);
    long added = 0;
    std::size_t reads = 0;
    std::uint64_t largest = 0;
    for (auto _ : state) {
        // The peak is reset before the current size is read, so the difference taken later covers
        // this load alone. The fake's copy of the file is already resident and is counted in
        // before.
        tb::bench::reset_peak();
        const long before = tb::bench::rss().first;
        {
            DecryptedPage page;
            page.setBucket("b");
            page.setFile(file);
            QDeadlineTimer most(std::chrono::minutes(2));
            // Loading advances through the event loop, so it is pumped here in slices of up to 5
            // ms. Both conditions must clear, and the deadline keeps a stuck page from hanging the
            // run.
            while ((page.running() || page.shows() == DecryptedPage::Shows::Loading) && !most.hasExpired())
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            // A load that is still unfinished at the deadline is also reported here, as its state
            // is not the expected one.
            if (page.shows() != ends) state.SkipWithError("the page ended elsewhere");
            // Read while the page still exists; the counter keeps the largest value of all
            // iterations.
            added = std::max(added, tb::bench::rss().second - before);
        }
        // The fake outlives the iterations and its list keeps growing, so the total is assigned,
        // not added, and divided by the iterations below. Eight reads after two loads would report
        // four.
        reads = fake.reads().size();
        for (const auto& r : fake.reads()) largest = std::max<std::uint64_t>(largest, r.length);
    }
    state.counters["file_MiB"] = double(bytes.size()) / mib;
    state.counters["reads_per_load"] = double(reads) / double(state.iterations());
    state.counters["largest_read_MiB"] = double(largest) / mib;
    state.counters["peak_added_MiB"] = double(added) / mib;
}

void BM_LoadText(benchmark::State& state) {
    // Static, so the large file is built once, outside the timed loop, even if the function is
    // called again.
    static const QByteArray bytes = text_file();
    VaultFile f;
    f.id = "log";
    f.name = "server.log";
    f.mime = "text/plain";
    f.kind = "document";
    f.size = bytes.size();
    load(state, bytes, f, DecryptedPage::Shows::Text);
}
// A fixed count keeps the library from choosing its own number of these heavy loads.
BENCHMARK(BM_LoadText)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_LoadPicture(benchmark::State& state) {
    static const QByteArray bytes = picture_file();
    VaultFile f;
    f.id = "pic";
    f.name = "scan.jpg";
    f.mime = "image/jpeg";
    f.kind = "image";
    f.size = bytes.size();
    load(state, bytes, f, DecryptedPage::Shows::Picture);
}
BENCHMARK(BM_LoadPicture)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
