// Share links, each beside its baseline in the same run: the key schedule
// with a password beside one bare Argon2id of the same settings; the upload
// of a 250 MB file into a counting store beside sealing the same bytes in
// 1 MiB chunks (throughput, and the upload's peak heap, which should stay
// near one part of 8,388,928 bytes plus a chunk); and a stored bucket file
// read chunk by chunk through BucketFile beside one ranged read of it all.
#include <argon2.h>
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <new>

#include "bucket.hpp"
#include "heap_count.hpp"
#include "runtime.hpp"
#include "sharelink.hpp"
#include "store.hpp"
#include "team_links.hpp"

using namespace tb;
namespace fs = std::filesystem;
using tb::bench::heap_now;
using tb::bench::heap_peak;

namespace {

// Built on first use and kept to the end of the process. StoredFile's constructor calls this too,
// so the runtime is finished before the stored file is and, as a function static, outlives it.
runtime::Runtime& rt() {
    static runtime::Runtime r;
    return r;
}

// Key and salt are drawn before the loop, so only derive is timed. The password text is the one
// BareArgon2id hashes; change both together, or the difference no longer shows what derive adds to
// the hash.
void DerivePassword(benchmark::State& state) {
    const Key32 key = Key32::random();
    const crypto::Bytes salt = crypto::random_bytes(16);
    for (auto _ : state) benchmark::DoNotOptimize(sharelink::derive(key, salt, "correct horse battery"));
}
BENCHMARK(DerivePassword)->Unit(benchmark::kMillisecond);

void BareArgon2id(benchmark::State& state) {
    const crypto::Bytes salt = crypto::random_bytes(16);
    const std::string_view pw = "correct horse battery";
    std::uint8_t out[32];
    for (auto _ : state) {
        // Two passes over 19,456 KiB (19 MiB) in one lane, giving 32 bytes. The comparison holds
        // only while these match the settings derive uses.
        int rc = argon2id_hash_raw(2, 19'456, 1, pw.data(), pw.size(), salt.data(), salt.size(), out, sizeof out);
        benchmark::DoNotOptimize(rc);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BareArgon2id)->Unit(benchmark::kMillisecond);

constexpr std::uint64_t upload_len = sharelink::max_file_size;

// Counts the bytes it is sent and keeps none of them.
class CountingStore final : public store::ObjectStore {
public:
    // Sealed bytes from put and multipart_part together. UploadFile compares the sum with
    // sealed_file_size, so a part lost or sent twice changes the result.
    std::uint64_t bytes = 0;
    Task<Result<crypto::Bytes>> get(std::string key) override { co_return fail(Error::Kind::NotFound, key); }
    Task<Result<crypto::Bytes>> get_range(std::string key, std::uint64_t, std::uint64_t) override {
        co_return fail(Error::Kind::NotFound, key);
    }
    // Reports no object under the key, in line with get, so the store looks empty to the uploader
    // whatever it has sent.
    Task<Result<std::optional<std::uint64_t>>> head(std::string) override { co_return std::nullopt; }
    Task<Result<void>> put(std::string, crypto::Bytes b) override {
        bytes += b.size();
        co_return Result<void>{};
    }
    Task<Result<void>> del(std::string) override { co_return Result<void>{}; }
    Task<Result<std::vector<store::ObjectInfo>>> list(std::string) override {
        co_return std::vector<store::ObjectInfo>{};
    }
    Task<Result<std::string>> multipart_start(std::string) override { co_return std::string("u"); }
    // The part number serves as the part's tag: part 3 returns "3". The buffer is freed with the
    // coroutine, so the heap peak shows what the uploader holds and not what was stored.
    Task<Result<std::string>> multipart_part(std::string, std::string, std::uint16_t part, crypto::Bytes b) override {
        bytes += b.size();
        co_return std::to_string(part);
    }
    Task<Result<void>> multipart_complete(std::string, std::string, std::vector<std::string>) override {
        co_return Result<void>{};
    }
    Task<Result<void>> multipart_abort(std::string, std::string) override { co_return Result<void>{}; }
};

// One random MiB repeated, handed out as the reads ask.
const crypto::Bytes& piece() {
    static const crypto::Bytes p = crypto::random_bytes(sharelink::chunk_size);
    return p;
}

class RepeatingSource final : public bucket::ByteSource {
public:
    // Copies the front of the shared piece. A request may ask for at most one chunk, as the piece
    // is no longer than that, and `offset` must not pass upload_len, as the unsigned subtraction
    // would wrap. With 10 bytes left, a request for a whole chunk returns 10.
    Task<Result<crypto::Bytes>> read(std::uint64_t offset, std::uint64_t length) override {
        const auto& p = piece();
        crypto::Bytes out(p.begin(), p.begin() + static_cast<std::ptrdiff_t>(std::min(length, upload_len - offset)));
        co_return out;
    }
};

void UploadFile(benchmark::State& state) {
    const Key32 key = Key32::random();
    std::size_t peak = 0;
    (void)piece();
    for (auto _ : state) {
        CountingStore store;
        RepeatingSource source;
        // Read once the store, the source and the shared piece exist, so none of them counts
        // towards the upload. Setting the peak back to this level drops the highs of earlier
        // rounds.
        std::size_t before = heap_now.load();
        heap_peak = before;
        auto done = rt().block_on(sharelink::upload_to(store, LinkId::random(), key, upload_len, source));
        if (!done) state.SkipWithError(done.error().text().c_str());
        peak = std::max(peak, heap_peak.load() - before);
        if (store.bytes != sharelink::sealed_file_size(upload_len)) state.SkipWithError("wrong stored size");
    }
    // The highest growth of any round, in units of 1,000,000 bytes: one part and a chunk,
    // 8,388,928 + 1,048,576 bytes, would read about 9.44.
    state.counters["peak_heap_MB"] = static_cast<double>(peak) / 1e6;
    // Counts the plain bytes, as SealChunks does, so the two rates compare directly although the
    // store receives more.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * upload_len));
}
BENCHMARK(UploadFile)->Unit(benchmark::kMillisecond)->UseRealTime();

void SealChunks(benchmark::State& state) {
    const Key32 key = Key32::random();
    const auto& p = piece();
    for (auto _ : state) {
        // Steps by whole chunks and seals the full piece each time, so a remainder at the end
        // costs as much as a full chunk.
        for (std::uint64_t done = 0; done < upload_len; done += sharelink::chunk_size)
            benchmark::DoNotOptimize(crypto::seal(key, p, "tambrel/link-file/v1|x|0|0"));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * upload_len));
}
BENCHMARK(SealChunks)->Unit(benchmark::kMillisecond)->UseRealTime();

// A whole number of chunks, so BucketFileChunks can demand a full chunk from each of its 32 reads.
constexpr std::uint64_t stored_len = 32 * sharelink::chunk_size;

// A bucket on a local folder holding one 32 MiB file.
struct StoredFile {
    fs::path dir = fs::temp_directory_path() / ("tb-bench-link-" + std::to_string(::getpid()));
    std::shared_ptr<bucket::Bucket> bucket;
    FileId file;

    StoredFile() {
        fs::create_directories(dir);
        // A throwaway identity certifies a throwaway device. The bucket gets the identity's public
        // half to go with the certificate, and the device as its writer.
        auto master = keys::MasterKey::generate();
        auto device = keys::DeviceKey::generate();
        auto identity = master.identity();
        auto cert = identity.issue_device_cert(device.id(), device.pub(), "bench", std::nullopt);
        bucket = std::make_shared<bucket::Bucket>(std::make_shared<store::LocalFs>(dir), BucketId::random(),
                                                  identity.pub(), index::Keyring{{0, Key32::random()}},
                                                  bucket::Writer{cert, device});
        crypto::SecretBytes plain(stored_len);
        crypto::random_fill(plain);
        file = rt().block_on(bucket->add_bytes(std::move(plain), index::FileMeta::create("f.bin", stored_len),
                                               std::nullopt))
                   .value();
    }
    ~StoredFile() { fs::remove_all(dir); }
};

// Both read benchmarks fetch this before their loops, so creating, sealing and writing the file
// stays out of the measured time.
StoredFile& stored() {
    static StoredFile s;
    return s;
}

void BucketFileChunks(benchmark::State& state) {
    auto& s = stored();
    service::team_api::BucketFile source(s.bucket, s.file);
    for (auto _ : state) {
        // Each chunk is its own block_on, so the time includes 32 separate entries into the
        // runtime against one in OneReadRange.
        for (std::uint64_t at = 0; at < stored_len; at += sharelink::chunk_size) {
            auto got = rt().block_on(source.read(at, sharelink::chunk_size));
            if (!got || got->size() != sharelink::chunk_size) state.SkipWithError("short read");
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stored_len));
}
BENCHMARK(BucketFileChunks)->Unit(benchmark::kMillisecond)->UseRealTime();

void OneReadRange(benchmark::State& state) {
    auto& s = stored();
    for (auto _ : state) {
        // Asks for the full length in one call and gets it in one buffer. It reports the same byte
        // count per round as the chunked reads, so the gap between the rates is the price of
        // reading in pieces.
        auto got = rt().block_on(s.bucket->read_range(s.file, 0, stored_len));
        if (!got || got->size() != stored_len) state.SkipWithError("short read");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stored_len));
}
BENCHMARK(OneReadRange)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
