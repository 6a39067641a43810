// Adding a 1 GiB file in parts, beside bare TBV1 chunk sealing of the same
// bytes read the same way: throughput should stay close, and the add's peak
// heap (counted here by our own operator new) near two parts plus one chunk,
// about 18 MB, as the next part is sealed while the store takes this one.
// Importing 1 GiB and 64 MiB into a bucket on a local folder, beside `cp` of
// the same file and an fsync of the copy: the import's throughput should be
// at least 0.8 of the copy's. Then replaying n index bodies, which should fit
// n log n.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <new>

#include "bucket.hpp"
#include "format.hpp"
#include "heap_count.hpp"
#include "runtime.hpp"
#include "store.hpp"

using tb::bench::heap_now;
using tb::bench::heap_peak;

using namespace tb;
namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t file_len = std::uint64_t{1} << 30;

// Takes every write and keeps nothing, so the add is timed, not a disk.
class DiscardStore final : public store::ObjectStore {
public:
    Task<Result<crypto::Bytes>> get(std::string key) override { co_return fail(Error::Kind::NotFound, key); }
    Task<Result<crypto::Bytes>> get_range(std::string key, std::uint64_t, std::uint64_t) override {
        co_return fail(Error::Kind::NotFound, key);
    }
    Task<Result<std::optional<std::uint64_t>>> head(std::string) override { co_return std::nullopt; }
    Task<Result<void>> put(std::string, crypto::Bytes) override { co_return Result<void>{}; }
    Task<Result<void>> del(std::string) override { co_return Result<void>{}; }
    Task<Result<std::vector<store::ObjectInfo>>> list(std::string) override {
        co_return std::vector<store::ObjectInfo>{};
    }
    Task<Result<std::string>> multipart_start(std::string) override { co_return std::string("u"); }
    Task<Result<std::string>> multipart_part(std::string, std::string, std::uint16_t part, crypto::Bytes) override {
        co_return std::to_string(part);
    }
    Task<Result<void>> multipart_complete(std::string, std::string, std::vector<std::string>) override {
        co_return Result<void>{};
    }
    Task<Result<void>> multipart_abort(std::string, std::string) override { co_return Result<void>{}; }
};

struct Source {
    fs::path dir;
    fs::path path;
    explicit Source(std::uint64_t len)
        : dir(fs::temp_directory_path() / ("tb-bench-" + std::to_string(::getpid()) + "-" + std::to_string(len))),
          path(dir / "big.bin") {
        fs::create_directories(dir);
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        crypto::Bytes piece = crypto::random_bytes(1 << 20);
        for (std::uint64_t done = 0; done < len; done += piece.size())
            if (::write(fd, piece.data(), piece.size()) < 0) std::abort();
        ::fsync(fd);
        ::close(fd);
    }
    ~Source() { fs::remove_all(dir); }
};

const Source& source(std::uint64_t len = file_len) {
    static const Source big(file_len);
    static const Source small(std::uint64_t{64} << 20);
    return len == file_len ? big : small;
}

runtime::Runtime& rt() {
    static runtime::Runtime r;
    return r;
}

void AddLargeFile(benchmark::State& state) {
    const auto& src = source();
    auto keys = keys::MasterKey::generate();
    auto device = keys::DeviceKey::generate();
    auto identity = keys.identity();
    auto cert = identity.issue_device_cert(device.id(), device.pub(), "bench", std::nullopt);
    auto bucket = std::make_shared<bucket::Bucket>(std::make_shared<DiscardStore>(), BucketId::random(),
                                                   identity.pub(), index::Keyring{{0, Key32::random()}},
                                                   bucket::Writer{cert, device});
    std::size_t peak = 0;
    for (auto _ : state) {
        std::size_t before = heap_now.load();
        heap_peak = before;
        auto added = rt().block_on(bucket->add_path(src.path, index::FileMeta::create("big.bin", file_len),
                                                    std::nullopt, std::nullopt, nullptr));
        if (!added) state.SkipWithError(added.error().text().c_str());
        peak = std::max(peak, heap_peak.load() - before);
    }
    state.counters["peak_heap_MB"] = static_cast<double>(peak) / 1e6;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file_len));
}

