// The corpus runner every fuzz target links in the test build: each file
// given (or every file in a folder given) goes through the target once,
// then a bounded run of inputs mutated from them, so a past crash stays a
// regression test and CI needs no fuzzing engine. A failing input is
// written to "crash-<target>" in the working folder before the process ends.
//
//   fuzz_x [-runs=N] [-seed=S] [-max_len=B] [-max_total_time=SECS] FILE|FOLDER...
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#endif

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

namespace fs = std::filesystem;
using Input = std::vector<std::uint8_t>;

// The input being run, kept where the death handlers can write it out.
const Input* current = nullptr;
std::string crash_file = "crash-input";

void save_current() {
    if (!current) return;
    if (std::FILE* f = std::fopen(crash_file.c_str(), "wb")) {
        if (!current->empty()) std::fwrite(current->data(), 1, current->size(), f);
        std::fclose(f);
        std::fprintf(stderr, "fuzz: the failing input (%zu bytes) is in %s\n", current->size(), crash_file.c_str());
    }
    current = nullptr;
}

extern "C" void on_signal(int sig) {
    save_current();
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

void run(const Input& input) {
    current = &input;
    // A copy of exactly the input's length, so a read past its end is seen.
    auto* copy = static_cast<std::uint8_t*>(std::malloc(std::max<std::size_t>(input.size(), 1)));
    if (!input.empty()) std::memcpy(copy, input.data(), input.size());
    LLVMFuzzerTestOneInput(copy, input.size());
    std::free(copy);
    current = nullptr;
}

Input read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return Input(std::istreambuf_iterator<char>(in), {});
}

// Edits of the kinds a fuzzer makes: bit flips, byte values that sit on
// boundaries, insertions, deletions, repeats and splices with another input.
class Mutator {
public:
    Mutator(std::uint64_t seed, std::size_t max_len) : rng_(seed), max_len_(max_len) {}

    Input mutate(Input in, const std::vector<Input>& pool) {
        int edits = 1 + static_cast<int>(below(4));
        for (int i = 0; i < edits; ++i) edit(in, pool);
        if (in.size() > max_len_) in.resize(max_len_);
        return in;
    }

private:
    std::size_t below(std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(rng_() % n); }

    void edit(Input& in, const std::vector<Input>& pool) {
        static constexpr std::uint8_t special[] = {0, 1, 0x7f, 0x80, 0xff, '"', '\\', '{', '}', '[', ']',
                                                   ',', ':', '%', '/', '.', '=', '\n', '-', '_', 0xc3, 0xe2};
        switch (below(9)) {
        case 0:
            if (!in.empty()) in[below(in.size())] ^= static_cast<std::uint8_t>(1u << below(8));
            break;
        case 1:
            if (!in.empty()) in[below(in.size())] = special[below(sizeof special)];
            break;
        case 2:
            if (!in.empty()) in[below(in.size())] = static_cast<std::uint8_t>(rng_());
            break;
        case 3: {
            std::size_t n = 1 + below(8);
            Input bytes(n);
            for (auto& b : bytes) b = static_cast<std::uint8_t>(rng_());
            in.insert(in.begin() + static_cast<std::ptrdiff_t>(below(in.size() + 1)), bytes.begin(), bytes.end());
            break;
        }
        case 4:
            if (!in.empty()) {
                std::size_t at = below(in.size());
                std::size_t n = 1 + below(std::min<std::size_t>(in.size() - at, 16));
                in.erase(in.begin() + static_cast<std::ptrdiff_t>(at), in.begin() + static_cast<std::ptrdiff_t>(at + n));
            }
            break;
        case 5:
            if (!in.empty()) {  // a stretch repeated
                std::size_t at = below(in.size());
                std::size_t n = 1 + below(std::min<std::size_t>(in.size() - at, 32));
                Input part(in.begin() + static_cast<std::ptrdiff_t>(at), in.begin() + static_cast<std::ptrdiff_t>(at + n));
                std::size_t times = 1 + below(4);
                for (std::size_t t = 0; t < times; ++t) in.insert(in.begin() + static_cast<std::ptrdiff_t>(at), part.begin(), part.end());
            }
            break;
        case 6:
            if (!pool.empty()) {  // a splice: our head, another input's tail
                const Input& other = pool[below(pool.size())];
                std::size_t cut = below(in.size() + 1);
                std::size_t from = below(other.size() + 1);
                in.resize(cut);
                in.insert(in.end(), other.begin() + static_cast<std::ptrdiff_t>(from), other.end());
            }
            break;
        case 7:
            if (!in.empty()) in.resize(below(in.size()));
            break;
        default:
            if (in.size() >= 4) {  // a little-endian or big-endian length field set to an edge
                static constexpr std::uint32_t edges[] = {0, 1, 0x7f, 0xff, 0x100, 0xffff, 0x10000, 0x7fffffff, 0xffffffff};
                std::uint32_t v = edges[below(std::size(edges))];
                std::size_t at = below(in.size() - 3);
                bool big = below(2) == 0;
                for (int k = 0; k < 4; ++k) in[at + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(v >> (8 * (big ? 3 - k : k)));
            }
            break;
        }
    }

    std::mt19937_64 rng_;
    std::size_t max_len_;
};

bool flag(std::string_view arg, std::string_view name, std::uint64_t& value) {
    if (!arg.starts_with(name)) return false;
    value = std::strtoull(std::string(arg.substr(name.size())).c_str(), nullptr, 10);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::uint64_t runs = 2000, seed = 1, max_len = 65536, max_time = 60;
    std::vector<fs::path> files;
    for (int i = 1; i < argc; ++i) {
        std::string_view a = argv[i];
        if (flag(a, "-runs=", runs) || flag(a, "-seed=", seed) || flag(a, "-max_len=", max_len) ||
            flag(a, "-max_total_time=", max_time))
            continue;
        std::error_code ec;
        if (fs::is_directory(a, ec)) {
            for (const auto& e : fs::recursive_directory_iterator(a))
                if (e.is_regular_file()) files.push_back(e.path());
        } else if (fs::is_regular_file(a, ec)) {
            files.push_back(a);
        } else {
            std::fprintf(stderr, "fuzz: no such corpus: %s\n", argv[i]);
            return 2;
        }
    }
    std::sort(files.begin(), files.end());
    crash_file = "crash-" + fs::path(argv[0]).filename().string();
    std::signal(SIGABRT, on_signal);
    std::signal(SIGSEGV, on_signal);
    std::signal(SIGFPE, on_signal);
#if defined(__SANITIZE_ADDRESS__)
    __sanitizer_set_death_callback(save_current);
#endif

    std::vector<Input> pool;
    for (const auto& f : files) {
        pool.push_back(read_file(f));
        run(pool.back());
    }
    pool.push_back({});
    run(pool.back());

    auto start = std::chrono::steady_clock::now();
    Mutator mutator(seed, static_cast<std::size_t>(max_len));
    std::mt19937_64 pick(seed ^ 0x9e3779b97f4a7c15ull);
    std::uint64_t done = 0;
    for (; done < runs; ++done) {
        if (done % 64 == 0 && std::chrono::steady_clock::now() - start > std::chrono::seconds(max_time)) break;
        Input in = mutator.mutate(pool[pick() % pool.size()], pool);
        run(in);
    }
    std::printf("fuzz: %zu corpus inputs and %llu mutated inputs ran clean (seed %llu)\n", files.size() + 1,
                static_cast<unsigned long long>(done), static_cast<unsigned long long>(seed));
    return 0;
}
