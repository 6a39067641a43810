// Fuzz target for tar archives as import_archive unpacks them: any bytes
// (any compression libarchive reads) unpack or are refused, nothing is
// ever written outside the folder they unpack into, and no sparse file is
// made. The first byte says how the rest is taken: with bit 0 set, each
// 512-byte header gets its true checksum first, so mutations of its other
// fields reach the unpacking instead of failing the checksum; else as it is.
// Seed corpus: fuzz/seeds/tar, each archive in both modes.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <vector>

#include "snapshots.hpp"

namespace fs = std::filesystem;

namespace {

// A size field: octal digits (blanks and NULs around them), or base-256
// when its first byte has the high bit set.
std::optional<std::uint64_t> tar_number(const std::uint8_t* p, std::size_t n) {
    std::uint64_t v = 0;
    if (p[0] & 0x80) {
        for (std::size_t i = 1; i < n; ++i) {
            if (v >> 55) return std::nullopt;
            v = v << 8 | p[i];
        }
        return v;
    }
    std::size_t i = 0;
    while (i < n && p[i] == ' ') ++i;
    for (; i < n && p[i] >= '0' && p[i] <= '7'; ++i) {
        if (v >> 60) return std::nullopt;
        v = v << 3 | (p[i] - '0');
    }
    return v;
}

// Sets the checksum of each header in the archive, walking from one header
// past its data to the next; GNU sparse extension blocks have none. Stops at
// the first block of zeros or a size it cannot read.
void fix_checksums(std::vector<std::uint8_t>& tar) {
    std::size_t at = 0;
    while (at + 512 <= tar.size()) {
        std::uint8_t* h = tar.data() + at;
        if (std::all_of(h, h + 512, [](std::uint8_t b) { return b == 0; })) return;
        std::fill(h + 148, h + 156, ' ');
        unsigned sum = 0;
        for (std::size_t i = 0; i < 512; ++i) sum += h[i];
        std::snprintf(reinterpret_cast<char*>(h + 148), 8, "%06o", sum);
        h[155] = ' ';
        const auto size = tar_number(h + 124, 12);
        if (!size || *size > tar.size()) return;
        bool extended = h[156] == 'S' && h[482] != 0;
        at += 512;
        while (extended && at + 512 <= tar.size()) {
            extended = tar[at + 504] != 0;
            at += 512;
        }
        at += (*size + 511) / 512 * 512;
    }
}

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
    if (size == 0) return 0;
    std::vector<std::uint8_t> bytes(data + 1, data + size);
    if (data[0] & 1) fix_checksums(bytes);
    static const Place place;
    const fs::path archive = place.top / "in.tar", root = place.top / "root";
    std::error_code ec;
    fs::remove_all(root, ec);
    fs::create_directory(root);
    std::ofstream(archive, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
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
