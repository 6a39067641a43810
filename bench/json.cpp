// Reading and writing records against the JSON libraries underneath, on the
// same texts in the same run: a 4 MB slot of 20,000 items and a 40 MB book
// (a manifest keeping 200,000 item versions). Reading is compared with
// boost::json::parse of the text, writing with nlohmann's dump() of the
// equivalent tree. The error path reads the slot with one member missing.
// Counters: bytes per second, and the peak heap held while reading as a
// multiple of the text (the labels give the figures before the token list
// and the item record were made compact).
#include <benchmark/benchmark.h>

#include <fmt/format.h>
#include <malloc.h>

#include <atomic>
#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>
#include <cstdlib>
#include <new>

#include "book.hpp"
#include "record_codec.hpp"

using namespace tb;
using namespace tb::secrets;

namespace {

std::atomic<std::size_t> live{0}, peak{0};

void counted(void* p) {
    if (!p) return;
    std::size_t now = live.fetch_add(malloc_usable_size(p)) + malloc_usable_size(p);
    std::size_t top = peak.load();
    while (now > top && !peak.compare_exchange_weak(top, now)) {
    }
}

}  // namespace

void* operator new(std::size_t n) {
    void* p = std::malloc(n ? n : 1);
    if (!p) throw std::bad_alloc();
    counted(p);
    return p;
}
void operator delete(void* p) noexcept {
    if (p) live.fetch_sub(malloc_usable_size(p));
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }

namespace {

SecretItem make_item(int item, int version) {
    SecretItem it = SecretItem::make(fmt::format("sk_live_{:08x}{:02x}_value\"quoted\"", item, version),
                                     FixedClock(Time::from_unix(1'700'000'000 + item * 100 + version, 250'000'000)));
    it.kind = ItemKind::password;
    it.id = ItemId::random();
    it.username = fmt::format("user{}@example.com", item);
    it.url = "https://example.com/login";
    it.note = "a note with some words in it, and a line\nbreak";
    return it;
}

struct Texts {
    EnvData slot;
    Manifest book;
    std::string slot_text, book_text, slot_broken;
};

const Texts& texts() {
    static const Texts t = [] {
        Texts t;
        t.slot.project_name = "bench";
        t.slot.env_name = "default";
        for (int i = 0; i < 20'000; ++i) t.slot.items.emplace(fmt::format("ITEM_{:05}", i), make_item(i, 0));
        t.slot_text = json::to_text(t.slot);
        t.book.id = ProjectId::random();
        t.book.name = "book";
        auto env = EnvId::random();
        auto& kept = t.book.archive[env];
        for (int i = 0; i < 10'000; ++i) {
            auto& versions = kept[fmt::format("ITEM_{:05}", i)].versions;
            for (int k = 19; k >= 0; --k) versions.push_back(make_item(i, k));
        }
        t.book_text = json::to_text(t.book);
        // The last item without its required "updated_at".
        t.slot_broken = t.slot_text;
        auto at = t.slot_broken.rfind(R"(,"updated_at":")");
        auto end = t.slot_broken.find('"', at + 15);
        t.slot_broken.erase(at, end + 1 - at);
        return t;
    }();
    return t;
}

// The most heap held at once while f runs, beyond what was held before.
template <class F>
std::size_t peak_of(F&& f) {
    std::size_t before = live.load();
    peak = before;
    f();
    return peak.load() - before;
}

template <class T>
void read_record(benchmark::State& state, const std::string& text, const char* before_figure) {
    std::size_t top = 0;
    for (auto _ : state) {
        top = std::max(top, peak_of([&] {
                           auto r = json::from_text<T>(text);
                           benchmark::DoNotOptimize(r);
                           if (!r) state.SkipWithError("read failed");
                       }));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
    state.counters["peak_x_text"] = static_cast<double>(top) / static_cast<double>(text.size());
    state.SetLabel(before_figure);
}

void boost_parse(benchmark::State& state, const std::string& text) {
    std::size_t top = 0;
    for (auto _ : state) {
        top = std::max(top, peak_of([&] {
                           auto v = boost::json::parse(text);
                           benchmark::DoNotOptimize(v);
                       }));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
    state.counters["peak_x_text"] = static_cast<double>(top) / static_cast<double>(text.size());
}

template <class T>
void write_record(benchmark::State& state, const T& record, std::size_t size) {
    // One reused wiping buffer, as sealing writes.
    json::Out out;
    for (auto _ : state) {
        out.clear();
        json::write_text(out, record);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

void nlohmann_dump(benchmark::State& state, const std::string& text) {
    auto tree = json::parse(text).value();
    for (auto _ : state) {
        auto out = tree.dump();
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_SlotRead(benchmark::State& s) { read_record<EnvData>(s, texts().slot_text, "peak 6.15x with 24-byte tokens and full-size items"); }
void BM_SlotBoostParse(benchmark::State& s) { boost_parse(s, texts().slot_text); }
void BM_SlotWrite(benchmark::State& s) { write_record(s, texts().slot, texts().slot_text.size()); }
void BM_SlotNlohmannDump(benchmark::State& s) { nlohmann_dump(s, texts().slot_text); }
void BM_BookRead(benchmark::State& s) { read_record<Manifest>(s, texts().book_text, "peak 7.92x with 24-byte tokens and full-size items"); }
void BM_BookBoostParse(benchmark::State& s) { boost_parse(s, texts().book_text); }
void BM_BookWrite(benchmark::State& s) { write_record(s, texts().book, texts().book_text.size()); }
void BM_BookNlohmannDump(benchmark::State& s) { nlohmann_dump(s, texts().book_text); }

// A reply missing one member, with its place reported.
void BM_SlotMissingMember(benchmark::State& state) {
    const auto& text = texts().slot_broken;
    for (auto _ : state) {
        auto r = json::from_body<EnvData>(text);
        benchmark::DoNotOptimize(r);
        if (r) state.SkipWithError("the broken text was read");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
void BM_SlotWholeBody(benchmark::State& state) {
    const auto& text = texts().slot_text;
    for (auto _ : state) {
        auto r = json::from_body<EnvData>(text);
        benchmark::DoNotOptimize(r);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// Where the peak of a read comes from: the token list alone (built and
// dropped), and the records left once the read is done.
template <class T>
void read_parts(benchmark::State& state, const std::string& text) {
    std::size_t tape = 0, records = 0;
    for (auto _ : state) {
        tape = std::max(tape, peak_of([&] {
                            auto t = json::Tape::read(text);
                            benchmark::DoNotOptimize(t);
                        }));
        std::size_t before = live.load();
        auto r = json::from_text<T>(text);
        benchmark::DoNotOptimize(r);
        records = std::max(records, live.load() - before);
    }
    auto n = static_cast<double>(text.size());
    state.counters["tape_x_text"] = static_cast<double>(tape) / n;
    state.counters["records_x_text"] = static_cast<double>(records) / n;
}
void BM_SlotReadParts(benchmark::State& s) { read_parts<EnvData>(s, texts().slot_text); }
void BM_BookReadParts(benchmark::State& s) { read_parts<Manifest>(s, texts().book_text); }

}  // namespace

BENCHMARK(BM_SlotRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SlotBoostParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SlotWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SlotNlohmannDump)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SlotWholeBody)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SlotMissingMember)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BookRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BookBoostParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BookWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BookNlohmannDump)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SlotReadParts)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_BookReadParts)->Unit(benchmark::kMillisecond)->Iterations(3);
