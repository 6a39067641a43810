// Opening and listing a vault in a fresh process: a child that loads
// libtambrel with dlopen, starts the core, unlocks a vault of n logins and
// lists its items, beside keepassxc-cli listing the same entries ("ls -R -f")
// from a KDBX it made at its shortest key derivation, taken in turn in the
// same run. "ratio" is the child's whole time over keepassxc-cli's (at most
// 0.1 at 10,000 logins); "peak_ratio" is the memory that starting the core
// and unlocking add over the size of vault.bin, "unlock_peak_ratio" the part
// the unlock adds (at most 4). BM_LibraryLoad sets the dlopen of
// libtambrel beside that of libcurl alone ("ratio" at most 2).
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "logins.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace tb;

constexpr const char* kdbx_password = "bench-password";

struct Ran {
    double ms = 0;
    std::string out;
};

// Runs a program to its end with `input` on its standard input; its output
// is kept, its errors go to ours.
Ran run(const std::vector<std::string>& argv, const std::string& input = {}) {
    int in[2], out[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_addclose(&fa, in[1]);
    posix_spawn_file_actions_addclose(&fa, out[0]);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (::posix_spawn(&pid, args[0], &fa, nullptr, args.data(), environ) != 0)
        throw std::runtime_error("spawn " + argv[0]);
    posix_spawn_file_actions_destroy(&fa);
    ::close(in[0]);
    ::close(out[1]);
    if (!input.empty() && ::write(in[1], input.data(), input.size()) != static_cast<ssize_t>(input.size()))
        throw std::runtime_error("write");
    ::close(in[1]);
    Ran r;
    char buf[65536];
    for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) r.out.append(buf, static_cast<std::size_t>(n));
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    r.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error(argv[0] + " failed");
    return r;
}

// The child's "key=value" words.
std::map<std::string, double> words(const std::string& line) {
    std::map<std::string, double> out;
    std::istringstream in(line);
    for (std::string w; in >> w;)
        if (auto eq = w.find('='); eq != std::string::npos) out[w.substr(0, eq)] = std::stod(w.substr(eq + 1));
    return out;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// A vault of n logins and the same entries in a KDBX, made once per size.
struct Fixture {
    fs::path root;
    std::unique_ptr<bench::LoginVault> vault;
    fs::path kdbx;

    explicit Fixture(std::size_t n) {
        root = fs::temp_directory_path() / fmt::format("tb-bench-open-{}-{}", ::getpid(), n);
        fs::remove_all(root);
        fs::create_directories(root);
        vault = std::make_unique<bench::LoginVault>(root / "data", n);
        bench::write_keepass_xml(root / "entries.xml", n);
        kdbx = root / "entries.kdbx";
        run({"/usr/bin/keepassxc-cli", "import", "-q", "-p", "-t", "100", (root / "entries.xml").string(),
             kdbx.string()},
            fmt::format("{0}\n{0}\n", kdbx_password));
    }
    ~Fixture() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
};

void BM_OpenList(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    Fixture fx(n);
    std::vector<double> mine, theirs, load, init, unlock, items, peak, unlock_peak;
    double reply_bytes = 0;
    for (auto _ : state) {
        auto child = run({TB_OPEN_CHILD, "open", TB_LIBTAMBREL, fx.vault->dir.string(), fx.vault->key});
        auto w = words(child.out);
        mine.push_back(child.ms);
        load.push_back(w["load_ms"]);
        init.push_back(w["init_ms"]);
        unlock.push_back(w["unlock_ms"]);
        items.push_back(w["items_ms"]);
        peak.push_back((w["peak_open_kib"] - w["rss_before_kib"]) * 1024);
        unlock_peak.push_back((w["peak_open_kib"] - w["rss_started_kib"]) * 1024);
        reply_bytes = w["reply_bytes"];
        auto kp = run({"/usr/bin/keepassxc-cli", "ls", "-q", "-R", "-f", fx.kdbx.string()},
                      std::string(kdbx_password) + "\n");
        theirs.push_back(kp.ms);
        if (static_cast<std::size_t>(std::count(kp.out.begin(), kp.out.end(), '\n')) < n)
            state.SkipWithError("keepassxc-cli listed too few entries");
        state.SetIterationTime(child.ms / 1000);
    }
    state.counters["tambrel_ms"] = median(mine);
    state.counters["keepassxc_ms"] = median(theirs);
    state.counters["ratio"] = median(mine) / median(theirs);
    state.counters["load_ms"] = median(load);
    state.counters["init_ms"] = median(init);
    state.counters["unlock_ms"] = median(unlock);
    state.counters["items_ms"] = median(items);
    state.counters["reply_MB"] = reply_bytes / 1e6;
    state.counters["vault_MB"] = static_cast<double>(fx.vault->file_bytes()) / 1e6;
    state.counters["peak_ratio"] = median(peak) / static_cast<double>(fx.vault->file_bytes());
    state.counters["unlock_peak_ratio"] = median(unlock_peak) / static_cast<double>(fx.vault->file_bytes());
}
BENCHMARK(BM_OpenList)->Arg(1000)->Arg(10000)->Arg(50000)->Iterations(5)->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_LibraryLoad(benchmark::State& state) {
    std::vector<double> mine, curl;
    for (auto _ : state) {
        auto a = words(run({TB_OPEN_CHILD, "load", TB_LIBTAMBREL}).out)["load_ms"];
        auto b = words(run({TB_OPEN_CHILD, "load", "libcurl.so.4"}).out)["load_ms"];
        mine.push_back(a);
        curl.push_back(b);
        state.SetIterationTime(a / 1000);
    }
    state.counters["libtambrel_ms"] = median(mine);
    state.counters["libcurl_ms"] = median(curl);
    state.counters["ratio"] = median(mine) / median(curl);
}
BENCHMARK(BM_LibraryLoad)->Iterations(21)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
