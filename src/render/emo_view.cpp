/*
 * Shows a whole model: mesh parts hung on one skeleton, with optional textures, shadow casters and
 * animation taken from companion blocks. setupModel loads the textures first, then the parts that
 * borrow them, then the casters and the animation. Each frame renders the shadow map if the mode
 * needs it, poses the skin palette, draws every part with one prepared shader and lays the
 * skeleton lines on top. Parts hold pointers and spans into the view and its model, so both must
 * outlive them.
 */
#include "render/emo_view.h"

#include <QOpenGLFunctions_3_3_Core>

#include "anim/pose.h"
#include "scene/render_modes.h"
#include "scene/shader_programs.h"

namespace tavox {

// --- EmoModel -----------------------------------------------------------------------

void EmoModel::releaseParts() {
    for (auto& part : parts) part->release();
    parts.clear();
}

// The skeleton is read first, since it yields the file positions of the parts; if that fails, the
// existing parts are kept. Each part borrows the address of skeleton.modelMatrix, so the EmoModel
// must not move while it has parts. True means the skeleton was read, even if no part was.
bool EmoModel::loadModel(EndianMode mode, GLDevice* device, const std::string& path, int64_t offset, EMOView& view) {
    std::vector<int64_t> positions;
    if (!skeleton.readEmoModel(mode, path, offset, &positions)) return false;
    releaseParts();
    for (int64_t position : positions) {
        auto part = std::make_unique<EMGTexturedRenderer>(device, &view.shaderManager);
        // A hidden part, or one that cannot be read, is left out.
        if (part->loadPart(mode, path, position, view.colorTextures, view.normalTextures, &skeleton.modelMatrix, true))
            parts.push_back(std::move(part));
        else
            part->release();
    }
    bindWorld = skeleton.bindWorldMatrices();
    return true;
}

// Needs bindWorld, so it comes after loadModel, and it must run before updateModelAnimation fills
// the palette from skin.
void EmoModel::bindToSkeleton(const AnimationSkeleton& animated) {
    skin = bindSkin(skeleton, bindWorld, animated);
    resetSkinPalette(skin, skinPalette);
}

// --- EMOView --------------------------------------------------------------------------

EMOView::EMOView(GLDevice* device)
    : GLView(device),
      shaderManager(device),
      bindLines(device),
      depthProgram(device, depthProgramTexts()),
      animationLines(device),
      shadowPass(device) {}

// Parts and casters do not free their buffers in their own destructors, so this has to happen
// while they still exist.
EMOView::~EMOView() { release(); }

bool EMOView::setupModel(EndianMode mode, const std::string& path, const AssetBlock& record,
                         const ModelCompanions& companions) {
    // Refused before anything is changed, so the view keeps what it was showing.
    if (record.kind() != BlockKind::Emo) return false;

    if (companions.colour) gatherTextures(mode, device, ownColorTextures, *companions.colour);
    if (companions.normal) gatherTextures(mode, device, ownNormalTextures, *companions.normal);
    colorTextures.clear();
    normalTextures.clear();
    for (const auto& t : ownColorTextures) colorTextures.push_back(t.get());
    for (const auto& t : ownNormalTextures) normalTextures.push_back(t.get());

    // Frees the view's GL objects, which createOwn makes anew below once the model is loaded.
    releaseOwn();
    model.loadModel(mode, device, path, record.offset, *this);

    if (companions.shadow) {
        const AssetBlock& caster = *companions.shadow;
        shadowSkeleton.readEmoModel(mode, caster.path, caster.offset);
        // Every child of the caster's record, whatever it is; what does not
        // read as a mesh draws nothing.
        for (const auto& child : caster.children) {
            if (!child) continue;
            auto mesh = std::make_unique<EMGRenderer>(device);
            // Unlike the model's parts, casters are loaded without requiring them to be visible.
            mesh->load(mode, caster.path, child->offset, false);
            shadowCasters.push_back(std::move(mesh));
        }
    }

    // Comes after loadModel because the bind lines are filled from the model's skeleton and bind
    // matrices.
    createOwn();

    if (companions.animation) {
        player.load(mode, companions.animation->path, companions.animation->offset);
        // The lines are sized by the animation's bone count before they are filled, and they start
        // in its bind pose.
        animationLines.reset(player.set.skeleton.boneCount());
        fillPoseLines(animationLines, player.set.skeleton, player.bindPose());
        model.bindToSkeleton(player.set.skeleton);
        hasAnimation = true;
    }

    // Emptied first so that another setup does not add the buttons twice.
    clearActions();
    addAction(std::make_unique<ShowSkeletonAction>(this));
    addAction(std::make_unique<SetRenderModeActionList>(&shaderManager));
    // A new choice, or a move of the transport, poses the model at once.
    if (hasAnimation) {
        auto pose = [this] { updateModelAnimation(); };
        addAction(std::make_unique<SetAnimationAction>(&player, pose));
        addAction(std::make_unique<PlayPauseAction>(&player, pose));
        addAction(std::make_unique<FrameSliderAction>(&player, pose));
        addAction(std::make_unique<FrameReadoutAction>(&player, pose));
    }
    return true;
}

void EMOView::createOwn() {
    shaderManager.create();
    depthProgram.create();
    for (DDSTexture* t : colorTextures) t->create();
    for (DDSTexture* t : normalTextures) t->create();
    // releaseOwn empties these lines, so they are filled again each time before their buffers are
    // made.
    fillBindLines(bindLines, model.skeleton, model.bindWorld);
    bindLines.create();
    shadowPass.create();
}

void EMOView::releaseOwn() {
    shaderManager.release();
    depthProgram.release();
    bindLines.release();
    bindLines.reset(0);
    for (DDSTexture* t : colorTextures) t->release();
    for (DDSTexture* t : normalTextures) t->release();
    shadowPass.release();
    // The animation's lines are made again when they are next drawn.
    animationLines.release();
    // The parts only hold the names of textures that belong to shadowPass. Zeroing them keeps a
    // part from binding a texture that was just released.
    for (auto& part : model.parts) part->shadowMap = part->jitterTexture = 0;
}

void EMOView::create() {
    for (auto& part : model.parts) part->create();
    for (auto& caster : shadowCasters) caster->create();
    createOwn();
}

void EMOView::release() {
    for (auto& part : model.parts) part->release();
    for (auto& caster : shadowCasters) caster->release();
    releaseOwn();
}

void EMOView::resize(int w, int h) {
    width = w;
    height = h;
    camera.setSize(w, h);
}

void EMOView::keyDown(int key) {
    // The transport sees the key first; F and Home reach the camera only if it does not take them.
    if (hasAnimation && transportKeyDown(player, key)) {
        updateModelAnimation();
        return;
    }
    frameOnKey(camera, key, [this] {
        std::vector<Vec3> points;
        // Only the stored vertices are used, so the framing does not follow the current pose.
        for (const auto& part : model.parts) appendVertexPositions(part->mesh, points);
        return boundingSphere(points);
    });
}

void EMOView::updateModelAnimation() {
    if (player.showsReferencePose()) {
        // With no matrices every bone counts as the identity, so the mesh is drawn as it was
        // stored.
        for (auto& part : model.parts) part->boneMatrices = {};
        return;
    }
    const std::vector<Matrix4>& world = player.pose();
    // The lines show the pose the model is skinned with.
    fillPoseLines(animationLines, player.set.skeleton, world);
    fillSkinPalette(model.skin, world, model.skinPalette);
    // Assigned again after every fill, because a span would dangle if the palette's storage had
    // moved.
    for (auto& part : model.parts) part->boneMatrices = model.skinPalette;
}

void EMOView::render() {
    auto* gl = device ? device->gl() : nullptr;
    if (!gl) return;
    beginMeshFrame(device);

    Matrix4 texMatrix = Matrix4::zero();
    if (shaderManager.mode == RenderMode::ShadowedInkTextureNormalMap) {
        // A frame whose pass fails draws without shadows: the parts then
        // get no shadow map and read the stand-in that is lit everywhere.
        const bool shadowed = shadowPass.renderPass(camera, depthProgram, shadowCasters, textureMatrix_);
        // Replaces whatever matrix the member still holds, so that parts and shader agree on a
        // neutral one.
        if (!shadowed) textureMatrix_ = Matrix4::identity();
        for (auto& part : model.parts) {
            part->shadowMap = shadowed ? shadowPass.depthTexture() : 0;
            part->jitterTexture = shadowPass.jitterTexture();
            part->texTransform = textureMatrix_;
        }
        texMatrix = textureMatrix_;
    }

    // Has to come before the draws, which read the bone matrices.
    updateModelAnimation();

    // One program serves the whole model, prepared for the first part's vertex size, or 0 when
    // there are no parts.
    const uint32_t vertexSize = model.parts.empty() ? 0 : model.parts.front()->mesh.vertexSize;
    Shader* shader = shaderManager.prepare(camera, vertexSize, width, height, &texMatrix, nullptr);
    for (auto& part : model.parts) part->draw(shader);

    if (showSkeleton) {
        // Over the model.
        gl->glDepthMask(GL_TRUE);
        // glClear obeys the depth mask, which is why writing is switched on above. With the depth
        // back at 1.0 the lines pass in front of the model but still hide one another.
        gl->glClearDepth(1.0);
        gl->glClear(GL_DEPTH_BUFFER_BIT);
        const Matrix4 viewProj = camera.viewMatrix() * camera.projectionMatrix();
        // The animation's lines are drawn only while a pose is shown and the model has bind lines
        // of its own; otherwise the bind pose is drawn.
        if (!player.showsReferencePose() && bindLines.lineCount() > 0)
            animationLines.draw(viewProj);
        else
            bindLines.draw(viewProj);
    }
    endMeshFrame(device);
}

// --- Actions --------------------------------------------------------------------------

EMOView::SetRenderModeActionList::SetRenderModeActionList(ShaderManager* manager) : manager_(manager) {
    // Choices keep the order of the list. If two names shared a mode, both could be selected, but
    // the later one would be reported as current.
    for (const ListedRenderMode& listed : listedRenderModes()) {
        modeOfChoice_[listed.name] = listed.mode;
        choiceOfMode_[listed.mode] = listed.name;
        choices_.push_back(listed.name);
    }
}

void EMOView::SetRenderModeActionList::select(const std::string& choice) {
    auto found = modeOfChoice_.find(choice);
    // An unknown name falls back to Wireframe.
    manager_->mode = found == modeOfChoice_.end() ? RenderMode::Wireframe : found->second;
}

std::string EMOView::SetRenderModeActionList::getCurrentChoice() const {
    auto found = choiceOfMode_.find(manager_->mode);
    // The mode can be one that is not listed; the choice is then empty.
    return found == choiceOfMode_.end() ? std::string() : found->second;
}

}  // namespace tavox
