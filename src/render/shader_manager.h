#pragma once
// The programs meshes are drawn with: the ShaderManager holds the eight
// program pairs of the render modes and the current mode, and before a
// mesh is drawn binds the pair for the mode and the mesh's vertex size and
// sets the transforms.

#include <array>
#include <memory>
#include <string>

#include "render/gl_device.h"
#include "render/shader.h"
#include "scene/orbit_camera.h"
#include "scene/render_modes.h"
#include "render/view_action.h"

namespace tavox {

class ShaderManager : public GLResource {
public:
    explicit ShaderManager(GLDevice* device);
    ~ShaderManager() override = default;  // the owner releases first

    // Creates the programs (those not made yet) and the stand-in textures.
    void create() override;
    void release() override;
    void render() override {}

    // Binds the pair for the current mode and the vertex size (64: the
    // 64-byte column, anything else the 40-byte one; in the wireframe mode
    // its wireframe form, which draws the triangles' edges) and sets the
    // transforms, and returns it; in NoPrograms binds nothing and returns
    // null. texMatrix and world may be null.
    Shader* prepare(const OrbitCamera& camera, uint32_t vertexSize, int width, int height, const Matrix4* texMatrix,
                    const Matrix4* world);
    // The worldViewProj the last prepare set.
    const Matrix4& worldViewProj() const { return worldViewProj_; }

    Shader& shader(ProgramPair pair) { return *shaders_[static_cast<size_t>(pair)]; }
    // The wireframe form of a pair of the wireframe mode (see wireframeProgramTexts).
    Shader& wireframeShader(ProgramPair pair) {
        return pair == ProgramPair::TwoBoneFacing ? *wireframeTwoBone_ : *wireframeFourBone_;
    }

    // Textures bound where a submesh has none of its own, so that nothing
    // samples a texture left from another draw: opaque white, a flat normal
    // map, a shadow map that reads lit everywhere, and a neutral jitter.
    unsigned int whiteTexture() const { return white_; }
    unsigned int flatNormalTexture() const { return flatNormal_; }
    unsigned int litShadowTexture() const { return litShadow_; }
    unsigned int neutralJitterTexture() const { return neutralJitter_; }

    RenderMode mode = RenderMode::AmbientOcclusion;

    // A toolbar toggle that sets one render mode; checked while it is the
    // manager's mode.
    class SetRenderModeAction : public ViewAction {
    public:
        SetRenderModeAction(ShaderManager* manager, RenderMode mode, std::string caption)
            : manager_(manager), mode_(mode), caption_(std::move(caption)) {}
        void execute() override { manager_->mode = mode_; }
        bool isToggle() const override { return true; }
        bool isChecked() const override { return manager_->mode == mode_; }
        std::string getCaption() const override { return caption_; }

    private:
        ShaderManager* manager_;
        RenderMode mode_;
        std::string caption_;
    };

private:
    std::array<std::unique_ptr<Shader>, kProgramPairCount> shaders_;  // by pair
    std::unique_ptr<Shader> wireframeFourBone_, wireframeTwoBone_;
    Matrix4 worldViewProj_;
    unsigned int white_ = 0, flatNormal_ = 0, litShadow_ = 0, neutralJitter_ = 0;
};

}  // namespace tavox
