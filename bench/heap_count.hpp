// Counts the heap a benchmark program holds, through its own operator new:
// heap_now is what is held, heap_peak the most since a benchmark reset it to
// heap_now. Include in one file of a program only.
#pragma once

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace tb::bench {
inline std::atomic<std::size_t> heap_now{0}, heap_peak{0};
}

void* operator new(std::size_t n) {
    void* p = std::malloc(n ? n : 1);
    if (!p) throw std::bad_alloc();
    auto now = tb::bench::heap_now.fetch_add(malloc_usable_size(p)) + malloc_usable_size(p);
    for (auto peak = tb::bench::heap_peak.load(); now > peak && !tb::bench::heap_peak.compare_exchange_weak(peak, now);) {
    }
    return p;
}
void operator delete(void* p) noexcept {
    if (!p) return;
    tb::bench::heap_now.fetch_sub(malloc_usable_size(p));
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
