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
    // Chooses what plays; its clock starts again at frame 0.
    void select(std::string_view name);
    const std::string& current() const { return current_; }
    bool showsReferencePose() const { return current_ == kReferencePose; }
    // Whether the choice is an animation of the set: the picture then
    // changes by itself.
    bool isPlaying() const;
    // The playback time in frames.
    float frame() const { return timer.elapsedSeconds() * static_cast<float>(framesPerSecond); }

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
    Pose pose_;
};

}  // namespace tavox
