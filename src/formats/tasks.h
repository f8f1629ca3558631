#pragma once
// How long picture work is spread over threads without this layer owning
// any: the caller passes a function that runs `task(i)` for every i in
// [0, count), on as many threads as it likes, and returns once all are done.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>

namespace tavox {

using Task = std::function<void(size_t)>;
using RunTasks = std::function<void(size_t count, const Task& task)>;
// Work done so far out of the whole; called from any thread that does work.
using WorkProgress = std::function<void(int64_t done, int64_t total)>;

// Runs the tasks one after the other on the calling thread.
inline void runInOrder(size_t count, const Task& task) {
    for (size_t i = 0; i < count; ++i) task(i);
}

}  // namespace tavox


namespace tavox {

// Counts work done by several threads toward a known total and reports it.
class WorkCounter {
public:
    WorkCounter(int64_t total, WorkProgress progress) : total_(total), progress_(std::move(progress)) {}
    // Each unit added from now on counts `weight` (set between phases of work).
    void setWeight(int64_t weight) { weight_ = weight; }
    void add(int64_t units) {
        const int64_t done = done_.fetch_add(units * weight_) + units * weight_;
        if (progress_) progress_(done, total_);
    }

private:
    std::atomic<int64_t> done_{0};
    int64_t total_;
    int64_t weight_ = 1;
    WorkProgress progress_;
};

}  // namespace tavox
