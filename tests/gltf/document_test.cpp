// Building glTF documents: triangles, skin weights, nodes, animation keys,
// pictures and their names, and what is refused.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>

#include "anim/pose.h"
#include "cli/cli.h"
#include "gltf/trs.h"
#include "gltf_fixtures.h"
#include "support/test_support.h"

namespace tavox::test {
namespace {

using gltf::buildDocument;
using gltf::Form;
using gltf::MeshPart;
using gltf::Source;

// Builds n vertices whose x equals their index, so an exported position tells which source vertex
// it came from. Its z grows by half a unit per vertex, which makes mirroring visible: vertex 4 is
// {4, 0, 2}.
std::vector<Vertex64> square(size_t n = 6) {
    std::vector<Vertex64> v(n);
    for (size_t i = 0; i < n; ++i) {
        v[i].position[0] = static_cast<float>(i);
        v[i].position[1] = static_cast<float>(i % 2);
        v[i].position[2] = 0.5f * static_cast<float>(i);
    }
    return v;
}

// Builds a document that is meant to succeed and wraps it for reading back. The check is not
// fatal, so a refusal reports its error and the result still reaches Built; tests of refusals call
// buildDocument themselves.
Built build(const Source& source, Form form = Form::Binary, const std::string& stem = "out") {
    const gltf::BuildResult r = buildDocument(source, form, stem);
    EXPECT_TRUE(r.ok) << r.error;
    return Built(r);
}

TEST(GltfDocument, TrianglesAreListsInMirroredWindingWithoutDegenerateOnes) {
    const struct {
        const char* what;
        bool strips;
        std::vector<uint16_t> indices;
        // Mirroring turns a list triangle a, b, c into a, c, b. In a strip each odd triangle
        // already runs the other way round, so mirroring restores its order: 1, 2, 3 appears as 3,
        // 1, 2, the same winding from another start. Degenerate triangles still count towards that
        // parity: in the joined strips 3, 4, 5 is the sixth triangle, hence odd, and comes out as
        // 5, 3, 4.
        std::vector<uint16_t> expected;
    } cases[] = {
        {"list", false, {0, 1, 2, 3, 4, 5}, {0, 2, 1, 3, 5, 4}},
        {"list leftovers ignored", false, {0, 1, 2, 3}, {0, 2, 1}},
        {"strip alternates", true, {0, 1, 2, 3}, {0, 2, 1, 3, 1, 2}},
        {"strips joined by repeats", true, {0, 1, 2, 2, 3, 3, 4, 5}, {0, 2, 1, 5, 3, 4}},
        {"degenerate list triangle", false, {0, 0, 1, 1, 2, 3}, {1, 3, 2}},
        {"vertex past the mesh", false, {0, 1, 9, 3, 4, 5}, {3, 5, 4}},
    };
    for (const auto& c : cases) {
        const EmgMesh mesh = mesh64(square(), {submesh(c.indices)}, c.strips);
        Source source;
        // A source holds pointers to its meshes, so the mesh has to live until the build is done.
        source.parts = {{&mesh}};
        const Built b = build(source);
        EXPECT_EQ(b.values<uint16_t>(b.primitive(0, 0)["indices"].integer()), c.expected) << c.what;
        const std::vector<float> pos = b.values<float>(b.attribute(0, 0, "POSITION"));
        // Six vertices of three floats, in every case: vertices that no remaining triangle uses
        // are still written, so the indices need no renumbering.
        ASSERT_EQ(pos.size(), 18u) << c.what;
        EXPECT_EQ(pos[3 * 4 + 2], -2.0f) << "z mirrored";
        // The mirrored z values run from 0 down to -2.5, so the largest is vertex 0's. Bounds
        // taken before mirroring would give 2.5 here.
        EXPECT_EQ(b.json["accessors"][static_cast<size_t>(b.attribute(0, 0, "POSITION"))]["max"][2].number, 0.0);
    }
}

TEST(GltfDocument, SubmeshesWithoutTrianglesAndPartsWithoutAnyGetNoPrimitive) {
    // The first submesh has only a degenerate triangle and the second a real one, so one primitive
    // is left. The mesh below has two indices, too few for any triangle, and its part must end up
    // as a node without a mesh.
    const EmgMesh some = mesh64(square(), {submesh({0, 0, 1}), submesh({0, 1, 2}, {0}, "kept")});
    const EmgMesh none = mesh64(square(), {submesh({0, 1})});
    Source source;
    source.parts = {{&some}, {&none, true}};
    const Built b = build(source);
    ASSERT_EQ(b.json["meshes"].size(), 1u);
    EXPECT_EQ(b.json["meshes"][0]["primitives"].size(), 1u);
    ASSERT_EQ(b.json["nodes"].size(), 2u);  // every part is a node
    EXPECT_EQ(b.json["nodes"][0]["name"].text, "s+kept");
    EXPECT_FALSE(b.json["nodes"][1].has("mesh"));
    EXPECT_TRUE(b.json["nodes"][1]["extras"]["hidden"].boolean);
}

// A model skeleton of three bones in a chain, each one unit above its parent.
ModelSkeleton chain() {
    ModelSkeleton s;
    s.boneCount = 3;
    for (uint16_t i = 0; i < 3; ++i) {
        ModelBone b;
        b.index = i;
        b.parent = i == 0 ? kNoBone : static_cast<uint16_t>(i - 1);
        // The matrix is relative to the parent: bones 1 and 2 both hold a y of 1, which puts them
        // at heights 1 and 2 in the model.
        b.bindMatrix = Matrix4::translation({0, i == 0 ? 0.0f : 1.0f, 0});
        s.bones[i] = b;
        s.names[i] = "bone" + std::to_string(i);
    }
    return s;
}

TEST(GltfDocument, JointsAndWeightsComeThroughTheBoneTable) {
    // Blend values index the submesh's bone table, here {2, 1}, so blend 0 means joint 2 and blend
    // 1 means joint 1. Only three weights are stored; the fourth is 1 minus their sum. In the
    // third case that rest is 0.25 for blend 0, which is added to the 0.5 joint 2 already has. A
    // repeated joint is merged into its first slot and its later slot becomes joint 0 with weight
    // 0. Weights are scaled to a sum of 1 after negatives are dropped, so 1.5 becomes 1.
    const struct {
        const char* what;
        uint8_t blend[4];
        float weights[3];
        uint8_t joints[4];
        float expected[4];
    } cases[] = {
        {"two bones", {0, 1, 0, 0}, {0.25f, 0.75f, 0}, {2, 1, 0, 0}, {0.25f, 0.75f, 0, 0}},
        {"one bone, zero weights get joint 0", {1, 1, 1, 1}, {1, 0, 0}, {1, 0, 0, 0}, {1, 0, 0, 0}},
        {"fourth weight is the rest", {0, 1, 1, 0}, {0.5f, 0.25f, 0}, {2, 1, 0, 0}, {0.75f, 0.25f, 0, 0}},
        {"same joint twice is one", {0, 0, 1, 1}, {0.5f, 0.25f, 0.125f}, {2, 0, 1, 0}, {0.75f, 0, 0.25f, 0}},
        {"past the table: joint 0", {5, 0, 0, 0}, {1, 0, 0}, {0, 0, 0, 0}, {1, 0, 0, 0}},
        {"negative weights count as 0", {0, 1, 0, 0}, {-0.5f, 1.5f, 0}, {0, 1, 0, 0}, {0, 1, 0, 0}},
    };
    std::vector<Vertex64> vertices(std::size(cases));
    for (size_t i = 0; i < vertices.size(); ++i) {
        std::memcpy(vertices[i].blend, cases[i].blend, 4);
        std::memcpy(vertices[i].weights, cases[i].weights, 12);
        vertices[i].position[0] = static_cast<float>(i);
    }
    // The two triangles use all six vertices under one table. Its entries differ from their own
    // positions at slot 0, so a blend index written without the lookup would show up as a wrong
    // joint.
    const EmgMesh mesh = mesh64(vertices, {submesh({0, 1, 2, 3, 4, 5}, {2, 1})});
    const ModelSkeleton skeleton = chain();
    Source source;
    source.parts = {{&mesh}};
    source.skeleton = &skeleton;
    const Built b = build(source);
    const std::vector<uint8_t> joints = b.values<uint8_t>(b.attribute(0, 0, "JOINTS_0"));
    const std::vector<float> weights = b.values<float>(b.attribute(0, 0, "WEIGHTS_0"));
    for (size_t i = 0; i < std::size(cases); ++i)
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(joints[4 * i + k], cases[i].joints[k]) << cases[i].what << " slot " << k;
            EXPECT_FLOAT_EQ(weights[4 * i + k], cases[i].expected[k]) << cases[i].what << " slot " << k;
        }
    // The skinned mesh sits at the root, beside the skeleton.
    const Json& scene = b.json["scenes"][0]["nodes"];
    // The skeleton's root comes first and the mesh node second. The count must hold before the
    // next line may read the second entry. A glTF viewer ignores the transform of a skinned mesh's
    // own node, so hanging it under a bone would have no use.
    ASSERT_EQ(scene.size(), 2u);
    EXPECT_EQ(b.json["nodes"][static_cast<size_t>(scene[1].integer())]["skin"].integer(), 0);
    EXPECT_EQ(b.json["skins"][0]["joints"].size(), 3u);
}

TEST(GltfDocument, AVertexOfSubmeshesWithDifferentBoneTablesIsWrittenForEach) {
    // A glTF vertex stores final joint numbers, so one vertex cannot serve two tables. The middle
    // submesh shares vertex 2 with the first and vertices 3 and 4 with the third, which makes all
    // three of its vertices conflict.
    const EmgMesh mesh = mesh64(square(), {submesh({0, 1, 2}, {1}), submesh({2, 3, 4}, {2}), submesh({3, 4, 5}, {1})});
    const ModelSkeleton skeleton = chain();
    Source source;
    source.parts = {{&mesh}};
    source.skeleton = &skeleton;
    const Built b = build(source);
    // The primitives share one set of vertex attributes and differ in their indices, which is why
    // the copies are appended to the same arrays.
    EXPECT_EQ(b.attribute(0, 0, "JOINTS_0"), b.attribute(0, 1, "JOINTS_0"));
    // Vertices 2, 3 and 4 belong to both tables. The first table ({1}, of
    // the first and third submeshes) keeps them in place; the second gets
    // copies after the six.
    const std::vector<float> pos = b.values<float>(b.attribute(0, 0, "POSITION"));
    const std::vector<uint8_t> joints = b.values<uint8_t>(b.attribute(0, 0, "JOINTS_0"));
    ASSERT_EQ(pos.size(), 3u * 9);  // six vertices and three copies
    // The copies are numbered in the order in which the mirrored triangle first uses them.
    // Triangle 2, 3, 4 is written as 2, 4, 3, so vertex 6 copies 2, vertex 7 copies 4 and vertex 8
    // copies 3.
    EXPECT_EQ(b.values<uint16_t>(b.primitive(0, 1)["indices"].integer()), (std::vector<uint16_t>{6, 7, 8}));
    EXPECT_EQ(b.values<uint16_t>(b.primitive(0, 2)["indices"].integer()), (std::vector<uint16_t>{3, 5, 4}));
    const float copied[3] = {2, 4, 3};
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(pos[3 * (6 + k)], copied[k]);
        EXPECT_EQ(joints[4 * (6 + k)], 2);  // table {2}
    }
    for (int v : {2, 3, 4}) EXPECT_EQ(joints[4 * v], 1);  // table {1}
}

