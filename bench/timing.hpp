// Wall time of a few rounds of a call, for ratios measured inside one
// benchmark run.
#pragma once

#include <chrono>

namespace tb::bench {

template <class F>
double seconds_for(int rounds, F f) {
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; ++i) f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace tb::bench
