#pragma once
// The wireframe's outlines for one frame: the edges that have a triangle
// facing the viewer on one side only (the other side faces away, or there
// is none). The triangles that face the viewer draw the half of each edge's
// line on their side; these edges are drawn as whole lines besides.

#include <cstdint>
#include <span>
#include <vector>

#include "anim/transform.h"
#include "model/emg.h"

namespace tavox {

// A vertex in clip space, without the depth: what tells which way a
// triangle faces.
struct ClipXYW {
    float x, y, w;
};

// Places the vertices numbered in `vertices` as the wireframe's vertex
// programs do, into clip[v] (clip is made large enough; numbers past the
// vertices are skipped): skinned by `bones` bones (4 or 2) with the blend
// data of the mesh's vertex format, then by worldViewProj. A blend index picks the bone of that slot of the
// submesh (`slots`, numbers into `palette`); a slot past 24, past the slots
// or past the palette is the identity. With an empty palette every bone is
// the identity and the skinning is left out.
void placeWireVertices(const EmgMesh& mesh, std::span<const uint32_t> vertices, int bones,
                       std::span<const uint16_t> slots, std::span<const Matrix4> palette,
                       const Matrix4& worldViewProj, std::vector<ClipXYW>& clip);

// Appends the two ends of each line of `edges` (four indices a line, see
// wireEdges) that has a triangle facing the viewer on one side only.
// A triangle faces the viewer when it is drawn clockwise on the screen (the
// meshes' front faces), told in clip space so that corners behind the eye
// count as the clipped triangle's would; one without area faces neither way.
void addWireOutlines(std::span<const uint16_t> edges, std::span<const ClipXYW> clip, std::vector<uint16_t>& lines);

}  // namespace tavox
