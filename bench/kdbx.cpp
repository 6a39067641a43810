// Reading and writing a 10,000-entry KeePass database, beside keepassxc-cli
// listing the same file (its start-up timed alone with --version). The key
// derivation is Argon2id at its smallest, so parsing dominates.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <fmt/format.h>

#include "devtools/kdbx.hpp"

namespace {

using namespace tb::devtools::kdbx;
namespace fs = std::filesystem;

constexpr std::string_view password = "bench password";
constexpr Argon2Settings quick{64 * 1024, 1, 1, 0x13};

// Makes 20 groups of 500 entries, 10,000 in all. Group 3, entry 7 gets the title "Entry 7 of group
// 3" and a password starting "pw-3-7-", while its user name and URL depend on the entry number
// alone and so recur in all 20 groups.
Database generated() {
    Database db = Database::create("tambrel");
    db.meta.generator = "tambrel";
    for (int g = 0; g < 20; ++g) {
        Group& group = db.root.add_group(fmt::format("Group {}", g));
        for (int i = 0; i < 500; ++i) {
            Entry& e = group.add_entry();
            e.set("Title", fmt::format("Entry {} of group {}", i, g));
            e.set("UserName", fmt::format("user{}@example.com", i));
            e.set("Password", fmt::format("pw-{}-{}-0123456789abcdef", g, i), true);
            e.set("URL", fmt::format("https://site{}.example.com/login", i));
            e.set("Notes", "Some notes about this entry,\nover two lines.");
            e.set("otp", "otpauth://totp/?secret=JBFHX9CSUMMI2IFV", true);
            e.tags = {"bench"};
        }
    }
    return db;
}

// Built on the first call and kept for the whole run, so BM_Read and the file given to
// keepassxc-cli hold the same bytes.
const tb::crypto::Bytes& file() {
    static const auto bytes = write(generated(), password, quick).value();
    return bytes;
}

// Writes the database and its password file once per process; the process id in the folder name
// keeps runs at the same time apart.
fs::path on_disk() {
    static const fs::path dir = [] {
        auto d = fs::temp_directory_path() / fmt::format("tb-bench-kdbx-{}", ::getpid());
        fs::create_directories(d);
        const auto& f = file();
        // The temporary stream closes at the end of this statement, so the bytes are handed to the
        // system before another program opens the file.
        std::ofstream(d / "db.kdbx", std::ios::binary)
            .write(reinterpret_cast<const char*>(f.data()), static_cast<std::streamsize>(f.size()));
        std::ofstream(d / "pw") << password << "\n";
        return d;
    }();
    return dir;
}

void BM_Read(benchmark::State& state) {
    // Fetched ahead of the loop, so that generating and writing the database is not timed.
    const auto& f = file();
    for (auto _ : state) {
        auto db = open(f, password);
        if (!db) state.SkipWithError(db.error().message.c_str());
        benchmark::DoNotOptimize(db);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.size()));
}
BENCHMARK(BM_Read)->Unit(benchmark::kMillisecond);

void BM_Write(benchmark::State& state) {
    Database db = generated();
    for (auto _ : state) {
        auto bytes = write(db, password, quick);
        benchmark::DoNotOptimize(bytes);
    }
}
BENCHMARK(BM_Write)->Unit(benchmark::kMillisecond);

// Times whole runs of a command, including the start of the shell that std::system uses. The
// child's work shows in the wall time; the CPU time covers only this process.
void shell(benchmark::State& state, const std::string& command) {
    if (std::system("command -v keepassxc-cli >/dev/null 2>&1") != 0) {
        state.SkipWithError("keepassxc-cli is not installed");
        return;
    }
    for (auto _ : state)
        if (std::system(command.c_str()) != 0) state.SkipWithError("keepassxc-cli failed");
}

void BM_KeepassxcListing(benchmark::State& state) {
    // The files are made here, before the timed loop in shell() starts.
    auto d = on_disk();
    shell(state, fmt::format("keepassxc-cli ls -R -q '{}' < '{}' >/dev/null", (d / "db.kdbx").string(),
                             (d / "pw").string()));
}
BENCHMARK(BM_KeepassxcListing)->Unit(benchmark::kMillisecond);

void BM_KeepassxcStartup(benchmark::State& state) { shell(state, "keepassxc-cli --version >/dev/null"); }
BENCHMARK(BM_KeepassxcStartup)->Unit(benchmark::kMillisecond);

}  // namespace
