#include "render/dds_view.h"

#include <algorithm>

#include <QOpenGLFunctions_3_3_Core>

#include "scene/lh_matrices.h"

namespace tavox {

namespace {

// Position (x, y, z) and texture coordinates (u, v); 20 bytes a vertex,
// drawn as a strip of two triangles.
constexpr float kQuad[4][5] = {
    {-1, 1, 0, 0, 0},
    {1, 1, 0, 1, 0},
    {-1, -1, 0, 0, 1},
    {1, -1, 0, 1, 1},
};

}  // namespace

DDSView::DDSView(GLDevice* device)
    : GLView(device),
      texture_(device),
      quad_(device, GLBuffer::Kind::Vertex),
      quadArray_(device),
      program_(device, quadProgramTexts()) {
    quadArray_.setLayout(declarationAttributes(VertexDeclaration::Quad), sizeof kQuad[0]);
}

void DDSView::buildQuad() {
    quad_.create(kQuad, sizeof kQuad);
    quadArray_.create(quad_);
    program_.create();
    // A first projection until the view gets its size.
    const int larger = std::max(width, height), smaller = std::min(width, height);
    const float r = (width == 0 || height == 0) ? 1.0f : static_cast<float>(larger) / static_cast<float>(smaller);
    projection_ = orthoLH(2 * r, 2 * r, 0.1f, 100.0f);
}

void DDSView::create() {
    texture_.create();
    buildQuad();
    updateProjection();
}

void DDSView::release() {
    texture_.release();
    quadArray_.release();
    quad_.release();
    program_.release();
}

void DDSView::updateProjection() {
    const float sx = (width > height && height != 0) ? static_cast<float>(width) / static_cast<float>(height) : 1.0f;
    const float sy = (width <= height && width != 0) ? static_cast<float>(height) / static_cast<float>(width) : 1.0f;
    projection_ = orthoLH(2 * sx, 2 * sy, 0.1f, 100.0f);
}

void DDSView::render() {
    QOpenGLFunctions_3_3_Core* gl = device ? device->gl() : nullptr;
    if (!gl || !program_.program() || !quadArray_.handle()) return;
    world_ = Matrix4::translation({0, 0, 4});
    gl->glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    gl->glDisable(GL_CULL_FACE);
    gl->glDisable(GL_BLEND);
    program_.render();
    program_.setMatrix("worldViewProj", world_ * projection_ * depthToGL());
    // The program's only sampler, "picture", reads unit 0.
    texture_.stage = 0;
    texture_.render();
    quadArray_.bind();
    gl->glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    quadArray_.unbind();
    gl->glUseProgram(0);
    gl->glBindTexture(GL_TEXTURE_2D, 0);
}

}  // namespace tavox
