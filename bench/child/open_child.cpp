// A fresh process for the open-and-list benchmark: it loads a library with
// dlopen and, for libtambrel, starts the core, unlocks a vault and lists its
// items, then prints each step's milliseconds and its memory as one line of
// "key=value" words. Links nothing heavy of its own, so the loader does all
// the work it measures.
//   open_child load <library>
//   open_child open <libtambrel.so> <data dir> <vault key>
#include <dlfcn.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

// Resident and peak resident memory in KiB.
long rss_kib() {
    std::ifstream in("/proc/self/statm");
    long size = 0, resident = 0;
    in >> size >> resident;
    return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}
// The peak is this program's own (VmHWM): getrusage's ru_maxrss carries
// over exec the peak of the process that spawned it, here the benchmark
// that made the vault, and would report that instead.
long peak_kib() {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
    return 0;
}

void* load(const char* path) {
    void* lib = ::dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        std::fprintf(stderr, "open_child: %s\n", ::dlerror());
        std::exit(2);
    }
    return lib;
}

using CallFn = char* (*)(const char*);
using FreeFn = void (*)(char*);

// The reply's length; ends the child when the reply is not {"ok":...}.
std::size_t checked(FreeFn tb_free, char* reply, const char* step) {
    if (!reply || std::strncmp(reply, "{\"ok\"", 5) != 0) {
        std::fprintf(stderr, "open_child: %s: %s\n", step, reply ? reply : "(none)");
        std::exit(3);
    }
    std::size_t n = std::strlen(reply);
    tb_free(reply);
    return n;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "load") == 0) {
        auto t = Clock::now();
        (void)load(argv[2]);
        std::printf("load_ms=%.3f\n", ms_since(t));
        return 0;
    }
    if (argc != 5 || std::strcmp(argv[1], "open") != 0) {
        std::fprintf(stderr, "usage: open_child load <library> | open <libtambrel.so> <dir> <vault key>\n");
        return 1;
    }
    auto t = Clock::now();
    void* lib = load(argv[2]);
    const double load_ms = ms_since(t);
    auto tb_init = reinterpret_cast<CallFn>(::dlsym(lib, "tb_init"));
    auto tb_call = reinterpret_cast<CallFn>(::dlsym(lib, "tb_call"));
    auto tb_free = reinterpret_cast<FreeFn>(::dlsym(lib, "tb_free"));
    if (!tb_init || !tb_call || !tb_free) return 2;
    const long rss_before = rss_kib();

    t = Clock::now();
    checked(tb_free, tb_init(argv[3]), "tb_init");
    const double init_ms = ms_since(t);
    const long rss_started = rss_kib();

    const std::string unlock = std::string(R"({"method":"unlock","params":{"vault_key":")") + argv[4] + "\"}}";
    t = Clock::now();
    checked(tb_free, tb_call(unlock.c_str()), "unlock");
    const double unlock_ms = ms_since(t);
    const long peak_open = peak_kib();

    t = Clock::now();
    const std::size_t listed = checked(tb_free, tb_call(R"({"method":"secrets_items"})"), "secrets_items");
    const double items_ms = ms_since(t);
    std::printf("load_ms=%.3f init_ms=%.3f unlock_ms=%.3f items_ms=%.3f reply_bytes=%zu rss_before_kib=%ld "
                "rss_started_kib=%ld peak_open_kib=%ld peak_kib=%ld\n",
                load_ms, init_ms, unlock_ms, items_ms, listed, rss_before, rss_started, peak_open, peak_kib());
    std::fflush(stdout);
    // The service's threads are not stopped: a process that ends here is
    // what a caller that quits sees.
    std::_Exit(0);
}
