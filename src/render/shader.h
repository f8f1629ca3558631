#pragma once
// One vertex and pixel program pair and the vertex declaration it is
// written for: the one place where program texts are compiled and linked.
// A pair that fails to compile or link is reported to the user ("Vertex
// Shader Compile Error", "Pixel Shader Compile Error", "Shader Link
// Error", the compiler's text also written to the error log) and leaves no
// program: binding it then binds none.

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "anim/transform.h"
#include "render/gl_device.h"
#include "scene/render_modes.h"
#include "scene/shader_programs.h"

namespace tavox {

class Shader : public GLResource {
public:
    Shader(GLDevice* device, std::string vertexText, std::string pixelText, VertexDeclaration declaration);
    Shader(GLDevice* device, const ProgramTexts& texts);
    ~Shader() override = default;  // the owner releases first

    // Compiles and links the pair, unless it exists already. Linked programs
    // stay with the device, shared by every Shader of the same texts, until
    // its context goes; so only the first Shader of some texts reports
    // their failure.
    void create() override;
    // Forgets the program (the device keeps it).
    void release() override;
    // Binds the program (or none).
    void render() override;

    unsigned int program() const { return program_; }
    VertexDeclaration declaration() const { return declaration_; }
    const std::string& vertexText() const { return vertexText_; }
    const std::string& pixelText() const { return pixelText_; }
    // Whether it is a wireframe program (see wireframeProgramTexts).
    bool drawsWireframe() const { return drawsWireframe_; }

    // The texture unit of a sampler, or -1 when the program has no sampler
    // of that name. Every sampler gets a unit of its own when the program is
    // made, in the order the linker lists them.
    int samplerStage(std::string_view name) const;
    // The location of a uniform, or -1 (the program must exist).
    int uniformLocation(const char* name) const;
    // Constants by name; false when the program has no such constant. The
    // program must be bound.
    bool setMatrix(const char* name, const Matrix4& value) const;
    bool setVector(const char* name, const float (&value)[4]) const;
    // The number of entries of the bones array (uniforms::kBones; 0 without one).
    int boneSlots() const { return static_cast<int>(boneLocations_.size()); }
    // Sets the matrix of bone slot `slot` (row-major, 16 floats), the
    // array's element of that number; a slot the array does not have is
    // skipped (false).
    bool setBone(int slot, const float* rowMajor16) const;

    // Where compile errors are written; "err.txt" in the working directory.
    static std::string& errorLogPath();

private:
    void link();
    void inspect();

    std::string vertexText_;
    std::string pixelText_;
    bool drawsWireframe_ = false;
    VertexDeclaration declaration_;
    unsigned int program_ = 0;
    std::map<std::string, int, std::less<>> samplerStages_;
    std::vector<int> boneLocations_;
    bool bonesAre4x3_ = false;
};

}  // namespace tavox
