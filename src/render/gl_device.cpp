#include "render/gl_device.h"

#include <QOpenGLContext>
#include <QOpenGLFunctions_3_3_Core>

#include "render/gl_check.h"

namespace tavox {

GLDevice::GLDevice() = default;
GLDevice::~GLDevice() = default;

bool GLDevice::attach() {
    ready_ = false;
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
    ready_ = false;
    s3tc_ = false;
    maxTextureSize_ = 0;
}

}  // namespace tavox
