#pragma once
// Files dropped on the main window from a file manager.

#include <string>
#include <vector>

#include <Qt>

class QMimeData;

namespace tavox {

class FileDropHandler {
public:
    virtual ~FileDropHandler() = default;
    // The dropped files, in the order of the drag's list, with their full names.
    virtual void onFilesDropped(const std::vector<std::string>& names) = 0;
};

// Whether dragged data is a list of files (anything else is refused).
bool offersFiles(const QMimeData* data);
// The local files of the list, in order, as paths for opening.
std::vector<std::string> droppedFiles(const QMimeData* data);
// The effect of dragging files: none while Shift or Control is held;
// otherwise copy when the source allows it, else move, else none.
Qt::DropAction dropEffect(Qt::DropActions allowed, Qt::KeyboardModifiers keys);

}  // namespace tavox
