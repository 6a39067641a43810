// The TBV1 layer against bare chunk_seal/chunk_open over the same chunks:
// whole-file encryption and decryption of 256 MiB, and a 4 MiB range read at
// an unaligned offset (five 1 MiB chunks). Each pair should stay within 10%.
#include <benchmark/benchmark.h>

#include "format.hpp"

using namespace tb;
using namespace tb::format;

namespace {

// Times the stream encryptor and the Reader, each against a loop that calls chunk_seal or
// chunk_open directly on the same data. The benchmarks share one File, built on the first call of
// file() and read-only afterwards, so its setup stays outside the timed loops. The raw loops must
// cut the buffers exactly as the format lays them out, which chunk_count and stored_chunk work
// out.
constexpr std::size_t file_len = std::size_t{256} << 20;
constexpr std::uint64_t chunk = std::uint64_t{1} << default_chunk_exp;
// The range starts 12,345 bytes into chunk 3 and is four chunks long, so it ends inside chunk 7.
constexpr std::uint64_t range_at = 3 * chunk + 12345;
constexpr std::uint64_t range_len = 4 * chunk;

struct File {
    // Members initialise in declaration order: the header needs both keys, and content is derived
    // from the file id in the header.
    Key32 bucket_key = Key32::random();
    Key32 file_key = Key32::random();
    Header header = Header::create(FileId::random(), BucketId::random(), 0, bucket_key, file_key);
    Key32 content = FileKeys::derive(file_key, header.file).content;
    Bytes plain = crypto::random_bytes(file_len);
    Bytes stored;

    File() { encrypt_stream(plain, stored, header, file_key); }
};

const File& file() {
    static const File f;
    return f;
}

// Rounds up, so a partial last chunk would count too; 256 MiB in 1 MiB chunks gives 256.
std::uint64_t chunk_count() { return (file_len + chunk - 1) / chunk; }

std::span<const std::uint8_t> stored_chunk(const File& f, std::uint64_t i) {
    std::uint64_t plain = std::min<std::uint64_t>(chunk, file_len - i * chunk);
    // A stored chunk is tag_len bytes longer than its plaintext, so chunk 2 starts at header_len +
    // 2 * (chunk + tag_len).
    return std::span(f.stored).subspan(header_len + i * (chunk + tag_len), plain + tag_len);
}

void bytes_done(benchmark::State& state, std::uint64_t n) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * n));
}

void EncryptStream(benchmark::State& state) {
    const auto& f = file();
    // A caller-owned buffer, touched once so that page faults are not timed.
    Bytes out(f.stored.size());
    out.clear();
    for (auto _ : state) {
        out.clear();
        benchmark::DoNotOptimize(encrypt_stream(f.plain, out, f.header, f.file_key));
    }
    bytes_done(state, file_len);
}

void ChunkSealRaw(benchmark::State& state) {
    const auto& f = file();
    auto n = chunk_count();
    for (auto _ : state) {
        for (std::uint64_t i = 0; i < n; ++i) {
            auto plain = std::span(f.plain).subspan(i * chunk, std::min<std::uint64_t>(chunk, file_len - i * chunk));
            // The nonce takes the index and a last-chunk flag, true only for i = 255 here; opening
            // must use the same pair.
            benchmark::DoNotOptimize(crypto::chunk_seal(f.content, chunk_nonce(i, i + 1 == n), plain));
        }
    }
    bytes_done(state, file_len);
}

void DecryptWhole(benchmark::State& state) {
    const auto& f = file();
    Bytes dest(file_len);
    for (auto _ : state) {
        auto reader = Reader::open(f.stored, f.stored.size(), f.file_key);
        benchmark::DoNotOptimize(reader->read(f.stored, 0, 0, std::span(dest)));
    }
    bytes_done(state, file_len);
}

void ChunkOpenRaw(benchmark::State& state) {
    const auto& f = file();
    auto n = chunk_count();
    for (auto _ : state) {
        for (std::uint64_t i = 0; i < n; ++i)
            benchmark::DoNotOptimize(crypto::chunk_open(f.content, chunk_nonce(i, i + 1 == n), stored_chunk(f, i)));
    }
    bytes_done(state, file_len);
}

void RangeRead(benchmark::State& state) {
    const auto& f = file();
    Bytes dest(range_len);
    for (auto _ : state) {
        auto reader = Reader::open(f.stored, f.stored.size(), f.file_key);
        // Maps the plaintext range to the stored bytes that cover it; read then gets that slice
        // together with its offset in the file.
        auto span = reader->stored_span(range_at, range_len);
        auto part = std::span(f.stored).subspan(span.offset, span.length);
        benchmark::DoNotOptimize(reader->read(part, span.offset, range_at, std::span(dest)));
    }
    bytes_done(state, range_len);
}

void RangeChunkOpenRaw(benchmark::State& state) {
    const auto& f = file();
    auto n = chunk_count();
    for (auto _ : state) {
        for (std::uint64_t i = range_at / chunk; i <= (range_at + range_len - 1) / chunk; ++i)
            benchmark::DoNotOptimize(crypto::chunk_open(f.content, chunk_nonce(i, i + 1 == n), stored_chunk(f, i)));
    }
    // Five whole chunks are opened but only the 4 MiB asked for are counted, as in RangeRead, so
    // the two rates compare directly.
    bytes_done(state, range_len);
}

}  // namespace

BENCHMARK(EncryptStream)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ChunkSealRaw)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(DecryptWhole)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ChunkOpenRaw)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(RangeRead)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(RangeChunkOpenRaw)->Unit(benchmark::kMicrosecond)->UseRealTime();