TEST(GltfDocument, NormalsAndTangentsAreUnitAndMirrored) {
    std::vector<Vertex64> v = square(3);
    const float n0[3] = {0, 0, 2}, n1[3] = {0, 0, 0}, n2[3] = {0.6f, 0, 0.8f};
    std::memcpy(v[0].normal, n0, 12);
    std::memcpy(v[1].normal, n1, 12);
    std::memcpy(v[2].normal, n2, 12);
    const EmgMesh mesh = mesh64(v, {submesh({0, 1, 2})});
    Source source;
    source.parts = {{&mesh}};
    const Built b = build(source);
    const std::vector<float> n = b.values<float>(b.attribute(0, 0, "NORMAL"));
    // The first normal is scaled from length 2 to 1 and its z negated. The second has no length to
    // divide by and falls back to straight up, {0, 1, 0}. The third is already a unit vector, so
    // only its z changes.
    EXPECT_EQ(n, (std::vector<float>{0, 0, -1, 0, 1, 0, 0.6f, 0, -0.8f}));
    const std::vector<float> t = b.values<float>(b.attribute(0, 0, "TANGENT"));
    EXPECT_EQ(t[3], -1.0f);  // the game's binormal is normal x tangent: w = -1 once mirrored
}

TEST(GltfDocument, RefusesPositionsThatAreNotNumbersAndEmptyBlocks) {
    std::vector<Vertex64> v = square(3);
    // A single bad coordinate is enough to refuse the whole document. JSON has no way to write
    // NaN, and the position bounds are stored as JSON numbers.
    v[1].position[1] = std::numeric_limits<float>::quiet_NaN();
    const EmgMesh mesh = mesh64(v, {submesh({0, 1, 2})});
    Source source;
    source.parts = {{&mesh}};
    gltf::BuildResult r = buildDocument(source, Form::Binary, "x");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, gltf::kNotANumber);
    // A source with neither parts nor animations is refused with an error of its own instead of
    // giving an empty document.
    r = buildDocument(Source{}, Form::Binary, "x");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, gltf::kNothingToExport);
}

