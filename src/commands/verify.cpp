#include "commands/verify.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <vector>

#include "anim/animation.h"
#include "assets/container_viewer.h"
#include "assets/files.h"
#include "assets/input_stream.h"
#include "assets/relayout.h"
#include "commands/byte_order_check.h"
#include "commands/repack.h"
#include "commands/tree_readers.h"
#include "formats/bcm.h"
#include "formats/block_bytes.h"
#include "formats/dds_image.h"
#include "formats/shader_tokens.h"
#include "model/emg.h"

namespace tavox {

namespace fs = std::filesystem;

namespace {

// The start of the problem of a container whose re-layout differs.
constexpr const char* kRelaidOutDiffers = "re-laid out without a change, it differs: ";

// A temporary folder, removed with what it holds.
class TemporaryFolder {
public:
    TemporaryFolder() {
        std::error_code ec;
        std::string pattern = (fs::temp_directory_path(ec) / "tavox-verify-XXXXXX").string();
        if (::mkdtemp(pattern.data())) path_ = pattern;
    }
    ~TemporaryFolder() {
        std::error_code ec;
        if (!path_.empty()) fs::remove_all(path_, ec);
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

bool startsWithEmz(const std::string& path) {
    InputStream in;
    if (!in.open(path)) return false;
    char magic[4] = {0, 0, 0, 0};
    in.read(magic, 4);
    return std::string(magic, strnlen(magic, 4)) == "#EMZ";
}

// What is wrong with a texture's header: whether every level is there.
std::string textureProblem(InputStream& in, const AssetBlock& b) {
    if (b.offset < 0 || b.size < 0 || b.offset + b.size > in.size()) return "the block runs past the end of the file";
    uint8_t header[dds::kDdsHeaderBytes];
    const size_t n = static_cast<size_t>(std::min<int64_t>(b.size, sizeof header));
    in.seek(b.offset);
    if (in.read(header, n) != n) return "the block runs past the end of the file";
    dds::DdsInfo info;
    std::string why;
    return dds::parseDdsHeader(header, n, static_cast<size_t>(b.size), info, &why) ? std::string()
                                                                                   : "the texture cannot be read: " + why;
}

// What is wrong with reading a block of a known kind, or empty. (Textures
// are checked as they are listed.) The animation and move-table readers
// list whatever they can, so their blocks are first checked to hold
// together.
std::string readProblem(EndianMode mode, InputStream& in, const AssetBlock& b) {
    switch (b.kind()) {
        case BlockKind::Emg: {
            EmgMesh mesh;
            return mesh.readEmg(mode, in, b.offset, false) ? std::string() : "the mesh cannot be read";
        }
        case BlockKind::Ema: {
            if (std::string why = animationStructureProblem(mode, in, b.offset, b.size); !why.empty())
                return "the animations do not hold together: " + why;
            AnimationSet set;
            return readAnimationSet(mode, in, b.offset, set) ? std::string() : "the animations cannot be read";
        }
        case BlockKind::Bcm: {
            if (std::string why = bcmStructureProblem(mode, in, b.offset, b.size); !why.empty())
                return "the move tables do not hold together: " + why;
            BCMTables tables;
            return readBcmTables(mode, in, b.offset, tables) ? std::string() : "the move tables cannot be read";
        }
        case BlockKind::Shader: {
            std::vector<uint8_t> bytes;
            if (readBlock(mode, b.path, b.offset, b.size, bytes) != BlockRead::Ok)
                return "the block runs past the end of the file";
            const ShaderStreamInfo info = checkPixelShader(bytes.data(), bytes.size());
            return info.wellFormed ? std::string() : "the shader's token stream is not well formed: " + info.problem;
        }
        default: return {};
    }
}

// Lists the plain file at `readPath` in `mode` and checks it block by block,
// telling `sink` each problem until it returns false; with `relayout` each
// container is also re-laid out without a change and compared with the
// file. False when the file cannot be listed.
bool walkFile(EndianMode mode, const std::string& readPath, bool relayout, const ProblemSink& sink) {
    ContainerViewer tree(formatTreeReaders());
    // A texture's header and size say whether every level is there: checked
    // as the texture is listed, while its first bytes are at hand.
    std::map<const AssetBlock*, std::string> textureProblems;
    tree.setBlockHook([&](const AssetBlock& b, InputStream& listed) {
        if (b.kind() != BlockKind::Dds) return;
        if (std::string why = textureProblem(listed, b); !why.empty()) textureProblems[&b] = std::move(why);
    });
    InputStream in;
    if (!in.open(readPath) || !tree.openFileIntoTree(mode, readPath)) return false;
    bool going = true;
    if (tree.lastListingTruncated())
        going = sink({-1, {}, "the listing was cut short: the file nests blocks without end, or holds more than it can"});

    FileLayouts layouts(mode, in);
    int number = 0;
    const std::function<void(const TreeItem&, const std::string&)> walk = [&](const TreeItem& item,
                                                                              const std::string& parentPath) {
        const int n = number++;
        const std::shared_ptr<AssetBlock>& b = item.block();
        std::string treePath = parentPath;
        if (b && n > 0) treePath += (treePath.empty() ? "" : "/") + (b->name.empty() ? std::to_string(n) : b->name);
        const auto problem = [&](std::string what) {
            if (going) going = sink({n, treePath, std::move(what)});
        };
        if (b && n > 0) {
            if (const std::optional<ContainerLayout> layout = layouts.layoutOf(item)) {
                if (const std::string why = layoutRefusal(*layout); !why.empty()) {
                    problem(why);
                } else if (relayout) {
                    const Relayout same = relayoutContainer(mode, in, *layout, {});
                    const std::string difference =
                        same.ok ? differenceFromFile(in, same.bytes, layout->offset) : same.problem;
                    if (!difference.empty()) problem(kRelaidOutDiffers + difference);
                }
            }
            if (!going) return;
            if (std::string why = readProblem(mode, in, *b); !why.empty()) problem(std::move(why));
            if (const auto t = textureProblems.find(b.get()); t != textureProblems.end()) problem(t->second);
        }
        for (const auto& child : item.children()) {
            if (!going) return;
            walk(*child, treePath);
        }
    };
    if (going && !tree.topLevelItems().empty()) walk(*tree.topLevelItems().back(), "");
    return true;
}

}  // namespace

bool checkStructure(EndianMode mode, const std::string& path, const ProblemSink& problem) {
    return walkFile(mode, path, false, problem);
}

bool holdsTogether(EndianMode mode, const std::string& path) {
    bool sound = true;
    return checkStructure(mode, path, [&](const VerifyProblem&) { return sound = false; }) && sound;
}

VerifyReport verifyFile(EndianMode mode, const std::string& path, bool otherOrderNote) {
    VerifyReport report;
    report.path = path;
    const auto fileProblem = [&](std::string what) { report.problems.push_back({-1, {}, std::move(what)}); };

    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) {
        fileProblem(fs::exists(path, ec) ? "not a file" : "Unable to open");
        return report;
    }
    std::string readPath = path;
    TemporaryFolder temporary;
    if (startsWithEmz(path)) {
        report.compressed = true;
        readPath = temporary.path() + "/" + fs::path(path).filename().string();
        if (temporary.path().empty() || !inflateEmzTo(path, readPath)) {
            fileProblem("the compressed file cannot be inflated");
            return report;
        }
    }
    bool structural = false;  // a problem besides a re-layout that differs
    const bool listed = walkFile(mode, readPath, true, [&](const VerifyProblem& p) {
        if (p.what.rfind(kRelaidOutDiffers, 0) != 0) structural = true;
        report.problems.push_back(p);
        return true;
    });
    if (!listed) {
        fileProblem("Unable to open");
        return report;
    }
    // A file read in the wrong byte order fails everywhere: one line says why.
    if (structural && otherOrderNote) {
        const EndianMode other = mode == EndianMode::Big ? EndianMode::Little : EndianMode::Big;
        if (holdsTogether(other, readPath)) {
            report.problems.clear();
            fileProblem(otherByteOrderText(other) + "; verify it" + cliOrderHint(other));
        }
    }

    // Each container re-laid out gives its own bytes, so the whole file,
    // rebuilt container inside container as `tavox repack` does, gives its
    // bytes too: it need not be rebuilt again here.
    return report;
}

std::string verifyLine(const VerifyReport& report, const VerifyProblem& p) {
    if (p.number < 0) return report.path + ": " + p.what;
    return report.path + ": block " + std::to_string(p.number) + " (" + p.treePath + "): " + p.what;
}

}  // namespace tavox
