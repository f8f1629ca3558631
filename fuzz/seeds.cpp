// Writes the seed corpora of the fuzz targets, made with the project's own
// writers: fuzz_seeds DIR creates DIR/<target>/<seed> files.
#include <filesystem>
#include <string>
#include <vector>

#include "writers/containers.h"

using namespace tavox;
using namespace tavox::writers;
namespace fs = std::filesystem;

namespace {

void put(const fs::path& dir, const std::string& name, const Bytes& data) {
    fs::create_directories(dir);
    writeFile((dir / name).string(), data);
}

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
        put(dir, m + "emb", withMode(mode, writeEmb(mode, {{tex, "a.dds"}, {inner, "inner.emb"}, {tex, std::nullopt}})));
        put(dir, m + "emb-unnamed", withMode(mode, writeEmb(mode, {{tex, std::nullopt}}, {16, 16, false})));
    }
}

void emzSeeds(const fs::path& dir) {
    Bytes plain = writeEmb(EndianMode::Little, {{writeDdsSolid(8, 8, 0xFF102030), "t.dds"}});
    for (size_t junk : {0, 3}) {
        Bytes emz = writeEmz(plain, junk);
        put(dir, "emz-" + std::to_string(junk), Bytes(emz.begin() + 4, emz.end()));
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const fs::path root = argv[1];
    treeSeeds(root / "fuzz_tree");
    emzSeeds(root / "fuzz_emz");
    return 0;
}
