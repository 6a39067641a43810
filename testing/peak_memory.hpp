// The most resident memory a piece of work adds: freed memory goes back to
// the system, the kernel's high-water mark is reset to the present size ("5"
// to /proc/self/clear_refs), the work runs, and the mark is read back. Memory
// freed earlier and kept by the allocator would otherwise hide the growth.
#pragma once

#include <malloc.h>

#include <cstddef>
#include <fstream>
#include <optional>
#include <string>

namespace tb::testing {

// VmRSS or VmHWM of this process in bytes; none when it cannot be read.
inline std::optional<std::size_t> status_bytes(const std::string& field) {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.starts_with(field + ":")) return std::stoull(line.substr(field.size() + 1)) * 1024;
    return std::nullopt;
}

// None when the mark cannot be reset or read.
template <class F>
std::optional<std::size_t> peak_growth(F&& work) {
    ::malloc_trim(0);
    {
        std::ofstream reset("/proc/self/clear_refs");
        if (!(reset << "5" << std::flush)) return std::nullopt;
    }
    auto before = status_bytes("VmRSS");
    work();
    auto peak = status_bytes("VmHWM");
    if (!before || !peak) return std::nullopt;
    return *peak > *before ? *peak - *before : 0;
}

}  // namespace tb::testing
