#pragma once
// A generated game folder for the batch export benchmarks: "characters",
// each the demo set's files (models, meshes, animations, materials, move
// tables, shaders, textures, an "#EMZ") and a container of large textures
// beside its compressed copy, about 4 MiB a character.

#include <cstdint>
#include <string>

namespace tavox::bench {

// The folder of about `mib` MiB (made once, under the benchmarks' temporary folder).
std::string batchFolder(int64_t mib);

// The folder's size in bytes.
int64_t folderBytes(const std::string& dir);

}  // namespace tavox::bench
