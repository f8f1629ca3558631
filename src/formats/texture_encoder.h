#pragma once
// A picture made into a texture of another texture's format: every level
// made anew from the picture (texture_levels.h) and encoded into the format
// (block_encoder.h).
//
// Into the texture itself (the picture has its dimensions): the texture's
// bytes with the same size, its header and any bytes after its levels kept,
// and every level the texture has rewritten. As a texture of the picture's
// own dimensions: complete DDS bytes, the header's size fields updated, the
// full chain of levels when the texture had more than one.
//
// Cube maps and volume textures take no picture.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "formats/dds_image.h"
#include "formats/picture.h"
#include "formats/tasks.h"

namespace tavox::texture {

struct Encoded {
    enum class Status {
        Done,
        Unreadable,  // the texture's bytes do not parse (`why` says why)
        CubeMap,
        Volume,
        OtherSize,  // the picture's dimensions are not the texture's
    };
    Status status = Status::Unreadable;
    std::string why;
    dds::DdsInfo info;           // the texture's, as it was
    std::vector<uint8_t> bytes;  // the new texture when Done
};

// The texture rewritten from a picture of its own dimensions (OtherSize
// otherwise). `normalMap`: a texture of a normal-map file (BC5 textures are
// normal maps in any case). `progress` may be called from any thread.
Encoded encodeIntoTexture(const uint8_t* dds, size_t size, const Picture& picture, bool normalMap,
                          const RunTasks& run = runInOrder, const WorkProgress& progress = {});

// A new texture of the picture's dimensions in the texture's format.
Encoded encodeAsTexture(const uint8_t* dds, size_t size, const Picture& picture, bool normalMap,
                        const RunTasks& run = runInOrder, const WorkProgress& progress = {});

// The levels a picture makes in a texture of `format`, each as the format's
// bytes, the top first.
std::vector<std::vector<uint8_t>> encodeLevels(const Picture& picture, dds::Format format, size_t levels,
                                               bool normalMap, const RunTasks& run = runInOrder,
                                               const WorkProgress& progress = {});

}  // namespace tavox::texture
