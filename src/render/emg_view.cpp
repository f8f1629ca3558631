/*
 * Draws one mesh under an orbit camera and supplies helpers for 3D views: gathering textures from
 * a block tree, setting up and undoing the GL state of a frame, and framing by key. setup fills
 * the renderer's texture list before loading the mesh, because the load chooses the render mode
 * from the textures it finds. Each frame then runs between beginMeshFrame and endMeshFrame.
 */
#include "render/emg_view.h"

#include <QOpenGLFunctions_3_3_Core>

namespace tavox {

void gatherTextures(EndianMode mode, GLDevice* device, std::vector<std::unique_ptr<DDSTexture>>& list,
                    const AssetBlock& record) {
    if (record.kind() == BlockKind::Dds) {
        auto texture = std::make_unique<DDSTexture>(device);
        // The texture takes its place in the list however the load turns out, so later textures
        // keep their numbers. A DDS block holding one DDS child, followed by a DDS sibling, gives
        // 0, 1 and 2.
        texture->load(mode, record.path, record.typeTag, record.offset, record.size);
        list.push_back(std::move(texture));
    }
    for (const auto& child : record.children)
        if (child) gatherTextures(mode, device, list, *child);
}

void beginMeshFrame(GLDevice* device) {
    auto* gl = device ? device->gl() : nullptr;
    if (!gl) return;
    gl->glEnable(GL_DEPTH_TEST);
    gl->glDepthFunc(GL_LEQUAL);
    gl->glDepthMask(GL_TRUE);
    gl->glEnable(GL_CULL_FACE);
    gl->glFrontFace(GL_CW);
    gl->glCullFace(GL_BACK);
    gl->glDisable(GL_BLEND);
    gl->glDisable(GL_POLYGON_OFFSET_FILL);
    gl->glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_FALSE);
}

void endMeshFrame(GLDevice* device) {
    auto* gl = device ? device->gl() : nullptr;
    if (!gl) return;
    gl->glBindVertexArray(0);
    gl->glUseProgram(0);
    // beginMeshFrame does not set the polygon mode, so it is put back here in case a draw changed
    // it.
    gl->glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    gl->glDisable(GL_DEPTH_TEST);
    gl->glDisable(GL_CULL_FACE);
    gl->glFrontFace(GL_CCW);
    gl->glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    gl->glActiveTexture(GL_TEXTURE0);
}

void frameOnKey(OrbitCamera& camera, int key, const std::function<std::optional<BoundingSphere>()>& shown) {
    if (key != kKeyF && key != kKeyHome) return;
    // Asked for only after the key check, so other keys never pay for collecting the vertices.
    const std::optional<BoundingSphere> sphere = shown();
    if (!sphere) return;
    if (key == kKeyHome) camera.yaw = camera.pitch = 0;
    camera.frame(*sphere);
}

// Members are initialised in declaration order: ownManager_ comes before renderer, which may need
// its pointer.
EMGView::EMGView(GLDevice* device, ShaderManager* manager)
    : GLView(device),
      shaderManager(manager),
      ownManager_(manager ? nullptr : std::make_unique<ShaderManager>(device)),
      renderer(device, manager ? manager : ownManager_.get()),
      ownsShaderManager(manager == nullptr) {
    // Must be settled before the actions below, which keep this pointer.
    if (!shaderManager) shaderManager = ownManager_.get();
    addAction(std::make_unique<ShaderManager::SetRenderModeAction>(shaderManager, RenderMode::Wireframe, "W/F"));
    addAction(std::make_unique<ShaderManager::SetRenderModeAction>(shaderManager, RenderMode::AmbientOcclusion, "Shd"));
    addAction(std::make_unique<ShaderManager::SetRenderModeAction>(shaderManager, RenderMode::Texture, "Tex"));
}

EMGView::~EMGView() {
    renderer.release();
    // A manager passed in stays alive for its owner.
    if (ownsShaderManager) shaderManager->release();
    // The renderer's textures go with it; the manager with ownManager_.
}

bool EMGView::setup(EndianMode mode, const std::string& path, int64_t offset, const AssetBlock* colourSource) {
    renderer.ownsTextures = true;
    if (colourSource) {
        gatherTextures(mode, device, renderer.ownTextures, *colourSource);
        renderer.colorTextures.clear();
        // Plain pointers to the heap objects, so they stay valid when ownTextures grows.
        for (const auto& t : renderer.ownTextures) renderer.colorTextures.push_back(t.get());
    }
    return renderer.loadForView(mode, path, offset);
}

void EMGView::create() {
    renderer.create();
    camera.setSize(width, height);
}

void EMGView::release() {
    renderer.release();
    if (ownsShaderManager) shaderManager->release();
}

void EMGView::keyDown(int key) {
    frameOnKey(camera, key, [this] {
        std::vector<Vec3> points;
        appendVertexPositions(renderer.mesh, points);
        return boundingSphere(points);
    });
}

void EMGView::render() {
    beginMeshFrame(device);
    renderer.render(camera, width, height);
    endMeshFrame(device);
}

}  // namespace tavox
