// The audit of a book of 5,000 password items, beside rating the same 5,000
// passwords with the same user inputs as the baseline: the strength calls
// are most of an audit, and the rest (the walk, address parsing, the site
// lookups, reuse grouping, expiring documents) is meant to keep the audit
// within 1.5 times the baseline.
#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <chrono>

#include "audit.hpp"
#include "book.hpp"
#include "passgen.hpp"
#include "spread_book.hpp"
#include "url.hpp"
#include "timing.hpp"

using namespace tb;
using namespace tb::secrets;

namespace {

constexpr int item_count = 5000;
constexpr int vault_count = 5;
const Time t0 = Time::from_unix(1'700'000'000);

// Listed sites, plain http to public and local hosts, no address; one
// password in ten is used twice and one in seven is a common word.
SecretItem login(int i) {
    std::string value = i % 7 == 0 ? fmt::format("summer{}", i % 100)
                                   : fmt::format("Qx{}-vL{}#mT{}", i % 4500, i * 31 % 997, i % 13);
    SecretItem item = SecretItem::make(std::move(value), FixedClock(t0));
    item.id = ItemId::random();
    item.kind = ItemKind::password;
    item.username = fmt::format("user{}@mail{}.example", i, i % 50);
    switch (i % 4) {
        case 0: item.url = fmt::format("https://login{}.github.com/session", i); break;
        case 1: item.url = fmt::format("http://shop{}.example.com/", i); break;
        case 2: item.url = fmt::format("http://192.168.{}.1/", i % 250); break;
        default: break;
    }
    return item;
}

const SecretsBook& book() {
    static const SecretsBook built = [] {
        bench::SpreadBook b(vault_count, t0);
        for (int i = 0; i < item_count; ++i) b.put(i, fmt::format("Login {:04}", i), login(i));
        return std::move(b.book);
    }();
    return built;
}

struct Rated {
    std::string password;
    std::vector<std::string> inputs;
};

// The same passwords with the same inputs the audit gives the estimator.
const std::vector<Rated>& rated() {
    static const std::vector<Rated> all = [] {
        std::vector<Rated> out;
        for (const auto& [id, project] : book().projects)
            for (const auto& [env, data] : project.envs)
                for (const auto& [name, item] : data.items) {
                    Rated r{std::string(item.value.view()), {name}};
                    if (item.username) {
                        r.inputs.push_back(*item.username);
                        r.inputs.push_back(item.username->substr(0, item.username->find('@')));
                    }
                    if (item.url)
                        if (auto u = url::Url::parse(*item.url); u && u->host) {
                            std::string_view rest = *u->host;
                            for (;;) {
                                auto dot = rest.find('.');
                                r.inputs.emplace_back(rest.substr(0, dot));
                                if (dot == std::string_view::npos) break;
                                rest.remove_prefix(dot + 1);
                            }
                        }
                    out.push_back(std::move(r));
                }
        return out;
    }();
    return all;
}

void rate_all() {
    for (const auto& r : rated()) benchmark::DoNotOptimize(passgen::strength(r.password, r.inputs));
}

void BM_Strength(benchmark::State& state) {
    for (auto _ : state) rate_all();
}
BENCHMARK(BM_Strength)->Unit(benchmark::kMillisecond);

using tb::bench::seconds_for;

// "ratio": one audit over one round of the strength calls, both measured
// here, back to back.
void BM_Audit(benchmark::State& state) {
    const auto& b = book();
    FixedClock clock(t0);
    if (audit::collect(b).size() != static_cast<std::size_t>(item_count)) state.SkipWithError("every item is audited");
    for (auto _ : state) benchmark::DoNotOptimize(audit::audit(b, clock));
    double base = seconds_for(3, rate_all);
    double mine = seconds_for(3, [&] { benchmark::DoNotOptimize(audit::audit(b, clock)); });
    state.counters["ratio"] = mine / base;
}
BENCHMARK(BM_Audit)->Unit(benchmark::kMillisecond);

}  // namespace
