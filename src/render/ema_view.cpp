#include "render/ema_view.h"

#include "anim/pose.h"
#include "render/emg_view.h"
#include "render/emo_view.h"

namespace tavox {

EMAView::EMAView(GLDevice* device) : GLView(device), animationSet(device), currentAnimation(kReferencePose) {}

EMAView::~EMAView() { release(); }

bool EMAView::loadEma(EndianMode mode, const AssetBlock& block) {
    if (block.kind() != BlockKind::Ema) return false;
    const bool read = animationSet.reloadAnimationSet(mode, block.path, block.offset);
    clearActions();
    addAction(std::make_unique<SetAnimationAction>(this, animationChoices(animationSet.set)));
    return read;
}

void EMAView::create() { animationSet.createSkeletonLines(); }

void EMAView::release() { animationSet.releaseSkeletonLines(); }

bool EMAView::isPlaying() const {
    return currentAnimation != kReferencePose && animationSet.set.findAnimation(currentAnimation) >= 0;
}

void EMAView::selectAnimation(const std::string& name) {
    currentAnimation = name;
    timer.restart();
}

void EMAView::render() {
    beginMeshFrame(device);
    const float t = timer.elapsedSeconds() * static_cast<float>(framesPerSecond);
    animationSet.updateSkeletonLines(currentAnimation, t);
    animationSet.drawSkeletonLines(camera.viewMatrix() * camera.projectionMatrix());
    endMeshFrame(device);
}

}  // namespace tavox
