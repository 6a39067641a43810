// The importer's media facts of a 50-megapixel JPEG, a 50-megapixel PNG and
// a 4K film, beside a full-size decode of the same pictures: time and the
// peak of resident memory above what was held before. The files are made by
// ffmpeg on first use.
// glib's headers name struct members `signals`, which Qt defines.
#include <vips/vips.h>

#include <QCoreApplication>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <benchmark/benchmark.h>

#include <memory>

#include "media_facts.hpp"
#include "rss.hpp"
#include "testing.hpp"

using tb::bench::reset_peak;
using tb::bench::rss;

namespace {

enum Which { Jpeg, Png, Film };

// 8192 × 6144 is 50.3 megapixels.
class Files {
public:
    Files() {
        make("big.jpg", {"-f", "lavfi", "-i", "testsrc2=s=8192x6144", "-frames:v", "1", "-q:v", "3"});
        make("big.png", {"-f", "lavfi", "-i", "testsrc2=s=8192x6144", "-frames:v", "1"});
        make("big.mp4", {"-f", "lavfi", "-i", "testsrc2=s=3840x2160:r=30:d=4", "-c:v", "libx264", "-preset",
                         "ultrafast", "-pix_fmt", "yuv420p"});
    }
    QString path(Which which) const {
        static const char* names[] = {"big.jpg", "big.png", "big.mp4"};
        return QString::fromStdString((dir_.path() / names[which]).string());
    }
    bool ok() const { return ok_; }

private:
    void make(const char* name, QStringList arguments) {
        QProcess ffmpeg;
        ffmpeg.start("ffmpeg", QStringList{"-v", "error", "-y"} + arguments +
                                   QStringList{QString::fromStdString((dir_.path() / name).string())});
        ok_ = ok_ && ffmpeg.waitForFinished(600'000) && ffmpeg.exitCode() == 0;
    }
    tb::testing::TempDir dir_;
    bool ok_ = true;
};

const Files& files() {
    static const Files made;
    return made;
}

double mib(long bytes) { return double(bytes) / (1024 * 1024); }

void BM_Describe(benchmark::State& state) {
    const Which which = Which(state.range(0));
    if (!files().ok()) return state.SkipWithError("ffmpeg could not make the files");
    const QString path = files().path(which);
    for (auto _ : state) {
        reset_peak();
        const long before = rss().first;
        const tb::app::MediaFacts facts = tb::app::media::describe(path);
        state.counters["peak_extra_MiB"] = mib(rss().second - before);
        if (!facts.thumb) state.SkipWithError("no thumbnail");
        else state.counters["thumb_KiB"] = double(facts.thumb->size()) / 1024;
    }
}
BENCHMARK(BM_Describe)->ArgName("jpeg_png_film")->DenseRange(Jpeg, Film)->Unit(benchmark::kMillisecond)->UseRealTime();

// Every pixel decoded into memory, as a viewer showing the picture would.
void BM_FullDecode(benchmark::State& state) {
    const Which which = Which(state.range(0));
    if (!files().ok()) return state.SkipWithError("ffmpeg could not make the files");
    const QByteArray path = files().path(which).toUtf8();
    for (auto _ : state) {
        reset_peak();
        const long before = rss().first;
        VipsImage* image = vips_image_new_from_file(path.constData(), "access", VIPS_ACCESS_SEQUENTIAL, nullptr);
        VipsImage* pixels = image ? vips_image_copy_memory(image) : nullptr;
        state.counters["peak_extra_MiB"] = mib(rss().second - before);
        if (!pixels) state.SkipWithError("the picture did not decode");
        if (pixels) g_object_unref(pixels);
        if (image) g_object_unref(image);
    }
}
BENCHMARK(BM_FullDecode)->ArgName("jpeg_png")->DenseRange(Jpeg, Png)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (vips_init(argv[0]) != 0) return 1;
    vips_cache_set_max(0);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
}
