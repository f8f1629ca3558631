#pragma once
// Small OpenGL object wrappers that follow the resource lifecycle: `create`
// makes the object (replacing one that exists) from data that its owner
// keeps on the CPU side, `release` deletes it and nulls the handle
// (harmless when there is none). They do nothing without a device.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "scene/render_modes.h"

namespace tavox {

class GLDevice;
using GLhandle = unsigned int;  // an OpenGL object name; 0 is none

// A vertex or index buffer. A dynamic one is meant to be updated often.
class GLBuffer {
public:
    enum class Kind { Vertex, Index };
    enum class Usage { Static, Dynamic };
    GLBuffer(GLDevice* device, Kind kind, Usage usage = Usage::Static)
        : device_(device), kind_(kind), usage_(usage) {}
    ~GLBuffer() = default;  // the owner releases first

    // Makes the buffer from `size` bytes; false (and no buffer) without
    // bytes. Leaves the bindings as they were.
    bool create(const void* bytes, size_t size);
    // Replaces the first `size` bytes of the buffer's content (no more than
    // it was made with).
    void update(const void* bytes, size_t size);
    void release();
    void bind() const;
    GLhandle handle() const { return handle_; }
    size_t size() const { return size_; }

private:
    GLDevice* device_;
    Kind kind_;
    Usage usage_;
    size_t size_ = 0;
    GLhandle handle_ = 0;
};

// A vertex array object binding one vertex buffer's attributes (and an
// index buffer, if any). The attributes are read at their locations from
// vertices `stride` bytes apart.
class GLVertexArray {
public:
    explicit GLVertexArray(GLDevice* device) : device_(device) {}
    void setLayout(std::vector<MeshAttribute> attributes, int stride) {
        attributes_ = std::move(attributes);
        stride_ = stride;
    }
    // The buffers must be created first.
    bool create(const GLBuffer& vertices, const GLBuffer* indices = nullptr);
    // Adds an attribute read from another buffer, `stride` bytes a vertex.
    bool attach(const GLBuffer& buffer, const MeshAttribute& attribute, int stride);
    void release();
    void bind() const;
    void unbind() const;
    GLhandle handle() const { return handle_; }

private:
    GLDevice* device_;
    std::vector<MeshAttribute> attributes_;
    int stride_ = 0;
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
