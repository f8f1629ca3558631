#include "render/gl_objects.h"

#include <QOpenGLFunctions_3_3_Core>

#include "render/gl_device.h"

namespace tavox {

static_assert(VertexAttribute{}.type == GL_FLOAT);

namespace {
QOpenGLFunctions_3_3_Core* functionsOf(GLDevice* device) { return device ? device->gl() : nullptr; }
}  // namespace

// --- GLBuffer --------------------------------------------------------------

void GLBuffer::setData(const void* bytes, size_t size) {
    const auto* b = static_cast<const uint8_t*>(bytes);
    data_.assign(b, b + size);
}

bool GLBuffer::create() {
    release();
    auto* gl = functionsOf(device_);
    if (!gl || data_.empty()) return false;
    const GLenum target = kind_ == Kind::Vertex ? GL_ARRAY_BUFFER : GL_ELEMENT_ARRAY_BUFFER;
    gl->glGenBuffers(1, &handle_);
    gl->glBindBuffer(target, handle_);
    gl->glBufferData(target, static_cast<GLsizeiptr>(data_.size()), data_.data(), GL_STATIC_DRAW);
    if (target == GL_ARRAY_BUFFER) gl->glBindBuffer(target, 0);
    return handle_ != 0;
}

void GLBuffer::release() {
    if (!handle_) return;
    if (auto* gl = functionsOf(device_)) gl->glDeleteBuffers(1, &handle_);
    handle_ = 0;
}

void GLBuffer::bind() const {
    if (auto* gl = functionsOf(device_))
        gl->glBindBuffer(kind_ == Kind::Vertex ? GL_ARRAY_BUFFER : GL_ELEMENT_ARRAY_BUFFER, handle_);
}

// --- GLVertexArray ---------------------------------------------------------

bool GLVertexArray::create(const GLBuffer& vertices, const GLBuffer* indices) {
    release();
    auto* gl = functionsOf(device_);
    if (!gl || !vertices.handle()) return false;
    gl->glGenVertexArrays(1, &handle_);
    gl->glBindVertexArray(handle_);
    gl->glBindBuffer(GL_ARRAY_BUFFER, vertices.handle());
    for (const VertexAttribute& a : attributes_) {
        gl->glEnableVertexAttribArray(a.location);
        const void* at = reinterpret_cast<const void*>(a.offset);
        if (a.integer)
            gl->glVertexAttribIPointer(a.location, a.components, a.type, a.stride, at);
        else
            gl->glVertexAttribPointer(a.location, a.components, a.type, a.normalized ? GL_TRUE : GL_FALSE, a.stride, at);
    }
    if (indices && indices->handle()) gl->glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indices->handle());
    gl->glBindVertexArray(0);
    gl->glBindBuffer(GL_ARRAY_BUFFER, 0);
    return handle_ != 0;
}

void GLVertexArray::release() {
    if (!handle_) return;
    if (auto* gl = functionsOf(device_)) gl->glDeleteVertexArrays(1, &handle_);
    handle_ = 0;
}

void GLVertexArray::bind() const {
    if (auto* gl = functionsOf(device_)) gl->glBindVertexArray(handle_);
}

void GLVertexArray::unbind() const {
    if (auto* gl = functionsOf(device_)) gl->glBindVertexArray(0);
}

// --- GLProgram -------------------------------------------------------------

namespace {

std::string shaderLog(QOpenGLFunctions_3_3_Core* gl, GLuint shader) {
    GLint length = 0;
    gl->glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    std::string text(static_cast<size_t>(length > 0 ? length : 0), '\0');
    if (length > 0) gl->glGetShaderInfoLog(shader, length, nullptr, text.data());
    while (!text.empty() && text.back() == '\0') text.pop_back();
    return text;
}

GLuint compile(QOpenGLFunctions_3_3_Core* gl, GLenum type, const std::string& source, std::string& log) {
    GLuint shader = gl->glCreateShader(type);
    const char* text = source.c_str();
    gl->glShaderSource(shader, 1, &text, nullptr);
    gl->glCompileShader(shader);
    GLint ok = GL_FALSE;
    gl->glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        log += shaderLog(gl, shader);
        gl->glDeleteShader(shader);
        return 0;
    }
    return shader;
}

}  // namespace

bool GLProgram::create() {
    release();
    log_.clear();
    auto* gl = functionsOf(device_);
    if (!gl) return false;
    GLuint vs = compile(gl, GL_VERTEX_SHADER, vertexText_, log_);
    GLuint fs = compile(gl, GL_FRAGMENT_SHADER, fragmentText_, log_);
    if (!vs || !fs) {
        if (vs) gl->glDeleteShader(vs);
        if (fs) gl->glDeleteShader(fs);
        return false;
    }
    GLuint program = gl->glCreateProgram();
    gl->glAttachShader(program, vs);
    gl->glAttachShader(program, fs);
    gl->glLinkProgram(program);
    gl->glDeleteShader(vs);
    gl->glDeleteShader(fs);
    GLint ok = GL_FALSE;
    gl->glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (!ok) {
        GLint length = 0;
        gl->glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
        std::string text(static_cast<size_t>(length > 0 ? length : 0), '\0');
        if (length > 0) gl->glGetProgramInfoLog(program, length, nullptr, text.data());
        while (!text.empty() && text.back() == '\0') text.pop_back();
        log_ += text;
        gl->glDeleteProgram(program);
        return false;
    }
    handle_ = program;
    return true;
}

void GLProgram::release() {
    if (!handle_) return;
    if (auto* gl = functionsOf(device_)) gl->glDeleteProgram(handle_);
    handle_ = 0;
}

void GLProgram::use() const {
    if (auto* gl = functionsOf(device_)) gl->glUseProgram(handle_);
}

void GLProgram::setMat4(const char* name, const Matrix4& value) const {
    auto* gl = functionsOf(device_);
    if (!gl || !handle_) return;
    GLint at = gl->glGetUniformLocation(handle_, name);
    if (at >= 0) gl->glUniformMatrix4fv(at, 1, GL_FALSE, value.data());
}

void GLProgram::setInt(const char* name, int value) const {
    auto* gl = functionsOf(device_);
    if (!gl || !handle_) return;
    GLint at = gl->glGetUniformLocation(handle_, name);
    if (at >= 0) gl->glUniform1i(at, value);
}

void GLProgram::setFloat(const char* name, float value) const {
    auto* gl = functionsOf(device_);
    if (!gl || !handle_) return;
    GLint at = gl->glGetUniformLocation(handle_, name);
    if (at >= 0) gl->glUniform1f(at, value);
}

// --- GLTexture -------------------------------------------------------------

bool GLTexture::generate() {
    release();
    auto* gl = functionsOf(device_);
    if (!gl) return false;
    gl->glGenTextures(1, &handle_);
    gl->glActiveTexture(GL_TEXTURE0);
    gl->glBindTexture(GL_TEXTURE_2D, handle_);
    return handle_ != 0;
}

void GLTexture::release() {
    if (!handle_) return;
    if (auto* gl = functionsOf(device_)) gl->glDeleteTextures(1, &handle_);
    handle_ = 0;
}

void GLTexture::bind(unsigned int unit) const {
    auto* gl = functionsOf(device_);
    if (!gl) return;
    gl->glActiveTexture(GL_TEXTURE0 + unit);
    gl->glBindTexture(GL_TEXTURE_2D, handle_);
}

}  // namespace tavox
