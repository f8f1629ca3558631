/*
 * Ties the user interface to the tree of open files and keeps the state both need: the byte order
 * and the last paths chosen. Dialog calls go through to the interface, and a cancelled one leaves
 * the remembered path as it was. Loading checks the first bytes, inflates the file if its mark
 * asks for it, and only then lists it in the tree.
 */
#include "commands/session.h"

#include <cstring>

#include "assets/files.h"
#include "assets/input_stream.h"
#include "commands/tree_readers.h"

namespace tavox {

Session::Session(UserInterface& ui) : ui_(ui), tree_(formatTreeReaders()) {}

void Session::setEndianMode(EndianMode mode) {
    mode_ = mode;
    tree_.closeAll();
}

std::string Session::openDialog(const std::string& initialDir, const std::string& defaultName,
                                const std::vector<FileType>& types) {
    // Without types the plain dialog is called, so an interface is asked for filters only when
    // there are some.
    std::string chosen =
        types.empty() ? ui_.openDialog(initialDir, defaultName) : ui_.openDialogWithTypes(initialDir, defaultName, types);
    if (!chosen.empty()) lastOpenPath = chosen;
    return chosen;
}

std::string Session::saveDialog(const std::string& initialDir, const std::string& defaultName,
                                const std::vector<FileType>& types) {
    std::string chosen =
        types.empty() ? ui_.saveDialog(initialDir, defaultName) : ui_.saveDialogWithTypes(initialDir, defaultName, types);
    if (!chosen.empty()) lastSavePath = chosen;
    return chosen;
}

std::vector<std::string> Session::openFilesDialog(const std::string& initialDir) {
    std::vector<std::string> chosen = ui_.openFilesDialog(initialDir);
    if (!chosen.empty()) lastOpenPath = chosen.back();
    return chosen;
}

bool Session::report(const CommandResult& result) {
    // A message is shown for successes too; the return value depends on `ok` alone.
    if (result.message) ui_.messageBox(result.message->text, result.message->title, result.message->icon);
    return result.ok;
}

bool Session::loadFile(const std::string& path) {
    if (path.empty()) return false;
    char magic[4] = {0, 0, 0, 0};
    {
        InputStream in;
        if (!in.open(path)) return false;
        readBytes(mode_, in, magic, 4);
    }
    // The four bytes have no terminator behind them, so strnlen bounds the length before the
    // string is built.
    if (std::string(magic, strnlen(magic, 4)) == "#EMZ") {
        ProgressFn progress = [this](int64_t done, int64_t total) { ui_.progress("Inflating...", done, total); };
        bool inflated = inflateEmz(path, progress);
        // Sent whether inflating succeeded or not, so the progress display reaches its end before
        // a failure returns.
        ui_.progress("Inflating...", 1, 1);
        if (!inflated) return false;
    }
    if (!tree_.openFileIntoTree(mode_, path)) return false;
    if (onFileListed) onFileListed();
    return true;
}

bool Session::reloadFile(const std::string& path) {
    if (!tree_.relistFile(mode_, path)) return false;
    if (onFileListed) onFileListed();
    return true;
}

}  // namespace tavox
