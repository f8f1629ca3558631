// Damaged model files: random byte changes and truncations of valid EMO, EMG
// and EMM files must never crash the tree listing, the mesh reader or the
// export, nor make them allocate more than the file can justify.

#include <gtest/gtest.h>

#include <random>

#include "commands/commands.h"
#include "model/emg.h"
#include "model/emo.h"
#include "model/obj_export.h"
#include "model_fixtures.h"
#include "support/test_support.h"

namespace tavox::test {
namespace {

using writers::Bytes;

TEST(ModelDamage, MutatedFilesAreListedReadAndExportedSafely) {
    std::vector<std::pair<EndianMode, Bytes>> seeds;
    for (EndianMode mode : kBothModes) {
        writers::EmgDesc strips = numberedMesh(64, 6, {0, 1, 2, 3, 3, 4, 5}, true);
        strips.textureSets = {{}, {1}, {1, 2, 3}};
        const Bytes emg = writers::writeEmg(mode, strips);
        const Bytes emg40 = writers::writeEmg(mode, numberedMesh(40, 4, {0, 1, 2, 1, 2, 3}));
        seeds.emplace_back(mode, writers::writeEmo(mode, {emg, emg40}));
        seeds.emplace_back(mode, emg);
        seeds.emplace_back(mode, writers::writeEmm(mode, {{"a", {{"X_W", {1, 2, 3, 4}}, {"Y", {5}}}}, {"b", {}}}));
    }
    TempDir dir;
    std::mt19937 rng(2024);
    for (int round = 0; round < 3000; ++round) {
        const auto& [mode, seed] = seeds[round % seeds.size()];
        Bytes bytes = seed;
        const int changes = 1 + static_cast<int>(rng() % 6);
        for (int c = 0; c < changes; ++c) {
            const size_t at = rng() % bytes.size();
            switch (rng() % 4) {
            case 0: bytes[at] = static_cast<uint8_t>(rng()); break;
            case 1: bytes[at] = 0xFF; break;
            case 2: bytes[at] ^= 0x80; break;
            default: bytes.resize(std::max<size_t>(4, at)); break;
            }
        }
        // A new name each round: rewriting one file in place makes the file
        // system flush it on every close.
        const std::string path = dir.write("damaged" + std::to_string(round) + ".bin", bytes);
        ScriptedInterface ui;
        Session session(ui);
        session.setEndianMode(mode);
        if (session.loadFile(path)) {
            const TreeItem* top = session.tree().topLevelItems().back().get();
            EXPECT_LT(top->children().size(), 2u);
        }
        // Read every position a part could start at, as the model view would.
        InputStream in;
        ASSERT_TRUE(in.open(path));
        std::vector<int64_t> parts;
        readEmoPartPositions(mode, in, 0, parts);
        EXPECT_LE(parts.size(), bytes.size() / 4);
        parts.push_back(0);
        for (int64_t at : parts) {
            EmgMesh mesh;
            if (mesh.readEmg(mode, in, at, false)) {
                EXPECT_LE(mesh.vertices.size(), bytes.size());
                std::string text;
                writeObjVertices([&](const char* d, size_t n) { text.append(d, n); return text.size() < (64u << 20); }, mesh);
                writeObjFaces([&](const char* d, size_t n) { text.append(d, n); return text.size() < (64u << 20); }, mesh);
            }
        }
        std::filesystem::remove(path);
    }
}

}  // namespace
}  // namespace tavox::test
