// Look-alike detection of one page against a book of 2,000 logins, beside
// finding the logins of the same page on the same book as the baseline: the
// detection walks the book once more and compares every saved site, and is
// meant to stay within ten times the baseline.
#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <chrono>

#include "autofill/logins.hpp"
#include "book.hpp"
#include "phishing.hpp"
#include "spread_book.hpp"
#include "timing.hpp"

using namespace tb;
using namespace tb::secrets;

namespace {

constexpr int login_count = 2000;
constexpr int vault_count = 4;
const Time t0 = Time::from_unix(1'700'000'000);

// Plain, subdomain, second-level suffix, IDN, private-section and app
// addresses; no login is on the page's own site, so both walks go through
// the whole book.
std::string address(int i) {
    switch (i % 6) {
        case 0: return fmt::format("https://shop{}.com/login", i);
        case 1: return fmt::format("https://login.bank{}.co.uk", i);
        case 2: return fmt::format("https://b\u00fccher{}.de, https://www.mail{}.org", i, i);
        case 3: return fmt::format("https://user{}.github.io", i);
        case 4: return fmt::format("http://intranet{}:8080", i);
        default: return fmt::format("androidapp://com.example.app{}", i);
    }
}

const SecretsBook& book() {
    static const SecretsBook built = [] {
        bench::SpreadBook b(vault_count, t0);
        for (int i = 0; i < login_count; ++i) {
            SecretItem item = SecretItem::make(fmt::format("pw-{}", i), FixedClock(t0.plus_secs(i)));
            item.id = ItemId::random();
            item.kind = ItemKind::password;
            item.url = address(i);
            b.put(i, fmt::format("Login {:04}", i), std::move(item));
        }
        return std::move(b.book);
    }();
    return built;
}

// One edit away from a saved shop: a typo, so no early stop.
constexpr std::string_view page = "https://shop1020x.com/checkout";

void BM_FindLogins(benchmark::State& state) {
    const auto& b = book();
    for (auto _ : state) benchmark::DoNotOptimize(autofill::find_logins(b, page));
}
BENCHMARK(BM_FindLogins)->Unit(benchmark::kMillisecond);

using tb::bench::seconds_for;

// "ratio": the time of one detection over one find_logins, both measured
// here, back to back.
void BM_Lookalike(benchmark::State& state) {
    const auto& b = book();
    auto found = phishing::lookalike(b, page);
    if (!found || found->reason != phishing::Reason::typo) state.SkipWithError("the page should be a typo");
    for (auto _ : state) benchmark::DoNotOptimize(phishing::lookalike(b, page));
    double base = seconds_for(20, [&] { benchmark::DoNotOptimize(autofill::find_logins(b, page)); });
    double mine = seconds_for(20, [&] { benchmark::DoNotOptimize(phishing::lookalike(b, page)); });
    state.counters["ratio"] = mine / base;
}
BENCHMARK(BM_Lookalike)->Unit(benchmark::kMillisecond);

}  // namespace
