#pragma once
// The OpenGL window of the main window. It owns the context for the whole
// run and the GLDevice that every resource borrows. OpenGL keeps its
// objects across a resize, so nothing is rebuilt there; when the context
// really goes away (the widget is destroyed or moved to another window)
// releaseResources runs before, and createResources after it is made again.

#include <functional>

#include <QOpenGLWidget>

#include "render/gl_device.h"

namespace tavox {

class GLWidget : public QOpenGLWidget {
    Q_OBJECT
public:
    explicit GLWidget(QWidget* parent);
    ~GLWidget() override;

    GLDevice* device() { return &device_; }
    // True once a usable OpenGL 3.3 core context exists.
    bool hasDevice() const { return device_.gl() != nullptr; }

    // Hooks around the loss and re-creation of the context.
    virtual void releaseResources() = 0;
    virtual void createResources() = 0;

    // Called (once per context) when the context is not OpenGL 3.3 core,
    // with the text that says what is missing.
    std::function<void(const QString&)> onInitializationFailure;

protected:
    void initializeGL() override;

    // Makes the context current for the lifetime of the guard, when there is one.
    class CurrentContext {
    public:
        explicit CurrentContext(GLWidget* w);
        ~CurrentContext();

    private:
        GLWidget* widget_;
        bool made_;
    };

private:
    void contextGoing();

    GLDevice device_;
    QMetaObject::Connection contextConnection_;
};

}  // namespace tavox
