#pragma once
// The view of an EMA block: its skeleton as red lines, posed by the
// playback clock each time it is drawn, with a drop-down, "Animation",
// choosing what plays ("Ref. pose" shows the bind pose), and the transport
// (play/pause, frame slider, readout; Left, Right and Space).

#include <string>

#include "assets/asset_block.h"
#include "render/animation_action.h"
#include "render/playing_view.h"
#include "render/skeleton_lines.h"
#include "render/view.h"
#include "scene/animation_player.h"
#include "scene/orbit_camera.h"

namespace tavox {

class EMAView : public GLView, public ViewActionable, public PlayingView {
public:
    explicit EMAView(GLDevice* device);
    ~EMAView() override;

    // Reads the block's animations and offers them. False at once (and no
    // action) when the block is not "#EMA"; otherwise the read's result.
    bool loadEma(EndianMode mode, const AssetBlock& block);

    // The lines, in the bind pose until the next frame poses them.
    void create() override;
    void release() override;
    void render() override;
    void resize(int w, int h) override {
        width = w;
        height = h;
        camera.setSize(w, h);
    }
    void mouseDown(int x, int y) override { camera.press(x, y); }
    void mouseDrag(int x, int y, int buttons) override { camera.drag(x, y, buttons); }
    void mouseWheel(int delta) override { camera.wheel(static_cast<float>(delta)); }
    // F and Home frame the skeleton: its bones where the clock poses them now;
    // Left and Right step the transport, Space (on release) plays or pauses.
    void keyDown(int key) override;
    void keyUp(int key) override { transportKeyUp(player, key); }

    bool isPlaying() const override { return player.isPlaying(); }
    OrbitCamera* orbitCamera() override { return &camera; }

    AnimationPlayer player;
    LineBuffer lines;  // one per bone of the set's skeleton
    OrbitCamera camera;

    using SetAnimationAction = AnimationChoiceAction;
};

}  // namespace tavox
