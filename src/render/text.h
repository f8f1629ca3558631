#pragma once
// Text from the game's files and paths, for the widgets: UTF-8 when the
// bytes are valid UTF-8, otherwise one character per byte, so that no name
// ever shows as replacement characters only.

#include <string>

#include <QString>

namespace tavox {

QString textFromBytes(const std::string& bytes);

}  // namespace tavox
