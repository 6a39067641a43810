// Resident memory of a benchmark program: now and at its peak since the
// last reset_peak(), in bytes (/proc/self/status).
#pragma once

#include <fstream>
#include <string>
#include <utility>

namespace tb::bench {

inline std::pair<long, long> rss() {
    std::ifstream status("/proc/self/status");
    std::string line;
    long now = 0, peak = 0;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) now = std::stol(line.substr(6)) * 1024;
        if (line.rfind("VmHWM:", 0) == 0) peak = std::stol(line.substr(6)) * 1024;
    }
    return {now, peak};
}

inline void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

}  // namespace tb::bench
