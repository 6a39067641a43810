// The "tambrel-media" element over the real libtambrel, on a local
// bucket: throughput for a 100 MiB file, the time to the first buffer
// after a seek, and core reads per second of a film's playback.
// glib's headers come before Qt's.
#include <gst/gst.h>

#include <QCoroTask>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QUrl>
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <random>

#include "core.hpp"
#include "file_importer.hpp"
#include "file_records.hpp"
#include "json.hpp"
#include "media_source.hpp"
#include "media_stream.hpp"
#include "qt_testing.hpp"
#include "testing.hpp"

using tb::app::Core;
using tb::app::VaultFile;
namespace media = tb::app::media;

namespace {

// A temporary vault with one local bucket is set up once, before any benchmark runs, and receives
// a file of random bytes and a short film. Importing each gives an address that GStreamer can
// open, and the benchmarks build pipelines from those addresses ending in a fakesink that discards
// the data. Once both imports are done, the core's read function is swapped for a counting
// wrapper, so reads made through that table from then on are counted. The film is optional:
// without it only the playback benchmark is skipped.
constexpr qint64 big = 100LL * 1024 * 1024;

// Atomic because pipelines read on their own streaming threads while the benchmark thread loads
// the value.
std::atomic<std::int64_t> core_reads{0};
// Must be set before counting_read is installed, which calls through it without a check.
decltype(&tb_read) real_read = nullptr;

std::int64_t counting_read(const char* bucket, const char* file, std::uint64_t offset, std::uint64_t length,
                           std::uint8_t* out, std::size_t capacity) noexcept {
    core_reads.fetch_add(1);
    return real_read(bucket, file, offset, length, out, capacity);
}

struct Vault {
    tb::testing::TempDir home;
    // Built from home's path, so home has to stay declared above it; members are destroyed in
    // reverse, so home also outlives it.
    tb::testing::ScopedDataHome data{home.path()};
    QString bucket;
    QUrl large, film;
    // Has to match the duration=3 given to ffmpeg in prepare(), since the reads per second are
    // divided by it.
    double film_seconds = 3;
    // Holds a share of each imported file's handle for as long as the vault exists, alongside the
    // address that came with it.
    std::vector<std::shared_ptr<media::Handle>> handles;
};

// Set by prepare() and never deleted, so its contents stay in place for every benchmark and no
// destructor runs at exit.
Vault* vault = nullptr;

// Imports the file and registers its address.
QUrl import(const QString& path, const QString& name) {
    auto sent = QCoro::waitFor(tb::app::FileImporter::importOne({QUrl::fromLocalFile(path), name}, vault->bucket,
                                                                std::nullopt));
    if (!sent) return {};
    // The file is looked up again by name in the bucket's listing, and the first match wins, so
    // each import needs a name of its own. An empty address stands for failure at any step.
    auto listed = QCoro::waitFor(Core::call("list_files", {{"bucket", vault->bucket}}));
    if (!listed) return {};
    for (const QJsonObject& o : tb::app::json::objects(*listed)) {
        auto f = VaultFile::from(o);
        if (!f || f->name != name) continue;
        auto asset = QCoro::waitFor(tb::app::DecryptingLoader::asset(vault->bucket, *f));
        if (!asset) return {};
        vault->handles.push_back(asset->handle);
        return asset->url;
    }
    return {};
}

bool prepare() {
    vault = new Vault;
    if (!Core::start()) return false;
    if (!QCoro::waitFor(Core::call("create_vault", {{"vault_key", QString(43, QLatin1Char('A'))}})).has_value())
        return false;
    auto made = QCoro::waitFor(Core::call("create_bucket", {{"name", "Bench"}, {"kind", "local"}}));
    if (!made) return false;
    auto bucket = tb::app::FileBucket::from(made->toObject());
    if (!bucket) return false;
    vault->bucket = bucket->id;

    const QString dir = QString::fromStdString(vault->home.path().string());
    QFile out(dir + "/large.bin");
    if (!out.open(QIODevice::WriteOnly)) return false;
    // A fixed seed gives the same bytes on every run.
    std::mt19937_64 random(1);
    QByteArray block(1 << 20, Qt::Uninitialized);
    // Writes 100 blocks of 1 MiB, each filled eight bytes at a time, so the whole file is never
    // held in memory here.
    for (qint64 done = 0; done < big; done += block.size()) {
        for (qsizetype i = 0; i + 8 <= block.size(); i += 8) {
            const std::uint64_t v = random();
            std::memcpy(block.data() + i, &v, 8);
        }
        out.write(block);
    }
    out.close();
    vault->large = import(out.fileName(), "large.bin");

    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", {"-loglevel", "error", "-y", "-f", "lavfi", "-i",
                            "testsrc=duration=3:size=640x480:rate=25", "-c:v", "libx264", "-preset", "ultrafast",
                            "-pix_fmt", "yuv420p", "-movflags", "+faststart", "-an", dir + "/film.mp4"});
    // A missing or failing ffmpeg leaves the film's address empty and does not fail the setup.
    if (ffmpeg.waitForFinished(60000) && ffmpeg.exitCode() == 0) vault->film = import(dir + "/film.mp4", "film.mp4");

    const tb::app::CoreFunctions functions = tb::app::core_functions();
    real_read = functions.read;
    // A copy of the whole table with one entry replaced, so the other functions stay the real
    // ones. Installing it after the imports keeps their reads out of the count.
    tb::app::CoreFunctions counted = functions;
    counted.read = counting_read;
    tb::app::set_core_functions(counted);
    return !vault->large.isEmpty();
}

