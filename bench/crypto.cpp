// Our sealing layer against libsodium's raw AEAD calls on the same buffers:
// the difference is the cost of allocation, the one copy and the wiping.
#include <benchmark/benchmark.h>
#include <sodium.h>

#include "crypto.hpp"

using namespace tb;
using crypto::Bytes;

namespace {

const Key32 key = Key32::random();
const crypto::Nonce12 chunk_nonce{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};

Bytes input(benchmark::State& state) { return crypto::random_bytes(static_cast<std::size_t>(state.range(0))); }

void done(benchmark::State& state) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

void Seal(benchmark::State& state) {
    Bytes plain = input(state);
    for (auto _ : state) benchmark::DoNotOptimize(crypto::seal(key, plain, "aad"));
    done(state);
}

void SealRaw(benchmark::State& state) {
    Bytes plain = input(state);
    Bytes out(plain.size() + crypto::seal_overhead);
    unsigned long long len = 0;
    for (auto _ : state) {
        crypto::random_fill(std::span(out.data(), crypto::nonce_len));
        crypto_aead_xchacha20poly1305_ietf_encrypt(out.data() + 24, &len, plain.data(), plain.size(),
                                                   reinterpret_cast<const unsigned char*>("aad"), 3, nullptr,
                                                   out.data(), key.data());
        benchmark::DoNotOptimize(out.data());
    }
    done(state);
}

void Open(benchmark::State& state) {
    Bytes sealed = crypto::seal(key, input(state), "aad");
    for (auto _ : state) benchmark::DoNotOptimize(crypto::open(key, sealed, "aad"));
    done(state);
}

void OpenRaw(benchmark::State& state) {
    Bytes sealed = crypto::seal(key, input(state), "aad");
    Bytes out(sealed.size() - crypto::seal_overhead);
    for (auto _ : state) {
        benchmark::DoNotOptimize(crypto_aead_xchacha20poly1305_ietf_decrypt(
            out.data(), nullptr, nullptr, sealed.data() + 24, sealed.size() - 24,
            reinterpret_cast<const unsigned char*>("aad"), 3, sealed.data(), key.data()));
    }
    done(state);
}

void ChunkSeal(benchmark::State& state) {
    Bytes plain = input(state);
    for (auto _ : state) benchmark::DoNotOptimize(crypto::chunk_seal(key, chunk_nonce, plain));
    done(state);
}

void ChunkSealRaw(benchmark::State& state) {
    Bytes plain = input(state);
    Bytes out(plain.size() + crypto::tag_len);
    unsigned long long len = 0;
    for (auto _ : state) {
        crypto_aead_chacha20poly1305_ietf_encrypt(out.data(), &len, plain.data(), plain.size(), nullptr, 0, nullptr,
                                                  chunk_nonce.data(), key.data());
        benchmark::DoNotOptimize(out.data());
    }
    done(state);
}

void ChunkOpen(benchmark::State& state) {
    Bytes sealed = crypto::chunk_seal(key, chunk_nonce, input(state));
    for (auto _ : state) benchmark::DoNotOptimize(crypto::chunk_open(key, chunk_nonce, sealed));
    done(state);
}

void ChunkOpenRaw(benchmark::State& state) {
    Bytes sealed = crypto::chunk_seal(key, chunk_nonce, input(state));
    Bytes out(sealed.size() - crypto::tag_len);
    for (auto _ : state) {
        benchmark::DoNotOptimize(crypto_aead_chacha20poly1305_ietf_decrypt(
            out.data(), nullptr, nullptr, sealed.data(), sealed.size(), nullptr, 0, chunk_nonce.data(), key.data()));
    }
    done(state);
}

// Each of ours is followed by its raw counterpart at the same size, so the
// two lines read as a ratio.
const bool registered = [] {
    const std::pair<const char*, void (*)(benchmark::State&)> pairs[][2] = {
        {{"Seal", Seal}, {"SealRaw", SealRaw}},
        {{"Open", Open}, {"OpenRaw", OpenRaw}},
        {{"ChunkSeal", ChunkSeal}, {"ChunkSealRaw", ChunkSealRaw}},
        {{"ChunkOpen", ChunkOpen}, {"ChunkOpenRaw", ChunkOpenRaw}},
    };
    for (const auto& pair : pairs)
        for (std::int64_t size : {std::int64_t{1} << 10, std::int64_t{1} << 20, std::int64_t{64} << 20})
            for (const auto& [name, fn] : pair)
                benchmark::RegisterBenchmark(name, fn)->Arg(size)->Unit(benchmark::kMicrosecond);
    return true;
}();

}  // namespace
