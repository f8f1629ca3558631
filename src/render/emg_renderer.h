#pragma once
// Meshes on the GPU. EMGRenderer turns an EmgMesh into a vertex buffer, an
// index buffer holding every submesh's indices back to back, and a vertex
// array describing the mesh's own vertex format; it draws one submesh at a
// time. EMGTexturedRenderer adds the textures, the bone matrices and the
// program binding per submesh.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "anim/transform.h"
#include "model/emg.h"
#include "render/dds_texture.h"
#include "render/gl_device.h"
#include "render/gl_objects.h"
#include "scene/orbit_camera.h"
#include "scene/wire_outlines.h"
#include "render/shader_manager.h"

namespace tavox {

class EMGRenderer {
public:
    explicit EMGRenderer(GLDevice* device);
    virtual ~EMGRenderer() = default;  // the owner releases first
    EMGRenderer(const EMGRenderer&) = delete;
    EMGRenderer& operator=(const EMGRenderer&) = delete;

    // Reads the mesh at `offset` of `path` (see EmgMesh::readEmg) and builds
    // its buffers. Returns the read result.
    bool load(EndianMode mode, const std::string& path, int64_t offset, bool requireVisible);

    // Builds the buffers from the mesh (the vertex bytes as they are).
    virtual void create();
    // Frees the buffers; harmless when there are none.
    virtual void release();
    // Draws submesh i with whatever program is bound; nothing when i is past
    // the submeshes, when there are no buffers, or when the submesh cannot
    // be drawn (fewer indices than one triangle, or an index outside the
    // vertices). The vertex array must be bound (see bindVertices).
    void drawSubmesh(uint32_t i) const;
    // Binds the mesh's vertex array; false when there is none.
    bool bindVertices() const;
    void unbindVertices() const;
    // Draws every submesh with whatever program is bound (the shadow pass
    // draws its casters so).
    void drawAll() const;

    // The wireframe (see wire_edges.h), in two passes of the wireframe
    // programs. First the triangles with their corners numbered: bind them,
    // then draw each submesh's. Then the outlines: bindWireOutlines works
    // out which edges they are this frame, where the vertices are skinned
    // by `bones` bones (4 or 2, as the program does) with `boneMatrices`
    // and placed by worldViewProj, and binds them; then draw each
    // submesh's. The buffers are made on the first wireframe frame after
    // the mesh is loaded, and kept. False: nothing to draw.
    bool bindWireTriangles();
    void drawWireTriangles(uint32_t i) const;
    bool bindWireOutlines(int bones, const Matrix4& worldViewProj);
    void drawWireOutlines(uint32_t i) const;

    EmgMesh mesh;
    const Matrix4* modelMatrix = nullptr;  // world transform, or null (borrowed)
    // The skinning matrices by skeleton bone number, borrowed from the model
    // view that poses the mesh (its palette); empty otherwise. A bone
    // outside them is the identity.
    std::span<const Matrix4> boneMatrices;

    bool created() const { return vertexArray_.handle() != 0; }
    // Whether submesh i has indices that all lie inside the vertices.
    bool submeshDrawable(uint32_t i) const;

protected:
    GLDevice* device_;

private:
    struct Range {
        uintptr_t firstByte = 0;  // into the index buffer
        int32_t count = 0;        // indices to draw; 0: nothing
        bool strip = false;
    };
    void setAttributeDefaults() const;

    GLBuffer vertexBuffer_;
    GLBuffer indexBuffer_;
    GLVertexArray vertexArray_;
    std::vector<Range> ranges_;

    // The wireframe's buffers (see wire_edges.h), made on the first
    // wireframe frame after the mesh is loaded and kept: the triangles with
    // their corners numbered, and the edges, of which each frame draws the
    // outlines as lines.
    struct Wire {
        explicit Wire(GLDevice* device);
        GLBuffer vertices;   // copies of the mesh's vertices
        GLBuffer corners;    // their corner numbers
        GLBuffer triangles;  // three copies a triangle (32-bit indices)
        GLVertexArray triangleArray;
        std::vector<Range> triangleRanges;  // by submesh
        std::vector<uint16_t> edges;        // four indices a line (see wireEdges)
        struct Span {
            size_t first = 0, count = 0;
        };
        std::vector<Span> edgeSpans;        // by submesh, into edges
        std::vector<std::vector<uint32_t>> used;  // by submesh, the vertices its edges reach
        std::vector<uint32_t> allUsed;            // the same for every submesh
        GLBuffer outlines;  // this frame's outlines, two indices a line, room for every edge
        GLVertexArray outlineArray;
        std::vector<ClipXYW> clip;             // scratch, by vertex
        std::vector<uint16_t> outlineIndices;  // scratch
        std::vector<Range> outlineRanges;      // by submesh
        bool made = false;
        void release();
    };
    bool makeWire();
    Wire wire_;
};

class EMGTexturedRenderer : public EMGRenderer {
public:
    EMGTexturedRenderer(GLDevice* device, ShaderManager* manager);
    ~EMGTexturedRenderer() override = default;

    // The buffers; the textures when they are this renderer's own; the shader manager.
    void create() override;
    void release() override;

    // Loads a part of a model: borrows the model's textures and matrix,
    // reads the mesh and creates the buffers. Returns the read result.
    bool loadPart(EndianMode mode, const std::string& path, int64_t offset, const std::vector<DDSTexture*>& colour,
                  const std::vector<DDSTexture*>& normal, const Matrix4* model, bool requireVisible);
    // Loads the mesh of the mesh view; the textures choose the mode: colour
    // and normal maps TextureNormalMap, colour only Texture, normal maps
    // only NormalMapping, none unchanged.
    bool loadForView(EndianMode mode, const std::string& path, int64_t offset);

    // Binds the programs for the current mode and draws.
    void render(const OrbitCamera& camera, int width, int height);
    // Draws every submesh with `shader` (null: the bound programs stay and
    // neither bones nor textures are set).
    void draw(Shader* shader);

    // The colour and normal textures a submesh uses (null for none).
    DDSTexture* colourTextureOf(uint32_t submesh) const;
    DDSTexture* normalTextureOf(uint32_t submesh) const;

    ShaderManager* shaderManager;
    std::vector<DDSTexture*> colorTextures;
    std::vector<DDSTexture*> normalTextures;
    bool ownsTextures = true;
    // Textures this renderer made (the mesh view's); the lists point into them.
    std::vector<std::unique_ptr<DDSTexture>> ownTextures;
    unsigned int shadowMap = 0;      // set by the model view's shadowed mode
    unsigned int jitterTexture = 0;
    Matrix4 texTransform;

private:
    void setBones(const Shader& shader, const EmgSubmesh& submesh);
    void bindTextures(const Shader& shader, uint32_t submesh);
    // The triangles' sides of their edges' lines, then the outlines.
    void drawWireframe(Shader& shader);
};

}  // namespace tavox
