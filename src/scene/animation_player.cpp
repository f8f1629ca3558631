#include "scene/animation_player.h"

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
}

bool AnimationPlayer::isPlaying() const { return !showsReferencePose() && set.findAnimation(current_) >= 0; }

}  // namespace tavox
