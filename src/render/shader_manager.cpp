/*
 * Chooses and binds the program for each mesh draw, and owns the one-texel textures that stand in
 * for missing ones. create() makes only what does not exist yet, and release() zeroes the texture
 * ids so that a later create() makes them again. prepare() combines the camera and world matrices,
 * picks a program from the current mode and the vertex size, binds it and then sets its uniforms,
 * since these go to the bound program.
 */
#include "render/shader_manager.h"

#include <QOpenGLFunctions_3_3_Core>

#include "scene/lh_matrices.h"
#include "scene/shader_programs.h"

namespace tavox {

namespace {
QOpenGLFunctions_3_3_Core* functionsOf(GLDevice* device) { return device ? device->gl() : nullptr; }
}  // namespace

// --- ShaderManager ------------------------------------------------------------

ShaderManager::ShaderManager(GLDevice* device) : GLResource(device) {
    // The texts must follow the order of ProgramPair, because shader() indexes the array by the
    // enum's value.
    const auto& texts = meshProgramTexts();
    for (size_t i = 0; i < shaders_.size(); ++i)
        shaders_[i] = std::make_unique<Shader>(device, texts[i]);
    wireframeFourBone_ = std::make_unique<Shader>(device, wireframeProgramTexts(ProgramPair::VertexColourLit));
    wireframeTwoBone_ = std::make_unique<Shader>(device, wireframeProgramTexts(ProgramPair::TwoBoneFacing));
}

namespace {

GLuint makeTexture2D(QOpenGLFunctions_3_3_Core* gl, const uint8_t (&rgba)[4]) {
    GLuint t = 0;
    gl->glGenTextures(1, &t);
    gl->glBindTexture(GL_TEXTURE_2D, t);
    gl->glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    gl->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    // Limits the texture to its single level, so it counts as complete without mipmaps.
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    gl->glBindTexture(GL_TEXTURE_2D, 0);
    return t;
}

}  // namespace

void ShaderManager::create() {
    for (auto& s : shaders_) s->create();
    wireframeFourBone_->create();
    wireframeTwoBone_->create();
    auto* gl = functionsOf(device);
    if (!gl) return;
    if (!white_) white_ = makeTexture2D(gl, {255, 255, 255, 255});
    // 128 / 255 is about 0.502, which the usual times two minus one turns into nearly 0; 255
    // becomes 1. The normal thus points straight out of the surface.
    if (!flatNormal_) flatNormal_ = makeTexture2D(gl, {128, 128, 255, 255});
    if (!litShadow_) {
        gl->glGenTextures(1, &litShadow_);
        gl->glBindTexture(GL_TEXTURE_2D, litShadow_);
        const float depth = 1.0f;
        gl->glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, 1, 1, 0, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
        gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
        gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
        // The comparison passes whatever the reference depth, so each lookup gives 1, fully lit.
        // The stored depth does not matter.
        gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, GL_ALWAYS);
        gl->glBindTexture(GL_TEXTURE_2D, 0);
    }
    if (!neutralJitter_) {
        const uint8_t middle[4] = {128, 128, 128, 128};
        gl->glGenTextures(1, &neutralJitter_);
        gl->glBindTexture(GL_TEXTURE_3D, neutralJitter_);
        gl->glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        gl->glTexImage3D(GL_TEXTURE_3D, 0, GL_RGBA8, 1, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, middle);
        gl->glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        gl->glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        gl->glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MAX_LEVEL, 0);
        gl->glBindTexture(GL_TEXTURE_3D, 0);
    }
}

void ShaderManager::release() {
    for (auto& s : shaders_) s->release();
    wireframeFourBone_->release();
    wireframeTwoBone_->release();
    auto* gl = functionsOf(device);
    // The ids are zeroed even when the device has no functions to delete with, so stale ids never
    // pass for live textures.
    for (unsigned int* t : {&white_, &flatNormal_, &litShadow_, &neutralJitter_}) {
        if (*t && gl) gl->glDeleteTextures(1, t);
        *t = 0;
    }
}

Shader* ShaderManager::prepare(const OrbitCamera& camera, uint32_t vertexSize, int width, int height,
                               const Matrix4* texMatrix, const Matrix4* world) {
    const Matrix4 p = camera.projectionMatrix();
    const Matrix4 v = camera.viewMatrix();
    // Vectors are rows here, so the leftmost matrix applies first: world, view, projection. A null
    // world counts as identity.
    const Matrix4 m = world ? *world * v * p : v * p;
    // Stored before the early returns, so worldViewProj() is current even when no program is
    // bound.
    worldViewProj_ = m;
    Matrix4 vInverse;
    // A view that cannot be inverted falls back to identity, which keeps the normal matrix
    // defined.
    if (!invert(v, vInverse)) vInverse = Matrix4::identity();
    const Matrix4 i = transposed(vInverse);

    auto* gl = functionsOf(device);
    // Wireframe drawing comes from its own programs, so polygons are filled in every mode; this
    // also clears a line mode left by other drawing.
    if (gl) gl->glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);

    const std::optional<ProgramPair> pair = programPairFor(mode, vertexSize);
    if (!pair) return nullptr;
    Shader& s = mode == RenderMode::Wireframe ? wireframeShader(*pair) : shader(*pair);
    s.render();
    // A pair that failed to build is still returned, with no program bound. Null means only that
    // the mode and vertex size have no pair, so callers must also check program().
    if (!s.program()) return &s;
    using namespace uniforms;
    s.setMatrix(kWorldViewProj, m);
    // Every pair turns its normals into the view by it.
    s.setMatrix(kWorldInverseTransposeMatrix, i);
    if (*pair == ProgramPair::ShadowedInk) {
        s.setVector(kFilterSize, {0, 0, 0, 0.0078125f});
        s.setVector(kJitterScale, {1.0f / 32, 1.0f / 32, 0, 0});
        s.setVector(kResolution, {static_cast<float>(width), static_cast<float>(height), 1, 1});
        // Uniforms persist in a program, so without a matrix the value of an earlier draw stays in
        // force.
        if (texMatrix) s.setMatrix(kTexTransform, *texMatrix);
    }
    return &s;
}

}  // namespace tavox
