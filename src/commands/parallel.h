#pragma once
// Work spread over a few threads.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <thread>
#include <vector>

namespace tavox {

// Runs `work(i, worker)` for i in [0, n) on `threads` threads (worker 0 to
// threads - 1), taking indices in order. Once `stop` is set no new index is
// taken; the work under way is finished.
template <typename Work>
void parallelFor(size_t n, unsigned threads, const std::atomic<bool>* stop, Work work) {
    std::atomic<size_t> next{0};
    const auto loop = [&](unsigned worker) {
        for (;;) {
            if (stop && stop->load()) return;
            const size_t i = next.fetch_add(1);
            if (i >= n) return;
            work(i, worker);
        }
    };
    const unsigned count = static_cast<unsigned>(std::min<size_t>(std::max(threads, 1u), std::max<size_t>(n, 1)));
    std::vector<std::thread> pool;
    for (unsigned t = 1; t < count; ++t) pool.emplace_back(loop, t);
    loop(0);
    for (std::thread& t : pool) t.join();
}

}  // namespace tavox
