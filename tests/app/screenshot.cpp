// Draws the main window with the given files open into a PNG:
//   tavox-screenshot OUT.png [--size WxH] [--select N] [--choose ID=TEXT]
//                    [--click ID] [--slide ID=VALUE] [--drag X0,Y0,X1,Y1,BUTTONS]
//                    [--wheel NOTCHES] [--key F|Home|Left|Right|Space] [--frame N]
//                    [--mip N] [--alpha checker|alone] [--aspect] [--wait MS] FILE...
// --size gives the window's size (640 x 540 by default). N of --select is
// the position of the item to select, counting the tree's items from the
// top as they show when every file is expanded (0 is the first file).
// After the selection, in the order given: --choose picks an entry of the
// toolbar's drop-down list ID (1001 is the first control), --click presses
// toolbar button ID, --slide moves slider ID, --drag drags in the viewer
// (buttons 1 left, 2 right, 4 middle), --wheel turns the mouse wheel over
// the viewer (forward, or backward when negative; parts of a notch too),
// --key presses and lets go a key in the viewer. The texture and animation
// controls have their own: --frame moves the frame slider, --mip picks the
// N-th mip level, --alpha presses "Alpha" once (checker) or twice (alone),
// --aspect presses "1:1". --wait waits before the picture is taken (500 ms
// by default).

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QTreeWidgetItemIterator>
#include <QWheelEvent>

#include "app/app_main.h"
#include "app/block_tree.h"
#include "app/main_window.h"
#include "render/toolbar.h"
#include "render/viewer.h"

namespace {

// The id of the first toolbar control whose action has this caption, or 0.
int controlNamed(tavox::MainWindow& window, const QString& caption) {
    tavox::Toolbar& bar = window.toolbar();
    for (int id = tavox::Toolbar::kFirstId; id < tavox::Toolbar::kFirstId + static_cast<int>(bar.controlCount()); ++id)
        if (QWidget* c = bar.control(id); c && c->accessibleName() == caption) return id;
    return 0;
}

void clickControl(tavox::MainWindow& window, int id) {
    if (auto* button = qobject_cast<QPushButton*>(window.toolbar().control(id))) button->click();
}

void slideControl(tavox::MainWindow& window, int id, int value) {
    if (auto* slider = qobject_cast<QSlider*>(window.toolbar().control(id))) slider->setValue(value);
}

// Presses and lets go a key in the viewer; false for a key it does not know.
bool pressKey(tavox::MainWindow& window, const std::string& name) {
    static const std::pair<const char*, int> kKeys[] = {
        {"F", Qt::Key_F},       {"Home", Qt::Key_Home},   {"Left", Qt::Key_Left},
        {"Right", Qt::Key_Right}, {"Space", Qt::Key_Space}};
    int key = 0;
    for (const auto& [keyName, code] : kKeys)
        if (QString::fromStdString(name).compare(QLatin1String(keyName), Qt::CaseInsensitive) == 0) key = code;
    if (!key) return false;
    // Framing fits the viewer's size: let the layout settle first.
    QApplication::processEvents();
    const QString text = key == Qt::Key_Space ? QStringLiteral(" ") : key == Qt::Key_F ? QStringLiteral("f") : QString();
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(&window.viewer(), &press);
    QApplication::sendEvent(&window.viewer(), &release);
    return true;
}
}  // namespace

int main(int argc, char** argv) {
    tavox::prepareOpenGL();
    QApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: tavox-screenshot OUT.png [--size WxH] [--select N] [--choose ID=TEXT] [--click ID]\n"
                             "         [--slide ID=VALUE] [--drag X0,Y0,X1,Y1,BUTTONS] [--wheel NOTCHES]\n"
                             "         [--key F|Home|Left|Right|Space] [--frame N] [--mip N] [--alpha checker|alone]\n"
                             "         [--aspect] [--wait MS] FILE...\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    int select = -1;
    int waitMs = 500;
    int width = 0, height = 0;
    std::vector<std::string> files;
    std::vector<std::pair<std::string, std::string>> steps;  // after the selection, in order
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--select" && i + 1 < argc) {
            select = std::atoi(argv[++i]);
        } else if (arg == "--wait" && i + 1 < argc) {
            waitMs = std::atoi(argv[++i]);
        } else if (arg == "--size" && i + 1 < argc) {
            std::sscanf(argv[++i], "%dx%d", &width, &height);
        } else if ((arg == "--choose" || arg == "--click" || arg == "--drag" || arg == "--slide" || arg == "--wheel" || arg == "--key" ||
                    arg == "--frame" || arg == "--mip" || arg == "--alpha") &&
                   i + 1 < argc) {
            steps.emplace_back(arg, argv[++i]);
        } else if (arg == "--aspect") {
            steps.emplace_back(arg, "");
        } else {
            files.emplace_back(arg);
        }
    }
    tavox::MainWindow window;
    window.placeInitially();
    if (width > 0 && height > 0) window.resize(width, height);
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
        } else if (kind == "--slide") {
            const size_t eq = value.find('=');
            if (eq != std::string::npos)
                slideControl(window, std::atoi(value.substr(0, eq).c_str()), std::atoi(value.substr(eq + 1).c_str()));
        } else if (kind == "--frame") {
            slideControl(window, controlNamed(window, QStringLiteral("Frame")), std::atoi(value.c_str()));
        } else if (kind == "--wheel") {
            // As the window system sends it to the viewer: 120 units a notch.
            tavox::Viewer& viewer = window.viewer();
            const QPointF centre(viewer.width() / 2.0, viewer.height() / 2.0);
            const QPoint delta(0, static_cast<int>(std::lround(std::atof(value.c_str()) * 120)));
            QWheelEvent event(centre, viewer.mapToGlobal(centre), QPoint(), delta, Qt::NoButton, Qt::NoModifier,
                              Qt::NoScrollPhase, false);
            QApplication::sendEvent(&viewer, &event);
        } else if (kind == "--key") {
            if (!pressKey(window, value)) {
                std::fprintf(stderr, "--key takes F, Home, Left, Right or Space\n");
                return 2;
            }
        } else if (kind == "--mip") {
            const int id = controlNamed(window, QStringLiteral("Mip level"));
            if (auto* list = qobject_cast<QComboBox*>(window.toolbar().control(id))) {
                list->setCurrentIndex(std::atoi(value.c_str()));
                window.toolbar().handleEvent(id);
            }
        } else if (kind == "--alpha") {
            const int id = controlNamed(window, QStringLiteral("Alpha"));
            clickControl(window, id);
            if (value == "alone") clickControl(window, id);
        } else if (kind == "--aspect") {
            clickControl(window, controlNamed(window, QStringLiteral("1:1")));
        } else if (kind == "--drag") {
            int x0 = 0, y0 = 0, x1 = 0, y1 = 0, buttons = 1;
            std::sscanf(value.c_str(), "%d,%d,%d,%d,%d", &x0, &y0, &x1, &y1, &buttons);
            tavox::View& view = window.viewer().currentView();
            view.mouseDown(x0, y0);
            view.mouseDrag(x1, y1, buttons);
            view.mouseUp();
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
