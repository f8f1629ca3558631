#pragma once
// The input of the glTF fuzz target, shared with the test that runs the
// validator on a sample of its corpus:
//   byte 0     bit 0: big-endian; bit 1: the .gltf form (else .glb)
//   bytes 1-4  n, little-endian: the size of the model part
//   n bytes    an "#EMO" model or an "#EMG" mesh (or anything)
//   the rest   an "#EMA" block (or nothing)
// A model takes the animations as its companion; without a model or mesh
// the animation block is exported alone. Inputs whose document would hold
// over 2 MiB (long animations on many bones) count as not read: their
// work grows with their size, not with anything new.

#include <cstddef>
#include <cstdint>

#include "gltf/document.h"
#include "writers/byte_writer.h"

namespace tavox::fuzzing {

struct GltfExport {
    gltf::Form form = gltf::Form::Binary;
    gltf::BuildResult result;
    bool read = false;  // something was read to export
};
GltfExport exportGltfInput(const uint8_t* data, size_t size);

// An input of that layout.
writers::Bytes gltfInput(EndianMode mode, bool separate, const writers::Bytes& model, const writers::Bytes& animations);

}  // namespace tavox::fuzzing
