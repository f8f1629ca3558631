#pragma once
// What the model and animation views play: an animation set, the
// animation chosen in it and the clock that runs from the moment it was
// chosen. "Ref. pose" (or any name that names no animation) is the bind
// pose; the time in frames is the clock's elapsed seconds times the frame
// rate, wrapped into the animation by the posing.
//
//     AnimationPlayer player;
//     player.load(mode, path, offset);
//     player.select("walk");                 // from frame 0
//     const auto& world = player.pose();     // at the clock's time, each frame
//
// The transport: a paused player holds one whole frame (0 to length - 1)
// until it plays again, from that frame on.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "anim/animation.h"
#include "anim/pose.h"
#include "scene/playback_timer.h"

namespace tavox {

class AnimationPlayer {
public:
    static constexpr uint16_t kFramesPerSecond = 25;

    // Reads the animations of the EMA block at `offset` of `path`; an empty
    // set when it cannot be read. Returns the read's result.
    bool load(EndianMode mode, const std::string& path, int64_t offset);

    // "Ref. pose" followed by every animation name of the set, in file order.
    std::vector<std::string> choices() const;
    // Chooses what plays; it plays from frame 0, its clock started again.
    void select(std::string_view name);
    const std::string& current() const { return current_; }
    bool showsReferencePose() const { return current_ == kReferencePose; }
    // Whether the choice is an animation of the set and is not paused: the
    // picture then changes by itself.
    bool isPlaying() const;
    // The playback time in frames: the held frame while paused.
    float frame() const;

    // The frames of the chosen animation (its duration); 0 for the bind
    // pose, a name of no animation or an animation of no frames, which the
    // transport leaves alone.
    int length() const;
    // The whole frame shown, 0 to length - 1 (0 when length is 0).
    int frameNumber() const;
    bool paused() const { return paused_; }
    // Holds the frame shown.
    void pause();
    // Plays on from the frame shown.
    void play();
    void togglePlay() { paused_ ? play() : pause(); }
    // Pauses at frame n, wrapped into 0 to length - 1.
    void showFrame(int64_t n);
    // Pauses `delta` frames away from the frame shown, wrapping at the ends.
    void step(int delta) { showFrame(static_cast<int64_t>(frameNumber()) + delta); }

    // The world matrix of every bone for the choice at the clock's time:
    // the player's pose, which the next call overwrites.
    const std::vector<Matrix4>& pose() { return computePose(set, pose_, current_, frame()); }
    // The same in the bind pose.
    const std::vector<Matrix4>& bindPose() { return computePose(set, pose_, {}, 0); }

    AnimationSet set;
    PlaybackTimer timer;  // started when the player is made
    uint16_t framesPerSecond = kFramesPerSecond;

private:
    std::string current_{kReferencePose};
    float startFrame_ = 0;  // the frame the clock started from
    bool paused_ = false;
    int heldFrame_ = 0;  // while paused
    Pose pose_;
};

}  // namespace tavox
