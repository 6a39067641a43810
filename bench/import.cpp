// Detecting the source of a 1 MiB and a 200 MiB file (the same work: only
// the start is read), applying 1,000 and 10,000 generated items into one
// vault, whose times should grow no faster than n log n, and reading a CSV
// whose one field is 1 to 64 MiB, per MiB, beside a plain libcsv parse of
// the same text with its own allocator (the baseline).
#include <benchmark/benchmark.h>
#include <csv.h>

#include <string>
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

// "title,notes" and one record whose notes are `mib` MiB of text, quoted.
std::string one_long_field(std::int64_t mib) {
    std::string text = "title,notes\r\nbig,\"";
    text.append(static_cast<std::size_t>(mib) << 20, 'x');
    text += "\"\r\n";
    return text;
}

void BM_CsvLongField(benchmark::State& state) {
    const std::string text = one_long_field(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(csv_rows(text));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_CsvLongField)->RangeMultiplier(4)->Range(1, 64)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

void BM_CsvLongFieldPlainLibcsv(benchmark::State& state) {
    const std::string text = one_long_field(state.range(0));
    struct Sink {
        std::size_t fields = 0, bytes = 0;
        static void field(void* data, std::size_t len, void* self) {
            auto& s = *static_cast<Sink*>(self);
            ++s.fields;
            s.bytes += len;
            benchmark::DoNotOptimize(data);
        }
        static void row(int, void*) {}
    };
    for (auto _ : state) {
        csv_parser p;
        csv_init(&p, CSV_APPEND_NULL);
        Sink sink;
        csv_parse(&p, text.data(), text.size(), Sink::field, Sink::row, &sink);
        csv_fini(&p, Sink::field, Sink::row, &sink);
        csv_free(&p);
        benchmark::DoNotOptimize(sink.bytes);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_CsvLongFieldPlainLibcsv)->RangeMultiplier(4)->Range(1, 64)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

}  // namespace
