// Reader throughput on the worst inputs we know: the hostile files of
// writers/hostile_files.h (shared and nested data at the largest counts
// the file holds), 1 MiB each, in MB of input per second. Beside them, the
// same readers on well-formed files of the same size: the ratio says how
// much slower a hostile file is than an ordinary one.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <functional>

#include "anim/animation.h"
#include "anim/pose.h"
#include "anim/skeleton.h"
#include "assets/files.h"
#include "commands/session.h"
#include "commands/commands.h"
#include "model/emg.h"
#include "model/obj_import.h"
#include "formats/bcm.h"
#include "formats/dds_image.h"
#include "formats/shader_disasm.h"
#include "formats/shader_tokens.h"
#include "support/shader_samples.h"
#include "writers/containers.h"
#include "support/hostile_files.h"
#include "writers/model_writers.h"

namespace {

using namespace tavox;
using writers::Bytes;
namespace hostile = writers::hostile;

// 1 << 20 is 1,048,576 bytes. It is the size asked of the generators; the rates are worked out
// from the bytes they really return, so a file a little over or under does not skew the result.
constexpr size_t kSize = 1 << 20;
constexpr EndianMode kMode = EndianMode::Little;

// Session needs an interface to talk to. This one answers every dialog with an empty string and
// drops every message, so a run does not stop to wait for a person.
class NoInterface : public UserInterface {
    std::string openDialog(const std::string&, const std::string&) override { return {}; }
    std::string saveDialog(const std::string&, const std::string&) override { return {}; }
    void messageBox(const std::string&, const std::string&, MessageIcon) override {}
};

// The bytes are made once by the caller, and each iteration opens a new stream over them, so every
// read starts at the first byte. Opening the stream is timed along with the read.
void run(benchmark::State& state, const Bytes& bytes, const std::function<void(InputStream&)>& read) {
    for (auto _ : state) {
        InputStream in;
        in.openMemory(bytes.data(), bytes.size());
        read(in);
    }
    // Counts input bytes, whatever the reader expands them to: 100 iterations over 1,048,576 bytes
    // report 104,857,600.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

// One Session serves all iterations, so closeAll has to follow each open, or the next iteration
// would start with the previous file still listed. Closing lies inside the timed part, so the
// figure covers building the tree and tearing it down.
void listTree(benchmark::State& state, const Bytes& bytes) {
    NoInterface ui;
    Session session(ui);
    run(state, bytes, [&](InputStream& in) {
        session.tree().openStreamIntoTree(kMode, "file.bin", in);
        session.tree().closeAll();
    });
}

// A well-formed container of 1 MiB: small textures.
Bytes ordinaryContainer() {
    std::vector<writers::EmbEntry> entries;
    const Bytes texture = writers::writeDdsSolid(8, 8, 0xFF336699);
    while (entries.size() * (texture.size() + 48) < kSize) entries.push_back({texture, "t.dds"});
    return writers::writeEmb(kMode, entries);
}

// A well-formed mesh of about 1 MiB.
Bytes ordinaryMesh() {
    writers::EmgDesc desc;
    desc.vertexSize = 64;
    // 12,000 vertices of 64 bytes are 768,000 bytes, and the 60,000 two-byte indices below add
    // 120,000.
    desc.vertices.resize(12000);
    for (size_t i = 0; i < desc.vertices.size(); ++i) desc.vertices[i].position = {float(i), 1, 2};
    writers::EmgSubmeshDesc s;
    s.name = "body";
    // The modulo keeps every index below the vertex count, so the list runs through the vertices
    // five times. The counter is 16 bits wide: the bound must stay at or below 65,535, or the loop
    // would not end.
    for (uint16_t i = 0; i < 60000; ++i) s.indices.push_back(static_cast<uint16_t>(i % 12000));
    desc.submeshes.push_back(s);
    return writers::writeEmg(kMode, desc);
}

// The file is built as an argument, before the timed loop is entered, so the cost of generating it
// stays out of the figure. The same holds for the benchmarks below that pass a generator's result
// straight on.
void BM_TreeOrdinaryContainer(benchmark::State& s) { listTree(s, ordinaryContainer()); }
void BM_TreeNestedContainers(benchmark::State& s) { listTree(s, hostile::nestedContainers(kMode, kSize)); }
void BM_TreeMeshListedOverAndOver(benchmark::State& s) { listTree(s, hostile::meshListedOverAndOver(kMode, kSize)); }
void BM_TreeModelOfOneSharedPart(benchmark::State& s) { listTree(s, hostile::modelOfOneSharedPart(kMode, kSize)); }
void BM_TreeMaterialsSharingValues(benchmark::State& s) { listTree(s, hostile::materialsSharingValues(kMode, kSize)); }

void readMesh(benchmark::State& s, const Bytes& bytes) {
    // The mesh outlives the iterations, so from the second one on readEmg is given an object that
    // already holds the previous result.
    EmgMesh mesh;
    run(s, bytes, [&](InputStream& in) { mesh.readEmg(kMode, in, 0, false); });
}
void BM_EmgOrdinaryMesh(benchmark::State& s) { readMesh(s, ordinaryMesh()); }
void BM_EmgSharedArrays(benchmark::State& s) { readMesh(s, hostile::meshWithSharedArrays(kMode, kSize)); }

// The model is local to the callback, so each iteration starts from an empty one and its
// destruction is timed too. The bind matrices are computed as well, to include work done on the
// skeleton after reading.
void BM_EmoSkeletonSharingOneName(benchmark::State& s) {
    run(s, hostile::skeletonSharingOneName(kMode, kSize), [](InputStream& in) {
        ModelSkeleton model;
        std::vector<int64_t> parts;
        model.readEmoModel(kMode, in, 0, &parts);
        benchmark::DoNotOptimize(model.bindWorldMatrices());
    });
}

void BM_EmaSharingEverythingAndPose(benchmark::State& s) {
    run(s, hostile::animationsSharingEverything(kMode, kSize), [](InputStream& in) {
        AnimationSet set;
        readAnimationSet(kMode, in, 0, set);
        Pose pose;
        // Posing stops after four animations, so this part of the work does not grow with the
        // number in the file, while the read still takes in the whole set. With two animations the
        // first condition ends the loop after two.
        for (size_t i = 0; i < set.animations.size() && i < 4; ++i) computePose(set, pose, set.names[i], 10.5f);
    });
}

void BM_BcmSharingOneName(benchmark::State& s) {
    run(s, hostile::movesSharingOneName(kMode, kSize), [](InputStream& in) {
        BCMTables tables;
        readBcmTables(kMode, in, 0, tables);
        // Reading is only half of the work measured: a listing is also made from each of the
        // tables 0, 1 and 2. DoNotOptimize keeps the compiler from dropping results that nobody
        // uses.
        for (int t = 0; t < 3; ++t) benchmark::DoNotOptimize(bcmListing(tables, t));
    });
}

void BM_EmaOverlappingTracks(benchmark::State& s) {
    run(s, hostile::overlappingTracks(kMode, kSize), [](InputStream& in) {
        AnimationSet set;
        readAnimationSet(kMode, in, 0, set);
        Pose pose;
        // The check guards names[0], which must not be touched when the set came out empty. Only
        // the first animation is posed here, against up to four in BM_EmaSharingEverythingAndPose.
        if (!set.animations.empty()) computePose(set, pose, set.names[0], 10.5f);
    });
}

// Takes the same steps as BM_BcmSharingOneName, so the two rates differ only through their input.
void BM_BcmOverlappingNames(benchmark::State& s) {
    run(s, hostile::overlappingMoveNames(kMode, kSize), [](InputStream& in) {
        BCMTables tables;
        readBcmTables(kMode, in, 0, tables);
        for (int t = 0; t < 3; ++t) benchmark::DoNotOptimize(bcmListing(tables, t));
    });
}

void BM_EmoOverlappingBoneNames(benchmark::State& s) {
    run(s, hostile::overlappingBoneNames(kMode, kSize), [](InputStream& in) {
        ModelSkeleton model;
        // No list of parts is asked for and no matrices are computed, so this times the reading
        // alone, unlike BM_EmoSkeletonSharingOneName.
        model.readEmoModel(kMode, in, 0, nullptr);
        benchmark::DoNotOptimize(model.names.size());
    });
}

void BM_DdsTallTexture(benchmark::State& s) {
    const Bytes bytes = hostile::tallTexture(kMode, kSize);
    // The pixel buffer is declared outside the loop so that its memory can serve again for the
    // next level and the next iteration. The header information is parsed afresh each time.
    std::vector<uint8_t> rgba;
    for (auto _ : s) {
        dds::DdsInfo info;
        dds::parseDds(bytes.data(), bytes.size(), info);
        // Every level that parseDds listed is decoded; if it listed none, the iteration times the
        // parse alone.
        for (size_t level = 0; level < info.levels.size(); ++level) dds::decodeLevel(bytes.data(), bytes.size(), info, level, rgba);
    }
    s.SetBytesProcessed(static_cast<int64_t>(s.iterations() * bytes.size()));
}

void BM_ShaderEndlessComments(benchmark::State& s) {
    const Bytes bytes = hostile::endlessComments(kMode, kSize);
    for (auto _ : s) benchmark::DoNotOptimize(checkPixelShader(bytes.data(), bytes.size()));
    s.SetBytesProcessed(static_cast<int64_t>(s.iterations() * bytes.size()));
}

// The ordinary and the hostile shaders go through this one loop, which makes their rates
// comparable. The result is a temporary, so freeing it is timed as well.
void disassemble(benchmark::State& s, const Bytes& bytes) {
    for (auto _ : s) benchmark::DoNotOptimize(disassembleShader(bytes.data(), bytes.size()));
    s.SetBytesProcessed(static_cast<int64_t>(s.iterations() * bytes.size()));
}

// A well-formed pixel shader of about the same size: random instructions
// with their modifiers, blocks and predicates.
Bytes ordinaryShader() {
    // About 20 bytes an instruction.
    return writers::writeShaderTokens(
        writers::randomShaderTokens(writers::RandomShaderVersion::Pixel30, 1, static_cast<int>(kSize / 20)));
}

// kSize / 20 comes to 52,428 instructions. The resulting size is only near 1 MiB, but disassemble
// divides by the real one.
void BM_ShaderDisassemblyOrdinary(benchmark::State& s) { disassemble(s, ordinaryShader()); }
void BM_ShaderDisassemblyEndlessComments(benchmark::State& s) { disassemble(s, hostile::endlessComments(kMode, kSize)); }
void BM_ShaderDisassemblyFaultsInDeepBlocks(benchmark::State& s) {
    disassemble(s, hostile::faultsInDeepBlocks(kMode, kSize));
}
void BM_ShaderDisassemblyConstantsSharingOneName(benchmark::State& s) {
    disassemble(s, hostile::constantsSharingOneName(kMode, kSize));
}

void BM_ObjVertexLines(benchmark::State& s) {
    const Bytes bytes = hostile::vertexLines(kMode, kSize);
    for (auto _ : s) {
        // New lists in each iteration make the parser fill them from empty, so their growth is
        // part of the time.
        std::vector<ObjVec3> positions, normals;
        std::vector<ObjVec2> texCoords;
        parseObjText(reinterpret_cast<const char*>(bytes.data()), bytes.size(), ObjLists{&positions, &texCoords, &normals});
    }
    s.SetBytesProcessed(static_cast<int64_t>(s.iterations() * bytes.size()));
}

// Inflation of the stream that inflates the most per byte (zeros: about
// 1000 to 1), on the disk as the program does it; MB of compressed input.
void BM_EmzZeros(benchmark::State& s) {
    // 64u << 20 is 67,108,864 zero bytes. At about 1000 to 1 they shrink to some 67 KB, which is
    // why this file is not sized by kSize.
    const Bytes emz = writers::writeEmz(Bytes(64u << 20, 0), 0, 9);
    const auto dir = std::filesystem::temp_directory_path() / "tavox-bench-emz";
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "zeros.emz").string();
    for (auto _ : s) {
        // Each inflation has to start from the same compressed file with no ".compressed" file
        // beside it. Both are restored with the clock stopped. Removing a file that does not exist
        // is no error, so the first iteration needs no special case.
        s.PauseTiming();
        std::filesystem::remove(path + ".compressed");
        writers::writeFile(path, emz);
        s.ResumeTiming();
        inflateEmz(path);
    }
    s.SetBytesProcessed(static_cast<int64_t>(s.iterations() * emz.size()));
    std::filesystem::remove_all(dir);
}

}  // namespace

// Where a format has an ordinary case, it is registered ahead of the hostile ones, so the two
// rates to compare stand close together in the report.
BENCHMARK(BM_TreeOrdinaryContainer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TreeNestedContainers)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TreeMeshListedOverAndOver)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TreeModelOfOneSharedPart)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TreeMaterialsSharingValues)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EmgOrdinaryMesh)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EmgSharedArrays)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EmoSkeletonSharingOneName)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EmaSharingEverythingAndPose)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BcmSharingOneName)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EmaOverlappingTracks)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BcmOverlappingNames)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EmoOverlappingBoneNames)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DdsTallTexture)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShaderEndlessComments)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShaderDisassemblyOrdinary)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShaderDisassemblyEndlessComments)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShaderDisassemblyFaultsInDeepBlocks)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShaderDisassemblyConstantsSharingOneName)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ObjVertexLines)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EmzZeros)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
