// Book-wide item operations on books of 1,000 to 100,000 items in 10
// vaults, with their complexity fitted; a plain walk over every item is the
// baseline of the same run.
#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <map>

#include "book.hpp"

using namespace tb;
using namespace tb::secrets;

namespace {

// Measures duplicate search, vault normalization and replacing one item as a book grows. Fixtures
// are built once per size, shared by the benchmarks and fetched before timing starts. Two
// benchmarks cast away const and work on the shared book itself; BM_SetFiledItem, which replaces a
// value, is registered last, so in the default order the others run before its changes.
constexpr int vault_count = 10;
const Time t0 = Time::from_unix(1'700'000'000);

struct Fixture {
    SecretsBook book;
    std::vector<std::pair<ProjectId, EnvId>> vaults;
    ItemId filed;  // filed in the first three vaults
};

// Every tenth item shares its value with the one before it.
const Fixture& fixture(std::int64_t n) {
    static std::map<std::int64_t, Fixture> built;
    // A std::map does not move its values, so references returned earlier stay valid when another
    // size is added.
    auto [it, fresh] = built.try_emplace(n);
    Fixture& f = it->second;
    if (!fresh) return f;
    for (int v = 0; v < vault_count; ++v) {
        auto id = f.book.create_vault(fmt::format("Vault {}", v), FixedClock(t0)).value();
        f.vaults.emplace_back(id, f.book.projects.at(id).store().value());
    }
    for (std::int64_t i = 0; i < n; ++i) {
        auto [vault, env] = f.vaults[static_cast<std::size_t>(i % vault_count)];
        // Items 8 and 9 both get secret-00000008 but land in vaults 8 and 9, so 1,000 items hold
        // 100 such pairs, each split over two vaults.
        std::int64_t value = i % 10 == 9 ? i - 1 : i;
        SecretItem item = SecretItem::make(fmt::format("secret-{:08}", value), FixedClock(t0.plus_secs(i)));
        item.id = ItemId::random();
        item.kind = ItemKind::password;
        f.book.projects.at(vault).env_data_mut(env).items.emplace(fmt::format("ITEM_{:06}", i), std::move(item));
    }
    f.filed = ItemId::random();
    // The same id and name in three vaults make one item filed in several places, on top of the n
    // items above.
    for (int v = 0; v < 3; ++v) {
        auto [vault, env] = f.vaults[static_cast<std::size_t>(v)];
        SecretItem item = SecretItem::make("filed", FixedClock(t0));
        item.id = f.filed;
        f.book.projects.at(vault).env_data_mut(env).items.emplace("Filed", std::move(item));
    }
    // Any repairs happen here, outside the timed loops, so BM_NormalizeRepaired times a book that
    // was normalized before.
    f.book.normalize_vaults(FixedClock(t0));
    return f;
}

void BM_WalkItems(benchmark::State& state) {
    const auto& f = fixture(state.range(0));
    for (auto _ : state) {
        std::size_t live = 0;
        for (const auto& [id, p] : f.book.projects)
            for (const auto& [env, data] : p.envs)
                for (const auto& [name, item] : data.items) live += item.deleted ? 0 : 1;
        benchmark::DoNotOptimize(live);
    }
    state.SetComplexityN(state.range(0));
}

void BM_DuplicateGroups(benchmark::State& state) {
    const auto& f = fixture(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(f.book.duplicate_groups());
    state.SetComplexityN(state.range(0));
}

void BM_NormalizeRepaired(benchmark::State& state) {
    auto& f = const_cast<Fixture&>(fixture(state.range(0)));
    FixedClock clock(t0);
    for (auto _ : state) benchmark::DoNotOptimize(f.book.normalize_vaults(clock));
    state.SetComplexityN(state.range(0));
}

void BM_SetFiledItem(benchmark::State& state) {
    auto& f = const_cast<Fixture&>(fixture(state.range(0)));
    auto [vault, env] = f.vaults.front();
    std::int64_t round = 0;
    for (auto _ : state) {
        ++round;
        // Value and time change each round, filed-1 at t0 + 1 s, then filed-2 at t0 + 2 s, so no
        // call repeats the one before it.
        SecretItem item = SecretItem::make(fmt::format("filed-{}", round), FixedClock(t0.plus_secs(round)));
        item.id = f.filed;
        if (!f.book.set_item(vault, env, "Filed", std::move(item))) {
            state.SkipWithError("set_item failed");
            // SkipWithError does not leave a range-based loop by itself.
            return;
        }
    }
    state.SetComplexityN(state.range(0));
}

}  // namespace

// Complexity() without an argument lets the library pick the best-fitting curve over the 1,000,
// 10,000 and 100,000 item runs.
BENCHMARK(BM_WalkItems)->RangeMultiplier(10)->Range(1'000, 100'000)->Unit(benchmark::kMicrosecond)->Complexity();
BENCHMARK(BM_DuplicateGroups)->RangeMultiplier(10)->Range(1'000, 100'000)->Unit(benchmark::kMicrosecond)->Complexity();
BENCHMARK(BM_NormalizeRepaired)->RangeMultiplier(10)->Range(1'000, 100'000)->Unit(benchmark::kMicrosecond)->Complexity();
BENCHMARK(BM_SetFiledItem)->RangeMultiplier(10)->Range(1'000, 100'000)->Unit(benchmark::kMicrosecond)->Complexity();