TEST(GltfDocument, PictureNamesStayInTheFolderAndUrisAreEscaped) {
    // The entry's last extension is dropped, then each byte that is a separator, a space, a
    // control character or outside ASCII becomes one underscore. The accented letter takes two
    // bytes in UTF-8, so with the space after it three underscores appear. Dots stay, which is
    // harmless once no separator is left and the stem stands in front. The part taken from the
    // entry is cut at 64 characters.
    const struct {
        std::string entry;
        std::string file;
    } cases[] = {
        {"skin.dds", "out_skin.png"},
        {"../../etc/passwd.dds", "out_.._.._etc_passwd.png"},
        {"a/b\\c.dds", "out_a_b_c.png"},
        {"..", "out_..png"},
        {std::string("tab\there\x01\n.dds"), "out_tab_here__.png"},
        {"", "out_.png"},
        {"caf\xC3\xA9 au lait.DDS", "out_caf___au_lait.png"},
        {std::string(300, 'x') + ".dds", "out_" + std::string(64, 'x') + ".png"},
    };
    for (const auto& c : cases) {
        const std::string name = gltf::pictureFileName("out", c.entry);
        EXPECT_EQ(name, c.file) << c.entry;
        EXPECT_EQ(name.find('/'), std::string::npos);
        EXPECT_NE(name, "..");
    }
    // The stem goes through the same replacement as the entry when a picture is named, while a
    // buffer's file name keeps its spaces. That is why URIs are escaped separately: a space
    // becomes %20, a percent sign %25, and other bytes are escaped one by one.
    EXPECT_EQ(gltf::pictureFileName("a/b", "x.dds"), "a_b_x.png");
    EXPECT_EQ(gltf::bufferFileName("my model"), "my model.bin");
    EXPECT_EQ(gltf::uriOf("my model_x%.png"), "my%20model_x%25.png");
    EXPECT_EQ(gltf::uriOf("caf\xC3\xA9"), "caf%C3%A9");

    // Two entries that make the same file name get numbered files.
    std::vector<Vertex64> v = square(3);
    EmgMesh mesh = mesh64(v, {submesh({0, 1, 2}), submesh({0, 1, 2})});
    // Each submesh gets a texture set of its own, so both colour textures are used and both
    // pictures have to be written.
    mesh.textureSets = {EmgTextureSet{0, kNoTexture}, EmgTextureSet{1, kNoTexture}};
    mesh.submeshes[1].textureSetIndex = 1;
    Source source;
    source.parts = {{&mesh}};
    const std::vector<uint8_t> png = {0x89, 'P', 'N', 'G'};
    source.colourTextures = {{"a/b.dds", png}, {"A_B.dds", png}};
    const Built b = build(source, Form::Separate, "out");
    ASSERT_EQ(b.doc.resources.size(), 2u);
    EXPECT_EQ(b.doc.bufferName, "out.bin");
    EXPECT_EQ(b.doc.resources[0].name, "out_a_b.png");
    EXPECT_EQ(b.doc.resources[1].name, "out_A_B_2.png");  // names that differ only in case collide too
    // The URI must carry the number too, or the second material would load the first one's
    // picture.
    EXPECT_EQ(b.json["images"][1]["uri"].text, "out_A_B_2.png");
    EXPECT_EQ(b.json["buffers"][0]["uri"].text, "out.bin");
}

