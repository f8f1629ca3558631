// Lists arbitrary bytes as a file's block tree in both byte orders, with
// every format's tree reader installed, and writes the offsets listing.
#include <cstddef>
#include <cstdint>

#include "assets/edits.h"
#include "commands/session.h"
#include "commands/commands.h"

namespace {
class NoInterface : public tavox::UserInterface {
    std::string openDialog(const std::string&, const std::string&) override { return {}; }
    std::string saveDialog(const std::string&, const std::string&) override { return {}; }
    void messageBox(const std::string&, const std::string&, tavox::MessageIcon) override {}
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static NoInterface ui;
    static tavox::Session session(ui);
    static bool configured = (session.tree().setMinItemLimit(256), true);
    (void)configured;
    tavox::ContainerViewer& tree = session.tree();
    for (tavox::EndianMode mode : {tavox::EndianMode::Little, tavox::EndianMode::Big}) {
        tavox::InputStream in;
        in.openMemory(data, size);
        if (tree.openStreamIntoTree(mode, "fuzz.bin", in)) {
            std::string listing = tavox::offsetsListing(*tree.topLevelItems().back()->block());
            (void)listing;
        }
        tree.closeAll();
    }
    return 0;
}
