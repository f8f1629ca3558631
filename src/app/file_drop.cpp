#include "app/file_drop.h"

#include <QFile>
#include <QMimeData>
#include <QUrl>

namespace tavox {

bool offersFiles(const QMimeData* data) {
    if (!data || !data->hasUrls()) return false;
    for (const QUrl& url : data->urls())
        if (url.isLocalFile()) return true;
    return false;
}

std::vector<std::string> droppedFiles(const QMimeData* data) {
    std::vector<std::string> names;
    if (!data) return names;
    for (const QUrl& url : data->urls())
        if (url.isLocalFile()) names.push_back(QFile::encodeName(url.toLocalFile()).toStdString());
    return names;
}

Qt::DropAction dropEffect(Qt::DropActions allowed, Qt::KeyboardModifiers keys) {
    if (keys & (Qt::ShiftModifier | Qt::ControlModifier)) return Qt::IgnoreAction;
    // The files are opened where they lie, never taken: a source told
    // "moved" could delete its originals, so copy is reported when allowed.
    if (allowed & Qt::CopyAction) return Qt::CopyAction;
    if (allowed & Qt::MoveAction) return Qt::MoveAction;
    return Qt::IgnoreAction;
}

}  // namespace tavox
