// The front end's gateway on the fake core: commands one after another and
// many at once, against the fake's own cost as the baseline, and a 100 MiB
// whole-file read with its peak memory, against one plain copy.
#include <QCoreApplication>
#include <QCoroTask>
#include <benchmark/benchmark.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "core.hpp"
#include "fake_core.hpp"
#include "rss.hpp"

using tb::app::Core;
using tb::bench::reset_peak;
using tb::bench::rss;
using tb::testing::FakeCore;

namespace {

constexpr int in_a_row = 1000;
constexpr int at_once = 50;
constexpr qint64 big = 100LL * 1024 * 1024;

QCoro::Task<int> calls_in_a_row() {
    int ok = 0;
    const QString method = QStringLiteral("m");
    // Each call is awaited before the next one starts, so the loop measures the full round trip a
    // thousand times.
    for (int i = 0; i < in_a_row; ++i) {
        auto r = co_await Core::call(method);
        ok += r.has_value();
    }
    co_return ok;
}

// QCoro tasks start when they are created, so all the calls are under way before the first is
// awaited. Awaiting them in order then costs about as much as the slowest, not the sum.
QCoro::Task<int> calls_at_once() {
    std::vector<QCoro::Task<tb::app::Expected<QJsonValue>>> tasks;
    for (int i = 0; i < at_once; ++i) tasks.push_back(Core::call(QStringLiteral("m"), {{"i", i}}));
    int ok = 0;
    for (auto& t : tasks) {
        auto r = co_await t;
        ok += r.has_value();
    }
    co_return ok;
}

void BM_FakeCallDirect(benchmark::State& state) {
    FakeCore fake;
    fake.fallback("m", FakeCore::Reply::ok());
    const auto& core = tb::app::core_functions();
    // Calls the core's function table directly, with no coroutine or JSON parsing on this side.
    // Each reply is handed back to the core's own free.
    for (auto _ : state)
        for (int i = 0; i < in_a_row; ++i) core.free(core.call(R"({"method":"m","params":{}})"));
    state.counters["calls"] = in_a_row;
}
BENCHMARK(BM_FakeCallDirect)->Unit(benchmark::kMillisecond);

void BM_CallsInARow(benchmark::State& state) {
    FakeCore fake;
    fake.fallback("m", FakeCore::Reply::ok());
    for (auto _ : state) {
        if (QCoro::waitFor(calls_in_a_row()) != in_a_row) state.SkipWithError("a call failed");
    }
    state.counters["calls"] = in_a_row;
    // The inverted rate is elapsed seconds divided by this value, which makes it microseconds per
    // call. One iteration of 20 ms gives 0.02 / 0.001 = 20.
    state.counters["per_call_us"] = benchmark::Counter(double(in_a_row) * 1e-6 * state.iterations(),
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
// Wall time is used because CPU time would leave out any waiting for replies.
BENCHMARK(BM_CallsInARow)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CallsAtOnce(benchmark::State& state) {
    FakeCore fake;
    fake.fallback("m", FakeCore::Reply::ok());
    // Gives each parameter value its own reply, so the calls are distinct requests.
    for (int i = 0; i < at_once; ++i) fake.replyFor("m", QJsonObject{{"i", i}}, FakeCore::Reply::ok(i));
    for (auto _ : state) {
        if (QCoro::waitFor(calls_at_once()) != at_once) state.SkipWithError("a call failed");
    }
    state.counters["calls"] = at_once;
}
BENCHMARK(BM_CallsAtOnce)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CopyBaseline100MiB(benchmark::State& state) {
    QByteArray source(big, 'x');
    for (auto _ : state) {
        reset_peak();
        auto before = rss().first;
        QByteArray copy;
        // Reserving first gives copy a buffer of its own, so append really copies the bytes. A
        // plain assignment would only share the source's data and add almost no memory.
        copy.reserve(big);
        copy.append(source);
        benchmark::DoNotOptimize(copy.data());
        // Measured while copy is alive. The counter is overwritten in each iteration, so the last
        // one is reported.
        state.counters["peak_extra_MiB"] = double(rss().second - before) / (1024 * 1024);
    }
    state.SetBytesProcessed(state.iterations() * big);
}
BENCHMARK(BM_CopyBaseline100MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReadAll100MiB(benchmark::State& state) {
    FakeCore fake;
    // The announced length must equal the size of the file registered below. A double holds
    // 104,857,600 exactly.
    fake.fallback("file_len", FakeCore::Reply::ok(double(big)));
    fake.file("b", "f", QByteArray(big, 'x'));
    for (auto _ : state) {
        reset_peak();
        // The fake's file is already resident here, so the difference shows what the read itself
        // adds, comparable with the plain copy above.
        auto before = rss().first;
        auto bytes = QCoro::waitFor(Core::readAll("b", "f"));
        // The size is checked as well as success, so a short read can't pass as a fast one.
        if (!bytes || bytes->size() != big) state.SkipWithError("the read failed");
        state.counters["peak_extra_MiB"] = double(rss().second - before) / (1024 * 1024);
    }
    state.SetBytesProcessed(state.iterations() * big);
}
BENCHMARK(BM_ReadAll100MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
}