// The same bytes read chunk by chunk and sealed into one reused part buffer.
void SealChunksRaw(benchmark::State& state) {
    const auto& src = source();
    auto content = Key32::random();
    crypto::Bytes chunk(bucket::chunk_size), part(bucket::part_size + 8 * format::tag_len);
    const std::uint64_t chunks = file_len / bucket::chunk_size;
    for (auto _ : state) {
        int fd = ::open(src.path.c_str(), O_RDONLY);
        for (std::uint64_t i = 0; i < chunks; ++i) {
            if (::pread(fd, chunk.data(), chunk.size(), static_cast<off_t>(i * chunk.size())) < 0) std::abort();
            auto at = (i % 8) * (bucket::chunk_size + format::tag_len);
            crypto::chunk_seal_into(content, format::chunk_nonce(i, i + 1 == chunks), chunk,
                                    std::span(part).subspan(at, chunk.size() + format::tag_len));
        }
        ::close(fd);
        benchmark::DoNotOptimize(part.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file_len));
}

// The import into a local bucket, its object flushed and renamed into place.
void ImportLocal(benchmark::State& state) {
    const auto len = static_cast<std::uint64_t>(state.range(0)) << 20;
    const auto& src = source(len);
    auto keys = keys::MasterKey::generate();
    auto device = keys::DeviceKey::generate();
    auto identity = keys.identity();
    auto cert = identity.issue_device_cert(device.id(), device.pub(), "bench", std::nullopt);
    const fs::path root = src.dir / "bucket";
    auto bucket = std::make_shared<bucket::Bucket>(std::make_shared<store::LocalFs>(root), BucketId::random(),
                                                   identity.pub(), index::Keyring{{0, Key32::random()}},
                                                   bucket::Writer{cert, device});
    for (auto _ : state) {
        auto added = rt().block_on(bucket->add_path(src.path, index::FileMeta::create("big.bin", len), std::nullopt,
                                                    std::nullopt, nullptr));
        if (!added) state.SkipWithError(added.error().text().c_str());
        state.PauseTiming();
        fs::remove_all(root / "obj");
        state.ResumeTiming();
    }
    fs::remove_all(root);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * len));
}

// `cp` of the same file, then the copy forced to disk.
void CopyAndSync(benchmark::State& state) {
    const auto len = static_cast<std::uint64_t>(state.range(0)) << 20;
    const auto& src = source(len);
    const fs::path copy = src.dir / "copy.bin";
    const std::string command = "cp '" + src.path.string() + "' '" + copy.string() + "'";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) state.SkipWithError("cp failed");
        int fd = ::open(copy.c_str(), O_RDONLY);
        if (fd < 0 || ::fsync(fd) != 0) state.SkipWithError("fsync failed");
        ::close(fd);
        state.PauseTiming();
        fs::remove(copy);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * len));
}

void ReplaySegments(benchmark::State& state) {
    const auto n = static_cast<std::uint64_t>(state.range(0));
    BucketId b = BucketId::random();
    std::vector<DeviceId> devices(4);
    for (auto& d : devices) d = DeviceId::random();
    std::vector<index::SegmentBody> bodies;
    for (std::uint64_t i = 0; i < n; ++i) {
        index::Op::Add add{FileId::random(), index::FileMeta::create("f.jpg", i), 0, crypto::Bytes(72)};
        bodies.push_back({b, devices[i % 4], i / 4 + 1, Time::from_unix(static_cast<std::int64_t>(n - i)), {add}});
    }
    for (auto _ : state) {
        index::IndexState s;
        s.insert(bodies);
        for (std::uint64_t i = 0; i < n; ++i) benchmark::DoNotOptimize(s.has_segment(devices[i % 4], i / 4 + 1));
    }
    state.SetComplexityN(static_cast<std::int64_t>(n));
}

}  // namespace

BENCHMARK(AddLargeFile)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(SealChunksRaw)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(ImportLocal)->Arg(1024)->Arg(64)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(CopyAndSync)->Arg(1024)->Arg(64)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(ReplaySegments)->RangeMultiplier(2)->Range(1000, 10000)->Complexity(benchmark::oNLogN)
    ->Unit(benchmark::kMillisecond);
