/*
 * Ties the device's state to one context. attach loads the functions and limits of the current
 * context and sets ready_ last, so a failed attempt leaves gl() null. detach deletes the kept
 * programs and clears that state, which is why it must run while the context is still current.
 */
#include "render/gl_device.h"

#include <QOpenGLContext>
#include <QOpenGLFunctions_3_3_Core>

#include "render/gl_check.h"

namespace tavox {

GLDevice::GLDevice() = default;
GLDevice::~GLDevice() = default;

bool GLDevice::attach() {
    ready_ = false;
    // Programs of an earlier context are gone with it.
    programs_.clear();
    QOpenGLContext* context = QOpenGLContext::currentContext();
    if (!context || !missingOpenGL(context->format()).isEmpty()) return false;
    if (!functions_) functions_ = std::make_unique<QOpenGLFunctions_3_3_Core>();
    if (!functions_->initializeOpenGLFunctions()) return false;
    s3tc_ = context->hasExtension("GL_EXT_texture_compression_s3tc");
    GLint size = 0;
    functions_->glGetIntegerv(GL_MAX_TEXTURE_SIZE, &size);
    maxTextureSize_ = size;
    ready_ = true;
    return true;
}

void GLDevice::detach() {
    // This comes before ready_ is cleared, because dropPrograms deletes the programs only while
    // ready_ is set.
    dropPrograms();
    ready_ = false;
    s3tc_ = false;
    maxTextureSize_ = 0;
}

}  // namespace tavox

namespace tavox {

unsigned int GLDevice::keptProgram(const std::string& key) const {
    auto found = programs_.find(key);
    return found == programs_.end() ? 0 : found->second;
}

void GLDevice::keepProgram(const std::string& key, unsigned int program) {
    // Zero is not stored, since keptProgram uses it to say that nothing is kept.
    if (program) programs_[key] = program;
}

void GLDevice::dropPrograms() {
    // The context is current while it is being detached.
    if (ready_ && functions_)
        for (auto& [key, program] : programs_) functions_->glDeleteProgram(program);
    programs_.clear();
}

}  // namespace tavox
