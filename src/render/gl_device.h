#pragma once
// The OpenGL side of the view family. GLDevice is what the resources
// borrow: the OpenGL 3.3 core functions of the viewer's context, present
// only while that context exists and is usable. GLResource is a resource
// that holds OpenGL objects; GLView a view that draws with them.

#include <map>
#include <memory>
#include <string>

#include "render/view.h"

class QOpenGLFunctions_3_3_Core;

namespace tavox {

class GLDevice {
public:
    GLDevice();
    ~GLDevice();
    GLDevice(const GLDevice&) = delete;
    GLDevice& operator=(const GLDevice&) = delete;

    // The functions of the current context, or null when there is no usable
    // context (not created yet, destroyed, or older than OpenGL 3.3 core).
    // Callers make the context current first; the Viewer does so around
    // every lifecycle call.
    QOpenGLFunctions_3_3_Core* gl() const { return ready_ ? functions_.get() : nullptr; }
    // Whether DXT1/3/5 textures can be uploaded compressed.
    bool hasS3tc() const { return ready_ && s3tc_ && s3tcUploads_; }
    // Whether DXT textures may go to the GPU compressed when the driver
    // takes them (otherwise they are decoded first); on by default.
    void setS3tcUploads(bool allowed) { s3tcUploads_ = allowed; }
    int maxTextureSize() const { return maxTextureSize_; }

    // Called by the widget that owns the context, with it current.
    bool attach();
    void detach();

    // Linked programs of this context, kept by their texts: every mesh view
    // uses the same few programs, which are linked once and then shared
    // until the context goes (detach deletes them). 0 when not kept.
    unsigned int keptProgram(const std::string& key) const;
    void keepProgram(const std::string& key, unsigned int program);

private:
    void dropPrograms();

    std::map<std::string, unsigned int> programs_;
    std::unique_ptr<QOpenGLFunctions_3_3_Core> functions_;
    bool ready_ = false;
    bool s3tc_ = false;
    bool s3tcUploads_ = true;
    int maxTextureSize_ = 0;
};

// A resource holding OpenGL objects. The device is borrowed and outlives it.
class GLResource : public virtual ViewResource {
public:
    explicit GLResource(GLDevice* device) : device(device) {}

protected:
    GLDevice* device;
};

// A view that draws with OpenGL. Its create, release and render answer both
// as a View (what the Viewer calls) and as a GLResource.
class GLView : public ViewAdapter, public GLResource {
public:
    explicit GLView(GLDevice* device) : GLResource(device) {}

    // Stores the size, then recomputes the projection.
    void resize(int w, int h) override {
        width = w;
        height = h;
        updateProjection();
    }
    // Recomputes the projection for the current width and height.
    virtual void updateProjection() {}

    void create() override = 0;
    void release() override = 0;
    void render() override = 0;

protected:
    int width = 0;  // the last size given to resize; 0 until then
    int height = 0;
};

}  // namespace tavox
