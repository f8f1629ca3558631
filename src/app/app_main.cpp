/*
 * Starts the program: a throwaway user interface probes OpenGL first, then the main window is
 * made, the named files are loaded and the event loop runs. A failed probe and a later failure in
 * the viewer end alike, with the same kind of error box and exit code 1.
 */
#include "app/app_main.h"

#include <QApplication>
#include <QSurfaceFormat>
#include <QTimer>

#include "app/main_window.h"
#include "app/qt_user_interface.h"
#include "render/gl_check.h"
#include "render/viewer.h"

namespace tavox {

void prepareOpenGL() { QSurfaceFormat::setDefaultFormat(viewerSurfaceFormat()); }

bool checkOpenGL(UserInterface& ui, int major, int minor) {
    const QString missing = probeOpenGL(major, minor);
    if (missing.isEmpty()) return true;
    ui.messageBox(missing.toStdString(), kInitializationFailure, MessageIcon::Error);
    return false;
}

int runExplorer(const std::vector<std::string>& files) {
    {
        // Scoped so that this interface is gone before the window makes its own.
        QtUserInterface ui;
        if (!checkOpenGL(ui)) return 1;
    }
    MainWindow window;
    // Should the viewer's context turn out unusable after all, the program
    // ends the same way, once the event that found it is over.
    bool failed = false;
    window.viewer().onInitializationFailure = [&window, &failed](const QString& missing) {
        // Further reports are dropped, so one box is shown however often the viewer reports a
        // failure.
        if (failed) return;
        failed = true;
        QTimer::singleShot(0, &window, [&window, missing] {
            window.session().message(missing.toStdString(), kInitializationFailure, MessageIcon::Error);
            QCoreApplication::exit(1);
        });
    };
    window.placeInitially();
    window.show();
    for (const std::string& file : files) window.loadFile(file);
    return QApplication::exec();
}

}  // namespace tavox
