// The model commands of `tavox`, end to end on the demo files: the tree of
// the demo model, OBJ export checked by an independent reader (assimp, when
// installed), injection of an untouched export, material values on stdout.

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <memory>
#include <regex>
#include <sstream>

#include "cli/cli.h"
#include "model/emg.h"
#include "support/test_support.h"
#include "support/writer_helpers.h"

namespace tavox::test {
namespace {

struct Result {
    int status;
    std::string out, err;
};
Result tavox(const std::vector<std::string>& args) {
    std::ostringstream out, err;
    const int status = runCli(args, out, err);
    return {status, out.str(), err.str()};
}

std::string slurp(const std::string& path) {
    const writers::Bytes b = writers::readFile(path);
    return std::string(b.begin(), b.end());
}

size_t countLines(const std::string& text, const std::string& prefix) {
    size_t n = 0;
    for (size_t at = 0; at < text.size();) {
        if (text.compare(at, prefix.size(), prefix) == 0) ++n;
        const size_t next = text.find('\n', at);
        if (next == std::string::npos) break;
        at = next + 1;
    }
    return n;
}

class ModelCli : public ::testing::TestWithParam<EndianMode> {
protected:
    void SetUp() override {
        ASSERT_EQ(tavox({"demo", dir.path().string()}).status, 0);
        big = GetParam() == EndianMode::Big;
        folder = big ? dir.path() / "console" : dir.path();
        model = (folder / "hero.obj.emo").string();
    }
    // The command with --big in big-endian runs.
    Result run(std::vector<std::string> args) {
        if (big) args.insert(args.begin(), "--big");
        return tavox(args);
    }
    TempDir dir;
    bool big = false;
    std::filesystem::path folder;
    std::string model;
};
INSTANTIATE_TEST_SUITE_P(Both, ModelCli, ::testing::ValuesIn(kBothModes),
                         [](const auto& info) { return modeName(info.param); });

TEST_P(ModelCli, DemoModelTree) {
    const Result r = run({"tree", model, (folder / "hero.emm").string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "0\t" + model +
                         "\n"
                         "  1\t#EMO (hero.obj.emo)\n"
                         "    2\t#EMG (legs) (torso)\n"
                         "    3\t#EMG (head)\n"
                         "    4\t#EMG (plinth)\n"
                         "    5\t[OFF]#EMG (cape)\n"
                         "0\t" + (folder / "hero.emm").string() +
                         "\n"
                         "  1\t#EMM (hero.emm)\n"
                         "    2\tMaterial (skin)\n"
                         "      3\tDiffuseColor=0xE0B090FF00000000\n"
                         "      4\tGloss_W=0x00000041\n"
                         "    5\tMaterial (cloth)\n"
                         "      6\tDiffuseColor=0x3050A0FF00000000\n"
                         "      7\tGloss_W=0x00000040\n"
                         "    8\tMaterial (metal)\n"
                         "      9\tDiffuseColor=0xB0B0B8FF00000000\n"
                         "      10\tGloss_W=0x00008042\n"
                         "      11\tReflect_W=0x0000003F\n");
}

TEST_P(ModelCli, MaterialValueIsPrintedOnStdout) {
    const Result r = run({"inject", (folder / "hero.emm").string(), "--block", "10"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "0x00008042\n");
}

// "Vertices: N" and "Faces: M" as assimp counts them after joining
// identical vertices; nullopt when assimp is not installed.
std::optional<std::pair<long, long>> assimpCounts(const std::string& obj) {
    if (std::system("command -v assimp >/dev/null 2>&1") != 0) return std::nullopt;
    const std::string command = "assimp info '" + obj + "' -ptv -jiv 2>&1";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::string text;
    std::array<char, 4096> buf;
    size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), pipe.get())) > 0) text.append(buf.data(), n);
    std::smatch v, f;
    if (!std::regex_search(text, v, std::regex("\nVertices: +([0-9]+)")) ||
        !std::regex_search(text, f, std::regex("\nFaces: +([0-9]+)")))
        return std::make_pair(-1L, -1L);
    return std::make_pair(std::stol(v[1]), std::stol(f[1]));
}

