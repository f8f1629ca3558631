#pragma once
// What the viewer needs from OpenGL, and the check made before the window
// is built: without an OpenGL 3.3 core context nothing can be drawn.

#include <QString>
#include <QSurfaceFormat>

namespace tavox {

// The format of the viewer's context: OpenGL 3.3, core profile, a 16-bit depth buffer.
QSurfaceFormat viewerSurfaceFormat();
// Empty when a context of this format serves; otherwise what is missing.
QString missingOpenGL(const QSurfaceFormat& got, int major = 3, int minor = 3);
// Creates a context of the default surface format and checks it; empty
// when it serves, otherwise the text of the "Initialization failure" box.
QString probeOpenGL(int major = 3, int minor = 3);

inline constexpr const char* kInitializationFailure = "Initialization failure";

}  // namespace tavox
