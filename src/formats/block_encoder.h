#pragma once
// Encoding one level of a texture into its pixel format: DXT1 (with or
// without its 1-bit alpha), DXT3, DXT5, BC4, BC5 and the uncompressed
// formats that our decoder reads.
//
// Colour blocks start from libsquish's cluster fit, weighted in plain RGB
// (as PSNR measures), and their endpoints are then moved a step at a time
// while our decoder reads the block back closer to the picture. Alpha, BC4
// and BC5 channels are searched around the block's extremes in both of
// their modes, beside libsquish's own choice, keeping the closest: no block
// is ever farther from the picture than libsquish's cluster fit puts it.
// Uncompressed pixels take the nearest value each format can hold.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "formats/picture.h"
#include "formats/tasks.h"
#include "formats/texture_levels.h"

namespace tavox::texture {

// The bytes one level of w x h pixels takes in `format`.
size_t levelBytes(dds::Format format, uint32_t width, uint32_t height);

// The level's bytes in plan.format. `level` holds the channels the format
// keeps (keptChannels, makeLevels). `work`, when given, counts its pixels
// as they are encoded.
std::vector<uint8_t> encodeLevel(const Picture& level, const LevelPlan& plan, const RunTasks& run = runInOrder,
                                 WorkCounter* work = nullptr);

}  // namespace tavox::texture
