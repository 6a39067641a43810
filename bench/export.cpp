// Opening a password-protected export at the settings exports are written
// with and at the most a file may ask for (1 GiB, 20 passes, 8 lanes: what a
// hostile envelope can cost), each beside a bare Argon2id run at the same
// settings, so the reading and opening around the derivation show as the
// difference.
#include <benchmark/benchmark.h>

#include <argon2.h>

#include <map>
#include <tuple>

#include <fmt/format.h>

#include "b64.hpp"
#include "devtools/export.hpp"
#include "record_codec.hpp"

namespace {

using namespace tb;
using namespace tb::devtools::exports;

constexpr std::string_view password = "bench password";

VaultExport document() {
    VaultExport doc;
    doc.exported_at = Time::from_unix(1'770'000'000);
    for (int v = 0; v < 5; ++v) {
        ExportVault& vault = doc.vaults.emplace_back();
        vault.name = fmt::format("Vault {}", v);
        for (int i = 0; i < 200; ++i) {
            auto item = secrets::SecretItem::make(fmt::format("pw-{}-{}-0123456789abcdef", v, i));
            item.kind = secrets::ItemKind::password;
            item.username = fmt::format("user{}@example.com", i);
            item.url = fmt::format("https://site{}.example.com/login", i);
            item.note = "Some notes about this item,\nover two lines.";
            vault.items.emplace(fmt::format("Item {}", i), std::move(item));
        }
    }
    return doc;
}

using Settings = std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>;

Settings settings_of(const benchmark::State& state) {
    return {static_cast<std::uint32_t>(state.range(0)), static_cast<std::uint32_t>(state.range(1)),
            static_cast<std::uint32_t>(state.range(2))};
}

const crypto::Bytes salt(16, 0x5a);

// An envelope laid out as the writer does, at the given settings.
const std::string& envelope(Settings s) {
    static std::map<Settings, std::string> made;
    auto it = made.find(s);
    if (it != made.end()) return it->second;
    const auto [m, t, p] = s;
    Key32 key = password_key(password, salt, m, t, p).value();
    json::Out plain;
    json::write_text(plain, document());
    Envelope env{std::string(envelope_format), document_version, Kdf{"argon2id", m, t, p, b64::enc(salt)},
                 b64::enc(crypto::seal(key, plain.view(), envelope_aad))};
    return made.emplace(s, json::to_text(env)).first->second;
}

void BM_Decrypt(benchmark::State& state) {
    const std::string& text = envelope(settings_of(state));
    for (auto _ : state) {
        auto doc = decrypt(crypto::BytesView(text), password);
        if (!doc) state.SkipWithError(doc.error().text().c_str());
        benchmark::DoNotOptimize(doc);
    }
}

void BM_BareArgon2id(benchmark::State& state) {
    const auto [m, t, p] = settings_of(state);
    std::uint8_t out[32];
    for (auto _ : state) {
        int rc = argon2id_hash_raw(t, m, p, password.data(), password.size(), salt.data(), salt.size(), out, sizeof out);
        if (rc != ARGON2_OK) state.SkipWithError(argon2_error_message(rc));
        benchmark::DoNotOptimize(out);
    }
}

// Lanes run on threads of their own: wall time is what a user waits.
BENCHMARK(BM_BareArgon2id)->Args({write_m_kib, write_t, write_p})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Decrypt)->Args({write_m_kib, write_t, write_p})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BareArgon2id)->Args({max_m_kib, max_t, max_p})->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_Decrypt)->Args({max_m_kib, max_t, max_p})->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

}  // namespace
