#pragma once
// Program start: the OpenGL check, the main window, the files named on
// the command line.

#include <string>
#include <vector>

#include "commands/session.h"

namespace tavox {

// Sets the surface format every OpenGL widget of the program uses; called
// before the application object is made.
void prepareOpenGL();
// Checks that OpenGL 3.3 core can be used; otherwise tells the user what
// is missing (error box "Initialization failure") and returns false.
bool checkOpenGL(UserInterface& ui, int major = 3, int minor = 3);
// Runs the program: the window at (20, 20), 640 x 540, with the given files
// opened in order (what a file manager's "Open with" passes). Returns the exit code.
int runExplorer(const std::vector<std::string>& files);

}  // namespace tavox
