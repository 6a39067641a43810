// The AutoFill digest the front end asks for every 180 seconds, on a book of
// 10,000 logins and 1,000 passkeys, beside its steps in the same run:
// building the snapshot, writing its compact text, and hashing that text.
#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include "autofill/passkey.hpp"
#include "autofill/snapshot.hpp"
#include "record_codec.hpp"
#include "spread_book.hpp"

using namespace tb;
using namespace tb::secrets;

namespace {

// The book is built once, on the first call, and each benchmark asks for it before its timed loop.
// The digest is timed as a whole, and the other three benchmarks each time one step on input
// prepared outside their loops. Their times can therefore be set against that of the digest to see
// where it goes.
constexpr int login_count = 10'000;
constexpr int passkey_count = 1'000;
constexpr int vault_count = 4;
const Time t0 = Time::from_unix(1'700'000'000);

std::string address(int i) {
    // Four shapes in equal shares, 2,500 logins each; the second puts two addresses into one
    // field.
    switch (i % 4) {
        case 0: return fmt::format("https://shop{}.com/login", i);
        case 1: return fmt::format("https://login.bank{}.co.uk, https://www.bank{}.co.uk", i, i);
        case 2: return fmt::format("https://user{}.github.io", i);
        default: return fmt::format("androidapp://com.example.app{}", i);
    }
}

const SecretsBook& book() {
    static const SecretsBook built = [] {
        bench::SpreadBook b(vault_count, t0);
        const FixedClock clock(t0);
        for (int i = 0; i < login_count; ++i) {
            SecretItem item = SecretItem::make(fmt::format("pw-{}-Xk3!q", i), clock);
            item.id = ItemId::random();
            item.kind = ItemKind::password;
            item.username = fmt::format("user{}@example.com", i);
            item.url = address(i);
            // One login in five, 2,000 in all. As 4 and 5 share no factor, every address shape
            // gets some: logins 0, 5, 10 and 15 have shapes 0, 1, 2 and 3.
            if (i % 5 == 0) item.totp = crypto::SecretString("JBFHX9CSUMMI2IFV");
            b.put(i, fmt::format("Login {:05}", i), std::move(item));
        }
        for (int i = 0; i < passkey_count; ++i) {
            auto p = autofill::new_passkey(fmt::format("site{}.example", i), "Site", crypto::BytesView("user"),
                                           "ann", "Ann", clock);
            // Made with an empty value, which is then filled with the passkey's record as text.
            SecretItem item = SecretItem::make("", clock);
            item.id = ItemId::random();
            item.kind = ItemKind::passkey;
            json::write_text(item.value, p);
            b.put(i, p.item_name(), std::move(item));
        }
        // A member of a local is not moved on return by itself; without the move the whole book
        // would be copied.
        return std::move(b.book);
    }();
    return built;
}

void BM_SnapshotDigest(benchmark::State& state) {
    const SecretsBook& b = book();
    for (auto _ : state) benchmark::DoNotOptimize(autofill::snapshot_digest(b));
}
BENCHMARK(BM_SnapshotDigest)->Unit(benchmark::kMillisecond);

void BM_Snapshot(benchmark::State& state) {
    const SecretsBook& b = book();
    // A fixed clock, so every pass is given the same time.
    const FixedClock clock(Time{});
    for (auto _ : state) benchmark::DoNotOptimize(autofill::snapshot(b, clock));
}
BENCHMARK(BM_Snapshot)->Unit(benchmark::kMillisecond);

void BM_SnapshotText(benchmark::State& state) {
    const auto s = autofill::snapshot(book(), FixedClock(Time{}));
    for (auto _ : state) {
        // A new buffer for each pass, so the text does not pile up and the buffer's growth is part
        // of the time.
        json::Out out;
        json::write_text(out, s);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_SnapshotText)->Unit(benchmark::kMillisecond);

void BM_Sha256OfText(benchmark::State& state) {
    json::Out text;
    json::write_text(text, autofill::snapshot(book(), FixedClock(Time{})));
    // The size of the hashed text, needed to turn the time into a rate.
    state.counters["text_bytes"] = static_cast<double>(text.size());
    for (auto _ : state) benchmark::DoNotOptimize(crypto::sha256(text.view()));
}
BENCHMARK(BM_Sha256OfText)->Unit(benchmark::kMillisecond);

}  // namespace
