/*
 * Plays the animations of an EMA block on a skeleton drawn as lines. `loadEma` reads the block
 * into `player`, builds the lines in the bind pose and attaches the actions to that player;
 * `render` then refills the lines from the current pose on each draw.
 */
#include "render/ema_view.h"

#include "render/emg_view.h"

namespace tavox {

EMAView::EMAView(GLDevice* device) : GLView(device), lines(device) {}

EMAView::~EMAView() { release(); }

bool EMAView::loadEma(EndianMode mode, const AssetBlock& block) {
    if (block.kind() != BlockKind::Ema) return false;
    release();
    lines.reset(0);
    const bool read = player.load(mode, block.path, block.offset);
    create();
    // Without this a second load would add the actions again beside the old ones. They are offered
    // even when the read failed.
    clearActions();
    addAction(std::make_unique<SetAnimationAction>(&player));
    addAction(std::make_unique<PlayPauseAction>(&player, nullptr));
    addAction(std::make_unique<FrameSliderAction>(&player, nullptr));
    addAction(std::make_unique<FrameReadoutAction>(&player, nullptr));
    return read;
}

void EMAView::create() {
    lines.reset(player.set.skeleton.boneCount());
    fillPoseLines(lines, player.set.skeleton, player.bindPose());
    lines.create();
}

void EMAView::release() { lines.release(); }

void EMAView::keyDown(int key) {
    // The transport has first claim on a key; only keys it does not take reach the camera.
    if (transportKeyDown(player, key)) return;
    frameOnKey(camera, key, [this] {
        std::vector<Vec3> points;
        for (const Matrix4& bone : player.pose()) points.push_back(bone.origin());
        return boundingSphere(points);
    });
}

void EMAView::render() {
    beginMeshFrame(device);
    fillPoseLines(lines, player.set.skeleton, player.pose());
    lines.draw(camera.viewMatrix() * camera.projectionMatrix());
    endMeshFrame(device);
}

}  // namespace tavox
