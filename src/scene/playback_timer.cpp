/*
 * Measures time as the difference between a fresh counter reading and the count stored at the last
 * restart, cut to whole milliseconds and then given as float seconds. Construction restarts it, so
 * it runs at once.
 */
#include "scene/playback_timer.h"

#include <chrono>

namespace tavox {

namespace {
int64_t steadyNanoseconds() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
}  // namespace

PlaybackTimer::PlaybackTimer() : PlaybackTimer(steadyNanoseconds, 1'000'000'000) {}

// A frequency below 1 becomes 1, so the division into ticks stays defined.
PlaybackTimer::PlaybackTimer(Counter counter, int64_t frequency)
    : counter_(std::move(counter)), frequency_(frequency > 0 ? frequency : 1) {
    restart();
}

void PlaybackTimer::restart() { start_ = counter_ ? counter_() : 0; }

int64_t PlaybackTimer::milliseconds(int64_t elapsed, int64_t frequency) {
    if (elapsed <= 0 || frequency <= 0) return 0;
    // elapsed * 1000 / frequency without overflowing the product: a
    // nanosecond counter would overflow it after 106 days.
    return (elapsed / frequency) * 1000 + (elapsed % frequency) * 1000 / frequency;
}

float PlaybackTimer::secondsOf(int64_t ms) {
    // 12345 ms gives 0.345 + 12.
    return static_cast<float>(ms % 1000) / 1000.0f + static_cast<float>(ms / 1000);
}

float PlaybackTimer::elapsedSeconds() const {
    // With no counter the elapsed time is 0.
    const int64_t now = counter_ ? counter_() : start_;
    return secondsOf(milliseconds(now - start_, frequency_));
}

}  // namespace tavox
