/*
 * Replaces the global operator new and delete with malloc-backed versions that keep process-wide
 * totals, then measures a callback by comparing the totals before and after it. Allocations other
 * threads make meanwhile are counted too.
 */
#include "support/counting_new.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<uint64_t> gCalls{0};
std::atomic<uint64_t> gBytes{0};
std::atomic<int64_t> gLive{0};
std::atomic<int64_t> gPeak{0};

void* allocate(std::size_t n) {
    // malloc(0) may return null, which the next check would take for exhausted memory.
    void* p = std::malloc(n ? n : 1);
    if (!p) throw std::bad_alloc();
    // The usable size can exceed n; release() sees only the pointer and must subtract the same
    // amount.
    const auto size = static_cast<int64_t>(malloc_usable_size(p));
    gCalls.fetch_add(1, std::memory_order_relaxed);
    gBytes.fetch_add(static_cast<uint64_t>(size), std::memory_order_relaxed);
    const int64_t live = gLive.fetch_add(size, std::memory_order_relaxed) + size;
    int64_t peak = gPeak.load(std::memory_order_relaxed);
    // A failed exchange reloads peak, so the loop ends once another thread has stored a value at
    // least as high.
    while (live > peak && !gPeak.compare_exchange_weak(peak, live, std::memory_order_relaxed)) {
    }
    return p;
}

void release(void* p) {
    if (!p) return;
    gLive.fetch_sub(static_cast<int64_t>(malloc_usable_size(p)), std::memory_order_relaxed);
    std::free(p);
}
}  // namespace

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void* operator new(std::size_t n) { return allocate(n); }
void* operator new[](std::size_t n) { return allocate(n); }
void operator delete(void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }

namespace tavox::test {

Allocations measureAllocations(const std::function<void()>& work) {
    const uint64_t calls = gCalls.load();
    const uint64_t bytes = gBytes.load();
    const int64_t live = gLive.load();
    // Drops earlier peaks: starting at 1000 live bytes and reaching 1500 reports 500. Nested
    // measurements would reset each other's peak.
    gPeak.store(live);
    work();
    Allocations a;
    a.calls = gCalls.load() - calls;
    a.bytes = gBytes.load() - bytes;
    a.peakBytes = static_cast<uint64_t>(std::max<int64_t>(0, gPeak.load() - live));
    return a;
}

}  // namespace tavox::test
