#pragma once
// The one interface through which commands ask the user something (file
// dialogs) and show what happened (message boxes, progress). The desktop
// application implements it with Qt, the command line with its arguments
// and the tests with a scripted fake.

#include <cstdint>
#include <string>
#include <vector>

namespace tavox {

enum class MessageIcon { Information, Warning, Error };

// A kind of file a save dialog offers: "Wavefront OBJ" for "*.obj".
struct FileType {
    std::string description;
    std::string pattern;
};

// A message box: its text, its title and its icon.
struct Message {
    std::string text;
    std::string title;
    MessageIcon icon = MessageIcon::Error;
};

class UserInterface {
public:
    virtual ~UserInterface() = default;
    // The chosen path, or empty when the user cancelled.
    virtual std::string openDialog(const std::string& initialDir, const std::string& defaultName) = 0;
    virtual std::string saveDialog(const std::string& initialDir, const std::string& defaultName) = 0;
    // The save dialog offering, beside every file, the kinds of file the
    // command can write (the chosen name's ending decides which it writes).
    // Without a dialog of its own, the plain one.
    virtual std::string saveDialogWithTypes(const std::string& initialDir, const std::string& defaultName,
                                            const std::vector<FileType>& /*types*/) {
        return saveDialog(initialDir, defaultName);
    }
    // The open dialog offering, beside every file, the kinds of file the
    // command reads. Without a dialog of its own, the plain one.
    virtual std::string openDialogWithTypes(const std::string& initialDir, const std::string& defaultName,
                                            const std::vector<FileType>& /*types*/) {
        return openDialog(initialDir, defaultName);
    }
    // Several files chosen at once, in the order chosen; empty when the user
    // cancelled. Without a dialog of its own, the one-file dialog.
    virtual std::vector<std::string> openFilesDialog(const std::string& initialDir) {
        std::string chosen = openDialog(initialDir, "");
        if (chosen.empty()) return {};
        return {chosen};
    }
    // A folder chosen; empty when the user cancelled. Without a dialog of
    // its own, the one-file dialog.
    virtual std::string folderDialog(const std::string& initialDir) { return openDialog(initialDir, ""); }
    virtual void messageBox(const std::string& text, const std::string& title, MessageIcon icon) = 0;
    // A question answered Yes (true) or No. Without a way to ask, No.
    virtual bool question(const std::string& /*text*/, const std::string& /*title*/) { return false; }
    // Long work reports its progress; `done` reaches `total` when it ends.
    virtual void progress(const std::string& /*label*/, int64_t /*done*/, int64_t /*total*/) {}
};

}  // namespace tavox
