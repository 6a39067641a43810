// Opening a bucket on a local folder of n segments (1,000 to 10,000), whose
// growth should fit no worse than n log n; and a sync that finds nothing new
// on a bucket of 10,000 files, beside one listing of its "idx/" in the same
// run: the sync should stay within 3 times that listing.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "bucket.hpp"
#include "record_codec.hpp"
#include "runtime.hpp"

using namespace tb;
namespace fs = std::filesystem;

namespace {

runtime::Runtime& rt() {
    static runtime::Runtime r;
    return r;
}

void write_file(const fs::path& p, std::string_view text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary).write(text.data(), static_cast<std::streamsize>(text.size()));
}

// A bucket folder whose owner device wrote n segments of one added file each,
// laid out without the store's forced flushes so the set-up stays short.
struct Layout {
    fs::path root;
    keys::MasterKey master = keys::MasterKey::generate();
    BucketId id = BucketId::random();
    Key32 key0 = Key32::random();

    explicit Layout(std::uint64_t n)
        : root(fs::temp_directory_path() / ("tb-bench-read-" + std::to_string(::getpid()) + "-" + std::to_string(n))) {
        auto identity = master.identity();
        bucket::BucketManifest m;
        m.bucket_id = id;
        m.owner = identity.pub();
        m.created_at = Clock::system().now();
        m.sig = identity.sign(m.signing_bytes());
        write_file(root / "bucket.json", m.to_json());
        auto wrapped = crypto::wrap_key(master.bucket_wrap_key(), key0, bucket::bucket_key_aad(id, 0));
        write_file(root / bucket::epoch_key(0), std::string_view(reinterpret_cast<const char*>(wrapped.data()),
                                                                  wrapped.size()));
        auto device = keys::DeviceKey::generate();
        auto cert = identity.issue_device_cert(device.id(), device.pub(), "bench", std::nullopt);
        for (std::uint64_t seq = 1; seq <= n; ++seq) {
            index::SegmentBody body{id, device.id(), seq, Time::from_unix(1'700'000'000 + static_cast<std::int64_t>(seq)),
                                    {index::Op::Add{FileId::random(), index::FileMeta::create("f.jpg", seq), 0,
                                                    crypto::Bytes(72)}}};
            auto env = index::SegmentEnvelope::seal(body, 0, key0, device, cert).value();
            write_file(root / index::segment_key(device.id(), seq), json::to_text(env));
        }
    }
    ~Layout() { fs::remove_all(root); }

    std::shared_ptr<store::LocalFs> store() const { return std::make_shared<store::LocalFs>(root); }
    std::shared_ptr<bucket::Bucket> open() const {
        auto opened = rt().block_on(
            bucket::Bucket::open(std::nullopt, store(), id, master.identity().pub(), index::Keyring{{0, key0}}));
        if (!opened) std::abort();
        return *opened;
    }
};

const Layout& layout(std::uint64_t n) {
    static std::map<std::uint64_t, std::unique_ptr<Layout>> made;
    auto& slot = made[n];
    if (!slot) slot = std::make_unique<Layout>(n);
    return *slot;
}

void OpenBucket(benchmark::State& state) {
    const auto n = static_cast<std::uint64_t>(state.range(0));
    const auto& l = layout(n);
    for (auto _ : state) benchmark::DoNotOptimize(l.open());
    state.SetComplexityN(static_cast<std::int64_t>(n));
}

void SyncNothingNew(benchmark::State& state) {
    auto bucket = layout(10'000).open();
    for (auto _ : state) {
        auto synced = rt().block_on(bucket->sync());
        if (!synced || *synced != 0) state.SkipWithError("the sync found something");
    }
}

void ListIdx(benchmark::State& state) {
    auto store = layout(10'000).store();
    for (auto _ : state) {
        std::string prefix = "idx/";
        auto listed = rt().block_on(store->list(std::move(prefix)));
        if (!listed || listed->size() != 10'000) state.SkipWithError("listing failed");
    }
}

}  // namespace

BENCHMARK(OpenBucket)->Arg(1000)->Arg(2000)->Arg(4000)->Arg(7000)->Arg(10000)->Complexity()->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(SyncNothingNew)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ListIdx)->Unit(benchmark::kMillisecond)->UseRealTime();
