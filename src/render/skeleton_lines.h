#pragma once
// Skeletons drawn as red lines: one line record per bone, from the bone's
// origin to its parent's. A root bone (no parent in the skeleton) has a
// record too, both ends at its own origin, but it is never drawn.
//
// The records are kept in memory and go to the GPU when the lines are
// next drawn, so that posing needs no OpenGL context (an animation chosen
// in the toolbar poses the model at once).

#include <cstdint>
#include <map>
#include <vector>

#include "anim/skeleton.h"
#include "anim/transform.h"
#include "render/gl_device.h"
#include "render/gl_objects.h"
#include "render/shader.h"

namespace tavox {

inline constexpr uint32_t kSkeletonLineColour = 0xFFFF0000;  // opaque red, ARGB

// One end of a line: position and a packed colour (ARGB, 16 bytes).
struct LineVertex {
    float x = 0, y = 0, z = 0;
    uint32_t colour = 0;
};
static_assert(sizeof(LineVertex) == 16);

class LineBuffer {
public:
    explicit LineBuffer(GLDevice* device);
    ~LineBuffer() = default;  // the owner releases first

    // Sizes the records for `count` lines (all zero-length, none drawn).
    void reset(uint32_t count);
    // Sets line i from a to b; `drawn` false keeps it out of drawing.
    void setLine(uint32_t i, const Vec3& a, const Vec3& b, bool drawn);

    void create();
    void release();
    // Draws the drawn lines with worldViewProj (clip depth 0..w).
    void draw(const Matrix4& worldViewProj);

    uint32_t lineCount() const { return static_cast<uint32_t>(vertices_.size() / 2); }
    // The lines that are drawn (every record but the roots').
    uint32_t drawnCount() const;
    bool created() const { return buffer_.handle() != 0; }
    const std::vector<LineVertex>& vertices() const { return vertices_; }

private:
    void rebuildDrawList();

    GLDevice* device_;
    Shader program_;
    std::vector<LineVertex> vertices_;
    std::vector<uint8_t> drawn_;
    std::vector<int> firsts_;    // first vertex of every drawn line
    std::vector<int> counts_;    // 2 for each
    bool dirty_ = true;          // records changed since the last upload
    bool listDirty_ = true;
    GLBuffer buffer_;
    GLVertexArray vertexArray_;
};

// The bind-pose lines of a model: a line for each bone whose parent is in
// `bindWorld` too.
void fillBindLines(LineBuffer& lines, const ModelSkeleton& skeleton, const std::map<uint16_t, Matrix4>& bindWorld);

// The lines of a pose of an animation skeleton: a line for each bone with a
// parent, from the bone's origin to its parent's. The lines must have been
// reset for the skeleton's bone count.
void fillPoseLines(LineBuffer& lines, const AnimationSkeleton& skeleton, const std::vector<Matrix4>& world);

}  // namespace tavox
