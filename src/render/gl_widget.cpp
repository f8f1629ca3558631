/*
 * Carries the life of the OpenGL context over to the device and the derived class's resources.
 * initializeGL attaches the device and has the resources created; contextGoing releases them and
 * detaches.
 */
#include "render/gl_widget.h"

#include <QOpenGLContext>

#include "render/gl_check.h"

namespace tavox {

GLWidget::GLWidget(QWidget* parent) : QOpenGLWidget(parent) {
    setWindowTitle(QStringLiteral("GLWidget"));
    setGeometry(0, 0, 640, 480);
}

GLWidget::~GLWidget() {
    // The derived class has released its resources already; the context's
    // destruction must not call back into it.
    QObject::disconnect(contextConnection_);
}

void GLWidget::initializeGL() {
    QObject::disconnect(contextConnection_);
    // A direct connection runs the handler inside the signal, while the context still exists; a
    // queued one would come too late.
    contextConnection_ = connect(context(), &QOpenGLContext::aboutToBeDestroyed, this, [this] { contextGoing(); },
                                 Qt::DirectConnection);
    if (!device_.attach()) {
        if (onInitializationFailure) onInitializationFailure(missingOpenGL(context()->format()));
        return;
    }
    createResources();
}

void GLWidget::contextGoing() {
    makeCurrent();
    // Resources go before detach, since deleting their objects needs the device's functions.
    if (device_.gl()) releaseResources();
    device_.detach();
    doneCurrent();
}

// made_ stays false when the context is already current, so a nested guard does not take it away
// from the outer one.
GLWidget::CurrentContext::CurrentContext(GLWidget* w)
    : widget_(w), made_(w->context() != nullptr && QOpenGLContext::currentContext() != w->context()) {
    if (made_) widget_->makeCurrent();
}

GLWidget::CurrentContext::~CurrentContext() {
    if (made_) widget_->doneCurrent();
}

}  // namespace tavox
