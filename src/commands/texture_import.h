#pragma once
// A picture into a texture block: the PNG read, encoded into the texture's
// own format with every level made anew (formats/texture_encoder.h), and
// written over the block with a numbered backup.
//
// The picture's channels go back as `tavox extract ... -o X.png` writes
// them: an exported texture injected back changes only by the encoder's
// loss. Normal maps (BC5 textures and the textures of normal-map files,
// "*.nml.emb") are filtered as vectors.

#include <cstdint>
#include <string>
#include <vector>

#include "assets/asset_block.h"
#include "commands/command_result.h"
#include "commands/forms.h"
#include "formats/tasks.h"

namespace tavox {

inline constexpr const char* kUnableToReadPicture = "Unable to read the picture";
inline constexpr const char* kCubeMapRefusal = "A cube map takes a DDS file, not a picture";
inline constexpr const char* kVolumeRefusal = "A volume texture takes a DDS file, not a picture";
// "The picture is 512x256, the texture 256x256".
std::string otherSizeRefusal(uint32_t pictureWidth, uint32_t pictureHeight, uint32_t textureWidth,
                             uint32_t textureHeight);

// Whether the textures of this file are normal maps by its name.
bool isNormalMapFile(const std::string& path);

// Runs tasks on `jobs` threads (0: one per core), the calling thread among them.
RunTasks tasksOnThreads(unsigned jobs);

// The picture at `path` into the texture block, which keeps its size: every
// other byte of the file stays. Refused with a message: a picture that
// cannot be read, a texture that cannot be decoded, a cube map or a volume
// texture, a picture of other dimensions (naming both).
CommandResult importPng(const ImportContext& ctx, const AssetBlock& block, const std::string& path);

// The texture a picture of any dimensions makes in the block's format, as
// complete DDS bytes (the block's header with its sizes updated, the full
// chain of levels when the block had more than one). Writes nothing; the
// result carries a refusal as importPng does, except for the dimensions.
struct PictureTexture {
    CommandResult refusal;       // ok when `bytes` hold the texture
    std::vector<uint8_t> bytes;
};
PictureTexture textureOfPicture(const ImportContext& ctx, const AssetBlock& block, const std::string& path);

}  // namespace tavox
