/*
 * Computes the playback position as a base frame plus the clock's time, and swaps it for a held
 * whole frame while paused. select and play set the base and restart the clock; pause and
 * showFrame fill heldFrame_ and do nothing when length is 0.
 */
#include "scene/animation_player.h"

#include <cmath>

namespace tavox {

bool AnimationPlayer::load(EndianMode mode, const std::string& path, int64_t offset) {
    return readAnimationSet(mode, path, offset, set);
}

std::vector<std::string> AnimationPlayer::choices() const {
    std::vector<std::string> list{std::string(kReferencePose)};
    list.insert(list.end(), set.names.begin(), set.names.end());
    return list;
}

void AnimationPlayer::select(std::string_view name) {
    current_ = name;
    timer.restart();
    startFrame_ = 0;
    paused_ = false;
    heldFrame_ = 0;
}

bool AnimationPlayer::isPlaying() const {
    return !paused_ && !showsReferencePose() && set.findAnimation(current_) >= 0;
}

float AnimationPlayer::frame() const {
    if (paused_) return static_cast<float>(heldFrame_);
    return startFrame_ + timer.elapsedSeconds() * static_cast<float>(framesPerSecond);
}

int AnimationPlayer::length() const {
    if (showsReferencePose()) return 0;
    const int index = set.findAnimation(current_);
    return index < 0 ? 0 : set.animations[static_cast<size_t>(index)].duration;
}

int AnimationPlayer::frameNumber() const {
    const int n = length();
    if (n == 0) return 0;
    if (paused_) return heldFrame_;
    const float t = frame();
    // Tested before the cast, as converting a NaN or infinite float to an integer is undefined.
    if (!std::isfinite(t) || t < 0) return 0;
    const auto whole = static_cast<int64_t>(std::floor(t));
    // With 40 frames, a time of 50.7 shows frame 10.
    return static_cast<int>(whole % n);
}

void AnimationPlayer::pause() {
    if (paused_ || length() == 0) return;
    // Read before paused_ is set; afterwards frameNumber would return the old heldFrame_.
    heldFrame_ = frameNumber();
    paused_ = true;
}

void AnimationPlayer::play() {
    if (!paused_) return;
    paused_ = false;
    startFrame_ = static_cast<float>(heldFrame_);
    timer.restart();
}

void AnimationPlayer::showFrame(int64_t n) {
    const int count = length();
    if (count == 0) return;
    // The second % brings negatives into range: with 10 frames, -1 becomes (-1 + 10) % 10 = 9.
    heldFrame_ = static_cast<int>(((n % count) + count) % count);
    paused_ = true;
}

}  // namespace tavox
