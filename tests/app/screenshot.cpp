// Draws the main window with the given files open into a PNG:
//   tavox-screenshot OUT.png [--select N] FILE...
// N is the position of the item to select, counting the tree's items from
// the top as they show when every file is expanded (0 is the first file).

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <QApplication>
#include <QTimer>
#include <QTreeWidgetItemIterator>

#include "app/app_main.h"
#include "app/block_tree.h"
#include "app/main_window.h"

int main(int argc, char** argv) {
    tavox::prepareOpenGL();
    QApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: tavox-screenshot OUT.png [--select N] FILE...\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    int select = -1;
    std::vector<std::string> files;
    for (int i = 2; i < argc; ++i) {
        if (std::string(argv[i]) == "--select" && i + 1 < argc) {
            select = std::atoi(argv[++i]);
        } else {
            files.emplace_back(argv[i]);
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
    int status = 1;
    QTimer::singleShot(500, [&] {
        status = window.grab().save(out) ? 0 : 1;
        app.quit();
    });
    app.exec();
    return status;
}
