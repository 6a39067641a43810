// Fuzz target for tar archives as import_archive unpacks them: any bytes
// (any compression libarchive reads) unpack or are refused, nothing is
// ever written outside the folder they unpack into, and no sparse file is
// made.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "snapshots.hpp"

namespace fs = std::filesystem;

namespace {

struct Place {
    fs::path top;
    Place() {
        char name[] = "/tmp/tb-fuzz-tar-XXXXXX";
        if (!::mkdtemp(name)) std::abort();
        top = name;
    }
    ~Place() {
        std::error_code ec;
        fs::remove_all(top, ec);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const Place place;
    const fs::path archive = place.top / "in.tar", root = place.top / "root";
    std::error_code ec;
    fs::remove_all(root, ec);
    fs::create_directory(root);
    std::ofstream(archive, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data),
                                                                     static_cast<std::streamsize>(size));
    // Limits small enough that no input costs much disk.
    auto r = tb::service::snapshots::imp::unpack(archive, root, {.member = 1 << 20, .total = 4 << 20});
    if (!r && r.error().message().empty()) std::abort();
    // Beside the root there is only the archive: no member got out.
    for (const auto& e : fs::directory_iterator(place.top))
        if (e.path() != archive && e.path() != root) std::abort();
    // No link was made inside either, and no file with holes (a small
    // archive could name one of any size).
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        if (e.is_symlink()) std::abort();
        struct stat st {};
        if (e.is_regular_file() && ::stat(e.path().c_str(), &st) == 0 && st.st_size > (1 << 20) &&
            st.st_blocks * 512 < st.st_size / 2)
            std::abort();
    }
    return 0;
}
