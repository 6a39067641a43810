// The reader of kit files on the Letter kit, the A4 kit and a PDF of five
// pages, each with a QR code and a code in its text. Reported: the time a
// read takes, the pages it rendered and the longer side of the largest,
// and the resident memory the read adds at its peak.
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <mutex>

#include "code_scanner.hpp"
#include "emergency_kit.hpp"
#include "qr_codec.hpp"
#include "rss.hpp"

using tb::app::CodeReader;

namespace {

// Each benchmark writes its PDF into one shared temporary folder on its first run, then hands the
// path to read(), which times whole reads and checks how many codes come back. The reader it times
// is a subclass that notes the render calls on their way to the base class, so the page and size
// figures come from the same reads as the time. Memory is taken around each read from the figures
// of the whole process.
constexpr double mib = 1024.0 * 1024.0;
const QString code = QStringLiteral("TBR1-7K2M9Q-X4D8PA-3N6T1R-W5B0HC-Z9F2LE-8U4J7S-Q1V6GY-M3X0KD-2P8R5A-T6C9NW-H0L3ZB");

struct Counting final : CodeReader {
    mutable std::mutex lock;
    mutable int renders = 0;
    mutable int longest = 0;
    QImage render(QPdfDocument& document, int page, QSize size) const override {
        {
            // Keeps the two counters right if render() runs on several threads. The inner block
            // drops the lock before the base class renders, so the counting does not make renders
            // wait for each other.
            const std::lock_guard held(lock);
            ++renders;
            // The size asked for, not that of the image returned: 900 by 1200 counts as 1200.
            longest = std::max({longest, size.width(), size.height()});
        }
        return CodeReader::render(document, page, size);
    }
};

QString saved(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes) {
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) return {};
    return path;
}

QByteArray kit_on(const char* paper) {
    // The argument is a locale name, which has to be in the environment before the kit is laid
    // out.
    qputenv("LC_ALL", paper);
    tb::app::RecoveryKit kit;
    kit.code = code;
    return tb::app::EmergencyKit::pdf(kit, QStringLiteral("ann@example.com"), QStringLiteral("desk (Linux)"),
                                      QDateTime::currentDateTime())
        .value_or(QByteArray());
}

QByteArray five_pages() {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setResolution(72);
    writer.setPageSize(QPageSize(QPageSize::Letter));
    QPainter p(&writer);
    const QImage qr = tb::app::QrCodec::image(code);
    for (int page = 0; page < 5; ++page) {
        // The painter opens the first page itself, so a call for page 0 would make six pages.
        if (page > 0) writer.newPage();
        p.drawText(QPointF(40, 60), code);
        p.drawImage(QRectF(40, 300, 170, 170), qr);
    }
    // Ending the painter finishes the PDF; bytes returned before that would lack its closing part.
    p.end();
    return bytes;
}

void read(benchmark::State& state, const QString& path, int candidates) {
    Counting reader;
    long added = 0;
    for (auto _ : state) {
        tb::bench::reset_peak();
        const long before = tb::bench::rss().first;
        const QStringList found = reader.read(path);
        // Keeps the worst read: 200 MiB resident before and a peak of 260 MiB count as 60.
        added = std::max(added, tb::bench::rss().second - before);
        if (found.size() != candidates) state.SkipWithError("another number of candidates");
        benchmark::DoNotOptimize(found);
    }
    state.counters["pages_rendered"] = double(reader.renders) / double(state.iterations());
    state.counters["longest_side_px"] = reader.longest;
    state.counters["peak_added_MiB"] = double(added) / mib;
}

QTemporaryDir& folder() {
    static QTemporaryDir dir;
    return dir;
}

void BM_ReadLetterKit(benchmark::State& state) {
    // Static, because the library may call this function several times while it settles on an
    // iteration count.
    static const QString path = saved(folder(), "letter.pdf", kit_on("en_US.UTF-8"));
    read(state, path, 1);
}
BENCHMARK(BM_ReadLetterKit)->Unit(benchmark::kMillisecond);

void BM_ReadA4Kit(benchmark::State& state) {
    static const QString path = saved(folder(), "a4.pdf", kit_on("de_DE.UTF-8"));
    read(state, path, 1);
}
BENCHMARK(BM_ReadA4Kit)->Unit(benchmark::kMillisecond);

void BM_ReadFivePages(benchmark::State& state) {
    static const QString path = saved(folder(), "five.pdf", five_pages());
    read(state, path, 6);
}
BENCHMARK(BM_ReadFivePages)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
