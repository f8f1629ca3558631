#pragma once
// main() of a Qt Test program: the OpenGL format of the viewer is set
// before the application object exists, as the program does. The tests
// keep their settings (QSettings) apart from the user's.

#include <QApplication>
#include <QStandardPaths>
#include <QSurfaceFormat>
#include <QtTest>

#include "render/gl_check.h"

#define TAVOX_QT_TEST_MAIN(TestClass)                                        \
    int main(int argc, char** argv) {                                        \
        QSurfaceFormat::setDefaultFormat(tavox::viewerSurfaceFormat());      \
        QApplication app(argc, argv);                                        \
        QStandardPaths::setTestModeEnabled(true);                            \
        TestClass test;                                                      \
        return QTest::qExec(&test, argc, argv);                              \
    }
