#pragma once
// The view of one EMG block: the mesh with the textures of its companion
// file, an orbit camera and three render-mode buttons ("W/F", "Shd", "Tex").

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "assets/asset_block.h"
#include "render/dds_texture.h"
#include "render/emg_renderer.h"
#include "render/gl_device.h"
#include "render/shader_manager.h"
#include "render/view.h"
#include "scene/bounding_sphere.h"
#include "scene/orbit_camera.h"

namespace tavox {

// Appends a texture for every "DDS" block under `record` (itself included),
// depth-first in child order: list positions are the texture numbers of
// the meshes' texture sets.
void gatherTextures(EndianMode mode, GLDevice* device, std::vector<std::unique_ptr<DDSTexture>>& list,
                    const AssetBlock& record);

// The state every mesh frame draws in, as the game's meshes expect it:
// depth test (less or equal), counter-clockwise triangles culled (front
// faces are clockwise on the screen), no blending, and the colour's alpha
// left alone (the frame stays opaque). endMeshFrame puts back the defaults
// the other views draw with.
void beginMeshFrame(GLDevice* device);
void endMeshFrame(GLDevice* device);

// The camera keys of the 3D views: F frames the sphere that `shown` gives
// (the turn stays), Home frames it seen from the front (yaw and pitch 0).
// Nothing happens for other keys, or when `shown` gives no sphere.
void frameOnKey(OrbitCamera& camera, int key, const std::function<std::optional<BoundingSphere>()>& shown);

class EMGView : public GLView, public ViewActionable {
public:
    // With no manager the view makes its own.
    explicit EMGView(GLDevice* device, ShaderManager* manager = nullptr);
    ~EMGView() override;

    // Loads the mesh at `offset` of `path`; `colourSource` is the file of
    // colour textures found for it (or null).
    bool setup(EndianMode mode, const std::string& path, int64_t offset, const AssetBlock* colourSource);

    void create() override;
    void release() override;
    void render() override;
    void mouseDown(int x, int y) override { camera.press(x, y); }
    void mouseDrag(int x, int y, int buttons) override { camera.drag(x, y, buttons); }
    void mouseWheel(int delta) override { camera.wheel(static_cast<float>(delta)); }
    // F and Home frame the mesh (all its vertices).
    void keyDown(int key) override;
    void updateProjection() override { camera.setSize(width, height); }
    OrbitCamera* orbitCamera() override { return &camera; }

    ShaderManager* shaderManager;

private:
    std::unique_ptr<ShaderManager> ownManager_;

public:
    EMGTexturedRenderer renderer;
    bool ownsShaderManager;
    OrbitCamera camera;
};

}  // namespace tavox
