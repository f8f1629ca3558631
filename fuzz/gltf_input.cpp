/*
 * Converts between flat fuzz input and the glTF exporter and importer. gltfInput packs what
 * exportGltfInput takes apart, and gltfImportSeed packs what importGltfInput takes apart, so each
 * pair must change together. The export side returns its result for the harness to judge, while
 * the import side does its own checking and aborts when a rule is broken. Import runs against one
 * fixed model, built on first use and shared by all later inputs; the import seeds are exports of
 * that same model.
 */
#include "fuzz/gltf_input.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "anim/animation.h"
#include "anim/skeleton.h"
#include "gltf/import.h"
#include "gltf/rebuild.h"
#include "model/emg.h"
#include "writers/anim_samples.h"
#include "writers/anim_writers.h"
#include "writers/model_writers.h"

namespace tavox::fuzzing {

namespace {
// Compared with an estimate before the document is built, so an oversized input costs no building
// time. Exactly 2 MiB still passes.
constexpr uint64_t kMaxBuffer = uint64_t{2} << 20;
}  // namespace

// Byte 0 holds the byte order in bit 0 and the glTF form in bit 1, bytes 1 to 4 the model's
// length, then come the model and, in whatever is left, the animations. When read stays false
// there was nothing to export and the harness checks nothing.
GltfExport exportGltfInput(const uint8_t* data, size_t size) {
    GltfExport out;
    if (size < 5) return out;
    const EndianMode mode = data[0] & 1 ? EndianMode::Big : EndianMode::Little;
    out.form = data[0] & 2 ? gltf::Form::Separate : gltf::Form::Binary;
    uint32_t n = 0;
    // The length is little-endian whatever the mode: the bytes 2C 01 00 00 mean 300.
    for (int k = 0; k < 4; ++k) n |= uint32_t{data[1 + k]} << (8 * k);
    const uint8_t* model = data + 5;
    // The length is arbitrary input, so it is cut to what is there: 300 in an input of 105 bytes
    // gives a model of 100 and no animations. Uncut, the subtraction for animSize would wrap
    // around.
    const size_t modelSize = std::min<size_t>(n, size - 5);
    const uint8_t* anim = model + modelSize;
    const size_t animSize = size - 5 - modelSize;

    gltf::Source source;
    source.name = "fuzz";
    ModelSkeleton skeleton;
    AnimationSet animations;
    // Owns the meshes that source.parts points to, and has to outlive buildDocument. Growing this
    // vector moves the pointers but not the meshes, so the addresses already handed out stay
    // valid.
    std::vector<std::unique_ptr<EmgMesh>> meshes;
    InputStream in;
    in.openMemory(model, modelSize);
    if (animSize) {
        InputStream a;
        a.openMemory(anim, animSize);
        // Animations that do not read are left out rather than ending the export; the model may
        // still be exported without them.
        if (readAnimationSet(mode, a, 0, animations)) source.animations = &animations;
    }
    std::vector<int64_t> parts;
    // The length test comes first so that the comparison stays inside the input. An "#EMO" block
    // that does not read falls through to the last branch, where the animations alone decide.
    if (modelSize >= 4 && std::memcmp(model, "#EMO", 4) == 0 && skeleton.readEmoModel(mode, in, 0, &parts)) {
        source.skeleton = &skeleton;
        for (size_t i = 0; i < parts.size() && i < 16; ++i) {
            auto mesh = std::make_unique<EmgMesh>();
            if (!mesh->readEmg(mode, in, parts[i], false)) continue;
            // The flag follows the position in the part table, counting parts that did not read,
            // so both of its values occur in models with several parts.
            source.parts.push_back({mesh.get(), (i & 1) != 0});
            meshes.push_back(std::move(mesh));
        }
        out.read = true;
    } else if (modelSize >= 4 && std::memcmp(model, "#EMG", 4) == 0) {
        auto mesh = std::make_unique<EmgMesh>();
        if (mesh->readEmg(mode, in, 0, false)) {
            source.parts.push_back({mesh.get()});
            meshes.push_back(std::move(mesh));
            out.read = true;
        }
    } else {
        out.read = source.animations != nullptr;
    }
    if (!out.read) return out;
    if (gltf::estimatedBufferSize(source) > kMaxBuffer) {
        // Marks the input as not read, since the harness would otherwise take the empty result for
        // a refusal without a message and abort.
        out.read = false;
        return out;
    }
    out.result = gltf::buildDocument(source, out.form, "fuzz");
    return out;
}

namespace {

writers::EmgDesc importTargetMesh(uint16_t vertexSize, bool strips, const char* name) {
    writers::EmgDesc desc;
    desc.vertexSize = vertexSize;
    desc.strips = strips;
    for (int i = 0; i < 6; ++i) {
        writers::EmgVertexDesc v;
        // Lays the six vertices out as two rows of three; i / 3 is an integer division, so vertex
        // 4 lands at x 1, y 0.5, z 1.
        v.position = {static_cast<float>(i % 3), 0.5f * static_cast<float>(i / 3), 0.25f * static_cast<float>(i)};
        v.texCoord = {0.1f * static_cast<float>(i), 0.2f};
        v.blendIndices = {0, 1, 0, 0};
        v.blendWeights = {0.75f, 0.25f, 0};
        desc.vertices.push_back(v);
    }
    desc.textureSets = {{0}, {1, 2}};
    // The strip joins 0 1 3 4 and 1 2 4 5 by repeating 4 and 1, which gives four real triangles
    // and four degenerate ones. The list form holds just 0 1 3 and 1 4 3.
    desc.submeshes.push_back({name, 0, strips ? std::vector<uint16_t>{0, 1, 3, 4, 4, 1, 1, 2, 4, 5}
                                              : std::vector<uint16_t>{0, 1, 3, 1, 4, 3}, {0, 1}, {}});
    // Shares vertices 1 and 4 with the first submesh in both forms, while its bone table differs
    // from that one's.
    desc.submeshes.push_back({"second", 1, strips ? std::vector<uint16_t>{1, 2, 4, 5} : std::vector<uint16_t>{1, 2, 4},
                              {1, 2}, {}});
    return desc;
}

// The model that imports are rebuilt against. Entry p of meshes, partBytes and names describes the
// same part, and importGltfInput indexes all three with one number.
struct ImportTarget {
    writers::Bytes bytes;
    ModelSkeleton skeleton;
    std::vector<std::unique_ptr<EmgMesh>> meshes;
    std::vector<std::vector<uint8_t>> partBytes;
    std::vector<std::string> names;
};

// Built once, on the first call, and constant afterwards, so one fuzz input cannot influence the
// next through it.
const ImportTarget& importTarget() {
    static const ImportTarget target = [] {
        ImportTarget t;
        t.bytes = importTargetModel();
        InputStream in;
        in.openMemory(t.bytes.data(), t.bytes.size());
        std::vector<int64_t> parts;
        t.skeleton.readEmoModel(EndianMode::Little, in, 0, &parts);
        for (size_t i = 0; i < parts.size(); ++i) {
            // A part runs to the start of the next one, and the last to the end of the file, which
            // relies on ascending offsets: starts of 100 and 400 in 900 bytes give 100 to 400 and
            // 400 to 900.
            const int64_t end = i + 1 < parts.size() ? parts[i + 1] : static_cast<int64_t>(t.bytes.size());
            t.partBytes.emplace_back(t.bytes.begin() + parts[i], t.bytes.begin() + end);
            auto mesh = std::make_unique<EmgMesh>();
            InputStream part;
            part.openMemory(t.partBytes.back().data(), t.partBytes.back().size());
            mesh->readEmg(EndianMode::Little, part, 0, false);
            // Has to come before the move below, which leaves mesh null.
            t.names.push_back(gltf::partName(*mesh, i));
            t.meshes.push_back(std::move(mesh));
        }
        return t;
    }();
    return target;
}

}  // namespace

writers::Bytes importTargetModel() {
    const EndianMode mode = EndianMode::Little;
    return writers::writeEmo(mode,
                             {writers::writeEmg(mode, importTargetMesh(64, true, "body")),
                              writers::writeEmg(mode, importTargetMesh(40, false, "arm")),
                              writers::writeEmg(mode, importTargetMesh(32, true, ""))},
                             writers::writeSkeletonSection(mode, writers::dancerModelSkeleton()));
}

// Exports the target itself, so the fuzzer starts from names and meshes that fit its parts. The
// layout is a four-byte little-endian length, the document, and for the separate form the buffer.
writers::Bytes gltfImportSeed(bool separate) {
    const ImportTarget& t = importTarget();
    gltf::Source source;
    source.name = "seed";
    source.skeleton = &t.skeleton;
    for (const auto& mesh : t.meshes) source.parts.push_back({mesh.get()});
    const gltf::BuildResult built = gltf::buildDocument(source, separate ? gltf::Form::Separate : gltf::Form::Binary, "seed");
    const std::vector<uint8_t> document = separate ? std::vector<uint8_t>(built.document.json.begin(), built.document.json.end())
                                                   : gltf::glbBytes(built.document);
    writers::Bytes out;
    const auto n = static_cast<uint32_t>(document.size());
    for (int k = 0; k < 4; ++k) out.push_back(static_cast<uint8_t>(n >> (8 * k)));
    out.insert(out.end(), document.begin(), document.end());
    // A .glb already carries its buffer inside, so only the separate form needs it appended.
    if (separate) out.insert(out.end(), built.document.buffer.begin(), built.document.buffer.end());
    return out;
}

void importGltfInput(const uint8_t* data, size_t size) {
    if (size < 4) return;
    uint32_t n = 0;
    for (int k = 0; k < 4; ++k) n |= uint32_t{data[k]} << (8 * k);
    const size_t documentSize = std::min<size_t>(n, size - 4);
    const uint8_t* resource = data + 4 + documentSize;
    const size_t resourceSize = size - 4 - documentSize;
    // Answers each URI with the same bytes, everything after the document, whatever name is asked
    // for.
    const gltf::ResourceReader reader = [&](const std::string&, std::vector<uint8_t>& bytes) {
        bytes.assign(resource, resource + resourceSize);
        return true;
    };
    const gltf::ReadResult read = gltf::readModel(data + 4, documentSize, reader);
    if (!read.ok) {
        if (read.error.empty()) std::abort();
        return;
    }
    const ImportTarget& t = importTarget();
    const gltf::Matching matching = gltf::matchParts(t.names, read.model);
    for (size_t p = 0; p < t.meshes.size(); ++p) {
        // A negative entry means that no mesh of the document matched this part.
        if (matching.meshOfPart[p] < 0) continue;
        // Each matched part is rebuilt twice from the same unchanged target, without and with
        // force.
        for (bool force : {false, true}) {
            gltf::RebuildOptions options;
            options.skeleton = &t.skeleton;
            options.force = force;
            const gltf::PartRebuild r = gltf::rebuildPart({t.names[p], t.meshes[p].get(), &t.partBytes[p]},
                                                          read.model.meshes[static_cast<size_t>(matching.meshOfPart[p])],
                                                          options);
            if (r.fate == gltf::PartFate::Refused && r.problem.empty()) std::abort();
            if (r.fate != gltf::PartFate::Rebuilt) continue;
            EmgMesh back;
            InputStream in;
            in.openMemory(r.bytes.data(), r.bytes.size());
            if (!back.readEmg(EndianMode::Little, in, 0, false)) std::abort();
            // The rebuilt part must hold as many vertices as the rebuild reported, in the vertex
            // size of the part it replaces.
            if (back.vertexCount != r.after.vertices || back.vertexSize != t.meshes[p]->vertexSize) std::abort();
            for (const EmgSubmesh& s : back.submeshes) {
                if (s.bones.size() > gltf::kMaxBonesPerSubmesh) std::abort();
                for (uint16_t i : s.indices)
                    if (i >= back.vertexCount) std::abort();
            }
        }
    }
}

writers::Bytes gltfInput(EndianMode mode, bool separate, const writers::Bytes& model, const writers::Bytes& animations) {
    writers::Bytes out;
    out.push_back(static_cast<uint8_t>((mode == EndianMode::Big ? 1 : 0) | (separate ? 2 : 0)));
    const auto n = static_cast<uint32_t>(model.size());
    for (int k = 0; k < 4; ++k) out.push_back(static_cast<uint8_t>(n >> (8 * k)));
    out.insert(out.end(), model.begin(), model.end());
    // The animations have no length of their own: the reader takes all that follows the model, so
    // they must come last.
    out.insert(out.end(), animations.begin(), animations.end());
    return out;
}

}  // namespace tavox::fuzzing
