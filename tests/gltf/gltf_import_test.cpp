// glTF models back into models and meshes: the round trip of every demo
// model in both byte orders, the matching and its dry run, the refusals
// (too many vertices, a bone the skeleton lacks, an opaque vertex format,
// damaged files) and the split of a submesh over more than 24 bones.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>

#include "assets/container_viewer.h"
#include "commands/tree_readers.h"
#include "cli/cli.h"
#include "commands/gltf_import.h"
#include "gltf/import.h"
#include "model/emg.h"
#include "model/strips.h"
#include "support/json_reader.h"
#include "support/test_support.h"
#include "support/writer_helpers.h"
#include "writers/anim_writers.h"
#include "writers/model_writers.h"

namespace tavox::test {
namespace {

namespace fs = std::filesystem;

// Checks the way back from glTF into model files by comparing models before and after an
// injection. Demo models are exported and injected again, while small models and .glb files are
// built in memory by skinnedModel and glbOf, where a test needs exact counts or damaged input.
// Results are read back with readModelFile and compared as bytes where nothing may change, or as
// sorted triangles from trianglesOf where a rebuild may number vertices and order faces
// differently. The texts of the summaries and refusals are matched literally, so rewording them
// breaks tests here.
struct Result {
    int status;
    std::string out, err;
};
// Captures both texts in strings; the injection's summary and its refusals are looked for in err,
// the dry run's listing in out.
Result tavox(const std::vector<std::string>& args) {
    std::ostringstream out, err;
    const int status = runCli(args, out, err);
    return {status, out.str(), err.str()};
}

writers::Bytes bytesOf(const std::string& path) { return writers::readFile(path); }

void writeBytes(const std::string& path, const std::string& bytes) {
    std::ofstream f(path, std::ios::binary);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// --- The parts of a model file, as triangles of vertex attributes ----------------

struct Corner {
    std::vector<double> values;  // position, normal, texture coordinate, colour, then bone/weight pairs
};
// One face in a form that no longer depends on vertex numbers, so that meshes with different
// vertex buffers can be compared.
struct Tri {
    std::string submesh;
    std::array<Corner, 3> corners;
};

// Sort key for a corner, in whole thousandths: 0.12341 and 0.12339 both give 123, so float noise
// from an export and a rebuild seldom changes the order. It serves for ordering alone;
// expectSameTriangles compares the unrounded values.
std::vector<double> rounded(const Corner& c) {
    std::vector<double> r;
    for (double v : c.values) r.push_back(std::round(v * 1000));
    return r;
}

// Turns a mesh into a sorted list of faces with their attributes written out. Two meshes that draw
// the same faces give the same list, whatever their vertex numbering, their face order, the corner
// each face starts from, or whether they use strips or lists.
std::vector<Tri> trianglesOf(const EmgMesh& mesh) {
    const EmgVertexLayout l = emgVertexLayout(mesh.vertexSize);
    std::vector<Tri> out;
    const auto corner = [&](const EmgSubmesh& s, uint32_t v) {
        Corner c;
        const uint8_t* p = mesh.vertices.data() + size_t{v} * mesh.vertexSize;
        // Copies the float out by bytes, as its place in the vertex buffer need not suit a float
        // pointer.
        const auto f = [&](int at) {
            float x;
            std::memcpy(&x, p + at, 4);
            return double{x};
        };
        for (int k = 0; k < 3; ++k) c.values.push_back(f(4 * k));
        if (l.normal >= 0) {
            // Normals are compared by direction only, so they are brought to length one first.
            const double n[3] = {f(l.normal), f(l.normal + 4), f(l.normal + 8)};
            const double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
            for (double x : n) c.values.push_back(x / len);
        }
        if (l.texCoord >= 0) c.values.insert(c.values.end(), {f(l.texCoord), f(l.texCoord + 4)});
        if (l.colour >= 0) {
            uint32_t argb;
            // Read as one 32-bit number; a double holds each such value exactly.
            std::memcpy(&argb, p + l.colour, 4);
            c.values.push_back(argb);
        }
        if (l.blendIndices >= 0) {
            std::map<uint16_t, double> weights;
            // The vertex stores three weights and the fourth is what is left to one: 0.5, 0.3 and
            // 0.2 leave a fourth of about 0.
            const double w[4] = {f(l.blendWeights), f(l.blendWeights + 4), f(l.blendWeights + 8),
                                 1 - f(l.blendWeights) - f(l.blendWeights + 4) - f(l.blendWeights + 8)};
            // The blend indices point into the submesh's own bone table, not into the skeleton, so
            // they are translated before comparing. With the table {4, 9}, indices 1, 0, 1 and
            // weights 0.5, 0.3, 0.2 this gives bone 4 a weight of 0.3 and bone 9 one of 0.7. Slots
            // with next to no weight are dropped, so their unused indices do not count, and an
            // index past the table throws.
            for (int k = 0; k < 4; ++k)
                if (w[k] > 1e-6) weights[s.bones.at(p[l.blendIndices + k])] += w[k];
            // The map yields the bones in ascending order, so the slot a bone had in the vertex
            // makes no difference. A corner with two bones ends up two values longer than one with
            // a single bone.
            for (const auto& [bone, weight] : weights) c.values.insert(c.values.end(), {double(bone), weight});
        }
        return c;
    };
    for (const EmgSubmesh& s : mesh.submeshes) {
        const auto add = [&](uint32_t a, uint32_t b, uint32_t c) {
            // A face that names a vertex twice has no area. Strips can hold such faces to join
            // their pieces, and a rebuild need not repeat them, so they are left out on both
            // sides.
            if (a == b || b == c || a == c) return;
            Tri t{s.name, {corner(s, a), corner(s, b), corner(s, c)}};
            // From its smallest corner on.
            int first = 0;
            // Rotating keeps the winding: B C A becomes A B C, while the turned-over face A C B
            // stays a different one. A plain sort of the corners would hide a flipped face.
            for (int k = 1; k < 3; ++k)
                if (rounded(t.corners[k]) < rounded(t.corners[first])) first = k;
            std::rotate(t.corners.begin(), t.corners.begin() + first, t.corners.end());
            out.push_back(std::move(t));
        };
        // A strip is unrolled into its faces by the library's own walker; a list is read in
        // threes, and one or two indices left over at its end are ignored.
        if (mesh.strips)
            forEachStripFace(s.indices, add);
        else
            for (size_t i = 0; i + 2 < s.indices.size(); i += 3) add(s.indices[i], s.indices[i + 1], s.indices[i + 2]);
    }
    // Submeshes are ordered by name, not by position, so pieces of a split submesh that share a
    // name fall together. The comparison uses the rounded keys throughout to agree with the choice
    // of the first corner above.
    std::sort(out.begin(), out.end(), [](const Tri& a, const Tri& b) {
        if (a.submesh != b.submesh) return a.submesh < b.submesh;
        for (int k = 0; k < 3; ++k)
            if (rounded(a.corners[k]) != rounded(b.corners[k])) return rounded(a.corners[k]) < rounded(b.corners[k]);
        return false;
    });
    return out;
}

// The meshes of a model file as decoded, in the order of the model's children; other kinds of
// children do not take a number.
struct ModelFile {
    std::vector<EmgMesh> parts;
    std::shared_ptr<AssetBlock> root;  // the model block
};

// Lists the file to learn where its meshes lie, then decodes each from its offset. The offsets
// come from this fresh listing, so the function must be called again after an injection has
// changed the file. The root is a shared pointer and so outlives the local listing.
ModelFile readModelFile(EndianMode mode, const std::string& path) {
    ModelFile m;
    ContainerViewer listing(formatTreeReaders());
    EXPECT_TRUE(listing.openFileIntoTree(mode, path));
    const auto files = listing.openFilesMap();
    // An expectation above does not stop the function, but a file that failed to open has no entry
    // here and at throws, which fails the test.
    m.root = files.at(path)->children.at(0);
    for (const auto& child : m.root->children) {
        // Children can be null, and a model holds other blocks than meshes.
        if (!child || child->kind() != BlockKind::Emg) continue;
        EmgMesh mesh;
        EXPECT_TRUE(mesh.readEmg(mode, path, child->offset, false));
        m.parts.push_back(std::move(mesh));
    }
    return m;
}

// Returns nothing because the fatal assertions need a void function. They leave only this
// function, at the first difference, and the calling test goes on to its next part.
void expectSameTriangles(const EmgMesh& a, const EmgMesh& b, const std::string& where) {
    const std::vector<Tri> ta = trianglesOf(a), tb = trianglesOf(b);
    ASSERT_EQ(ta.size(), tb.size()) << where;
    for (size_t i = 0; i < ta.size(); ++i) {
        ASSERT_EQ(ta[i].submesh, tb[i].submesh) << where;
        for (int k = 0; k < 3; ++k) {
            const std::vector<double>& x = ta[i].corners[k].values;
            const std::vector<double>& y = tb[i].corners[k].values;
            ASSERT_EQ(x.size(), y.size()) << where << " triangle " << i;
            // The tolerance is 0.00001 for values up to one and grows with larger ones: a
            // coordinate of 200 may differ by 0.002. A fixed one would be too strict for large
            // floats that have been through an export.
            for (size_t j = 0; j < x.size(); ++j)
                ASSERT_NEAR(x[j], y[j], 1e-5 * std::max(1.0, std::fabs(x[j]))) << where << " triangle " << i << " value " << j;
        }
    }
}

// Calls the importer directly instead of through the command line, so that a test can set
// rebuildAll and look at the CommandResult. The file is listed anew on each call, since an earlier
// injection may have moved its blocks. ctx.file is a plain pointer into that listing, which stays
// alive until the import has returned.
CommandResult inject(EndianMode mode, const std::string& file, const std::string& gltfPath, bool rebuildAll) {
    ContainerViewer listing(formatTreeReaders());
    EXPECT_TRUE(listing.openFileIntoTree(mode, file));
    const auto files = listing.openFilesMap();
    ImportContext ctx;
    ctx.mode = mode;
    ctx.resize = true;
    ctx.rebuildAll = rebuildAll;
    ctx.file = files.at(file).get();
    // The first child of the file is the model block, the same one the command line calls block 1.
    return importGltf(ctx, *files.at(file)->children.at(0), gltfPath);
}

class GltfImport : public ::testing::Test {
protected:
    // Each test has its own demo folder, but the tests still inject into copies in the out folder,
    // which leaves the originals there to compare with.
    void SetUp() override { ASSERT_EQ(tavox({"demo", demo.path().string()}).status, 0); }
    TempDir demo, out;
};

// Exported, every part rebuilt from the export: the same triangles; exported
// again and injected: the same bytes, every part found unchanged.
TEST_F(GltfImport, EveryDemoModelRoundTripsInBothByteOrders) {
    // Two byte orders, three models and two glTF forms make twelve rounds. Each has three steps:
    // inject the export as it is, inject it with every part rebuilt, then export the rebuilt model
    // and inject that.
    for (const bool big : {false, true})
        for (const char* name : {"hero.obj.emo", "dancer_01.obj.emo", "hero.shd.emo"})
            for (const char* form : {".glb", ".gltf"}) {
                const EndianMode mode = big ? EndianMode::Big : EndianMode::Little;
                const std::string where = std::string(name) + form + (big ? " big" : " little");
                SCOPED_TRACE(where);
                const std::string original = (big ? demo.path() / "console" / name : demo.path() / name).string();
                const std::string copy = out.file(std::string("copy_") + name);
                fs::copy_file(original, copy, fs::copy_options::overwrite_existing);
                // The byte order option has to come before the command, so the argument lists
                // start from this one.
                const std::vector<std::string> order = big ? std::vector<std::string>{"--big"} : std::vector<std::string>{};
                // The assertion inside leaves the lambda only; if an export fails, the round goes
                // on and the injection that needs its file fails too.
                const auto exportTo = [&](const std::string& file, const std::string& to) {
                    std::vector<std::string> args = order;
                    args.insert(args.end(), {"extract", file, "--block", "1", "-o", to});
                    const Result r = tavox(args);
                    ASSERT_EQ(r.status, 0) << r.err;
                };
                const std::string first = out.file(std::string("first") + form);
                exportTo(copy, first);
                // Unchanged as exported: nothing written.
                CommandResult r = inject(mode, copy, first, false);
                ASSERT_TRUE(r.ok) << (r.message ? r.message->text : "") << r.summary;
                EXPECT_EQ(bytesOf(copy), bytesOf(original));
                // Equal bytes alone could also come from a rebuild that happened to give the same
                // result; the summary shows that no part was rebuilt.
                EXPECT_EQ(r.summary.find("rebuilt"), std::string::npos) << r.summary;

                // The same export again, now with rebuildAll set, which rebuilds even parts found
                // unchanged. Without it this step would write nothing and the comparison below
                // would prove nothing.
                r = inject(mode, copy, first, true);
                ASSERT_TRUE(r.ok) << (r.message ? r.message->text : "") << r.summary;
                // Triangles are compared, not bytes, since a rebuild may lay out its vertices and
                // indices in another way. The vertex size and the choice between strips and lists
                // have to stay, as the loop checks.
                const ModelFile before = readModelFile(mode, original), after = readModelFile(mode, copy);
                ASSERT_EQ(before.parts.size(), after.parts.size());
                ASSERT_GE(before.parts.size(), 1u);
                EXPECT_NE(r.summary.find("rebuilt"), std::string::npos) << r.summary;
                for (size_t p = 0; p < before.parts.size(); ++p) {
                    EXPECT_EQ(after.parts[p].vertexSize, before.parts[p].vertexSize);
                    EXPECT_EQ(after.parts[p].strips, before.parts[p].strips);
                    expectSameTriangles(before.parts[p], after.parts[p], where + " part " + std::to_string(p));
                }
                // The lambda is called on the spot, only to put the byte order option in front of
                // the arguments.
                const Result verified = tavox([&] {
                    std::vector<std::string> args = order;
                    args.insert(args.end(), {"verify", copy});
                    return args;
                }());
                EXPECT_EQ(verified.status, 0) << verified.out << verified.err;

                // The rebuilt file is the new reference: its own export must match it exactly, or
                // each further trip through glTF would rebuild the model once more.
                const writers::Bytes rebuilt = bytesOf(copy);
                const std::string second = out.file(std::string("second") + form);
                exportTo(copy, second);
                r = inject(mode, copy, second, false);
                ASSERT_TRUE(r.ok) << (r.message ? r.message->text : "") << r.summary;
                EXPECT_EQ(bytesOf(copy), rebuilt);
                fs::remove(copy);
            }
}

// Rewrites the index lists of a .gltf's primitives in its .bin: `edit`
// gets each list's triangles (three vertex numbers each) to change.
void editTriangles(const std::string& gltfPath, const std::function<void(std::vector<std::array<uint32_t, 3>>&)>& edit) {
    const writers::Bytes text = bytesOf(gltfPath);
    const Json doc = Json::parse(std::string(text.begin(), text.end()));
    // The buffer's name in the JSON is relative to the .gltf, so it is looked up in that file's
    // folder.
    const std::string binPath = (fs::path(gltfPath).parent_path() / doc["buffers"][0]["uri"].text).string();
    writers::Bytes bin = bytesOf(binPath);
    // The lists are edited in place, one primitive after another. A list shared by two primitives
    // would be edited twice.
    for (const Json& mesh : doc["meshes"].items)
        for (const Json& primitive : mesh["primitives"].items) {
            const Json& accessor = doc["accessors"][static_cast<size_t>(primitive["indices"].integer())];
            const Json& view = doc["bufferViews"][static_cast<size_t>(accessor["bufferView"].integer())];
            // The accessor's offset counts from the start of its view and may be absent, which
            // means zero.
            const size_t at = static_cast<size_t>(view["byteOffset"].integer()) +
                              (accessor.has("byteOffset") ? static_cast<size_t>(accessor["byteOffset"].integer()) : 0);
            // Component type 5125 has indices of four bytes; the others are taken as two bytes
            // wide.
            const size_t width = accessor["componentType"].integer() == 5125 ? 4 : 2;
            const size_t count = static_cast<size_t>(accessor["count"].integer());
            std::vector<std::array<uint32_t, 3>> triangles(count / 3);
            for (size_t i = 0; i < triangles.size() * 3; ++i) {
                uint32_t v = 0;
                // Two-byte indices fill the low half of the zeroed number, which relies on a
                // little-endian machine; the loop that writes them back relies on the same.
                std::memcpy(&v, bin.data() + at + i * width, width);
                triangles[i / 3][i % 3] = v;
            }
            // The edit may reorder and change triangles but must keep their number: the JSON's
            // counts stay as they are, and added triangles would be written over the data that
            // follows.
            edit(triangles);
            for (size_t i = 0; i < triangles.size() * 3; ++i) std::memcpy(bin.data() + at + i * width, &triangles[i / 3][i % 3], width);
        }
    writeBytes(binPath, std::string(bin.begin(), bin.end()));
}

// Faces in another order, each from another corner (as Blender may give
// them back), are the part unchanged; a face turned over is a change.
TEST_F(GltfImport, FacesInAnotherOrderFromAnotherCornerAreUnchanged) {
    // The demo folder's own file is never injected into, so it can serve as the reference for the
    // bytes.
    const std::string original = (demo.path() / "dancer_01.obj.emo").string();
    const std::string copy = out.file("dancer.emo");
    fs::copy_file(original, copy);
    const std::string gltfPath = out.file("dancer.gltf");
    ASSERT_EQ(tavox({"extract", copy, "--block", "1", "-o", gltfPath}).status, 0);
    editTriangles(gltfPath, [](std::vector<std::array<uint32_t, 3>>& triangles) {
        // Both changes keep each face's winding: the list runs backwards and a face 0 1 2 becomes
        // 1 2 0. The importer must therefore compare faces as a set, regardless of the starting
        // corner.
        std::reverse(triangles.begin(), triangles.end());
        for (auto& t : triangles) std::rotate(t.begin(), t.begin() + 1, t.end());
    });
    CommandResult r = inject(EndianMode::Little, copy, gltfPath, false);
    ASSERT_TRUE(r.ok) << (r.message ? r.message->text : "") << r.summary;
    EXPECT_EQ(r.summary.find("rebuilt"), std::string::npos) << r.summary;
    EXPECT_EQ(bytesOf(copy), bytesOf(original));

    // The last face of each list turned over: every part is rebuilt.
    editTriangles(gltfPath, [](std::vector<std::array<uint32_t, 3>>& triangles) { std::swap(triangles.back()[0], triangles.back()[1]); });
    // The model on disk is still the original, as the first injection changed nothing, and the
    // edit comes on top of the earlier one. Swapping two corners turns 0 1 2 into 1 0 2, which
    // faces the other way.
    r = inject(EndianMode::Little, copy, gltfPath, false);
    ASSERT_TRUE(r.ok) << (r.message ? r.message->text : "") << r.summary;
    // One flipped face in each list is enough to touch every part, so none may be reported as
    // unchanged.
    EXPECT_EQ(r.summary.find("unchanged"), std::string::npos) << r.summary;
    EXPECT_NE(bytesOf(copy), bytesOf(original));
}

// --- Fixtures: a small skinned model and glTF files written here ---------------

struct TestPrimitive {
    std::string material;
    // Three floats per vertex; the vertex count in the file is derived from this length.
    std::vector<float> positions;
    std::vector<uint16_t> joints;  // 4 per vertex, or none
    std::vector<float> weights;
    // Counted from the primitive's own first vertex, three to a triangle.
    std::vector<uint32_t> indices;
};
// Becomes one mesh, one node that shows it and, if there are joint names, one skin. The joint
// numbers in the primitives index this list of names.
struct TestMesh {
    std::string name;
    std::vector<TestPrimitive> primitives;
    std::vector<std::string> joints;  // the skin's joint names, or none
};

// A .glb of the meshes: nodes for the joints first, then the mesh nodes.
std::string glbOf(const std::vector<TestMesh>& meshes) {
    std::string bin, json;
    std::string accessors, views, nodes, jsonMeshes, materials, skins;
    // Running numbers for the JSON arrays, which are built as text and so cannot be asked for
    // their length. Each must grow together with its array.
    size_t accessorCount = 0, materialCount = 0, nodeCount = 0;
    const auto comma = [](std::string& s) { if (!s.empty()) s += ","; };
    // Appends one block of data with a view and an accessor of its own. Views and accessors are
    // added in pairs, so one counter numbers both. The padding before it starts each block at a
    // multiple of four, and the view's length leaves that padding out.
    const auto add = [&](const void* data, size_t size, int componentType, size_t count, const char* type) {
        while (bin.size() % 4) bin += '\0';
        comma(views);
        views += "{\"buffer\":0,\"byteOffset\":" + std::to_string(bin.size()) + ",\"byteLength\":" + std::to_string(size) + "}";
        bin.append(static_cast<const char*>(data), size);
        comma(accessors);
        accessors += "{\"bufferView\":" + std::to_string(accessorCount) + ",\"componentType\":" +
                     std::to_string(componentType) + ",\"count\":" + std::to_string(count) + ",\"type\":\"" + type + "\"}";
        return accessorCount++;
    };
    // Mesh nodes are held back until the joints of all meshes are written, so that the joint
    // numbers handed to the skins are final. Two meshes with two joints and one joint get joint
    // nodes 0, 1 and 2, and their own nodes become 3 and 4.
    std::vector<std::string> meshNodes;
    for (const TestMesh& m : meshes) {
        size_t firstJoint = nodeCount;
        for (const std::string& j : m.joints) {
            comma(nodes);
            nodes += "{\"name\":\"" + j + "\"}";
            ++nodeCount;
        }
        std::string prims;
        for (const TestPrimitive& p : m.primitives) {
            comma(materials);
            materials += "{\"name\":\"" + p.material + "\"}";
            const size_t pos = add(p.positions.data(), p.positions.size() * 4, 5126, p.positions.size() / 3, "VEC3");
            std::string attributes = "\"POSITION\":" + std::to_string(pos);
            if (!p.joints.empty()) {
                const size_t j = add(p.joints.data(), p.joints.size() * 2, 5123, p.joints.size() / 4, "VEC4");
                const size_t w = add(p.weights.data(), p.weights.size() * 4, 5126, p.weights.size() / 4, "VEC4");
                attributes += ",\"JOINTS_0\":" + std::to_string(j) + ",\"WEIGHTS_0\":" + std::to_string(w);
            }
            const size_t idx = add(p.indices.data(), p.indices.size() * 4, 5125, p.indices.size(), "SCALAR");
            comma(prims);
            // Each primitive has a material entry of its own, even when two have the same name, so
            // the material's number is simply the count of primitives so far.
            prims += "{\"attributes\":{" + attributes + "},\"indices\":" + std::to_string(idx) +
                     ",\"material\":" + std::to_string(materialCount++) + "}";
        }
        comma(jsonMeshes);
        jsonMeshes += "{\"name\":\"" + m.name + "\",\"primitives\":[" + prims + "]}";
        // The mesh's number is its distance from the start of the vector, which holds because the
        // loop goes by reference.
        std::string node = "{\"name\":\"" + m.name + "\",\"mesh\":" + std::to_string(&m - meshes.data());
        if (!m.joints.empty()) {
            std::string joints;
            for (size_t j = 0; j < m.joints.size(); ++j) {
                comma(joints);
                joints += std::to_string(firstJoint + j);
            }
            comma(skins);
            skins += "{\"joints\":[" + joints + "]}";
            // Each skin's text holds exactly one opening brace, so the braces counted after this
            // one was added, less one, give its number. A further object inside a skin would break
            // the count.
            node += ",\"skin\":" + std::to_string(std::count(skins.begin(), skins.end(), '{') - 1);
        }
        meshNodes.push_back(node + "}");
    }
    for (const std::string& n : meshNodes) {
        comma(nodes);
        nodes += n;
    }
    while (bin.size() % 4) bin += '\0';
    // Skins are left out altogether when no mesh has joints, instead of being written as an empty
    // array.
    json = "{\"asset\":{\"version\":\"2.0\"},\"buffers\":[{\"byteLength\":" + std::to_string(bin.size()) +
           "}],\"bufferViews\":[" + views + "],\"accessors\":[" + accessors + "],\"materials\":[" + materials +
           "],\"meshes\":[" + jsonMeshes + "],\"nodes\":[" + nodes + "]" + (skins.empty() ? "" : ",\"skins\":[" + skins + "]") + "}";
    while (json.size() % 4) json += ' ';
    std::string glb = "glTF";
    const auto u32 = [&](uint32_t v) { glb.append(reinterpret_cast<const char*>(&v), 4); };
    u32(2);
    // The total covers the 12-byte header and both chunks, each with 8 bytes for its length and
    // type. The JSON has to be padded to a multiple of four before this line, as its padding is
    // part of the chunk's length.
    u32(static_cast<uint32_t>(12 + 8 + json.size() + 8 + bin.size()));
    u32(static_cast<uint32_t>(json.size()));
    glb += "JSON";
    glb += json;
    u32(static_cast<uint32_t>(bin.size()));
    // The length is given because a plain string literal would end at its zero byte and the chunk
    // type would be one byte short.
    glb += std::string("BIN\0", 4);
    glb += bin;
    return glb;
}

// A model of `bones` bones (b0, b1, ...) and one part "skin" of one submesh
// "skin" (a single triangle on bone 0) in the given vertex format.
writers::Bytes skinnedModel(EndianMode mode, uint16_t vertexSize, size_t bones) {
    writers::SkeletonDesc skeleton;
    for (size_t b = 0; b < bones; ++b) {
        writers::SkeletonBone bone;
        bone.name = "b" + std::to_string(b);
        // Bone 0 is the root, marked by 0xFFFF for no parent; the others hang directly from it.
        bone.parent = b == 0 ? 0xFFFF : 0;
        skeleton.bones.push_back(bone);
    }
    writers::EmgDesc emg;
    emg.vertexSize = vertexSize;
    writers::EmgSubmeshDesc s;
    s.name = "skin";
    s.indices = {0, 1, 2};
    s.bones = {0};
    emg.submeshes.push_back(s);
    emg.textureSets = {{0}};
    // The three formats that can be rebuilt are written from typed vertices. Another size goes in
    // as raw bytes, which is how the tests get a model whose vertices the importer must refuse or
    // leave alone.
    if (vertexSize == 64 || vertexSize == 40 || vertexSize == 32) {
        // Vertex 0 keeps its default position, so only the other two are set.
        emg.vertices.resize(3);
        emg.vertices[1].position = {1, 0, 0};
        emg.vertices[2].position = {0, 1, 0};
    } else {
        // The same positions; the rest bytes the program does not interpret.
        emg.opaqueCount = 3;
        emg.opaqueVertices.assign(size_t{vertexSize} * 3, 0xAB);
        const float positions[3][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
        // The position takes the first 12 bytes of each vertex; at 48 bytes per vertex the copies
        // go to offsets 0, 48 and 96.
        for (size_t v = 0; v < 3; ++v) std::memcpy(emg.opaqueVertices.data() + vertexSize * v, positions[v], 12);
    }
    return writers::writeEmo(mode, {writers::writeEmg(mode, emg)}, writers::writeSkeletonSection(mode, skeleton));
}

// `count` triangles side by side, triangle t weighted to joint t % joints.
TestPrimitive trianglesOnJoints(const std::string& material, size_t count, size_t joints) {
    TestPrimitive p;
    p.material = material;
    for (size_t t = 0; t < count; ++t) {
        const float x = static_cast<float>(t);
        // Each triangle is half a unit wide at a spacing of one: triangle 3 spans x from 3 to 3.5.
        // No two share a corner, so welding cannot lower the count, and a result always has three
        // vertices for each triangle.
        for (const auto& v : {std::array<float, 3>{x, 0, 0}, {x + 0.5f, 0, 0}, {x, 1, 0}}) {
            p.positions.insert(p.positions.end(), v.begin(), v.end());
            // The first slot holds the joint with the full weight; the other three point to joint
            // 0 with no weight and must not count as a use of it.
            p.joints.insert(p.joints.end(), {static_cast<uint16_t>(t % joints), 0, 0, 0});
            p.weights.insert(p.weights.end(), {1, 0, 0, 0});
        }
        p.indices.insert(p.indices.end(), {uint32_t(3 * t), uint32_t(3 * t + 1), uint32_t(3 * t + 2)});
    }
    return p;
}

// The same names that skinnedModel gives its bones, since joints are matched to bones by name.
std::vector<std::string> jointNames(size_t n) {
    std::vector<std::string> names;
    for (size_t j = 0; j < n; ++j) names.push_back("b" + std::to_string(j));
    return names;
}

TEST_F(GltfImport, ASubmeshOverMoreThan24BonesIsSplit) {
    for (const EndianMode mode : {EndianMode::Little, EndianMode::Big}) {
        const std::string model = out.file("split.emo");
        // The skeleton has 30 bones, but the one submesh uses only bone 0, so the growth of the
        // bone table comes from the glTF alone.
        writers::writeFile(model, skinnedModel(mode, 64, 30));
        const std::string glb = out.file("split.glb");
        writeBytes(glb, glbOf({{"skin", {trianglesOnJoints("skin", 30, 30)}, jointNames(30)}}));
        std::vector<std::string> args = {"inject", model, "--block", "1", "--from", glb, "--resize"};
        if (mode == EndianMode::Big) args.insert(args.begin(), "--big");
        const Result r = tavox(args);
        ASSERT_EQ(r.status, 0) << r.err;
        // 30 triangles without common corners make 90 vertices. With one bone to each triangle and
        // 24 bones to a submesh, two submeshes are the fewest that can hold them.
        EXPECT_NE(r.err.find("part 1 \"skin\": rebuilt: 3 -> 90 vertices, 1 -> 30 triangles, 1 -> 2 submeshes, 30 bones used"),
                  std::string::npos)
            << r.err;
        const ModelFile m = readModelFile(mode, model);
        ASSERT_EQ(m.parts.size(), 1u);
        const EmgMesh& mesh = m.parts[0];
        ASSERT_EQ(mesh.submeshes.size(), 2u);
        std::set<uint16_t> all;
        size_t triangles = 0;
        for (const EmgSubmesh& s : mesh.submeshes) {
            EXPECT_EQ(s.name, "skin");
            EXPECT_LE(s.bones.size(), 24u);
            EXPECT_TRUE(std::is_sorted(s.bones.begin(), s.bones.end()));
            // Each bone of the table is used by a vertex of the submesh.
            std::set<uint16_t> used;
            // Byte 48 of a 64-byte vertex is its first blend index. Looking at that one is enough,
            // because these vertices have their whole weight in a single slot.
            for (uint16_t i : s.indices) used.insert(s.bones.at(mesh.vertices[size_t{i} * 64 + 48]));
            EXPECT_EQ(used, std::set<uint16_t>(s.bones.begin(), s.bones.end()));
            all.insert(s.bones.begin(), s.bones.end());
            triangles += s.indices.size() / 3;
        }
        // Together with the 30 triangles counted below, this shows that the split neither lost a
        // face nor wrote one into both submeshes.
        EXPECT_EQ(all.size(), 30u);
        EXPECT_EQ(triangles, 30u);
        // Each triangle on its own bone, at its place (z mirrored back).
        for (const Tri& t : trianglesOf(mesh)) {
            // trianglesOf starts each face at its smallest corner, which is the one at x = t, y =
            // 0. Triangle t was weighted to joint t, so this x is also the number of the bone
            // expected.
            const double x = t.corners[0].values[0];
            const size_t bone = static_cast<size_t>(std::lround(x));
            for (const Corner& c : t.corners) {
                // A corner's values end with its bone and weight pairs. Here there is one pair,
                // with the weight last and the bone before it.
                EXPECT_EQ(c.values.back(), 1.0);
                EXPECT_EQ(c.values[c.values.size() - 2], double(bone));
            }
        }
    }
}

// A row of quads as lone triangles (no vertex shared in the glTF), the
// second triangles of all quads after the first ones: equal corners are
// welded however far apart they lie.
TEST_F(GltfImport, EqualVerticesAreWeldedWhereverTheyLie) {
    constexpr size_t kQuads = 50;
    TestPrimitive p;
    p.material = "skin";
    // The two halves of a quad lie 50 triangles apart in the index list, so a search among only
    // the most recent vertices would miss their common corners.
    for (int half = 0; half < 2; ++half)
        for (size_t q = 0; q < kQuads; ++q) {
            const float x = static_cast<float>(q);
            const std::array<std::array<float, 3>, 3> corners =
                half == 0 ? std::array<std::array<float, 3>, 3>{{{x, 0, 0}, {x + 1, 0, 0}, {x, 1, 0}}}
                          : std::array<std::array<float, 3>, 3>{{{x + 1, 0, 0}, {x + 1, 1, 0}, {x, 1, 0}}};
            for (const auto& v : corners) {
                // Each corner gets a new vertex, 300 in all, so the sharing seen in the result can
                // come only from the importer.
                p.indices.push_back(static_cast<uint32_t>(p.positions.size() / 3));
                p.positions.insert(p.positions.end(), v.begin(), v.end());
                p.joints.insert(p.joints.end(), {0, 0, 0, 0});
                p.weights.insert(p.weights.end(), {1, 0, 0, 0});
            }
        }
    const std::string model = out.file("weld.emo");
    writers::writeFile(model, skinnedModel(EndianMode::Little, 32, 1));
    const std::string glb = out.file("weld.glb");
    writeBytes(glb, glbOf({{"skin", {p}, {"b0"}}}));
    const Result r = tavox({"inject", model, "--block", "1", "--from", glb, "--resize"});
    ASSERT_EQ(r.status, 0) << r.err;
    // 50 quads in a row have 51 corners along each of their two edges, so the 300 vertices come
    // down to 102, with 100 triangles.
    EXPECT_NE(r.err.find("rebuilt: 3 -> " + std::to_string(2 * (kQuads + 1)) + " vertices, 1 -> " +
                         std::to_string(2 * kQuads) + " triangles"),
              std::string::npos)
        << r.err;
}

TEST_F(GltfImport, RefusalsNameWhatBreaksTheLimit) {
    // 23,334 times 3 is 70,002, above the 65,535 a part can hold, and since the triangles share no
    // corners welding cannot bring the number down.
    TestPrimitive tooMany = trianglesOnJoints("skin", 23334, 1);  // 70,002 vertices
    TestPrimitive stranger = trianglesOnJoints("skin", 2, 1);
    // The model has bones b0 and b1 only, so this joint finds no match.
    TestMesh unknownBone{"skin", {stranger}, {"nobody"}};
    struct Case {
        const char* what;
        // 48 makes skinnedModel write raw vertices; the other cases use a format that can be
        // rebuilt, so that they fail for their own reason.
        uint16_t vertexSize;
        std::string glb;
        std::string message;
    } cases[] = {
        {"too many vertices", 64, glbOf({{"skin", {tooMany}, {"b0"}}}),
         "Part \"skin\" would have 70002 vertices; a part holds at most 65,535: "},
        {"an unknown bone", 64, glbOf({unknownBone}),
         "Vertex 0 of part \"skin\" (material \"skin\") is weighted to joint \"nobody\", a bone the model's skeleton lacks: "},
        {"an opaque vertex format", 48, glbOf({{"skin", {stranger}, {"b0"}}}),
         "Part \"skin\" has vertices of 48 bytes, a format that cannot be rebuilt (only the 64-, 40- and 32-byte formats "
         "can): "},
        {"a truncated file", 64, glbOf({{"skin", {stranger}, {"b0"}}}).substr(0, 40), "Unable to read the glTF file"},
        {"not a glTF", 64, "{\"this\": is not json", "Unable to read the glTF file"},
    };
    // Each case starts from a newly written model, so a file changed by one case cannot affect the
    // next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string model = out.file("refused.emo");
        const writers::Bytes bytes = skinnedModel(EndianMode::Little, c.vertexSize, 2);
        writers::writeFile(model, bytes);
        const std::string glb = out.file("refused.glb");
        writeBytes(glb, c.glb);
        // --resize is given so that a difference in size cannot be the reason for the refusal.
        const Result r = tavox({"inject", model, "--block", "1", "--from", glb, "--resize"});
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(bytesOf(model), bytes);  // nothing written
        // A successful injection with --resize leaves a .bak1 beside the model, so its absence
        // shows that the refusal came before the writing began.
        EXPECT_FALSE(fs::exists(model + ".bak1"));
    }
}

// A part in an opaque format is exported by its positions alone; as
// exported, it comes back unchanged (its bytes kept, the rest of the model
// free to change); changed, it is refused (RefusalsNameWhatBreaksTheLimit).
TEST_F(GltfImport, AnOpaquePartAsExportedIsKept) {
    for (const EndianMode mode : {EndianMode::Little, EndianMode::Big}) {
        SCOPED_TRACE(mode == EndianMode::Big ? "big" : "little");
        // The single bone is used by the one triangle, and the export is injected without any
        // edit, so the part has nothing to rebuild.
        const writers::Bytes bytes = skinnedModel(mode, 48, 1);
        const std::string model = out.file("opaque.emo"), glb = out.file("opaque.glb");
        writers::writeFile(model, bytes);
        const std::vector<std::string> order = mode == EndianMode::Big ? std::vector<std::string>{"--big"}
                                                                       : std::vector<std::string>{};
        std::vector<std::string> args = order;
        args.insert(args.end(), {"extract", model, "--block", "1", "-o", glb});
        Result r = tavox(args);
        ASSERT_EQ(r.status, 0) << r.err;
        args = order;
        // Even with leave to resize, an unchanged part must not be written anew: its bytes beyond
        // the positions are not in the glTF and could not be restored from it.
        args.insert(args.end(), {"inject", model, "--block", "1", "--from", glb, "--resize"});
        r = tavox(args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.err.find("part 1 \"skin\": unchanged"), std::string::npos) << r.err;
        EXPECT_EQ(bytesOf(model), bytes);
        EXPECT_FALSE(fs::exists(model + ".bak1"));
    }
}

// Accessors and indices that point outside what the file holds are refused.
TEST_F(GltfImport, DamagedAccessorsAreRefused) {
    const std::string good = glbOf({{"skin", {trianglesOnJoints("skin", 2, 1)}, {"b0"}}});
    // The text starts at byte 20. Before the letters BIN stand the 4 bytes of that chunk's length,
    // so the JSON's length is their position less 24. This needs a JSON without those letters in
    // it.
    const std::string json(good.substr(20, good.find("BIN") - 24));
    struct Case {
        const char* what;
        std::string from, to;
    } cases[] = {
        {"a count past its view", "\"count\":6,\"type\":\"VEC3\"", "\"count\":600,\"type\":\"VEC3\""},
        {"a view past its buffer", "\"byteLength\":72}", "\"byteLength\":7200}"},
        {"an accessor that does not exist", "\"POSITION\":0", "\"POSITION\":99"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string changed = json;
        ASSERT_NE(changed.find(c.from), std::string::npos);
        changed.replace(changed.find(c.from), c.from.size(), c.to);
        std::string glb = good;
        glb.replace(20, json.size(), changed);
        const gltf::ReadResult r = gltf::readModel(reinterpret_cast<const uint8_t*>(glb.data()), glb.size());
        EXPECT_FALSE(r.ok);
        // A reverse search that may start only at 0 tests for a prefix: the error must begin with
        // the general message, and the details follow it.
        EXPECT_EQ(r.error.rfind(gltf::kUnableToReadGltf, 0), 0u) << r.error;
    }
    // An index naming a vertex the primitive does not have.
    TestPrimitive p = trianglesOnJoints("skin", 2, 1);
    // The second triangle's middle corner. Two triangles have vertices 0 to 5, so 77 points past
    // them, while the file's lengths and counts all remain consistent.
    p.indices[4] = 77;
    const std::string bad = glbOf({{"skin", {p}, {"b0"}}});
    const gltf::ReadResult r = gltf::readModel(reinterpret_cast<const uint8_t*>(bad.data()), bad.size());
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find("names vertex 77 of 6"), std::string::npos) << r.error;
}

TEST_F(GltfImport, DryRunPrintsTheMatchingAndWritesNothing) {
    const std::string model = out.file("dry.emo");
    const writers::Bytes bytes = skinnedModel(EndianMode::Little, 64, 2);
    writers::writeFile(model, bytes);
    const std::string glb = out.file("dry.glb");
    TestPrimitive other = trianglesOnJoints("belt", 1, 1);
    // The suffix in skin.001 is the kind Blender adds to a repeated name; the mesh must still find
    // the part skin. The mesh cape has no part of its name and no skin.
    writeBytes(glb, glbOf({{"skin.001", {trianglesOnJoints("skin", 2, 1), other}, {"b0"}}, {"cape", {other}, {}}}));
    const Result r = tavox({"inject", model, "--block", "1", "--from", glb, "--dry-run"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The whole listing is compared, so its wording, its order and its two-space indent are fixed
    // here. It goes to the standard output, while the report of a real injection goes to the error
    // output.
    EXPECT_EQ(r.out,
              "part 1 \"skin\": glTF mesh \"skin.001\"\n"
              "  material \"skin\" (6 vertices, 2 triangles): submesh 1 \"skin\"\n"
              "  material \"belt\" (3 vertices, 1 triangles): a new submesh\n"
              "glTF mesh \"cape\": matches no part, left out\n");
    EXPECT_EQ(bytesOf(model), bytes);

    // Done: the new submesh takes the first one's fields and its material's name.
    const Result done = tavox({"inject", model, "--block", "1", "--from", glb, "--resize"});
    // The same files as in the dry run, so the matching printed above is the one now carried out.
    // This time the model grows, and a backup is kept.
    ASSERT_EQ(done.status, 0) << done.err;
    EXPECT_NE(done.err.find("new submesh \"belt\""), std::string::npos) << done.err;
    EXPECT_NE(done.err.find("glTF mesh \"cape\": matches no part, left out"), std::string::npos) << done.err;
    EXPECT_TRUE(fs::exists(model + ".bak1"));
    const ModelFile m = readModelFile(EndianMode::Little, model);
    ASSERT_EQ(m.parts.at(0).submeshes.size(), 2u);
    EXPECT_EQ(m.parts[0].submeshes[1].name, "belt");
    EXPECT_EQ(m.parts[0].submeshes[1].textureSetIndex, m.parts[0].submeshes[0].textureSetIndex);
}

// Without --resize a model of another size is refused, naming both sizes.
TEST_F(GltfImport, AnotherSizeNeedsResize) {
    const std::string model = out.file("size.emo");
    const writers::Bytes bytes = skinnedModel(EndianMode::Little, 64, 2);
    writers::writeFile(model, bytes);
    const std::string glb = out.file("size.glb");
    // Four triangles over two joints use joints 0, 1, 0 and 1: 12 vertices in place of 3, so the
    // rebuilt part cannot fit into the old one's space.
    writeBytes(glb, glbOf({{"skin", {trianglesOnJoints("skin", 4, 2)}, jointNames(2)}}));
    // The refusal has to name the option that would allow the change, since the user cannot tell
    // from the sizes alone.
    const Result r = tavox({"inject", model, "--block", "1", "--from", glb});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("The rebuilt meshes take "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("--resize re-lays out the containers around them"), std::string::npos) << r.err;
    EXPECT_EQ(bytesOf(model), bytes);
    // The mesh alone (block 2, the model's part) takes the glTF mesh of its
    // name, with the model's skeleton, and the model grows around it.
    const Result mesh = tavox({"inject", model, "--block", "2", "--from", glb, "--resize"});
    // The refused attempt left the model as it was, which is why the counts still start at 3
    // vertices and 1 triangle.
    ASSERT_EQ(mesh.status, 0) << mesh.err;
    EXPECT_NE(mesh.err.find("part 1 \"skin\": rebuilt: 3 -> 12 vertices, 1 -> 4 triangles, 1 -> 1 submeshes, 2 bones used"),
              std::string::npos)
        << mesh.err;
    // The part grew inside its model, so the sizes and offsets around it had to move along; verify
    // reads the whole file again to check them.
    EXPECT_EQ(tavox({"verify", model}).status, 0);
    const ModelFile m = readModelFile(EndianMode::Little, model);
    ASSERT_EQ(m.parts.size(), 1u);
    // The bone table is rebuilt from the weights, in ascending order: the old one held bone 0
    // only.
    EXPECT_EQ(m.parts[0].submeshes.at(0).bones, (std::vector<uint16_t>{0, 1}));
}

}  // namespace
}  // namespace tavox::test
