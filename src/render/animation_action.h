#pragma once
// The "Animation" drop-down of the views that play animations: it offers
// the player's choices ("Ref. pose" and the animations of its set) and plays
// the one picked from frame 0; `chosen` then runs, if given (the model view
// poses its model at once).

#include <functional>
#include <string>
#include <utility>
#include <vector>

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

}  // namespace tavox
