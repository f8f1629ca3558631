// Draws the main window with the given files open into a PNG:
//   tavox-screenshot OUT.png [--select N] [--choose ID=TEXT] [--click ID]
//                    [--drag X0,Y0,X1,Y1,BUTTONS] [--wheel NOTCHES]
//                    [--key F|Home] [--wait MS] FILE...
// N is the position of the item to select, counting the tree's items from
// the top as they show when every file is expanded (0 is the first file).
// After the selection, in the order given: --choose picks an entry of the
// toolbar's drop-down list ID (1001 is the first control), --click presses
// toolbar button ID, --drag drags in the viewer (buttons 1 left, 2 right,
// 4 middle), --wheel turns the mouse wheel over the viewer (forward, or
// backward when negative; parts of a notch too), --key presses F or Home in
// the viewer. --wait waits before the picture is taken (500 ms by default).

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidgetItemIterator>
#include <QWheelEvent>

#include "app/app_main.h"
#include "app/block_tree.h"
#include "app/main_window.h"
#include "render/toolbar.h"
#include "render/viewer.h"

int main(int argc, char** argv) {
    tavox::prepareOpenGL();
    QApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr,
                     "usage: tavox-screenshot OUT.png [--select N] [--choose ID=TEXT] [--click ID] "
                     "[--drag X0,Y0,X1,Y1,BUTTONS] [--wheel NOTCHES] [--key F|Home] [--wait MS] FILE...\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    int select = -1;
    int waitMs = 500;
    std::vector<std::string> files;
    std::vector<std::pair<std::string, std::string>> steps;  // after the selection, in order
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--select" && i + 1 < argc) {
            select = std::atoi(argv[++i]);
        } else if (arg == "--wait" && i + 1 < argc) {
            waitMs = std::atoi(argv[++i]);
        } else if ((arg == "--choose" || arg == "--click" || arg == "--drag" || arg == "--wheel" || arg == "--key") &&
                   i + 1 < argc) {
            steps.emplace_back(arg, argv[++i]);
        } else {
            files.emplace_back(arg);
        }
    }
    tavox::MainWindow window;
    window.placeInitially();
    window.show();
    for (const std::string& f : files) window.loadFile(f);
    window.tree().expandAll();
    if (select >= 0) {
        int n = 0;
        for (QTreeWidgetItemIterator it(&window.tree()); *it; ++it, ++n)
            if (n == select) window.tree().setCurrentItem(*it);
    }
    for (const auto& [kind, value] : steps) {
        if (kind == "--choose") {
            const size_t eq = value.find('=');
            const int id = std::atoi(value.substr(0, eq).c_str());
            auto* list = qobject_cast<QComboBox*>(window.toolbar().control(id));
            if (!list || eq == std::string::npos) continue;
            list->setCurrentIndex(list->findText(QString::fromStdString(value.substr(eq + 1))));
            window.toolbar().handleEvent(id);
        } else if (kind == "--click") {
            if (auto* button = qobject_cast<QPushButton*>(window.toolbar().control(std::atoi(value.c_str()))))
                button->click();
        } else if (kind == "--drag") {
            int x0 = 0, y0 = 0, x1 = 0, y1 = 0, buttons = 1;
            std::sscanf(value.c_str(), "%d,%d,%d,%d,%d", &x0, &y0, &x1, &y1, &buttons);
            tavox::View& view = window.viewer().currentView();
            view.mouseDown(x0, y0);
            view.mouseDrag(x1, y1, buttons);
            view.mouseUp();
        } else if (kind == "--wheel") {
            // As the window system sends it to the viewer: 120 units a notch.
            tavox::Viewer& viewer = window.viewer();
            const QPointF centre(viewer.width() / 2.0, viewer.height() / 2.0);
            const QPoint delta(0, static_cast<int>(std::lround(std::atof(value.c_str()) * 120)));
            QWheelEvent event(centre, viewer.mapToGlobal(centre), QPoint(), delta, Qt::NoButton, Qt::NoModifier,
                              Qt::NoScrollPhase, false);
            QApplication::sendEvent(&viewer, &event);
        } else if (kind == "--key") {
            const bool home = value == "Home" || value == "home";
            if (!home && value != "F" && value != "f") {
                std::fprintf(stderr, "--key takes F or Home\n");
                return 2;
            }
            // The framing fits the viewer's size: let the layout settle first.
            QApplication::processEvents();
            QKeyEvent press(QEvent::KeyPress, home ? Qt::Key_Home : Qt::Key_F, Qt::NoModifier, home ? "" : "f");
            QKeyEvent release(QEvent::KeyRelease, home ? Qt::Key_Home : Qt::Key_F, Qt::NoModifier, home ? "" : "f");
            QApplication::sendEvent(&window.viewer(), &press);
            QApplication::sendEvent(&window.viewer(), &release);
        }
        window.viewer().redraw();
    }
    int status = 1;
    QTimer::singleShot(waitMs, [&] {
        status = window.grab().save(out) ? 0 : 1;
        app.quit();
    });
    app.exec();
    return status;
}
