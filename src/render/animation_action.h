#pragma once
// The toolbar controls of the views that play animations: the "Animation"
// drop-down, which offers the player's choices ("Ref. pose" and the
// animations of its set) and plays the one picked from frame 0, and the
// transport beside it: a play/pause button, a frame slider and a readout
// "N / length" (frames counted from 0). The transport is disabled, and
// reads "0 / 0", while no animation with frames is chosen. After every
// change `changed` runs, if given (the model view poses its model at once).
//
// The keys of the transport (see ViewKey): Left and Right step one frame,
// pausing and wrapping at the ends; Space plays or pauses when it is let go.

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "render/view.h"
#include "render/view_action.h"
#include "scene/animation_player.h"

namespace tavox {

class AnimationChoiceAction : public ViewAction {
public:
    explicit AnimationChoiceAction(AnimationPlayer* player, std::function<void()> chosen = {})
        : player_(player), choices_(player->choices()), chosen_(std::move(chosen)) {}
    void select(const std::string& choice) override {
        player_->select(choice);
        if (chosen_) chosen_();
    }
    void execute() override {}
    bool isChoice() const override { return true; }
    std::vector<std::string> getChoices() const override { return choices_; }
    std::string getCurrentChoice() const override { return player_->current(); }
    std::string getCaption() const override { return "Animation"; }

private:
    AnimationPlayer* player_;
    std::vector<std::string> choices_;
    std::function<void()> chosen_;
};

// What the three transport controls share.
class TransportAction : public ViewAction {
public:
    TransportAction(AnimationPlayer* player, std::function<void()> changed)
        : player_(player), changed_(std::move(changed)) {}
    bool isEnabled() const override { return player_->length() > 0; }

protected:
    void changed() {
        if (changed_) changed_();
    }
    AnimationPlayer* player_;

private:
    std::function<void()> changed_;
};

// Shows "Pause" (bitmap 10003) while the animation plays, "Play" (10002)
// while it is paused.
class PlayPauseAction : public TransportAction {
public:
    static constexpr int kPlayBitmap = 10002;
    static constexpr int kPauseBitmap = 10003;
    using TransportAction::TransportAction;
    void execute() override {
        if (!isEnabled()) return;
        player_->togglePlay();
        changed();
    }
    int getBitmapId() const override { return playing() ? kPauseBitmap : kPlayBitmap; }
    std::string getCaption() const override { return playing() ? "Pause" : "Play"; }
    std::string getToolTip() const override { return getCaption() + " (Space)"; }

private:
    bool playing() const { return isEnabled() && !player_->paused(); }
};

// The frame shown, 0 to length - 1; moving it pauses on that frame.
class FrameSliderAction : public TransportAction {
public:
    static constexpr int kWidth = 80;
    using TransportAction::TransportAction;
    void execute() override {}
    bool isSlider() const override { return true; }
    int getMaximum() const override { return std::max(0, player_->length() - 1); }
    int getValue() const override { return player_->frameNumber(); }
    void setValue(int value) override {
        if (!isEnabled()) return;
        player_->showFrame(std::clamp(value, 0, getMaximum()));
        changed();
    }
    int getWidth() const override { return kWidth; }
    std::string getCaption() const override { return "Frame"; }
    std::string getToolTip() const override { return "Frame (Left and Right step)"; }
};

// "12 / 30": the frame shown and the animation's length.
class FrameReadoutAction : public TransportAction {
public:
    static constexpr int kWidth = 64;
    using TransportAction::TransportAction;
    void execute() override {}
    bool isLabel() const override { return true; }
    int getWidth() const override { return kWidth; }
    std::string getCaption() const override {
        return std::to_string(player_->frameNumber()) + " / " + std::to_string(player_->length());
    }
};

// The transport's keys; true when the key was one of them.
inline bool transportKeyDown(AnimationPlayer& player, int key) {
    if (player.length() == 0 || (key != kKeyLeft && key != kKeyRight)) return false;
    player.step(key == kKeyLeft ? -1 : 1);
    return true;
}
inline bool transportKeyUp(AnimationPlayer& player, int key) {
    if (player.length() == 0 || key != kKeySpace) return false;
    player.togglePlay();
    return true;
}

}  // namespace tavox
