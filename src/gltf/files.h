#pragma once
// Writing a glTF document to the disk: a .glb, or a .gltf with its buffer
// and pictures beside it in the same folder. Every file is written under a
// temporary name first and renamed into place once all of them are
// complete, so a failed export leaves no partial file behind.

#include <string>
#include <vector>

#include "gltf/document.h"

namespace tavox::gltf {

struct WriteResult {
    bool ok = false;
    std::string error;                 // "Unable to create" / "Unable to write"
    std::string errorPath;             // the file concerned
    std::vector<std::string> written;  // the files now in place, the main one last
};

// Writes `document` to `path` in the given form (Separate: its resources go
// into the folder of `path`).
WriteResult writeDocument(const Document& document, Form form, const std::string& path);

}  // namespace tavox::gltf
