#pragma once
// The tree readers of every format the program knows.

#include "assets/container_viewer.h"

namespace tavox {

// Containers, models, meshes, material files and materials.
TreeReaders formatTreeReaders();

}  // namespace tavox
