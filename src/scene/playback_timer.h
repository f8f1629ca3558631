#pragma once
// The clock of animation playback: a monotonic counter read when the view
// is made and again whenever an animation is chosen. Elapsed time advances
// in whole milliseconds.

#include <cstdint>
#include <functional>

namespace tavox {

class PlaybackTimer {
public:
    // A counter and its ticks per second; by default the monotonic clock
    // in nanoseconds.
    using Counter = std::function<int64_t()>;
    PlaybackTimer();
    PlaybackTimer(Counter counter, int64_t frequency);

    // The start count is taken again.
    void restart();
    // Seconds since the start, in whole milliseconds.
    float elapsedSeconds() const;

    // The arithmetic: ms = elapsed * 1000 / frequency (truncating), then
    // ms mod 1000 / 1000 + ms div 1000. Counts that went backwards give 0.
    static int64_t milliseconds(int64_t elapsedCounts, int64_t frequency);
    static float secondsOf(int64_t milliseconds);

    int64_t frequency() const { return frequency_; }
    int64_t start() const { return start_; }

private:
    Counter counter_;
    int64_t frequency_;
    int64_t start_ = 0;
};

}  // namespace tavox
