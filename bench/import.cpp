// Detecting the source of a 1 MiB and a 200 MiB file (the same work: only
// the start is read), and applying 1,000 and 10,000 generated items into one
// vault, whose times should grow no faster than n log n.
#include <benchmark/benchmark.h>

#include <vector>

#include <fmt/format.h>

#include "book.hpp"
#include "devtools/import.hpp"

namespace {

using namespace tb;
using namespace tb::devtools::import;

void BM_Detect(benchmark::State& state) {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(state.range(0)) << 20, 'a');
    const std::string_view head = "name,url,username,password\n";
    std::copy(head.begin(), head.end(), bytes.begin());
    for (auto _ : state) benchmark::DoNotOptimize(detect("export.csv", bytes));
}
BENCHMARK(BM_Detect)->Arg(1)->Arg(200);

ImportSet generated(std::size_t n) {
    ImportSet set;
    for (std::size_t i = 0; i < n; ++i) {
        auto item = secrets::SecretItem::make(fmt::format("secret-{}-0123456789", i));
        item.kind = secrets::ItemKind::password;
        set.items.push_back({"", fmt::format("Item {}", i), std::move(item), std::nullopt});
    }
    return set;
}

void BM_Apply(benchmark::State& state) {
    const ImportSet set = generated(static_cast<std::size_t>(state.range(0)));
    secrets::SecretsBook empty;
    const ProjectId vault = ProjectId::random();
    const EnvId env = EnvId::random();
    empty.insert_vault(vault, env, "Target", false);
    for (auto _ : state) {
        state.PauseTiming();
        secrets::SecretsBook book = empty;
        state.ResumeTiming();
        benchmark::DoNotOptimize(apply(book, set, {ImportTarget::Vault{vault, env}}, false));
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_Apply)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oNLogN);

}  // namespace
