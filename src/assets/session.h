#pragma once
// What a user's session holds: the read mode, the tree of open files, the
// remembered dialog paths, and the one interface through which commands ask
// the user something (file dialogs, message boxes). The desktop application,
// the command line and the tests each implement UserInterface.

#include <cstdint>
#include <functional>
#include <string>

#include "assets/asset_block.h"
#include "assets/byte_order.h"
#include "assets/container_viewer.h"

namespace tavox {

enum class MessageIcon { Information, Warning, Error };

class UserInterface {
public:
    virtual ~UserInterface() = default;
    // The chosen path, or empty when the user cancelled.
    virtual std::string openDialog(const std::string& initialDir, const std::string& defaultName) = 0;
    virtual std::string saveDialog(const std::string& initialDir, const std::string& defaultName) = 0;
    virtual void messageBox(const std::string& text, const std::string& title, MessageIcon icon) = 0;
    // Long work reports its progress; `done` reaches `total` when it ends.
    virtual void progress(const std::string& /*label*/, int64_t /*done*/, int64_t /*total*/) {}
};

class Session;

// Commands that belong to formats other than the containers; installed by
// the libraries that implement them. A missing hook makes its command do nothing.
struct CommandHooks {
    std::function<bool(Session&, const AssetBlock&)> exportEmg;          // Extract on "#EMG"
    std::function<bool(Session&, const AssetBlock&)> exportEmo;          // Extract on "#EMO"
    std::function<bool(Session&, const AssetBlock&)> injectEmg;          // Inject on "#EMG"
    std::function<bool(Session&, const AssetBlock&)> showMaterialValue;  // Inject on "MaterialValue"
    // SMD export of a model's skeleton to the chosen file.
    std::function<bool(Session&, const AssetBlock&, const std::string&)> exportSmd;
    // Extract of a texture to a name ending in ".png": the top level decoded.
    std::function<bool(Session&, const AssetBlock&, const std::string&)> writeDdsPng;
    // glTF export of a model, mesh or animation block to the chosen file
    // (a name ending in ".glb" or ".gltf"; any name for an animation block).
    std::function<bool(Session&, const AssetBlock&, const std::string&)> exportGltf;
};

class Session {
public:
    explicit Session(UserInterface& ui) : ui_(ui) {}

    UserInterface& ui() { return ui_; }
    ContainerViewer& tree() { return tree_; }
    CommandHooks& hooks() { return hooks_; }

    EndianMode mode() const { return mode_; }
    // Stores the mode and closes every open file: a file is never shown read
    // in two byte orders at once.
    void setEndianMode(EndianMode mode);

    std::string lastOpenPath = ".";
    std::string lastSavePath = ".";
    // The dialogs; a choice is remembered in lastOpenPath / lastSavePath.
    std::string openDialog(const std::string& initialDir, const std::string& defaultName);
    std::string saveDialog(const std::string& initialDir, const std::string& defaultName);
    void message(const std::string& text, const std::string& title, MessageIcon icon = MessageIcon::Error) {
        ui_.messageBox(text, title, icon);
    }

    // Opens a file chosen by the user: "#EMZ" files are inflated in place
    // first. A file that cannot be opened or inflated is not listed.
    bool loadFile(const std::string& path);
    // Lists an already open file again after it changed on the disk.
    bool reloadFile(const std::string& path);

    // Called after a file was listed (the application shows the tree then).
    std::function<void()> onFileListed;

private:
    UserInterface& ui_;
    ContainerViewer tree_;
    CommandHooks hooks_;
    EndianMode mode_ = EndianMode::Little;
};

}  // namespace tavox
