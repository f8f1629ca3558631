#pragma once
// EMM material files: a table of materials, each a 32-character name followed
// by named parameters with short raw values (4 bytes for names ending in
// "_W", 8 bytes for the others). Values are shown byte by byte in file order;
// they have no byte order of their own.
//
// Layout: M+0 "#EMM", M+6 u16 materialTableOffset; at T = M + that offset a
// u16 materialCount, a u16, then materialCount u32 offsets counted from T.

#include <cstdint>
#include <string>

#include "assets/byte_order.h"
#include "assets/container_viewer.h"

namespace tavox {

// The value length of a parameter: 4 when its name ends in "_W", else 8.
size_t materialValueLength(const std::string& name);
// "%02X" per byte, upper case, in file order.
std::string hexDigits(const uint8_t* bytes, size_t n);

// The tree reader of "#EMM" blocks: one "Material" child per material.
bool listEmm(ContainerViewer& tree, EndianMode mode, InputStream& in, TreeItem* item, AssetBlock& block,
             int64_t offset, int64_t size, const std::string& path);
// The tree reader of "Material" blocks: names the material, captions it
// "Material (name)" and adds one "MaterialValue" child per parameter,
// captioned name + "=0x" + the value's digits.
bool listMaterial(ContainerViewer& tree, EndianMode mode, InputStream& in, TreeItem* item, AssetBlock& block,
                  int64_t offset, int64_t size, const std::string& path);

// Re-reads a parameter from its file: its name and "0x" + the value's digits.
// False when the file cannot be opened or the parameter lies past its end.
bool readMaterialValue(EndianMode mode, const AssetBlock& block, std::string& name, std::string& text);

}  // namespace tavox