GstElement* source_into_fakesink(const QUrl& url) {
    GstElement* pipeline = gst_pipeline_new(nullptr);
    GstElement* src =
        gst_element_make_from_uri(GST_URI_SRC, url.toString(QUrl::FullyEncoded).toUtf8().constData(), nullptr, nullptr);
    GstElement* sink = gst_element_factory_make("fakesink", nullptr);
    if (!src || !sink) return nullptr;
    // Asks for buffers of 1 MiB, about 100 for the large file.
    g_object_set(src, "blocksize", guint(1 << 20), nullptr);
    // Without sync the sink takes buffers as fast as they come instead of waiting for their
    // timestamps.
    g_object_set(sink, "sync", FALSE, nullptr);
    gst_bin_add_many(GST_BIN(pipeline), src, sink, nullptr);
    gst_element_link(src, sink);
    return pipeline;
}

bool to_the_end(GstElement* pipeline) {
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstBus* bus = gst_element_get_bus(pipeline);
    // Blocks until the end, an error or 120 seconds; a timeout gives no message and counts as not
    // ended.
    GstMessage* message = gst_bus_timed_pop_filtered(bus, 120 * GST_SECOND,
                                                     GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    const bool ended = message && GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS;
    if (message) gst_message_unref(message);
    gst_object_unref(bus);
    // GStreamer wants a pipeline back in the NULL state before its last reference is dropped,
    // which the callers do next.
    gst_element_set_state(pipeline, GST_STATE_NULL);
    return ended;
}

void BM_Throughput100MiB(benchmark::State& state) {
    for (auto _ : state) {
        // A new pipeline for each pass, so building it and taking it down are part of the time.
        GstElement* pipeline = source_into_fakesink(vault->large);
        if (!pipeline || !to_the_end(pipeline)) state.SkipWithError("did not reach the end");
        if (pipeline) gst_object_unref(pipeline);
    }
    state.SetBytesProcessed(state.iterations() * big);
}
// Wall time, because the data moves on streaming threads while this thread only waits on the bus.
BENCHMARK(BM_Throughput100MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FirstBufferAfterSeek(benchmark::State& state) {
    GstElement* pipeline = source_into_fakesink(vault->large);
    gst_element_set_state(pipeline, GST_STATE_PAUSED);
    // Waits for the first buffer to reach the sink, so the opening of the file is not charged to
    // the first seek.
    gst_element_get_state(pipeline, nullptr, nullptr, 30 * GST_SECOND);
    std::mt19937_64 random(2);
    for (auto _ : state) {
        // A flushing seek in PAUSED completes when the sink has its first
        // buffer from the new offset.
        const gint64 to = gint64(random() % std::uint64_t(big - (1 << 20)));
        // The target lies between 0 and 103,809,023, at least 1 MiB before the end, so a full
        // block can follow it.
        gst_element_seek_simple(pipeline, GST_FORMAT_BYTES, GST_SEEK_FLAG_FLUSH, to);
        if (gst_element_get_state(pipeline, nullptr, nullptr, 30 * GST_SECOND) != GST_STATE_CHANGE_SUCCESS)
            state.SkipWithError("no buffer after the seek");
    }
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
}
BENCHMARK(BM_FirstBufferAfterSeek)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CoreReadsPerSecondOfPlayback(benchmark::State& state) {
    if (vault->film.isEmpty()) {
        state.SkipWithError("ffmpeg could not make the film");
        return;
    }
    // Earlier benchmarks may already have added to the counter, so only the difference is used.
    const std::int64_t before = core_reads.load();
    for (auto _ : state) {
        const std::string description =
            "uridecodebin uri=" + vault->film.toString(QUrl::FullyEncoded).toStdString() + " ! fakesink sync=false";
        GstElement* pipeline = gst_parse_launch(description.c_str(), nullptr);
        if (!pipeline || !to_the_end(pipeline)) state.SkipWithError("did not play to the end");
        if (pipeline) gst_object_unref(pipeline);
    }
    // Per second of film, not of wall time: 150 reads over two passes of 3 seconds give 25.
    state.counters["tb_read_per_s_of_playback"] =
        double(core_reads.load() - before) / (double(state.iterations()) * vault->film_seconds);
}
BENCHMARK(BM_CoreReadsPerSecondOfPlayback)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // The element has to be registered before any pipeline is made from an address, and the vault
    // filled before the benchmarks use it.
    if (!media::registerSource() || !prepare()) {
        std::fputs("bench_media_source: could not set up the bucket\n", stderr);
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
