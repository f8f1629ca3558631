#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include "assets/byte_order.h"

namespace tavox {
// Writes the demo model into `dir` in the given byte order: hero.obj.emo (a
// model of four parts in the three vertex formats, strips and lists, one
// part hidden), hero.emm (its materials), hero.col.emb (the colour textures
// its texture sets count from 0), hero.nml.emb (the normal map that
// follows them) and hero.shd.emo (its shadow caster). Appends the paths
// written, the model first.
void writeDemoModel(const std::filesystem::path& dir, EndianMode mode, std::vector<std::string>& files);
}