TEST(GltfDocument, TexturesFollowTheTextureSets) {
    std::vector<Vertex64> v = square(3);
    EmgMesh mesh = mesh64(v, {submesh({0, 1, 2})});
    mesh.textureSets = {EmgTextureSet{1, 3}};  // colour 1, normal map 3 - 2 colour textures = 1
    Source source;
    source.parts = {{&mesh}};
    const std::vector<uint8_t> png = {0x89, 'P', 'N', 'G'};
    // The first colour texture has no picture data. No texture set refers to it, so the build must
    // neither need it nor export it.
    source.colourTextures = {{"c0.dds", {}}, {"c1.dds", png}};
    source.normalTextures = {{"n0.dds", png}, {"n1.dds", png}};
    // This needs only the parts and the two texture counts, so a caller can find out which
    // pictures are used before loading any of them.
    const gltf::TextureUse use = gltf::texturesUsed(source.parts, 2, 2);
    EXPECT_EQ(use.colour, (std::vector<bool>{false, true}));
    EXPECT_EQ(use.normal, (std::vector<bool>{false, true}));
    const Built b = build(source);
    const Json& material = b.json["materials"][0];
    // Materials are named after their submeshes (so that a model comes
    // back in by them); the textures keep the entries' names.
    EXPECT_EQ(material["name"].text, mesh.submeshes[0].name);
    // The index names a texture, not an image. Using it directly on the images holds only as long
    // as the exporter writes one texture per image in the same order.
    EXPECT_EQ(b.json["images"][static_cast<size_t>(material["pbrMetallicRoughness"]["baseColorTexture"]["index"].integer())]["name"].text,
              "c1.dds");
    EXPECT_EQ(b.json["images"][static_cast<size_t>(material["normalTexture"]["index"].integer())]["name"].text, "n1.dds");
    // In the binary form the picture lies inside the buffer, where glTF requires a MIME type
    // because there is no file name to go by.
    EXPECT_EQ(b.json["images"][0]["mimeType"].text, "image/png");
}

