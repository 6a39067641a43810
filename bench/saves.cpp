// What a save costs: one "secrets_set" into a vault of n logins beside one
// into an empty vault, taken in turn in the same run ("ratio"), and beside
// what the empty vault's save plus sealing and writing the larger file
// costs ("over_file_floor", at most 1.5 at 10,000 and 50,000 logins); and 8
// threads saving at once, whose slowest saves must wait for at most the
// saves that asked before them ("p99_over_p50", at most 10), every
// acknowledged save found in the listing afterwards.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "logins.hpp"
#include "service_bench.hpp"
#include "store.hpp"

namespace {

using namespace tb;

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

double ms_of(bench::ServiceBench& b, const std::string& request) {
    auto start = std::chrono::steady_clock::now();
    b.call(request);
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

std::string set_request(const std::string& name, const std::string& value) {
    return nlohmann::json{{"method", "secrets_set"},
                          {"params",
                           {{"vault", "Personal"},
                            {"name", name},
                            {"old_name", name},
                            {"kind", "password"},
                            {"username", "someone@example.com"},
                            {"url", "https://example.com"},
                            {"value", value}}}}
        .dump();
}

// What the bytes of `b`'s vault.bin cost to make and keep, whatever the
// book holds: sealing as many bytes, then their atomic write (fresh file,
// flush, rename, folder flush) beside it.
struct FileCost {
    double seal_ms, write_ms;
};
FileCost file_cost_of(bench::ServiceBench& b) {
    using clock = std::chrono::steady_clock;
    auto ms = [](clock::time_point from) {
        return std::chrono::duration<double, std::milli>(clock::now() - from).count();
    };
    const auto size = std::filesystem::file_size(b.s->vault_file()) - crypto::seal_overhead;
    const crypto::Bytes plain = crypto::random_bytes(size);
    const auto key = crypto::Key32::random();
    auto start = clock::now();
    const crypto::Bytes sealed = crypto::seal(key, plain, "vault");
    const double seal_ms = ms(start);
    ::sync();
    start = clock::now();
    if (!store::atomic_write(b.root / "floor.bin", sealed)) throw std::runtime_error("floor write failed");
    return {seal_ms, ms(start)};
}

void BM_SetInto(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    bench::ServiceBench empty("save-empty", n), full("save-full", n);
    if (n) bench::add_logins(*full.s, 0, n);
    std::vector<double> mine, base;
    std::vector<FileCost> full_file, empty_file;
    std::uint64_t round = 0;
    for (auto _ : state) {
        ++round;
        const std::string value = "changed " + std::to_string(round);
        // Each save's flush then waits for its own bytes only, not for the
        // other service's still in the page cache.
        ::sync();
        base.push_back(ms_of(empty, set_request("Bench item", value)));
        ::sync();
        const double ms = ms_of(full, set_request("Bench item", value));
        mine.push_back(ms);
        state.SetIterationTime(ms / 1000);
        state.PauseTiming();
        empty_file.push_back(file_cost_of(empty));
        full_file.push_back(file_cost_of(full));
        state.ResumeTiming();
    }
    state.counters["set_ms"] = median(mine);
    state.counters["empty_ms"] = median(base);
    state.counters["ratio"] = median(mine) / median(base);
    // The file's share: the ratio a save into this vault would reach if
    // nothing but sealing and writing its larger vault.bin cost more than
    // in the empty vault; the stored file is one seal of the whole book.
    auto med = [](const std::vector<FileCost>& v, double FileCost::*part) {
        std::vector<double> out;
        for (const auto& c : v) out.push_back(c.*part);
        return median(out);
    };
    const double seal_ms = med(full_file, &FileCost::seal_ms), write_ms = med(full_file, &FileCost::write_ms);
    const double empty_seal_ms = med(empty_file, &FileCost::seal_ms);
    const double empty_write_ms = med(empty_file, &FileCost::write_ms);
    state.counters["seal_ms"] = seal_ms;
    state.counters["write_ms"] = write_ms;
    state.counters["empty_seal_ms"] = empty_seal_ms;
    state.counters["empty_write_ms"] = empty_write_ms;
    const double floor_ms = median(base) + seal_ms - empty_seal_ms + write_ms - empty_write_ms;
    state.counters["file_floor_ratio"] = floor_ms / median(base);
    state.counters["over_file_floor"] = median(mine) / floor_ms;
}
BENCHMARK(BM_SetInto)->Arg(0)->Arg(1000)->Arg(10000)->Arg(50000)->Iterations(40)->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_ConcurrentSaves(benchmark::State& state) {
    const std::size_t threads = 8, per_thread = static_cast<std::size_t>(state.range(0)), names = 8;
    bench::ServiceBench b("save-threads", per_thread);
    bench::add_logins(*b.s, 0, 1000);
    for (auto _ : state) {
        std::vector<double> latencies;
        std::mutex mutex;
        // What each thread had acknowledged last, by item name.
        std::vector<std::map<std::string, std::string>> acked(threads);
        auto start = std::chrono::steady_clock::now();
        std::vector<std::thread> pool;
        for (std::size_t t = 0; t < threads; ++t)
            pool.emplace_back([&, t] {
                std::vector<double> mine;
                for (std::size_t i = 0; i < per_thread; ++i) {
                    const std::string name = fmt::format("t{}-{}", t, i % names), value = fmt::format("{}:{}", t, i);
                    mine.push_back(ms_of(b, set_request(name, value)));
                    acked[t][name] = value;
                }
                std::lock_guard lock(mutex);
                latencies.insert(latencies.end(), mine.begin(), mine.end());
            });
        for (auto& th : pool) th.join();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);

        auto listed = nlohmann::json::parse(b.call(R"({"method":"secrets_items","params":{"vault":"Personal"}})"));
        std::map<std::string, std::string> held;
        for (const auto& item : listed["ok"]) held[item["name"].get<std::string>()] = item["value"].get<std::string>();
        std::size_t lost = 0;
        for (const auto& per : acked)
            for (const auto& [name, value] : per) lost += held[name] != value;
        if (lost) state.SkipWithError("an acknowledged save is missing from the listing");

        std::sort(latencies.begin(), latencies.end());
        auto at = [&](double q) {
            return latencies[static_cast<std::size_t>(q * static_cast<double>(latencies.size() - 1))];
        };
        state.counters["p50_ms"] = at(0.5);
        state.counters["p99_ms"] = at(0.99);
        state.counters["max_ms"] = latencies.back();
        state.counters["p99_over_p50"] = at(0.99) / at(0.5);
        state.counters["saves_per_s"] = static_cast<double>(latencies.size()) / seconds;
    }
}
BENCHMARK(BM_ConcurrentSaves)->Arg(1000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
