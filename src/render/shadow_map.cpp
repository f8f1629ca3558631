#include "render/shadow_map.h"

#include <QOpenGLFunctions_3_3_Core>

#include "scene/shader_programs.h"
#include "scene/shadow_math.h"

namespace tavox {

namespace {
QOpenGLFunctions_3_3_Core* functionsOf(GLDevice* device) { return device ? device->gl() : nullptr; }
// The steps of the depth texture's 24 bits over the depth range 0..1: the
// unit in which OpenGL counts a polygon's constant depth offset.
constexpr float kDepthSteps = 16777216.0f;
}  // namespace

void ShadowMap::create() {
    release();
    auto* gl = functionsOf(device_);
    if (!gl) return;
    while (gl->glGetError() != GL_NO_ERROR) {
    }

    // The depth texture, read with comparison: a lookup returns the lit
    // fraction (linear filtering blends the four nearest comparisons).
    // Outside the map everything reads lit.
    gl->glGenTextures(1, &depth_);
    gl->glBindTexture(GL_TEXTURE_2D, depth_);
    gl->glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, kShadowMapSize, kShadowMapSize, 0, GL_DEPTH_COMPONENT,
                     GL_UNSIGNED_INT, nullptr);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_BORDER);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_BORDER);
    const float lit[4] = {1, 1, 1, 1};
    gl->glTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, lit);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
    gl->glBindTexture(GL_TEXTURE_2D, 0);
    if (gl->glGetError() != GL_NO_ERROR) return;

    // Only depth is rendered: colour writes are off during the pass, so
    // the framebuffer has no colour target.
    GLint previous = 0;
    gl->glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &previous);
    GLuint fb = 0;
    gl->glGenFramebuffers(1, &fb);
    gl->glBindFramebuffer(GL_FRAMEBUFFER, fb);
    gl->glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, depth_, 0);
    gl->glDrawBuffer(GL_NONE);
    gl->glReadBuffer(GL_NONE);
    const bool complete = gl->glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    gl->glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previous));
    if (!complete) {
        gl->glDeleteFramebuffers(1, &fb);
        return;
    }
    framebuffer_ = fb;

    // The jitter volume, filled anew at each creation; its texels are read
    // one by one and the pattern repeats across the screen.
    const std::vector<uint8_t> volume = jitterVolume();
    gl->glGenTextures(1, &jitter_);
    gl->glBindTexture(GL_TEXTURE_3D, jitter_);
    gl->glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    gl->glTexImage3D(GL_TEXTURE_3D, 0, GL_RGBA8, kJitterSize, kJitterSize, kJitterSize, 0, GL_BGRA, GL_UNSIGNED_BYTE,
                     volume.data());
    gl->glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gl->glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    gl->glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MAX_LEVEL, 0);
    gl->glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    gl->glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    gl->glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_WRAP_R, GL_REPEAT);
    gl->glBindTexture(GL_TEXTURE_3D, 0);
}

void ShadowMap::release() {
    auto* gl = functionsOf(device_);
    if (gl) {
        if (framebuffer_) gl->glDeleteFramebuffers(1, &framebuffer_);
        if (depth_) gl->glDeleteTextures(1, &depth_);
        if (jitter_) gl->glDeleteTextures(1, &jitter_);
    }
    framebuffer_ = depth_ = jitter_ = 0;
}

bool ShadowMap::renderPass(const OrbitCamera& camera, Shader& depthProgram,
                           std::span<const std::unique_ptr<EMGRenderer>> casters, Matrix4& textureMatrix) {
    auto* gl = functionsOf(device_);
    if (!gl || !framebuffer_) return false;

    // The frame's own framebuffer (the widget draws into one of its own,
    // not into 0) and viewport, to come back to.
    GLint frame = 0;
    GLint viewport[4] = {0, 0, 0, 0};
    gl->glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &frame);
    gl->glGetIntegerv(GL_VIEWPORT, viewport);

    gl->glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    gl->glViewport(0, 0, kShadowMapSize, kShadowMapSize);
    gl->glDepthMask(GL_TRUE);
    gl->glClearDepth(1.0);
    gl->glClear(GL_DEPTH_BUFFER_BIT);

    // The depth bias in steps of the depth texture, and its slope factor.
    gl->glEnable(GL_POLYGON_OFFSET_FILL);
    gl->glPolygonOffset(kShadowSlopeBias, kShadowDepthBias * kDepthSteps);
    gl->glEnable(GL_DEPTH_TEST);
    gl->glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    gl->glEnable(GL_CULL_FACE);
    gl->glFrontFace(GL_CW);
    gl->glCullFace(GL_BACK);
    gl->glDisable(GL_BLEND);

    const Matrix4 m = shadowLightMatrix(camera.viewMatrix(), camera.target);
    depthProgram.render();
    depthProgram.setMatrix(uniforms::kDepthWorldViewProj, m);
    gl->glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);

    for (const auto& caster : casters) caster->drawAll();

    gl->glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    gl->glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(frame));
    gl->glDisable(GL_POLYGON_OFFSET_FILL);
    gl->glPolygonOffset(0, 0);
    gl->glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_FALSE);

    textureMatrix = m * shadowTextureBias();
    return true;
}

}  // namespace tavox
