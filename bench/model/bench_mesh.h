#pragma once
// A large 64-byte mesh for the model benchmarks, and a scratch directory.

#include <cstdint>
#include <filesystem>
#include <string>

#include "model/emg.h"

namespace tavox::bench {

// `vertexCount` vertices of the 64-byte format with values like a real
// model's (positions in the hundreds, unit normals, coordinates in 0..1), and
// triangle-list submeshes of up to 65535 indices covering the vertices as
// far as 16-bit indices reach.
EmgMesh bigMesh(uint32_t vertexCount);

// A directory under the system's temporary directory, removed at exit.
std::filesystem::path scratchDir();

}  // namespace tavox::bench
