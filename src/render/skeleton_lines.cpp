/*
 * Keeps two vertices per line in memory and turns them into one multi-draw call when drawing. The
 * fill functions reset or rewrite the records, which marks the vertices, the list of drawn lines,
 * or both as stale; draw brings only the stale part up to date. The GPU objects are made by the
 * first draw that has a context, and made again when the record count has changed.
 */
#include "render/skeleton_lines.h"

#include <algorithm>

#include <QOpenGLFunctions_3_3_Core>

#include "scene/render_modes.h"
#include "scene/shader_programs.h"

namespace tavox {

namespace {
QOpenGLFunctions_3_3_Core* functionsOf(GLDevice* device) { return device ? device->gl() : nullptr; }
}  // namespace

// --- LineBuffer -------------------------------------------------------------------

LineBuffer::LineBuffer(GLDevice* device)
    : device_(device),
      program_(device, lineProgramTexts()),
      buffer_(device, GLBuffer::Kind::Vertex, GLBuffer::Usage::Dynamic),
      vertexArray_(device) {
    vertexArray_.setLayout(declarationAttributes(VertexDeclaration::Line), sizeof(LineVertex));
}

void LineBuffer::reset(uint32_t count) {
    // A line owns two vertices, so a change of count shows as a vertex count other than count * 2.
    if (vertices_.size() != size_t{count} * 2) {
        vertices_.assign(size_t{count} * 2, LineVertex{});
        drawn_.assign(count, 0);
    } else {
        std::fill(vertices_.begin(), vertices_.end(), LineVertex{});
        std::fill(drawn_.begin(), drawn_.end(), 0);
    }
    dirty_ = listDirty_ = true;
}

void LineBuffer::setLine(uint32_t i, const Vec3& a, const Vec3& b, bool drawn) {
    if (i >= drawn_.size()) return;
    vertices_[size_t{i} * 2] = {a.x, a.y, a.z, kSkeletonLineColour};
    vertices_[size_t{i} * 2 + 1] = {b.x, b.y, b.z, kSkeletonLineColour};
    // The draw list depends only on the flags, so moving lines without changing which are drawn
    // costs an upload but no rebuild.
    if ((drawn_[i] != 0) != drawn) {
        drawn_[i] = drawn ? 1 : 0;
        listDirty_ = true;
    }
    dirty_ = true;
}

uint32_t LineBuffer::drawnCount() const {
    return static_cast<uint32_t>(std::count(drawn_.begin(), drawn_.end(), uint8_t{1}));
}

void LineBuffer::rebuildDrawList() {
    firsts_.clear();
    counts_.clear();
    for (size_t i = 0; i < drawn_.size(); ++i)
        if (drawn_[i]) {
            // Flags 0, 1, 1 give firsts 2, 4 and counts 2, 2: line i starts at vertex i * 2.
            firsts_.push_back(static_cast<int>(i * 2));
            counts_.push_back(2);
        }
    listDirty_ = false;
}

void LineBuffer::create() {
    // Releasing first lets draw call this again after a resize, and leaves the records marked for
    // upload if there is no context.
    release();
    auto* gl = functionsOf(device_);
    if (!gl) return;
    program_.create();
    buffer_.create(vertices_.data(), vertices_.size() * sizeof(LineVertex));
    vertexArray_.create(buffer_);
    dirty_ = false;
}

void LineBuffer::release() {
    vertexArray_.release();
    buffer_.release();
    program_.release();
    dirty_ = true;
}

void LineBuffer::draw(const Matrix4& worldViewProj) {
    auto* gl = functionsOf(device_);
    if (!gl || vertices_.empty()) return;
    // Made (or made again) for the records' current count.
    if (!buffer_.handle() || buffer_.size() != vertices_.size() * sizeof(LineVertex)) create();
    if (!buffer_.handle() || !program_.program()) return;
    // After a create just above, the flag is already clear and the vertices are not sent twice.
    if (dirty_) {
        buffer_.update(vertices_.data(), vertices_.size() * sizeof(LineVertex));
        dirty_ = false;
    }
    if (listDirty_) rebuildDrawList();
    if (firsts_.empty()) return;
    program_.render();
    program_.setMatrix(uniforms::kWorldViewProj, worldViewProj);
    gl->glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    gl->glDisable(GL_CULL_FACE);
    vertexArray_.bind();
    gl->glMultiDrawArrays(GL_LINES, firsts_.data(), counts_.data(), static_cast<GLsizei>(firsts_.size()));
    gl->glBindVertexArray(0);
}

// --- Bind-pose lines --------------------------------------------------------------

void fillBindLines(LineBuffer& lines, const ModelSkeleton& skeleton, const std::map<uint16_t, Matrix4>& bindWorld) {
    // Records follow the iteration order of the bones, not their indices: bones 2, 5 and 9 would
    // fill records 0, 1 and 2.
    lines.reset(static_cast<uint32_t>(skeleton.bones.size()));
    uint32_t i = 0;
    for (const auto& [index, bone] : skeleton.bones) {
        auto self = bindWorld.find(index);
        // A bone that names itself as parent is treated as a root.
        auto parent = bone.parent == index ? bindWorld.end() : bindWorld.find(bone.parent);
        if (self != bindWorld.end() && parent != bindWorld.end())
            lines.setLine(i, self->second.origin(), parent->second.origin(), true);
        else if (self != bindWorld.end())
            lines.setLine(i, self->second.origin(), self->second.origin(), false);
        // Advances for a bone without a bind matrix too; its record stays zero and undrawn from
        // the reset.
        ++i;
    }
}

// --- Pose lines ----------------------------------------------------------------------

void fillPoseLines(LineBuffer& lines, const AnimationSkeleton& skeleton, const std::vector<Matrix4>& world) {
    // Here the record number is the bone number. A parent's number must also lie within world,
    // which is indexed with it directly.
    const uint32_t count = std::min<uint32_t>(lines.lineCount(), static_cast<uint32_t>(world.size()));
    for (uint32_t b = 0; b < count; ++b) {
        const uint16_t parent = skeleton.parentOf(static_cast<uint16_t>(b));
        const Vec3 origin = world[b].origin();
        if (parent != kNoBone && parent != b)
            lines.setLine(b, origin, world[parent].origin(), true);
        else
            lines.setLine(b, origin, origin, false);  // a root: no line of its own
    }
}

}  // namespace tavox
