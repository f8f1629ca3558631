#pragma once
// The layout of an EMM material file, as parsed from its bytes.
//
// At the block's start M: "#EMM", at M+6 a u16 materialTableOffset. The
// material table at T = M + that offset holds a u16 material count, a u16,
// and one u32 per material counted from T. A material runs to the next one
// in the table, the last to the end of the block; it holds a 32-byte name
// and then parameters until its extent is used up: a 32-byte name and a
// value of 4 bytes (names ending in "_W") or 8 bytes (the others).

#include <cstdint>
#include <string>
#include <vector>

#include "assets/byte_order.h"
#include "assets/layout.h"

namespace tavox {

struct EmmParameterLayout {
    int64_t start = 0;
    std::string name;
    uint8_t value[8] = {};
    uint8_t valueSize = 0;  // 4 or 8

    int64_t size() const { return 32 + valueSize; }
};

struct EmmMaterialLayout {
    int64_t slot = 0;             // its u32 in the material table
    uint32_t materialOffset = 0;  // from T
    int64_t start = 0;
    int64_t extent = 0;  // up to the next material, the last to the end of the block
    // Read by parseMaterial.
    std::string name;
    std::vector<EmmParameterLayout> parameters;
    LayoutStatus status;
};

struct EmmLayout {
    int64_t offset = 0;  // M
    int64_t size = 0;
    uint16_t tableOffset = 0;
    int64_t table = 0;         // T
    uint16_t storedCount = 0;  // the material count as stored
    size_t count = 0;          // the materials whose table slots lie in the file
    // Materials `first` on, as far as the limits let the parse go; a whole
    // parse reads their names and parameters too.
    size_t first = 0;
    std::vector<EmmMaterialLayout> materials;
    LayoutStatus status;
};

EmmLayout parseEmmLayout(EndianMode mode, InputStream& in, int64_t offset, int64_t size, const LayoutLimits& limits = {});

// Reads the name and the parameters of a material whose start and extent
// are set: parameters follow each other while they start inside the extent
// (the last may reach past it) and lie in the file. Each parameter counts
// one against `budget`.
void parseMaterial(EndianMode mode, InputStream& in, EmmMaterialLayout& material, size_t budget);

// The layout as spans and pointers: the header, the material table, each
// material's name and parameters; the table offset and every material offset.
ContainerLayout containerLayout(const EmmLayout& emm, int64_t fileSize);

}  // namespace tavox
