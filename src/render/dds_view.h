#pragma once
// The view of a texture block: the texture on a quad, shown as the largest
// centred square that fits the window, whatever the texture's proportions.

#include "render/dds_texture.h"
#include "render/gl_device.h"
#include "anim/transform.h"
#include "render/gl_objects.h"
#include "render/shader.h"

namespace tavox {

class DDSView : public GLView, public ViewActionable {
public:
    explicit DDSView(GLDevice* device);
    ~DDSView() override = default;  // the Viewer releases first

    // Reads the texture of the block (see DDSTexture::load).
    bool load(EndianMode mode, const std::string& path, const std::string& typeTag, int64_t offset, int64_t size) {
        return texture_.load(mode, path, typeTag, offset, size);
    }
    // Creates the quad's buffers and program and sets a first projection.
    void buildQuad();

    void create() override;
    void release() override;
    void render() override;
    void updateProjection() override;

    DDSTexture& texture() { return texture_; }
    const Matrix4& projection() const { return projection_; }
    const Matrix4& world() const { return world_; }

private:
    DDSTexture texture_;
    GLBuffer quad_;
    GLVertexArray quadArray_;
    Shader program_;
    Matrix4 projection_;
    Matrix4 world_;
};

}  // namespace tavox
