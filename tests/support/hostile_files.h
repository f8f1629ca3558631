#pragma once
// Hostile files for the readers' limits and throughput: every count at the
// largest the file can hold and every offset pointing at the same bytes, so
// that a reader that multiplies shared data, nests without end or reads a
// table again for each of its users shows it. Each builder makes a file of
// about `size` bytes.

#include <cstddef>

#include "writers/byte_writer.h"

namespace tavox::writers::hostile {

// EMB containers nested as deep as the tree goes, each with an entry table
// that runs to the end of the file.
Bytes nestedContainers(EndianMode mode, size_t size);
// A container whose entries all point at one mesh with as many submeshes
// (and so names in its caption) as fit.
Bytes meshListedOverAndOver(EndianMode mode, size_t size);
// A model whose part table points every part at one mesh with many names.
Bytes modelOfOneSharedPart(EndianMode mode, size_t size);
// Materials that all start at one material whose values run to the end.
Bytes materialsSharingValues(EndianMode mode, size_t size);
// A mesh whose submeshes all share one index array as long as fits.
Bytes meshWithSharedArrays(EndianMode mode, size_t size);
// A model skeleton whose bones all name one long run of letters.
Bytes skeletonSharingOneName(EndianMode mode, size_t size);
// An EMA block whose animations all point at one animation, whose tracks
// all point at one track with as many keys as fit, under the longest name.
Bytes animationsSharingEverything(EndianMode mode, size_t size);
// Three move tables whose names all point at one long name.
Bytes movesSharingOneName(EndianMode mode, size_t size);
// Structures that overlap each other: every offset one byte further into
// one long run, so that each reads almost all of it again. An animation's
// tracks, a table's move names, a skeleton's bone names.
Bytes overlappingTracks(EndianMode mode, size_t size);
Bytes overlappingMoveNames(EndianMode mode, size_t size);
Bytes overlappingBoneNames(EndianMode mode, size_t size);
// A BC4 texture one block wide and as tall as fits: the largest picture per byte.
Bytes tallTexture(EndianMode mode, size_t size);
// A shader stream of empty comments with no end token.
Bytes endlessComments(EndianMode mode, size_t size);
// A shader stream of unknown instructions inside blocks nested as deep as
// the disassembly indents: the longest text per byte.
Bytes faultsInDeepBlocks(EndianMode mode, size_t size);
// A shader stream of constant tables, each as many constants as its
// comment holds, all naming one long name.
Bytes constantsSharingOneName(EndianMode mode, size_t size);
// OBJ text of vertex, normal, texture-coordinate and face lines.
Bytes vertexLines(EndianMode mode, size_t size);

}  // namespace tavox::writers::hostile