// --- The demo character ------------------------------------------------------

struct Character {
    ModelSkeleton skeleton;
    // Meshes are held by pointer so that their addresses, already stored in the source's parts,
    // stay valid while this vector grows.
    std::vector<std::unique_ptr<EmgMesh>> meshes;
    AnimationSet animations;
    Source source;

    Character(const std::string& dir, EndianMode mode) {
        const std::string model = dir + "/dancer_01.obj.emo";
        std::vector<int64_t> parts;
        // Reading the model also yields the offset of each of its meshes, which the loop then
        // reads from the same file. A constructor cannot use the fatal checks of GoogleTest, so a
        // failed read is reported and construction goes on.
        EXPECT_TRUE(skeleton.readEmoModel(mode, model, 0, &parts));
        for (int64_t at : parts) {
            meshes.push_back(std::make_unique<EmgMesh>());
            EXPECT_TRUE(meshes.back()->readEmg(mode, model, at, false));
            source.parts.push_back({meshes.back().get()});
        }
        EXPECT_TRUE(readAnimationSet(mode, dir + "/dancer.obj.ema", 0, animations));
        source.skeleton = &skeleton;
        source.animations = &animations;
        source.name = "dancer_01.obj.emo";
    }
};

class DemoCharacter : public ::testing::Test {
protected:
    // GoogleTest makes a new fixture for each test, so each one gets freshly written demo files. A
    // fatal failure here keeps the test body from running without them.
    void SetUp() override {
        std::ostringstream out, err;
        ASSERT_EQ(runCli({"demo", dir.path().string()}, out, err), 0);
    }
    TempDir dir;
};

