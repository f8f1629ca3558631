#pragma once
// The programs meshes are drawn with. A Shader is one vertex and pixel
// program pair with the vertex declaration it is written for; the
// ShaderManager holds the eight pairs of the render modes and the current
// mode, and before a mesh is drawn binds the pair for the mode and the
// mesh's vertex size and sets the transforms.

#include <array>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "render/gl_device.h"
#include "scene/orbit_camera.h"
#include "scene/render_modes.h"
#include "render/view_action.h"

namespace tavox {

class Shader : public GLResource {
public:
    Shader(GLDevice* device, std::string vertexText, std::string pixelText, VertexDeclaration declaration);
    ~Shader() override = default;  // the owner releases first

    // Compiles and links the pair, unless it exists already. Failures are
    // reported ("Vertex Shader Compile Error", "Pixel Shader Compile
    // Error" with the compiler's text, also written to the error log) and
    // leave no program: binding it then binds none.
    void create() override;
    // Forgets the program. Linked programs stay with the device, shared by
    // every Shader of the same texts, until its context goes.
    void release() override;
    // Binds the program (or none).
    void render() override;

    unsigned int program() const { return program_; }
    VertexDeclaration declaration() const { return declaration_; }
    const std::string& vertexText() const { return vertexText_; }
    const std::string& pixelText() const { return pixelText_; }

    // The texture unit of a sampler of the pixel program, or -1 when the
    // program has no sampler of that name.
    int samplerStage(std::string_view name) const;
    // The location of a uniform, or -1 (the program must exist).
    int uniformLocation(const char* name) const;
    // Constants by name; false when the program has no such constant. The
    // program must be bound.
    bool setMatrix(const char* name, const Matrix4& value) const;
    bool setVector(const char* name, const float (&value)[4]) const;
    // The number of entries of the "bones" array (0 without one).
    int boneSlots() const { return static_cast<int>(boneLocations_.size()); }
    // Sets the matrix of bone slot `slot` (row-major, 16 floats) under the
    // name "bones[slot]"; a slot the array does not have is skipped (false).
    bool setBone(int slot, const float* rowMajor16) const;

    // Where compile errors are written; "err.txt" in the working directory.
    static std::string& errorLogPath();

private:
    void link();
    void inspect();

    std::string vertexText_;
    std::string pixelText_;
    VertexDeclaration declaration_;
    unsigned int program_ = 0;
    std::map<std::string, int, std::less<>> samplerStages_;
    std::vector<int> boneLocations_;
    bool bonesAre4x3_ = false;
};

class ShaderManager : public GLResource {
public:
    explicit ShaderManager(GLDevice* device);
    ~ShaderManager() override = default;  // the owner releases first

    // Creates the eight programs (those not made yet) and the stand-in textures.
    void create() override;
    void release() override;
    void render() override {}

    // Binds the pair for the current mode and the vertex size (64: the
    // 64-byte column, anything else the 40-byte one), sets the fill mode
    // and the transforms, and returns it; in mode 7 binds nothing and
    // returns null. texMatrix and world may be null.
    Shader* prepare(const OrbitCamera& camera, uint32_t vertexSize, int width, int height, const Matrix4* texMatrix,
                    const Matrix4* world);

    Shader& shader(int pair) { return *shaders_[static_cast<size_t>(pair)]; }

    // Textures bound where a submesh has none of its own, so that nothing
    // samples a texture left from another draw: opaque white, a flat normal
    // map, a shadow map that reads lit everywhere, and a neutral jitter.
    unsigned int whiteTexture() const { return white_; }
    unsigned int flatNormalTexture() const { return flatNormal_; }
    unsigned int litShadowTexture() const { return litShadow_; }
    unsigned int neutralJitterTexture() const { return neutralJitter_; }

    int mode = kAmbientOcclusion;

    // A toolbar toggle that sets one render mode; checked while it is the
    // manager's mode.
    class SetRenderModeAction : public ViewAction {
    public:
        SetRenderModeAction(ShaderManager* manager, int mode, std::string caption)
            : manager_(manager), mode_(mode), caption_(std::move(caption)) {}
        void execute() override { manager_->mode = mode_; }
        bool isToggle() const override { return true; }
        bool isChecked() const override { return manager_->mode == mode_; }
        std::string getCaption() const override { return caption_; }

    private:
        ShaderManager* manager_;
        int mode_;
        std::string caption_;
    };

private:
    std::array<std::unique_ptr<Shader>, 8> shaders_;
    unsigned int white_ = 0, flatNormal_ = 0, litShadow_ = 0, neutralJitter_ = 0;
};

}  // namespace tavox
