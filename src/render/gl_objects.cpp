/*
 * Wraps buffers, vertex arrays and textures as OpenGL names that are made, bound and deleted
 * through a borrowed device. The device's functions are fetched anew on each call, so without a
 * usable context no OpenGL work is done, yet release still zeroes the handle. Buffers come first,
 * then the vertex array that records their names, and attach can then add attributes from further
 * buffers.
 */
#include "render/gl_objects.h"

#include <QOpenGLFunctions_3_3_Core>

#include "render/gl_device.h"

namespace tavox {

namespace {
QOpenGLFunctions_3_3_Core* functionsOf(GLDevice* device) { return device ? device->gl() : nullptr; }
}  // namespace

// --- GLBuffer --------------------------------------------------------------

namespace {

GLenum targetOf(GLBuffer::Kind kind) { return kind == GLBuffer::Kind::Vertex ? GL_ARRAY_BUFFER : GL_ELEMENT_ARRAY_BUFFER; }

// Binds a buffer for an upload and puts the bindings back afterwards: the
// index buffer binding belongs to the bound vertex array, which must not
// change.
class UploadBinding {
public:
    UploadBinding(QOpenGLFunctions_3_3_Core* gl, GLenum target, GLuint buffer) : gl_(gl), target_(target) {
        // An index buffer bound while a vertex array is active would replace the one recorded in
        // that array, so the array is unbound first and previous_ is read afterwards.
        if (target == GL_ELEMENT_ARRAY_BUFFER) {
            gl->glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &vertexArray_);
            if (vertexArray_) gl->glBindVertexArray(0);
        }
        gl->glGetIntegerv(target == GL_ARRAY_BUFFER ? GL_ARRAY_BUFFER_BINDING : GL_ELEMENT_ARRAY_BUFFER_BINDING,
                          &previous_);
        gl->glBindBuffer(target, buffer);
    }
    // The buffer goes back before the vertex array does. In the other order, previous_ would be
    // written into the restored array as its index buffer.
    ~UploadBinding() {
        gl_->glBindBuffer(target_, static_cast<GLuint>(previous_));
        if (vertexArray_) gl_->glBindVertexArray(static_cast<GLuint>(vertexArray_));
    }

private:
    QOpenGLFunctions_3_3_Core* gl_;
    GLenum target_;
    GLint previous_ = 0;
    GLint vertexArray_ = 0;
};

}  // namespace

bool GLBuffer::create(const void* bytes, size_t size) {
    // The old buffer is deleted and a new one made, so a vertex array that was built on the old
    // buffer has to be created again. On failure the object is left empty, with handle and size at
    // zero.
    release();
    auto* gl = functionsOf(device_);
    if (!gl || !bytes || size == 0) return false;
    gl->glGenBuffers(1, &handle_);
    const GLenum target = targetOf(kind_);
    UploadBinding binding(gl, target, handle_);
    gl->glBufferData(target, static_cast<GLsizeiptr>(size), bytes,
                     usage_ == Usage::Dynamic ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
    size_ = size;
    return handle_ != 0;
}

void GLBuffer::update(const void* bytes, size_t size) {
    auto* gl = functionsOf(device_);
    if (!gl || !handle_ || !bytes || size == 0) return;
    const GLenum target = targetOf(kind_);
    UploadBinding binding(gl, target, handle_);
    // The length is cut to the size the buffer was made with, because OpenGL rejects a write past
    // the end: 100 bytes given to a 64-byte buffer store the first 64.
    gl->glBufferSubData(target, 0, static_cast<GLsizeiptr>(size < size_ ? size : size_), bytes);
}

void GLBuffer::release() {
    if (handle_)
        if (auto* gl = functionsOf(device_)) gl->glDeleteBuffers(1, &handle_);
    handle_ = 0;
    size_ = 0;
}

void GLBuffer::bind() const {
    if (auto* gl = functionsOf(device_)) gl->glBindBuffer(targetOf(kind_), handle_);
}

// --- GLVertexArray ---------------------------------------------------------

namespace {

// Points an attribute of the bound vertex array at the bound vertex buffer.
void pointAttribute(QOpenGLFunctions_3_3_Core* gl, const MeshAttribute& a, int stride) {
    gl->glEnableVertexAttribArray(a.location);
    // GL_BGRA stands in for the component count and means four components in swapped order. OpenGL
    // accepts it only with normalized data and not with floats, so such an attribute must be
    // normalized unsigned bytes.
    const GLint size = a.bgra ? GL_BGRA : a.components;
    const GLenum type = a.type == AttributeType::Float ? GL_FLOAT : GL_UNSIGNED_BYTE;
    // While a buffer is bound to GL_ARRAY_BUFFER, OpenGL reads this pointer argument as a byte
    // offset into that buffer.
    const void* at = reinterpret_cast<const void*>(a.offset);
    // The integer call hands values to the shader unconverted, so `normalized` has no effect
    // there, and it does not accept GL_FLOAT. The other call turns bytes into floats: 255 becomes
    // 1.0 when normalized and 255.0 when not.
    if (a.integer)
        gl->glVertexAttribIPointer(a.location, size, type, stride, at);
    else
        gl->glVertexAttribPointer(a.location, size, type, a.normalized ? GL_TRUE : GL_FALSE, stride, at);
}

}  // namespace

bool GLVertexArray::create(const GLBuffer& vertices, const GLBuffer* indices) {
    release();
    auto* gl = functionsOf(device_);
    if (!gl || !vertices.handle()) return false;
    gl->glGenVertexArrays(1, &handle_);
    gl->glBindVertexArray(handle_);
    // Each attribute pointer captures the buffer bound at the time of its call, so this binding
    // must precede the loop.
    gl->glBindBuffer(GL_ARRAY_BUFFER, vertices.handle());
    for (const MeshAttribute& a : attributes_) pointAttribute(gl, a, stride_);
    if (indices && indices->handle()) gl->glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indices->handle());
    // The array is unbound before anything else, so later index buffer bindings cannot alter it.
    // The GL_ARRAY_BUFFER binding is not part of its state and can be cleared without loss.
    gl->glBindVertexArray(0);
    gl->glBindBuffer(GL_ARRAY_BUFFER, 0);
    return handle_ != 0;
}

bool GLVertexArray::attach(const GLBuffer& buffer, const MeshAttribute& a, int stride) {
    auto* gl = functionsOf(device_);
    if (!gl || !handle_ || !buffer.handle()) return false;
    // Unlike create, which leaves no vertex array bound, this puts back the array that was in use.
    // The GL_ARRAY_BUFFER binding still ends at zero.
    GLint previous = 0;
    gl->glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &previous);
    gl->glBindVertexArray(handle_);
    gl->glBindBuffer(GL_ARRAY_BUFFER, buffer.handle());
    pointAttribute(gl, a, stride);
    gl->glBindBuffer(GL_ARRAY_BUFFER, 0);
    gl->glBindVertexArray(static_cast<GLuint>(previous));
    return true;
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

// --- GLTexture -------------------------------------------------------------

bool GLTexture::generate() {
    release();
    auto* gl = functionsOf(device_);
    if (!gl) return false;
    gl->glGenTextures(1, &handle_);
    // Choosing unit 0 first keeps the new name from displacing a texture on whichever unit was
    // active. The first bind also makes the name a 2D texture, ready for the owner's upload.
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
