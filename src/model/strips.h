#pragma once
// The faces of a triangle strip, as the meshes' strips are drawn.

#include <cstdint>
#include <vector>

namespace tavox {

// Calls face(a, b, c) for every face of the strip, in the game's winding:
// every new vertex after the first two makes a triangle with the two before
// it, alternate ones in reversed order. A repeated index (the degenerate
// triangles that join strips) makes no face, needs two fresh indices before
// the next one, and still counts for the alternation.
template <typename Face>
void forEachStripFace(const std::vector<uint16_t>& indices, Face&& face) {
    constexpr uint32_t kNone = 0xFFFFFFFFu;  // never a 16-bit index
    uint32_t p1 = kNone, p2 = kNone;
    uint32_t run = 1;
    bool odd = false;
    for (uint16_t index : indices) {
        const uint32_t v = index;
        if (v == p2) {
            run = 2;
            p2 = p1;
            p1 = v;
        } else if (v == p1) {
            run = 1;
        } else {
            if (run >= 3) {
                if (!odd)
                    face(p2, p1, v);
                else
                    face(v, p1, p2);
            }
            p2 = p1;
            p1 = v;
        }
        odd = !odd;
        ++run;
    }
}

}  // namespace tavox
