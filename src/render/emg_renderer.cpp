/*
 * Uploads a mesh and draws it submesh by submesh, textured or as a wireframe. `create` packs the
 * submeshes' indices into one buffer and keeps a Range for each; a range of count 0 is skipped
 * when drawing. The wireframe has its own buffers, which `makeWire` builds on first use and
 * `release` drops, while its outlines are worked out on the CPU again for each draw. The
 * per-submesh draw calls need the matching bind method to have succeeded first.
 * `EMGTexturedRenderer` sets bones and textures before each submesh it draws.
 */
#include "render/emg_renderer.h"

#include <algorithm>
#include <cstring>

#include <QOpenGLContext>
#include <QOpenGLExtraFunctions>
#include <QOpenGLFunctions_3_3_Core>

#include "scene/render_modes.h"
#include "scene/shader_programs.h"
#include "scene/wire_edges.h"

namespace tavox {

namespace {

QOpenGLFunctions_3_3_Core* functionsOf(GLDevice* device) { return device ? device->gl() : nullptr; }

const float kIdentity16[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

}  // namespace

// --- EMGRenderer ----------------------------------------------------------------

EMGRenderer::EMGRenderer(GLDevice* device)
    : device_(device),
      vertexBuffer_(device, GLBuffer::Kind::Vertex),
      indexBuffer_(device, GLBuffer::Kind::Index),
      vertexArray_(device),
      wire_(device) {}

// `create` runs even after a failed read; its own checks decide whether the mesh holds enough to
// upload.
bool EMGRenderer::load(EndianMode mode, const std::string& path, int64_t offset, bool requireVisible) {
    release();
    const bool read = mesh.readEmg(mode, path, offset, requireVisible);
    create();
    return read;
}

void EMGRenderer::create() {
    // Also empties `ranges_`, so if the checks below return early nothing counts as drawable.
    release();
    auto* gl = functionsOf(device_);
    // Without a position (12 bytes) a vertex cannot be drawn at all.
    if (!gl || mesh.vertexSize < 12 || mesh.vertexCount == 0 ||
        mesh.vertices.size() < static_cast<size_t>(mesh.vertexSize) * mesh.vertexCount)
        return;

    // Every submesh's indices in one buffer; a submesh whose indices reach
    // past the vertices is kept out of drawing (the GPU would read outside
    // the buffer).
    size_t total = 0;
    for (const EmgSubmesh& s : mesh.submeshes) total += s.indices.size();
    std::vector<uint16_t> indices;
    indices.reserve(total);
    ranges_.assign(mesh.submeshes.size(), Range{});
    for (size_t i = 0; i < mesh.submeshes.size(); ++i) {
        const EmgSubmesh& s = mesh.submeshes[i];
        Range& r = ranges_[i];
        // glDrawElements takes its start in bytes: after a first submesh of 6 indices the second
        // starts at byte 12.
        r.firstByte = indices.size() * sizeof(uint16_t);
        r.strip = mesh.strips;
        bool inside = true;
        for (uint16_t index : s.indices) inside = inside && index < mesh.vertexCount;
        const size_t n = s.indices.size();
        // A strip needs three indices to make a triangle, so 2 give count 0 and 5 stay 5. A list
        // is cut to whole triangles, so 8 indices give 6. A submesh with an index out of range
        // keeps the count 0 it started with.
        if (inside) r.count = static_cast<int32_t>(mesh.strips ? (n >= 3 ? n : 0) : n / 3 * 3);
        // Indices of a submesh that is kept out are appended too; its zero count means they are
        // not read.
        indices.insert(indices.end(), s.indices.begin(), s.indices.end());
    }

    vertexBuffer_.create(mesh.vertices.data(), static_cast<size_t>(mesh.vertexSize) * mesh.vertexCount);
    indexBuffer_.create(indices.data(), indices.size() * sizeof(uint16_t));
    vertexArray_.setLayout(meshAttributes(mesh.vertexSize), static_cast<int>(mesh.vertexSize));
    vertexArray_.create(vertexBuffer_, &indexBuffer_);
}

// The wire goes first because its outline array draws from `vertexBuffer_`. Clearing the ranges
// makes `submeshDrawable` false until the next `create`.
void EMGRenderer::release() {
    wire_.release();
    vertexArray_.release();
    indexBuffer_.release();
    vertexBuffer_.release();
    ranges_.clear();
}

// True means that the mesh's array is bound and the caller has to unbind it; false means that
// nothing was bound.
bool EMGRenderer::bindVertices() const {
    auto* gl = functionsOf(device_);
    if (!gl || !vertexArray_.handle()) return false;
    vertexArray_.bind();
    // The constant values belong to the context and not to the vertex array, so they are set again
    // at each bind.
    setAttributeDefaults();
    return true;
}

// Two arrays share this set: the triangles read their own vertex copies and corner numbers, while
// the outlines read the mesh's vertex buffer. Only the outline indices are rewritten between
// draws, hence the Dynamic usage.
EMGRenderer::Wire::Wire(GLDevice* device)
    : vertices(device, GLBuffer::Kind::Vertex),
      corners(device, GLBuffer::Kind::Vertex),
      triangles(device, GLBuffer::Kind::Index),
      triangleArray(device),
      outlines(device, GLBuffer::Kind::Index, GLBuffer::Usage::Dynamic),
      outlineArray(device) {}

// Clearing `made` is what allows `makeWire` to build everything again after a new load.
void EMGRenderer::Wire::release() {
    triangleArray.release();
    triangles.release();
    corners.release();
    vertices.release();
    outlineArray.release();
    outlines.release();
    triangleRanges.clear();
    edges.clear();
    edgeSpans.clear();
    used.clear();
    allUsed.clear();
    outlineRanges.clear();
    made = false;
}

// Builds the wireframe's buffers once. Later calls only report whether the triangle array exists,
// so a failed attempt costs nothing on the following draws.
bool EMGRenderer::makeWire() {
    if (wire_.made) return wire_.triangleArray.handle() != 0;
    // Set before the work, so that an early return counts as the one attempt too.
    wire_.made = true;
    if (!functionsOf(device_) || !vertexArray_.handle()) return false;
    // Buffers that cannot all be made leave none, and are not tried again
    // until the mesh is loaded again.
    const auto fail = [this] {
        wire_.release();
        // The release has just cleared the flag; without setting it again each draw would retry.
        wire_.made = true;
        return false;
    };

    // The submeshes that are drawn, back to back.
    WireTriangles triangles;
    const size_t submeshes = mesh.submeshes.size();
    wire_.triangleRanges.assign(submeshes, Range{});
    wire_.edgeSpans.assign(submeshes, {});
    wire_.used.assign(submeshes, {});
    // Marks the vertices that a drawn submesh uses, which gives `allUsed` in ascending order and
    // without duplicates.
    std::vector<bool> reached(mesh.vertexCount, false);
    for (size_t i = 0; i < submeshes; ++i) {
        // Skipped submeshes keep empty ranges and spans. The test also ensures that the submesh's
        // indices lie below vertexCount, on which the marking and the vertex copying below rely.
        if (!submeshDrawable(static_cast<uint32_t>(i))) continue;
        const std::vector<uint16_t>& indices = mesh.submeshes[i].indices;
        const size_t first = triangles.indices.size();
        addWireTriangles(indices, mesh.strips, triangles);
        // These indices are 32 bits wide, unlike those of the plain mesh, so a submesh that
        // follows 6 indices starts at byte 24.
        wire_.triangleRanges[i] = {first * sizeof(uint32_t), static_cast<int32_t>(triangles.indices.size() - first),
                                   false};
        const std::vector<uint16_t> edges = wireEdges(indices, mesh.strips);
        // A span counts entries of the joined edge list, not bytes and not lines; each line takes
        // four entries.
        wire_.edgeSpans[i] = {wire_.edges.size(), edges.size()};
        wire_.edges.insert(wire_.edges.end(), edges.begin(), edges.end());
        std::vector<uint32_t>& used = wire_.used[i];
        used.assign(edges.begin(), edges.end());
        // std::unique removes only neighbouring duplicates, so the list has to be sorted first.
        std::sort(used.begin(), used.end());
        used.erase(std::unique(used.begin(), used.end()), used.end());
        for (uint32_t v : used) reached[v] = true;
    }
    for (uint32_t v = 0; v < mesh.vertexCount; ++v)
        if (reached[v]) wire_.allUsed.push_back(v);
    // Leaves the triangle array without a handle, so later calls return false as well.
    if (triangles.indices.empty()) return false;

    const size_t size = mesh.vertexSize;
    // Each triangle corner gets its own copy of its vertex, since a vertex shared by several
    // triangles could carry only one corner number. Copy c comes from mesh vertex source[c]: with
    // 64-byte vertices, copy 3 starts at byte 192.
    std::vector<uint8_t> copies(triangles.source.size() * size);
    for (size_t c = 0; c < triangles.source.size(); ++c)
        std::memcpy(copies.data() + c * size, mesh.vertices.data() + triangles.source[c] * size, size);
    // Room for the case where every line is an outline: 40 entries are 10 lines, which need 20
    // indices, and the buffer gets 22. The extra two keep it from being empty when there are no
    // edges.
    const std::vector<uint16_t> room(wire_.edges.size() / 2 + 2, 0);  // two ends for each line of four
    if (!wire_.vertices.create(copies.data(), copies.size()) ||
        !wire_.corners.create(triangles.corner.data(), triangles.corner.size()) ||
        !wire_.triangles.create(triangles.indices.data(), triangles.indices.size() * sizeof(uint32_t)) ||
        !wire_.outlines.create(room.data(), room.size() * sizeof(uint16_t)))
        return fail();
    const std::vector<MeshAttribute> layout = meshAttributes(mesh.vertexSize);
    wire_.triangleArray.setLayout(layout, static_cast<int>(size));
    wire_.outlineArray.setLayout(layout, static_cast<int>(size));
    // The corner numbers come from a second buffer, one unsigned byte for each copied vertex,
    // hence the stride of 1 in `attach`.
    const MeshAttribute corner{kWireCornerAttribute, 1, AttributeType::UnsignedByte, 0, false, false};
    // The outline array uses the mesh's own vertices, because the edge list holds mesh vertex
    // numbers.
    if (!wire_.triangleArray.create(wire_.vertices, &wire_.triangles) ||
        !wire_.triangleArray.attach(wire_.corners, corner, 1) ||
        !wire_.outlineArray.create(vertexBuffer_, &wire_.outlines))
        return fail();
    return true;
}

bool EMGRenderer::bindWireTriangles() {
    if (!makeWire()) return false;
    wire_.triangleArray.bind();
    setAttributeDefaults();
    return true;
}

// Binds nothing itself: it expects `bindWireTriangles` to have bound the array and the caller to
// have set this submesh's bones.
void EMGRenderer::drawWireTriangles(uint32_t i) const {
    auto* gl = functionsOf(device_);
    if (!gl || i >= wire_.triangleRanges.size() || !wire_.triangleArray.handle()) return;
    const Range& r = wire_.triangleRanges[i];
    if (r.count <= 0) return;
    gl->glDrawElements(GL_TRIANGLES, r.count, GL_UNSIGNED_INT, reinterpret_cast<const void*>(r.firstByte));
}

// Places the vertices in clip space on the CPU, collects the outlines of each submesh from there,
// and uploads them all at once before binding. The result depends on the camera and the pose, so
// it has to run again whenever either changes.
bool EMGRenderer::bindWireOutlines(int bones, const Matrix4& worldViewProj) {
    if (!makeWire()) return false;
    std::vector<uint16_t>& lines = wire_.outlineIndices;
    lines.clear();
    wire_.outlineRanges.assign(wire_.edgeSpans.size(), Range{});
    // Without bone matrices every bone is the identity, and every submesh
    // places its vertices alike.
    if (boneMatrices.empty()) placeWireVertices(mesh, wire_.allUsed, bones, {}, {}, worldViewProj, wire_.clip);
    for (size_t i = 0; i < wire_.edgeSpans.size(); ++i) {
        const auto& span = wire_.edgeSpans[i];
        if (span.count == 0) continue;
        // Each submesh has its own bone table, so one vertex can land in different places for
        // different submeshes. `clip` is therefore refilled here and must be used before the next
        // round overwrites it.
        if (!boneMatrices.empty())
            placeWireVertices(mesh, wire_.used[i], bones, mesh.submeshes[i].bones, boneMatrices, worldViewProj,
                              wire_.clip);
        const size_t first = lines.size();
        addWireOutlines(std::span(wire_.edges).subspan(span.first, span.count), wire_.clip, lines);
        // Outline indices are 16 bits wide: a submesh that follows 10 lines, or 20 indices, starts
        // at byte 40.
        wire_.outlineRanges[i] = {first * sizeof(uint16_t), static_cast<int32_t>(lines.size() - first), false};
    }
    // With no outlines the upload is skipped and the ranges hold count 0, so the buffer's old
    // content is not drawn.
    if (!lines.empty()) wire_.outlines.update(lines.data(), lines.size() * sizeof(uint16_t));
    wire_.outlineArray.bind();
    setAttributeDefaults();
    return true;
}

void EMGRenderer::drawWireOutlines(uint32_t i) const {
    auto* gl = functionsOf(device_);
    if (!gl || i >= wire_.outlineRanges.size() || !wire_.outlineArray.handle()) return;
    const Range& r = wire_.outlineRanges[i];
    if (r.count <= 0) return;
    gl->glDrawElements(GL_LINES, r.count, GL_UNSIGNED_SHORT, reinterpret_cast<const void*>(r.firstByte));
}

void EMGRenderer::setAttributeDefaults() const {
    // What the mesh's format lacks reads constants.
    if (QOpenGLContext* context = QOpenGLContext::currentContext()) {
        QOpenGLExtraFunctions* extra = context->extraFunctions();
        for (unsigned location = 0; location < kAttributeCount; ++location) {
            const auto& v = kAttributeDefaults[location];
            // An integer shader input must be set with the integer call; a value set through the
            // float call would be undefined when read there.
            if (location == kBlendIndicesAttribute)
                extra->glVertexAttribI4ui(location, 0, 0, 0, 0);
            else
                extra->glVertexAttrib4fv(location, v.data());
        }
    }
}

void EMGRenderer::unbindVertices() const { vertexArray_.unbind(); }

// Sets no program, bones or textures; it draws with whatever the caller has made current.
void EMGRenderer::drawAll() const {
    if (!bindVertices()) return;
    for (uint32_t i = 0; i < mesh.submeshCount(); ++i)
        if (submeshDrawable(i)) drawSubmesh(i);
    vertexArray_.unbind();
}

bool EMGRenderer::submeshDrawable(uint32_t i) const { return i < ranges_.size() && ranges_[i].count > 0; }

void EMGRenderer::drawSubmesh(uint32_t i) const {
    auto* gl = functionsOf(device_);
    // After a release the mesh still has its submeshes while `ranges_` is empty, so both sizes are
    // tested.
    if (!gl || i >= mesh.submeshCount() || !indexBuffer_.handle() || i >= ranges_.size()) return;
    const Range& r = ranges_[i];
    if (r.count <= 0) return;
    gl->glDrawElements(r.strip ? GL_TRIANGLE_STRIP : GL_TRIANGLES, r.count, GL_UNSIGNED_SHORT,
                       reinterpret_cast<const void*>(r.firstByte));
}

// --- EMGTexturedRenderer --------------------------------------------------------

EMGTexturedRenderer::EMGTexturedRenderer(GLDevice* device, ShaderManager* manager)
    : EMGRenderer(device), shaderManager(manager) {}

void EMGTexturedRenderer::create() {
    EMGRenderer::create();
    // Textures lent by a caller are created and released by their owner, not here.
    if (ownsTextures) {
        for (DDSTexture* t : colorTextures)
            if (t) t->create();
        for (DDSTexture* t : normalTextures)
            if (t) t->create();
    }
    if (shaderManager) shaderManager->create();
}

void EMGTexturedRenderer::release() {
    EMGRenderer::release();
    if (ownsTextures) {
        for (DDSTexture* t : colorTextures)
            if (t) t->release();
        for (DDSTexture* t : normalTextures)
            if (t) t->release();
    }
}

// Takes textures and a model matrix that belong to someone else. Only the pointers are kept, so
// the objects must stay alive as long as this part is drawn.
bool EMGTexturedRenderer::loadPart(EndianMode mode, const std::string& path, int64_t offset,
                                   const std::vector<DDSTexture*>& colour, const std::vector<DDSTexture*>& normal,
                                   const Matrix4* model, bool requireVisible) {
    // Set before `load`, whose create and release steps would otherwise touch the lent textures
    // too.
    ownsTextures = false;
    colorTextures = colour;
    normalTextures = normal;
    modelMatrix = model;
    return load(mode, path, offset, requireVisible);
}

// Picks the mode from the texture lists, so they must be filled before the call. With both lists
// empty the manager's mode stays as it is.
bool EMGTexturedRenderer::loadForView(EndianMode mode, const std::string& path, int64_t offset) {
    if (shaderManager) {
        if (!colorTextures.empty() && !normalTextures.empty())
            shaderManager->mode = RenderMode::TextureNormalMap;
        else if (!colorTextures.empty())
            shaderManager->mode = RenderMode::Texture;
        else if (!normalTextures.empty())
            shaderManager->mode = RenderMode::NormalMapping;
    }
    return load(mode, path, offset, false);
}

void EMGTexturedRenderer::render(const OrbitCamera& camera, int width, int height) {
    if (!shaderManager) return;
    Shader* shader = shaderManager->prepare(camera, mesh.vertexSize, width, height, &texTransform, modelMatrix);
    draw(shader);
}

// Goes from submesh to texture set to texture number to list entry; a number out of range at any
// step gives null, which `bindTextures` replaces with the white texture.
DDSTexture* EMGTexturedRenderer::colourTextureOf(uint32_t i) const {
    if (i >= mesh.submeshCount()) return nullptr;
    const uint16_t set = mesh.submeshes[i].textureSetIndex;
    if (set >= mesh.textureSetCount()) return nullptr;
    const size_t c = mesh.textureSets[set].textureIndex0;
    return c < colorTextures.size() ? colorTextures[c] : nullptr;
}

DDSTexture* EMGTexturedRenderer::normalTextureOf(uint32_t i) const {
    if (i >= mesh.submeshCount()) return nullptr;
    const uint16_t set = mesh.submeshes[i].textureSetIndex;
    if (set >= mesh.textureSetCount()) return nullptr;
    // Texture numbers count the colour textures first, then the normal maps;
    // a number below the colour textures' count wraps and gives none.
    const size_t n = mesh.textureSets[set].textureIndex1;
    // With 3 colour textures and 2 normal maps, number 4 gives the second normal map, while number
    // 1 wraps to a huge value and fails the test below.
    const size_t at = n - colorTextures.size();
    return at < normalTextures.size() ? normalTextures[at] : nullptr;
}

// Slot k of the shader gets the matrix of bone bones[k], so with the table {5, 9} slot 1 gets
// matrix 9 and slot 2 the identity. A bone number past the loaded matrices gives the identity too,
// so an empty `boneMatrices` leaves the mesh unposed.
void EMGTexturedRenderer::setBones(const Shader& shader, const EmgSubmesh& submesh) {
    const int slotCount = shader.boneSlots();
    const int table = static_cast<int>(submesh.bones.size());
    for (int k = 0; k < slotCount; ++k) {
        const float* m = kIdentity16;
        if (k < table) {
            const uint16_t bone = submesh.bones[static_cast<size_t>(k)];
            if (bone < boneMatrices.size()) m = boneMatrices[bone].data();
        }
        // Slots past the bone table read the identity rather than the
        // matrices of the submesh drawn before.
        shader.setBone(k, m);
    }
}

void EMGTexturedRenderer::bindTextures(const Shader& shader, uint32_t i) {
    // Not tested for null: `draw` comes here only after `bindVertices` succeeded, which requires
    // the functions.
    auto* gl = functionsOf(device_);
    const RenderMode mode = shaderManager->mode;
    const auto bind = [&](const char* sampler, GLenum target, GLuint texture) {
        const int stage = shader.samplerStage(sampler);
        // A negative stage means that the shader has no such sampler, so there is nothing to bind.
        if (stage < 0) return;
        gl->glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(stage));
        gl->glBindTexture(target, texture);
    };
    // A submesh without a texture of its own gets the neutral stand-in, not
    // whatever the previous draw left bound.
    const DDSTexture* colour = modeBindsColour(mode) ? colourTextureOf(i) : nullptr;
    // The handle is tested as well as the pointer, since a texture whose upload failed exists
    // without a handle.
    bind(uniforms::kAmbiantTexture, GL_TEXTURE_2D,
         colour && colour->handle() ? colour->handle() : shaderManager->whiteTexture());
    const DDSTexture* normal = modeBindsNormal(mode) ? normalTextureOf(i) : nullptr;
    bind(uniforms::kBumpTexture, GL_TEXTURE_2D,
         normal && normal->handle() ? normal->handle() : shaderManager->flatNormalTexture());
    const bool shadows = modeBindsShadow(mode);
    bind(uniforms::kShadowMapSampler, GL_TEXTURE_2D,
         shadows && shadowMap ? shadowMap : shaderManager->litShadowTexture());
    bind(uniforms::kJitterSampler, GL_TEXTURE_3D,
         shadows && jitterTexture ? jitterTexture : shaderManager->neutralJitterTexture());
    // Goes back to unit 0, so that later code which binds without choosing a unit does not change
    // the last sampler's texture.
    gl->glActiveTexture(GL_TEXTURE0);
}

// A null shader draws the bare mesh with the program already in use. A wireframe shader branches
// off before `bindVertices`, because it draws from arrays of its own.
void EMGTexturedRenderer::draw(Shader* shader) {
    if (!shader) {
        drawAll();
        return;
    }
    // A pair that failed to compile draws nothing (there is no fixed
    // function to fall back on).
    if (shader->drawsWireframe()) {
        drawWireframe(*shader);
        return;
    }
    if (!bindVertices()) return;
    if (!shader->program()) {
        unbindVertices();
        return;
    }
    for (uint32_t i = 0; i < mesh.submeshCount(); ++i) {
        if (!submeshDrawable(i)) continue;
        // Bones and textures are shader and context state shared by the submeshes, so both must be
        // set before each draw.
        setBones(*shader, mesh.submeshes[i]);
        bindTextures(*shader, i);
        drawSubmesh(i);
    }
    unbindVertices();
}

// Draws in two passes with one program: the triangles with the first component of kDrawingLines at
// 0, then the outlines with it at 1. If the outlines cannot be bound, the triangles still stand.
void EMGTexturedRenderer::drawWireframe(Shader& shader) {
    if (!shader.program() || !bindWireTriangles()) return;
    shader.setVector(uniforms::kDrawingLines, {0, 0, 0, 0});
    for (uint32_t i = 0; i < mesh.submeshCount(); ++i) {
        // No drawable test is needed here, since a submesh that is kept out has a range of count 0
        // and the draw call returns.
        setBones(shader, mesh.submeshes[i]);
        drawWireTriangles(i);
    }
    const int bones = shader.declaration() == VertexDeclaration::V64 ? 4 : 2;
    if (bindWireOutlines(bones, shaderManager->worldViewProj())) {
        shader.setVector(uniforms::kDrawingLines, {1, 0, 0, 0});
        for (uint32_t i = 0; i < mesh.submeshCount(); ++i) {
            // The second pass sets the bones again, because the first one left those of the last
            // submesh in the shader.
            setBones(shader, mesh.submeshes[i]);
            drawWireOutlines(i);
        }
    }
    unbindVertices();
}

}  // namespace tavox
