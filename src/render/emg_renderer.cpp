#include "render/emg_renderer.h"

#include <QOpenGLContext>
#include <QOpenGLExtraFunctions>
#include <QOpenGLFunctions_3_3_Core>

#include "scene/render_modes.h"
#include "scene/outline_facing.h"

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
      outlineBuffer_(device, GLBuffer::Kind::Vertex) {}

bool EMGRenderer::load(EndianMode mode, const std::string& path, int64_t offset, bool requireVisible) {
    release();
    const bool read = mesh.readEmg(mode, path, offset, requireVisible);
    outlineFacings_.clear();
    outlineFacingsMade_ = false;
    create();
    return read;
}

void EMGRenderer::create() {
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
        r.firstByte = indices.size() * sizeof(uint16_t);
        r.strip = mesh.strips;
        bool inside = true;
        for (uint16_t index : s.indices) inside = inside && index < mesh.vertexCount;
        const size_t n = s.indices.size();
        if (inside) r.count = static_cast<int32_t>(mesh.strips ? (n >= 3 ? n : 0) : n / 3 * 3);
        indices.insert(indices.end(), s.indices.begin(), s.indices.end());
    }

    vertexBuffer_.create(mesh.vertices.data(), static_cast<size_t>(mesh.vertexSize) * mesh.vertexCount);
    indexBuffer_.create(indices.data(), indices.size() * sizeof(uint16_t));
    vertexArray_.setLayout(meshAttributes(mesh.vertexSize), static_cast<int>(mesh.vertexSize));
    vertexArray_.create(vertexBuffer_, &indexBuffer_);
}

void EMGRenderer::release() {
    outlineBuffer_.release();
    vertexArray_.release();
    indexBuffer_.release();
    vertexBuffer_.release();
    ranges_.clear();
}

bool EMGRenderer::bindVertices() const {
    auto* gl = functionsOf(device_);
    if (!gl || !vertexArray_.handle()) return false;
    vertexArray_.bind();
    setAttributeDefaults();
    return true;
}

bool EMGRenderer::bindVerticesWithOutlines() {
    if (!bindVertices()) return false;
    if (!outlineFacingsMade_) {
        outlineFacings_ = outlineFacings(mesh);
        outlineFacingsMade_ = true;
    }
    if (!outlineBuffer_.handle() && outlineBuffer_.create(outlineFacings_.data(), outlineFacings_.size() * sizeof(float)))
        vertexArray_.attach(outlineBuffer_, {kOutlineFacingAttribute, 1, 0x1406, 0, false, false}, sizeof(float));
    return true;
}

void EMGRenderer::setAttributeDefaults() const {
    // What the mesh's format lacks reads constants.
    if (QOpenGLContext* context = QOpenGLContext::currentContext()) {
        QOpenGLExtraFunctions* extra = context->extraFunctions();
        for (unsigned location = 0; location < kAttributeCount; ++location) {
            const auto& v = kAttributeDefaults[location];
            if (location == kBlendIndicesAttribute)
                extra->glVertexAttribI4ui(location, 0, 0, 0, 0);
            else
                extra->glVertexAttrib4fv(location, v.data());
        }
    }
}

void EMGRenderer::unbindVertices() const { vertexArray_.unbind(); }

void EMGRenderer::drawAll() const {
    if (!bindVertices()) return;
    for (uint32_t i = 0; i < mesh.submeshCount(); ++i)
        if (submeshDrawable(i)) drawSubmesh(i);
    vertexArray_.unbind();
}

bool EMGRenderer::submeshDrawable(uint32_t i) const { return i < ranges_.size() && ranges_[i].count > 0; }

void EMGRenderer::drawSubmesh(uint32_t i) const {
    auto* gl = functionsOf(device_);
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

bool EMGTexturedRenderer::loadPart(EndianMode mode, const std::string& path, int64_t offset,
                                   const std::vector<DDSTexture*>& colour, const std::vector<DDSTexture*>& normal,
                                   const Matrix4* model, bool requireVisible) {
    ownsTextures = false;
    colorTextures = colour;
    normalTextures = normal;
    modelMatrix = model;
    return load(mode, path, offset, requireVisible);
}

bool EMGTexturedRenderer::loadForView(EndianMode mode, const std::string& path, int64_t offset) {
    if (shaderManager) {
        if (!colorTextures.empty() && !normalTextures.empty())
            shaderManager->mode = kTextureNormalMap;
        else if (!colorTextures.empty())
            shaderManager->mode = kTexture;
        else if (!normalTextures.empty())
            shaderManager->mode = kNormalMapping;
    }
    return load(mode, path, offset, false);
}

void EMGTexturedRenderer::render(const OrbitCamera& camera, int width, int height) {
    if (!shaderManager) return;
    Shader* shader = shaderManager->prepare(camera, mesh.vertexSize, width, height, &texTransform, modelMatrix);
    draw(shader);
}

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
    const size_t at = n - colorTextures.size();
    return at < normalTextures.size() ? normalTextures[at] : nullptr;
}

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
    auto* gl = functionsOf(device_);
    const int mode = shaderManager->mode;
    const auto bind = [&](const char* sampler, GLenum target, GLuint texture) {
        const int stage = shader.samplerStage(sampler);
        if (stage < 0) return;
        gl->glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(stage));
        gl->glBindTexture(target, texture);
    };
    // A submesh without a texture of its own gets the neutral stand-in, not
    // whatever the previous draw left bound.
    const DDSTexture* colour = modeBindsColour(mode) ? colourTextureOf(i) : nullptr;
    bind("ambiantTexture", GL_TEXTURE_2D,
         colour && colour->handle() ? colour->handle() : shaderManager->whiteTexture());
    const DDSTexture* normal = modeBindsNormal(mode) ? normalTextureOf(i) : nullptr;
    bind("bumpTexture", GL_TEXTURE_2D,
         normal && normal->handle() ? normal->handle() : shaderManager->flatNormalTexture());
    const bool shadows = modeBindsShadow(mode);
    bind("ShadowMapSampler", GL_TEXTURE_2D,
         shadows && shadowMap ? shadowMap : shaderManager->litShadowTexture());
    bind("JitterSampler", GL_TEXTURE_3D,
         shadows && jitterTexture ? jitterTexture : shaderManager->neutralJitterTexture());
    gl->glActiveTexture(GL_TEXTURE0);
}

void EMGTexturedRenderer::draw(Shader* shader) {
    if (!shader) {
        drawAll();
        return;
    }
    // A pair that failed to compile draws nothing (there is no fixed
    // function to fall back on).
    const bool outlines = shader->readsOutlines();
    if (!(outlines ? bindVerticesWithOutlines() : bindVertices())) return;
    if (!shader->program()) {
        unbindVertices();
        return;
    }
    for (uint32_t i = 0; i < mesh.submeshCount(); ++i) {
        if (!submeshDrawable(i)) continue;
        setBones(*shader, mesh.submeshes[i]);
        bindTextures(*shader, i);
        drawSubmesh(i);
    }
    unbindVertices();
}

}  // namespace tavox
