#pragma once
// The "Animation" drop-down of the views that play animations: it offers the
// choices it was given and hands the one picked to the view's
// selectAnimation; the view's currentAnimation is the current choice.

#include <string>
#include <utility>
#include <vector>

#include "render/view_action.h"

namespace tavox {

template <class View>
class AnimationChoiceAction : public ViewAction {
public:
    AnimationChoiceAction(View* view, std::vector<std::string> choices) : view_(view), choices_(std::move(choices)) {}
    void select(const std::string& choice) override { view_->selectAnimation(choice); }
    void execute() override {}
    bool isChoice() const override { return true; }
    std::vector<std::string> getChoices() const override { return choices_; }
    std::string getCurrentChoice() const override { return view_->currentAnimation; }
    std::string getCaption() const override { return "Animation"; }

private:
    View* view_;
    std::vector<std::string> choices_;
};

}  // namespace tavox
