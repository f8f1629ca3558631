// Lists arbitrary bytes as a file's block tree, in the byte order chosen by
// the first byte, with every format's tree reader installed.
#include <cstddef>
#include <cstdint>

#include "assets/edits.h"
#include "assets/session.h"
#include "cli/install_formats.h"

namespace {
class NoInterface : public tavox::UserInterface {
    std::string openDialog(const std::string&, const std::string&) override { return {}; }
    std::string saveDialog(const std::string&, const std::string&) override { return {}; }
    void messageBox(const std::string&, const std::string&, tavox::MessageIcon) override {}
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    static NoInterface ui;
    static tavox::Session session(ui);
    static bool installed = (tavox::installFormats(session), true);
    (void)installed;
    const tavox::EndianMode mode = data[0] & 1 ? tavox::EndianMode::Big : tavox::EndianMode::Little;
    tavox::InputStream in;
    in.openMemory(data + 1, size - 1);
    tavox::ContainerViewer& tree = session.tree();
    if (tree.openStreamIntoTree(mode, "fuzz.bin", in)) {
        std::string listing = tavox::offsetsListing(*tree.topLevelItems().back()->block());
        (void)listing;
    }
    tree.closeAll();
    return 0;
}
