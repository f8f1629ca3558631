#pragma once
// Where a mesh's outlines can be. An edge is drawn as an outline (its
// whole line by the one triangle that faces the viewer) when the face on
// its other side faces away, or when it has none. For that the face must
// be turned from the viewer by no more than the bend between the two faces,
// so a triangle seen more squarely than every bend at its edges has no
// outline edge. The wireframe mode grows only the triangles that may have
// one (see wireframeProgramTexts).

#include <vector>

#include "model/emg.h"

namespace tavox {

// The bend allowed on top of an edge's own, for the perspective (the faces
// on either side are seen along slightly different rays) and rounding.
inline constexpr float kOutlineMarginDegrees = 5.0f;

// For each vertex: the sine of the largest bend between the faces on
// either side of the edges that it ends (plus the margin, at most 90
// degrees); a triangle may have an outline edge while the cosine between
// its normal and the view ray is below the largest value of its corners.
// An open edge, an edge between faces that skinning can move apart
// (other blend data, another submesh) and an edge of a degenerate face
// count as bent by 90 degrees: their triangles may always have an outline.
// Faces meet where their corners have the same position (vertices split
// for their normals or texture coordinates still join). Only the submeshes
// that the renderer draws count; vertices no drawn triangle uses get 0.
std::vector<float> outlineFacings(const EmgMesh& mesh);

}  // namespace tavox
