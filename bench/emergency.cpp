// A grantee reading a grantor's 52,428,800-byte file (the largest one
// "emergency_file_data" returns) from s3rver through presigned requests:
// "emergency_file_data" through Service::call beside Bucket::read_all of the
// same file on the same opened bucket, so the difference is the base64url
// text, the JSON reply and its copies; "emergency_file_export" beside
// Bucket::download_to, which should both stay near their chunk buffers.
// Peak heap is counted by our own operator new. Needs s3rver installed in
// the build tree's npm folder, as scripts/test installs it.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <new>
#include <stdexcept>

#include "b64.hpp"
#include "bucket.hpp"
#include "emergency_api.hpp"
#include "heap_count.hpp"
#include "s3rver.hpp"
#include "service.hpp"
#include "test_server.hpp"
#include "testing.hpp"
#include "vault.hpp"

using tb::bench::heap_now;
using tb::bench::heap_peak;

using namespace tb;
namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t file_len = 52'428'800;

json::Value must(service::Service& s, std::string method, json::Value params) {
    json::Value env{{"method", std::move(method)}, {"params", std::move(params)}};
    auto reply = json::Value::parse(s.call(env.dump()));
    if (!reply.contains("ok")) throw std::runtime_error(reply.dump());
    return reply["ok"];
}

// A grantor and a granted grantee on one test server, the grantor's service
// bucket on s3rver holding the file, listed once by the grantee.
struct World {
    testing::TempDir dir;
    std::unique_ptr<testing::TestServer> server;
    std::unique_ptr<service::Service> grantor, grantee;
    std::string contact, bucket, file;
    std::shared_ptr<bucket::Bucket> opened;

    World() {
        server = std::make_unique<testing::TestServer>();
        server->presign_with(testing::S3rver::shared().config("bench-" + BucketId::random().to_string() + "/"));
        grantor = service::Service::create(dir.path() / "a").value();
        grantee = service::Service::create(dir.path() / "b").value();
        int n = 0;
        for (auto* s : {grantor.get(), grantee.get()}) {
            std::string who = n++ == 0 ? "ann@example.com" : "bob@example.com";
            must(*s, "create_vault", {{"vault_key", b64::enc(Key32::random().bytes())}});
            must(*s, "login_dev", {{"server", server->base()}, {"email", who}, {"device_name", "bench"}});
        }
        bucket = must(*grantor, "create_bucket", {{"name", "Photos"}, {"kind", "platform"}})["id"];
        fs::path source = dir.path() / "source.bin";
        {
            std::ofstream out(source, std::ios::binary);
            std::vector<char> piece(1 << 20);
            for (std::uint64_t done = 0; done < file_len; done += piece.size()) {
                for (std::size_t i = 0; i < piece.size(); ++i) piece[i] = static_cast<char>((done + i) * 13);
                out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
            }
        }
        file = must(*grantor, "import_file", {{"bucket", bucket}, {"path", source.string()}})["id"];
        contact = must(*grantor, "emergency_add", {{"email", "bob@example.com"}})["id"];
        must(*grantee, "emergency_request", {{"id", contact}});
        must(*grantor, "emergency_approve", {{"id", contact}});
        must(*grantee, "emergency_files", {{"id", contact}});
        opened = service::emergency_api::emergency_bucket(*grantee, {{"id", contact}, {"bucket", bucket}}).value();
    }
    json::Value file_params() const { return {{"id", contact}, {"bucket", bucket}, {"file", file}}; }
};

World* world(benchmark::State& state) {
    static World* w = [&]() -> World* {
        try {
            return new World();
        } catch (const std::exception& e) {
            state.SkipWithError(e.what());
            return nullptr;
        }
    }();
    if (!w) state.SkipWithError("no grantee");
    return w;
}

// Runs `f` per iteration and reports the heap it held above its start.
template <class F>
void timed(benchmark::State& state, F f) {
    std::size_t peak = 0;
    for (auto _ : state) {
        std::size_t before = heap_now.load();
        heap_peak = before;
        f();
        peak = std::max(peak, heap_peak.load() - before);
    }
    state.counters["peak_heap_MB"] = static_cast<double>(peak) / 1e6;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file_len));
}

void FileDataCommand(benchmark::State& state) {
    World* w = world(state);
    if (!w) return;
    auto env = json::Value{{"method", "emergency_file_data"}, {"params", w->file_params()}}.dump();
    timed(state, [&] {
        std::string reply = w->grantee->call(env);
        if (reply.size() < file_len) state.SkipWithError(reply.substr(0, 200).c_str());
        benchmark::DoNotOptimize(reply.data());
    });
}
BENCHMARK(FileDataCommand)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// The baseline: the bytes alone, from the same opened bucket.
void ReadAll(benchmark::State& state) {
    World* w = world(state);
    if (!w) return;
    FileId file = FileId::parse(w->file).value();
    timed(state, [&] {
        auto bytes = service::block_here(w->opened->read_all(file));
        if (!bytes || bytes->size() != file_len) state.SkipWithError("read_all failed");
        benchmark::DoNotOptimize(bytes->data());
    });
}
BENCHMARK(ReadAll)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void FileExportCommand(benchmark::State& state) {
    World* w = world(state);
    if (!w) return;
    auto params = w->file_params();
    params["dest"] = (w->dir.path() / "export-command.bin").string();
    auto env = json::Value{{"method", "emergency_file_export"}, {"params", params}}.dump();
    timed(state, [&] {
        std::string reply = w->grantee->call(env);
        if (reply != R"({"ok":52428800})") state.SkipWithError(reply.c_str());
    });
}
BENCHMARK(FileExportCommand)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void DownloadTo(benchmark::State& state) {
    World* w = world(state);
    if (!w) return;
    FileId file = FileId::parse(w->file).value();
    fs::path dest = w->dir.path() / "export-bucket.bin";
    timed(state, [&] {
        auto n = service::block_here(w->opened->download_to(file, dest));
        if (!n || *n != file_len) state.SkipWithError("download_to failed");
    });
}
BENCHMARK(DownloadTo)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace
