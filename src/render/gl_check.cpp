/*
 * Describes the surface format the viewer draws with and judges whether a context's actual format
 * is good enough. probeOpenGL makes a temporary context and offscreen surface, makes them current
 * and passes the format it obtained to missingOpenGL. There an empty string means success, and any
 * other text is a sentence to show the user.
 */
#include "render/gl_check.h"

#include <QOffscreenSurface>
#include <QOpenGLContext>

namespace tavox {

QSurfaceFormat viewerSurfaceFormat() {
    QSurfaceFormat format;
    format.setRenderableType(QSurfaceFormat::OpenGL);
    format.setVersion(3, 3);
    format.setProfile(QSurfaceFormat::CoreProfile);
    format.setDepthBufferSize(16);
    format.setStencilBufferSize(0);
    return format;
}

namespace {
QString describe(const QSurfaceFormat& f) {
    QString profile = f.profile() == QSurfaceFormat::CoreProfile          ? QStringLiteral("core profile")
                      : f.profile() == QSurfaceFormat::CompatibilityProfile ? QStringLiteral("compatibility profile")
                                                                              : QStringLiteral("no profile");
    QString kind = f.renderableType() == QSurfaceFormat::OpenGLES ? QStringLiteral("OpenGL ES") : QStringLiteral("OpenGL");
    return QStringLiteral("%1 %2.%3 (%4)").arg(kind).arg(f.majorVersion()).arg(f.minorVersion()).arg(profile);
}
}  // namespace

QString missingOpenGL(const QSurfaceFormat& got, int major, int minor) {
    // Major and minor compare as a pair: 4.0 passes for a wanted 3.3 although its minor number is
    // lower, while 3.2 fails.
    const bool versionOk = got.majorVersion() > major || (got.majorVersion() == major && got.minorVersion() >= minor);
    const bool profileOk = got.profile() == QSurfaceFormat::CoreProfile;
    if (got.renderableType() != QSurfaceFormat::OpenGLES && versionOk && profileOk) return {};
    return QStringLiteral("This program draws with OpenGL %1.%2 (core profile), which this system does not offer: "
                          "the graphics driver gives %3.")
        .arg(major)
        .arg(minor)
        .arg(describe(got));
}

QString probeOpenGL(int major, int minor) {
    QOpenGLContext context;
    QSurfaceFormat wanted = QSurfaceFormat::defaultFormat();
    // The default format is only ever raised: 2.0 becomes 3.3, while 4.1 stays as it is.
    if (wanted.majorVersion() < major || (wanted.majorVersion() == major && wanted.minorVersion() < minor))
        wanted.setVersion(major, minor);
    wanted.setProfile(QSurfaceFormat::CoreProfile);
    context.setFormat(wanted);
    if (!context.create())
        return QStringLiteral("No OpenGL context could be created: this program draws with OpenGL %1.%2 "
                              "(core profile), which this system does not offer.")
            .arg(major)
            .arg(minor);
    QOffscreenSurface surface;
    // The surface takes the format the context really got, not the one asked for, because
    // makeCurrent needs the two to be compatible.
    surface.setFormat(context.format());
    surface.create();
    if (!surface.isValid() || !context.makeCurrent(&surface))
        return QStringLiteral("An OpenGL context was created but cannot be used: this program draws with "
                              "OpenGL %1.%2 (core profile).")
            .arg(major)
            .arg(minor);
    // create() can succeed with a lower version or another profile than requested, so the obtained
    // format is what gets checked.
    QString missing = missingOpenGL(context.format(), major, minor);
    context.doneCurrent();
    return missing;
}

}  // namespace tavox