TEST_F(DemoCharacter, BothByteOrdersGiveTheSameBytes) {
    Character little(dir.path().string(), EndianMode::Little);
    // The demo command writes the big-endian set into the console folder beside the little-endian
    // one.
    Character big((dir.path() / "console").string(), EndianMode::Big);
    for (Form form : {Form::Binary, Form::Separate}) {
        const gltf::BuildResult a = buildDocument(little.source, form, "dancer");
        const gltf::BuildResult b = buildDocument(big.source, form, "dancer");
        ASSERT_TRUE(a.ok && b.ok);
        EXPECT_EQ(a.document.json, b.document.json);
        EXPECT_TRUE(a.document.buffer == b.document.buffer);
        EXPECT_EQ(gltf::glbBytes(a.document), gltf::glbBytes(b.document));
    }
}

// Every key, composed down the node hierarchy, is the world matrix that
// computePose gives at that frame (mirrored): the position of every bone,
// and its whole matrix where no ancestor is scaled unevenly. (The game
// multiplies scales axis by axis down the hierarchy; glTF multiplies
// matrices, so under an unevenly scaled parent the two differ by a shear
// that no translation, rotation and scale can hold.)
TEST_F(DemoCharacter, EveryKeyIsThePoseAtItsFrame) {
    Character c(dir.path().string(), EndianMode::Little);
    const Built b = build(c.source);
    const Json& nodes = b.json["nodes"];
    // glTF nodes list their children only, so the links are turned round here to climb from a node
    // to its root; -1 marks a root.
    std::vector<int> parentOf(nodes.size(), -1);
    for (size_t i = 0; i < nodes.size(); ++i)
        if (nodes[i].has("children"))
            for (const Json& child : nodes[i]["children"].items) parentOf[static_cast<size_t>(child.integer())] = static_cast<int>(i);
    // World matrices come in the order of the animation skeleton, which need not be the order of
    // the nodes. The name is what links the two.
    std::map<std::string, int> animationBone;
    for (size_t i = 0; i < c.animations.skeleton.names.size(); ++i)
        animationBone.emplace(c.animations.skeleton.names[i], static_cast<int>(i));

    ASSERT_EQ(b.json["animations"].size(), c.animations.animations.size());
    Pose pose;
    size_t stillChannels = 0;
    for (size_t a = 0; a < c.animations.animations.size(); ++a) {
        const Animation& animation = c.animations.animations[a];
        const Json& anim = b.json["animations"][a];
        EXPECT_EQ(anim["name"].text, animation.name);
        // Keys by node: translation, rotation, scale.
        std::map<int, std::array<std::vector<float>, 3>> keys;
        for (size_t ch = 0; ch < anim["channels"].size(); ++ch) {
            const Json& target = anim["channels"][ch]["target"];
            const Json& sampler = anim["samplers"][static_cast<size_t>(anim["channels"][ch]["sampler"].integer())];
            EXPECT_EQ(sampler["interpolation"].text, "LINEAR");
            const std::string path = target["path"].text;
            const int slot = path == "translation" ? 0 : path == "rotation" ? 1 : 2;
            keys[target["node"].integer()][static_cast<size_t>(slot)] = b.values<float>(sampler["output"].integer());
            const std::vector<float> times = b.values<float>(sampler["input"].integer());
            // A channel that never changes is stored as one key at time 0. The others have a key
            // for each frame, both ends included, at 25 frames a second: a duration of 50 gives 51
            // keys, the last at 2 seconds.
            if (times.size() == 1) ++stillChannels;
            else EXPECT_EQ(times.size(), size_t{animation.duration} + 1);
            EXPECT_FLOAT_EQ(times.back(), times.size() == 1 ? 0.0f : animation.duration / 25.0f);
        }
        for (uint16_t frame = 0; frame <= animation.duration; frame += 3) {
            const std::vector<Matrix4>& world = computePose(c.animations, pose, animation.name, frame);
            // Rebuilds a node's local matrix from its keys at this frame. The node must have all
            // three channels: a node without keys throws, and a missing channel would be read past
            // its end.
            const auto localOf = [&](int node) {
                const auto& k = keys.at(node);
                const auto at = [&](const std::vector<float>& v, size_t width) {
                    // A single key serves all frames. Otherwise the frame picks its group of
                    // floats: a rotation at frame 6 starts at float 24.
                    return v.size() == width ? &v[0] : &v[width * frame];
                };
                const float* t = at(k[0], 3);
                const float* r = at(k[1], 4);
                const float* s = at(k[2], 3);
                return composeTransform({s[0], s[1], s[2]}, {r[0], r[1], r[2], r[3]}, {t[0], t[1], t[2]});
            };
            // The lengths of the first three rows of a world matrix are its scales along the three
            // axes. They are compared with a small tolerance because rotation leaves rounding
            // errors.
            const auto uneven = [&](int node) {
                const Matrix4& w = world[static_cast<size_t>(animationBone.at(nodes[static_cast<size_t>(node)]["name"].text))];
                const float a = length(w.row(0)), b = length(w.row(1)), c = length(w.row(2));
                return std::fabs(a - b) > 1e-6f || std::fabs(a - c) > 1e-6f;
            };
            for (size_t n = 0; n < nodes.size(); ++n) {
                if (!keys.count(static_cast<int>(n))) continue;
                Matrix4 m = localOf(static_cast<int>(n));
                bool exact = true;
                for (int p = parentOf[n]; p >= 0; p = parentOf[static_cast<size_t>(p)]) {
                    // Vectors are rows here, with the translation in row 3, so the child stands on
                    // the left and each parent is multiplied on the right.
                    m = m * localOf(p);
                    exact = exact && !uneven(p);
                }
                const Matrix4& expected = world[static_cast<size_t>(animationBone.at(nodes[n]["name"].text))];
                // Below an unevenly scaled ancestor only row 3, the position, is compared.
                for (int r = exact ? 0 : 3; r < 4; ++r)
                    for (int col = 0; col < 4; ++col) {
                        // Mirroring z negates row 2 and column 2. The element where they cross is
                        // negated twice and keeps its sign, so only elements with exactly one
                        // index of 2 change.
                        const float sign = (r == 2) != (col == 2) ? -1.0f : 1.0f;
                        EXPECT_NEAR(m.m[r][col], sign * expected.m[r][col], 2e-5f)
                            << animation.name << " frame " << frame << " " << nodes[n]["name"].text;
                    }
            }
        }
    }
    EXPECT_GT(stillChannels, 0u);  // bones the animations do not move have single keys
}

