#pragma once
// The view of a whole model: every visible part drawn with the textures
// and normal maps of its companion files, posed by a companion animation,
// shadowed by a separate shadow-caster model, with the skeleton drawn on
// demand. Its toolbar: "Skl" (skeleton), the render-mode list and, with an
// animation companion, the animation list and the transport (play/pause,
// frame slider, readout; Left, Right and Space).

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "anim/skeleton.h"
#include "anim/skin.h"
#include "assets/asset_block.h"
#include "commands/companions.h"
#include "render/animation_action.h"
#include "render/dds_texture.h"
#include "render/emg_renderer.h"
#include "render/emg_view.h"
#include "render/playing_view.h"
#include "render/shader_manager.h"
#include "render/shadow_map.h"
#include "render/skeleton_lines.h"
#include "render/view.h"
#include "scene/animation_player.h"
#include "scene/orbit_camera.h"

namespace tavox {

class EMOView;

struct EmoModel {
    ModelSkeleton skeleton;
    std::map<uint16_t, Matrix4> bindWorld;
    // How the model's bones follow the animation companion's skeleton
    // (bound once, when both are read), and the palette every part reads,
    // filled each frame an animation plays.
    SkinBinding skin;
    std::vector<Matrix4> skinPalette;
    std::vector<std::unique_ptr<EMGTexturedRenderer>> parts;  // the visible parts, in part-table order

    // Reads the model's skeleton and its visible parts into renderers on the
    // view's shader manager and textures. False (the parts kept) when the
    // block is not a readable model.
    bool loadModel(EndianMode mode, GLDevice* device, const std::string& path, int64_t offset, EMOView& view);
    // Matches the model's bones with an animation skeleton's by name.
    void bindToSkeleton(const AnimationSkeleton& animated);
    void releaseParts();
};

class EMOView : public GLView, public ViewActionable, public PlayingView {
public:
    explicit EMOView(GLDevice* device);
    ~EMOView() override;

    // Loads the model record with the companions found for it (each may be
    // null). False when the record is not "#EMO".
    bool setupModel(EndianMode mode, const std::string& path, const AssetBlock& record,
                    const ModelCompanions& companions);

    void create() override;
    void release() override;
    void render() override;
    void resize(int w, int h) override;
    void mouseDrag(int x, int y, int buttons) override { camera.drag(x, y, buttons); }
    void mouseDown(int x, int y) override { camera.press(x, y); }
    void mouseWheel(int delta) override { camera.wheel(static_cast<float>(delta)); }
    // F and Home frame the model in its bind pose (every part's vertices);
    // Left and Right step the transport, Space (on release) plays or pauses.
    void keyDown(int key) override;
    void keyUp(int key) override {
        if (hasAnimation && transportKeyUp(player, key)) updateModelAnimation();
    }

    bool isPlaying() const override { return hasAnimation && player.isPlaying(); }
    OrbitCamera* orbitCamera() override { return &camera; }

    // Poses the model for the current animation at the clock's time and
    // gives every part the skinning palette (none for "Ref. pose").
    void updateModelAnimation();

    ShaderManager shaderManager;
    ModelSkeleton shadowSkeleton;
    // The shadow caster's meshes, as stored (drawn by the shadow pass with
    // its depth program, whatever the render mode).
    std::vector<std::unique_ptr<EMGRenderer>> shadowCasters;
    LineBuffer bindLines;
    std::vector<std::unique_ptr<DDSTexture>> ownColorTextures, ownNormalTextures;
    std::vector<DDSTexture*> colorTextures, normalTextures;
    bool showSkeleton = false;
    OrbitCamera camera;
    Shader depthProgram;
    AnimationPlayer player;  // the animation companion's
    LineBuffer animationLines;  // its skeleton, in the pose the model is skinned with
    EmoModel model;
    ShadowMap shadowPass;
    bool hasAnimation = false;

    // The toolbar actions.
    class ShowSkeletonAction;
    class SetRenderModeActionList;
    using SetAnimationAction = AnimationChoiceAction;

private:
    void createOwn();
    void releaseOwn();
    Matrix4 textureMatrix_;
};

class EMOView::ShowSkeletonAction : public ViewAction {
public:
    static constexpr int kSkeletonBitmap = 10001;
    explicit ShowSkeletonAction(EMOView* view) : view_(view) {}
    void execute() override { view_->showSkeleton = !view_->showSkeleton; }
    int getBitmapId() const override { return kSkeletonBitmap; }
    bool isToggle() const override { return true; }
    bool isChecked() const override { return view_->showSkeleton; }
    std::string getCaption() const override { return "Skl"; }

private:
    EMOView* view_;
};

class EMOView::SetRenderModeActionList : public ViewAction {
public:
    explicit SetRenderModeActionList(ShaderManager* manager);
    void select(const std::string& choice) override;
    void execute() override {}
    bool isChoice() const override { return true; }
    std::vector<std::string> getChoices() const override { return choices_; }
    std::string getCurrentChoice() const override;
    std::string getCaption() const override { return "Render Mode"; }

private:
    ShaderManager* manager_;
    std::map<std::string, RenderMode> modeOfChoice_;
    std::map<RenderMode, std::string> choiceOfMode_;
    std::vector<std::string> choices_;
};

}  // namespace tavox
