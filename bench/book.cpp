// Sealing and opening a large book: 100 vaults of 1,000 items, each item
// with 20 kept versions, as an upload and a download would see it.
#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include "book.hpp"
#include "record_codec.hpp"

using namespace tb;
using namespace tb::secrets;

namespace {

// The fixture builds the whole book once and seals every vault into a manifest and a slot, so
// opening has input ready without sealing in its loop. Sealing starts from the plain book each
// time and discards the result. Both benchmarks report their rate against the same count of plain
// JSON bytes, which makes them comparable.
constexpr int vaults = 100;
constexpr int items_per_vault = 1'000;
constexpr int versions_per_item = 20;

struct Fixture {
    SecretsBook book;
    // Random for each run, and kept with the sealed data because only this key opens those
    // manifests.
    Key32 manifest_key = Key32::random();
    struct Sealed {
        ProjectId vault;
        EnvId env;
        crypto::Bytes manifest;
        crypto::Bytes slot;
    };
    std::vector<Sealed> sealed;
    std::size_t plain_bytes = 0;
};

SecretItem make_item(int vault, int item, int version) {
    // The three numbers are written in hex with 8, 4 and 2 digits, so version 20 ends in 14. Times
    // leave 100 seconds per item: item 3 at version 20 is at +320, before item 4 starts at +400.
    SecretItem it = SecretItem::make(fmt::format("sk_live_{:08x}{:04x}{:02x}_value", vault, item, version),
                                     FixedClock(Time::from_unix(1'700'000'000 + item * 100 + version)));
    it.kind = ItemKind::password;
    it.id = ItemId::random();
    it.username = fmt::format("user{}@example.com", item);
    it.url = "https://example.com/login";
    return it;
}

const Fixture& fixture() {
    static const Fixture f = [] {
        Fixture f;
        for (int v = 0; v < vaults; ++v) {
            auto id = f.book.create_vault(fmt::format("Vault {}", v)).value();
            Project& p = f.book.projects.at(id);
            auto env = p.store().value();
            EnvData& data = p.env_data_mut(env);
            auto& archive = p.manifest.archive[env];
            for (int i = 0; i < items_per_vault; ++i) {
                auto name = fmt::format("ITEM_{:04}", i);
                // The current value is version 20 and the kept ones run from 19 down to 0, newest
                // first. That makes 21 records per item and 2.1 million in the book.
                data.items.emplace(name, make_item(v, i, versions_per_item));
                auto& kept = archive[name].versions;
                for (int k = versions_per_item - 1; k >= 0; --k) kept.push_back(make_item(v, i, k));
            }
            auto slot_key = p.manifest.envs.at(env).current_key().value();
            // Sealing comes after the item loop, since the manifest carries the archive filled
            // there.
            f.sealed.push_back({id, env, Manifest::seal(p.manifest, f.manifest_key),
                                EnvData::seal(data, slot_key, id, env, 1)});
            // Counts the text before sealing, so the rate does not depend on what sealing adds or
            // saves.
            f.plain_bytes += json::to_text(p.manifest).size() + json::to_text(data).size();
        }
        return f;
    }();
    return f;
}

void BM_SealBook(benchmark::State& state) {
    const auto& f = fixture();
    for (auto _ : state) {
        for (const auto& [id, p] : f.book.projects) {
            auto env = p.store().value();
            auto slot_key = p.manifest.envs.at(env).current_key().value();
            benchmark::DoNotOptimize(Manifest::seal(p.manifest, f.manifest_key));
            benchmark::DoNotOptimize(EnvData::seal(p.envs.at(env), slot_key, id, env, 1));
        }
    }
    state.SetLabel("9.6 s before the record layer was rebuilt");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.plain_bytes));
}
BENCHMARK(BM_SealBook)->Unit(benchmark::kMillisecond);

void BM_OpenBook(benchmark::State& state) {
    const auto& f = fixture();
    for (auto _ : state) {
        for (const auto& s : f.sealed) {
            // The manifest has to be opened first, because the key of the slot is inside it.
            auto manifest = Manifest::open(f.manifest_key, s.vault, s.manifest);
            if (!manifest) {
                state.SkipWithError(manifest.error().text().c_str());
                return;
            }
            auto key = manifest->envs.at(s.env).current_key().value();
            // Takes the same vault, environment and number 1 that the fixture gave to seal().
            auto slot = EnvData::open(key, s.vault, s.env, 1, s.slot);
            if (!slot) {
                state.SkipWithError(slot.error().text().c_str());
                return;
            }
            benchmark::DoNotOptimize(slot->items.size());
        }
    }
    state.SetLabel("13.8 s before the record layer was rebuilt, 2.2 s with the full-size token list");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.plain_bytes));
}
BENCHMARK(BM_OpenBook)->Unit(benchmark::kMillisecond);

}  // namespace
