#pragma once
// What the fixtures need beside the writers of the demo files: a file read
// back whole, and a bind matrix that only translates.

#include <string>

#include "writers/anim_writers.h"
#include "writers/byte_writer.h"

namespace tavox::writers {

// The whole content of a file; empty when it cannot be read.
Bytes readFile(const std::string& path);

// A bind matrix that only translates.
Matrix16 translation16(float x, float y, float z);

}  // namespace tavox::writers
