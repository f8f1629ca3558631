#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include "assets/byte_order.h"

namespace tavox {
// Writes the demo's animated character into `dir` in the given byte order:
// dancer_01.obj.emo (three skinned parts whose bone tables point at its
// skeleton), dancer.obj.ema (its animations, on a skeleton that shares the
// bone names but numbers some bones differently and adds the IK goal and
// pole) and dancer.col.emb (its texture). The names follow the companion
// rules of the model view. Appends the paths written, the model first.
void writeDemoCharacter(const std::filesystem::path& dir, EndianMode mode, std::vector<std::string>& files);
}
