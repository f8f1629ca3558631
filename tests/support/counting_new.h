#pragma once
// What the program allocates through operator new, measured around a call.
// A program that compiles counting_new.cpp replaces operator new with one
// that counts calls and bytes.

#include <cstddef>
#include <cstdint>
#include <functional>

namespace tavox::test {

struct Allocations {
    uint64_t calls = 0;
    uint64_t bytes = 0;      // everything allocated during the call
    uint64_t peakBytes = 0;  // the most held at once, above what was held before
};

Allocations measureAllocations(const std::function<void()>& work);

}  // namespace tavox::test