TEST_P(ModelCli, ExportedObjFilesLoadInAnIndependentReader) {
    long modelVertices = 0;
    bool haveAssimp = true;
    // Parts 2 to 5: 64-byte strips, 40-byte list, 32-byte list, hidden 64-byte list.
    for (int block = 1; block <= 5; ++block) {
        SCOPED_TRACE(block);
        const std::string obj = (dir.path() / ("out" + std::to_string(block) + ".obj")).string();
        const Result r = run({"extract", model, "--block", std::to_string(block), "-o", obj});
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string text = slurp(obj);
        const long vertices = static_cast<long>(countLines(text, "v "));
        const long faces = static_cast<long>(countLines(text, "f "));
        EXPECT_GT(faces, 0);
        if (block > 1) {
            modelVertices += vertices;
            // One "v" line per vertex of the mesh.
            EmgMesh mesh;
            const std::string tree = run({"tree", model, "--long"}).out;
            std::smatch m;
            ASSERT_TRUE(std::regex_search(tree, m, std::regex("\n *" + std::to_string(block) + "\t[^\t]*\t0x([0-9A-F]+)")));
            ASSERT_TRUE(mesh.readEmg(GetParam(), model, std::stoll(m[1], nullptr, 16), false));
            EXPECT_EQ(static_cast<uint32_t>(vertices), mesh.vertexCount);
        } else {
            EXPECT_EQ(vertices, 177);
        }
        const auto counts = assimpCounts(obj);
        if (!counts) {
            haveAssimp = false;
            continue;
        }
        EXPECT_EQ(counts->first, vertices);
        EXPECT_EQ(counts->second, faces);
    }
    EXPECT_EQ(modelVertices, 177);
    if (!haveAssimp) GTEST_SKIP() << "assimp is not installed: the files were not checked by it";
}

// A model exported as OBJ (asked for by name, or by a name of no export
// form) is warned about, as only a single mesh's OBJ injects back; its
// glTF and SMD forms are not.
TEST_P(ModelCli, OnlyTheModelsObjIsWarnedAbout) {
    const std::string warning = "Please choose EMG to be able to inject the file later: Warning\n";
    for (const auto& [name, warned] : {std::pair{"out.obj", true}, {"out.bin", true}, {"out.glb", false},
                                       {"out.gltf", false}, {"out.smd", false}}) {
        SCOPED_TRACE(name);
        const Result r = run({"extract", model, "--block", "1", "-o", (dir.path() / name).string()});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, warned ? warning : "");
        EXPECT_TRUE(std::filesystem::exists(dir.path() / name));
    }
}

TEST_P(ModelCli, InjectingAnUntouchedExportKeepsTheMesh) {
    const std::string obj = (dir.path() / "legs.obj").string();
    ASSERT_EQ(run({"extract", model, "--block", "2", "-o", obj}).status, 0);
    const writers::Bytes before = writers::readFile(model);
    const Result r = run({"inject", model, "--block", "2", "--from", obj});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(writers::readFile(model + ".bak1"), before);
    EXPECT_EQ(writers::readFile(model).size(), before.size());
    // The same OBJ comes out again: positions, texture coordinates, normals
    // and faces all survived, in the file's byte order.
    const std::string again = (dir.path() / "legs2.obj").string();
    ASSERT_EQ(run({"extract", model, "--block", "2", "-o", again}).status, 0);
    EXPECT_EQ(slurp(again), slurp(obj));
    // The other parts are untouched.
    for (const char* block : {"3", "4", "5"}) {
        const std::string a = (dir.path() / "a.obj").string();
        ASSERT_EQ(run({"extract", model + ".bak1", "--block", block, "-o", a}).status, 0);
        const std::string b = (dir.path() / "b.obj").string();
        ASSERT_EQ(run({"extract", model, "--block", block, "-o", b}).status, 0);
        EXPECT_EQ(slurp(a), slurp(b)) << block;
    }

    // A model OBJ is refused for a single part.
    const std::string whole = (dir.path() / "whole.obj").string();
    ASSERT_EQ(run({"extract", model, "--block", "1", "-o", whole}).status, 0);
    const Result refused = run({"inject", model, "--block", "3", "--from", whole});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("Triangles edition is not allowed"), std::string::npos);
}

}  // namespace
}  // namespace tavox::test
