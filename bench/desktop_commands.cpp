// The desktop protector's passphrase derivation at the parameters it writes,
// beside a bare libargon2 call with the same ones (time and peak resident
// memory, which must match: one 64 MiB derivation and nothing more); and
// "desktop_search" through the command envelope on 10,000 and 50,000 items,
// beside copying the same book alone ("ratio": search over copy).
#include <argon2.h>
#include <benchmark/benchmark.h>

#include <fstream>
#include <stdexcept>
#include <string>

#include <fmt/format.h>

#include "book.hpp"
#include "desk_protector.hpp"
#include "service.hpp"
#include "service_bench.hpp"
#include "timing.hpp"
#include "vault.hpp"


namespace {

using namespace tb;
using tb::bench::seconds_for;
namespace desktop_api = service::desktop_api;

// Peak resident memory since the last reset, in MiB (Linux's VmHWM; writing
// "5" to clear_refs resets it to the present size).
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }
double peak_mib() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.starts_with("VmHWM:")) return std::stod(line.substr(6)) / 1024.0;
    return 0;
}
double resident_mib() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.starts_with("VmRSS:")) return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

const std::string passphrase = "correct horse battery";
const std::string salt(16, 's');

template <class F>
void derivation(benchmark::State& state, F derive) {
    double grown = 0;
    for (auto _ : state) {
        reset_peak();
        const double before = resident_mib();
        derive();
        grown = std::max(grown, peak_mib() - before);
    }
    state.counters["peak_mib"] = grown;
}

void BM_PassphraseKek(benchmark::State& state) {
    derivation(state, [] {
        auto kek = desktop_api::passphrase_kek(passphrase, salt, desktop_api::protect_m_kib, desktop_api::protect_t,
                                               desktop_api::protect_p);
        if (!kek) throw std::runtime_error(kek.error().text());
        benchmark::DoNotOptimize(kek->data());
    });
}
BENCHMARK(BM_PassphraseKek)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_BareArgon2id(benchmark::State& state) {
    derivation(state, [] {
        Key32 out;
        if (argon2id_hash_raw(desktop_api::protect_t, desktop_api::protect_m_kib, desktop_api::protect_p,
                              passphrase.data(), passphrase.size(), salt.data(), salt.size(), out.data(), 32) != ARGON2_OK)
            throw std::runtime_error("argon2");
        benchmark::DoNotOptimize(out.data());
    });
}
BENCHMARK(BM_BareArgon2id)->Unit(benchmark::kMillisecond)->Iterations(5);

// One service whose Personal vault holds `n` login items.
struct Setup : bench::ServiceBench {
    explicit Setup(std::size_t n) : ServiceBench("desk", n) {
        s->update_cfg([&](vault::VaultConfig& cfg) {
            auto& book = cfg.secrets;
            auto [home, home_env] = book.resolve_vault("Personal").value();
            auto& items = book.projects.at(home).env_data_mut(home_env).items;
            for (std::size_t i = 0; i < n; ++i) {
                auto item = secrets::SecretItem::make(fmt::format("secret-{}", i));
                item.kind = secrets::ItemKind::password;
                item.id = ItemId::random();
                item.username = fmt::format("user{}@example.com", i);
                item.url = fmt::format("https://site{}.example.com/login", i);
                items.emplace(fmt::format("Login {}", i), std::move(item));
            }
        }).value();
    }
};

const std::string search = R"({"method":"desktop_search","params":{"query":"site12"}})";

void BM_DesktopSearch(benchmark::State& state) {
    Setup setup(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(setup.call(search));
    double mine = 0, base = 0;
    for (int i = 0; i < 5; ++i) {
        base += seconds_for(1, [&] { benchmark::DoNotOptimize(setup.s->book().value()); });
        mine += seconds_for(1, [&] { benchmark::DoNotOptimize(setup.call(search)); });
    }
    state.counters["ratio"] = mine / base;
}
BENCHMARK(BM_DesktopSearch)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

void BM_BookCopy(benchmark::State& state) {
    Setup setup(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(setup.s->book().value());
}
BENCHMARK(BM_BookCopy)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

}  // namespace
