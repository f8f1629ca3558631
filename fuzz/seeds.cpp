// Writes the seed corpora of the fuzz targets, made with the project's own
// writers: fuzz_seeds DIR creates DIR/<target>/<seed> files.
#include <filesystem>
#include <string>
#include <vector>

#include "writers/anim_samples.h"
#include "writers/containers.h"
#include "writers/model_writers.h"

using namespace tavox;
using namespace tavox::writers;
namespace fs = std::filesystem;

namespace {

void put(const fs::path& dir, const std::string& name, const Bytes& data) {
    // create_directories accepts a directory that already exists, so several seeds can go into one
    // target's folder. A failure to create it throws and ends the run.
    fs::create_directories(dir);
    writeFile((dir / name).string(), data);
}

// Puts one byte in front of the data, 1 for big-endian and 0 for little-endian, and leaves the
// data itself as it is. The emz and obj seeds are written without this byte.
Bytes withMode(EndianMode mode, const Bytes& data) {
    Bytes out{static_cast<uint8_t>(mode == EndianMode::Big ? 1 : 0)};
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

void treeSeeds(const fs::path& dir) {
    for (EndianMode mode : {EndianMode::Little, EndianMode::Big}) {
        const std::string m = mode == EndianMode::Big ? "big-" : "little-";
        Bytes tex = writeDdsSolid(4, 4, 0xFF808080);
        Bytes inner = writeEmb(mode, {{tex, "in.dds"}});
        // One archive holds a plain texture, a nested archive and an entry without a name. Only
        // the outer archive gets the mode byte; the inner one is embedded as written.
        put(dir, m + "emb", withMode(mode, writeEmb(mode, {{tex, "a.dds"}, {inner, "inner.emb"}, {tex, std::nullopt}})));
        put(dir, m + "emb-unnamed", withMode(mode, writeEmb(mode, {{tex, std::nullopt}}, {16, 16, false})));
    }
}

// A small mesh of each vertex format, strips or lists, with texture sets.
EmgDesc seedMesh(uint16_t vertexSize, bool strips) {
    EmgDesc desc;
    desc.vertexSize = vertexSize;
    desc.strips = strips;
    for (int i = 0; i < 5; ++i) {
        EmgVertexDesc v;
        v.position = {static_cast<float>(i), 0.5f * i, -0.25f * i};
        desc.vertices.push_back(v);
    }
    desc.textureSets = {{}, {1}, {1, 2, 3}};
    // The six indices stay below the five vertices. Read as a list they give triangles 0 1 2 and 2
    // 3 4; read as a strip they give four, of which 1 2 2 and 2 2 3 are degenerate.
    desc.submeshes.push_back({"a", 1, {0, 1, 2, 2, 3, 4}, {0, 1}, {}});
    return desc;
}

void modelSeeds(const fs::path& tree, const fs::path& emg, const fs::path& obj) {
    for (EndianMode mode : {EndianMode::Little, EndianMode::Big}) {
        const std::string m = mode == EndianMode::Big ? "big-" : "little-";
        std::vector<Bytes> parts;
        for (uint16_t size : {64, 40, 32}) {
            // Sizes 64 and 32 become strips and 40 a list, so both kinds of topology are seeded in
            // each byte order.
            parts.push_back(writeEmg(mode, seedMesh(size, size != 40)));
            put(emg, m + std::to_string(size), withMode(mode, parts.back()));
        }
        put(tree, m + "emo", withMode(mode, writeEmo(mode, parts)));
        put(tree, m + "emm", withMode(mode, writeEmm(mode, {{"skin", {{"Gloss_W", {0, 0, 0x80, 0x3F}}, {"Colour", {1, 2, 3, 4, 5, 6, 7, 8}}}}})));
    }
    const std::string text = "v 1.000000 -2.500000 0.000100 \n\nvt 0.5 -0.25 \n\nvn 0 0 1 \ng a\nf 1/1/1 1/1/1 1/1/1 \n";
    put(obj, "exported.obj", Bytes(text.begin(), text.end()));
}

void emzSeeds(const fs::path& dir) {
    Bytes plain = writeEmb(EndianMode::Little, {{writeDdsSolid(8, 8, 0xFF102030), "t.dds"}});
    for (size_t junk : {0, 3}) {
        Bytes emz = writeEmz(plain, junk);
        // The first four bytes are dropped, so the seed starts behind them; writeEmz must return
        // at least four bytes for this range to be valid.
        put(dir, "emz-" + std::to_string(junk), Bytes(emz.begin() + 4, emz.end()));
    }
}

void animSeeds(const fs::path& dir) {
    for (EndianMode mode : {EndianMode::Little, EndianMode::Big}) {
        const std::string m = mode == EndianMode::Big ? "big-" : "little-";
        put(dir, m + "dancer-ema", withMode(mode, writeDancerEma(mode)));
        put(dir, m + "dancer-emo",
            withMode(mode, writeEmo(mode, {Bytes(32, 0)}, writeSkeletonSection(mode, dancerModelSkeleton()))));
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const fs::path root = argv[1];
    treeSeeds(root / "fuzz_tree");
    emzSeeds(root / "fuzz_emz");
    // This shares fuzz_tree with treeSeeds. The file names must stay distinct: emb and emb-unnamed
    // there, emo and emm here.
    modelSeeds(root / "fuzz_tree", root / "fuzz_emg", root / "fuzz_obj");
    animSeeds(root / "fuzz_anim");
    return 0;
}
