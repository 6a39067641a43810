// Detecting the source of a 1 MiB and a 200 MiB file (the same work: only
// the start is read), applying 1,000 and 10,000 generated items into one
// vault, whose times should grow no faster than n log n, and reading a CSV
// whose one field is 1 to 64 MiB, per MiB, beside a plain libcsv parse of
// the same text with its own allocator (the baseline). Then hostile files
// against the import budgets, and a 10,000-row CSV export.
#include <benchmark/benchmark.h>
#include <csv.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "book.hpp"
#include "devtools/import.hpp"
#include "devtools/kdbx.hpp"
#include "hostile_imports.hpp"
#include "peak_memory.hpp"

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


// ---- hostile files against the budgets ----
//
// Small files that would unpack into millions of values, cells or elements:
// the time to refuse (or, before the budgets, to read) each, and the most
// resident memory it added (peak_MiB).

std::string many_fields_kdbx(std::size_t fields) {
    devtools::kdbx::Database db = devtools::kdbx::Database::create("root");
    auto& e = db.root.add_entry();
    for (std::size_t i = 0; i < fields; ++i) e.fields.push_back({fmt::format("f{}", i), {}, false});
    auto bytes = devtools::kdbx::write(db, "bench", {64 * 1024, 1, 1, 0x13}).value();
    return std::string(bytes.begin(), bytes.end());
}

struct Hostile {
    const char* name;
    Source source;
    std::string file;
};

const std::vector<Hostile>& hostile_files() {
    static const std::vector<Hostile> files = {
        {"1pux, 24 MiB of []", Source::one_password1pux,
         testing::zip_of({{"export.data", "{\"accounts\":[" + testing::repeated("[]", 8 << 20) + "]}"}})},
        {"Bitwarden JSON, 24 MiB of []", Source::bitwarden_json, "{\"items\":[" + testing::repeated("[]", 8 << 20) + "]}"},
        {"CSV, a record of 24 MiB of commas", Source::one_password_csv,
         "title,password\nx," + std::string(24 << 20, ',')},
        {"KDBX, 750,000 empty fields", Source::kdbx, many_fields_kdbx(750'000)},
    };
    return files;
}

void BM_HostileFile(benchmark::State& state) {
    const Hostile& h = hostile_files()[static_cast<std::size_t>(state.range(0))];
    std::optional<crypto::SecretString> password;
    if (h.source == Source::kdbx) password.emplace("bench");
    std::size_t peak = 0;
    std::string outcome;
    for (auto _ : state) {
        auto grew = testing::peak_growth([&] {
            auto r = parse_with(h.source, {reinterpret_cast<const std::uint8_t*>(h.file.data()), h.file.size()},
                                password);
            outcome = r ? fmt::format("read, {} items", r->items.size()) : r.error().message();
        });
        peak = std::max(peak, grew.value_or(0));
    }
    state.SetLabel(fmt::format("{} ({} KiB): {}", h.name, h.file.size() >> 10, outcome));
    state.counters["peak_MiB"] = static_cast<double>(peak) / (1 << 20);
}
BENCHMARK(BM_HostileFile)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->Iterations(1);

// A 10,000-row CSV export: the cost of counting its cells.
void BM_CsvExport(benchmark::State& state) {
    std::string text = "Title,Url,Username,Password,OTPAuth,Favorite,Archived,Tags,Notes\n";
    for (int i = 0; i < 10000; ++i)
        text += fmt::format("Site {0},https://site{0}.example.com,user{0},pw-{0}-0123456789,,false,false,web,"
                            "\"note {0}\nsecond line\"\n",
                            i);
    for (auto _ : state) benchmark::DoNotOptimize(csv_rows(text));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_CsvExport)->Unit(benchmark::kMillisecond);

}  // namespace
