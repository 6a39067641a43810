// The secret scanner over a generated 50 MB tree with 1,000 vault values,
// beside pcre2grep (pcre2-utils) running the same 23 patterns over the same
// tree as a child process in the same run; and a line just over the length
// limit, which should cost no pattern work at all.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include <fmt/format.h>

#include "book.hpp"
#include "devtools/scan.hpp"

using namespace tb;
using namespace tb::devtools::scan;
namespace fs = std::filesystem;

namespace {

constexpr std::size_t tree_bytes = 50u << 20;
constexpr std::size_t file_bytes = 100u << 10;
constexpr int vault_values = 1000;

std::string mixed(std::size_t n, std::size_t seed) {
    static constexpr std::string_view alphabet = "Ab3Cd5Ef7Gh9Jk2Mn4Pq6Rs8Tu0Vw1XyZ";
    std::string out;
    std::uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
    for (std::size_t i = 0; i < n; ++i) {
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        out += alphabet[x % alphabet.size()];
    }
    return out;
}

// Code-like lines, now and then a token or a stored value; the token texts
// are put together from pieces.
std::string line(std::size_t i) {
    switch (i % 50) {
        case 7: return fmt::format("GITHUB = \"{}{}{}\"", "gh", "p_", mixed(36, i));
        case 19: return fmt::format("url = \"postgres://app:{}@db.internal/app\"", mixed(12, i));
        case 31: return fmt::format("value = \"{}\"", mixed(20, i % vault_values));  // a vault value
        case 43: return fmt::format("api_token: {}", mixed(24, i));
        default:
            return fmt::format("    let result_{} = compute(input[{}], options.threshold) + offset; // step {}", i % 97,
                               i % 13, i);
    }
}

// Removed when the program ends.
struct Tree {
    fs::path dir;
    ~Tree() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

const fs::path& tree() {
    static const Tree built{[] {
        fs::path dir = fs::temp_directory_path() / fmt::format("tb-bench-scan-{}", ::getpid());
        fs::remove_all(dir);
        std::size_t written = 0, n = 0;
        for (int f = 0; written < tree_bytes; ++f) {
            fs::path p = dir / fmt::format("d{:02}", f % 20) / fmt::format("f{:04}.rs", f);
            fs::create_directories(p.parent_path());
            std::ofstream out(p, std::ios::binary);
            std::size_t size = 0;
            while (size < file_bytes) {
                std::string l = line(n++) + "\n";
                size += l.size();
                out << l;
            }
            written += size;
        }
        return dir;
    }()};
    return built.dir;
}

std::vector<std::string> files() {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(tree()))
        if (e.is_regular_file()) out.push_back(e.path().string());
    std::ranges::sort(out);
    return out;
}

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

const Scanner& scanner() {
    static const Scanner built = [] {
        secrets::SecretsBook book;
        auto vault = book.create_vault("Bench", FixedClock(Time::from_unix(1'700'000'000))).value();
        auto& p = book.projects.at(vault);
        auto& slot = p.env_data_mut(p.store().value());
        for (int i = 0; i < vault_values; ++i)
            slot.items.emplace(fmt::format("V{:04}", i), secrets::SecretItem::make(mixed(20, static_cast<std::size_t>(i))));
        return Scanner::make().with_vault(book);
    }();
    return built;
}

std::size_t tree_size() {
    std::size_t total = 0;
    for (const auto& f : files()) total += fs::file_size(f);
    return total;
}

void BM_ScanTree(benchmark::State& state) {
    const auto& s = scanner();
    auto list = files();
    std::size_t bytes = tree_size(), found = 0;
    for (auto _ : state) {
        found = 0;
        for (const auto& f : list) {
            std::string text = slurp(f);
            if (skip_path(f) || is_binary(text)) continue;
            found += s.scan_text(f, text).size();
        }
        benchmark::DoNotOptimize(found);
    }
    state.counters["findings"] = static_cast<double>(found);
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes) * state.iterations());
}
BENCHMARK(BM_ScanTree)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// The baseline: the same patterns in one pcre2grep run over the tree.
void BM_Pcre2grepTree(benchmark::State& state) {
    fs::path patterns = tree().parent_path() / fmt::format("tb-bench-scan-{}.pat", ::getpid());
    {
        std::ofstream out(patterns);
        for (const auto& r : scanner().rules) out << "(*UCP)" << r.source << "\n";
    }
    std::size_t bytes = tree_size();
    std::string command = fmt::format("pcre2grep -U -r -c -f '{}' '{}' > /dev/null", patterns.string(), tree().string());
    // pcre2grep stops at the first pattern that matches a line and applies no
    // filters, so it does less work per line than the scanner.
    for (auto _ : state) {
        int st = std::system(command.c_str());
        if (!WIFEXITED(st) || WEXITSTATUS(st) > 1) {
            state.SkipWithError("pcre2grep failed (is pcre2-utils installed?)");
            break;
        }
    }
    fs::remove(patterns);
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes) * state.iterations());
}
BENCHMARK(BM_Pcre2grepTree)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// 20,000 bytes are scanned, 20,001 are skipped before any pattern runs.
void BM_LongLine(benchmark::State& state) {
    std::string text = line(7);
    text += std::string(static_cast<std::size_t>(state.range(0)) - text.size(), ' ');
    for (auto _ : state) benchmark::DoNotOptimize(scanner().scan_text("long", text));
    state.SetBytesProcessed(static_cast<std::int64_t>(text.size()) * state.iterations());
}
BENCHMARK(BM_LongLine)->Arg(20'000)->Arg(20'001);

}  // namespace
