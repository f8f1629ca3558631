#include <QApplication>

#include "app/app_main.h"

int main(int argc, char** argv) {
    tavox::prepareOpenGL();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tavox Assets Explorer"));
    // The application object has taken its own options out of argv; what
    // remains are the files to open, with their names exactly as given.
    std::vector<std::string> files(argv + 1, argv + argc);
    return tavox::runExplorer(files);
}
