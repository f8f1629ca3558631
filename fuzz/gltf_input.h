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

// The input of the glTF import target:
//   bytes 0-3  n, little-endian: the size of the document
//   n bytes    a .glb or a .gltf's JSON text
//   the rest   the file every URI of the document names (its buffer)
// The document is read, and its meshes rebuild the parts of one model made
// here (importTargetModel: a skeleton and parts of the three known vertex
// formats, strips and lists): every part it matches, as changed and as it
// comes. Aborts when a promise breaks: a refusal without a message, a
// rebuilt part that does not read back, or one over the game's limits.
void importGltfInput(const uint8_t* data, size_t size);
writers::Bytes importTargetModel();
// A seed: our own export of that model as a .glb, or as a .gltf with its buffer.
writers::Bytes gltfImportSeed(bool separate);

}  // namespace tavox::fuzzing