TEST_F(DemoCharacter, AnAnimationBlockAloneBecomesItsSkeleton) {
    AnimationSet set;
    ASSERT_TRUE(readAnimationSet(EndianMode::Little, dir.file("dancer.obj.ema"), 0, set));
    Source source;
    source.animations = &set;
    const Built b = build(source);
    // Without a model skeleton the nodes are built from the animation's own bones, one each and in
    // the same order, as the name check below relies on.
    EXPECT_EQ(b.json["nodes"].size(), set.skeleton.bones.size());
    EXPECT_FALSE(b.json.has("meshes"));
    EXPECT_FALSE(b.json.has("skins"));
    EXPECT_EQ(b.json["animations"].size(), set.animations.size());
    for (size_t i = 0; i < set.skeleton.names.size(); ++i) EXPECT_EQ(b.json["nodes"][i]["name"].text, set.skeleton.names[i]);
}

TEST(GltfDocument, LoopsOfParentLinksAreCut) {
    ModelSkeleton s = chain();
    // Now no bone is a root. Left as it is, the skeleton would hang from nothing in the scene, and
    // glTF allows only trees of nodes.
    s.bones[0].parent = 2;  // 0 -> 2 -> 1 -> 0
    std::vector<Vertex64> v = square(3);
    const EmgMesh mesh = mesh64(v, {submesh({0, 1, 2}, {0, 1, 2})});
    Source source;
    source.parts = {{&mesh}};
    source.skeleton = &s;
    const Built b = build(source);
    // Each node has at most one parent and some node is a root.
    std::vector<int> parents(b.json["nodes"].size(), 0);
    for (const Json& node : b.json["nodes"].items)
        if (node.has("children"))
            for (const Json& c : node["children"].items) ++parents[static_cast<size_t>(c.integer())];
    for (int p : parents) EXPECT_LE(p, 1);
    // One root is the skinned mesh's node; at least one more must come from the loop that was cut.
    EXPECT_GE(b.json["scenes"][0]["nodes"].size(), 2u);
}

}  // namespace
}  // namespace tavox::test
