#pragma once
// What a user's session holds: the read mode, the tree of open files (listed
// with every format's tree reader), the remembered dialog paths, and the
// user interface through which commands ask the user something.

#include <functional>
#include <string>

#include "assets/byte_order.h"
#include "assets/container_viewer.h"
#include "commands/command_result.h"
#include "commands/user_interface.h"

namespace tavox {

class Session {
public:
    explicit Session(UserInterface& ui);

    UserInterface& ui() { return ui_; }
    ContainerViewer& tree() { return tree_; }

    EndianMode mode() const { return mode_; }
    // Stores the mode and closes every open file: a file is never shown read
    // in two byte orders at once.
    void setEndianMode(EndianMode mode);

    std::string lastOpenPath = ".";
    std::string lastSavePath = ".";
    // The dialogs; a choice is remembered in lastOpenPath / lastSavePath.
    std::string openDialog(const std::string& initialDir, const std::string& defaultName,
                           const std::vector<FileType>& types = {});
    std::string saveDialog(const std::string& initialDir, const std::string& defaultName,
                           const std::vector<FileType>& types = {});
    // The last file of a choice is remembered.
    std::vector<std::string> openFilesDialog(const std::string& initialDir);
    void message(const std::string& text, const std::string& title, MessageIcon icon = MessageIcon::Error) {
        ui_.messageBox(text, title, icon);
    }
    // Shows a command's message, if it has one, as a message box; true when
    // the command succeeded.
    bool report(const CommandResult& result);

    // Opens a file chosen by the user: "#EMZ" files are inflated in place
    // first. A file that cannot be opened or inflated is not listed.
    bool loadFile(const std::string& path);
    // Lists an already open file again after it changed on the disk, in the
    // place of its first copy.
    bool reloadFile(const std::string& path);

    // Called after a file was listed (the application shows the tree then).
    std::function<void()> onFileListed;

private:
    UserInterface& ui_;
    ContainerViewer tree_;
    EndianMode mode_ = EndianMode::Little;
};

}  // namespace tavox
