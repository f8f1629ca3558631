// Lists arbitrary bytes as a file's block tree in both byte orders, with
// every format's tree reader installed, writes the offsets listing and
// takes the layout of every container listed, as `tree --layout` does,
// checking that each holds together: spans inside the container or flagged,
// gaps and spans covering it exactly.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "assets/edits.h"
#include "commands/commands.h"
#include "commands/session.h"
#include "commands/tree_readers.h"

namespace {
class NoInterface : public tavox::UserInterface {
    std::string openDialog(const std::string&, const std::string&) override { return {}; }
    std::string saveDialog(const std::string&, const std::string&) override { return {}; }
    void messageBox(const std::string&, const std::string&, tavox::MessageIcon) override {}
};

void checkLayouts(const tavox::TreeItem& item, tavox::FileLayouts& layouts) {
    if (const auto layout = layouts.layoutOf(item)) {
        const std::string fault = tavox::layoutFault(*layout);
        if (!fault.empty()) {
            std::fprintf(stderr, "layout of %s at %lld: %s\n", item.caption().c_str(),
                         static_cast<long long>(layout->offset), fault.c_str());
            std::abort();
        }
    }
    for (const auto& child : item.children()) checkLayouts(*child, layouts);
}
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
            tavox::FileLayouts layouts(mode, in);
            checkLayouts(*tree.topLevelItems().back(), layouts);
        }
        tree.closeAll();
    }
    return 0;
}
