// "secrets_items" and "secrets_set" through the command envelope on a vault of
// 1,000 to 10,000 items. The listing names every item's places, which must
// come from one index, so its time grows no faster than n log n; a change of
// one item reports "ratio", its time over one save of the same configuration
// measured in the same run, which must stay at most 2.
#include <benchmark/benchmark.h>
#include <time.h>

#include <stdexcept>
#include <string>

#include <fmt/format.h>

#include "book.hpp"
#include "service.hpp"
#include "service_bench.hpp"
#include "timing.hpp"
#include "vault.hpp"


namespace {

using namespace tb;
using tb::bench::seconds_for;

// CPU time of the calling thread, which runs the whole command.
double thread_seconds() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// One service in a temporary folder whose Personal vault holds `n` items,
// every tenth of them filed in a second vault too.
struct Setup : bench::ServiceBench {
    std::string first_id;

    explicit Setup(std::size_t n) : ServiceBench("secrets", n) {
        call(R"({"method":"secrets_vault_create","params":{"name":"Work"}})");
        s->update_cfg([&](vault::VaultConfig& cfg) {
            auto& book = cfg.secrets;
            auto [home, home_env] = book.resolve_vault("Personal").value();
            auto [work, work_env] = book.resolve_vault("Work").value();
            auto& items = book.projects.at(home).env_data_mut(home_env).items;
            auto& also = book.projects.at(work).env_data_mut(work_env).items;
            for (std::size_t i = 0; i < n; ++i) {
                auto item = secrets::SecretItem::make(fmt::format("secret-{}-0123456789", i));
                item.kind = secrets::ItemKind::password;
                item.id = ItemId::random();
                if (i == 0) first_id = item.id->to_string();
                if (i % 10 == 0) also.emplace(fmt::format("Item {}", i), item);
                items.emplace(fmt::format("Item {}", i), std::move(item));
            }
        }).value();
    }

    // One seal and atomic write of the open configuration, as every edit ends.
    void save() {
        auto cfg = s->cfg().value();
        auto key = s->with([](service::Unlocked& u) { return u.key; }).value();
        s->holding_file([&](const auto& held) { return s->save(held, key, *cfg); }).value();
    }
};

void BM_Items(benchmark::State& state) {
    Setup setup(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(setup.call(R"({"method":"secrets_items"})"));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_Items)->Arg(1000)->Arg(3000)->Arg(10000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oNLogN);

void BM_Set(benchmark::State& state) {
    Setup setup(static_cast<std::size_t>(state.range(0)));
    std::uint64_t round = 0;
    auto set = [&] {
        setup.call(fmt::format(R"({{"method":"secrets_set","params":{{"id":"{}","name":"Item 0","kind":"password","value":"changed {}"}}}})",
                               setup.first_id, ++round));
    };
    for (auto _ : state) set();
    state.SetComplexityN(state.range(0));
    // Rounds taken in turn, so that both see the same load on the disk and
    // the machine; "cpu_ratio" leaves out the waits for the disk.
    double base = 0, mine = 0, base_cpu = 0, mine_cpu = 0;
    for (int i = 0; i < 10; ++i) {
        auto cpu = thread_seconds();
        base += seconds_for(1, [&] { setup.save(); });
        base_cpu += thread_seconds() - cpu;
        cpu = thread_seconds();
        mine += seconds_for(1, set);
        mine_cpu += thread_seconds() - cpu;
    }
    state.counters["ratio"] = mine / base;
    state.counters["cpu_ratio"] = mine_cpu / base_cpu;
}
BENCHMARK(BM_Set)->Arg(1000)->Arg(3000)->Arg(10000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oNLogN);

}  // namespace
