// Reading a 100 MiB file of a local-folder bucket through tb_read in 1 MiB
// calls, beside one export_file of the same file in the same run: every call
// passes through the service's bucket access, which must stay cheap enough
// for the reads to take at most twice the export.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tambrel.h"

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t file_len = 100u << 20;
constexpr std::uint64_t step = 1u << 20;

nlohmann::json call(const nlohmann::json& request) {
    char* reply = tb_call(request.dump().c_str());
    auto out = nlohmann::json::parse(reply);
    tb_free(reply);
    if (!out.contains("ok")) throw std::runtime_error(out.dump());
    return out["ok"];
}

// One service in a temporary folder with one bucket holding the file.
struct Setup {
    fs::path root = fs::temp_directory_path() / ("tb-bench-files-" + std::to_string(::getpid()));
    std::string bucket, file;

    Setup() {
        fs::create_directories(root / "data");
        char* started = tb_init((root / "data").c_str());
        tb_free(started);
        call({{"method", "create_vault"}, {"params", {{"vault_key", std::string(43, 'A')}}}});
        bucket = call({{"method", "create_bucket"}, {"params", {{"name", "bench"}, {"kind", "local"}}}})["id"];
        std::vector<char> bytes(step);
        std::ofstream out(root / "source.bin", std::ios::binary);
        for (std::uint64_t done = 0; done < file_len; done += step) {
            for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((done + i) * 13);
            out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        }
        out.close();
        file = call({{"method", "import_file"},
                     {"params", {{"bucket", bucket}, {"path", (root / "source.bin").string()}}}})["id"];
    }
    ~Setup() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
};

Setup& setup() {
    static Setup s;
    return s;
}

void BM_ReadThroughTbRead(benchmark::State& state) {
    auto& s = setup();
    std::vector<std::uint8_t> buf(step);
    for (auto _ : state) {
        for (std::uint64_t off = 0; off < file_len; off += step) {
            auto n = tb_read(s.bucket.c_str(), s.file.c_str(), off, step, buf.data(), buf.size());
            if (n != static_cast<std::int64_t>(step)) state.SkipWithError("short read");
        }
        benchmark::DoNotOptimize(buf.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file_len));
}
BENCHMARK(BM_ReadThroughTbRead)->Unit(benchmark::kMillisecond)->UseRealTime();

// The baseline: the whole file decrypted into a file at once.
void BM_ExportFile(benchmark::State& state) {
    auto& s = setup();
    std::string dest = (s.root / "export.bin").string();
    for (auto _ : state)
        call({{"method", "export_file"}, {"params", {{"bucket", s.bucket}, {"file", s.file}, {"dest", dest}}}});
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file_len));
}
BENCHMARK(BM_ExportFile)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
