// The Bitwarden JSON reader on generated exports of 10,000 and 100,000
// items, beside parsing the same text with nlohmann-json alone: both should
// grow linearly, the reader a small factor above the bare parse.
#include <benchmark/benchmark.h>

#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "devtools/import.hpp"

namespace {

using namespace tb::devtools::import;

// Builds a synthetic export text and times turning it into an ImportSet, then parsing it into a
// bare JSON tree. Both benchmarks call this before their loops, so building the text is not timed,
// and the same n gives the same text. Both also report the same item and byte counts, which makes
// their fits and rates comparable.
std::string generated(std::size_t n) {
    std::string out = R"({"encrypted":false,"folders":[)";
    for (std::size_t f = 0; f < 100; ++f)
        out += fmt::format(R"({}{{"id":"folder-{}","name":"Folder {}"}})", f ? "," : "", f, f);
    out += R"(],"collections":[{"id":"c","name":"Team"}],"items":[)";
    for (std::size_t i = 0; i < n; ++i) {
        if (i) out += ',';
        // Half the items are logins, a quarter notes and a quarter cards: 10,000 items give 5,000,
        // 2,500 and 2,500.
        switch (i % 4) {
        case 0:
        case 1:
            // Doubled braces come out of fmt as single ones. Item 105 is a login, as 105 % 4 is 1,
            // and goes in folder-5.
            out += fmt::format(
                R"({{"id":"i{0}","type":1,"name":"Login {0}","folderId":"folder-{1}","notes":"note {0}",)"
                R"("revisionDate":"2024-03-01T10:00:00.000Z","deletedDate":null,)"
                R"("fields":[{{"name":"PIN","value":"{0}","type":1}}],)"
                R"("login":{{"username":"user{0}","password":"pw-{0}-0123456789","totp":"JBSWY3DPEHPK3PXP",)"
                R"("uris":[{{"uri":"https://site{0}.example/login"}}]}}}})",
                i, i % 100);
            break;
        case 2:
            // In a raw string the \n stays a backslash and an n, which JSON reads as an escaped
            // newline; a real line break there would be invalid JSON.
            out += fmt::format(R"({{"id":"i{0}","type":2,"name":"Note {0}","collectionIds":["c"],)"
                               R"("notes":"line one\nline two {0}","revisionDate":"2024-03-01T10:00:00Z"}})",
                               i);
            break;
        default:
            out += fmt::format(R"({{"id":"i{0}","type":3,"name":"Card {0}","card":{{"cardholderName":"A {0}",)"
                               R"("brand":"Visa","number":"4111111111111111","expMonth":"7","expYear":"2030",)"
                               R"("code":"123"}}}})",
                               i);
        }
    }
    out += "]}";
    return out;
}

void BM_BitwardenJson(benchmark::State& state) {
    const std::string text = generated(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        // A fresh set per pass keeps items from piling up across iterations. Freeing it is part of
        // the measured time, as freeing the document is in the baseline.
        ImportSet set;
        auto ok = bitwarden_json(text, set);
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(set.items.data());
    }
    state.SetComplexityN(state.range(0));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_BitwardenJson)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

// The baseline: the same text through nlohmann-json alone.
void BM_BareJsonParse(benchmark::State& state) {
    const std::string text = generated(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        auto doc = nlohmann::json::parse(text);
        benchmark::DoNotOptimize(doc.size());
    }
    state.SetComplexityN(state.range(0));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_BareJsonParse)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

}  // namespace
