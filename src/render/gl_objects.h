#pragma once
// Small OpenGL object wrappers that follow the resource lifecycle: the data
// they are built from is kept on the CPU side, `create` makes the object
// (replacing one that exists), `release` deletes it and nulls the handle
// (harmless when there is none). They do nothing without a device.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "anim/transform.h"

namespace tavox {

class GLDevice;
using GLhandle = unsigned int;  // an OpenGL object name; 0 is none

// A vertex or index buffer with its bytes.
class GLBuffer {
public:
    enum class Kind { Vertex, Index };
    GLBuffer(GLDevice* device, Kind kind) : device_(device), kind_(kind) {}
    ~GLBuffer() = default;  // the owner releases first

    void setData(const void* bytes, size_t size);
    const std::vector<uint8_t>& data() const { return data_; }
    bool create();
    void release();
    void bind() const;
    GLhandle handle() const { return handle_; }

private:
    GLDevice* device_;
    Kind kind_;
    std::vector<uint8_t> data_;
    GLhandle handle_ = 0;
};

// One vertex attribute of a buffer: location, components, stride and offset
// in bytes; by default floats. `type` is an OpenGL type (GL_UNSIGNED_BYTE for
// bone indices, say); `normalized` maps integers to 0..1; `integer` hands
// them to the program as integers.
struct VertexAttribute {
    unsigned int location;
    int components;
    int stride;
    size_t offset;
    unsigned int type = 0x1406;  // GL_FLOAT
    bool normalized = false;
    bool integer = false;
};

// A vertex array object binding one vertex buffer's attributes (and an index buffer, if any).
class GLVertexArray {
public:
    explicit GLVertexArray(GLDevice* device) : device_(device) {}
    void setLayout(std::vector<VertexAttribute> attributes) { attributes_ = std::move(attributes); }
    // The buffers must be created first.
    bool create(const GLBuffer& vertices, const GLBuffer* indices = nullptr);
    void release();
    void bind() const;
    void unbind() const;
    GLhandle handle() const { return handle_; }

private:
    GLDevice* device_;
    std::vector<VertexAttribute> attributes_;
    GLhandle handle_ = 0;
};

// A GLSL program from a vertex and a fragment text. Attribute locations are
// fixed by the texts (layout qualifiers).
class GLProgram {
public:
    GLProgram(GLDevice* device, std::string vertexText, std::string fragmentText)
        : device_(device), vertexText_(std::move(vertexText)), fragmentText_(std::move(fragmentText)) {}
    // False with the compiler's or linker's text in log() when it fails.
    bool create();
    void release();
    void use() const;
    GLhandle handle() const { return handle_; }
    const std::string& log() const { return log_; }

    // Uniforms by name; a missing name is ignored. The program must be in use.
    void setMat4(const char* name, const Matrix4& value) const;
    void setInt(const char* name, int value) const;
    void setFloat(const char* name, float value) const;

private:
    GLDevice* device_;
    std::string vertexText_;
    std::string fragmentText_;
    std::string log_;
    GLhandle handle_ = 0;
};

// A texture name. What goes into it is the owner's business (see DDSTexture).
class GLTexture {
public:
    explicit GLTexture(GLDevice* device) : device_(device) {}
    // Generates a fresh 2D texture name (deleting the old one) and binds it to unit 0.
    bool generate();
    void release();
    // Binds the texture (or none) to a texture unit.
    void bind(unsigned int unit) const;
    GLhandle handle() const { return handle_; }

private:
    GLDevice* device_;
    GLhandle handle_ = 0;
};

}  // namespace tavox
