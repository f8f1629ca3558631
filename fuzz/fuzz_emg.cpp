// Reads arbitrary bytes as an EMG mesh, in the byte order chosen by the first
// byte, writes the OBJ text of whatever was read and works out its
// wireframe as the renderer does (triangles, edges, a posed frame's outlines).
// Its layout, parsed whatever the mesh reader made of it, must hold together.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "model/emg.h"
#include "model/emg_layout.h"
#include "model/obj_export.h"
#include "scene/wire_edges.h"
#include "scene/wire_outlines.h"

namespace {

void wireframe(const tavox::EmgMesh& mesh) {
    const std::vector<tavox::Matrix4> palette{tavox::Matrix4::translation({0.5f, 0, 0}), tavox::Matrix4::identity()};
    tavox::WireTriangles triangles;
    std::vector<tavox::ClipXYW> clip;
    std::vector<uint16_t> lines;
    for (const tavox::EmgSubmesh& s : mesh.submeshes) {
        // The renderer leaves out a submesh with an index past the vertices.
        bool inside = true;
        for (uint16_t i : s.indices) inside = inside && i < mesh.vertexCount;
        if (!inside) continue;
        tavox::addWireTriangles(s.indices, mesh.strips, triangles);
        const std::vector<uint16_t> edges = tavox::wireEdges(s.indices, mesh.strips);
        const std::vector<uint32_t> used(edges.begin(), edges.end());
        tavox::placeWireVertices(mesh, used, mesh.vertexSize == 64 ? 4 : 2, s.bones, palette,
                                 tavox::Matrix4::identity(), clip);
        tavox::addWireOutlines(edges, clip, lines);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const tavox::EndianMode mode = data[0] & 1 ? tavox::EndianMode::Big : tavox::EndianMode::Little;
    tavox::InputStream in;
    in.openMemory(data + 1, size - 1);
    const tavox::ContainerLayout layout =
        tavox::containerLayout(tavox::parseEmgLayout(mode, in, 0, in.size(), {0, 4096, true}), in.size());
    if (!tavox::layoutFault(layout).empty()) std::abort();
    tavox::EmgMesh mesh;
    if (mesh.readEmg(mode, in, 0, (data[0] & 2) != 0)) {
        size_t written = 0;
        const tavox::ObjSink sink = [&](const char*, size_t n) {
            written += n;
            return true;
        };
        tavox::writeObjVertices(sink, mesh);
        tavox::writeObjFaces(sink, mesh, tavox::ObjNumbering{70000, 0, 70000});
        wireframe(mesh);
    }
    return 0;
}
