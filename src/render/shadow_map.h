#pragma once
// The GPU side of the soft shadows: a 1024 x 1024 depth texture rendered
// from the light (its lookups compare depths and return the lit fraction),
// the framebuffer that renders into it, and the 32 x 32 x 32 jitter volume.

#include <memory>
#include <span>

#include "render/emg_renderer.h"
#include "render/gl_device.h"
#include "render/shader.h"
#include "scene/orbit_camera.h"

namespace tavox {

class ShadowMap {
public:
    explicit ShadowMap(GLDevice* device) : device_(device) {}
    ~ShadowMap() = default;  // the owner releases first

    // Each step that fails ends the creation with what was made so far; a
    // later pass then fails at its first step.
    void create();
    void release();

    // Renders the depth of the caster meshes from the light of the camera's
    // view, with `depthProgram` bound, into the depth texture (the meshes as
    // stored: casters are not skinned); the frame's framebuffer and viewport
    // are restored afterwards. On success returns true and the texture
    // matrix (light clip space to shadow-map coordinates, as the shadowed
    // programs read it).
    bool renderPass(const OrbitCamera& camera, Shader& depthProgram,
                    std::span<const std::unique_ptr<EMGRenderer>> casters, Matrix4& textureMatrix);

    unsigned int depthTexture() const { return depth_; }
    unsigned int jitterTexture() const { return jitter_; }
    bool complete() const { return framebuffer_ != 0; }

private:
    GLDevice* device_;
    unsigned int depth_ = 0;
    unsigned int framebuffer_ = 0;
    unsigned int jitter_ = 0;
};

}  // namespace tavox
