#pragma once
// Companion files: the game keeps a model's textures, normal maps, shadow
// caster and animations in separate files that share a name stem
// ("abcd_1.obj.emo", "abcd_1.col.emb", "abcd_1.nml.emb", "abcd_1.shd.emo",
// "abcd.obj.ema"). The mesh and model views find them among the open files.

#include <map>
#include <memory>
#include <string>

#include "assets/asset_block.h"

namespace tavox {

// Each open file's path to its "File" block.
using OpenFilesMap = std::map<std::string, std::shared_ptr<AssetBlock>>;

// The key that a companion's stem must begin with: the first `length`
// characters of the name, lower-cased, but never past the name's first
// '.' (a short stem such as "hero" would otherwise take part of its own
// suffix into the key and match nothing).
std::string companionKey(const std::string& name, size_t length = 6);
// The key of the animation companion: the name up to its first '_' (or its
// first '.', whichever comes first), lower-cased.
std::string animationKey(const std::string& name);

// Searches the open files in ascending order of their paths and, inside
// each, depth-first in child order through the children of every "File" and
// "#EMB" block, for the first block of the given kind whose
// name, lower-cased, ends with `suffix` with a stem that begins with `key`.
const AssetBlock* findCompanion(const OpenFilesMap& files, BlockKind kind, const std::string& suffix,
                                const std::string& key);

struct ModelCompanions {
    const AssetBlock* colour = nullptr;     // "#EMB" of colour textures
    const AssetBlock* normal = nullptr;     // "#EMB" of normal maps
    const AssetBlock* shadow = nullptr;     // "#EMO" shadow caster
    const AssetBlock* animation = nullptr;  // "#EMA" animations
};
// The companions of an "#EMO" record (by its block name). The colour
// textures end in ".col.emb" when the record's name ends in ".obj.emo", else
// in ".emb"; normal maps and the shadow caster are looked for only when it
// ends in ".obj.emo" (that test is case-sensitive); animations always.
ModelCompanions findModelCompanions(const AssetBlock& record, const OpenFilesMap& files);

// The colour textures of the mesh view: the first open file (ascending
// paths) whose lower-cased path ends in ".col.emz" and whose file name has
// the same key as the file name of `recordPath`. Its "File" block, or null.
const AssetBlock* findMeshColourTextures(const std::string& recordPath, const OpenFilesMap& files);

}  // namespace tavox
