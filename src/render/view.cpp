/*
 * Hands out raw pointers to actions that the actionable goes on owning, so a list from getActions
 * dangles once clearActions or the destructor has run.
 */
#include "render/view.h"

namespace tavox {

std::vector<ViewAction*> ViewActionable::getActions() const {
    std::vector<ViewAction*> list;
    list.reserve(actions_.size());
    for (const auto& a : actions_) list.push_back(a.get());
    return list;
}

ViewAction* ViewActionable::addAction(std::unique_ptr<ViewAction> action) {
    actions_.push_back(std::move(action));
    return actions_.back().get();
}

ViewActionable& emptyActionable() {
    static ViewActionable empty;
    return empty;
}

}  // namespace tavox
